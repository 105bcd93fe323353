#pragma once
// The game flow's state: the front-end/game state number, the flag words the game systems
// read and write, the locks of the game state, and the play reset and respawn.
#include "app/core/engine_locks.h"
#include "app/core/sync.h"

#include <cstdint>

// --- Locks ----------------------------------------------------------------------------------

// MapLock (app/core/engine_locks.h) is the game state's lock as well.
inline CriticalSection& GameStateLock = MapLock;
// Held around the platform callbacks that run before each game update.
extern CriticalSection GameFlowLock;
// The game's shared object-list lock, re-entrant: the hazard list's changes and a fire's going take it.
extern CriticalSection GameObjectLock;
int EnterGameObjectLock();
int LeaveGameObjectLock();

// --- The front-end/game state number --------------------------------------------------------

// States with a meaning of their own; the others are front-end screens and steps.
enum FrontEndStateNumber : int32_t {
    kStateInit = 0,
    kStateIntroMovie = 1,
    kStatePlay = 2,
    kStateZeptClosed = 3,
    kStatePauseFirst = 17,      // 17 and 19 to 21 are pause states
    kStateTutorialPause = 20,
    kStatePauseSequence = 22,   // only the registered pause sequence advances
    kStateResumePlay = 23,
    kStateZeptConversation = 24,
    kStateZeptScriptClosed = 25,
    kStateCollectablePanel = 26,
    kStateScoreScreen = 29,
    kStateScoreScreenClosed = 30,  // the score screen closed: back to the main menu
    kStateRadialMenu = 31,
    kStateLoadAndRestart = 34,  // loading screen, then 35, 36 and play
    kStateLoadReset = 35,
    kStateLoadStart = 36,
    kStateStartGame = 37,       // a start of play asked for outside the main menu
    kStateMainMenu = 41,
    kStateStartFromMenu = 42,   // a start of play asked for in states 39 to 41
    kStateLeaveToMainMenu = 43,
    kStateMenuOnlyFirst = 45,   // 45 to 47 draw the menu-only render list
    kStateNoWaterJobs = 46,
    kStateStartFromCheckpoint = 50,
    kStateChapterStart = 54,
    kStateRestartFromCheckpoint = 55,
    kStateDeath = 57,
    kStateCollectableRefused = 58,
    kFrontEndStateCount = 71,
};

// One word under its three names.
extern int32_t FrontEndState;
inline int32_t& GameStateNumber = FrontEndState;
inline int32_t& GameFlowState = FrontEndState;
// Game clock (hundredths) when the state number last changed through SetGameStateNumber.
extern uint32_t GameStateTimeStamp;
// Above 0 while the state fades.
extern float GameFlowStateFade;

// s = value + 64; nothing when s is negative or 71 or more, or when s is at least the current
// state but below 64; otherwise the state becomes s, stamped with the game clock. Returns 1
// when the state was set.
int SetGameStateNumber(int32_t value);
bool IsPauseState(int32_t state);

// Words beside the state number.
struct FrontEndStateWords {
    int32_t spawnHold;
    int32_t secondHold;
    uint32_t renderReady;       // top byte read by the spawn guard
    int32_t pausedLastFrame;
    int32_t playerFreeze;
    int32_t worldReady;
    int32_t inputSuppressFrames;
    float deathRestartTime;     // seconds of game time at which state 57 restarts
    int32_t deathEarlyStage;
};
extern FrontEndStateWords FrontEndWords;

// --- Flag words -----------------------------------------------------------------------------

struct GameFlagWords {
    int32_t play;                 // the physics step is requested only in play
    int32_t playerPresent;
    int32_t inGame;               // water jobs are queued only while set
    int32_t editorPlayPause;      // character transform copies skipped while set
    int32_t loadingCheckpoint;    // a checkpoint's state is applied: at the start of play, or by a respawn's steps
    int32_t playSetUp;
    uint32_t changeFlags;         // bit 0x400000: a window pane broke
    int32_t skipBlock;            // no sequence may be skipped while set
    int32_t voicePlayback;
    int32_t sequenceMovedPlayer;
    int32_t firstPersonMode;
    int32_t firstPersonRequest;
    int32_t playSwitch;           // off while no game is being played
    int32_t stopGameTime;
};
extern GameFlagWords GameFlags;

struct GameFlowFlagWords {
    int32_t startedFromFrontEnd;  // 0 while playing from the editor
    int32_t gamePaused;
    int32_t keepPlayerContentRequests;
    uint32_t contentMarker;
};
extern GameFlowFlagWords GameFlowFlags;
// The water-simulation switches: the first lets the water be heard (the water ambience and the water sheets'
// silence test), both together the water ragdolls' cue. On unless the game flow turns the water off.
extern int32_t WaterSimulationSwitches[2];

// What the sound hears of the game flow beyond its state: the global fear value (0..1, read by the fear sounds), the
// characters' contact-sound switch (on unless the game flow turns it off), and the speech block of a checkpoint
// restore: a restore is pending while a checkpoint image waits to be applied, and speech is blocked while that image
// is being applied at the start of play (GameFlags.loadingCheckpoint).
extern float GlobalFearLevel;
extern int32_t CollisionSoundSwitch;
int CheckpointRestorePending();
int IsSpeechBlocked();

struct GameFlowStageWords {
    int32_t stage;     // 0 after initialisation; 40 and 41 are the combat arenas
    int32_t levelCode;
    int32_t sw;
};
extern GameFlowStageWords GameFlowStage;

