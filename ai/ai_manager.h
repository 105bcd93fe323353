#pragma once
// The AI manager: the AI's game-long objects and its three cycles. Once at game initialisation AIStart; at each
// load of an area's map AIShutdown, then one CreateTeamManager per team record; at each level start AIEndLevel then
// AIBeginLevel (on the game flow's background initialisation thread, under the map access lock and the AI level
// lock); once per game frame of play AIUpdate in the game update's "AI Update" phase; at the reset of the game in
// play AIEndLevel then AIShutdown. It also keeps the AI clock every AI timer reads.
//
// The team managers, the tactics and the service queries are the team code's (ai/tactics), reached through their
// virtual operations and the hooks below.
//
// Threads: everything on the main thread, except AIEndLevel and AIBeginLevel at a level start.
#include <atomic>
#include <cstdint>
#include <vector>

#include "ai/actors/ai_clock.h"
#include "ai/actors/ai_enums.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_tactic.h"
#include "ai/team_event_queue.h"
#include "app/core/maths.h"
#include "app/core/random.h"
#include "app/core/sync.h"

class CActor;
class CAIController;
struct AITask;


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

// A team manager: up to 16 NPC actors of one map team, the team's current tactic, and while the team is active its
// private navigation mesh over the team's zones. Declared here so that the controllers and the AI update reach a
// team; its operations and its four faction classes (Cindral, Incidental, Passenger, Engineer) are the team code's
// (ai/tactics/team_manager.h), which also makes and frees them (g_TeamManagerFactory). Pooled per class and
// zero-filled; returned to its pool without a destructor after WaitForTasks and Shutdown. Init at each level set-up,
// Update in each team-manager pass.
//
// Threads: the main thread, except the team's mesh build, which runs on a task worker through m_pTaskList and writes
// m_bActivation last (release); the main thread reads it with acquire.
class CNavMesh;
class KSLTaskList;
struct TeamNavMeshBuffers;
class CTeamManager {
public:
    static constexpr int kMaxMembers = 16;
    // m_bActivation: 0 inactive, 1 activating (the mesh builds on a worker), 2 active.
    static constexpr uint8_t kTeamInactive = 0, kTeamActivating = 1, kTeamActive = 2;

    explicit CTeamManager(int32_t list);
    virtual ~CTeamManager();
    CTeamManager(const CTeamManager&) = delete;
    CTeamManager& operator=(const CTeamManager&) = delete;

    virtual void Init();
    virtual void Update();
    // Members 0, zones emptied, the build waited for and its task list freed, then Deactivate.
    virtual void Shutdown();
    // Waits for the team's mesh build (a build still waiting for the map lock gives up).
    virtual void WaitForTasks();
    // Index of the actor among the members once added; -1 when the team is full (the actor is not added).
    virtual int AddMember(CActor* actor);
    virtual void RemoveMember(CActor* actor);
    virtual void OnTeamEvent(const TeamEvent& event);
    virtual void ChooseTactic();

    bool HasMember(const CActor* actor) const {
        for (int i = 0; i < m_iMemberCount; ++i)
            if (m_apMembers[i] == actor) return true;
        return false;
    }
    int32_t MemberCount() const { return m_iMemberCount; }
    uint8_t Activation() const { return m_bActivation.load(std::memory_order_acquire); }

    int32_t m_iList;             // AITeamManagerList of the class
    int32_t m_iTeamRecord = -1;  // the team record's index in the area
    RandomGenerator m_Random;    // drawn while the team pass updates it; seeded at each level set-up
    CActor* m_apMembers[kMaxMembers] = {};
    int32_t m_iMemberCount = 0;
    int32_t m_iIterIndex = 0;
    CTactic* m_pTactic = nullptr;  // the team's current tactic (the tactic table owns it); null none
    CActor* m_pLeader = nullptr;
    uint8_t m_bInvestigating = 0;
    CNavMesh* m_pNavMesh = nullptr;               // while activating or active
    TeamNavMeshBuffers* m_pNavMeshBuffers = nullptr;  // its working buffers, first the mesh
    uint8_t m_bRecordApplied = 0;
    int32_t m_eDefaultTacticKind = Tactic_None;
    uint8_t m_bRespawnEnabled = 0;
    int32_t m_iLives = 0;          // the team's shared respawn count
    int32_t m_iIdleUpdates = 0;    // tactic choices in a row with no tactic and an embodied member
    std::atomic<uint8_t> m_bActivation{0};
    std::atomic<uint8_t> m_bCancelBuild{0};  // a build still waiting for the map lock gives up
    uint8_t m_bActiveSeen = 0;       // the main thread has seen the build complete
    int32_t m_iSaidTacticKind = -1;  // the tactic kind the log last told
    std::vector<int32_t> m_aZoneRegions, m_aPatrolRects, m_aAttackRects;
    KSLTaskList* m_pTaskList = nullptr;  // "AIServiceTask", one entry: the mesh build
    TeamEventQueue m_EventQueue = {};
};

