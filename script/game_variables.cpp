#include "script/game_variables.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/core/byte_io.h"
#include "app/engine_frame.h"
#include "game/checkpoint.h"
#include "script/lua_manager.h"
#include "script/script_log.h"
#include "script/script_runner.h"
#include "world/graphs/graph_elements.h"
#include "world/map.h"
#include "world/water_surface.h"

namespace {

struct GraphVariable {
    char name[kGraphVariableNameSize];
    uint32_t owner;
    float value;
};
GraphVariable s_variables[kGraphVariableSlots];
int s_count = 0;
bool s_fullSaid = false;

constexpr uint32_t kEntryBytes = 72;
// Timer and Accumulator state behind their 32-byte Value field: the end time in hundredths of a
// second, or the count.
constexpr uint32_t kElementStateAt = 32;

uint32_t OwnerOf(const char* name, uint32_t owner, uint32_t object) {
    return name[0] == '$' ? owner : name[0] == '&' ? 0u : object;
}

int FindEntry(const char* name, uint32_t key) {
    for (int i = 0; i < s_count; ++i)
        if (s_variables[i].owner == key && strcasecmp(s_variables[i].name, name) == 0) return i;
    return -1;
}

// Copies text up to the stop character or the end into out (64 bytes); false when it does not fit.
bool CopyField(const char*& p, char stop, char (&out)[64]) {
    size_t n = 0;
    while (p[n] && p[n] != stop) {
        if (n + 1 >= sizeof out) return false;
        ++n;
    }
    std::memcpy(out, p, n);
    out[n] = 0;
    p += n;
    return true;
}

ZWMap* Map() { return g_ScriptRunner.map; }

// The element of the current area's graph with that uid when it has the kind and its state word.
GSElement* StateElement(uint32_t uid, int kind) {
    ZWMap* map = Map();
    GSGraph* graph = map ? GetAreaGraph(map->GetCurrentArea()) : nullptr;
    GSElement* e = graph ? graph->At(map->FindIndexByUid(kUidGraphElement, uid)) : nullptr;
    if (!e || e->kind != kind || !e->params || e->paramSize < kElementStateAt + 4) return nullptr;
    return e;
}

// A region field: decimal digits or "x" (-1), up to the next ":"; false outside -1 .. the map's
// region count.
bool ParseRegion(const char*& p, int* region) {
    if (p[0] == 'x' && p[1] == ':') {
        *region = kZWRegionMapWide;
        p += 1;
        return true;
    }
    int64_t r = 0;
    const char* start = p;
    while (*p >= '0' && *p <= '9') {
        r = r * 10 + (*p - '0');
        if (r > 0x7FFFFFFF) return false;
        ++p;
    }
    if (p == start || *p != ':') return false;
    const int limit = Map() ? Map()->GetRegionCount() : 0x7FFFFFFF;
    if (r > limit) return false;
    *region = int(r);
    return true;
}

float ReadScript(const GameVariableRef& r) {
    if (!LuaManager::IsRunning()) return 0.0f;
    static const int kinds[5] = {kScriptVarNil, kScriptVarBool, kScriptVarFloat, kScriptVarInt, kScriptVarVector};
    ScriptVarValue v = {};
    if (!ReadScriptVarTyped(r.index, r.script, r.name, kinds[r.type], v)) return 0.0f;
    switch (r.type) {
    case 1: return v.b ? 1.0f : 0.0f;
    case 2: return v.f;
    case 3: return float(v.i);
    default: return (&v.v.x)[r.component];
    }
}

float WriteScript(const GameVariableRef& r, float value) {
    if (!LuaManager::IsRunning()) return 1.0f;
    ScriptVarValue v = {};
    int kind = kScriptVarFloat;
    switch (r.type) {
    case 1: kind = kScriptVarBool, v.b = int32_t(value) != 0; break;
    case 2: v.f = value; break;
    case 3:
        if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0.0f;
        kind = kScriptVarInt, v.i = int32_t(value);
        break;
    default: {
        // The other components keep their values.
        kind = kScriptVarVector;
        ScriptVarValue old = {};
        if (ReadScriptVarTyped(r.index, r.script, r.name, kScriptVarVector, old)) v.v = old.v;
        (&v.v.x)[r.component] = value;
        break;
    }
    }
    WriteScriptVarTyped(r.index, r.script, r.name, kind, v);
    return 1.0f;
}

float CallScript(const GameVariableRef& r, float value, bool read) {
    if (!read) {
        CallScriptFuncBySignature("f v", r.index, r.script, nullptr, r.name, double(value));
        return 1.0f;
    }
    g_LuaManager.resultBlock.count = 0;
    CallScriptFuncBySignature("v f", r.index, r.script, nullptr, r.name);
    return g_LuaManager.resultBlock.count >= 1 ? g_LuaManager.resultBlock.GetFloat(0) : 0.0f;
}

float MapValue(const GameVariableRef& r, bool read, uint32_t object) {
    ZWMap* map = Map();
    if (!read || !map || !object || strcasecmp(r.name, "waterLevel") != 0) return 0.0f;
    if (map->FindIndexByUid(kUidRect, object) < 0) return 0.0f;
    const int region = map->GetRectAreaByUid(object);
    float level = 0.0f;
    return region >= 0 && GetRegionFlatWaterLevel(*map, region, &level) ? level : 0.0f;
}

void SayFullOnce(const char* name) {
    if (s_fullSaid) return;
    s_fullSaid = true;
    ScriptLog(0, "Graph variables: the table is full (%d), \"%.63s\" not added", kGraphVariableSlots, name);
}

}  // namespace

