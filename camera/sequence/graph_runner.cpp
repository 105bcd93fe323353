#include "camera/sequence/graph_runner.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/random.h"
#include "app/engine_frame.h"
#include "camera/sequence/sequence_player.h"
#include "camera/sequence/sequence_services.h"
#include "game/game_flow.h"
#include "world/graphs/graph_routines.h"
#include "world/map.h"
#include "world/regions/door_motion.h"

GraphRunnerSettings g_GraphRunner;

namespace {

GraphElementFunction s_functions[kGSMaxKind + 1] = {};

constexpr float kReadMarker = 1e23f;
constexpr uint32_t kCounterMarker = 0x12345678u;
constexpr int kMaxRandomLinks = 32;
constexpr uint32_t kScriptStopBit = 0x2;

// Kinds of the element types the runner executes.
enum : int {
    kCharWatch = 0, kContentWatch = 1, kCompare = 3, kSequenceWatch = 4, kTimer = 5, kRandom = 6, kCounter = 7,
    kDoorWatch = 8, kWaterWatch = 9, kJump = 10, kProximityWatch = 11, kFlashWatch = 12, kTextTest = 13,
    kStartScript = 66, kStopScript = 67, kGameState = 68, kSetVariable = 69, kCharControl = 70, kDoorControl = 71,
    kDebugPrint = 128,
};
// Bases of the families' numbered script functions (id = base + sub-kind).
constexpr int kCharWatchBase = 134, kCharControlBase = 164, kContentWatchBase = 194, kDoorWatchBase = 214,
              kDoorControlBase = 224, kWaterWatchBase = 244, kProximityBase = 274;

// A field of an element's block, null when the block does not reach it.
const uint8_t* Field(const GSElement* e, int row, int field, uint32_t size) {
    const int at = GSParamOffset(row, field);
    if (at < 0 || !e->params || uint32_t(at) + size > e->paramSize) return nullptr;
    return e->params + at;
}

int32_t Int(const GSElement* e, int row, int field) {
    const uint8_t* p = Field(e, row, field, 4);
    return p ? int32_t(LoadLE32(p)) : 0;
}

// A text field read no further than its size.
void ElementText(const GSElement* e, int row, int field, char* out, size_t size) {
    const uint32_t n = uint32_t(GSParamTypeSize(GSParamType(row, field)));
    const uint8_t* p = n ? Field(e, row, field, n) : nullptr;
    out[0] = 0;
    if (!p) return;
    const size_t len = strnlen(reinterpret_cast<const char*>(p), std::min<size_t>(n, size - 1));
    std::memcpy(out, p, len);
    out[len] = 0;
}

uint32_t Owner(const GSElement* e) { return e->root ? e->root->uid : e->uid; }

float Access(const GSElement* e, const char* reference, float value) {
    if (!g_SequenceServices.accessGameVariable) return 0.0f;
    return g_SequenceServices.accessGameVariable(reference, value, Owner(e), e->rectUid);
}

// A Value field's number (a literal or a game variable).
float Value(const GSElement* e, int row, int field) {
    char text[32];
    ElementText(e, row, field, text, sizeof text);
    return Access(e, text, kReadMarker);
}

int Table(int id, GSElement* e, ZWMap* map, bool firstRun) {
    return g_SequenceServices.scriptFunction ? g_SequenceServices.scriptFunction(id, e, map, firstRun ? 1 : 0)
                                             : kGSNoResult;
}
// The function id of a family's entry sub: the map data's sub may be any word, so an id past the int range
// (which the sum would overflow into) names no function (-1).
int FunctionId(int base, int32_t sub) {
    const int64_t id = int64_t(base) + sub;
    return id >= 0 && id <= INT32_MAX ? int(id) : -1;
}

int Bool(bool b) { return b ? kGSTrue : kGSFalse; }

int32_t Clock() { return EngineClockCentis; }
ZWContent* ContentOf(ZWMap* map, uint32_t uid) { return map->GetContent(map->FindIndexByUid(kUidContent, uid)); }

ZWDoor* DoorOf(ZWMap* map, uint32_t uid) {
    const ZWEdge* edge = map->GetEdge(map->FindIndexByUid(kUidEdge, uid));
    return edge ? map->GetDoor(edge->doorRecord) : nullptr;
}

int RegionUnder(ZWMap* map, const Vec3& p) {
    const int rect = map->FindRectAtPoint(p, map->m_defaultRangeLow, map->m_defaultRangeHigh);
    return rect < 0 ? -1 : map->GetRectRegion(rect);
}

int ContentWatch(GSElement* e, ZWMap* map, bool firstRun) {
    const int sub = Int(e, kContentWatch, 1);
    const int row = GSSubKindRow(kContentWatch, sub);
    switch (sub) {
    case 0: case 3: case 5: break;
    default: return Table(FunctionId(kContentWatchBase, sub), e, map, firstRun);
    }
    const ZWContent* c = ContentOf(map, uint32_t(Int(e, kContentWatch, 0)));
    if (!c) return kGSFalse;
    const Vec3 p = Vec3FromVec4(c->position);
    if (sub == 0) {
        const int wanted = map->GetRectAreaByUid(uint32_t(Int(e, row, 2)));
        return Bool(wanted >= 0 && RegionUnder(map, p) == wanted);
    }
    if (sub == 3) {
        const AreaTrigger* t = map->m_triggers.At(map->GetCurrentArea(), map->FindIndexByUid(kUidTrigger, uint32_t(Int(e, row, 2))));
        return Bool(t && p.x >= t->boxMin.x && p.x <= t->boxMax.x && p.y >= t->boxMin.y && p.y <= t->boxMax.y &&
                    p.z >= t->boxMin.z && p.z <= t->boxMax.z);
    }
    // Sub-kind 5: the model plays the animation numbered by the parameter (index + 1).
    float time = 0.0f;
    const int playing = g_SequenceServices.currentAnimation && c->modelInstance
                            ? g_SequenceServices.currentAnimation(c->modelInstance, &time)
                            : 0;
    if (playing <= 0) return kGSTrue;
    return Bool(playing == Int(e, row, 2) + 1 && time > 0.001f);
}

int DoorWatch(GSElement* e, ZWMap* map, bool firstRun) {
    const int sub = Int(e, kDoorWatch, 1);
    const int row = GSSubKindRow(kDoorWatch, sub);
    if (sub != 0 && sub != 1 && sub != 2 && sub != 5) return Table(FunctionId(kDoorWatchBase, sub), e, map, firstRun);
    const ZWDoor* door = DoorOf(map, uint32_t(Int(e, kDoorWatch, 0)));
    if (!door) return kGSFalse;
    switch (sub) {
    case 0: return Bool(EvaluateComparison(Int(e, row, 2), door->opening[0], Value(e, row, 3)));
    case 1: return Bool(ZWDoorFlags(*door) & kZWDoorLocked);
    case 2: {
        const int channel = int(Value(e, row, 4));
        const float opening = channel >= 0 && channel < 6 ? door->opening[channel] : 0.0f;
        return Bool(EvaluateComparison(Int(e, row, 2), opening, Value(e, row, 3)));
    }
    default: return Bool(door->attachedContent[0] >= 0 || door->attachedContent[1] >= 0);
    }
}

int ProximityWatch(GSElement* e, ZWMap* map, bool firstRun) {
    const int sub = Int(e, kProximityWatch, 0);
    const int row = GSSubKindRow(kProximityWatch, sub);
    if (sub < 3 || sub > 5) return Table(FunctionId(kProximityBase, sub), e, map, firstRun);
    Vec3 a, b;
    if (sub == 5) {
        const int light = map->FindIndexByUid(kUidLight, uint32_t(Int(e, row, 1)));
        const ZWLight* l = map->m_lights.At(map->GetCurrentArea(), light);
        if (!l) return kGSFalse;
        a = Vec3FromVec4(l->position);
    } else {
        const ZWContent* c = ContentOf(map, uint32_t(Int(e, row, 1)));
        if (!c) return kGSFalse;
        a = Vec3FromVec4(c->position);
    }
    if (sub == 4) {
        const ZWContent* c = ContentOf(map, uint32_t(Int(e, row, 2)));
        if (!c) return kGSFalse;
        b = Vec3FromVec4(c->position);
    } else {
        const uint8_t* p = Field(e, row, 2, 16);
        if (!p) return kGSFalse;
        b = GetVectorParam(map, p);
    }
    const float d = Value(e, row, 4);
    return Bool(EvaluateComparison(Int(e, row, 3), Vec3DistanceSquared(a, b), d * d));
}

int FlashWatch(GSElement* e, ZWMap* map) {
    (void)map;
    char name[128];
    ElementText(e, kFlashWatch, 0, name, sizeof name);
    const int sub = Int(e, kFlashWatch, 1);
    const int slot = g_SequenceServices.findMovie ? g_SequenceServices.findMovie(name) : -1;
    const int state = slot >= 0 && g_SequenceServices.movieState ? g_SequenceServices.movieState(slot) : -1;
    if (sub >= 4 && sub <= 8) return Bool(HackingGameWatch(sub));
    if (slot < 0) return kGSFalse;
    switch (sub) {
    case 0: return Bool(state == 5);
    case 1: return Bool(state == 6);
    case 2: return Bool(state == 4);
    case 3: return Bool(g_SequenceServices.isMovieDone && g_SequenceServices.isMovieDone(slot));
    default: return kGSFalse;
    }
}

int DoorControl(GSElement* e, ZWMap* map, bool firstRun) {
    const int sub = Int(e, kDoorControl, 1);
    const int row = GSSubKindRow(kDoorControl, sub);
    switch (sub) {
    case 5: case 8: case 11: return Table(FunctionId(kDoorControlBase, sub), e, map, firstRun);
    case 0: case 1: case 2: case 3: case 4: case 6: case 7: case 9: case 10: case 12: break;
    default: return Table(FunctionId(kDoorControlBase, sub), e, map, firstRun);
    }
    const ZWEdge* edge = map->GetEdge(map->FindIndexByUid(kUidEdge, uint32_t(Int(e, kDoorControl, 0))));
    ZWDoor* door = edge ? map->GetDoor(edge->doorRecord) : nullptr;
    if (!door) return kGSTrue;
    const int index = edge->doorRecord;
    switch (sub) {
    case 0:
        map->SetDoorTarget(index, -1, Value(e, row, 2));
        ZWDoorSetFlags(*door, kZWDoorLocked);
        break;
    case 1: ZWDoorSetFlags(*door, kZWDoorLocked); break;
    case 2: ZWDoorClearFlags(*door, kZWDoorLocked); break;
    case 3: ZWDoorSetFlags(*door, 0x20); break;
    case 4: ZWDoorClearFlags(*door, 0x20); break;
    case 6:
        if (Value(e, row, 2) != 0.0f) {
            ZWDoorSetFlags(*door, kZWDoorShut);
            door->timer = map->m_doorClockMs;
        } else {
            ZWDoorClearFlags(*door, kZWDoorShut);
        }
        break;
    case 7:
        if (Value(e, row, 2) != 0.0f) ZWDoorSetFlags(*door, kZWDoorRefused);
        else ZWDoorClearFlags(*door, kZWDoorRefused);
        break;
    case 10: {
        const int channel = int(Value(e, row, 2));
        if (channel >= -1 && channel < 6) map->SetDoorTarget(index, channel, Value(e, row, 3));
        ZWDoorSetFlags(*door, kZWDoorLocked);
        break;
    }
    case 12: door->timer = 0; break;
    default: break;
    }
    return kGSTrue;
}

int Counter(GSElement* e) {
    uint8_t* count = e->params && e->paramSize >= 40 ? e->params + 32 : nullptr;
    if (!count) return kGSFalse;
    if (LoadLE32(count + 4) != kCounterMarker) {
        StoreLE32(count, 0);
        StoreLE32(count + 4, kCounterMarker);
    }
    const float limit = Value(e, kCounter, 0);
    const int32_t before = int32_t(LoadLE32(count));
    const int32_t after = before + e->activations;
    StoreLE32(count, uint32_t(after));
    return Bool(float(before) < limit && float(after) >= limit);
}

int32_t* Deadline(GSElement* e) {
    return e->params && e->paramSize >= 36 ? reinterpret_cast<int32_t*>(e->params + 32) : nullptr;
}

void ArmTimer(GSElement* e) {
    if (int32_t* d = Deadline(e)) StoreLE32(reinterpret_cast<uint8_t*>(d), uint32_t(Clock() + int32_t(100.0f * Value(e, kTimer, 0))));
}

int Timer(GSElement* e, bool firstRun) {
    int32_t* d = Deadline(e);
    if (!d) return kGSTrue;
    if (firstRun) ArmTimer(e);
    return Bool(Clock() - int32_t(LoadLE32(reinterpret_cast<uint8_t*>(d))) > 0);
}

int SetVariable(GSElement* e) {
    char a[32];
    ElementText(e, kSetVariable, 0, a, sizeof a);
    const int op = Int(e, kSetVariable, 2);
    const float x = op != 0 ? Access(e, a, kReadMarker) : 0.0f;
    Access(e, a, GSActions::ApplyOperation(op, x, Value(e, kSetVariable, 1)));
    return kGSTrue;
}

float ReadReference(const char* reference, void* element) {
    return Access(static_cast<const GSElement*>(element), reference, kReadMarker);
}

int DebugPrint(GSElement* e, ZWMap* map) {
    // Printed in every build: there is no release configuration that would leave it out.
    // Room for a full text whose every reference ("&<>", three characters) prints the widest float.
    char text[128], expanded[2048];
    ElementText(e, kDebugPrint, 0, text, sizeof text);
    // "&<ref>" shows the reference's value.
    GSExpandDebugText(text, sizeof text, expanded, sizeof expanded, ReadReference, e);
    const int region = map->GetRectAreaByUid(e->rectUid);
    if (g_SequenceServices.printDebugText)
        g_SequenceServices.printDebugText(expanded, region >= 0 ? region : int(e->rectUid), Owner(e));
    return kGSTrue;
}

int ScriptStopBit(ZWMap* map, uint32_t uid, bool stop) {
    const int i = map->FindIndexByUid(kUidScriptRecord, uid);
    const int area = map->GetCurrentArea();
    ZWScriptRecord* s = area >= 0 ? map->m_areaHeaders[area].scriptRecords.At(i) : nullptr;
    if (s) s->runtime[1] = stop ? (s->runtime[1] | kScriptStopBit) : (s->runtime[1] & ~kScriptStopBit);
    return kGSTrue;
}

int SequenceWatch(GSElement* e, ZWMap* map) {
    const int area = map->GetCurrentArea();
    const ZWSequence* s =
        area >= 0 ? static_cast<const ZWSequence*>(map->m_sequences[area].At(
                        map->FindIndexByUid(kUidSequence, uint32_t(Int(e, kSequenceWatch, 0))), sizeof(ZWSequence)))
                  : nullptr;
    if (!s) return kGSTrue;
    switch (Int(e, kSequenceWatch, 1)) {
    case 0: return s->state.rate != 0.0f ? kGSFalse : kGSTrue;
    case 1: return s->state.rate == 0.0f ? kGSFalse : kGSTrue;
    default: return kGSTrue;
    }
}

void Activate(GSElement* t, uint32_t& fired) {
    if ((t->flags & kGSLatched) || (t->flags & (kGSHasBeenActivated | kGSReusable)) == kGSHasBeenActivated) return;
    if (!(t->flags & kGSActive)) t->flags |= kGSJustActivated;
    if (t->flags & kGSLatching) t->flags |= kGSLatched;
    t->flags |= kGSActive | kGSHasBeenActivated;
    ++t->activations;
    fired |= 1;
}

void Deactivate(GSElement* t, uint32_t& fired) {
    t->flags &= ~(kGSActive | kGSLatched);
    if (t->kind == kCounter && t->params && t->paramSize >= 36) StoreLE32(t->params + 32, 0);
    fired |= 2;
}

// What a link of the kind does for a result: 1 activate, 2 deactivate, 0 nothing. A rule of the
// false bit overrides one of the true bit.
int LinkAction(int kind, int result) {
    static const int8_t onTrue[6] = {1, 2, 0, 0, 1, 2}, onFalse[6] = {0, 0, 1, 2, 2, 1};
    if (kind < 0 || kind > 5) return 0;
    int action = (result & kGSTrue) ? onTrue[kind] : 0;
    if ((result & kGSFalse) && onFalse[kind]) action = onFalse[kind];
    return action;
}

void Trace(const GSElement* from, const GSElement* to, int action, uint32_t oldFlags) {
    if (g_GraphRunner.activation) g_GraphRunner.activation(from, to, action, oldFlags);
    if (!g_GraphRunner.editorTrace) return;
    const bool traced = ((from->flags | to->flags) & kGSTraced) || (from->root && (from->root->flags & kGSTraced)) ||
                        (to->root && (to->root->flags & kGSTraced));
    if (!traced) return;
    ConsolePrint("GS trace: %8.8x %s -> %8.8x %s (flags %x)\n", from->uid, action == 1 ? "activates" : "deactivates",
                 to->uid, to->text ? to->text : "", oldFlags);
}

// Chooses n distinct candidates among the first 32 links with the shared generator.
int ChooseRandomLinks(const GSElement* e, int count, int* chosen) {
    int candidates[kMaxRandomLinks], n = 0;
    for (int k = 0; k < e->linkCount && k < kMaxRandomLinks; ++k) {
        const GSLink& l = e->links[k];
        const int kind = l.Kind();
        if (l.target && !(l.target->flags & kGSDisabled) && (kind == 0 || kind == 1 || kind == 4 || kind == 5))
            candidates[n++] = k;
    }
    const int wanted = count < n ? count : n;
    bool taken[kMaxRandomLinks] = {};
    for (int i = 0; i < wanted;) {
        const uint32_t x = uint32_t(RandomInt(-1));
        const int pick = n >= 65536 ? int(x % uint32_t(n)) : int((uint64_t(n) * (x & 0xFFFFu)) >> 16);
        if (taken[pick]) continue;
        taken[pick] = true;
        chosen[i++] = candidates[pick];
    }
    return wanted;
}

void FireLink(GSGraph* graph, GSElement* e, const GSLink& link, int result, uint32_t& fired) {
    GSElement* target = link.target;
    if (!target) return;
    GSElement* jump = nullptr;
    if (target->kind == kJump) {
        // A jump names the element to act on by its index; an index outside the graph fires nothing.
        jump = target;
        target = graph && jump->params && jump->paramSize >= 8 ? graph->At(int32_t(LoadLE32(jump->params + 4))) : nullptr;
        if (!target) return;
    }
    const int action = LinkAction(link.Kind(), result);
    const uint32_t old = target->flags;
    if (action == 1) {
        Activate(target, fired);
    } else if (action == 2) {
        Deactivate(target, fired);
        // Through a jump the target's whole chain goes; a chain that leads back on itself is walked once.
        if (jump) {
            const int limit = graph ? graph->Count() : 0;
            int walked = 0;
            for (GSElement* c = target->chainNext; c && c != target && walked < limit; c = c->chainNext, ++walked)
                Deactivate(c, fired);
        }
    }
    if (jump) jump->flags = target->flags;
    if (action) Trace(e, target, action, old);
}

}  // namespace

