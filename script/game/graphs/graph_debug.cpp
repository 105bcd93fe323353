#include "script/game/graphs/graph_debug.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "camera/sequence/graph_runner.h"
#include "game/game_flow.h"
#include "world/game_map.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_routines.h"
#include "world/map.h"

uint32_t GSDebugFlag = 0;
GSEditorTraceHooks g_GSEditorTrace = {};

namespace {

// Value names of the enumerated parameter types (null: a type without names).
const char* const kNames3[] = {"None", "Guard", "Patrol", "Combat", "Search", "DoorEntry", "Capture", "Incidental", "Script", "Escape", "Ranged Combat", "Script Only"};
const char* const kNames6[] = {"Jump", "Climb Release", "Roll", "Interact", "Remote Detonate", "Fire", "Water Power Toggle", "Aim", "Pause", "Database", "Water Power Throw", "Crouch", "Move Left", "Move Right", "Move Up", "Move Down", "Camera Left", "Camera Right", "Camera Up", "Camera Down", "(LPad)", "Ammo Select", "Torch", "ZEPT Select", "ZEPT Interact", "Security Cam Iteract", "Swim Boost", "Swim Surface", "Swim Dive", "Cover", "Tool Select", "FCover GrabRelease", "Floating Cover Dive", "Floating Cover Ascend", "Floating Cover Stealth", "Ladder Grab", "Ladder Release", "Menu Select", "Menu Back"};
const char* const kNames7[] = {"Pressed", "Held", "Released"};
const char* const kNames9[] = {"=", "<>", "<=", ">=", "<", ">", "Assign"};
const char* const kNames12[] = {"Inspect", "Action", "Door", "Hacking", "Interact", "Need Audio Key", "Has Audio Key"};
const char* const kNames14[] = {"=", "+", "-", "*", "/"};
const char* const kNames20[] = {"Activate", "Deactivate", "Complete", "Waypoint On", "Waypoint Off", "Nearest Grp Waypoint On", "Clear Objective Display", "Cypher Required", "Cypher Obtained"};
const char* const kNames34[] = {">Current<", "Bullet", "Sub Sonic", "Armour Piercing", "Rapid Fire", "High Explosive", "Nano Tech", "Shotgun Shell", "Sticky Device", "Electric Sticky"};
const char* const kNames39[] = {"Stand", "Relaxed", "Cautious", "Aggressive", "Ragdoll", "Afraid", "SWAT", "StandTarget", "Cower"};
const char* const kNames42[] = {"Marra Unknown", "Marra Known", "Marra Pos Known"};
const char* const kNames45[] = {"Explosion", "Fire", "Heat", "Electric Shock", "Toxic", "Sonic Shock", "Crush", "Sticky Shock"};
const char* const kNames47[] = {"Gun Drawn", "Gun Aimed", "Gun Holstered", "Gun Fired"};
const char* const kNames48[] = {"Off", "Usable", "Climbable", "Shootable"};
const char* const kNames49[] = {"Normal", "Checkpoint", "AI Point of Interest", "Camera Constraint", "AI Avoid", "Act End", "Act Start", "Hack-game", "Content Destroy", "Respawn Space", "Inverse Respawn Space", "Dark Region", "AI Swim Avoid", "No Climb Zone"};
const char* const kNames50[] = {"Open Collectable", "Show Prompt"};
const char* const kNames56[] = {"Activate", "Dead", "Stunned", "Deactivate"};
const char* const kNames57[] = {"Using Power", "Object Lock-On", "NPC Lock-On", "Shot At Lock-On Target", "Exploded Object in Tower"};
const char* const kNames58[] = {"Gas Leak", "Fuse Box", "Breach"};
struct EnumNames {
    const char* const* names;
    int count;
};
const EnumNames kEnumNames[kGSParamTypes] = {
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {kNames3, 12},
    {nullptr, 0},
    {nullptr, 0},
    {kNames6, 39},
    {kNames7, 3},
    {nullptr, 0},
    {kNames9, 7},
    {nullptr, 0},
    {nullptr, 0},
    {kNames12, 7},
    {nullptr, 0},
    {kNames14, 5},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {kNames20, 9},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {kNames34, 10},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {kNames39, 9},
    {nullptr, 0},
    {nullptr, 0},
    {kNames42, 3},
    {nullptr, 0},
    {nullptr, 0},
    {kNames45, 8},
    {nullptr, 0},
    {kNames47, 4},
    {kNames48, 4},
    {kNames49, 14},
    {kNames50, 2},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {nullptr, 0},
    {kNames56, 4},
    {kNames57, 5},
    {kNames58, 3},
    {nullptr, 0},
};

// Appends to a bounded text.
void Append(char* text, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Append(char* text, size_t size, const char* format, ...) {
    const size_t n = strnlen(text, size);
    if (n + 1 >= size) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + n, size - n, format, args);
    va_end(args);
}

float F(const uint8_t* p, int i) {
    float f;
    std::memcpy(&f, p + 4 * i, 4);
    return f;
}

char s_format[512];

// Prints into the format buffer; the "%c" separators are passed as NUL, so the fields behind the first
// stay in the buffer behind zero characters.
void Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_format, sizeof s_format, format, args);
    va_end(args);
}

