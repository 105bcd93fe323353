#pragma once
// The AI manager: the AI's game-long objects and its three cycles. Once at game initialisation AIStart; at each
// load of an area's map AIShutdown, then one CreateTeamManager per team record; at each level start AIEndLevel then
// AIBeginLevel (on the game flow's background initialisation thread, under the map access lock and the AI level
// lock); once per game frame of play AIUpdate in the game update's "AI Update" phase; at the reset of the game in
// play AIEndLevel then AIShutdown. It also keeps the AI clock every AI timer reads.
//
// The team managers, the tactic table and the service manager are here in their least form: a team manager knows
// its kind, its team record and its members; the tactic table and the service manager hold nothing yet. Their
// passes of AIUpdate run over what exists.
//
// Threads: everything on the main thread, except AIEndLevel and AIBeginLevel at a level start.
#include <atomic>
#include <cstdint>
#include <vector>

#include "ai/actors/ai_enums.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_tactic.h"
#include "ai/team_event_queue.h"
#include "app/core/sync.h"

class CActor;
class CAIController;
struct AITask;

// The AI clock. AIFrameTime: seconds of the current AI step (frame ticks x 1/30; 0.0166 before the first step).
// AITime: seconds over all steps since AIStart. AIFramePhase: 0..7, one step each. AIFrameNumber: steps, never reset.
extern float AIFrameTime;
extern float AITime;
extern int32_t AIFramePhase;
extern int32_t AIFrameNumber;

// The kind of a map team record and of a map NPC record.
enum NpcKind : int32_t {
    NpcKind_Incidental = 0,
    NpcKind_None = 1,
    NpcKind_Cindral = 2,
    NpcKind_Passenger = 3,
    NpcKind_Engineer = 4,
    NpcKind_Pyra = 5,
    NpcKind_GunTurret = 6,
    NpcKind_Incidental2 = 7,
    NpcKind_ConstructionBot = 8,
    NpcKind_PyraHead = 9,
};

enum AITeamManagerList : int32_t {
    kTeamListCindral = 0,
    kTeamListIncidental,
    kTeamListPassenger,
    kTeamListEngineer,
    kTeamListCount
};

// A team manager in its least form: pooled per class, zero-filled, returned without a destructor. Init at each
// level set-up, Update in each team-manager pass, WaitForTasks and Shutdown before the team is cleared or freed.
class CTeamManager {
public:
    static constexpr int kMaxMembers = 16;

    explicit CTeamManager(int32_t list) : m_iList(list) {}
    // The least form builds no team mesh: a team is active from its Init to its Shutdown.
    virtual void Init() {
        m_iMemberCount = 0;
        m_EventQueue.Clear();
        m_bActivation = kTeamActive;
    }
    virtual void Update() {}
    virtual void WaitForTasks() {}
    virtual void Shutdown() {
        m_iMemberCount = 0;
        m_bActivation = 0;
    }

    // Joins an actor to the team; false when it is full or the actor is there already.
    bool AddMember(CActor* actor);
    bool HasMember(const CActor* actor) const;
    int32_t MemberCount() const { return m_iMemberCount; }

    int32_t m_iList;             // AITeamManagerList of the class
    int32_t m_iTeamRecord = -1;  // the team record's index in the area
    CActor* m_apMembers[kMaxMembers] = {};
    int32_t m_iMemberCount = 0;
    // 0 inactive, 1 activating, 2 active: only an active team's members take AI events.
    static constexpr uint8_t kTeamActive = 2;
    uint8_t m_bActivation = 0;
    TeamEventQueue m_EventQueue = {};
    CTactic* m_pTactic = nullptr;  // the team's current tactic (the tactic table owns it); null none
};
class CCindralTeamManager : public CTeamManager {
public:
    CCindralTeamManager() : CTeamManager(kTeamListCindral) {}
};
class CIncidentalTeamManager : public CTeamManager {
public:
    CIncidentalTeamManager() : CTeamManager(kTeamListIncidental) {}
};
class CPassengerTeamManager : public CTeamManager {
public:
    CPassengerTeamManager() : CTeamManager(kTeamListPassenger) {}
};
class CEngineerTeamManager : public CTeamManager {
public:
    CEngineerTeamManager() : CTeamManager(kTeamListEngineer) {}
};

// The level lock: level set-up and clear hold its section and wait, yielding, until no line-of-sight frame job is
// inside its work; a job counts itself in under the section, so none starts while a level is set up or cleared.
struct AILevelLockType {
    CriticalSection section;
    std::atomic<int32_t> busy{0};
};
extern AILevelLockType AILevelLock;
// A line-of-sight job counts itself in under the section: false (not counted) while a level set-up or clear holds
// it. Each job counted in counts itself out when its work is done.
bool AILevelJobBegin();
void AILevelJobEnd();

