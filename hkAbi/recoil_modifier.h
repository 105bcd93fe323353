#pragma once
// Weapon recoil on the player's body: a request's kind ("Recoil_Flag") starts a rise and fall
// over which the second hand's IK target is kicked back from its animated place.
#include <cstdint>

#include "platform/behaviour/bhv_node.h"

class CharacterController;

class hkABIRecoilModifier : public BhvModifier {
public:
    BHV_DECLARE_CLASS(hkABIRecoilModifier)
    struct Entry {
        float strength, rise, fall;
    };
    static constexpr float kHangingFactor = 0.4f;

    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;

    float lastStepTime = 0.0f;
    float timeRemaining = 0.0f;
    float riseTime = 0.0f;
    float fallTime = 0.0f;
    float strength = 0.0f;
    int32_t recoilKind = 0;  // the running recoil's kind
    float weight = 0.0f;
    float recoilTime = 0.0f;
    Entry recoilTable[4] = {{0.02f, 0.1f, 0.16f}, {0.02f, 0.1f, 0.2f}, {0.01f, 0.1f, 0.2f}, {0.02f, 0.1f, 0.2f}};
    // The last kick applied (tests read it).
    Vec4 lastKick{};
};

// The half-sine weight of a recoil t seconds in.
float RecoilWeight(float t, float rise, float fall);

// The player's graph set-up: one recoil modifier into the aiming states (player only).
void RecoilSetup(CharacterController& controller);
// Start-up: the player's graph set-up calls RecoilSetup.
void InstallRecoil();