const char* IndexName(ZWMap* map, int table, uint32_t uid, const char* pattern, int add) {
    const int i = map && uid != 0 && uid != 0xFFFFFFFFu ? map->FindIndexByUid(table, uid) : -1;
    if (i < 0) return "<None>";
    Format(pattern, i + add);
    return s_format;
}

bool RealUid(uint32_t uid) { return uid != 0 && uid != 0xFFFFFFFFu; }

// A record's name field into the format buffer: at most its field's bytes, cut at its first zero.
const char* Name(const char* name, size_t field, const char* empty = nullptr) {
    const size_t n = strnlen(name, std::min(field, sizeof s_format - 1));
    if (n == 0 && empty) return empty;
    std::memcpy(s_format, name, n);
    s_format[n] = 0;
    return s_format;
}

const char* FunctionRootName(ZWMap* map, uint32_t uid) {
    GSGraph* graph = map ? GetAreaGraph(map->GetCurrentArea()) : nullptr;
    const GSElement* e = graph && uid != 0 && uid != 0xFFFFFFFFu ? graph->At(map->FindIndexByUid(kUidGraphElement, uid)) : nullptr;
    if (!e) return "<none>";
    return (e->flags & (kGSRoot | kGSFunction)) == (kGSRoot | kGSFunction) ? "GS" : "<invalid>";
}

const GSElement* ElementOf(ZWMap* map, uint32_t uid) {
    GSGraph* graph = map ? GetAreaGraph(map->GetCurrentArea()) : nullptr;
    return graph ? graph->At(map->FindIndexByUid(kUidGraphElement, uid)) : nullptr;
}

// Copies up to 64 characters up to a ':' (or the end); the position behind the ':', or -1 when the text
// ends first.
int Part(const char* text, size_t size, size_t at, char* out, bool stopAtColon) {
    size_t k = 0;
    for (; at < size && text[at] && (!stopAtColon || text[at] != ':'); ++at)
        if (k < 64) out[k++] = text[at];
    out[k] = 0;
    if (!stopAtColon) return int(at);
    return at < size && text[at] == ':' ? int(at + 1) : -1;
}

}  // namespace

const char* GSTriggerRegionName(ZWMap* map, uint32_t uid) {
    const int i = map && RealUid(uid) ? map->FindIndexByUid(kUidTrigger, uid) : -1;
    const AreaTrigger* t = i >= 0 ? map->m_triggers.At(map->GetCurrentArea(), i) : nullptr;
    return t ? Name(t->name, sizeof t->name, "<Unnamed>") : "<None>";
}

