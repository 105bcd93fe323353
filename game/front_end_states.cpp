#include "game/front_end_states.h"

#include "game/acts.h"
#include "game/checkpoint.h"
#include "game/dev_files.h"
#include "game/game_flow.h"
#include "game/level_end.h"
#include "game/menu_background.h"

#include "app/core/console.h"
#include "app/engine_frame.h"

#include <cstdio>

char FrontEndSequenceNames[kFrontEndSequenceSlots][kFrontEndSequenceNameSize];

namespace {

FrontEndStateHandler s_handlers[kFrontEndStateCount];
int32_t s_startRequested = 0;
int32_t s_startChapter = 0;
PauseSequenceStep s_pauseStep = nullptr;
void* s_pauseUser = nullptr;

float GameSeconds() { return float(GameClock.load()) / 100.0f; }

int32_t FirstFrontEndState() {
    if (g_bDisableMainMenu) return kStateLoadAndRestart;
    return kStateMainMenu;
}

void OnInit(const GameFrameContext&) {
    FrontEndState = g_bDisableSplash ? FirstFrontEndState() : kStateIntroMovie;
}

// The intro's own step without a movie player (the audio and video subsystem registers the one that plays it).
void OnIntroMovie(const GameFrameContext&) { FrontEndState = FirstFrontEndState(); }

int32_t s_playPaused = 0;  // the pause flag the state machine last saw

// A play-through starts over: the steps, and no results of the last one.
void StartNewPlayThrough() {
    ResetLevelResults();
    RunGameFlowSteps(kStepsNewPlayThrough);
}

void OnMainMenu(const GameFrameContext&) {
    if (!s_startRequested) return;
    s_startRequested = 0;
    StartNewPlayThrough();
    ChapterNumber = s_startChapter;
    GameStartedWord = 1;
    GameFlowFlags.startedFromFrontEnd = 1;
    FrontEndState = kStateLoadAndRestart;
}

// A start from the menus (states 42 from the main menu, 37 from elsewhere): the act to load starts.
void OnStartFromMenus(const GameFrameContext&) {
    GameStartRequest.requested[0] = GameStartRequest.requested[1] = 0;
    StartNewPlayThrough();
    ChapterNumber = ChapterOfActToLoad(GameStartRequest.actToLoad, GameStartRequest.useSubAct);
    GameStartedWord = 1;
    GameFlowFlags.startedFromFrontEnd = 1;
    FrontEndState = kStateLoadAndRestart;
}

void OnChapterStart(const GameFrameContext&) {
    StartNewPlayThrough();
    ChapterNumber = ChapterSelectValue;
    ChapterSelectValue = 0;
    GameStartedWord = 1;
    FrontEndState = kStateLoadAndRestart;
}

void OnLoadAndRestart(const GameFrameContext&) { FrontEndState = kStateLoadReset; }

void OnLoadReset(const GameFrameContext&) {
    EndMenuBackground();
    ResetPlaySession();
    if (!LoadActMapData(ChapterNumber, -1)) {
        FrontEndState = kStateLeaveToMainMenu;
        return;
    }
    FrontEndState = kStateLoadStart;
}

// Play starts on the loaded map: the start-of-play steps, then the pending checkpoint (if any) applied.
void StartPlayOnLoadedMap() {
    GameInPlayFlag = 1;
    GameFlags.play = 1;
    GameFlags.playSwitch = 1;
    GameFlags.inGame = 1;
    WorldFreezeFlag = 0;
    RunGameFlowSteps(kStepsStartOfPlay);
    if (!PendingCheckpoint.pending.empty()) {
        GameFlags.loadingCheckpoint = 1;
        if (!ApplyPendingCheckpoint()) ConsolePrint("Play starts without the pending checkpoint\n");
        RunGameFlowSteps(kStepsCheckpointApplied);
        GameFlags.loadingCheckpoint = 0;
        PendingCheckpoint.pending.clear();
    } else {
        RunGameFlowSteps(kStepsCheckpointApplied);
    }
    GameFlags.playSetUp = 1;
}

void OnLoadStart(const GameFrameContext&) {
    StartPlayOnLoadedMap();
    FrontEndState = kStatePlay;
}

void OnPaused(const GameFrameContext&) { GameFlowFlags.gamePaused = 1; }

void OnPauseSequence(const GameFrameContext& frame) {
    GameFlowFlags.gamePaused = 1;
    if (s_pauseStep && s_pauseStep(frame, s_pauseUser)) return;
    FrontEndState = kStateResumePlay;
}

void OnResumePlay(const GameFrameContext&) {
    GameFlowFlags.gamePaused = 0;
    FrontEndState = kStatePlay;
}

void OnOfflineMessage(const GameFrameContext&) { FrontEndState = 18; }

void OnLeaveToMainMenu(const GameFrameContext&) {
    EndMenuBackground();
    ResetPlaySession();
    RunGameFlowSteps(kStepsReturnToMainMenu);
    WorldFreezeFlag = 0;
    GameStartedWord = 0;
    // The menu shows over the act's rooms again, read afresh as at the start (play has changed the one it left).
    RunMenuBackgroundStartup();
    FrontEndState = kStateMainMenu;
}

// The score screen closed: the level is left for the main menu at once (play never runs again on the way out).
void OnScoreScreenClosed(const GameFrameContext& frame) { OnLeaveToMainMenu(frame); }

void OnStartFromCheckpoint(const GameFrameContext&) {
    EndMenuBackground();
    ResetPlaySession();
    FrontEndState = kStateLoadStart;
}

// Play again from the last checkpoint saved (the act's start without one): its image is pending when play starts.
void OnRestartFromCheckpoint(const GameFrameContext& frame) {
    if (LoadCheckpointImage(kCheckpointCurrentName) != 1) {
        PendingCheckpoint.pending = PendingCheckpoint.startBlock;
        std::snprintf(PendingCheckpoint.name, sizeof PendingCheckpoint.name, "%s", "");
    }
    ConsolePrint("Play restarts from %s\n", PendingCheckpoint.name[0] ? "the last checkpoint" : "the act's start");
    OnStartFromCheckpoint(frame);
}

void OnDeath(const GameFrameContext&) {
    if (GameSeconds() < FrontEndWords.deathRestartTime) return;
    RespawnAtCheckpoint();
    FrontEndState = kStatePlay;
}

FrontEndStateHandler BuiltIn(int32_t state) {
    switch (state) {
    case kStateInit: return OnInit;
    case kStateIntroMovie: return OnIntroMovie;
    case kStateMainMenu: return OnMainMenu;
    case kStateChapterStart: return OnChapterStart;
    case kStateStartGame:
    case kStateStartFromMenu: return OnStartFromMenus;
    case kStateLoadAndRestart: return OnLoadAndRestart;
    case kStateLoadReset: return OnLoadReset;
    case kStateLoadStart: return OnLoadStart;
    case kStatePauseFirst:
    case 19:
    case 20:
    case 21: return OnPaused;
    case kStatePauseSequence: return OnPauseSequence;
    case kStateResumePlay: return OnResumePlay;
    case 33: return OnOfflineMessage;
    case kStateLeaveToMainMenu: return OnLeaveToMainMenu;
    case kStateScoreScreenClosed: return OnScoreScreenClosed;
    case kStateStartFromCheckpoint: return OnStartFromCheckpoint;
    case kStateRestartFromCheckpoint: return OnRestartFromCheckpoint;
    case kStateDeath: return OnDeath;
    default: return nullptr;
    }
}

// The milestones of a play-through started at the main menu, one line each as the front end passes them: the intro
// movie over, the menu, a new game chosen, play, the score screen, and the menu again after it.
// The frame count is of game-time frames (updates whose clock moved), the same in every run of a pad replay.
struct Milestones {
    int32_t state = -1;
    bool fromMenu = false;
    uint32_t frames = 0;
};
Milestones s_milestones;

void PrintMilestone(const char* what, bool withScore) {
    const uint32_t frame = s_milestones.frames;
    if (withScore) ConsolePrint("Playthrough: %s at frame %u, score %d\n", what, frame, int(g_LevelResults.score));
    else ConsolePrint("Playthrough: %s at frame %u\n", what, frame);
}

void ObserveState() {
    const int32_t from = s_milestones.state, to = FrontEndState;
    if (from == to) return;
    s_milestones.state = to;
    if (from == kStateIntroMovie) PrintMilestone("intro", false);
    if (to == kStateMainMenu) {
        const bool after = s_milestones.fromMenu && g_LevelResults.taken;
        s_milestones.fromMenu = true;
        PrintMilestone(after ? "end" : "menu", after);
        return;
    }
    if (!s_milestones.fromMenu) return;
    if (to == kStateLoadAndRestart) PrintMilestone("new game", false);
    else if (from == kStateLoadStart && to == kStatePlay) PrintMilestone("play", false);
    else if (to == kStateScoreScreen) PrintMilestone("results", true);
}

}  // namespace

