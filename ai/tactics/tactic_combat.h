#pragma once
// The combat tactic: a team's fire fight. Each update keeps every member busy (cover and fire at its target, or aim
// and fire), re-picks targets (a member every 3 s, the team every 2 s), shares fresher sightings, reloads, orders a
// grenade or an investigation once the enemy has been unseen for 30 to 34 s, and tells the team when nobody is left to
// fight. A stage number drives the team's manoeuvres: all into cover (10, then holding at 19), a two-sided flank
// (20..29), a bounding advance (30..33), an assault (40, 49) and a bounding retreat (50, 59).
//
// What moves a holding stage on, and the plan words, are this tactic's own policy (PlanNextStage): a team holding
// cover whose targets stay unseen flanks, a flank in place advances, and a team that has lost half its members
// falls back. Main thread, from the tactic manager's update and the members' task runners.
#include <cstdint>

#include "ai/ai_tactic.h"

struct ActorSlotEntry;

class CTacticCombat : public CTactic {
public:
    // The plan words: 0 the stages run while a member has a target; kPlanHold: the team may not leave its ground
    // (no zone to fight in), the first orders are at each member's own ground point; kPlanFallBack: half the team
    // is down, the retreat runs.
    static constexpr int32_t kPlanNone = 0, kPlanHold = 1, kPlanFallBack = 2;

    // The per-member engagement record.
    struct MemberOrder {
        float reactionTimer;
        float lastSeenTime;   // AITime the member last counted its target as seen
        uint8_t hasFiringPosition;
        Vec4 firingPosition;
    };
    // A record whose member has never counted its target as seen.
    static MemberOrder NewMemberOrder() { return {0.0f, -1.0e9f, 0, {}}; }

    void Init() override;
    void Update() override;
    void DrawDebug() override;
    void AddMember(CActor* actor) override;
    void RemoveMember(CActor* actor) override;
    int32_t GetKind() const override { return Tactic_Combat; }
    void OnTaskFinished(CActor* member, AITask* task, int32_t result, int32_t tag) override;
    void OnTeamEvent(const TeamEvent& event) override;
    const char* GetName(int32_t which) override;

    // Target choice and engagement (tactic_combat_engage.cpp).
    void ChooseBestTarget(int32_t slot);
    void AssignTargets();
    void EngageMember(int32_t slot);

    // The leader's member slot: the team's leader while it is a living member, else the first living member; -1.
    int32_t LeaderSlot() const;
    int32_t SlotOf(const CActor* actor) const;
    // The stage, told once on the console at each change ("AI: team N combat stage S").
    void SetStage(int32_t stage);

    // Tuning shared by every combat tactic: the reaction time (which also weighs a shooter's hits) and the aim
    // tolerance (radians) of the fire check.
    static float s_fReactionTime;
    static float s_fAimTolerance;
    // Stage changes told since the level began (every combat tactic).
    static uint32_t s_uStageChanges;
    // What the engagements of members without a cover order gave since the level began (every combat tactic),
    // told at the level's end: members engaged on their AI frame, aims (tag 62), fire orders (tag 63), back-off
    // steps, moves (tag 66), reports of the enemy lost, and fire checks in an aimed stance whose body faces the target
    // on the ground plane within 0.8 rad (the aimed stance turns on the spot past that).
    struct EngageCounts {
        uint32_t engaged, aims, fires, backOffs, moves, lost, facing;
    };
    static EngageCounts s_engage;

    int32_t plan = kPlanNone;
    float combatTime = 0.0f;
    int32_t stage = 10;
    int32_t stageCursor = 0;
    int32_t stageCount = 0;
    float stageTimer = 0.0f;
    int32_t stageWords[3] = {};
    uint8_t stageFlag = 0;
    float targetTimers[kMaxMembers] = {};
    Vec4 memberPoints[kMaxMembers] = {};
    ActorSlotEntry* memberTargets[kMaxMembers] = {};
    uint8_t ordered[kMaxMembers] = {};
    float orderTimers[kMaxMembers] = {};
    float quietTimer = 2.0f;
    float searchCooldown = 0.0f;
    uint8_t grenadeOrdered = 0;
    float searchDelay = 30.0f;
    float assignTimer = 0.0f;
    int32_t regionCount = 0;
    int32_t targetRegions[8] = {};
    Vec4 regionPoints[8] = {};
    int32_t flankQuery = -1;
    const void* flankCoverA = nullptr;
    const void* flankCoverB = nullptr;
    MemberOrder memberOrders[kMaxMembers] = {};  // Init: NewMemberOrder
    // The stage last told on the console (-1 none yet).
    int32_t toldStage = -1;

private:
    void MaintainMember(int32_t slot, CActor* leader);
    void GrenadeOrInvestigate(CActor* leader);
    void RunStages(CActor* leader);
    // The manoeuvre policy of the holding stages 19 and 29.
    void PlanNextStage();
    void AdvanceStep(int32_t slot, const Vec4& s);
    // True when it sent a member back to a further cover.
    bool RetreatStep(int32_t slot, const Vec4& s);
    int32_t LivingMemberCount() const;
};

// The stage a team's combat tactic is in, -1 when its tactic is none or not combat.
int32_t CombatStageOf(const CTactic* tactic);
