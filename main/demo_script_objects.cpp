#include "main/demo_script_objects.h"

#include "game/game_flow.h"
#include "game/game_update.h"
#include "script/lua_manager.h"
#include "script/script_object.h"
#include "script/script_runner.h"
#include "script/script_value_block.h"
#include "world/map.h"

namespace {

// The act's uids (world/sections/demo_act.cpp): lamp 3002 in room 3, trigger 4001 "DoorApproach",
// spline 5001 "PatrolRoute", curve 8005 "LightFade".
constexpr uint32_t kLamp = 3002, kTrigger = 4001, kRoute = 5001, kFade = 8005;
constexpr const char* kScriptName = "DemoObjects";

bool g_handed = false;
bool g_endHanded = false;

// The level end's script and its trigger 4310 "LevelEnd" in room 3.
constexpr uint32_t kEndTrigger = 4310;
constexpr const char* kEndScriptName = "DemoLevelEnd";

// The index of the current area's record with the uid, -1 when none.
template <class T>
int32_t IndexOfUid(const ZWAreaColumn<T>& column, int area, uint32_t uid) {
    if (area < 0 || area >= kZWMaxAreas) return -1;
    for (int32_t i = 0; i < column.count[area]; ++i)
        if (const T* r = column.At(area, i); r && r->uid == uid) return i;
    return -1;
}

// A door handle is the index of the edge whose description is the door.
int32_t EdgeOfDoor(ZWMap& map, int door) {
    ZWDoor* d = door < map.GetDoorCount() ? map.GetDoor(door) : nullptr;
    for (int e = 0; d && e < map.GetEdgeCount(); ++e)
        if (ZWEdge* edge = map.GetEdge(e); edge && map.GetEdgeDesc(edge) == d) return e;
    return -1;
}

// The end trigger to the level end's script, once it has loaded: 1 when handed.
int HandEndTriggerToScript() {
    ZWMap* map = GetLiveMap();
    if (!map || map->GetCurrentArea() < 0) return 0;
    const ZWScriptRecord* script = FindScriptRecordByName(map, kEndScriptName);
    if (!script || (ScriptFlags(*script) & 3u) != 1u) return 0;
    const int32_t trigger = IndexOfUid(map->m_triggers, map->GetCurrentArea(), kEndTrigger);
    if (trigger < 0) return 0;
    ScriptObjectRef ref = {};
    ref.handle = uint32_t(trigger);
    ref.type = kScriptObjectAreaTrigger;
    CallScriptFuncBySignature("p v", ScriptRecordRegion(map, *script), kEndScriptName, nullptr, "TakeEndTrigger", &ref);
    return 1;
}

void HandOverPhase(const GameFrameContext&, void*) {
    if (!g_handed && HandDemoObjectsToScript()) g_handed = true;
    if (!g_endHanded && HandEndTriggerToScript()) g_endHanded = true;
}

void ResetHandOver(void*) { g_handed = g_endHanded = false; }

}  // namespace

int HandDemoObjectsToScript() {
    ZWMap* map = GetLiveMap();
    if (!map || map->GetCurrentArea() < 0) return 0;
    const ZWScriptRecord* script = FindScriptRecordByName(map, kScriptName);
    if (!script || (ScriptFlags(*script) & 3u) != 1u) return 0;  // loaded, not failed
    const int area = map->GetCurrentArea();
    const int32_t handles[5] = {IndexOfUid(map->m_lights, area, kLamp), IndexOfUid(map->m_triggers, area, kTrigger),
                                IndexOfUid(map->m_splines, area, kRoute), IndexOfUid(map->m_beziers, area, kFade),
                                EdgeOfDoor(*map, 0)};
    const int types[5] = {kScriptObjectLight, kScriptObjectAreaTrigger, kScriptObjectSpline, kScriptObjectCurve,
                          kScriptObjectDoor};
    ScriptObjectRef refs[5] = {};
    for (int k = 0; k < 5; ++k) {
        if (handles[k] < 0) return 0;
        refs[k].handle = uint32_t(handles[k]);
        refs[k].type = types[k];
    }
    CallScriptFuncBySignature("ppppp v", ScriptRecordRegion(map, *script), kScriptName, nullptr, "TakeObjects", &refs[0],
                              &refs[1], &refs[2], &refs[3], &refs[4]);
    return 1;
}

int InstallDemoScriptObjects() {
    int ok = RegisterGameFlowStep(kStepsStartOfPlay, ResetHandOver, nullptr);
    return ok & RegisterGamePhaseHook(kPhaseUpdatePlay, HandOverPhase, nullptr);
}
