#pragma once
// The team managers' operations (CTeamManager, ai/ai_manager.h) and the four faction classes. A team activates while
// the player is near its zones or a member is embodied: it then builds its own navigation mesh over the regions of its
// zones on its "AIServiceTask" list (a task worker), and only once that mesh is complete does it hand its members to
// its tactic. The faction classes choose the tactic: Guard after 9 idle updates, and for Cindral and Engineer teams
// Combat, RangedCombat or WaterCombat by the situation a team event reports.
//
// Threads: the main thread, except BuildNavMeshTask on a task worker, which holds the map lock while it builds and
// publishes the mesh by writing m_bActivation last (release).
#include <cstdint>

#include "ai/ai_manager.h"

class CNavMesh;
struct TeamNavInfo;

// The team mesh's working buffers: the mesh first, then what the spatial searches keep of it.
struct TeamNavMeshBuffers {
    CNavMesh* mesh;
    int32_t regionCount;  // regions the built mesh covers
    int32_t waypointCount;
    TeamNavInfo* info;  // the points of interest of the built mesh (null until built)
};

class CCindralTeamManager : public CTeamManager {
public:
    CCindralTeamManager() : CTeamManager(kTeamListCindral) {}
    explicit CCindralTeamManager(int32_t list) : CTeamManager(list) {}
    void Init() override;
    void Update() override;
    void OnTeamEvent(const TeamEvent& event) override;

    // The combat choice's kind for the event: 0 while it still runs (a stage per update), else the Tactic_* kind.
    int32_t ChooseCombatTactic(const TeamEvent& event);
    // Starts the combat choice at stage 0 from the event and runs that stage at once.
    void StartCombatChoice(const TeamEvent& event);
    // A friend's dead body seen: the reporter and the members near it react to it.
    void ReactToFriendlyBody(CActor* reporter, CActor* body);

    uint8_t m_bChooseCombat = 0;
    int32_t m_iCombatChoiceStage = 0;
    uint8_t m_bTargetReachable = 0;
    TeamEvent m_PendingEvent = {};
    int32_t m_iReachQuery = -1;
};

// Engineers choose and update as the Cindral teams do, and react to fewer team events.
class CEngineerTeamManager : public CCindralTeamManager {
public:
    CEngineerTeamManager() : CCindralTeamManager(kTeamListEngineer) {}
    void OnTeamEvent(const TeamEvent& event) override;
};

class CIncidentalTeamManager : public CTeamManager {
public:
    CIncidentalTeamManager() : CTeamManager(kTeamListIncidental) {}
    explicit CIncidentalTeamManager(int32_t list) : CTeamManager(list) {}
    void Init() override;
    void OnTeamEvent(const TeamEvent& event) override;
};

class CPassengerTeamManager : public CIncidentalTeamManager {
public:
    CPassengerTeamManager() : CIncidentalTeamManager(kTeamListPassenger) {}
    void OnTeamEvent(const TeamEvent& event) override;
};

// The team's tactic of a kind, made by the tactic factory for this team; null when the table is full (the team's
// tactic becomes null too).
CTactic* NewTeamTactic(CTeamManager& team, int32_t kind);
// The tactic's kind, Tactic_None for none.
int32_t TacticKindOf(const CTactic* tactic);
// A new tactic of the kind becomes the team's (null when the table is full); the log tells each change of kind.
CTactic* SetTeamTactic(CTeamManager& team, int32_t kind);
// Hands the actor to the tactic (the controller's tactic becomes it).
void AddTacticMember(CTactic* tactic, CActor* actor);
// Whether the tactic lets the actor leave it for another.
bool TacticCanRelease(CTactic* tactic, CActor* actor);
// Passes a team event on to the tactic.
void TacticOnTeamEvent(CTactic* tactic, const TeamEvent& event);

// Team-wide queries over the members in order.
bool IsEmbodied(const CActor* actor);
int CountEmbodiedMembers(const CTeamManager& team);
int CountLivingMembers(const CTeamManager& team);  // active with health above 0
int CountDeadMembers(const CTeamManager& team);
// The members' controllers' kill and hit counts summed; strong enough while 3 x kills + hits - 4 x the dead members
// is not negative.
int CountMemberKills(const CTeamManager& team);
int CountMemberHits(const CTeamManager& team);
bool IsStrongEnough(const CTeamManager& team);
int FirstLivingMemberIndex(const CTeamManager& team);
int CountTargets(const CTeamManager& team);
bool AnyMemberHasTask(const CTeamManager& team, int32_t taskKind);
// Busy with a grenade: a started Task_Grenade in the running block, or a throw less than 6 s of AI time ago.
bool IsGrenadeRecent(const CAIController& c);
// The team's throw permission: always for a team whose leader is not an embodied controller's pawn; otherwise none
// while an embodied non-player friend of the leader in the leader's region is busy with a grenade, else while a
// living member carries something to throw.
bool CanTeamThrowGrenade(const CTeamManager& team);
// The number of the team in its class's list (the number the map's NPC records give), -1 when not listed.
int TeamNumber(const CTeamManager& team);
// The team record's name, "" without one.
const char* TeamName(const CTeamManager& team);

// While a sequence's camera is the game's view (bound to the map's default camera id), that camera's eye: the
// place the teams' activation and debug pass take instead of the player's. False otherwise.
bool SequenceViewPoint(Vec3* out);
// Whether the team wants its mesh: a member is embodied, or the reference place (the sequence's view point, else
// the player's ground point) lies over a region of its zones. False with neither a sequence view nor a player.
bool WantsActivation(const CTeamManager& team);
// Starts the mesh build (only while inactive with a task list); the team is activating until it completes.
void Activate(CTeamManager& team);
// Waits for the team's build, then frees its mesh, buffers and events, whether the build completed or gave up.
void Deactivate(CTeamManager& team);
// The task of the team's list: builds the team's mesh over its zones' regions under the map lock, then marks the
// team active. Gives up, leaving the team activating, when the team is told to stop while it waits for the lock.
void BuildNavMeshTask(int worker, uintptr_t team);

// Rectangles of the team's attack zones, its patrol zones without any.
int CountTeamZoneRects(const CTeamManager& team);

// The graph scripts' and the checkpoints' view of an actor's team lives (0 without a team).
int32_t TeamLivesOf(const CActor& actor);
void SetTeamLivesOf(const CActor& actor, int32_t lives);

// The team code's wiring: the four class pools behind g_TeamManagerFactory and the actors' team-lives hooks. 1.
// A checkpoint's restored actor that is its team record's leader starts its team over: the team deactivated (its mesh
// is built again at its next update) and, for a record tactic kind of 0 or more, the team's tactic released and one of
// that kind made (g_ActorCharacterHooks.restartTeam).
void RestartTeamOfRestoredLeader(CActor& actor);
int InstallTeamManagers();
