#pragma once
// The game's behaviour node classes that the animators place in graph files: the climbing and
// custom modifier families, the target sensing modifiers, the graph-loaded positioner, the
// mounting conditions and the hold-from-blending transition effect. Every one is registered with
// the runtime's class registry by its exact name before the first behaviour file loads; a file
// gives the parameters, and loading (Finish) resets the runtime words: the attached state to none,
// every event id to -1 and its payload, every external pointer, body and clock to none or 0.
//
// Fields that index the character's skeletons and tables come from the file: at its first
// activation (first test, for a condition) a node holds them to the character it runs for, and one
// that does not fit is disabled (it passes the pose through, a condition answers false) and named
// once on the console.
//
// Threads: the character's behaviour step (main thread, character write lock); constraints and
// impulses go through the physics world of the behaviour context.
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/maths.h"
#include "hkAbi/body_queries.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/node_bases.h"
#include "platform/behaviour/bhv_node.h"
#include "platform/behaviour/bhv_transform.h"
#include "platform/physics/phys_constraints.h"

class BhvGraph;
class CharacterController;
class PhysConstraintInstance;
class PhysRigidBody;
class PhysWorld;

// What every graph-loaded node does before its first step for a character: hold the file's indices
// to that character, and stay off when they do not fit.
class hkABILoadedFieldCheck {
public:
    // The node's indices against the character: empty when they fit, else what does not.
    using Check = std::string (*)(const void* node, const BhvContext& context);
    // True while the node may run: at the first call the check runs, and a failure is named once.
    bool Passes(const void* node, const char* className, const std::string& nodeName, const BhvContext& context,
                Check check);
    bool Failed() const { return m_state == kFailed; }
    void Reset() { m_state = kUnchecked; }

private:
    enum State : uint8_t { kUnchecked, kPassed, kFailed };
    State m_state = kUnchecked;
};

// A modifier of the files: disabled (enable false) by a failed check at its first activation.
class hkABIGraphModifier : public BhvModifier {
    friend std::string CheckGameNodeFields(BhvObject& node, const BhvContext& context);
// The same over every game node of a graph and the graphs it references: "NAME (CLASS): what", one
// line a node that does not fit.
std::vector<std::string> CheckGameNodes(BhvGraph* graph, const BhvContext& context);

protected:
    // False when the node is off (by the file, or now by its check): the activation does nothing.
    bool BeginActivation(const BhvContext& context);
    // What the check asks of this class (none by default).
    virtual std::string CheckLoadedFields(const BhvContext& context) const {
        (void)context;
        return {};
    }
    hkABILoadedFieldCheck m_fieldCheck;
};

// The kit's breakable-constraint listener of the constraint modifiers; the node polls `broken`.
class hkABIClimbBreakConstraintListener : public PhysBreakableListener {
public:
    void ConstraintBroken(PhysConstraintInstance* instance) override {
        (void)instance;
        broken = true;
    }
    bool broken = false;
};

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
    std::string CheckFields(const BhvContext& context) const;
    void ActivateSensing(bool climbing);
    void UpdateSensing(const BhvContext& context, float timestep, bool climbing);
    // The sensing pass (modify): the target kept, or released and sensed again.
    void Sense(const BhvContext& context, BhvGeneratorOutput& output, bool climbing);

private:
    bool Accepts(const BhvContext& context, const PhysRigidBody* body, const Vec4& hitPoint, const Vec4& origin,
                 const Vec4& coneStart, const Vec4& direction, const Vec4& up, const PhysRigidBody* reference,
                 bool partnerTest, bool climbing) const;
    hkABISphereQuery m_query;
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
    std::string CheckFields() const;
    // Activate: no body, no reach; `releasing` stays.
    void ActivateReach();
    // The reach pass (modify); the custom form has no fixed weight and keeps no hand positions.
    void Reach(const BhvContext& context, BhvGeneratorOutput& output, bool climbing);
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

    bool endEventSent = false;  // runtime: the end event goes once per activation

    void DescribeFields(BhvFieldVisitor& v);
    void ResetRuntime();
    std::string CheckFields(const BhvContext& context) const;
    void ActivateMove();
    // The end event once duration has passed: after emptying the queue (climbing form) or behind it.
    void UpdateMove(const BhvContext& context, float timestep, bool emptyQueueFirst);
    void ModifyMove(const BhvContext& context, BhvGeneratorOutput& output);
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
    bool released = false;  // runtime: released in this activation (made and raised no more)

    hkABIConstrainRigidBodyFields() = default;
    ~hkABIConstrainRigidBodyFields() { DropConstraint(); }
    hkABIConstrainRigidBodyFields(const hkABIConstrainRigidBodyFields&) = delete;
    hkABIConstrainRigidBodyFields& operator=(const hkABIConstrainRigidBodyFields&) = delete;

    void DescribeFields(BhvFieldVisitor& v, bool climbing);
    void ResetRuntime();
    std::string CheckFields(const BhvContext& context, bool climbing) const;
    // Makes the constraint when none exists and the target holds a body: the climbing form after its
    // delay and within its distance and height ranges (a pull toward the body while too far), to the
    // body the target body links to; the custom form at once, with its fixed hinge.
    void MakeConstraint(const BhvContext& context, bool climbing);
    // Out of the world when in one, released, and the listener discarded.
    void DropConstraint();
};