void RestartPlayInPlace() {
    StartPlayOnLoadedMap();
    RespawnAtCheckpoint();
    FrontEndState = kStatePlay;
    ConsolePrint("Play restarted in place\n");
}

FrontEndStateHandler BuiltInFrontEndStateHandler(int32_t state) {
    return state >= 0 && state < kFrontEndStateCount ? BuiltIn(state) : nullptr;
}

int RegisterFrontEndStateHandler(int32_t state, FrontEndStateHandler handler) {
    if (state < 0 || state >= kFrontEndStateCount) {
        ConsolePrint("RegisterFrontEndStateHandler: no state %d\n", state);
        return 0;
    }
    s_handlers[state] = handler ? handler : BuiltIn(state);
    return 1;
}

void ResetFrontEndStateHandlers() {
    for (int32_t s = 0; s < kFrontEndStateCount; ++s) s_handlers[s] = BuiltIn(s);
    s_startRequested = 0;
    s_pauseStep = nullptr;
    s_pauseUser = nullptr;
    s_playPaused = 0;
    s_milestones = Milestones{};
    ResetLevelResults();
}

void UpdateFrontEndStateMachine(const GameFrameContext& frame) {
    static bool s_ready = false;
    if (!s_ready) {
        // Fills only the states nobody registered, so handlers and a pause sequence set
        // before the first update survive it.
        for (int32_t s = 0; s < kFrontEndStateCount; ++s)
            if (!s_handlers[s]) s_handlers[s] = BuiltIn(s);
        s_ready = true;
    }
    if (frame.ticks > 0.0f) ++s_milestones.frames;
    ObserveState();  // a change made outside the machine (a level script's end)
    int32_t state = FrontEndState;
    if (state < 0 || state >= kFrontEndStateCount) {
        ConsolePrint("Front-end state %d is out of range; back to the main menu\n", state);
        FrontEndState = kStateLeaveToMainMenu;
        return;
    }
    if (s_handlers[state]) s_handlers[state](frame);
    ObserveState();
    // Play pausing and going on again: a resume counts only back into play (not a pause left for the menu or
    // a checkpoint's load).
    const int32_t paused = GameFlowFlags.gamePaused ? 1 : 0;
    if (paused && !s_playPaused) {
        s_playPaused = 1;
        RunGameFlowSteps(kStepsPlayPaused);
    } else if (!paused && s_playPaused) {
        s_playPaused = 0;
        if (FrontEndState == kStatePlay || FrontEndState == kStateResumePlay) RunGameFlowSteps(kStepsPlayResumed);
    }
}