float ParseDecimalLiteral(const char* text) {
    float sign = 1.0f, sum = 0.0f, scale = 0.1f;
    bool fraction = false;
    if (*text == '-') sign = -1.0f, ++text;
    for (; *text; ++text) {
        if (*text >= '0' && *text <= '9') {
            const float digit = float(*text - '0');
            if (fraction) sum += digit * scale, scale *= 0.1f;
            else sum = sum * 10.0f + digit;
        } else if (*text == '.' && !fraction) {
            fraction = true;
        } else {
            break;
        }
    }
    return sign * sum;
}

GameVariableRef ParseGameVariableRef(const char* reference) {
    GameVariableRef r;
    if (!reference) return r;
    const char c = reference[0];
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
        r.kind = kGameVarLiteral;
        return r;
    }
    if (!c || reference[1] != ':') return r;
    const char* p = reference + 2;
    switch (c) {
    case 'v':
        if (!*p || !CopyField(p, 0, r.name)) return r;
        r.kind = kGameVarGraph;
        return r;
    case 'm':
        if (!CopyField(p, 0, r.name)) return r;
        r.kind = kGameVarMap;
        return r;
    case 'a': case 't': {
        const int kind = c == 'a' ? 7 : 5;
        const uint32_t uid = uint32_t(std::strtoul(p, nullptr, 16));
        ZWMap* map = Map();
        GSElement* e = StateElement(uid, kind);
        if (!e) return r;
        r.index = map->FindIndexByUid(kUidGraphElement, uid);
        r.kind = c == 'a' ? kGameVarAccumulator : kGameVarTimer;
        return r;
    }
    case 'g': case 'f': {
        if (!ParseRegion(p, &r.index) || *p != ':') return r;
        ++p;
        if (!CopyField(p, ':', r.script) || *p != ':') return r;
        ++p;
        if (c == 'g') {
            static const char types[] = "bfiv";
            const char* t = *p ? std::strchr(types, *p) : nullptr;
            if (!t) return r;
            r.type = int(t - types) + 1;
            ++p;
            if (r.type == 4) {
                static const char comps[] = "xyzw";
                const char* k = *p ? std::strchr(comps, *p) : nullptr;
                if (!k) return r;
                r.component = int(k - comps);
                ++p;
            }
            if (*p != ':') return r;
            ++p;
        }
        if (!*p || !CopyField(p, 0, r.name)) return r;
        r.kind = c == 'g' ? kGameVarScript : kGameVarFunction;
        return r;
    }
    default: return r;
    }
}

int FindOrAddGraphVariable(const char* name, uint32_t owner, uint32_t object) {
    if (!name || !*name || std::strlen(name) >= size_t(kGraphVariableNameSize)) return -1;
    const uint32_t key = OwnerOf(name, owner, object);
    const int found = FindEntry(name, key);
    if (found >= 0) return found;
    if (s_count >= kGraphVariableSlots) {
        SayFullOnce(name);
        return -1;
    }
    GraphVariable& v = s_variables[s_count];
    std::memset(v.name, 0, sizeof v.name);
    std::memcpy(v.name, name, std::strlen(name));
    v.owner = key;
    v.value = 0.0f;
    return s_count++;
}

int FindGraphVariable(const char* name, uint32_t owner, uint32_t object, float* value) {
    if (!name) return 0;
    const int i = FindEntry(name, OwnerOf(name, owner, object));
    if (i < 0) return 0;
    if (value) *value = s_variables[i].value;
    return 1;
}

int MarkTutorialFinished() {
    const int i = FindOrAddGraphVariable("&tutorialFinished", 0, 0);
    if (i >= 0) s_variables[i].value = 1.0f;
    return 1;
}

int GraphVariableCount() { return s_count; }

void ClearGraphVariables() {
    s_count = 0;
    s_fullSaid = false;
}

