#pragma once
// The player's action and state machine: 23 actions requested as bits 0..22, 421 numbered states, each with its
// transition list in priority order, its context group, flags and enter and exit callbacks. A request runs the
// transition search at once; automatic transitions (key 23) settle in the same call; requests live for one search;
// the last transitions are kept as a history and drawn by the debug overlay. The rows are data handed to
// BuildTables. One global machine, built by static initialisation. Main thread.
#include <cstdint>

#include "app/core/engine_array.h"

struct TextCommand;

// No arguments; 0 or 1.
using PlayerTransitionGuard = int (*)();
// No arguments, no result.
using PlayerStateCallback = void (*)();

inline constexpr int32_t kPlayerMachineActions = 23;
inline constexpr int32_t kPlayerAutomatic = 23;   // the key of an automatic transition
inline constexpr int32_t kPlayerStateCount = 421;
inline constexpr int32_t kPlayerNoState = 421;
inline constexpr uint32_t kPlayerRequestMask = (1u << kPlayerMachineActions) - 1;
inline constexpr int32_t kPlayerMaxRowGuards = 8;

enum PlayerAction : int32_t {
    kActionDefault = 0,
    kActionZEPTHackGame = 1,
    kActionToggleWaterPowers = 2,
    kActionHolster = 3,
    kActionReload = 4,
    kActionWaterPowerFire = 5,
    kActionWaterPowerCharge = 6,
    kActionWaterPowerNoCharge = 7,
    kActionWaterPowerOverload = 8,
    kActionStartAiming = 9,
    kActionStopAiming = 10,
    kActionWaterPowerChange = 11,
    kActionQuickslotChange = 12,
    kActionToggleZEPT = 13,
    kActionSprint = 14,
    kActionCancelZEPT = 15,
    kActionUnholster = 16,
    kActionFire = 17,
    kActionTase = 18,
    kActionWaterPowerSecondry = 19,
    kActionFireChargedShot = 20,
    kActionChargedShotOverload = 21,
    kActionForceCancelChargedShot = 22,
};

// Context groups.
enum PlayerContextGroup : int32_t {
    kOnFootContext = 0,
    kRagdollContext = 1,
    kInWaterContext = 2,
    kPowersContext = 3,
    kWallPressContext = 4,
    kCrouchedContext = 5,
    kStealthContext = 6,
    kCutsceneContext = 7,
    kFallingContext = 8,
    kClimbingContext = 9,
    kAnyContext = 10,
};

// States the machine itself names.
enum PlayerStateNumber : int32_t {
    kStateWaitingForMarraSpawn = 0,
    kStateDefault = 1,
    kStateCutsceneStart = 275,
    kStateAbort = 307,
    kStateAbortSonicPauseRecover = 319,
};

// Working words 0..15.
enum PlayerMachineWord : int32_t {
    kWordBlock = 0,  // the water powers' requests: block, hold, fire, overload, charge enable
    kWordHold = 1,
    kWordFireRequest = 2,
    kWordOverloadRequest = 3,
    kWordChargeEnable = 4,
    kWordPistolDrawn = 8,
    kWordTaserEndTime = 10,
    kWordChargedShotPending = 11,
    kWordChargeHold = 12,
    kWordZeptRefused = 13,
    kWordPistolRefused = 14,
    kWordWaterPowersRefused = 15,
};

struct PlayerStateRecord;

struct PlayerTransition {
    PlayerStateRecord* target;  // null for a target above 420: never taken
    int32_t key;                // action 0..22, or 23 automatic
    KLTArrayOf<PlayerTransitionGuard> guards;

    // Every guard runs, in order, even after one said 0; 1 when all said 1 (an empty list passes).
    int GuardsPass() const;
    void AddGuard(PlayerTransitionGuard guard);
};

struct PlayerStateRecord {
    KLTArrayOf<PlayerTransition*> transitions;  // in priority order; owned
    int32_t index;
    int32_t group;
    uint32_t flags;  // bit 0: a refused Holster raises no pistol notice
    PlayerStateCallback onEnter;
    PlayerStateCallback onExit;

    void Init(int32_t stateIndex, int32_t contextGroup, uint32_t stateFlags, PlayerStateCallback enter,
              PlayerStateCallback exit);
    // A transition with an empty guard list, appended; the target is null for a number above 420.
    PlayerTransition* AddTransition(int32_t key, int32_t targetNumber, PlayerStateRecord* states);
    bool HasKey(int32_t key) const;
    void FreeTransitions();
};

