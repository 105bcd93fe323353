#pragma once
// The door-entry tactic: a team storms a room through a door. The members line up along cover beside the door (the
// stack-up), the point man opens it, backs off, throws a grenade through and returns to the line; then the team moves
// in, 0.75 s apart, to points on a half circle beyond the door. A door that must be breached is blown open instead.
// Once all are in, the team hears what they found (a team event) and the tactic rests until it is replaced.
// Main thread.
#include <cstdint>

#include "ai/ai_tactic.h"

struct NavDoor;
struct NavEdge;
struct ZWEdgeDesc;
class CNavMesh;

class CTacticDoorEntry : public CTactic {
public:
    enum Stage : int32_t { kStageEntering = 0, kStageEntered = 2, kStageFinished = 3 };
    enum EntryMode : int32_t { kEntryAtOnce = 0, kEntryGrenade = 1, kEntryBreach = 2 };
    // Move tags: 1 to the stack-up point, 2 the point man to the door, 4 back in line, 6 to the entry point; 3 the
    // point man's grenade.
    static constexpr int32_t kTagStack = 1, kTagToDoor = 2, kTagGrenade = 3, kTagBackInLine = 4, kTagEnter = 6;
    // The door content's bit of a door that must be breached.
    static constexpr uint32_t kDoorBreach = 0x8;
    static constexpr float kEntryDelay = 0.75f;
    static constexpr uint8_t kEntryRetries = 2;
    // A failed move is ordered again after this wait: what stopped it (a body the breach set moving across the
    // way, a member still in the doorway) has then settled or moved on.
    static constexpr float kRetryWait = 2.0f;

    struct DoorEntryOrder {
        const NavDoor* door;  // the door to go through, or null
        int32_t mode;         // 1 the given door, 0 the door nearest the leader
        int32_t entryMode;    // EntryMode
        int32_t hold;         // while set the tactic waits once it has chosen where to line up
        int32_t result;       // 1 a member had a target after the entry; 2 asks for the back-to-normal event
        uint8_t instant;      // members are put at their stack-up points at once
    };
    struct MemberState {
        uint8_t excluded;
        uint8_t ready;
        uint8_t entryTries;  // failed moves to the entry point, each ordered again (up to kEntryRetries)
        uint8_t throwResult;  // how the point man's door grenade task ended (TaskResult_InProgress while it runs)
        Vec3 target;
    };

    CTacticDoorEntry();
    void Init() override;
    void Update() override;
    void DrawDebug() override;
    void RemoveMember(CActor* actor) override;
    int32_t GetKind() const override { return Tactic_DoorEntry; }
    void OnTaskFinished(CActor* member, AITask* task, int32_t result, int32_t tag) override;
    void OnTeamEvent(const TeamEvent&) override {}

    bool Start(const DoorEntryOrder& order);
    // Stage 0 or 3: the team's other reactions are not held back.
    bool IsIdle() const { return stage == kStageEntering || stage == kStageFinished; }

    int32_t ChooseLeader() const;
    void ExcludeMembers(int32_t leader);
    int32_t CountActiveMembers() const;
    void ClearReadyFlags();
    bool AllReady() const;
    MemberState* GetMemberState(const CActor* member);
    int32_t GetPointMan() const;
    const NavDoor* FindNearestDoor(const CActor* leader) const;
    const NavEdge* ChooseStackEdge(const CActor* leader) const;
    void AssignStackPositions(const CActor* leader);
    void AssignEntryPositions();
    // Blows the door open (pushes its leaves open and sets off a charge at it), unless a leaf is already gone.
    void Breach();
    Vec3 BreachPoint() const;

    uint8_t active = 0;
    DoorEntryOrder order = {};
    MemberState states[kMaxMembers] = {};
    int32_t stage = kStageEntering;
    int32_t phase = 0;
    float timer = 0.0f;
    const NavEdge* stackEdge = nullptr;
    Vec3 doorDirection = {};
    int32_t farRegion = -1;
    Vec3 doorPoint = {};
    uint8_t breached = 0;
    const NavDoor* door = nullptr;
    uint8_t ordered = 0;

private:
    int32_t SlotOf(const CActor* a) const;
    CNavMesh* MeshOfRegion(int32_t region) const;
    Vec3 PlaceInFarRoom(CNavMesh* mesh, const Vec3& m, const Vec3& v) const;
    void LineUp();
    void Enter();
    void Evaluate();
    void StandFacing(CActor* m, const Vec3& direction);
};

// The door's map record (null without one).
ZWEdgeDesc* DoorRecordOf(const NavDoor* door);

// The door-entry console order ("qenta.ai_doorentry TEAM [SECONDS [MODE]]") and its run from the AI update: once the
// AI clock reaches SECONDS the Cindral team of that number goes through the door nearest its leader in the entry
// mode (1 without). 1.
int InstallDoorEntryOrders();
// The console's waiting orders whose team is active (the tactic manager's step).
void RunDoorEntryOrders();
