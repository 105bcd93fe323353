#pragma once
// The guard tactic: every member walks to its own post, turns to the post's direction and stands there. The team's
// events pull members away: something seen or heard sends the nearest member to investigate, something urgent sends
// every member running to it, and fire taken sends every member into cover with return fire, then two cover watches
// or a careful investigation, after which the team is told to search (TeamEvent_OrderSearch). A member whose
// investigation ends walks back to its post. Main thread, from the tactic manager's update, the members' task runners
// and the team manager's event delivery.
#include <cstdint>

#include "ai/ai_tactic.h"

class CTacticGuard : public CTactic {
public:
    // A member's place in its round: about to walk to its post, walking there, at the post about to turn, on post.
    enum MemberState : int32_t { kToPost = 0, kWalkingToPost = 1, kAtPost = 2, kOnPost = 3 };
    // The tags of the tasks it gives (each task's tag is its order word's owner number).
    enum Tag : int32_t {
        kTagWalkToPost = 2,
        kTagTurnAtPost = 3,
        kTagInvestigate = 4,
        kTagTakeCover = 5,
        kTagFirstWatch = 6,
        kTagSecondWatch = 7,
        kTagCarefulLook = 8,
        kTagReload = 10,
        kTagFire = 80,
    };
    // Farther than this from its post a member walks there; nearer it only turns.
    static constexpr float kPostReach = 150.0f;
    // A seen or heard event this near to what the chosen member already investigates gives no new order.
    static constexpr float kSameInvestigation = 300.0f;

    struct Post {
        Vec3 position;
        Vec3 direction;  // unit, on the ground plane
    };

    // Clears the members as the base does; the member records stay (AddMember resets each member's).
    void Init() override { CTactic::Init(); }
    void Update() override;
    void DrawDebug() override;
    void AddMember(CActor* actor) override;
    void RemoveMember(CActor* actor) override;
    int32_t GetKind() const override { return Tactic_Guard; }
    void OnTaskFinished(CActor* member, AITask* task, int32_t result, int32_t tag) override;
    void OnTeamEvent(const TeamEvent& event) override;

    // The member's post: the current knot of its NPC record's path, on the floor under it; without a path, the
    // place the level (or a placement order) set the actor at, facing its record's first respawn direction (without
    // one, the way it faced when it joined); the member's own ground point when the team has a mesh and the water
    // there is more than 50 deep.
    Post PostOf(CActor& member) const;
    int32_t SlotOf(const CActor* actor) const;
    // The team event that calls for a search, from the member at its position.
    void OrderSearch(CActor* member, const char* why);

    int32_t memberStates[kMaxMembers] = {};
    // Where each member's threat was when fire was taken: the cover and watch tasks aim there.
    Vec3 threatPositions[kMaxMembers] = {};
    Vec3 joinFacings[kMaxMembers] = {};

    // What every guard tactic did since start-up (the shut-down line of the tactic manager tells them).
    struct Counts {
        uint32_t walksToPost, postsTaken, investigations, returns, coverOrders, searchOrders;
    };
    static Counts s_counts;
};
