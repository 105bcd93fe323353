// "DoorObject": the door on edge i of the current area. Targets go through the map's door
// operation and the door step moves the leaves; a locked door (0x08) is held by the motion, a
// door whose traversal is blocked (0x40) closes and asks the map for an update. The flag word's
// one reading is recorded beside the motion (world/regions/door_motion.h).
#include <cstdio>

#include "script/classes/placed_objects.h"
#include "script/classes/script_classes.h"
#include "script/script_sound.h"
#include "world/map.h"
#include "world/regions/door_motion.h"

namespace {

constexpr int kDoorLeaves = 6;
constexpr int kActionOpen = 0, kActionClose = 3, kActionLock = 6, kActionUnlock = 7;

ZWEdgeDesc* Door(const ScriptValueBlock& a) { return ResolveScriptHandle<ZWEdgeDesc>(a, kScriptObjectDoor); }

int DoorIndex(ZWMap* map, const ZWEdgeDesc* door) {
    ZWEdgeDesc* first = map && map->GetDoorCount() > 0 ? map->GetDoor(0) : nullptr;
    return first && door >= first && door < first + map->GetDoorCount() ? int(door - first) : -1;
}

bool Has(const ZWEdgeDesc& d, uint32_t bit) { return (ZWDoorFlags(d) & bit) != 0; }
void SetBit(ZWEdgeDesc& d, uint32_t bit, bool on) {
    if (on) ZWDoorSetFlags(d, bit);
    else ZWDoorClearFlags(d, bit);
}

// Direction of a leaf towards its target: 2 opening, 3 closing, else 1 closed or 0 open.
int LeafDirection(float opening, float target) {
    if (target > opening) return 2;
    if (target < opening) return 3;
    return opening <= 0.0f ? 1 : 0;
}

void DoorIsDoor(ScriptValueBlock& a, ScriptValueBlock& r) { r.AddInt(Door(a) ? 1 : 0); }
void DoorGetPosition(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWEdgeDesc* d = Door(a);
    int i = ScriptEntryIndex(a.GetInt(1), kDoorLeaves);
    if (d && i >= 0) r.AddFloat(d->opening[i]);
}
void DoorGetTarget(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWEdgeDesc* d = Door(a);
    int i = ScriptEntryIndex(a.GetInt(1), kDoorLeaves);
    if (d && i >= 0) r.AddFloat(d->targetOpening[i]);
}
void DoorSetTarget(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWEdgeDesc* d = Door(a);
    int i = ScriptEntryIndex(a.GetInt(1), kDoorLeaves);
    float v = a.GetFloat(2);
    if (!d || i < 0 || !IsFiniteScriptNumber(v)) return;
    v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    ZWMap* map = ScriptMap();
    int index = DoorIndex(map, d);
    int before = LeafDirection(d->opening[i], d->targetOpening[i]);
    if (index < 0 || !map->SetDoorTarget(index, i, v)) return;
    if (LeafDirection(d->opening[i], d->targetOpening[i]) != before)
        ApplyDoorState(*d, index, v > d->opening[i] ? kActionOpen : kActionClose, i);
}
void DoorGetSpeed(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWEdgeDesc* d = Door(a)) r.AddFloat(d->doorParam0);
}
void DoorSetSpeed(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWEdgeDesc* d = Door(a);
    float v = a.GetFloat(1);
    if (d && IsFiniteScriptNumber(v)) d->doorParam0 = v < 0.0f ? 0.0f : v;
}
void DoorIsLocked(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWEdgeDesc* d = Door(a)) r.AddInt(Has(*d, kZWDoorScriptLocked) ? 1 : 0);
}
void DoorSetLocked(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWEdgeDesc* d = Door(a);
    if (!d) return;
    int index = DoorIndex(ScriptMap(), d);
    bool locked = Has(*d, kZWDoorScriptLocked);
    if (a.GetBool(1)) {
        if (locked) return;
        ApplyDoorState(*d, index, kActionLock, -1);
        ZWDoorSetFlags(*d, kZWDoorScriptLocked);
    } else if (locked) {
        ApplyDoorState(*d, index, kActionUnlock, -1);
        ZWDoorClearFlags(*d, kZWDoorScriptLocked);
    }
}
void DoorIsScripted(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWEdgeDesc* d = Door(a)) r.AddInt(Has(*d, kZWDoorScripted) ? 1 : 0);
}
void DoorSetScripted(ScriptValueBlock& a, ScriptValueBlock&) {
    if (ZWEdgeDesc* d = Door(a)) SetBit(*d, kZWDoorScripted, a.GetBool(1));
}
void DoorIsContextual(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWEdgeDesc* d = Door(a)) r.AddInt(Has(*d, kZWDoorContextual) ? 1 : 0);
}
void DoorSetContextual(ScriptValueBlock& a, ScriptValueBlock&) {
    if (ZWEdgeDesc* d = Door(a)) SetBit(*d, kZWDoorContextual, a.GetBool(1));
}
void DoorIsTraversal(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWEdgeDesc* d = Door(a)) r.AddInt(Has(*d, kZWDoorTraversalBlocked) ? 0 : 1);
}
void DoorSetTraversal(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWEdgeDesc* d = Door(a);
    if (!d) return;
    if (a.GetBool(1)) {
        ZWDoorClearFlags(*d, kZWDoorTraversalBlocked);
        return;
    }
    // Every leaf closes; the close sound plays once when some leaf starts moving.
    bool closing = false;
    for (uint32_t k = 0; k < d->leafCount && k < uint32_t(kDoorLeaves); ++k) {
        closing |= LeafDirection(d->opening[k], d->targetOpening[k]) != 3 && d->opening[k] > 0.0f;
        d->targetOpening[k] = 0.0f;
    }
    if (closing) ApplyDoorState(*d, DoorIndex(ScriptMap(), d), kActionClose, -1);
    ZWDoorSetFlags(*d, kZWDoorTraversalBlocked);
    ZWRequestMapUpdate();
}
void DoorToString(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWEdgeDesc* d = Door(a);
    ZWMap* map = ScriptMap();
    ZWEdge* edge = d && map ? map->GetEdge(d->edge) : nullptr;
    if (!edge) return;
    char text[32];
    std::snprintf(text, sizeof text, "Door_u%x", edge->uid);
    r.AddString(text);
}
void DoorSetDynamic(ScriptValueBlock&, ScriptValueBlock&) {}

}  // namespace

