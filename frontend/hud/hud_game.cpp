#include "frontend/hud/hud_game.h"

#include <cstdio>
#include <string>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/file_layer.h"
#include "frontend/hud/hud_overlay.h"
#include "frontend/hud/region_water.h"
#include "frontend/hud/screen_sprites.h"
#include "camera/sequence/sequence_game_services.h"
#include "frontend/zept/npc_outline_render.h"
#include "frontend/zept/sign_system.h"
#include "ai/actors/actor_manager.h"
#include "game/checkpoint.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "render/view.h"
#include "script/classes/game_objects.h"
#include "script/game/game_functions.h"
#include "script/script_value_block.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "world/map.h"

namespace {

bool s_waterPrintPending = false;
// "qenta.hudtest": the ticks left of its cut-scene mode, after which the hit lands while the bars slide out.
int32_t s_hudTestTicks = -1;
uint32_t s_hudTestStart = 0;

void ShowStatus(const char* text) { GameHud().ShowStatusMessage(text); }
void PlayerHitFrom(const Vec3& position) { GameHud().AddHitFromPosition(position); }
// A shot on the player: the HUD marks the side it came from. A source's first hit while it has no marker says so.
void PlayerHitAlong(const Vec3& direction, const CActor* source) {
    HudOverlay& hud = GameHud();
    bool marked = false;
    for (const DamageMarker& m : hud.Markers()) marked = marked || (m.tracked && m.source == source);
    hud.AddHitFromDirection(direction, source);
    if (marked) return;
    for (const DamageMarker& m : hud.Markers())
        if (m.tracked && m.source == source) {
            // The marker points along the shot's travel on the screen: (0, 1) a shot from behind the view.
            const char* side = m.dy < -0.7f ? "ahead" : m.dy > 0.7f ? "behind" : m.dx < 0.0f ? "one side" : "the other side";
            ConsolePrint("HUD: hit direction marker (%.2f, %.2f), a shot from %s of the view by %s\n", m.dx, m.dy, side,
                         source ? source->m_szName : "nobody");
            break;
        }
}
void PlayerHitEffect(float strength) { GameHud().ShowHitEffect(strength); }

int ScriptContextId(const char* setName, const char* text) { return GameHud().GetContextMessageId(setName, text); }
int ScriptShowContext(int32_t n) { return GameHud().SetContext(n); }
// The HUD movie asks for the icon of the current prompt.
void ScriptNearestObjectIcon(ScriptValueBlock&, ScriptValueBlock& results) {
    results.AddInt(HudPromptIcon(GameHud().ContextId()));
}

void EnterCutscene(void*) { GameHud().SetCutsceneMode(1, 0); }
void LeaveCutscene(void*) { GameHud().SetCutsceneMode(0, 0); }

void InitHud(void*) {
    if (GameHud().Init())
        ConsolePrint("HUD: scene \"scenes\\hud.ngf\" bound (crosshair, bars, markers), %d of 11 breath-bar textures\n",
                     GameHud().BreathBarTexturesLoaded());
    else ConsolePrint("HUD: scene \"scenes\\hud.ngf\" did not load; the overlay draws without its textures\n");
}

void ResetHud(void*) {
    GameHud().ClearMarkers();
    ResetScreenSprites(GameScreenSprites());
    // The level's water table goes with it: the menu after play builds its own from the act read for it, as the
    // first menu does, rather than stepping on with play's levels and openings.
    ResetRegionWaterLevels(GameRegionWater());
}

void BuildWater(void*) {
    const RegionWaterTable& table = GameRegionWater();
    BuildRegionWaterLevels(GameRegionWater(), GetLiveMap());
    if (!table.records.empty()) {
        // The levels the act starts with, once its openings have settled (before any coupling to the grids).
        std::string levels;
        char one[24];
        for (const RegionWaterLevel& w : table.records) {
            std::snprintf(one, sizeof one, " %.2f", double(w.level + 0.0f));
            levels += one;
        }
        ConsolePrint("Water levels: table built for %zu regions:%s\n", table.records.size(), levels.c_str());
    }
    if (s_waterPrintPending && !table.records.empty()) {
        s_waterPrintPending = false;
        PrintRegionWaterLevels();
    }
}

void ReleaseWater(void*) { ResetRegionWaterLevels(GameRegionWater()); }

// "Update:ResetRgnWtrH", after the wait for the water's jobs: a table is built once the live map has regions, then
// stepped with the frame time, coupled to the water's grids of the same map (their step starts two phases on).
void WaterPhase(const GameFrameContext& frame, void*) {
    RegionWaterTable& table = GameRegionWater();
    ZWMap* map = GetLiveMap();
    QenWaterGridManager& grids = GetWaterGridManager();
    if (map && map->GetRegionCount() > 0 && (table.records.empty() || table.map != map)) BuildWater(nullptr);
    else if (grids.map && grids.map == table.map) UpdateRegionWaterLevels(table, grids, frame.seconds);
    else if (frame.seconds != 0.0f) StepRegionWaterLevels(table, frame.seconds);
}

void HudTestStep() {
    if (s_hudTestTicks < 0) return;
    if (g_HudClock() - s_hudTestStart < uint32_t(s_hudTestTicks)) return;
    s_hudTestTicks = -1;
    // The bars slide out over 1.75 s while the splash, drawn outside cut-scene mode, shows for 5 s.
    GameHud().SetCutsceneMode(0, 0);
    HudCameraBasis c;
    if (g_HudCamera && g_HudCamera(&c)) {
        const Vec3 right = Vec3Cross(c.up, c.forward);
        GameHud().AddHitFromPosition(Vec3Add(c.position, Vec3Scale(right, 300.0f)));
    }
    ConsolePrint("HUD: test hit from beside the camera, %d markers\n", int(GameHud().Markers().size()));
}

void HudPhase(const GameFrameContext& frame, void*) {
    // A pending on-screen message (a warning of the game's own) becomes the status line, outside release mode.
    if (const char* text = PendingScreenMessage) {
        PendingScreenMessage = nullptr;
        if (!IsReleaseMode()) GameHud().ShowStatusMessage(text);
    }
    UpdateHudLevels();
    GameHud().Update(frame.seconds);
    HudTestStep();
    UpdateScreenSprites(GameScreenSprites(), frame.ticks);
}

int HudTest(const char* args, void*) {
    if (args && args[0] && args[1] == '?') {
        ConsolePrint("qenta.hudtest: shows a status line, the cut-scene bars for a second, then a hit from beside "
                     "the camera\n");
        return 1;
    }
    GameHud().ShowStatusMessage("HUD test");
    GameHud().SetCutsceneMode(1, 0);
    s_hudTestStart = g_HudClock();
    s_hudTestTicks = 175;
    ConsolePrint("HUD: test started (status line, cut-scene bars)\n");
    return 1;
}

int WaterLevels(const char* args, void*) {
    if (args && args[0] && args[1] == '?') {
        ConsolePrint("qenta.waterlevels: prints the water level of every region of the current area\n");
        return 1;
    }
    if (!PrintRegionWaterLevels()) {
        s_waterPrintPending = true;
        ConsolePrint("Water levels: no table yet; printed once the act's regions are built\n");
    }
    return 1;
}

KSLConsoleCallback& HudTestCommand() {
    static KSLConsoleCallback c("qenta.hudtest", HudTest);
    return c;
}
KSLConsoleCallback& WaterLevelsCommand() {
    static KSLConsoleCallback c("qenta.waterlevels", WaterLevels);
    return c;
}

}  // namespace