// 1 between AIBeginLevel and AIEndLevel.
extern std::atomic<int32_t> AILevelReady;

void AIStart();
// Every team manager of the four lists (Cindral, Incidental, Passenger, Engineer) waits for its tasks, shuts down and
// goes back to its class pool; the lists' storage and, under the map access lock, the team-manager work list are
// released.
void AIShutdown();
// A team manager for the record, in the list of its kind: 2 Cindral; 0 and 5..9 Incidental; 3 Passenger;
// 4 Engineer. Kind 1, any other kind and a failed pool allocation change no list.
void CreateTeamManager(int32_t kind, int teamRecord);
void AIBeginLevel();
void AIEndLevel();
// One AI step of `ticks` 1/30 s frame ticks.
void AIUpdate(float ticks);

// The list of that class (null entries allowed); an empty list outside 0..kTeamListCount - 1.
const std::vector<CTeamManager*>& TeamManagerList(int32_t list);
int TeamManagerCount();
// The team manager holding the actor among its members; null when none.
CTeamManager* FindTeamOfActor(const CActor* actor);

// The service manager: its lock, 32 instance slots and the request-id counter.
constexpr int kServiceSlots = 32;
struct AIServiceManager {
    CriticalSection lock;
    void* instances[kServiceSlots];
    int32_t nextRequestId;
};
AIServiceManager& GetServiceManager();
// A controller lets go of a query it asked for (release), or asks a running one to stop (abort). No service instance
// runs queries yet, so there is none to tell; the controller forgets the id either way.
void ReleaseServiceRequest(int32_t id);
void AbortServiceRequest(int32_t id);

// Queries for the subsystems above (main thread). Characters are the embodied actors: an NPC whose controller holds
// a character, and the player's pawn driving its own.
// 0 calm; 1 a living Cindral investigates; 2 one has the player as its current target.
int CindralAlertLevel();
// Game units from the player to the nearest living Cindral; -1 without a player or one within 99999.8 units.
float DistanceToNearestCindral();
// Whether a character in the region (-1 any) has the actor in its target list.
bool IsActorKnownInRegion(const CActor* actor, int region);
int CountActorsInRegion(int region);
// The scripted combat arenas: stage 40 or 41, or the flow's switch 0 with level code 0x700.
bool IsCombatArena();

// Updates run since AIStart, and team-manager updates among them.
uint32_t AIUpdateCount();
uint32_t AITeamUpdateCount();
// One team-manager pass updates at most kTeamPassSlots distinct team managers; each one more that qualifies is left
// out of that pass and counted here (since AIStart).
constexpr int kTeamPassSlots = 8;
uint32_t AITeamPassOverflowCount();

// What one AIUpdate does, step by step, for a recording (null: nothing recorded; the game leaves it so). `object`
// is the team manager or controller of the step, `value` the team pass (0..3) or the ticks.
enum AIManagerStep : int32_t {
    kAIStepStart,
    kAIStepTeamPass,
    kAIStepTeamManager,
    kAIStepTacticManager,
    kAIStepController,
    kAIStepActorManager,
    kAIStepServiceManager,
    kAIStepNavMesh,
    kAIStepEnd,
    kAIStepTeamWait,      // AIEndLevel and AIShutdown: a team waits for its tasks
    kAIStepTeamShutdown,  // ... and shuts down
    kAIStepTeamFreed,     // AIShutdown: back to its pool
};
using AIManagerTraceHook = void (*)(int32_t step, const void* object, int32_t value);
extern AIManagerTraceHook g_AIManagerTrace;

// The last pass of AIUpdate, the navigation-mesh manager's per-frame update, from the navigation mesh above.
using AINavMeshPassHook = void (*)();
extern AINavMeshPassHook g_AINavMeshPass;

// The game update's "AI Update" phase: AIUpdate with the frame's ticks while a level is set up and in play and the
// game is not paused (no pause state, the flow's pause flag and the game clock's pause word clear).
struct GameFrameContext;
void AIUpdatePhase(const GameFrameContext& frame, void* user);

// The line-of-sight cache made once (the task list "AIRaycastCacheTask") and the actor table's free hook set to
// untrack a freed actor at once; AIStart and InstallAIManager call it.
void InstallRaycastCache();

// The game's wiring: AIStart at game initialisation; the level start as the first step of the start of play (on the
// game flow's background thread); AIEndLevel and AIShutdown at the reset of play; AIUpdate in "AI Update" while a
// level runs and the game is not paused; the count of updates at shut-down. 1 on success.
int InstallAIManager();
