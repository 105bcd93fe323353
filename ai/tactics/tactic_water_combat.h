#pragma once
// The water-combat tactic: a team fights while it or its enemies swim. Each member runs its own stages: it chases its
// target through the water (firing when it is near, level and facing it), fires from the water stance once the
// target has left the water and the member has surfaced, and swims to where the target was last seen when it has
// lost sight of it. A member without a target tells the team the enemy is gone. Main thread, from the tactic
// manager's update and the members' task runners.
#include <cstdint>

#include "ai/ai_tactic.h"

struct ActorSlotEntry;
class CNavMesh;

class CTacticWaterCombat : public CTactic {
public:
    enum Stage : int32_t { kUnknown = 0, kTransition = 1, kPursuit = 2, kFiring = 3, kInvestigating = 4 };

    // Behaviour states: the water firing stance, entering it, leaving it; the two diving states.
    static constexpr int32_t kStateWaterFire = 488, kStateEnterWaterFire = 539, kStateLeaveWaterFire = 35;
    static constexpr int32_t kStateDive = 104, kStateDiveTurn = 116;

    struct StageRecord {
        int32_t stage;
        int32_t nextStage;         // taken when a transition ends
        float timeOnTarget;        // seconds the member has kept its current target
        uint8_t targetOutOfWater;  // at the last pursuit check
        float transitionTime;      // seconds left in a transition
        int32_t waterStance;       // 2: room behind to hold the water firing stance, 0 none
    };

    void Init() override;
    void Update() override;
    void DrawDebug() override;
    void RemoveMember(CActor* actor) override;
    int32_t GetKind() const override { return Tactic_WaterCombat; }
    void OnTaskFinished(CActor* member, AITask* task, int32_t result, int32_t tag) override;
    void OnTeamEvent(const TeamEvent&) override {}

    // The member's stage after a transition of `delay` seconds (at once for 0 or less).
    void SetStage(int32_t member, int32_t stage, float delay);
    // Keeps the current target for 5 s, then the nearest living one; false when the member has none.
    bool SelectTarget(int32_t member);
    // True once the member swims; until then its fire stops and it is told to surface.
    bool Surface(int32_t member);
    // True while the member reloads (told to when its magazine holds fewer than `minimum` rounds).
    bool Reload(int32_t member, int32_t minimum);
    // The first task of the kind in every member ends as aborted.
    void AbortForAll(int32_t kind);
    int32_t FindMember(const CActor* actor) const;

    static const char* StageName(int32_t stage);
    // Stage changes since the level began (every water-combat tactic).
    static uint32_t s_uStageChanges;

    StageRecord stageRecords[kMaxMembers] = {};

private:
    void Pursue(int32_t member, ActorSlotEntry* target, CNavMesh* mesh);
    void Fire(int32_t member, ActorSlotEntry* target, CNavMesh* mesh);
    void Investigate(int32_t member, ActorSlotEntry* target, CNavMesh* mesh);
    void PostEnemyLost(CActor* member);
};