void RequestStartGame(int32_t chapter) {
    s_startChapter = chapter < 0 ? 0 : chapter;
    s_startRequested = 1;
}

int RequestPause() {
    if (FrontEndState != kStatePlay) return 0;
    FrontEndState = kStatePauseFirst;
    GameFlowFlags.gamePaused = 1;
    return 1;
}

int RequestResume() {
    if (!IsPauseState(FrontEndState)) return 0;
    FrontEndState = kStateResumePlay;
    return 1;
}

void EnterDeathState(float restartDelaySeconds) {
    FrontEndWords.deathRestartTime = GameSeconds() + (restartDelaySeconds > 0.0f ? restartDelaySeconds : 0.0f);
    FrontEndState = kStateDeath;
}

void ReturnToMainMenu() { FrontEndState = kStateLeaveToMainMenu; }

void SetPauseSequence(PauseSequenceStep step, void* user) {
    s_pauseStep = step;
    s_pauseUser = user;
}

void ResetFrontEndSequenceNames() {
    static const char* const kDefaults[kFrontEndSequenceSlots] = {"EP1-MainMenu_PC", "EP1-MainMenuClose_PC",
                                                                  "EP1-MainMenuUp_PC", "EP1-Scene01-Cutscene-Temp"};
    for (int i = 0; i < kFrontEndSequenceSlots; ++i)
        snprintf(FrontEndSequenceNames[i], kFrontEndSequenceNameSize, "%s", kDefaults[i]);
}
