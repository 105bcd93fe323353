#pragma once
// The capture tactic: the team closes in on a known target and pins it down. The first member that sees the target
// within 2500 units becomes the capturer and holds its ground, aiming and firing; two others take flanking spots on
// either side of the capturer's line to the target, from a fixed fan of candidates. Members without sight move toward
// the target inside the team's zones. With nobody tracking a target for 2 s the team is told to stand down; with no
// member alert, that the enemy is lost. It acts through tagged AI tasks and the team event queue only.
#include <cstdint>

#include "ai/ai_tactic.h"
#include "app/core/maths.h"

class CTacticCapture : public CTactic {
public:
    static constexpr float kCaptureReach = 2500.0f;   // sight within this makes the capturer
    static constexpr float kBackAwayReach = 300.0f;   // nearer than this to the target, a member backs away
    static constexpr float kInPositionReach = 20.0f;  // a goal this near the ground position is reached
    static constexpr float kStandDownAfter = 2.0f;    // seconds with nobody tracking a target
    static constexpr float kSightDelay = 0.05f;       // sight counts once it has held this long
    static constexpr float kSightMemory = 1.0f;       // and for this long after it last counted

    // The task tags (the tactic's task priorities).
    static constexpr int32_t kTagTakeCover = 10, kTagReload = 12, kTagStandAim = 12, kTagFire = 13,
                             kTagSuppressRetreat = 14, kTagMove = 16, kTagInvestigate = 5;

    struct MemberRecord {
        float fireDelay;    // a fire order needs it at or below 0
        Vec3 position;      // the assigned spot: the capturer's own place or a flank
        float sightDelay;   // sight must hold this long before it counts
        bool inPosition;
        float lastSight;    // AI clock seconds when sight last counted
        bool side;          // the flank held: true the positive side
        bool seen;          // the sight result of the last update
        bool inPositionCopy;
    };

    void Init() override;
    void Update() override;
    void DrawDebug() override;
    void AddMember(CActor* actor) override;
    void RemoveMember(CActor* actor) override;
    int32_t GetKind() const override { return Tactic_Capture; }
    void OnTaskFinished(CActor* member, AITask* task, int32_t result, int32_t tag) override;
    void OnTeamEvent(const TeamEvent& event) override;

    // The flanking spots off the capturer's line to its target: with member -1 both asked sides are computed and the
    // two free members nearest the target take them; with a member index only the side its flag asks for, which
    // becomes that member's spot (its own position when no candidate passes). Needs a capturer.
    void PlaceFlankers(bool positive, bool negative, int32_t member);
    // The side's first acceptable candidate of the fan; false when none passes. skip: the member being placed (-1
    // all: every member is tested against the candidate's ray).
    bool FindFlankSpot(float sign, const Vec3& from, const Vec3& target, int32_t skip, Vec3* out) const;

    int32_t capturer = -1;
    float standDownTime = kStandDownAfter;
    MemberRecord records[kMaxMembers] = {};
};
