#pragma once
// The game's behaviour node classes that the animators place in graph files: the climbing and
// custom modifier families, the target sensing modifiers, the graph-loaded positioner, the
// mounting conditions and the hold-from-blending transition effect. Every one is registered with
// the runtime's class registry by its exact name before the first behaviour file loads; a file
// gives the parameters, and loading (Finish) resets the runtime words: the attached state to none,
// every event id to -1 and its payload, every external pointer, body and clock to none or 0.
//
// Until the nodes' own steps are built the modifiers leave the pose as it is, the climbing mount
// condition mounts nothing and the effect blends as the runtime's blending effect does.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/node_bases.h"
#include "platform/behaviour/bhv_node.h"
#include "platform/behaviour/bhv_transform.h"

class PhysConstraintInstance;
class PhysRigidBody;
class hkABIClimbBreakConstraintListener;

// --- Fields shared by a climbing node and its custom twin (the twin reads a part of them) ---

// Sensing a rigid body near a bone into a target.
struct hkABITargetSensingFields {
    uint8_t directionMode = 0;  // 0, 2: forward; 4: no direction test; 6: stick; other: senseDirection
    int32_t collisionFilterInfo = 0;
    bool keepTarget = false;
    bool keepWhilePartnerDiffers = false;  // climbing form
    float senseRange = 0.0f;
    float maxHeight = 0.0f;
    bool coneUsesHitPoint = false;
    bool coneFromReferenceBody = false;  // climbing form
    float coneAngle = 0.0f;              // radians
    int32_t referenceBone = 0;
    bool referenceFromRagdoll = false;
    Vec4 originOffset{0, 0, 0, 0};
    Vec4 senseDirection{0, 0, 0, 0};
    uint8_t eventMode = 0;  // 1: once per activation, 2: every update
    int32_t requiredProperty = 0;
    uint8_t offsetMode = 0;
    int32_t targetEvent = -1;  // runtime words
    void* targetEventPayload = nullptr;
    int32_t bodyCharacterEvent = -1;
    void* bodyCharacterEventPayload = nullptr;
    bool extrapolateOrigin = false;
    bool acceptMovingBodies = false;  // climbing form, to checkLineOfSight
    bool requireProperty106 = false;
    float minHeight = 0.0f;
    int32_t stickAxisA = 0;
    int32_t stickAxisB = 0;
    bool requireBodyLink = false;
    float startDelay = 0.0f;
    float partnerSeparation = 0.0f;
    bool checkLineOfSight = false;
    BhvRef<hkABICustomTarget> target;
    // Runtime words.
    float timeSinceSense = 0.0f;
    bool eventSent = false;
    bool isActive = false;
    bool* enableFlag = nullptr;  // climbing form: external switches set by the graph's owner
    float* stickInputA = nullptr;
    float* stickInputB = nullptr;
    Vec4* stickReference = nullptr;
    int32_t sensePassCount = 0;
    float timeSinceActivate = 0.0f;

    void DescribeFields(BhvFieldVisitor& v, bool climbing);
    void ResetRuntime();
};

// Driving both hands' IK toward a target body.
struct hkABIReachTowardTargetFields {
    BhvRef<hkABICustomTarget> target;
    PhysRigidBody* currentBody = nullptr;  // runtime
    Vec4 reachPoint{0, 0, 0, 0};           // runtime, model space
    float reachWeight = 0.0f;              // runtime
    float pendingTime = 0.0f;              // runtime
    float handSeparation = 0.0f;
    float maxReach = 0.0f;
    float blendInRate = 0.0f;   // per second
    float blendOutRate = 0.0f;  // per second
    float ikFadeOutDuration = 0.0f;
    float followSpeed = 0.0f;   // distance per second
    bool alwaysFullReach = false;
    bool latchOnLoss = false;
    float fixedWeight = 0.0f;        // climbing form
    bool keepHandPositions = false;  // climbing form
    int16_t handIndices[2] = {0, 1};
    bool handEnabled[2] = {true, true};
    bool releasing = false;  // runtime
    bool latched = false;
    bool changingBody = false;

    void DescribeFields(BhvFieldVisitor& v, bool climbing);
    void ResetRuntime();
};

