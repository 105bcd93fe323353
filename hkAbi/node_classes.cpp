// The stored fields of the game's graph-loaded node classes, what loading resets, and their
// registration.
#include "hkAbi/node_classes.h"

#include <algorithm>

#include "app/core/console.h"
#include "platform/behaviour/bhv_node.h"
#include "platform/behaviour/bhv_object.h"

namespace {

// An 8-bit field is stored as a 32-bit one; a wider value keeps its low bits.
template <class T>
void Byte(BhvFieldVisitor& v, const char* name, T& field) {
    int32_t word = field;
    v.Int32(name, word);
    field = T(word);
}

// A fixed array is stored as an array field; of a longer stored array the first elements are taken,
// a shorter one leaves the rest as they were.
void Int16s(BhvFieldVisitor& v, const char* name, int16_t* values, size_t n) {
    std::vector<int16_t> a(values, values + n);
    v.Int16Array(name, a);
    std::copy_n(a.begin(), std::min(a.size(), n), values);
}

void Bools(BhvFieldVisitor& v, const char* name, bool* values, size_t n) {
    std::vector<uint8_t> a(values, values + n);
    v.BoolArray(name, a);
    for (size_t i = 0; i < std::min(a.size(), n); ++i) values[i] = a[i] != 0;
}

}  // namespace

// --- Shared fields ---

void hkABITargetSensingFields::DescribeFields(BhvFieldVisitor& v, bool climbing) {
    Byte(v, "directionMode", directionMode);
    v.Int32("collisionFilterInfo", collisionFilterInfo);
    v.Bool("keepTarget", keepTarget);
    if (climbing) v.Bool("keepWhilePartnerDiffers", keepWhilePartnerDiffers);
    v.Float("senseRange", senseRange);
    v.Float("maxHeight", maxHeight);
    v.Bool("coneUsesHitPoint", coneUsesHitPoint);
    if (climbing) v.Bool("coneFromReferenceBody", coneFromReferenceBody);
    v.Float("coneAngle", coneAngle);
    v.Int32("referenceBone", referenceBone);
    v.Bool("referenceFromRagdoll", referenceFromRagdoll);
    v.Vector("originOffset", originOffset);
    v.Vector("senseDirection", senseDirection);
    Byte(v, "eventMode", eventMode);
    v.Int32("requiredProperty", requiredProperty);
    Byte(v, "offsetMode", offsetMode);
    v.Bool("extrapolateOrigin", extrapolateOrigin);
    if (climbing) {
        v.Bool("acceptMovingBodies", acceptMovingBodies);
        v.Bool("requireProperty106", requireProperty106);
        v.Float("minHeight", minHeight);
        v.Int32("stickAxisA", stickAxisA);
        v.Int32("stickAxisB", stickAxisB);
        v.Bool("requireBodyLink", requireBodyLink);
        v.Float("startDelay", startDelay);
        v.Float("partnerSeparation", partnerSeparation);
        v.Bool("checkLineOfSight", checkLineOfSight);
    }
    v.Ref("target", target);
}

void hkABITargetSensingFields::ResetRuntime() {
    targetEvent = bodyCharacterEvent = -1;
    targetEventPayload = bodyCharacterEventPayload = nullptr;
    timeSinceSense = timeSinceActivate = 0.0f;
    eventSent = isActive = false;
    enableFlag = nullptr;
    stickInputA = stickInputB = nullptr;
    stickReference = nullptr;
    sensePassCount = 0;
}

void hkABIReachTowardTargetFields::DescribeFields(BhvFieldVisitor& v, bool climbing) {
    v.Ref("target", target);
    v.Float("handSeparation", handSeparation);
    v.Float("maxReach", maxReach);
    v.Float("blendInRate", blendInRate);
    v.Float("blendOutRate", blendOutRate);
    v.Float("ikFadeOutDuration", ikFadeOutDuration);
    v.Float("followSpeed", followSpeed);
    v.Bool("alwaysFullReach", alwaysFullReach);
    v.Bool("latchOnLoss", latchOnLoss);
    if (climbing) {
        v.Float("fixedWeight", fixedWeight);
        v.Bool("keepHandPositions", keepHandPositions);
    }
    Int16s(v, "handIndices", handIndices, 2);
    Bools(v, "handEnabled", handEnabled, 2);
}

void hkABIReachTowardTargetFields::ResetRuntime() {
    currentBody = nullptr;
    reachPoint = Vec4{0, 0, 0, 0};
    reachWeight = pendingTime = 0.0f;
    releasing = latched = changingBody = false;
}

void hkABIMoveBoneTowardTargetFields::DescribeFields(BhvFieldVisitor& v) {
    Byte(v, "moveTargetMode", moveTargetMode);
    v.Int32("movedBone", movedBone);
    v.Int32("poseBone", poseBone);
    v.Float("duration", duration);
    Byte(v, "moveFlags", moveFlags);
    v.Vector("alignAxis", alignAxis);
    v.Vector("facingAxis", facingAxis);
    v.Bool("extrapolateTarget", extrapolateTarget);
    v.Ref("target", target);
    v.Vector("startPoint", startPoint);
    v.Quaternion("startRotation", startRotation);
    v.Quaternion("targetRotation", targetRotation);
    v.Quaternion("alignRotation", alignRotation);
    v.Bool("usePose", usePose);
}

