#pragma once
// The ranged-combat tactic: a team fights a known enemy from range. Each member runs its own small machine: it asks
// for cover near the enemy (the nearest-cover query) or, failing that, for a spot of its zone from which the enemy
// can be seen, moves there, then holds, aims, fires or peeks out of its cover to fire, suppresses, reloads with a
// call to its friends, throws a grenade now and then and taunts. Members are driven only by tagged AI tasks and by
// polling their service queries. When nobody is engaged any more the team hears that the enemy is lost; when a
// member's target stands in the team's zone, the fight is no longer one at range: the member tells the team where
// the target is (once while it stays there), and the team's combat choice runs again.
//
// Member states: 0 new; 1 fight from the position; 2 hold and aim; 3 move; 4 no position found (grenade, a zone
// spot or a taunt); 5 moving; 6 ask for cover; 7 wait for cover; 8 ask for a spot with sight; 9 wait for it;
// 10 entering cover. Main thread, from the tactic manager's update and the members' task runners.
#include <cstdint>

#include "ai/ai_tactic.h"
#include "app/core/maths.h"

class CTacticRangedCombat : public CTactic {
public:
    enum MemberState : int32_t {
        kNew = 0,
        kFight = 1,
        kHoldAim = 2,
        kMove = 3,
        kNoPosition = 4,
        kMoving = 5,
        kAskCover = 6,
        kWaitCover = 7,
        kAskSight = 8,
        kWaitSight = 9,
        kEnterCover = 10,
    };
    // The tags of its tasks (the priority of each task doubles as its tag).
    static constexpr int32_t kTagZone = 10, kTagReloadAim = 12, kTagFire = 13, kTagNoMeshAim = 16,
                             kTagInvestigate = 5, kTagSightMove = 150, kTagCoverMove = 160, kTagEnterCover = 162,
                             kTagPeekFire = 164;
    static constexpr int kHistory = 4;

    struct MemberRecord {
        int32_t state;
        float fireDelay;      // a fire order needs it below 0; counts down in state 1
        uint8_t crowded;      // another member within 500 while this one walks
        float visibleTime;    // seconds the target has been in sight without a break
        Vec3 history[kHistory];  // destinations walked to, newest first
        float historyAge[kHistory];
        float holdTime;       // counts down
        uint8_t holdAndAim;
        uint8_t revisit;      // the spot chosen lies within 20 of one visited less than 5 s ago
        int32_t search;       // the pending service query, -1 none
        Vec3 destination;
        uint8_t coverDestination;  // the destination is a cover's stand point (else a spot with sight)
        uint8_t taunted;      // the taunt of this stay in state 4 was said
        CActor* toldInZone;   // the target this member told the team stands in its zone (null none)
    };
    // A record as Init leaves it; its history empty (ages past every revisit window).
    static MemberRecord NewRecord();

    void Init() override;
    void Update() override;
    void DrawDebug() override {}
    void AddMember(CActor* actor) override;
    void RemoveMember(CActor* actor) override;
    int32_t GetKind() const override { return Tactic_RangedCombat; }
    void OnTaskFinished(CActor* member, AITask* task, int32_t result, int32_t tag) override;
    void OnTeamEvent(const TeamEvent& event) override;

    int32_t SlotOf(const CActor* actor) const;
    // The member's state, told on the console at each change ("AI: team N ranged state S ...").
    void SetState(int32_t slot, int32_t state);

    // State changes since the level began (every ranged-combat tactic), and how many were told on the console.
    static uint32_t s_uStateChanges;
    static uint32_t s_uStateChangesTold;
    // The members' own throws told on the console (a failed throw sends the member back to choose again).
    static uint32_t s_uGrenadeChoicesTold;
    static constexpr uint32_t kGrenadeChoicesTold = 20;
    static void ResetCounters() { s_uStateChanges = s_uStateChangesTold = s_uGrenadeChoicesTold = 0; }

    MemberRecord records[kMaxMembers] = {};

private:
    // What one update shares from member to member: the target of the last member that tracked somebody.
    struct Sight {
        CActor* target;
        Vec3 known;       // P
        Vec3 second;      // Q
        float staleness;
    };
    void UpdateMember(int32_t slot, Sight& s, bool& allQuiet);
    void TellIfInZone(CActor& member, MemberRecord& r, CActor* target);
    void RunStates(int32_t slot, const Sight& s, bool visible);
    void FightFromPosition(int32_t slot, const Sight& s, bool visible);
    void HoldAndAim(int32_t slot, const Sight& s);
    void NoPosition(int32_t slot, const Sight& s, bool visible);
    void Move(int32_t slot, const Sight& s);
};