// Blending a bone toward a target over a duration.
struct hkABIMoveBoneTowardTargetFields {
    PhysRigidBody* cachedBody = nullptr;  // runtime
    Vec4 localTargetPoint{0, 0, 0, 0};    // runtime
    uint8_t moveTargetMode = 0;  // 0 position, 1 centre of mass, 2 local hit position, 3 local child centre
    int32_t movedBone = 0;
    int32_t poseBone = 0;
    float duration = 0.0f;
    uint8_t moveFlags = 0;  // 2: copy the target's normal; 4: also align the forward axis
    Vec4 alignAxis{0, 0, 0, 0};
    Vec4 targetNormal{0, 0, 0, 0};  // runtime
    Vec4 facingAxis{0, 0, 0, 0};
    int32_t endEvent = -1;  // runtime words
    void* endEventPayload = nullptr;
    bool extrapolateTarget = false;
    float timeSinceActivate = 0.0f;  // runtime
    float pendingTime = 0.0f;
    BhvRef<hkABICustomTarget> target;
    // The transform parameters: a start point and three rotations.
    Vec4 startPoint{0, 0, 0, 0};
    Vec4 startRotation{0, 0, 0, 1};
    Vec4 targetRotation{0, 0, 0, 1};
    Vec4 alignRotation{0, 0, 0, 1};
    Vec4 currentPoint{0, 0, 0, 0};  // runtime
    BhvQsTransform movedTransform;  // runtime
    bool usePose = false;

    void DescribeFields(BhvFieldVisitor& v);
    void ResetRuntime();
};

// Tying a ragdoll bone to a target body with a constraint.
struct hkABIConstrainRigidBodyFields {
    int32_t constrainedBone = 0;
    bool breakable = false;
    float breakThreshold = 0.0f;
    uint8_t pivotMode = 0;       // 0 centres of mass, 1 local hit position, 2 local child centre
    uint8_t constraintType = 0;  // 0 ball and socket, 2 limited hinge, 6 prismatic (climbing form)
    int32_t releaseEvent = -1;   // runtime words (climbing form)
    void* releaseEventPayload = nullptr;
    int8_t angleCheckBone = -1;  // climbing form, to attachDelay
    Vec4 angleCheckOffset{0, 0, 0, 0};
    float maxAngle = 0.0f;
    Vec4 angleReference{0, 0, 0, 0};
    float pullImpulse = 0.0f;
    float maxAttachDistance = 0.0f;
    float minAttachDistance = 0.0f;
    float maxHeightDifference = 0.0f;
    float minHeightDifference = 0.0f;
    float hingeMinAngle = 0.0f;
    float hingeMaxAngle = 0.0f;
    Vec4 hingeAxis{0, 0, 1, 0};
    float attachDelay = 0.0f;
    PhysConstraintInstance* constraint = nullptr;  // runtime
    hkABIClimbBreakConstraintListener* breakListener = nullptr;
    BhvRef<hkABICustomTarget> target;
    bool releaseRequested = false;  // runtime
    float timeSinceActivate = 0.0f;

    void DescribeFields(BhvFieldVisitor& v, bool climbing);
    void ResetRuntime();
};

// --- The climbing family ---