void RegisterGraphElementFunction(int kind, GraphElementFunction function) {
    if (kind >= 0 && kind <= kGSMaxKind) s_functions[kind] = function;
}

GSElement* SequenceGraphNode() {
    static GSElement node = {};
    return &node;
}

Vec3 GetVectorParam(ZWMap* map, const uint8_t* field) {
    if (LoadLE32(field) == kGSContentPositionMarker) {
        const ZWContent* c = map ? ContentOf(map, LoadLE32(field + 4)) : nullptr;
        return c ? Vec3FromVec4(c->position) : MakeVec3(0.0f, 0.0f, 0.0f);
    }
    Vec3 v;
    std::memcpy(&v, field, sizeof v);
    v.w = 0.0f;
    return v;
}

int RunGraphElement(bool firstRun, ZWMap* map, GSElement* e) {
    const int kind = e->kind;
    switch (kind) {
    case 16: case 72: case 78: case 81: case 82: case 84:
        return g_SequenceServices.runElementByType
                   ? g_SequenceServices.runElementByType(e->params, map, kind, e, firstRun ? 1 : 0)
                   : kGSNoResult;
    case 2: case 15: case 17: case 18: case 19: case 20: case 64: case 65: case 73: case 74: case 75: case 76:
    case 77: case 79: case 80: case 83: case 85: case 86: case 87:
        return s_functions[kind] ? s_functions[kind](e, map) : kGSNoResult;
    case kCompare: return Bool(EvaluateComparison(Int(e, kCompare, 1), Value(e, kCompare, 0), Value(e, kCompare, 2)));
    case kSequenceWatch: return SequenceWatch(e, map);
    case kTimer: return Timer(e, firstRun);
    case kRandom: return int(Value(e, kRandom, 0));
    case kCounter: return Counter(e);
    case kTextTest: {
        char text[128];
        ElementText(e, kTextTest, 0, text, sizeof text);
        return Bool(g_SequenceServices.testScriptText && g_SequenceServices.testScriptText(Int(e, kTextTest, 1), text));
    }
    case kStartScript: return ScriptStopBit(map, uint32_t(Int(e, kStartScript, 0)), false);
    case kStopScript: return ScriptStopBit(map, uint32_t(Int(e, kStopScript, 0)), true);
    case kGameState: SetGameStateNumber(Int(e, kGameState, 0)); return kGSTrue;
    case kSetVariable: return SetVariable(e);
    case kDebugPrint: return DebugPrint(e, map);
    case kCharWatch: return Table(FunctionId(kCharWatchBase, Int(e, kCharWatch, 1)), e, map, firstRun);
    case kCharControl: return Table(FunctionId(kCharControlBase, Int(e, kCharControl, 1)), e, map, firstRun);
    case kContentWatch: return ContentWatch(e, map, firstRun);
    case kDoorWatch: return DoorWatch(e, map, firstRun);
    case kWaterWatch: {
        const int sub = Int(e, kWaterWatch, 1);
        if (map->GetRectAreaByUid(uint32_t(Int(e, kWaterWatch, 0))) < 0) return kGSFalse;
        return Table(FunctionId(kWaterWatchBase, sub), e, map, firstRun);
    }
    case kProximityWatch: return ProximityWatch(e, map, firstRun);
    case kFlashWatch: return FlashWatch(e, map);
    case kDoorControl: return DoorControl(e, map, firstRun);
    default: return kGSTrue;
    }
}