const char* GSSequenceName(ZWMap* map, uint32_t uid) {
    const int i = map && RealUid(uid) ? map->FindIndexByUid(kUidSequence, uid) : -1;
    const int area = map ? map->GetCurrentArea() : -1;
    const ZWSequence* s = i >= 0 && area >= 0 ? static_cast<const ZWSequence*>(map->m_sequences[area].At(i, sizeof(ZWSequence)))
                                              : nullptr;
    return s ? Name(s->name, sizeof s->name) : "<None>";
}

const char* GSScriptName(ZWMap* map, uint32_t uid) {
    const int i = map && RealUid(uid) ? map->FindIndexByUid(kUidScriptRecord, uid) : -1;
    const int area = map ? map->GetCurrentArea() : -1;
    const ZWScriptRecord* s = i >= 0 && area >= 0 ? map->m_areaHeaders[area].scriptRecords.At(i) : nullptr;
    return s && s->name ? Name(s->name, 256) : "<None>";
}

const char* GSSplineName(ZWMap* map, uint32_t uid) {
    const int i = map && RealUid(uid) ? map->FindIndexByUid(kUidSpline, uid) : -1;
    const ZWSpline* s = i >= 0 ? map->m_splines.At(map->GetCurrentArea(), i) : nullptr;
    return s ? Name(s->name, sizeof s->name) : "<None>";
}

const char* GSRegionName(ZWMap* map, uint32_t rectUid) {
    const char* name = map && RealUid(rectUid) ? map->GetAreaRegionName(rectUid) : nullptr;
    if (!name) return "<None>";
    if (name[0] == '<') Format("Region_%x", rectUid);
    else Name(name, kZWNameLength);
    return s_format;
}

const char* GSCharacterJointName(ZWMap* map, uint32_t uid) {
    const int i = map && RealUid(uid) ? map->FindIndexByUidAnyArea(kUidParamBlock, uid) : -1;
    const ZWParamBlock* b = i >= 0 ? map->m_paramBlocks.At(i) : nullptr;
    return b ? Name(b->name, sizeof b->name, "<no name>") : "<none>";
}

// An instance shows as its definition's name (the definition found by uid in any area), its own uid and its
// index + 1; a definition not found shows as its uid.
const char* GSPresetName(ZWMap* map, uint32_t uid) {
    const int i = map && RealUid(uid) ? map->FindIndexByUid(kUidPresetRef, uid) : -1;
    const ZWPresetRef* p = i >= 0 ? map->m_presetRefs.At(map->GetCurrentArea(), i) : nullptr;
    if (!p) return "<None>";
    const QenMap* game = dynamic_cast<const QenMap*>(map);
    const int d = game && RealUid(p->presetUid) ? map->FindIndexByUidAnyArea(kUidPresetId, p->presetUid) : -1;
    if (d >= 0 && size_t(d) < game->m_presets.size())
        Format("%.127s_%x_%d", game->m_presets[size_t(d)].name.c_str(), uid, i + 1);
    else
        Format("Preset_%x_%x_%d", p->presetUid, uid, i + 1);
    return s_format;
}

const char* GSSelectionSetName(ZWMap* map, uint32_t key) {
    const int area = map ? map->GetCurrentArea() : -1;
    if (area < 0) return "<None>";
    for (const ZWSelectionSet& set : map->m_selectionSets[area])
        if (set.uid == key && set.name) return Name(set.name, 256);
    return "<None>";
}

const char* GSParticleSystemName(ZWMap* map, uint32_t uid) { return IndexName(map, kUidParticleSystem, uid, "PSys_%d", 1); }
const char* GSLightName(ZWMap* map, uint32_t uid) { return IndexName(map, kUidLight, uid, "Light_%d", 1); }
const char* GSWaterSourceName(ZWMap* map, uint32_t uid) { return IndexName(map, kUidWaterSource, uid, "Source_%d", 1); }
const char* GSContentName(ZWMap* map, uint32_t uid) { return IndexName(map, kUidContent, uid, "Content_%d", 0); }
const char* GSConstraintName(ZWMap* map, uint32_t uid) {
    const int i = map && RealUid(uid) ? map->FindIndexByUid(kUidConstraint, uid) : -1;
    Format("constraint %d[%x]", i, uid);
    return s_format;
}
const char* GSFunctionRootName(ZWMap* map, uint32_t uid) { return FunctionRootName(map, uid); }
const char* GSAnimText(int32_t value) {
    Format("(anim %d)", value + 1);
    return s_format;
}
const char* GSInventoryText(int32_t value) {
    Format("(inv %d)", value);
    return s_format;
}
const char* GSCharacterText(uint32_t uid) {
    Format("(char %x)", uid);
    return s_format;
}