void ApplyDoorState(ZWEdgeDesc& door, int doorIndex, int action, int leaf) {
    // A locked or blocked door is silent (so the unlock, asked while the lock still holds, is too).
    if (Has(door, kZWDoorScriptLocked) || Has(door, kZWDoorTraversalBlocked)) return;
    if (g_ScriptSoundSystem.playDoorSound) g_ScriptSoundSystem.playDoorSound(doorIndex, action, leaf);
}

void RegisterDoorClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("IsDoor", "Door_IsDoor", "p b", DoorIsDoor),
        QEN_SCRIPT_FUNC("GetPosition", "Door_GetPosition", "pi f", DoorGetPosition),
        QEN_SCRIPT_FUNC("GetTarget", "Door_GetTarget", "pi f", DoorGetTarget),
        QEN_SCRIPT_FUNC("SetTarget", "Door_SetTarget", "pif v", DoorSetTarget),
        QEN_SCRIPT_FUNC("GetSpeed", "Door_GetSpeed", "p f", DoorGetSpeed),
        QEN_SCRIPT_FUNC("SetSpeed", "Door_SetSpeed", "pf v", DoorSetSpeed),
        QEN_SCRIPT_FUNC("IsLocked", "Door_IsLocked", "p b", DoorIsLocked),
        QEN_SCRIPT_FUNC("SetLocked", "Door_SetLocked", "pb v", DoorSetLocked),
        QEN_SCRIPT_FUNC("IsScripted", "Door_IsScripted", "p b", DoorIsScripted),
        QEN_SCRIPT_FUNC("SetScripted", "Door_SetScripted", "pb v", DoorSetScripted),
        QEN_SCRIPT_FUNC("IsContextual", "Door_IsContextual", "p b", DoorIsContextual),
        QEN_SCRIPT_FUNC("SetContextual", "Door_SetContextual", "pb v", DoorSetContextual),
        QEN_SCRIPT_FUNC("IsTraversal", "Door_IsTraversal", "p b", DoorIsTraversal),
        QEN_SCRIPT_FUNC("SetTraversal", "Door_SetTraversal", "pb v", DoorSetTraversal),
        QEN_SCRIPT_FUNC("ToString", "Door_ToString", "p s", DoorToString),
        QEN_SCRIPT_FUNC("SetDynamic", "Door_SetDynamic", "pi v", DoorSetDynamic),
    };
    RegisterScriptClassFuncs(L, "DoorObject", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}