// --- The climbing family ---

// The four kit slots of a graph-loaded modifier, and the check of its loaded fields.
#define HKABI_MODIFIER_SLOTS                                                     \
    void Activate(const BhvContext& context) override;                          \
    void Update(const BhvContext& context, float timestep) override;            \
    void Deactivate(const BhvContext& context) override;                        \
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override; \
    std::string CheckLoadedFields(const BhvContext& context) const override;

class hkABIClimbTargetRigidBodyModifier : public hkABIGraphModifier,
                                          public hkABIClimbBaseModifer,
                                          public hkABITargetSensingFields {
public:
    BHV_DECLARE_CLASS(hkABIClimbTargetRigidBodyModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
    HKABI_MODIFIER_SLOTS
};

class hkABIClimbReachTowardTargetModifier : public hkABIGraphModifier,
                                            public hkABIClimbBaseModifer,
                                            public hkABIReachTowardTargetFields {
public:
    BHV_DECLARE_CLASS(hkABIClimbReachTowardTargetModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
    HKABI_MODIFIER_SLOTS
};

class hkABIClimbMoveBoneTowardTargetModifier : public hkABIGraphModifier,
                                               public hkABIClimbBaseModifer,
                                               public hkABIMoveBoneTowardTargetFields {
public:
    BHV_DECLARE_CLASS(hkABIClimbMoveBoneTowardTargetModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
    HKABI_MODIFIER_SLOTS
};

class hkABIClimbConstrainRigidBodyModifier : public hkABIGraphModifier,
                                             public hkABIClimbBaseModifer,
                                             public hkABIConstrainRigidBodyFields {
public:
    BHV_DECLARE_CLASS(hkABIClimbConstrainRigidBodyModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
    HKABI_MODIFIER_SLOTS
    // Whether a release is due this update (the angle test, a break with an event to raise, or the
    // water manipulation's exit running for more than a second).
    bool ReleaseDue(const BhvContext& context) const;
};

// The graph-loaded positioner: its fields all come from the file; loading resets the attached state
// and the external pointers, which the graph's owner sets (null: no output).
class hkABIPositionCharModifier : public hkABIGraphModifier, public hkABIClimbBaseModifer {
public:
    BHV_DECLARE_CLASS(hkABIPositionCharModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;
    // The world offset and turn toward the two target bodies; false ends the step (an offset
    // longer than 5).
    bool ComputeOffset(const BhvContext& context, BhvGeneratorOutput& output);

    float blendDuration = 0.0f;
    float offsetAlong = 0.0f;  // above 100000 clears the x component of the offset
    float offsetAcross = 0.0f;  // ... the y component
    float offsetUp = 0.0f;      // ... the z component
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
    bool ClonesWithGraph() const override { return true; }
    // Both hand targets from one sensing pass, a sensible span, the character on the right side
    // and facing the grab, free space around it; a mount hands requestKind to the controller.
    bool IsTrue(const BhvContext& context) const override;

    bool checkFacing = false;
    int32_t requestKind = -1;      // runtime: the request handed to the controller on a mount
    float maxFacingAngle = 0.0f;   // degrees
    float sideSign = 0.0f;
    BhvRef<hkABIClimbTargetRigidBodyModifier> senseModifierA;
    BhvRef<hkABIClimbTargetRigidBodyModifier> senseModifierB;
    BhvRef<hkABICustomTarget> targetA;
    BhvRef<hkABICustomTarget> targetB;
    CharacterController* controller = nullptr;  // runtime
    float alongMin = 0.0f, alongMax = 0.0f;
    float heightMin = 0.0f, heightMax = 0.0f;
    std::vector<Vec4> rayStarts;  // probe rays in grab-line coordinates
    std::vector<Vec4> rayEnds;

    // Unequal probe ray lists.
    std::string CheckLoadedFields() const;

private:
    bool FreeSpace(const Vec4& a, const Vec4& b, bool sameBody) const;
    mutable hkABILoadedFieldCheck m_fieldCheck;
};

// --- The custom family ---

class hkABICustomTargetRigidBodyModifier : public hkABIGraphModifier, public hkABITargetSensingFields {
public:
    BHV_DECLARE_CLASS(hkABICustomTargetRigidBodyModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
    HKABI_MODIFIER_SLOTS
};

class hkABICustomReachTowardTargetModifier : public hkABIGraphModifier, public hkABIReachTowardTargetFields {
public:
    BHV_DECLARE_CLASS(hkABICustomReachTowardTargetModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
    HKABI_MODIFIER_SLOTS
};

class hkABICustomMoveBoneTowardTargetModifier : public hkABIGraphModifier, public hkABIMoveBoneTowardTargetFields {
public:
    BHV_DECLARE_CLASS(hkABICustomMoveBoneTowardTargetModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
    HKABI_MODIFIER_SLOTS
};

// Made once at activate, removed at deactivate.
class hkABICustomConstrainRigidBodyModifier : public hkABIGraphModifier, public hkABIConstrainRigidBodyFields {
public:
    BHV_DECLARE_CLASS(hkABICustomConstrainRigidBodyModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
    void Activate(const BhvContext& context) override;
    void Deactivate(const BhvContext& context) override;
    std::string CheckLoadedFields(const BhvContext& context) const override;
};

// Raises one event when the state has run for fireTime.
class hkABICustomTimerModifier : public hkABIGraphModifier {
public:
    BHV_DECLARE_CLASS(hkABICustomTimerModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;

    float fireTime = 0.0f;  // negative: never
    int32_t timerEvent = -1;  // runtime words
    void* timerEventPayload = nullptr;
    float timeSinceActivate = 0.0f;
};

// Turns the character's world rotation toward targetRotation over duration.
class hkABICustomAlignBoneModifier : public hkABIGraphModifier {
public:
    BHV_DECLARE_CLASS(hkABICustomAlignBoneModifier)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;
    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Modify(const BhvContext& context, BhvGeneratorOutput& output) override;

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

// Blends from a frozen copy of the from-state's pose: the from-state is generated once, at the
// first generate, and no more.
class hkABICustomHoldFromBlendingTransitionEffect : public BhvBlendingTransitionEffect {
public:
    BHV_DECLARE_CLASS(hkABICustomHoldFromBlendingTransitionEffect)
    void Finish() override;
    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    void Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) override;
    // Both states while capturing, then only the to-state.
    int32_t ActiveChildCount() const override;
    BhvGenerator* ActiveChild(int32_t i) const override;

    std::vector<BhvQsTransform> heldPose;  // runtime: the frozen from-pose (48 bytes a bone)
    BhvQsTransform heldWorldFromModel;
    const void* poseSource = nullptr;
    bool capturing = false;

private:
    BhvGeneratorOutput m_held;  // the held pose as the from-state's output, sized like the output
};

class hkABICustomClimbMountingPredicate : public BhvCondition {
public:
    BHV_DECLARE_CLASS(hkABICustomClimbMountingPredicate)
    void Describe(BhvFieldVisitor& v) override;
    bool ClonesWithGraph() const override { return true; }
    // While the first sensing modifier is active and the first target holds a body.
    bool IsTrue(const BhvContext& context) const override;

    BhvRef<hkABICustomTargetRigidBodyModifier> senseModifierA;
    BhvRef<hkABICustomTargetRigidBodyModifier> senseModifierB;
    BhvRef<hkABICustomTarget> targetA;
    BhvRef<hkABICustomTarget> targetB;
};

#undef HKABI_MODIFIER_SLOTS

// The game's nodes a graph holds from its files (modifiers, conditions and transition effects of the
// registered classes, through the graphs it references), each counted once.
struct GameNodeCount {
    int32_t nodes = 0;
    int32_t classes = 0;
};
GameNodeCount CountGameNodes(BhvGraph* graph);
// What of a graph-loaded node's file indices does not fit the character (the check of its first
// activation); empty when they fit, or for an object that is no game node.
std::string CheckGameNodeFields(BhvObject& node, const BhvContext& context);
// The same over every game node of a graph and the graphs it references: "NAME (CLASS): what", one
// line a node that does not fit.
std::vector<std::string> CheckGameNodes(BhvGraph* graph, const BhvContext& context);
// The character's graph is set up: its climbing mount conditions probe and request through the
// controller; the player's set-up says how many game nodes its files hold.
void BindGameNodes(CharacterController& controller);

// Registers the game's node classes with the class registry (again is harmless) and says how many
// the registry holds (on the console too, with announce, when it added any). Start-up calls it once,
// before the first behaviour file loads.
int32_t RegisterBehaviourNodeClasses(bool announce = true);
// The classes, in registration order.
int32_t BehaviourNodeClassCount();
const char* BehaviourNodeClassName(int32_t i);