const char* GSAssetText(uint32_t value) {
    Format("(asset %x:%d)", value, 5);
    return s_format;
}

int GSParseValueRef(const char* text, size_t size, ZWMap* map, GSValueRef* out) {
    GSValueRef scratch;
    GSValueRef& r = out ? *out : scratch;
    std::memset(&r, 0, sizeof r);
    r.region = -1;
    if (!text || size == 0 || !text[0]) return -1;
    const char c = text[0];
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.') return 0;
    if (size < 2 || text[1] != ':') return -1;
    if (c == 'm') return 6;
    if (c == 'a' || c == 't') {
        char hex[16] = {};
        for (size_t k = 0; k + 2 < size && k < 15 && text[k + 2]; ++k) hex[k] = text[k + 2];
        const GSElement* e = ElementOf(map, uint32_t(std::strtoul(hex, nullptr, 16)));
        if (!e) return -1;
        if (c == 'a' && e->kind == kGSKindAccumulator) return 4;
        if (c == 't' && e->kind == kGSKindTimer) return 5;
        return -1;
    }
    if (c != 'g' && c != 'f') return -1;
    char region[65];
    int at = Part(text, size, 2, region, true);
    if (at < 0) return -1;
    r.region = region[0] == 'x' ? -1 : std::atoi(region);
    at = Part(text, size, size_t(at), r.script, true);
    if (at < 0) return -1;
    if (c == 'f') {
        Part(text, size, size_t(at), r.name, false);
        return 2;
    }
    if (size_t(at) >= size) return -1;
    switch (text[at]) {
    case 'b': r.variableType = 1; break;
    case 'f': r.variableType = 2; break;
    case 'i': r.variableType = 3; break;
    case 'v': {
        r.variableType = 4;
        ++at;
        const char* comps = "xyzw";
        const char* p = size_t(at) < size && text[at] ? std::strchr(comps, text[at]) : nullptr;
        if (!p) return -1;
        r.component = int(p - comps);
        break;
    }
    default: return -1;
    }
    ++at;
    if (size_t(at) >= size || text[at] != ':') return -1;
    Part(text, size, size_t(at + 1), r.name, false);
    return 1;
}