struct PlayerTransitionHistoryEntry {
    int32_t from;
    int32_t to;
    int32_t action;  // the accepted request, 0 for an automatic transition
    uint32_t time;   // game clock
};

// The rows BuildTables takes: each state's attributes, then each transition in priority order with its guards
// (null-terminated, at most kPlayerMaxRowGuards).
struct PlayerStateRow {
    int32_t state;
    int32_t group;
    uint32_t flags;
    PlayerStateCallback onEnter;
    PlayerStateCallback onExit;
};
struct PlayerTransitionRow {
    int32_t from;
    int32_t key;
    int32_t to;
    PlayerTransitionGuard guards[kPlayerMaxRowGuards];
};
struct PlayerTables {
    const PlayerStateRow* states;
    int32_t stateCount;
    const PlayerTransitionRow* transitions;
    int32_t transitionCount;
};

// The machine's text sink for the debug overlay (DrawDebugText by default).
using PlayerDebugTextFn = int (*)(const TextCommand& command);

class PlayerStateMachine {
public:
    // A machine over tables (null: the game's tables), reset.
    explicit PlayerStateMachine(const PlayerTables* tables = nullptr);
    ~PlayerStateMachine();
    PlayerStateMachine(const PlayerStateMachine&) = delete;
    PlayerStateMachine& operator=(const PlayerStateMachine&) = delete;

    // Empties every state's transitions, initialises every state the rows give (the others get group 0, no flags,
    // no callbacks), then adds the transitions in row order.
    void BuildTables(const PlayerTables& tables);

    // Consumes the pending requests, state 0, empty history, zeroed words and pending quick slot; the enter
    // callback of state 0 runs, no exit callback.
    void Reset();
    // Sets the request bit and runs the search; action 23 (and anything outside 0..22) is ignored.
    void RequestAction(int32_t action);
    // The settle loop: search steps while they take a transition and the context check changes nothing.
    void GetPlayerNextState();
    // One search step; 1 when a transition was taken.
    int Step();
    // The context check; 1 when it changed the current state.
    int CheckContext();
    void PruneHistory(uint32_t now);
    // 1 when some transition of the state with that key has all its guards passing (guards run, nothing else).
    int CanTakeAction(const PlayerStateRecord* record, int32_t action) const;
    int TakeTransition(PlayerStateRecord* record, int32_t key);

    int32_t GetState() const { return current; }
    bool IsState(int32_t s) const { return current == s; }
    // True when the current state's group is g, or is 10.
    bool IsInGroup(int32_t g) const;
    int32_t GetGroup() const;
    PlayerStateRecord* GetStateRecord(int32_t s);  // null for s outside 0..420
    const PlayerStateRecord* GetStateRecord(int32_t s) const;
    void SetState(int32_t s) { current = s; }
    void SetAbort() { current = kStateAbort; }

    static const char* GetStateName(int32_t s);   // "NoState" outside 0..420
    static const char* GetActionName(int32_t a);  // "NoAction" outside 0..22
    // The state or action of that name (exact); -1 when none.
    static int32_t FindState(const char* name);
    static int32_t FindAction(const char* name);

    // The overlay: the history, the state, the last search's requests and the powers bit, one text line each at
    // x 224, from y 6s + 12 in steps of s with s = (fontHeight + 1) x 0.75.
    void DrawDebug() const;
    void DrawDebugLines(int32_t fontHeight, PlayerDebugTextFn draw) const;

    int32_t HistoryCount() const { return history.Count(); }
    const PlayerTransitionHistoryEntry* HistoryAt(int32_t i) const { return history.At(i); }
    // Times the settle loop hit its bound.
    int32_t SettleCycles() const { return m_settleCycles; }
    // Transitions taken since construction; the newest that many history entries are theirs.
    uint32_t TransitionCount() const { return m_transitions; }

    int32_t pendingQuickSlot;
    int32_t words[16];
    int32_t current;
    uint32_t previousRequests;
    uint32_t requests;
    PlayerStateRecord states[kPlayerStateCount];
    KLTArrayOf<PlayerTransitionHistoryEntry> history;

private:
    void ConsumeRequests();
    void NoteRefusedAction(int32_t action, uint32_t stateFlags);
    void FreeTables();

    int32_t m_settleCycles = 0;
    uint32_t m_transitions = 0;
};

// The game's machine.
extern PlayerStateMachine g_PlayerStateMachine;
// The rows the game's machine is built from.
const PlayerTables& GamePlayerTables();

// The sequence and graph-script command that toggles the water powers: in a cutscene the toggle callback runs at
// once, outside the machine; otherwise ToggleWaterPowers is requested.
void ToggleWaterPowersCommand();