void hkABIMoveBoneTowardTargetFields::ResetRuntime() {
    cachedBody = nullptr;
    localTargetPoint = targetNormal = currentPoint = Vec4{0, 0, 0, 0};
    endEvent = -1;
    endEventPayload = nullptr;
    timeSinceActivate = pendingTime = 0.0f;
    movedTransform = BhvQsTransform{};
    movedTransform.scale = Vec4{1, 1, 1, 0};
}

void hkABIConstrainRigidBodyFields::DescribeFields(BhvFieldVisitor& v, bool climbing) {
    v.Int32("constrainedBone", constrainedBone);
    v.Bool("breakable", breakable);
    v.Float("breakThreshold", breakThreshold);
    Byte(v, "pivotMode", pivotMode);
    Byte(v, "constraintType", constraintType);
    if (climbing) {
        Byte(v, "angleCheckBone", angleCheckBone);
        v.Vector("angleCheckOffset", angleCheckOffset);
        v.Float("maxAngle", maxAngle);
        v.Vector("angleReference", angleReference);
        v.Float("pullImpulse", pullImpulse);
        v.Float("maxAttachDistance", maxAttachDistance);
        v.Float("minAttachDistance", minAttachDistance);
        v.Float("maxHeightDifference", maxHeightDifference);
        v.Float("minHeightDifference", minHeightDifference);
        v.Float("hingeMinAngle", hingeMinAngle);
        v.Float("hingeMaxAngle", hingeMaxAngle);
        v.Vector("hingeAxis", hingeAxis);
        v.Float("attachDelay", attachDelay);
    }
    v.Ref("target", target);
}

void hkABIConstrainRigidBodyFields::ResetRuntime() {
    releaseEvent = -1;
    releaseEventPayload = nullptr;
    constraint = nullptr;
    breakListener = nullptr;
    releaseRequested = false;
    timeSinceActivate = 0.0f;
}

// --- The climbing family ---

void hkABIClimbTargetRigidBodyModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    DescribeFields(v, true);
}
void hkABIClimbTargetRigidBodyModifier::Finish() {
    ResetAttachedState();
    ResetRuntime();
}

void hkABIClimbReachTowardTargetModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    DescribeFields(v, true);
}
void hkABIClimbReachTowardTargetModifier::Finish() {
    ResetAttachedState();
    ResetRuntime();
}

void hkABIClimbMoveBoneTowardTargetModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    DescribeFields(v);
}
void hkABIClimbMoveBoneTowardTargetModifier::Finish() {
    ResetAttachedState();
    ResetRuntime();
}

void hkABIClimbConstrainRigidBodyModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    DescribeFields(v, true);
}
void hkABIClimbConstrainRigidBodyModifier::Finish() {
    ResetAttachedState();
    ResetRuntime();
}

void hkABIPositionCharModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    v.Float("blendDuration", blendDuration);
    v.Float("offsetAlong", offsetAlong);
    v.Float("offsetAcross", offsetAcross);
    v.Float("offsetUp", offsetUp);
    v.Float("yawOffset", yawOffset);
    v.Float("startTime", startTime);
    v.Bool("continuous", continuous);
    v.Float("continuousWeight", continuousWeight);
    v.Float("continuousUntil", continuousUntil);
    v.Float("maxStepDistance", maxStepDistance);
    v.Float("maxStepAngle", maxStepAngle);
    v.Bool("stopWhenHeld", stopWhenHeld);
    v.Bool("releaseTargetsAtEnd", releaseTargetsAtEnd);
    v.Float("timeSinceActivate", timeSinceActivate);
    v.Bool("needsTarget", needsTarget);
    v.Vector("startPosition", startPosition);
    v.Vector("m_vTargetOffset", m_vTargetOffset);
    v.Vector("appliedOffset", appliedOffset);
    v.Float("startAngle", startAngle);
    v.Float("turnAngle", turnAngle);
    v.Float("appliedTurn", appliedTurn);
    v.Ref("targetA", targetA);
    v.Ref("targetB", targetB);
    v.Bool("isActive", isActive);
    v.Float("blendWeight", blendWeight);
}
void hkABIPositionCharModifier::Finish() {
    ResetAttachedState();
    rotationOut = nullptr;
    rotationOutValid = nullptr;
    positionOut = nullptr;
    positionOutValid = nullptr;
}

void hkABIClimbMountingPredicate::Describe(BhvFieldVisitor& v) {
    v.Bool("checkFacing", checkFacing);
    v.Float("maxFacingAngle", maxFacingAngle);
    v.Float("sideSign", sideSign);
    v.Ref("senseModifierA", senseModifierA);
    v.Ref("senseModifierB", senseModifierB);
    v.Ref("targetA", targetA);
    v.Ref("targetB", targetB);
    v.Float("alongMin", alongMin);
    v.Float("alongMax", alongMax);
    v.Float("heightMin", heightMin);
    v.Float("heightMax", heightMax);
    v.VectorArray("rayStarts", rayStarts);
    v.VectorArray("rayEnds", rayEnds);
}
void hkABIClimbMountingPredicate::Finish() {
    ResetPredicateWords();
    requestKind = -1;
    controller = nullptr;
}
bool hkABIClimbMountingPredicate::IsTrue(const BhvContext&) const { return false; }