void RunGraphScripts(GSGraph* graph, ZWMap* map, int region) {
    if (!graph || !map) return;
    int listed = 0;
    const int32_t* list = region == -2 ? nullptr : map->GetRegionGraphList(region, &listed);
    const int n = region == -2 ? graph->Count() : listed;
    const GSElement* solo = nullptr;
    if (g_GraphRunner.soloGraphUid) solo = graph->At(map->FindIndexByUid(kUidGraphElement, g_GraphRunner.soloGraphUid));
    for (int i = 0; i < n; ++i) {
        GSElement* e = graph->At(list ? list[i] : i);
        if (!e) continue;
        if ((e->flags & kGSGated) == kGSGated && !GSGetGatedElementSwitch()) continue;
        if (e->flags & (kGSDisabled | kGSFunction)) continue;
        if (g_GraphRunner.soloGraphUid && (!solo || e->root != solo)) continue;
        if (!(e->flags & kGSActive)) {
            // An inactive wait counts from its activation.
            if (e->kind == kTimer) ArmTimer(e);
            continue;
        }
        if (e->kind == kJump) continue;
        int result = RunGraphElement(e->flags & kGSJustActivated, map, e);
        int toFire = e->linkCount;
        if (e->kind == kRandom) {
            toFire = result;
            result = kGSTrue;
        }
        if (result != kGSNoResult) {
            uint32_t fired = (e->flags & kGSHasOutputs) ? 0u : 1u;
            if (e->kind == kCounter) fired = 256;
            int chosen[kMaxRandomLinks];
            if (e->kind == kRandom) {
                const int k = ChooseRandomLinks(e, toFire, chosen);
                for (int c = 0; c < k; ++c) FireLink(graph, e, e->links[chosen[c]], result, fired);
            } else {
                for (int k = 0; k < e->linkCount; ++k) FireLink(graph, e, e->links[k], result, fired);
            }
            if (fired && (e->flags & kGSSingleShot)) {
                e->flags &= ~kGSActive;
                if (fired == 256) e->flags &= ~(kGSActive | kGSHasBeenActivated);
            }
        }
        e->flags &= ~kGSJustActivated;
        e->activations = 0;
    }
}

void RunAreaGraphs(ZWMap* map) {
    GSGraph* graph = map ? GetAreaGraph(map->GetCurrentArea()) : nullptr;
    if (!graph || graph->Count() == 0) return;
    RunGraphScripts(graph, map, kZWRegionMapWide);
    for (int r = 0; r < map->GetRegionCount(); ++r)
        if (map->IsRegionActive(r)) RunGraphScripts(graph, map, r);
}
