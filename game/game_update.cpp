#include "game/game_update.h"

#include "game/menu_state.h"

#include "game/achievements.h"
#include "game/acts.h"
#include "game/checkpoint.h"
#include "game/debug_keys.h"
#include "game/dev_files.h"
#include "game/feedback.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/leaderboard.h"
#include "game/menu_background.h"
#include "game/menu_state.h"

#include "platform/steam/steam_platform.h"

#include "app/core/console.h"
#include "app/core/fixed_list.h"
#include "app/engine_frame.h"
#include "app/core/timeline.h"
#include "app/input.h"

int32_t EditorModeSwitch = 0;
uint32_t GameUpdateCount = 0;
int32_t WaitPhysicsTasksNextUpdate = 0;
GameRegionOverrideState GameRegionOverride;
float VideoClocks[2] = {0.0f, 0.0f};

namespace {

const char* const kPhaseNames[kGamePhaseCount] = {
    "Havok Safe Window & Water Updates",
    "Update:CalcBatchMem",
    "HavokTransforms",
    "UpdateStuffAndFixups",
    "Update2",
    "Update:WaitForWater",
    "Update:CycleSprayBfrs",
    "Update:ResetRgnWtrH",
    "Update:ConstructWG",
    "Update:StartWater",
    "AI Update",
    "Main Update & UpdatePlay",
    "UpdatePlay",
    "UpdatePlay_Player",
    "UP:GS",
    "UpdateTasks",
    "UpdateSoundTasks",
    "UpdatePreloadTasks",
    "Update3",
    "Update3.3",
    "Update3.6",
    "Update4",
    "Update4_1",
    "Update5",
    "Update6",
    "FireUpdate",
    "UpdateHazards",
    "Update Regions",
    "Update Always",
    "Update7",
    "Update8",
    "Update9",
};

struct PhaseHookEntry {
    GamePhaseHook hook;
    void* user;
    bool operator==(const PhaseHookEntry&) const = default;
};
FixedList<PhaseHookEntry, kMaxPhaseHooks> s_phaseHooks[kGamePhaseCount];

constexpr int kMaxRenderHooks = 16;
struct RenderHookEntry {
    GameRenderHook hook;
    void* user;
    bool operator==(const RenderHookEntry&) const = default;
};
using RenderHookList = FixedList<RenderHookEntry, kMaxRenderHooks>;
RenderHookList s_preRenderHooks;
RenderHookList s_renderHooks;

void RunPhaseHooks(int phase, const GameFrameContext& frame) {
    s_phaseHooks[phase].ForEach([&frame](PhaseHookEntry e) { e.hook(frame, e.user); });
}

void RunRenderHooks(RenderHookList& list) {
    list.ForEach([](RenderHookEntry e) { e.hook(e.user); });
}

// A top-level phase: its marker, then its hooks.
void RunPhase(int phase, const GameFrameContext& frame) {
    ThreadTimeline::Mark(kPhaseNames[phase]);
    RunPhaseHooks(phase, frame);
}

// A sub-phase opens a level below the current phase and returns to it afterwards.
void RunSubPhase(int phase, const GameFrameContext& frame) {
    ThreadTimeline* timeline = ThreadTimeline::IsOn() ? ThreadTimeline::Current() : nullptr;
    int depth = timeline ? timeline->Push(kPhaseNames[phase]) : -1;
    RunPhaseHooks(phase, frame);
    if (timeline) timeline->Pop(depth);
}

// The score screen holds play as a pause does.
bool InPlay() {
    const int32_t s = FrontEndState;
    return GameInPlayFlag && !IsPauseState(s) && s != kStateDeath && s != kStateScoreScreen && s != kStateScoreScreenClosed;
}

int AddRenderHook(RenderHookList& list, GameRenderHook hook, void* user) {
    if (hook && list.Find({hook, user}) >= 0) return 1;
    if (!hook || !list.Add({hook, user})) {
        ConsolePrint("Render hook refused (none given or table full)\n");
        return 0;
    }
    return 1;
}

}  // namespace

const char* GamePhaseName(int phase) {
    if (phase < 0 || phase >= kGamePhaseCount) return "";
    return kPhaseNames[phase];
}

int RegisterGamePhaseHook(int phase, GamePhaseHook hook, void* user) {
    if (phase < 0 || phase >= kGamePhaseCount || !hook) {
        ConsolePrint("RegisterGamePhaseHook: bad phase %d or no hook\n", phase);
        return 0;
    }
    if (s_phaseHooks[phase].Find({hook, user}) >= 0) return 1;  // installed again: one registration
    if (!s_phaseHooks[phase].Add({hook, user})) {
        ConsolePrint("RegisterGamePhaseHook: phase \"%s\" is full\n", kPhaseNames[phase]);
        return 0;
    }
    return 1;
}

int UnregisterGamePhaseHook(int phase, GamePhaseHook hook, void* user) {
    if (phase < 0 || phase >= kGamePhaseCount) return 0;
    return s_phaseHooks[phase].Remove({hook, user}) ? 1 : 0;
}

void ClearGamePhaseHooks() {
    for (auto& hooks : s_phaseHooks) hooks.Clear();
    s_preRenderHooks.Clear();
    s_renderHooks.Clear();
}

