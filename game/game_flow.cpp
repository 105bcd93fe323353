#include "game/game_flow.h"

#include "app/core/console.h"
#include "app/core/fixed_list.h"
#include "app/engine_frame.h"
#include "game/checkpoint.h"
#include "game/region_lists.h"

#include <cmath>
#include <cstring>

CriticalSection GameFlowLock;
CriticalSection GameObjectLock;

int32_t FrontEndState = kStateInit;
uint32_t GameStateTimeStamp = 0;
float GameFlowStateFade = 0.0f;
FrontEndStateWords FrontEndWords = {};
GameFlagWords GameFlags = {};
GameFlowFlagWords GameFlowFlags = {};
int32_t WaterSimulationSwitches[2] = {1, 1};
float GlobalFearLevel = 0.0f;
int32_t CollisionSoundSwitch = 1;
GameFlowStageWords GameFlowStage = {};
GameOptionWords GameOptions = {0, 0, 1.0f, 1, 1, 0, 0, 1, 0, {0, 0}, 0.0f, 1.0f, 0, {0, 0}, 1, 1, 0};
GameStartRequestWords GameStartRequest = {};
int32_t HeldItemFlag = 0;
float GameTimeScales[kGameTimeScaleCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
int32_t RoomMode = 0;
int32_t CutsceneActive = 0;
int32_t CutsceneInteractive = 0;
int32_t WorldFreezeFlag = 0;
int32_t KeepInventory = 0;
int32_t KeepSwitch = 0;
uint32_t FeatureUsageMask = 0;
int32_t VoiceLineFlag = 0;
const char* PendingScreenMessage = nullptr;
int32_t DeviceLinkFlag = 0;
int32_t ContentRequestsEnabled = 1;
int32_t GameInPlayFlag = 0;
int32_t WorldReadyFlag = 0;
int32_t GameStartedWord = 0;
int32_t GameCompleted = 0;
int32_t CurrentDifficulty = 1;
int32_t PlayerRegionIndex = -1;
int32_t ControlModeWord = 0;
int32_t MenuHdrSwitch = 0;
int32_t MoviePlayedFlag = 0;
int32_t GameFlowGate = 0;
HackingGameRecord HackingGame = {0, 0, -1};
HudTimerRecord HudTimer = {};

bool HackingGameWatch(int32_t operation) {
    const bool running = HackingGame.mode != 0 && HackingGame.mode != 5;
    switch (operation) {
    case 4: return running;
    case 5: case 8: return HackingGame.success == 1;
    case 6: return HackingGame.success == -1;
    case 7: return false;  // the block game's running word is no record's
    default: return false;
    }
}

int CheckpointRestorePending() { return PendingCheckpoint.pending.empty() ? 0 : 1; }
int IsSpeechBlocked() { return CheckpointRestorePending() && GameFlags.loadingCheckpoint ? 1 : 0; }

int EnterGameObjectLock() {
    GameObjectLock.Enter();
    return 1;
}

int LeaveGameObjectLock() {
    GameObjectLock.Leave();
    return 1;
}

int SetGameStateNumber(int32_t value) {
    int64_t s = int64_t(value) + 64;
    if (s < 0 || s >= kFrontEndStateCount) return 0;
    if (s >= FrontEndState && s < 64) return 0;
    FrontEndState = int32_t(s);
    GameStateTimeStamp = GameClock.load();
    return 1;
}

bool IsPauseState(int32_t state) { return state == kStatePauseFirst || (state >= 19 && state <= 22); }

// --- Step lists -----------------------------------------------------------------------------

namespace {

struct StepEntry {
    GameFlowStep step;
    void* user;
    bool operator==(const StepEntry&) const = default;
};

FixedList<StepEntry, kMaxGameFlowSteps> s_steps[kGameFlowStepListCount];

}  // namespace

int RegisterGameFlowStep(int list, GameFlowStep step, void* user) {
    if (list < 0 || list >= kGameFlowStepListCount || !step) {
        ConsolePrint("RegisterGameFlowStep: bad list %d or no step\n", list);
        return 0;
    }
    // A step installed again (a subsystem set up once more in the same process) stays one registration.
    if (s_steps[list].Find({step, user}) >= 0) return 1;
    if (!s_steps[list].Add({step, user})) {
        ConsolePrint("RegisterGameFlowStep: list %d is full\n", list);
        return 0;
    }
    return 1;
}

int GameFlowStepCount(int list) {
    return list >= 0 && list < kGameFlowStepListCount ? s_steps[list].Count() : 0;
}

int UnregisterGameFlowStep(int list, GameFlowStep step, void* user) {
    if (list < 0 || list >= kGameFlowStepListCount) return 0;
    return s_steps[list].Remove({step, user}) ? 1 : 0;
}

void RunGameFlowSteps(int list) {
    if (list < 0 || list >= kGameFlowStepListCount) return;
    // A step may register further steps; those run from the next call. Shut-down runs the newest
    // first: what started last is taken down first.
    auto run = [](StepEntry e) { e.step(e.user); };
    if (list == kStepsGameShutdown) s_steps[list].ForEachReverse(run);
    else s_steps[list].ForEach(run);
}

// --- Operations -----------------------------------------------------------------------------

void ResetPlaySession() {
    ScopedLock lock(MapLock);
    GameInPlayFlag = 0;
    GameFlags.play = 0;
    GameFlags.inGame = 0;
    GameFlags.playerPresent = 0;
    GameFlags.playSetUp = 0;
    GameFlags.loadingCheckpoint = 0;
    GameFlowFlags.gamePaused = 0;
    WorldFreezeFlag = 0;
    PendingScreenMessage = nullptr;
    if (CutsceneActive) SetCutsceneState(0);
    ClearRegionLists();
    RunGameFlowSteps(kStepsResetPlaySession);
}

void RespawnAtCheckpoint() {
    ScopedLock lock(MapLock);
    const uint32_t applied = CheckpointApplyCount();
    RunGameFlowSteps(kStepsRespawnAtCheckpoint);
    GameFlags.loadingCheckpoint = 0;  // set by the step that read the checkpoint back, for the steps after it
    // The blocks the respawn read back, as the game now holds them: the same as the save wrote.
    if (CheckpointApplyCount() != applied) {
        std::vector<uint8_t> blob;
        if (WriteCheckpointBlob(blob) == 1)
            ConsolePrint("Checkpoint: the blocks after the respawn: %s\n", CheckpointBlockDigest(blob).c_str());
    }
    FrontEndWords.deathEarlyStage = 0;
    FrontEndWords.deathRestartTime = 0.0f;
}

void SetCutsceneState(int on, int interactive) {
    if (on) {
        CutsceneActive = 1;
        CutsceneInteractive = interactive ? 1 : 0;
        RunGameFlowSteps(kStepsCutsceneEnter);
    } else {
        bool was = CutsceneActive != 0;
        CutsceneActive = 0;
        CutsceneInteractive = 0;
        if (was) RunGameFlowSteps(kStepsCutsceneLeave);
    }
}

void ResetGameFlowState() {
    FrontEndState = kStateInit;
    GameStateTimeStamp = 0;
    GameFlowStateFade = 0.0f;
    FrontEndWords = {};
    GameFlags = {};
    GameFlowFlags = {};
    GameFlowStage = {};
    for (float& s : GameTimeScales) s = 1.0f;
    RoomMode = 0;
    CutsceneActive = 0;
    CutsceneInteractive = 0;
    WorldFreezeFlag = 0;
    FeatureUsageMask = 0;
    VoiceLineFlag = 0;
    PendingScreenMessage = nullptr;
    GameInPlayFlag = 0;
    GameStartedWord = 0;
    PlayerRegionIndex = -1;
    MenuHdrSwitch = 0;
    MoviePlayedFlag = 0;
    GameFlowGate = 0;
    HackingGame = {0, 0, -1};
    HudTimer = {};
    ContentRequestsEnabled = 1;
    GlobalFearLevel = 0.0f;
    CollisionSoundSwitch = 1;
    ClearRegionLists();
}

int32_t ChapterOfActToLoad(float actToLoad, int32_t useSubAct) {
    if (!(actToLoad >= 1.0f && actToLoad <= 3.35f)) return 1;
    const int32_t act = int32_t(actToLoad);
    const int32_t subAct = useSubAct ? int32_t(std::lround((actToLoad - float(act)) * 10.0f)) : 0;
    return act < 2 ? 1 + subAct : act * 10 + subAct;
}
