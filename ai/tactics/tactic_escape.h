#pragma once
// The escape tactic: a team gets away from a danger (rising water, a room to seal off by closing a door, an
// attacker). One member a team update is sent to a point the escape queries choose; when sealing, the member nearest
// the danger walks to cover beside the door and closes it while the others take cover; members that arrive close
// suitable doors behind them, aim at the door they came through and post the escape's end (team event 13), on which
// the team falls back to a guard tactic. Main thread.
#include <cstdint>

#include "ai/ai_tactic.h"

struct NavDoor;
struct NavEdge;

class CTacticEscape : public CTactic {
public:
    enum Mode : int32_t { kModeRisingWater = 1, kModeSeal = 2, kModeAttacker = 3 };
    enum PointKind : int32_t { kPointNone = 0, kPointEscape = 1, kPointCover = 2, kPointSafeNode = 3 };
    enum State : int32_t { kStateNew = 0, kStateMoving = 1, kStateCannotEscape = 2, kStateWaiting = 3, kStateDone = 4 };
    enum Debug : int32_t {
        kDebugNone, kDebugReachingDanger, kDebugShouldSealButCant, kDebugWaitingForResolve,
        kDebugWaitingForResolveNoCover, kDebugCantResolveFleeing, kDebugNoEscapeUnresolvable,
        kDebugEscapingRisingWater, kDebugCantEscapeRisingWater, kDebugEscapedWaitingOthers, kDebugEscapingTerrorist,
        kDebugCount
    };
    // The door's content bits: it can be closed to seal the danger off; it is never closed behind a fleeing member.
    static constexpr uint32_t kDoorSealable = 0x20, kDoorKeepOpen = 0x10;
    // Move tags: 1 to an escape or cover point, 2 the sealer to cover beside the door, 3 the sealer to the door.
    static constexpr int32_t kTagEscape = 1, kTagSealCover = 2, kTagSealDoor = 3;

    struct EscapeOrder {
        uint8_t seal;       // the door can be closed to seal the danger off (cleared once the sealer is in cover)
        int32_t mode;       // Mode
        uint8_t doorGiven;  // nothing is ordered while clear
        const NavDoor* door;
        Vec3 danger;
    };
    struct MemberState {
        int32_t pointKind;
        Vec3 point;
        const NavDoor* door;   // the door the escape point lies beyond
        const NavEdge* cover;  // the cover record the point belongs to
        int32_t state;
        uint8_t sealer;
        uint8_t committed;
        int32_t debug;
    };

    void Init() override;
    void Update() override;
    void DrawDebug() override;
    void RemoveMember(CActor* actor) override;
    int32_t GetKind() const override { return Tactic_Escape; }
    void OnTaskFinished(CActor* member, AITask* task, int32_t result, int32_t tag) override;
    void OnTeamEvent(const TeamEvent&) override {}

    // Copies the order, zeroes the member states, sets the seal flag when the given door is sealable.
    void Start(const EscapeOrder& order);
    bool IsFinished() const;
    bool AnySealer() const;
    int32_t CountHeadingTo(const void* target) const;
    void RemoveTasksOfKind(int32_t kind);
    // The living member with a controller nearest to the point; -1 none.
    int32_t FindNearestMember(const Vec3& point) const;
    // Where the member escapes to, by the tactic's mode; false when there is nowhere.
    bool ChooseEscapePoint(CActor* member, MemberState& s, bool preferCover);
    // The free cover edge of the member's region nearest it that ends at one of the door's waypoints; null none.
    const NavEdge* FindSealCover(CActor* member, const NavDoor* door) const;

    static const char* DebugText(int32_t code);
    // Whether a door may be closed to seal (its content bit), and whether it may be closed behind a fleeing member.
    static bool DoorSealable(const NavDoor* door);
    static bool DoorClosesBehind(const NavDoor* door);

    EscapeOrder order = {};
    MemberState states[kMaxMembers] = {};

private:
    void PlanMember(int32_t slot, CActor* m, bool* ordered);
    void Arrive(int32_t slot, CActor* m);
    void PostEnd(CActor* m);
    int32_t SlotOf(const CActor* a) const;
};

// The escape query of the passenger and escape tactics: an area to flee to away from the danger (a door out of the
// actor's region at least `distance` from it, whose far side is no wetter) and the point 200 beyond it.
bool FindEscapeArea(CActor& actor, const Vec3& danger, float distance, const NavDoor** area);
bool GetEscapePoint(CActor& actor, const NavDoor* area, Vec3* out);
// A stair node of the actor's region above it and more than 200 from the danger.
bool FindSafeNode(CActor& actor, const Vec3& danger);
// Cover that shields the actor from the danger within 1000 of its place: the edge, or null.
const NavEdge* FindEscapeCover(CActor& actor, const Vec3& danger);