int PrintRegionWaterLevels() {
    const RegionWaterTable& table = GameRegionWater();
    if (table.records.empty()) return 0;
    for (size_t r = 0; r < table.records.size(); ++r) {
        const RegionWaterLevel& w = table.records[r];
        // + 0 prints a floor of -0 (a top at height 0, negated) as 0.
        ConsolePrint("region %d: level %.2f area %.0f floor %.2f tag %d\n", int(r), double(w.level + 0.0f),
                     double(w.area), double(w.floor + 0.0f), int(w.tag));
    }
    return 1;
}

void DrawHudLayer() {
    if (FrontEndState == kStatePlay) GameHud().Draw();
    DrawScreenSprites(GameScreenSprites());
}

int InstallHud() {
    g_SequenceGameServices.startWindowTransition = StartWindowTransitionSprite;
    InstallNpcOutlineRender();
    InstallSignSystem();
    g_RegionOpeningSource = MapRegionOpenings;
    g_RegionOfUid = MapRegionOfRectUid;
    g_ActorHooks.playerHitFromPosition = PlayerHitFrom;
    g_ActorHooks.playerHitAlongDirection = PlayerHitAlong;
    g_ActorHooks.playerHitEffect = PlayerHitEffect;
    SetStatusMessageHook(ShowStatus);
    g_ScriptContextMessageHooks = {ScriptContextId, ScriptShowContext};
    SetGameScriptFunctionOwner("script_GetNearestObjectIcon", ScriptNearestObjectIcon);
    RegisterConsoleHandler(&HudTestCommand());
    RegisterConsoleHandler(&WaterLevelsCommand());
    int ok = RegisterGameFlowStep(kStepsGameInit, InitHud, nullptr);
    ok &= RegisterGameFlowStep(kStepsCutsceneEnter, EnterCutscene, nullptr);
    ok &= RegisterGameFlowStep(kStepsCutsceneLeave, LeaveCutscene, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, ResetHud, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, BuildWater, nullptr);
    ok &= RegisterGameFlowStep(kStepsRespawnAtCheckpoint, BuildWater, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ReleaseWater, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseResetRegionWater, WaterPhase, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdate5, HudPhase, nullptr);
    return ok;
}

void UninstallHud() {
    g_SequenceGameServices.startWindowTransition = nullptr;
    UninstallNpcOutlineRender();
    UninstallSignSystem();
    g_RegionOpeningSource = nullptr;
    g_RegionOfUid = nullptr;
    g_ActorHooks.playerHitFromPosition = nullptr;
    g_ActorHooks.playerHitAlongDirection = nullptr;
    g_ActorHooks.playerHitEffect = nullptr;
    SetStatusMessageHook(nullptr);
    g_ScriptContextMessageHooks = {};
    SetGameScriptFunctionOwner("script_GetNearestObjectIcon", nullptr);
    UnregisterConsoleHandler(&HudTestCommand());
    UnregisterConsoleHandler(&WaterLevelsCommand());
    UnregisterGameFlowStep(kStepsGameInit, InitHud, nullptr);
    UnregisterGameFlowStep(kStepsCutsceneEnter, EnterCutscene, nullptr);
    UnregisterGameFlowStep(kStepsCutsceneLeave, LeaveCutscene, nullptr);
    UnregisterGameFlowStep(kStepsResetPlaySession, ResetHud, nullptr);
    UnregisterGameFlowStep(kStepsStartOfPlay, BuildWater, nullptr);
    UnregisterGameFlowStep(kStepsRespawnAtCheckpoint, BuildWater, nullptr);
    UnregisterGameFlowStep(kStepsGameShutdown, ReleaseWater, nullptr);
    UnregisterGamePhaseHook(kPhaseResetRegionWater, WaterPhase, nullptr);
    UnregisterGamePhaseHook(kPhaseUpdate5, HudPhase, nullptr);
}