const char* GSFormatParam(const uint8_t* value, ZWMap* map, int type, int kind) {
    s_format[0] = 0;
    if (type < 0 || type >= kGSParamTypes || !value) return "-";
    const GSParamTypeInfo& info = kGSParamTypeTable[type];
    const int32_t v = int32_t(LoadLE32(value));
    const uint32_t u = uint32_t(v);
    if ((info.min || info.max) && (v < info.min || v >= info.max)) return "<error>";
    if (info.text) {
        const size_t n = strnlen(reinterpret_cast<const char*>(value), std::min<size_t>(info.size, sizeof s_format - 1));
        std::memcpy(s_format, value, n);
        s_format[n] = 0;
        return s_format;
    }
    if (kEnumNames[type].names) return v >= 0 && v < kEnumNames[type].count ? kEnumNames[type].names[v] : "-";
    switch (type) {
    case 2: return GSCharacterText(u);
    case 4: return GSTriggerRegionName(map, u);
    case 5:
        if (u == 0xF731F842u) Format("From content %x", LoadLE32(value + 4));
        else Format("%1.3f%c%1.3f%c%1.3f", double(F(value, 0) / 100.0f), 0, double(F(value, 1) / 100.0f), 0,
                    double(-F(value, 2) / 100.0f));
        return s_format;
    case 15: {
        const char* name = GSSubKindName(GSSubKindRow(kind, v));
        return name && name[0] ? name : s_format;
    }
    case 10: return GSSequenceName(map, u);
    case 11: return GSScriptName(map, u);
    case 13: return "<none>";  // the region under the editor's focus point: the game keeps no focus point
    case 16: return GSContentName(map, u);
    case 17:
        if (u == 0) return "<None>";
        Format("Edge_%x", u);
        return s_format;
    case 18: return GSRegionName(map, u);
    case 21: return GSFunctionRootName(map, u);
    case 22: return GSWaterSourceName(map, u);
    case 23: return GSParticleSystemName(map, u);
    case 24: Format("%1.2f\xC2\xB0", double(F(value, 0))); return s_format;
    case 28: return GetAssetName(u, map);
    case 30: return map ? map->GetSoundName(v) : "<sound>";
    case 27: Format("%1.2f %1.2f %1.2f", double(F(value, 0)), double(F(value, 1)), double(F(value, 2))); return s_format;
    case 31:
        Format("Dir: %1.2f\xC2\xB0%cElev: %1.2f\xC2\xB0", double(F(value, 0)), 0, double(F(value, 1)));
        return s_format;
    case 32:
        Format("Dir: %1.2f\xC2\xB0%cElev: %1.2f\xC2\xB0%cTwist: %1.2f\xC2\xB0", double(F(value, 0)), 0,
               double(F(value, 1)), 0, double(F(value, 2)));
        return s_format;
    case 33: return GSConstraintName(map, u);
    case 37: return GSLightName(map, u);
    case 38: return GSAssetText(u);
    case 40: return GSInventoryText(v);
    case 41: case 53: return GSAnimText(v);
    case 43: return map ? map->GetStreamSoundName(v) : "<stream>";
    case 44: Format("%1.2f%c%1.2f", double(F(value, 0) / 100.0f), 0, double(F(value, 1) / 100.0f)); return s_format;
    case 46: Format("Rect_%x", u); return s_format;
    case 51: return GSCharacterJointName(map, u);
    case 52: return GSPresetName(map, u);
    case 54: return GSSelectionSetName(map, u);
    case 55: return GSSplineName(map, u);
    case 59:
        Format("NrStart: %1.2f%cNrEnd: %1.2f%cMod: %1.2f", double(F(value, 0)), 0, double(F(value, 1)), 0,
               double(F(value, 2)));
        return s_format;
    default: return "-";
    }
}

const char* GSDescribeParam(int kind, ZWMap* map, int type, const uint8_t* value) {
    static char text[256];
    const char* shown = GSFormatParam(value, map, type, kind);
    if (type != kGSTypeValue) return shown;
    GSValueRef r;
    switch (GSParseValueRef(reinterpret_cast<const char*>(value), 32, map, &r)) {
    case 1: std::snprintf(text, sizeof text, "%s in %s(%d)", r.name, r.script, r.region); return text;
    case 2: std::snprintf(text, sizeof text, "%s() in %s(%d)", r.name, r.script, r.region); return text;
    default: return shown;
    }
}