int RegisterGamePreRenderHook(GameRenderHook hook, void* user) {
    return AddRenderHook(s_preRenderHooks, hook, user);
}

int RegisterGameRenderHook(GameRenderHook hook, void* user) {
    return AddRenderHook(s_renderHooks, hook, user);
}

int QentaGameInit() {
    ResetGameFlowState();
    ResetMenuState();
    ResetFrontEndStateHandlers();
    ResetFrontEndSequenceNames();
    ChapterSelectValue = 0;
    CurrentActIndex = -1;
    ActOpen = 0;
    ClearActEndedByTrigger();
    GameUpdateCount = 0;
    VideoClocks[0] = VideoClocks[1] = 0.0f;

    ResetSetupFlags();
    LoadGameSetupFile();
    ResetVersionTexts();
    GetDataVersionText();
    GetCodeVersionText();
    LoadStartupFile();
    // A press shorter than this is a tap.
    g_InputActionMap.SetDefaultPressWindow();

    // The editor runs without the platform.
    PlatformInUse = 0;
    if (!EditorModeSwitch) {
        PlatformInUse = 1;
        if (SteamInit() != 1) {
            ConsolePrint("Platform could not start; statistics, leaderboards and saves are off\n");
            PlatformInUse = 0;
        } else {
            RefreshAchievementsFromPlatform();
        }
    }

    RunGameFlowSteps(kStepsGameInit);
    // The start-block image is the state as the systems set it up, before any play.
    if (!WriteCheckpointBlob(PendingCheckpoint.startBlock))
        ConsolePrint("Start-block image could not be made\n");
    WorldReadyFlag = 1;
    // The main menu's background: the act read now, so that the menu shows over its rooms.
    RunMenuBackgroundStartup();
    return 1;
}

void QentaGameShutdown() {
    WaitFeedbackReports();
    if (PlatformInUse) SteamShutdown();
    PlatformInUse = 0;
    RunGameFlowSteps(kStepsGameShutdown);
    ResetMenuBackground();  // the next start reads the menu's act again
}

void QentaGameUpdate(float ticks) {
    ScopedLock lock(MapLock);
    if (!(ticks >= 0.0f)) ticks = 0.0f;
    GameFrameContext frame;
    frame.ticks = ticks;
    frame.scaledTicks = ticks * GameTimeScales[0];
    frame.seconds = ticks * (1.0f / 30.0f);
    frame.updateCount = ++GameUpdateCount;
    if (GameRegionOverride.count > 0) --GameRegionOverride.count;
    if (!GameFlags.stopGameTime) VideoClocks[0] += frame.seconds * GameTimeScales[0];
    VideoClocks[1] += frame.seconds;

    RunPhase(kPhasePhysicsSafeWindow, frame);
    RunPhase(kPhaseCalcBatchMem, frame);
    RunPhase(kPhasePhysicsTransforms, frame);
    RunPhase(kPhaseStuffAndFixups, frame);
    RunSubPhase(kPhaseUpdate2, frame);
    RunPhase(kPhaseWaitForWater, frame);
    RunPhase(kPhaseCycleSprayBuffers, frame);
    RunPhase(kPhaseResetRegionWater, frame);
    RunPhase(kPhaseConstructWaterGrid, frame);
    RunPhase(kPhaseStartWater, frame);
    RunPhase(kPhaseAIUpdate, frame);
    RunPhase(kPhaseMainUpdate, frame);
    if (InPlay()) {
        // UpdatePlay's own debug keys: the AI display's mode and selection.
        ServeAIDebugKeys();
        RunPhaseHooks(kPhaseUpdatePlay, frame);
        RunSubPhase(kPhaseUpdatePlayPlayer, frame);
        RunSubPhase(kPhaseUpdatePlayGraphs, frame);
    }
    RunPhase(kPhaseUpdateTasks, frame);
    RunPhase(kPhaseUpdateSoundTasks, frame);
    RunPhase(kPhaseUpdatePreloadTasks, frame);
    RunPhase(kPhaseUpdate3, frame);
    RunSubPhase(kPhaseUpdate3_3, frame);
    RunSubPhase(kPhaseUpdate3_6, frame);
    RunPhase(kPhaseUpdate4, frame);
    UpdateFrontEndStateMachine(frame);
    RunSubPhase(kPhaseUpdate4_1, frame);
    RunPhase(kPhaseUpdate5, frame);
    RunPhase(kPhaseUpdate6, frame);
    RunPhase(kPhaseFireUpdate, frame);
    RunPhase(kPhaseUpdateHazards, frame);
    RunPhase(kPhaseUpdateRegions, frame);
    RunPhase(kPhaseUpdateAlways, frame);
    RunPhase(kPhaseUpdate7, frame);
    RunPhase(kPhaseUpdate8, frame);
    Leaderboard::Update(GameLeaderboard);
    ReleaseFinishedFeedbackSlots();
    UpdateOptionStorage();
    RunPhase(kPhaseUpdate9, frame);
}

void QentaGamePreRender() { RunRenderHooks(s_preRenderHooks); }

void QentaGameRender() { RunRenderHooks(s_renderHooks); }

void QentaGameFrameHook() {
    {
        ScopedLock lock(GameFlowLock);
        if (PlatformInUse) SteamAPI_RunCallbacks();
    }
    QentaGameUpdate(AnimationTickCount);
}
