#pragma once
// The water brace of a character in flowing water: the flow vector and the character's depth (the
// controller's variables) lean it back or forward and sideways and raise or lower its hand towards
// the surface, through three blend variables with rate limits, smoothing and a wobble. Standing in
// a strong flow fills an overload that may knock the character off its hold once per activation.
// Variables are addressed by index (number - 1); a missing one ends the step where it is met, and
// nothing is ever written through a missing variable.
//
// Threads: the character's behaviour step (main thread, character write lock).
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "hkAbi/node_bases.h"
#include "platform/behaviour/bhv_node.h"

class hkABIWaterForceModifier : public BhvModifier, public hkABIClimbBaseModifer {
public:
    BHV_DECLARE_CLASS(hkABIWaterForceModifier)
    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;

    float maxFlow = 60.0f;
    float wobbleAmplitude = 0.5f;
    float wobbleFrequency = 1.0f;
    float leanRate = 0.5f;
    float raiseRate = 0.5f;
    float lowerRate = 0.7f;
    float leanSmoothing = 0.9f;
    float raiseSmoothing = 0.6f;
    float lowerSmoothing = 0.6f;
    float handDepthOffset = 0.2f;
    float handDepthRangeAbove = 0.2f;
    float handDepthRangeBelow = 0.75f;
    std::vector<int32_t> effortVariables;  // entry n drives the variable numbered n + 1
    std::vector<float> effortLow;
    std::vector<float> effortHigh;
    bool resetOnActivate = false;
    bool resetOnDeactivate = false;
    float strainWeights[3] = {-1.0f, -1.0f, -1.0f};
    float strainBlendTime = 0.1f;
    float strainDeadZone = 0.0f;
    float overloadThresholds[3] = {3.4028e38f, 3.4028e38f, 3.4028e38f};
    float overloadCapacity[3] = {3.4028e38f, 3.4028e38f, 3.4028e38f};
    float overloadDecay = 1.0f;
    bool writeOverload = true;
    float overloadBlendTime = 0.5f;
    float knockMinFlow = 60.0f;
    float knockMaxFlow = 100.0f;
    int32_t knockEvent = 9;
    int32_t holdBit = 5;
    float blendLow[3] = {0.0f, 0.0f, 0.0f};
    float blendHigh[3] = {1.0f, 1.0f, 1.0f};
    // Runtime.
    float timeSinceActivate = 0.0f;
    float blendOutput[3] = {0.5f, 0.5f, 0.5f};
    float lastStepTime = 1.0f / 30.0f;
    float blendVelocity[3] = {};
    float overload[3] = {};
    bool knocked = false;

    // The blend variables' indices (variables 28, 29 and 62).
    static constexpr int32_t kBlendVariables[3] = {27, 28, 61};

private:
    // The current blends normalised to -1..1; false at the first missing variable.
    bool ReadBlends(const BhvContext& context, float n[3]) const;
    void ResetBlends(const BhvContext& context) const;
    void UpdateStrain(const BhvContext& context) const;
    void UpdateOverload(const BhvContext& context, float timestep);
};

class hkABICustomTarget;
class PhysConstraintInstance;
class hkABIClimbBreakConstraintListener;

// One hand of the water grab: ties the hand's ragdoll body to the floating body the two hand targets
// hold, through a kit constraint made on the second step that passes the attach tests, and lets go
// on a request, a break, the control bit or the controller's release value. A grab is made and let
// go at most once per activation, and its release event is raised once.
class hkABIWaterRBInteract2ConstrainMod : public BhvModifier {
public:
    BHV_DECLARE_CLASS(hkABIWaterRBInteract2ConstrainMod)
    hkABIWaterRBInteract2ConstrainMod();
    ~hkABIWaterRBInteract2ConstrainMod() override;
    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;
    // The constraint out of the world (the held body slowed to 5 and 1 first), the break listener
    // discarded and the controller's held body cleared.
    void releaseConstraint(const BhvContext& context);

    int32_t constrainedBone = -1;
    bool breakable = false;
    float breakThreshold = 0.0f;
    uint8_t pivotMode = 0;
    uint8_t constraintType = 0;
    int32_t releaseEvent = -1;
    void* releaseEventPayload = nullptr;
    int8_t angleCheckBone = -1;
    Vec4 angleCheckOffset{0, 0, 0, 0};
    float maxAngle = 3.14159265f;
    Vec4 angleReference{0, 1, 0, 0};
    float hingeMinAngle = -0.78539816f;
    float hingeMaxAngle = 0.78539816f;
    Vec4 hingeAxis{0, 0, 1, 0};
    float attachDelay = -1.0f;
    float attachTime = 0.4f;
    Vec4 gripOffset{-0.125f, 0.0f, 0.035f, 0.0f};
    float handIkFadeIn = 0.1f;
    float handIkFadeOut = 0.5f;
    PhysConstraintInstance* constraint = nullptr;
    hkABIClimbBreakConstraintListener* breakListener = nullptr;
    BhvRef<hkABICustomTarget> target;
    BhvRef<hkABICustomTarget> partnerTarget;
    bool releaseRequested = false;
    float timeSinceActivate = 0.0f;
    float lastStepTime = 0.0f;
    float attachedAt = 0.0f;
    int32_t gripSteps = 0;
    bool released = false;
    bool releaseRaised = false;  // the release event of this activation has been raised

private:
    void Attach(const BhvContext& context, BhvGeneratorOutput& output);
    int32_t Hand(const BhvContext& context) const;
};

class hkABIRBPositionCharModifier;
// The water-manipulation positioner's callbacks. The filter levels and pitches the held body with
// impulses and accepts the pair of hand targets only when their axes agree, the second lies to the
// character's right of the first and both are placed (else event 10, refused). The taken callback
// sets the positioner's second and third offsets from the neck's place under the character.
bool WaterGripTargetFilter(const BhvContext& context, hkABIRBPositionCharModifier* modifier);
void WaterGripTargetTaken(hkABIRBPositionCharModifier* modifier, const BhvContext& context, BhvGeneratorOutput& output);

class CharacterController;
// The player's water forces in the idle holds: one modifier for the ladder and ground grab idles
// (its hold bit 14) and one for the two climbing idles (a wider lean, knock event 234), each with the
// effort output driving variable 107.
void InjectGrabIdleWaterForce(CharacterController& controller);
void InjectClimbIdleWaterForce(CharacterController& controller);