float AccessGameVariable(const char* reference, float value, uint32_t owner, uint32_t object) {
    // A literal, the watches' usual value, is read without making a whole reference.
    const char c = reference ? reference[0] : 0;
    if ((c >= '0' && c <= '9') || c == '-' || c == '.')
        return value == kGameVariableRead ? ParseDecimalLiteral(reference) : 0.0f;
    const GameVariableRef r = ParseGameVariableRef(reference);
    const bool read = value == kGameVariableRead;
    // Every writer below truncates or stores the value: an infinite or undefined one is refused.
    if (!read && !std::isfinite(value)) return 0.0f;
    switch (r.kind) {
    case kGameVarLiteral: return read ? ParseDecimalLiteral(reference) : 0.0f;
    case kGameVarScript: return read ? ReadScript(r) : WriteScript(r, value);
    case kGameVarFunction: return CallScript(r, value, read);
    case kGameVarGraph: {
        const uint32_t key = OwnerOf(r.name, owner, object);
        int i = FindEntry(r.name, key);
        if (i < 0) {
            if (s_count >= kGraphVariableSlots) {
                SayFullOnce(r.name);
                return 0.0f;
            }
            i = FindOrAddGraphVariable(r.name, owner, object);
            if (i < 0) return 0.0f;
        }
        if (read) return s_variables[i].value;
        s_variables[i].value = value;
        return 1.0f;
    }
    case kGameVarAccumulator: case kGameVarTimer: {
        GSGraph* graph = Map() ? GetAreaGraph(Map()->GetCurrentArea()) : nullptr;
        GSElement* e = graph ? graph->At(r.index) : nullptr;
        if (!e || !e->params || e->paramSize < kElementStateAt + 4) return 0.0f;
        uint8_t* state = e->params + kElementStateAt;
        const int32_t word = int32_t(LoadLE32(state));
        if (r.kind == kGameVarAccumulator) {
            if (read) return float(word);
            if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0.0f;
            StoreLE32(state, uint32_t(int32_t(value)));
            return 1.0f;
        }
        if (read) return float(int64_t(word) - EngineClockCentis) * 0.01f;
        const float centis = value * -100.0f;
        if (!(centis > -2147483648.0f && centis < 2147483648.0f)) return 0.0f;
        StoreLE32(state, uint32_t(int32_t(int64_t(EngineClockCentis) - int32_t(centis))));
        return 1.0f;
    }
    case kGameVarMap: return MapValue(r, read, object);
    default: return 0.0f;
    }
}

float ReadGameVariable(const char* reference, uint32_t owner, uint32_t object) {
    return AccessGameVariable(reference, kGameVariableRead, owner, object);
}

float WriteGameVariable(const char* reference, float value, uint32_t owner, uint32_t object) {
    return AccessGameVariable(reference, value, owner, object);
}

int CompareOrAssignGameVariable(const char* reference, int op, float x, uint32_t owner, uint32_t object) {
    if (op == 6) {
        AccessGameVariable(reference, x, owner, object);
        return 1;
    }
    const float v = ReadGameVariable(reference, owner, object);
    bool holds = false;
    switch (op) {
    case 0: holds = x == v; break;
    case 1: holds = x != v; break;
    case 2: holds = x <= v; break;
    case 3: holds = x >= v; break;
    case 4: holds = x < v; break;
    case 5: holds = x > v; break;
    default: break;
    }
    return holds ? 1 : 2;
}

void SaveGraphVariables(ByteWriter& out) {
    out.U32(uint32_t(s_count));
    for (int i = 0; i < s_count; ++i) {
        out.U32(s_variables[i].owner);
        out.F32(s_variables[i].value);
        out.Bytes(s_variables[i].name, sizeof s_variables[i].name);
    }
}

int CheckGraphVariables(const uint8_t* data, uint32_t size) {
    if (!data || size < 4) return 0;
    const uint32_t count = LoadLE32(data);
    if (count > uint32_t(kGraphVariableSlots) || uint64_t(4) + uint64_t(kEntryBytes) * count != size) return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (!std::memchr(data + 4 + kEntryBytes * i + 8, 0, kGraphVariableNameSize)) return 0;
    return 1;
}

int LoadGraphVariables(const uint8_t* data, uint32_t size) {
    std::memset(s_variables, 0, sizeof s_variables);
    s_count = 0;
    if (!CheckGraphVariables(data, size)) return 0;
    const uint32_t count = LoadLE32(data);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* at = data + 4 + kEntryBytes * i;
        GraphVariable& v = s_variables[i];
        v.owner = LoadLE32(at);
        const uint32_t bits = LoadLE32(at + 4);
        std::memcpy(&v.value, &bits, 4);
        std::memcpy(v.name, at + 8, sizeof v.name);
        v.name[sizeof v.name - 1] = 0;
    }
    s_count = int(count);
    return 1;
}

int InstallGraphVariableSection() {
    CheckpointSectionHandlers h = {};
    h.write = [](ByteWriter& out, void*) {
        SaveGraphVariables(out);
        return 1;
    };
    h.check = [](const uint8_t* data, uint32_t size, void*) { return CheckGraphVariables(data, size); };
    h.apply = [](const uint8_t* data, uint32_t size, void*) { LoadGraphVariables(data, size); };
    return RegisterCheckpointSection(kSectionGraphVariables, h);
}