class hkABIClimbTargetRigidBodyModifier : public BhvModifier, public hkABIClimbBaseModifer, public hkABITargetSensingFields {
public:
    BHV_DECLARE_CLASS(hkABIClimbTargetRigidBodyModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
};

class hkABIClimbReachTowardTargetModifier : public BhvModifier,
                                            public hkABIClimbBaseModifer,
                                            public hkABIReachTowardTargetFields {
public:
    BHV_DECLARE_CLASS(hkABIClimbReachTowardTargetModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
};

class hkABIClimbMoveBoneTowardTargetModifier : public BhvModifier,
                                               public hkABIClimbBaseModifer,
                                               public hkABIMoveBoneTowardTargetFields {
public:
    BHV_DECLARE_CLASS(hkABIClimbMoveBoneTowardTargetModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
};

class hkABIClimbConstrainRigidBodyModifier : public BhvModifier,
                                             public hkABIClimbBaseModifer,
                                             public hkABIConstrainRigidBodyFields {
public:
    BHV_DECLARE_CLASS(hkABIClimbConstrainRigidBodyModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
};

// The graph-loaded positioner: its fields all come from the file; loading resets the attached state
// and the external pointers, which the graph's owner sets.
class hkABIPositionCharModifier : public BhvModifier, public hkABIClimbBaseModifer {
public:
    BHV_DECLARE_CLASS(hkABIPositionCharModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;

    float blendDuration = 0.0f;
    float offsetAlong = 0.0f;  // above 100000 clears that component of the offset
    float offsetAcross = 0.0f;
    float offsetUp = 0.0f;
    float yawOffset = 0.0f;    // above 100000: no turn
    float startTime = 0.0f;
    bool continuous = false;
    float continuousWeight = 0.0f;
    float continuousUntil = 0.0f;
    float maxStepDistance = 0.0f;
    float maxStepAngle = 0.0f;
    bool stopWhenHeld = false;
    bool releaseTargetsAtEnd = false;
    float timeSinceActivate = 0.0f;
    bool needsTarget = false;
    Vec4 startPosition{0, 0, 0, 0};
    Vec4 m_vTargetOffset{0, 0, 0, 0};
    Vec4 appliedOffset{0, 0, 0, 0};
    float startAngle = 0.0f;
    float turnAngle = 0.0f;
    float appliedTurn = 0.0f;
    BhvRef<hkABICustomTarget> targetA;
    BhvRef<hkABICustomTarget> targetB;
    bool isActive = false;
    Vec4* rotationOut = nullptr;
    bool* rotationOutValid = nullptr;
    Vec4* positionOut = nullptr;
    bool* positionOutValid = nullptr;
    float blendWeight = 0.0f;
};

class hkABIClimbMountingPredicate : public BhvCondition, public hkABIClimbBasePredicate {
public:
    BHV_DECLARE_CLASS(hkABIClimbMountingPredicate)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
    bool IsTrue(const BhvContext& context) const override;

    bool checkFacing = false;
    int32_t requestKind = -1;      // runtime: the request handed to the controller on a mount
    float maxFacingAngle = 0.0f;   // degrees
    float sideSign = 0.0f;
    BhvRef<hkABIClimbTargetRigidBodyModifier> senseModifierA;
    BhvRef<hkABIClimbTargetRigidBodyModifier> senseModifierB;
    BhvRef<hkABICustomTarget> targetA;
    BhvRef<hkABICustomTarget> targetB;
    class CharacterController* controller = nullptr;  // runtime
    float alongMin = 0.0f, alongMax = 0.0f;
    float heightMin = 0.0f, heightMax = 0.0f;
    std::vector<Vec4> rayStarts;  // probe rays in grab-line coordinates
    std::vector<Vec4> rayEnds;
};

// --- The custom family ---

class hkABICustomTargetRigidBodyModifier : public BhvModifier, public hkABITargetSensingFields {
public:
    BHV_DECLARE_CLASS(hkABICustomTargetRigidBodyModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
};

class hkABICustomReachTowardTargetModifier : public BhvModifier, public hkABIReachTowardTargetFields {
public:
    BHV_DECLARE_CLASS(hkABICustomReachTowardTargetModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
};

class hkABICustomMoveBoneTowardTargetModifier : public BhvModifier, public hkABIMoveBoneTowardTargetFields {
public:
    BHV_DECLARE_CLASS(hkABICustomMoveBoneTowardTargetModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
};

class hkABICustomConstrainRigidBodyModifier : public BhvModifier, public hkABIConstrainRigidBodyFields {
public:
    BHV_DECLARE_CLASS(hkABICustomConstrainRigidBodyModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
};

class hkABICustomTimerModifier : public BhvModifier {
public:
    BHV_DECLARE_CLASS(hkABICustomTimerModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;

    float fireTime = 0.0f;  // negative: never
    int32_t timerEvent = -1;  // runtime words
    void* timerEventPayload = nullptr;
    float timeSinceActivate = 0.0f;
};

class hkABICustomAlignBoneModifier : public BhvModifier {
public:
    BHV_DECLARE_CLASS(hkABICustomAlignBoneModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;

    bool keepStartRotation = false;
    uint8_t alignMode = 0;
    bool limitedAlign = false;
    Vec4 alignAxisA{0, 0, 0, 0};
    Vec4 alignAxisB{0, 0, 0, 0};
    Vec4 targetRotation{0, 0, 0, 1};
    float duration = 0.0f;
    float timeSinceActivate = 0.0f;  // runtime
    float pendingTime = 0.0f;
};

class hkABICustomHoldFromBlendingTransitionEffect : public BhvBlendingTransitionEffect {
public:
    BHV_DECLARE_CLASS(hkABICustomHoldFromBlendingTransitionEffect)
    void Finish() override;

    std::vector<BhvQsTransform> heldPose;  // runtime: the frozen from-pose
    BhvQsTransform heldWorldFromModel;
    const void* poseSource = nullptr;
    bool capturing = false;
};

class hkABICustomClimbMountingPredicate : public BhvCondition {
public:
    BHV_DECLARE_CLASS(hkABICustomClimbMountingPredicate)
    void Describe(BhvFieldVisitor& v) override;
    // While the first sensing modifier is active and the first target holds a body.
    bool IsTrue(const BhvContext& context) const override;

    BhvRef<hkABICustomTargetRigidBodyModifier> senseModifierA;
    BhvRef<hkABICustomTargetRigidBodyModifier> senseModifierB;
    BhvRef<hkABICustomTarget> targetA;
    BhvRef<hkABICustomTarget> targetB;
};

// Registers the game's node classes with the class registry (again is harmless) and says how many
// the registry holds. Start-up calls it once, before the first behaviour file loads.
int32_t RegisterBehaviourNodeClasses();
// The classes, in registration order.
int32_t BehaviourNodeClassCount();
const char* BehaviourNodeClassName(int32_t i);