// --- The custom family ---

void hkABICustomTargetRigidBodyModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    DescribeFields(v, false);
}
void hkABICustomTargetRigidBodyModifier::Finish() { ResetRuntime(); }

void hkABICustomReachTowardTargetModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    DescribeFields(v, false);
}
void hkABICustomReachTowardTargetModifier::Finish() { ResetRuntime(); }

void hkABICustomMoveBoneTowardTargetModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    DescribeFields(v);
}
void hkABICustomMoveBoneTowardTargetModifier::Finish() { ResetRuntime(); }

void hkABICustomConstrainRigidBodyModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    DescribeFields(v, false);
}
void hkABICustomConstrainRigidBodyModifier::Finish() { ResetRuntime(); }

void hkABICustomTimerModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    v.Float("fireTime", fireTime);
}
void hkABICustomTimerModifier::Finish() {
    timerEvent = -1;
    timerEventPayload = nullptr;
    timeSinceActivate = 0.0f;
}

void hkABICustomAlignBoneModifier::Describe(BhvFieldVisitor& v) {
    BhvModifier::Describe(v);
    v.Bool("keepStartRotation", keepStartRotation);
    Byte(v, "alignMode", alignMode);
    v.Bool("limitedAlign", limitedAlign);
    v.Vector("alignAxisA", alignAxisA);
    v.Vector("alignAxisB", alignAxisB);
    v.Quaternion("targetRotation", targetRotation);
    v.Float("duration", duration);
}
void hkABICustomAlignBoneModifier::Finish() { timeSinceActivate = pendingTime = 0.0f; }

void hkABICustomHoldFromBlendingTransitionEffect::Finish() {
    BhvBlendingTransitionEffect::Finish();
    heldPose.clear();
    heldWorldFromModel = BhvQsTransform{};
    poseSource = nullptr;
    capturing = false;
}

void hkABICustomClimbMountingPredicate::Describe(BhvFieldVisitor& v) {
    v.Ref("senseModifierA", senseModifierA);
    v.Ref("senseModifierB", senseModifierB);
    v.Ref("targetA", targetA);
    v.Ref("targetB", targetB);
}
bool hkABICustomClimbMountingPredicate::IsTrue(const BhvContext&) const {
    return targetA && targetA->rigidBody && senseModifierA && senseModifierA->isActive;
}

// --- Registration ---

namespace {

template <class T>
BhvObject* Create() {
    return new T();
}

struct NodeClass {
    const char* name;
    BhvObject* (*create)();
};

#define HKABI_NODE_CLASS(T) {T::kClassName, Create<T>}
const NodeClass kNodeClasses[] = {
    HKABI_NODE_CLASS(hkABIClimbTargetRigidBodyModifier),
    HKABI_NODE_CLASS(hkABIClimbReachTowardTargetModifier),
    HKABI_NODE_CLASS(hkABIPositionCharModifier),
    HKABI_NODE_CLASS(hkABIClimbConstrainRigidBodyModifier),
    HKABI_NODE_CLASS(hkABIClimbMoveBoneTowardTargetModifier),
    HKABI_NODE_CLASS(hkABICustomTarget),
    HKABI_NODE_CLASS(hkABICustomConstrainRigidBodyModifier),
    HKABI_NODE_CLASS(hkABICustomMoveBoneTowardTargetModifier),
    HKABI_NODE_CLASS(hkABICustomTargetRigidBodyModifier),
    HKABI_NODE_CLASS(hkABICustomReachTowardTargetModifier),
    HKABI_NODE_CLASS(hkABICustomAlignBoneModifier),
    HKABI_NODE_CLASS(hkABICustomHoldFromBlendingTransitionEffect),
    HKABI_NODE_CLASS(hkABICustomTimerModifier),
    HKABI_NODE_CLASS(hkABICustomClimbMountingPredicate),
    HKABI_NODE_CLASS(hkABIClimbMountingPredicate),
};
#undef HKABI_NODE_CLASS
constexpr int32_t kNodeClassCount = int32_t(sizeof kNodeClasses / sizeof kNodeClasses[0]);

}  // namespace

int32_t RegisterBehaviourNodeClasses() {
    BhvClassRegistry& registry = BhvClassRegistry::Get();
    int32_t added = 0, known = 0;
    for (const NodeClass& c : kNodeClasses) {
        added += registry.Register(c.name, c.create);
        if (registry.Find(c.name)) ++known;
    }
    if (added > 0) ConsolePrint("Behaviour: %d game node classes registered\n", int(known));
    return known;
}

int32_t BehaviourNodeClassCount() { return kNodeClassCount; }

const char* BehaviourNodeClassName(int32_t i) { return i >= 0 && i < kNodeClassCount ? kNodeClasses[i].name : nullptr; }