struct GameOptionWords {
    int32_t invertLook;
    int32_t invertLookSwimming;
    float lookSensitivity;  // 1.0 by default
    int32_t vibration;
    int32_t waypoints;
    int32_t subtitles;
    int32_t challengeMode;  // answers the achievement "Challenge Mode"
    int32_t difficulty;
    int32_t chapterToStart;
    // The options screens' values: the y-axis inversion of control schemes 0 and 1 (scheme 0 is also the
    // cameras' invertLook), brightness stored as slider - 0.5 and contrast as slider + 0.5, and the changed flag
    // the display reads; then the defaults the reset restores and the one further option value it clears.
    int32_t invertY[2];
    float brightness;
    float contrast;
    int32_t displayChanged;
    int32_t defaultInvertY[2];
    int32_t defaultVibration;
    int32_t defaultWaypoints;
    int32_t extraOption;
};
extern GameOptionWords GameOptions;
// A start of play asked for from the menus (front-end states 37 and 42 act on it).
struct GameStartRequestWords {
    int32_t requested[2];      // the two start requests; the start states clear them
    int32_t graphScriptStart;  // start mode 0: read by the graph-script runtime
    float actToLoad;           // act + sub-act * 0.1
    int32_t useSubAct;
    int32_t startFlags[2];
    float startValue;
};
extern GameStartRequestWords GameStartRequest;
// The chapter that the act to load starts: chapter 1 for act 1, act * 10 + sub-act from act 2 on.
int32_t ChapterOfActToLoad(float actToLoad, int32_t useSubAct);
// Non-zero while the player holds an item in hand (the player code sets it).
extern int32_t HeldItemFlag;

constexpr int kGameTimeScaleCount = 5;
extern float GameTimeScales[kGameTimeScaleCount];

extern int32_t RoomMode;             // 40 practice room, 41 challenge room
extern int32_t CutsceneActive;
inline int32_t& CutsceneFlag = CutsceneActive;
extern int32_t CutsceneInteractive;  // counts only while CutsceneActive is set
extern int32_t WorldFreezeFlag;
extern int32_t KeepInventory;
extern int32_t KeepSwitch;
extern uint32_t FeatureUsageMask;
extern int32_t VoiceLineFlag;
extern const char* PendingScreenMessage;
extern int32_t DeviceLinkFlag;
extern int32_t ContentRequestsEnabled;
extern int32_t GameInPlayFlag;
inline int32_t& InPlayFlag = GameInPlayFlag;
extern int32_t WorldReadyFlag;
extern int32_t GameStartedWord;
extern int32_t GameCompleted;
extern int32_t CurrentDifficulty;    // 0..2
extern int32_t PlayerRegionIndex;    // -1 none
extern int32_t ControlModeWord;      // 0, 1 or 2
extern int32_t MenuHdrSwitch;
extern int32_t MoviePlayedFlag;
extern int32_t GameFlowGate;

// The hacking game: its mode word (0 and 5 idle, 32 a sequence may hold the player; 1 to 3 running), its success
// word and its target (negative none).
struct HackingGameRecord {
    int32_t mode;
    int32_t success;
    int32_t target;
};
extern HackingGameRecord HackingGame;

// The HUD countdown the player's StartTimer fills: its kind, its length in seconds and two words (1, 1 when started),
// with the time gone since (0 at the start).
struct HudTimerRecord {
    int32_t kind;
    float seconds;
    int32_t active, started;
    float elapsed;
};
extern HudTimerRecord HudTimer;
// The graphs' "Flash Watch" tests 4 to 8 of the hacking games: 4 "Is Hacking" (the mode neither 0 nor 5), 5 "Hack
// Success" and 8 "Super Block Game Result" (the success word 1), 6 "Hack Fail" (-1), 7 "Is Super Block Gaming" (a
// block game running: none is built, so never). Another number: false.
bool HackingGameWatch(int32_t operation);

// --- Hooks of the later systems -------------------------------------------------------------

// Steps called in registration order; a fixed table per list.
using GameFlowStep = void (*)(void* user);
constexpr int kMaxGameFlowSteps = 64;

enum GameFlowStepList {
    kStepsGameInit,            // after the game flow's own initialisation
    kStepsResetPlaySession,    // the reset before a restart, a load or leaving editor play
    kStepsRespawnAtCheckpoint, // putting the player back at the last checkpoint
    kStepsStartOfPlay,         // play starts after a load
    kStepsCutsceneEnter,
    kStepsCutsceneLeave,
    kStepsReturnToMainMenu,
    kStepsGameShutdown,        // at the end of game shut-down, in reverse registration order
    kStepsCheckpointApplied,   // play has started and its pending checkpoint (if any) is applied
    kStepsNewPlayThrough,      // a play-through starts over from the menus, before its act loads
    kStepsPlayPaused,          // play pauses (the pause page, a pause sequence)
    kStepsPlayResumed,         // paused play goes on
    kStepsMenuBackground,      // the act the background start-up task read is to be shown behind the main menu
    kGameFlowStepListCount,
};

// 1, or 0 with a message for a bad list, a null step or a full list; a step registered again with the same user
// stays one registration.
int RegisterGameFlowStep(int list, GameFlowStep step, void* user);
// The steps registered in the list; 0 for a bad list.
int GameFlowStepCount(int list);
// Removes every registration of the step from the list; 1 when one was removed.
int UnregisterGameFlowStep(int list, GameFlowStep step, void* user);
void RunGameFlowSteps(int list);

// --- Operations -----------------------------------------------------------------------------

// Resets the whole play state before a load or restart (under MapLock).
void ResetPlaySession();
// Puts the player back at the last checkpoint (under MapLock).
void RespawnAtCheckpoint();
// Enters (non-zero) or leaves (0) cut-scene mode; interactive picks the interactive set.
void SetCutsceneState(int on, int interactive = 0);
// Clears the flow words to their start values (game initialisation).
void ResetGameFlowState();
