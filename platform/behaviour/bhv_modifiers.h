#pragma once
// The ragdoll and IK modifiers. The ragdoll ones write control tracks of the output that the
// ragdoll driver reads after generate; the IK ones change the output's pose of the character
// setup's animation skeleton. While a graph generates, the output's world-from-model is this
// step's motion relative to the character's: world space is the character's world-from-model
// composed with it.
#include <cstdint>
#include <vector>

#include "platform/behaviour/bhv_node.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_skeleton.h"

// Lists ragdoll bones that follow the animation exactly.
class BhvKeyframeBonesModifier : public BhvModifier {
public:
    BHV_DECLARE_CLASS(BhvKeyframeBonesModifier)
    void Describe(BhvFieldVisitor& v) override;  // adds "keyframedBonesList"

    std::vector<int16_t> keyframedBonesList;  // ragdoll bone indices

    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;
};

// Turns the powered ragdoll on: motors drive toward the pose with the bones' weights.
class BhvPoweredRagdollControlsModifier : public BhvModifier {
public:
    BHV_DECLARE_CLASS(BhvPoweredRagdollControlsModifier)
    // adds "maxForce", "tau", "damping", "proportionalRecoveryVelocity", "constantRecoveryVelocity",
    // "poseMatchingBone0", "poseMatchingBone1", "poseMatchingBone2", "mode", "boneWeights"
    void Describe(BhvFieldVisitor& v) override;

    BhvPoweredRagdollControlData controlData;
    BhvWorldFromModelModeData worldFromModelModeData;
    std::vector<float> boneWeights;  // per ragdoll bone; bones past its end weigh 1

    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;
};

// Turns the rigid-body ragdoll on: the listed bones' bodies are pulled onto the pose.
class BhvRigidBodyRagdollControlsModifier : public BhvModifier {
public:
    BHV_DECLARE_CLASS(BhvRigidBodyRagdollControlsModifier)
    // adds "durationToBlend", the key-frame gains ("hierarchyGain" .. "snapMaxAngularDistance"),
    // "bones"
    void Describe(BhvFieldVisitor& v) override;

    BhvRigidBodyRagdollControlData controlData;
    std::vector<int16_t> bones;  // the driven ragdoll bones

    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;
};

// Hands foot-IK gains to the foot IK of the same output.
class BhvFootIkControlsModifier : public BhvModifier {
public:
    BHV_DECLARE_CLASS(BhvFootIkControlsModifier)
    void Describe(BhvFieldVisitor& v) override;  // adds "gains" (the ten gains by name)

    BhvFootIkGains gains;

    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;
};

// Plants the feet on the ground found by the character's ray-cast interface: each ankle moves
// up or down by the ground's offset from the model's ground (smoothed by the gains) and the leg
// is solved as a two-bone chain; the foot keeps its animated orientation.
class BhvFootIkModifier : public BhvModifier {
public:
    BHV_DECLARE_CLASS(BhvFootIkModifier)
    struct Leg {
        int16_t hipIndex = -1;
        int16_t kneeIndex = -1;
        int16_t ankleIndex = -1;
        Vec4 kneeAxisLS{1, 0, 0, 0};
        // Animated ankle heights above the model's ground: at or below planted the foot counts as
        // planted, at or above raised as raised.
        float footPlantedAnkleHeightMS = 0.1f;
        float footRaisedAnkleHeightMS = 0.3f;
        // The ankle's height in the model stays within these (ignored while max <= min).
        float maxAnkleHeightMS = 0.0f;
        float minAnkleHeightMS = 0.0f;
        void Describe(BhvFieldVisitor& v);
    };
    // adds "gains", "legs", "raycastDistanceUp", "raycastDistanceDown", "originalGroundHeightMS",
    // "errorOut"
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;

    BhvFootIkGains gains;
    std::vector<Leg> legs;
    float raycastDistanceUp = 0.5f;
    float raycastDistanceDown = 0.8f;
    float originalGroundHeightMS = 0.0f;  // the model's ground
    // The vertical error of the last step (metres, ground above the model's ground positive and
    // scaled by errorUpDownBias), read back by the game.
    float errorOut = 0.0f;

    void Activate(const BhvContext& context) override;
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;

private:
    struct LegState {
        float groundOffset = 0.0f;
        float onFraction = 0.0f;
    };
    std::vector<LegState> m_legs;
    BhvPose m_pose;
};

// Turns the head (and half as much the neck) toward a world target within a limit, easing on and
// off and toward new targets by its gains.
class BhvLookAtModifier : public BhvModifier {
public:
    BHV_DECLARE_CLASS(BhvLookAtModifier)
    // adds "targetWS", "headForwardHS", "headRightHS", "limitAngleDegrees", "onGain", "offGain",
    // "newTargetGain", "headIndex", "neckIndex", "isOn"
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;

    Vec4 targetWS{0, 0, 0, 1};
    Vec4 headForwardHS{0, 1, 0, 0};
    Vec4 headRightHS{1, 0, 0, 0};
    float limitAngleDegrees = 60.0f;
    float onGain = 0.05f;
    float offGain = 0.05f;
    float newTargetGain = 0.2f;
    int16_t headIndex = -1;
    int16_t neckIndex = -1;
    bool isOn = false;

    void Activate(const BhvContext& context) override;
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;
    // The share of the look applied in the last step (0 off .. 1 on).
    float LookWeight() const { return m_weight; }

private:
    Vec3 m_targetMS{0, 0, 0, 0};
    bool m_hasTarget = false;
    float m_weight = 0.0f;
    BhvPose m_pose;
};

// Places the hands where the output's hand-IK control data asks (position, then the back of the
// hand toward the target normal), fading in and out over the data's durations.
class BhvHandIkModifier : public BhvModifier {
public:
    BHV_DECLARE_CLASS(BhvHandIkModifier)
    struct Hand {
        Vec4 elbowAxisLS{0, 0, 1, 0};
        Vec4 backHandNormalLS{0, 1, 0, 0};
        int16_t shoulderIndex = -1;
        int16_t shoulderSiblingIndex = -1;  // follows the shoulder
        int16_t elbowIndex = -1;
        int16_t elbowSiblingIndex = -1;  // follows the elbow
        int16_t wristIndex = -1;
        void Describe(BhvFieldVisitor& v);
    };
    void Describe(BhvFieldVisitor& v) override;  // adds "hands"
    void Finish() override;

    std::vector<Hand> hands;  // hand i takes the output's hand-IK control data i

    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;

private:
    float m_weight[BhvGeneratorOutput::kHandCount] = {};
    float m_timestep = 0.0f;
    BhvPose m_pose;
};
