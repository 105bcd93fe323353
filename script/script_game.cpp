#include "script/script_game.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/console_handler.h"
#include "app/core/engine_heap.h"
#include "game/acts.h"
#include "game/checkpoint.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "script/behaviour_event_funcs.h"
#include "script/classes/exertion.h"
#include "script/game_variables.h"
#include "script/lua_manager.h"
#include "script/script_runner.h"
#include "script/script_services.h"
#include "world/map.h"
#include "world/regions/region_small_ops.h"

namespace {

// The map's region update of scripts: the runner runs the listed regions' scripts.
void RunRegionScripts(float ticks, int count, const int32_t* regions, int flag) {
    ScriptRunner::Update(g_ScriptRunner, ticks, count, regions, flag);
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

// The message list is a developer overlay over play: off until the console (or the debug key F4) switches it on.
// Its messages are kept (and echoed to the console) all the same.
KSLConsoleInt g_showMessages("qenta.showluamessages", 0);

void OnRender(void*) {
    if (g_showMessages.value) ScriptRunner::DrawLog(g_ScriptRunner);
}

int WriteScriptsSection(ByteWriter& out, void*) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (!ScriptRunner::SaveCheckpoint(g_ScriptRunner, &block, &size)) return 0;
    out.Bytes(block, size);
    EngineHeapFree(block);
    return 1;
}

int CheckScriptsSection(const uint8_t* data, uint32_t size, void*) { return ScriptRunner::CheckCheckpoint(data, size); }

// A respawn reads the section back while the level's scripts run: a script loaded now stays loaded, since a second
// load would run its load-time body again beside the first (a second emitter, a second sequence). A load from the
// menus comes after scripting was switched off, with nothing loaded, so every script loads again there.
void ApplyScriptsSection(const uint8_t* data, uint32_t size, void*) {
    ZWMap* map = g_ScriptRunner.map;
    std::vector<ZWScriptRecord*> running;
    for (int i = 0; i < GetScriptRecordCount(map); ++i)
        if (ZWScriptRecord* r = GetScriptRecord(map, i); r && (ScriptFlags(*r) & kScriptLoaded)) running.push_back(r);
    if (!ScriptRunner::LoadCheckpoint(data, g_ScriptRunner, size)) return;
    for (ZWScriptRecord* r : running)
        if (!(ScriptFlags(*r) & kScriptFailed)) SetScriptFlags(*r, ScriptFlags(*r) | kScriptLoaded);
}

}  // namespace

int BuildScriptRegionList(ZWMap* map, int32_t previous, int32_t current, int32_t* out, int max) {
    return map ? map->CollectScriptRegions(previous, current, out, max) : 0;
}

int32_t ScriptPlayerRegion(ZWMap* map) {
    if (PlayerRegionIndex >= 0) return PlayerRegionIndex;
    return map && map->GetRegionCount() > 0 ? 0 : -1;
}

void UpdateMapScripts(ZWMap* map, float ticks) {
    ScriptRunner& runner = g_ScriptRunner;
    if (!map || !runner.enabled) return;
    runner.map = map;
    const int32_t current = ScriptPlayerRegion(map);
    if (current >= 0) {
        g_ZWRegionScriptUpdate = RunRegionScripts;  // also without the game's hooks (tools, tests)
        map->UpdateRegionScripts(ticks, runner.currentRegion, current, 0);
        return;
    }
    // No region at all: the map-wide scripts still run.
    int32_t none = -1;
    ScriptRunner::Update(runner, ticks, 0, &none, 0);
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

void RegisterScriptBaseFunctions() {
    LuaManager::RegisterFlashFunc("gotoAndPlay", "s");
    LuaManager::RegisterFlashFunc("SetFear", "f");
    RegisterBehaviourEventFuncs();
}

int InstallScriptHooks() {
    int ok = 1;
    if (!g_ScriptServices.registerGlobalGameFuncs) g_ScriptServices.registerGlobalGameFuncs = RegisterScriptBaseFunctions;
    g_ZWRegionScriptUpdate = RunRegionScripts;
    ok &= RegisterGameFlowStep(kStepsGameInit, OnGameInit, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, OnStartOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, OnScriptingOff, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, OnScriptingOff, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, OnGameShutdown, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdatePlay, OnPlayUpdate, nullptr);
    ok &= RegisterGameRenderHook(OnRender, nullptr);
    CheckpointSectionHandlers section = {WriteScriptsSection, CheckScriptsSection, ApplyScriptsSection, nullptr};
    ok &= RegisterCheckpointSection(kSectionScripts, section);
    ok &= InstallGraphVariableSection();
    return ok;
}
