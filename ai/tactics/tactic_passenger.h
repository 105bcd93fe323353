#pragma once
// The passenger tactic: civilians facing an armed threat cower, plead or flee by how near it is and whether the
// soldiers of their region know the player. A passenger team makes it at its first threat and hands it each threat
// (Respond); a flight ends with the member ready for the next one. Main thread.
#include <cstdint>

#include "ai/ai_tactic.h"

class CTacticPassenger : public CTactic {
public:
    enum Response : int32_t { kNone = 0, kCower = 1, kPlead = 2, kFlee = 3 };
    static constexpr int32_t kTagFlight = 1;
    static constexpr float kCowerRange = 300.0f, kPleadRange = 700.0f, kFleeFrom = 400.0f, kFlightDistance = 500.0f;

    struct MemberResponse {
        CActor* threat;
        int32_t response;
        float pleadTime;
        uint8_t fleeOrdered;
        Vec3 fleePoint;
    };

    void Init() override;
    void Update() override;
    void DrawDebug() override;
    void RemoveMember(CActor* actor) override;
    int32_t GetKind() const override { return Tactic_Passenger; }
    void OnTaskFinished(CActor* member, AITask* task, int32_t result, int32_t tag) override;
    void OnTeamEvent(const TeamEvent&) override {}

    // Every member without a response takes one to the threat (humanoid threats only).
    void Respond(CActor* threat);
    void RemoveTaskForAll(int32_t kind);
    static const char* ResponseName(int32_t response);
    // Whether a character of the region has the player among its targets.
    bool PlayerKnownInRegion(int32_t region) const;

    MemberResponse responses[kMaxMembers] = {};

private:
    int32_t SlotOf(const CActor* a) const;
    void Flee(int32_t slot, CActor* m);
};