char* GSDescribeElement(ZWMap* map, char* text, size_t size, const GSElement* e) {
    if (!text || size == 0 || !e) return text;
    if (strnlen(text, size) >= size) text[size - 1] = 0;
    if (text[0]) Append(text, size, "\t\t");
    Append(text, size, "%8.8x\t", e->uid);
    Append(text, size, "Desc: GS\t'%s' ", GSKindName(e->kind));
    const uint32_t f = e->flags;
    if (f & (kGSDisabled | kGSLatching | kGSSingleShot | kGSReusable)) {
        Append(text, size, "\t");
        if (f & kGSSingleShot) Append(text, size, "Single-shot ");
        if (f & kGSReusable) Append(text, size, "Reusable ");
        if ((f & (kGSLatching | kGSSingleShot | kGSReusable)) == (kGSLatching | kGSSingleShot | kGSReusable))
            Append(text, size, "Latching ");
        if (f & kGSDisabled) Append(text, size, "Disabled ");
        if (f & kGSFunction) Append(text, size, "Function ");
    }
    if (f & kGSRoot) Append(text, size, "\tRoot node%s", (f & kGSExpanded) ? "\tExpanded" : "\tContracted");
    Append(text, size, " \t \t");
    bool wrote = false;
    const int row = GSElementRow(e->kind, e->params, e->paramSize);
    for (int m = 0; row >= 0 && m < GSRowFieldCount(row); ++m) {
        const int type = GSParamType(row, m);
        const int at = GSParamOffset(row, m);
        const uint32_t bytes = uint32_t(GSParamTypeSize(type));
        if (!bytes) continue;
        const uint8_t* value = e->params && at >= 0 && uint32_t(at) + bytes <= e->paramSize ? e->params + at : nullptr;
        Append(text, size, "\t%s: %s", kGSParamTypeTable[type].shortName,
               value ? GSDescribeParam(e->kind, map, type, value) : "-");
        wrote = true;
    }
    if (!wrote) {
        const size_t n = strnlen(text, size);
        if (n >= 2) text[n - 2] = 0;
    }
    if (!e->root) Append(text, size, "\t \t*** NO ROOT FOUND ***");
    return text;
}

void GSDescribeRoots(ZWMap* map) {
    GSGraph* graph = map ? GetAreaGraph(map->GetCurrentArea()) : nullptr;
    for (int i = 0; graph && i < graph->Count(); ++i) {
        const GSElement* e = graph->At(i);
        if (!(e->flags & kGSRoot)) continue;
        char text[kGSDescribeChars] = {};
        GSDescribeElement(map, text, sizeof text, e);
        for (char* p = text; *p; ++p)
            if (*p == '\t') *p = '|';
        ConsolePrint("%s\n", text);
    }
}

int GSDebugToggle(const char*, void*) {
    const bool wasOn = GSDebugFlag & 1u;
    GSDebugFlag ^= 1u;
    ConsolePrint(wasOn ? "GSDebug Off\n" : "GSDebug On\n");
    if (!wasOn) GSDescribeRoots(GetLiveMap());
    return 1;
}

namespace {
void DescribePair(ZWMap* map, const GSElement* from, const GSElement* to, char (&a)[kGSDescribeChars],
                  char (&b)[kGSDescribeChars]) {
    a[0] = b[0] = 0;
    GSDescribeElement(map, a, sizeof a, from);
    GSDescribeElement(map, b, sizeof b, to);
}
bool Traced(const GSElement* e) { return e && (e->flags & kGSTraced); }
}  // namespace

void GSDescribeActivation(const GSElement* from, const GSElement* to, int action, uint32_t flagsBefore) {
    if (!from || !to) return;
    ZWMap* map = GetLiveMap();
    char a[kGSDescribeChars], b[kGSDescribeChars];
    if (GSDebugFlag & 1u) {
        DescribePair(map, from, to, a, b);
        for (char* text : {a, b})
            for (char* p = text; *p; ++p)
                if (*p == '\t') *p = '|';
        DebugHook(a, b);
    }
    const GSEditorTraceHooks& editor = g_GSEditorTrace;
    if (!editor.send || !editor.connected || !editor.connected()) return;
    if (!Traced(from) && !Traced(from->root) && !Traced(to->root)) return;
    DescribePair(map, from, to, a, b);
    editor.send(from, to, action == 1 ? 1 : -1, flagsBefore, a, b);
}

namespace {
// Play starts after a load: with the switch on, the graph's roots are listed.
void DescribeAtStartOfPlay(void*) {
    if (GSDebugFlag & 1u) GSDescribeRoots(GetLiveMap());
}
}  // namespace

void InstallGraphDebugView() {
    static KSLConsoleCallback command("zw.toggleGSDebug", GSDebugToggle);
    g_GraphRunner.activation = GSDescribeActivation;
    RegisterGameFlowStep(kStepsStartOfPlay, DescribeAtStartOfPlay, nullptr);
}