// The team code's factory: a team manager of the list's class from its pool, and its return. Filled at start-up by
// InstallTeamManagers (ai/tactics/team_manager.cpp); while empty, CreateTeamManager makes none and says so.
struct TeamManagerFactory {
    CTeamManager* (*create)(int32_t list);
    void (*free)(CTeamManager* team);
    uint32_t (*poolCapacity)();  // objects per class pool
};
extern TeamManagerFactory g_TeamManagerFactory;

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
// The address of entry i of the soldiers' or the engineers' list; null when i lies outside the list.
CTeamManager* const* GetCindralTeamManagerSlot(int i);
CTeamManager* const* GetEngineerTeamManagerSlot(int i);
// The team manager holding the actor among its members; null when none.
CTeamManager* FindTeamOfActor(const CActor* actor);
// The team managers' shared work list: the regions of the teams' meshes. Changed only under the map lock.
std::vector<uint32_t>& TeamManagerWorkList();

// The service manager's passes, which the AI manager runs without seeing its instances (ai/tactics/service_manager.h):
// the reset at level set-up, the "AIUpdate:ServiceManager" pass, the level clear (every instance's worker waited for
// before the actors, teams and meshes it reads go, then every instance freed), a requester's queries still waiting or
// running, the release of an id, a path query for a controller's pawn (its id, -1 when the table is full) and its
// result (false while it runs; once finished the path, empty without one, is in the controller's m_aPath), and
// whether a region has a navigation mesh of its own (the wait for a region's mesh). Filled at start-up by
// InstallServiceManager; null: no query is ever live and no region has a mesh.
constexpr int kServiceSlots = 32;
struct AIServiceHooks {
    void (*reset)();
    void (*update)();
    void (*endLevel)();
    int (*countPending)(const CActor* requester);
    void (*release)(int32_t id);
    int32_t (*requestPath)(CAIController& controller, const Vec3& from, const Vec3& to);
    bool (*takePath)(CAIController& controller, int32_t id);
    bool (*regionHasMesh)(int region);
};
extern AIServiceHooks g_AIServiceHooks;
// A controller lets go of a query it asked for (release), or asks a running one to stop (abort): either way the
// query is abandoned and freed once its worker is done; the controller forgets the id.
void ReleaseServiceRequest(int32_t id);
void AbortServiceRequest(int32_t id);
int CountPendingServices(const CActor* requester);

// Queries for the subsystems above (main thread). Characters are the embodied actors: an NPC whose controller holds
// a character, and the player's pawn driving its own.
// 0 calm; 1 a living Cindral investigates; 2 one has the player as its current target.
int CindralAlertLevel();
// Game units from the player to the nearest living Cindral; -1 without a player or one within 99999.8 units.
float DistanceToNearestCindral();
// Whether a character in the region (-1 any) has the actor in its target list.
bool IsActorKnownInRegion(const CActor* actor, int region);
// Whether the point (height within 2) lies in a rectangle of the team's attack zones, its patrol zones without any
// (the rectangles the team gathered at its set-up).
bool IsPositionInTeamZone(const CTeamManager& team, const Vec3& point);
int CountActorsInRegion(int region);
// The place of the actor's character in its NPC record's character group; -1 without an actor, a character or a
// record of a lent character (the player's group is hers alone, and no loaded character of the level is hers).
int CharacterSlotIndex(const CActor* actor);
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
