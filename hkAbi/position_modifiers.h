#pragma once
// The positioner the traversal code builds: moves and turns the whole character (the pose's
// world-from-model) so that it, or a chosen bone, ends up at a set offset from one or two sensed
// targets, in axes taken from the targets, blending the correction in over time or tracking it
// every step. Its graph-loaded twin, hkABIPositionCharModifier, stands with the other file nodes
// (node_classes.h).
//
// Threads: the character's behaviour step (main thread, character write lock).
#include <cstdint>

#include "app/core/maths.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/node_bases.h"
#include "platform/behaviour/bhv_node.h"

// An offset or yaw above this leaves that axis (the turn) free.
constexpr float kPositionFreeAxis = 99999.0f;

class hkABIRBPositionCharModifier : public BhvModifier, public hkABIClimbBaseModifer {
public:
    BHV_DECLARE_CLASS(hkABIRBPositionCharModifier)
    using TargetFilter = bool (*)(const BhvContext& context, hkABIRBPositionCharModifier* modifier);
    using TargetTaken = void (*)(hkABIRBPositionCharModifier* modifier, const BhvContext& context,
                                 BhvGeneratorOutput& output);

    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;

    void setTargetA(hkABICustomTarget* target) { targetA = BhvRef<hkABICustomTarget>::Share(target); }
    void setTargetB(hkABICustomTarget* target) { targetB = BhvRef<hkABICustomTarget>::Share(target); }
    bool targetsValid() const;
    // The target axes, start coordinates, desired position, offset and turn; false stops the step
    // (a failed vector check, or a single target whose axis is vertical: the node waits).
    bool setTargetOffset(const BhvContext& context, BhvGeneratorOutput& output);
    bool finished() const;

    int32_t targetPointMode = 0;  // two targets: 1 the first, 2 the second, else their midpoint
    int16_t referenceBone = -1;   // -1: the character origin
    bool referenceFromPose = false;
    bool continuous = false;
    float blendDuration = 0.5f;
    Vec4 axisOffsets{0.0f, 0.0f, 0.0f, 0.0f};  // along the target axes X, Y, Z; above 99999 free
    bool keepAnimatedAxis[3] = {false, false, false};
    bool keepAnimatedRotation = false;
    float yawOffset = 0.0f;  // radians; above 99999 no turn
    float startDelay = -1.0f;
    float fixedWeight = 1.0f;
    float maxStepDistance = 0.1f;
    float maxStepAngle = 0.1f;
    bool releaseTargetsAtEnd = false;
    bool singleTarget = false;
    bool useTargetBodies = false;
    bool flipTargetAxis = false;
    bool publishPosition = false;  // control bit 10 and variables 83-85 after a move
    bool setBit11OnTurn = false;
    TargetFilter targetFilter = nullptr;  // null accepts
    TargetTaken onTargetTaken = nullptr;
    float timeSinceActivate = 0.0f;
    float lastStepTime = 0.0f;
    float startTime = -1.0f;
    bool needsTarget = false;
    float startCoords[3] = {0.0f, 0.0f, 0.0f};
    Vec4 desiredPosition{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 m_vTargetOffset{0.0f, 0.0f, 0.0f, 0.0f};  // per target axis
    float startAngle = 0.0f;
    float targetAngle = 0.0f;
    Vec4 rotationAxis{0.0f, 0.0f, 0.0f, 0.0f};
    float turnAngle = 0.0f;
    BhvRef<hkABICustomTarget> targetA;
    BhvRef<hkABICustomTarget> targetB;
    bool isActive = false;
    float blendWeight = 0.0f;
    Vec4 axisX{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 axisY{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 axisZ{0.0f, 0.0f, 0.0f, 0.0f};

private:
    void ReleaseTargets();
    void Move(const BhvContext& context, BhvGeneratorOutput& output, float weight);
    void Turn(const BhvContext& context, BhvGeneratorOutput& output, float weight);
};

// A positioner towards one target: the climbing set-ups' common form (a name, the target, the offsets along its
// axes and the blend time).
BhvRef<hkABIRBPositionCharModifier> MakeSingleTargetPositioner(const char* name, hkABICustomTarget* target,
                                                                const Vec4& offsets, float blend = 0.5f);
