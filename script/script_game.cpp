#include "script/script_game.h"

#include <cstdio>
#include <cstdlib>

#include "app/core/byte_io.h"
#include "app/core/engine_heap.h"
#include "game/acts.h"
#include "game/checkpoint.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "script/classes/exertion.h"
#include "script/lua_manager.h"
#include "script/script_runner.h"
#include "script/script_services.h"
#include "world/map.h"

namespace {

bool Listed(const int32_t* list, int n, int32_t region) {
    for (int i = 0; i < n; ++i)
        if (list[i] == region) return true;
    return false;
}

void AppendRegion(ZWMap* map, int32_t region, int32_t* out, int& n, int max) {
    if (region < 0 || n >= max || Listed(out, n, region) || !map->IsRegionActive(region)) return;
    out[n++] = region;
}

void OnGameInit(void*) {
    ResetScriptRunner(g_ScriptRunner, GetLiveMap());
    ResetExertionState(g_ExertionState);
    if (g_ScriptServices.registerGlobalGameFuncs) g_ScriptServices.registerGlobalGameFuncs();
}

void OnStartOfPlay(void*) { StartLevelScripts(GetLiveMap(), ChapterNumber); }

void OnScriptingOff(void*) { ScriptRunner::SetEnabled(g_ScriptRunner, 0); }

void OnGameShutdown(void*) {
    ScriptRunner::SetEnabled(g_ScriptRunner, 0);
    LuaManager::Shutdown();
    g_ScriptRunner.map = nullptr;
}

void OnPlayUpdate(const GameFrameContext& frame, void*) {
    UpdateExertion(g_ExertionState, frame.ticks);
    UpdateMapScripts(GetLiveMap(), frame.ticks);
}

void OnRender(void*) { ScriptRunner::DrawLog(g_ScriptRunner); }

int WriteScriptsSection(ByteWriter& out, void*) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (!ScriptRunner::SaveCheckpoint(g_ScriptRunner, &block, &size)) return 0;
    out.Bytes(block, size);
    EngineHeapFree(block);
    return 1;
}

int CheckScriptsSection(const uint8_t* data, uint32_t size, void*) { return ScriptRunner::CheckCheckpoint(data, size); }

void ApplyScriptsSection(const uint8_t* data, uint32_t size, void*) {
    ScriptRunner::LoadCheckpoint(data, g_ScriptRunner, size);
}

}  // namespace

int BuildScriptRegionList(ZWMap* map, int32_t previous, int32_t current, int32_t* out, int max) {
    if (!map || !out || max <= 0 || current < 0) return 0;
    int n = 0;
    out[n++] = current;
    int examined = previous == current || previous < 0 ? 1 : 2;
    for (int e = 0; e < examined; ++e) {
        int32_t region = e == 0 ? current : previous;
        for (int i = 0; i < map->GetRegionListCount(region); ++i) {
            int32_t entry = 0;
            if (!map->GetRegionListEntry(region, i, &entry)) continue;
            const ZWEdge* edge = map->GetEdge(entry & 0x3FFFFFFF);
            if (!edge || edge->doorRecord < 0) continue;
            AppendRegion(map, map->GetRectRegion(edge->rectIndex), out, n, max);
            AppendRegion(map, map->GetRectRegion(edge->neighbourRect), out, n, max);
        }
    }
    return n;
}

int32_t ScriptPlayerRegion(ZWMap* map) {
    if (PlayerRegionIndex >= 0) return PlayerRegionIndex;
    return map && map->GetRegionCount() > 0 ? 0 : -1;
}

void UpdateMapScripts(ZWMap* map, float ticks) {
    ScriptRunner& runner = g_ScriptRunner;
    if (!map || !runner.enabled) return;
    runner.map = map;
    int32_t regions[kScriptRegionListMax];
    int n = BuildScriptRegionList(map, runner.currentRegion, ScriptPlayerRegion(map), regions, kScriptRegionListMax);
    ScriptRunner::Update(runner, ticks, n, regions, 0);
}

void StartLevelScripts(ZWMap* map, int32_t chapter) {
    ScriptRunner& runner = g_ScriptRunner;
    runner.map = map;
    // Scripts belong to the current area. Until the game flow starts areas itself, a map loaded
    // without one starts in its first.
    if (map && map->GetCurrentArea() < 0) map->SelectArea(0);
    ScriptRunner::SetEnabled(runner, 1);
    int32_t region = ScriptPlayerRegion(map);
    ScriptRunner::Update(runner, 0.0f, 1, &region, 0);
    char name[32];
    std::snprintf(name, sizeof name, "Chapter_%i", int(chapter));
    for (const char* start : {"Startup", static_cast<const char*>(name)}) {
        ZWScriptRecord* record = FindScriptRecordByName(map, start);
        if (record) ScriptRunner::RunScriptOnce(runner, record, ScriptRecordRegion(map, *record));
    }
}

int InstallScriptHooks() {
    int ok = 1;
    ok &= RegisterGameFlowStep(kStepsGameInit, OnGameInit, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, OnStartOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, OnScriptingOff, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, OnScriptingOff, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, OnGameShutdown, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdatePlay, OnPlayUpdate, nullptr);
    ok &= RegisterGameRenderHook(OnRender, nullptr);
    CheckpointSectionHandlers section = {WriteScriptsSection, CheckScriptsSection, ApplyScriptsSection, nullptr};
    ok &= RegisterCheckpointSection(kSectionScripts, section);
    return ok;
}
