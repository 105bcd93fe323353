// The water-force modifier.
#include "hkAbi/water_modifiers.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "character/character_controller.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/behaviour_variables.h"
#include "hkAbi/body_queries.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/node_classes.h"
#include "hkAbi/position_modifiers.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/physics/phys_constraints.h"
#include "platform/physics/phys_world.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"

using namespace hkabi;

namespace {

constexpr float kTwoPi = 6.28318531f;
constexpr int32_t kVarSubmergedBones = 72;  // 73: a bit per ragdoll bone under water
constexpr int32_t kVarFlow = 73;            // 74..76
constexpr int32_t kVarWaterInputA = 76;     // 77
constexpr int32_t kVarWaterInputB = 77;     // 78
constexpr int32_t kVarSurfaceAboveHead = 78;  // 79
constexpr int32_t kVarStrain = 79;          // 80
constexpr int32_t kVarStrainAgain = 80;     // 81
constexpr int32_t kVarStrainBlendTime = 81;  // 82
constexpr int32_t kVarOverloadDeadZone = 139;  // 140

bool Has(int32_t index, const BhvContext& context) { return hkABIBehavUtils::hasVariable(index, context); }
float Get(int32_t index, const BhvContext& context) { return hkABIBehavUtils::getVariableFloat(index, context); }
void Set(int32_t index, const BhvContext& context, float v) { hkABIBehavUtils::setVariableFloat(index, context, v); }

float Clamp(float v, float limit) { return std::clamp(v, -limit, limit); }

float BodyZ(const BhvContext& context, int32_t bone, bool& ok) {
    const PhysRigidBody* body = bone >= 0 ? hkABIBehavUtils::getRagdollBody(context, bone) : nullptr;
    ok = ok && body;
    return body ? body->GetCenterOfMassWorld().z : 0.0f;
}

}  // namespace

bool hkABIWaterForceModifier::ReadBlends(const BhvContext& context, float n[3]) const {
    for (int k = 0; k < 3; ++k) {
        if (!Has(kBlendVariables[k], context)) return false;
        const float range = blendHigh[k] - blendLow[k];
        // A blend without a range sits at rest rather than dividing by zero.
        n[k] = range != 0.0f ? (Get(kBlendVariables[k], context) - blendLow[k]) / range * 2.0f - 1.0f : 0.0f;
    }
    return true;
}

void hkABIWaterForceModifier::ResetBlends(const BhvContext& context) const {
    for (int32_t index : kBlendVariables) {
        if (!Has(index, context)) return;
        Set(index, context, 0.5f);
    }
}

void hkABIWaterForceModifier::Activate(const BhvContext& context) {
    timeSinceActivate = 0.0f;
    lastStepTime = 1.0f / 30.0f;
    for (int k = 0; k < 3; ++k) {
        blendOutput[k] = 0.5f;
        blendVelocity[k] = overload[k] = 0.0f;
    }
    knocked = false;
    if (resetOnActivate) ResetBlends(context);
}

void hkABIWaterForceModifier::Deactivate(const BhvContext& context) {
    if (resetOnDeactivate) ResetBlends(context);
}

void hkABIWaterForceModifier::UpdateStrain(const BhvContext& context) const {
    if (!std::any_of(std::begin(strainWeights), std::end(strainWeights), [](float w) { return w > 0.0f; })) return;
    float n[3];
    if (!ReadBlends(context, n)) return;
    float s = 0.0f;
    for (int k = 0; k < 3; ++k)
        if (strainWeights[k] > 0.0f) s = std::max(s, std::fabs(n[k]) * strainWeights[k]);
    // The strain above the dead zone, rescaled to 0..1 over the rest; a dead zone of 1 or more
    // leaves no rest to scale over and writes nothing.
    if (s <= 0.0f || s <= strainDeadZone || strainDeadZone >= 1.0f) return;
    if (!Has(kVarStrain, context)) return;
    Set(kVarStrain, context, (s - strainDeadZone) / (1.0f - strainDeadZone));
    if (Has(kVarStrainBlendTime, context)) Set(kVarStrainBlendTime, context, strainBlendTime);
}

void hkABIWaterForceModifier::UpdateOverload(const BhvContext& context, float timestep) {
    if (!std::any_of(std::begin(overloadThresholds), std::end(overloadThresholds), [](float t) { return t > 0.0f; }))
        return;
    float n[3];
    if (!ReadBlends(context, n)) return;
    if (Has(kVarOverloadDeadZone, context)) {
        const float z = Get(kVarOverloadDeadZone, context);
        for (float& v : n) v = v < 0.0f ? std::min(v + z, 0.0f) : std::max(v - z, 0.0f);
    }
    float r = 0.0f;
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(n[k]) > overloadThresholds[k]) overload[k] += std::fabs(n[k]) * timestep;
        else overload[k] = std::max(0.0f, overload[k] - overloadDecay * timestep);
        if (overload[k] != 0.0f && overloadCapacity[k] > 0.0f) r = std::max(r, overload[k] / overloadCapacity[k]);
    }
    if (r <= 0.0f) return;
    if (writeOverload && Has(kVarStrain, context) && Has(kVarStrainBlendTime, context)) {
        Set(kVarStrain, context, r);
        if (Has(kVarStrainAgain, context)) Set(kVarStrainAgain, context, r);
        Set(kVarStrainBlendTime, context, r > 1.0f ? overloadBlendTime : strainBlendTime);
    }
    if (knocked || r < 1.0f) return;
    const Vec4 flow = V4(Get(kVarFlow, context), Get(kVarFlow + 1, context), Get(kVarFlow + 2, context));
    const float chance = (Length(flow) - knockMinFlow) / (knockMaxFlow - knockMinFlow);
    const float u = hkABIBehavUtils::randomRange(0.0f, 1.0f);
    if (chance > u && knockEvent != -1) {
        RaiseBehaviourEvent(context, knockEvent, nullptr);
        hkABIBehavUtils::setControlBit(context, 5, true, false);
    } else if (holdBit >= 0 && holdBit < 32 && Has(kBhvVarRequiredBits, context)) {
        const uint32_t bits = uint32_t(hkABIBehavUtils::getVariableInt(kBhvVarRequiredBits, context));
        hkABIBehavUtils::setVariableInt(kBhvVarRequiredBits, context, int32_t(bits | (1u << holdBit)));
    }
    knocked = true;
}

void hkABIWaterForceModifier::Update(const BhvContext& context, float timestep) {
    timeSinceActivate += timestep;
    lastStepTime = timestep;
    if (Has(kBhvVarControlBits, context)) {
        const uint32_t bits = uint32_t(hkABIBehavUtils::getVariableInt(kBhvVarControlBits, context));
        hkABIBehavUtils::setVariableInt(kBhvVarControlBits, context, int32_t(bits | 0x30u));
    }
    UpdateStrain(context);
    UpdateOverload(context, timestep);
}

void hkABIWaterForceModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    for (int32_t index : {kVarWaterInputA, kVarWaterInputB, kVarSurfaceAboveHead, kVarSubmergedBones})
        if (!Has(index, context)) return;
    const int32_t bones = std::min(hkABIBehavUtils::ragdollBoneCount(context), 32);
    const uint32_t under = uint32_t(hkABIBehavUtils::getVariableInt(kVarSubmergedBones, context));
    const uint32_t mask = bones >= 32 ? ~0u : (1u << bones) - 1u;
    const float s = bones > 0 ? float(std::popcount(under & mask)) / float(bones) : 0.0f;
    float n[3];
    if (!ReadBlends(context, n)) return;

    // The surface and the hand heights come from the ragdoll's head and left hand.
    const CharacterController* controller = hkABIBehavUtils::getController(context);
    if (!controller) return;
    const BodyPartMap& parts = controller->ragdollPartMap;
    bool ok = true;
    const float surface = BodyZ(context, parts.head, ok) + Get(kVarSurfaceAboveHead, context);
    const float hand = BodyZ(context, parts.hands.empty() ? -1 : parts.hands[0], ok);
    if (!ok) return;

    const Vec4 flow = V4(Get(kVarFlow, context), Get(kVarFlow + 1, context), Get(kVarFlow + 2, context));
    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(context, output, forward, right, up);
    const Vec4 axes[2] = {Scale(forward, -1.0f), right};
    float goal[3];
    const float wobble = std::sin(kTwoPi * wobbleFrequency * timeSinceActivate);
    for (int j = 0; j < 2; ++j) {
        const float c = Clamp(Dot(flow, axes[j]), maxFlow);
        const float lean = c + wobbleAmplitude * std::fabs(c) * wobble;
        goal[j] = maxFlow != 0.0f ? Clamp(lean, maxFlow) / maxFlow : 0.0f;
    }
    const float g = surface - (hand - handDepthOffset);
    const float range = g > 0.0f ? handDepthRangeAbove : handDepthRangeBelow;
    goal[2] = range > 0.0f ? Clamp(g, range) / range : 0.0f;

    float effort = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float diff = goal[k] - n[k];
        const float rate = k < 2 ? leanRate : diff > 0.0f ? raiseRate : lowerRate;
        const bool outward = k < 2 ? n[k] * diff > 0.0f : diff > 0.0f;
        const float limit = rate * lastStepTime * (outward ? 1.0f + s : 2.0f - s);
        const float step = std::clamp(diff, -limit, limit);
        const float a = k < 2 ? leanSmoothing : step > 0.0f ? raiseSmoothing : lowerSmoothing;
        const float m = (1.0f - a) * step + a * blendVelocity[k] * lastStepTime;
        const float moved = std::clamp(n[k] + m, -1.0f, 1.0f);
        blendVelocity[k] = lastStepTime > 0.0f ? m / lastStepTime : 0.0f;
        const float value = (moved + 1.0f) * 0.5f * (blendHigh[k] - blendLow[k]) + blendLow[k];
        if (!Has(kBlendVariables[k], context)) return;
        Set(kBlendVariables[k], context, value);
        blendOutput[k] = value;
        effort = std::max(effort, std::fabs((value - 0.5f) * 2.0f));
    }
    // The extra outputs: the three arrays are walked together, by the shortest.
    const size_t count = std::min({effortVariables.size(), effortLow.size(), effortHigh.size()});
    for (size_t j = 0; j < count; ++j) {
        const int32_t index = effortVariables[j];
        if (!Has(index, context)) break;
        Set(index, context, effortLow[j] + (effortHigh[j] - effortLow[j]) * effort);
    }
}

namespace {

BhvRef<hkABIWaterForceModifier> MakeIdleWaterForce(const char* name) {
    BhvRef<hkABIWaterForceModifier> m = BhvMake<hkABIWaterForceModifier>();
    m->name = name;
    m->resetOnDeactivate = true;
    m->effortVariables.push_back(106);
    m->effortLow.push_back(0.65f);
    m->effortHigh.push_back(1.0f);
    m->overloadThresholds[1] = 0.9f;
    m->overloadCapacity[1] = 2.0f;
    return m;
}

}  // namespace

void InjectGrabIdleWaterForce(CharacterController& controller) {
    BhvRef<hkABIWaterForceModifier> m = MakeIdleWaterForce("GrabIdleWaterForce");
    m->holdBit = 14;
    static const char* const kPairs[][2] = {{"BehaviorGraph30", "Grab_Water_Idle"},
                                            {"BehaviorGraph38", "Grab_Water_Idle_Pistol"},
                                            {"BehaviorGraph29", "Grab_Ground_Idle"},
                                            {"BehaviorGraph02", "Grab_Ground_Idle_Pistol"}};
    for (const auto& pair : kPairs) hkABIBehavUtils::injectModifier(&controller, pair[0], pair[1], m.Get());
}

void InjectClimbIdleWaterForce(CharacterController& controller) {
    BhvRef<hkABIWaterForceModifier> m = MakeIdleWaterForce("ClimbIdleWaterForce");
    m->blendLow[0] = -0.5f;
    m->blendHigh[0] = 1.5f;
    m->knockEvent = 234;
    m->holdBit = 5;
    hkABIBehavUtils::injectModifier(&controller, "BehaviorGraph31", "Climb_Idle", m.Get());
    hkABIBehavUtils::injectModifier(&controller, "BehaviorGraph32", "Climb_Idle_Pistol", m.Get());
}

// --- The water grab of one hand ---

namespace {

constexpr uint8_t kConstraintBallAndSocket = 0;
constexpr uint8_t kConstraintLimitedHinge = 2;
constexpr uint8_t kConstraintPrismatic = 6;
constexpr int32_t kGrabExitState = 104;
constexpr int32_t kGrabExitEvent = 10;
constexpr float kGrabExitDelay = 0.6f;
constexpr float kGripReach = 0.3f;
constexpr float kGripHeightDifference = 0.75f;
constexpr float kGripAlignment = 0.996194f;  // cos 5 degrees
constexpr float kReleaseLinearSpeed = 5.0f;
constexpr float kReleaseAngularSpeed = 1.0f;
constexpr uint32_t kReleaseBit = 1u << 9;  // of variable 69

Vec4 GrabCentre(const PhysRigidBody* body) { return V4(body->GetCenterOfMassWorld()); }
Vec4 GrabWorldPoint(const PhysRigidBody* body, const Vec4& local) {
    return TransformPoint(FromPhysTransform(body->GetTransform()), local);
}
Vec4 GrabLocalPoint(const PhysRigidBody* body, const Vec4& world) {
    return InverseTransformPoint(FromPhysTransform(body->GetTransform()), world);
}
Vec4 SignedAxis(const PhysRigidBody* body, int32_t i, float sign) {
    return Scale(V4(PhysRotationAxis(body->GetRotation(), i)), sign);
}
bool NoBody(const PhysRigidBody* body) { return reinterpret_cast<uintptr_t>(body->GetUserData()) == ~uintptr_t(0); }
// The body a grab body stands for: the one its user data links, or itself.
PhysRigidBody* HeldBodyOf(const BhvContext& context, PhysRigidBody* body) {
    if (!body->GetUserData()) return body;
    PhysRigidBody* linked = LinkedBody(context.world, body);
    return linked ? linked : body;
}
// Scaled down to the limit when longer.
Vec3 Capped(const Vec3& v, float limit) {
    const float sq = v.x * v.x + v.y * v.y + v.z * v.z;
    if (sq <= limit * limit) return v;
    const float k = limit / std::sqrt(sq);
    return MakeVec3(v.x * k, v.y * k, v.z * k);
}

}  // namespace

hkABIWaterRBInteract2ConstrainMod::hkABIWaterRBInteract2ConstrainMod() = default;

hkABIWaterRBInteract2ConstrainMod::~hkABIWaterRBInteract2ConstrainMod() {
    if (constraint) {
        if (PhysWorld* world = constraint->World()) world->RemoveConstraint(constraint);
        constraint->Release();
    }
    delete breakListener;
}

int32_t hkABIWaterRBInteract2ConstrainMod::Hand(const BhvContext& context) const {
    const CharacterController* c = hkABIBehavUtils::getController(context);
    return c && !c->ragdollPartMap.hands.empty() && constrainedBone == c->ragdollPartMap.hands[0] ? 0 : 1;
}

void hkABIWaterRBInteract2ConstrainMod::Activate(const BhvContext& context) {
    if (CharacterController* c = hkABIBehavUtils::getController(context)) {
        c->manipulationHands[Hand(context)] = -1;
        c->keyframeBlend.resetAll();
    }
    releaseRequested = released = releaseRaised = false;
    timeSinceActivate = lastStepTime = attachedAt = 0.0f;
    gripSteps = 0;
    hkABIBehavUtils::setAuxControlBit(context, 2, true, false);
}

void hkABIWaterRBInteract2ConstrainMod::releaseConstraint(const BhvContext& context) {
    if (constraint) {
        if (PhysWorld* world = constraint->World()) {
            if (PhysRigidBody* held = constraint->BodyB()) {
                held->SetLinearVelocity(Capped(held->GetLinearVelocity(), kReleaseLinearSpeed));
                held->SetAngularVelocity(Capped(held->GetAngularVelocity(), kReleaseAngularSpeed));
            }
            world->RemoveConstraint(constraint);
        }
        constraint->Release();
        constraint = nullptr;
        released = true;
    }
    delete breakListener;
    breakListener = nullptr;
    if (CharacterController* c = hkABIBehavUtils::getController(context)) c->SetHeldWaterBody(nullptr);
}

void hkABIWaterRBInteract2ConstrainMod::Update(const BhvContext& context, float timestep) {
    hkABIBehavUtils::setAuxControlBit(context, 2, true, false);
    bool due = releaseRequested || (breakListener && breakListener->broken && releaseEvent != -1);
    if (constraint) {
        const uint32_t bits = uint32_t(hkABIBehavUtils::getVariableInt(kBhvVarRequiredBits, context));
        due = due || (bits & kReleaseBit) != 0;
    }
    // One release, and one event, per activation: a standing request does not raise it again.
    if (due && !releaseRaised) {
        releaseConstraint(context);
        RaiseBehaviourEvent(context, releaseEvent, releaseEventPayload);
        releaseRaised = true;
    }
    timeSinceActivate += timestep;
    lastStepTime = timestep;
}

void hkABIWaterRBInteract2ConstrainMod::Deactivate(const BhvContext& context) { releaseConstraint(context); }

void hkABIWaterRBInteract2ConstrainMod::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    Attach(context, output);
    if (!constraint || angleCheckBone < 0) return;
    if (hkABIBehavUtils::heldBodyBeyondAngle(context, output, angleCheckBone, constraint->BodyA(), angleCheckOffset,
                                             angleReference, maxAngle))
        releaseRequested = true;
}

void hkABIWaterRBInteract2ConstrainMod::Attach(const BhvContext& context, BhvGeneratorOutput& output) {
    if (hkABIBehavUtils::isInState(context, kGrabExitState) &&
        (released || (!constraint && timeSinceActivate > kGrabExitDelay))) {
        hkABIBehavUtils::setControlBit(context, 5, true, false);
        RaiseBehaviourEvent(context, kGrabExitEvent, nullptr);
        return;
    }
    if (!target || !partnerTarget || !target->rigidBody || !partnerTarget->rigidBody) return;
    if (timeSinceActivate < attachDelay) return;
    if (constraint) {
        ++gripSteps;
        if (timeSinceActivate - attachedAt > handIkFadeOut) return;
    }
    PhysRigidBody* t = target->rigidBody;
    PhysRigidBody* b = hkABIBehavUtils::getRagdollBody(context, constrainedBone);
    CharacterController* controller = hkABIBehavUtils::getController(context);
    if (!b || b == t || !controller || NoBody(t)) return;
    const Vec4 bCentre = GrabCentre(b);
    Vec4 pivot = Scale(Add(bCentre, GrabCentre(t)), 0.5f);
    if (pivotMode == 1) pivot = GrabWorldPoint(t, target->localHitPosition);
    else if (pivotMode == 2) pivot = Scale(Add(bCentre, GrabWorldPoint(t, target->localChildCentre)), 0.5f);

    const int32_t h = Hand(context);
    const BodyPartMap& anim = controller->animationPartMap;
    const int32_t handBone = int32_t(anim.hands.size()) > h ? anim.hands[size_t(h)] : -1;
    const Vec4 animated = hkABIBehavUtils::getBonePosition(output, context, handBone, true);
    const Vec4 pA = target->getPosition(true), pB = partnerTarget->getPosition(true);

    // The grip frame on the held body: up across the pull, out along it.
    PhysRigidBody* linked = HeldBodyOf(context, t);
    // The prismatic form ties the hand to the target's own body.
    PhysRigidBody* held = constraintType == kConstraintPrismatic ? t : linked;
    Vec4 second;
    const Vec4 f = hkABIBehavUtils::pickAxisToward(linked, pA, pB, second);
    Vec4 u = V4(0, 0, 1), x = f;
    float bestZ = -2.0f, bestX = -2.0f;
    for (int32_t i = 0; i < 3; ++i)
        for (float sign : {1.0f, -1.0f}) {
            const Vec4 a = SignedAxis(linked, i, sign);
            if (std::fabs(Dot(a, f)) < 0.001f && a.z > bestZ) bestZ = a.z, u = a;
            if (Dot(a, f) > bestX) bestX = Dot(a, f), x = a;
        }
    const Vec4 y = Cross(x, u);
    const Vec4 grip = Add(V4(t->GetPosition()),
                          Add(Scale(x, gripOffset.x), Add(Scale(y, gripOffset.y), Scale(u, gripOffset.z))));
    const Vec4 d = Sub(grip, bCentre);

    int32_t axisAlong = 0;
    if (constraintType != kConstraintPrismatic) {
        if (!constraint && LengthSquared(V4(held->GetLinearVelocity())) > 0.0f) held->SetLinearVelocity(MakeVec3(0, 0, 0));
        const Vec4 fh = hkABIBehavUtils::pickAxisToward(held, pA, pB, second);
        Vec4 normal = V4(0, 0, 1);
        float nz = -2.0f;
        for (int32_t i = 0; i < 3; ++i)
            for (float sign : {1.0f, -1.0f}) {
                const Vec4 a = SignedAxis(held, i, sign);
                if (std::fabs(Dot(a, fh)) < 0.001f && a.z > nz) nz = a.z, normal = a, axisAlong = int32_t(sign) * (i + 1);
            }
        if (attachedAt > 0.0f || LengthSquared(grip) < 0.001f) return;
        BhvHandIkControlData& ik = output.HandIk(h);
        ik.targetPosition = Vec4{grip.x, grip.y, grip.z, 1.0f};
        ik.targetRotation = Vec4{0, 0, 0, 1};
        ik.targetNormal = normal;
        ik.positionOnFraction = ik.normalOnFraction = 1.0f;
        ik.fadeInDuration = handIkFadeIn;
        ik.fadeOutDuration = handIkFadeOut;
        output.HandIkOnFraction(h) = 1.0f;
        output.MarkWritten(BhvGeneratorOutput::kTrackHandIkControls, 1.0f);
        if (timeSinceActivate < attachTime || constraint) return;
        if (Length(Sub(grip, animated)) > kGripReach) return;
        const Vec4 left = h == 0 ? pA : pB, right = h == 0 ? pB : pA;
        if (std::fabs(left.z - right.z) > kGripHeightDifference) return;
        if (std::fabs(std::asin(std::clamp(fh.z, -1.0f, 1.0f)) - 1.0f) > kGripHeightDifference) return;
    }
    const Vec4 q = hkABIBehavUtils::pickAxisToward(held, pA, pB, second);
    float alignment = -2.0f;
    int32_t axisToward = 0;
    for (int32_t i = 0; i < 3; ++i)
        for (float sign : {1.0f, -1.0f})
            if (const float dot = Dot(SignedAxis(held, i, sign), q); dot > alignment)
                alignment = dot, axisToward = int32_t(sign) * (i + 1);
    if (alignment < kGripAlignment) return;

    controller->manipulationHands[h] = int8_t(constrainedBone);
    if (++gripSteps <= 1 || constraint) return;
    attachedAt = timeSinceActivate;
    // The held body's signed axes toward the pull and up across it, which the hold's motion steers by.
    controller->SetManipulatedBody(held, axisToward, axisAlong);

    const PhysTransform bFrame = b->GetTransform(), hFrame = held->GetTransform();
    PhysConstraint* data = nullptr;
    if (constraintType == kConstraintBallAndSocket) {
        data = PhysConstraint::CreateBallAndSocket();
        data->SetInBodySpace(Vec3FromVec4(GrabLocalPoint(b, pivot)), Vec3FromVec4(GrabLocalPoint(held, pivot)));
    } else if (constraintType == kConstraintLimitedHinge) {
        data = PhysConstraint::CreateLimitedHinge();
        data->SetInWorldSpace(bFrame, hFrame, Vec3FromVec4(pivot), Vec3FromVec4(Normalised(Rotate(held->GetRotation(), hingeAxis))));
        data->SetAngularLimits(hingeMinAngle, hingeMaxAngle);
    } else if (constraintType == kConstraintPrismatic && LengthSquared(d) > 0.0f) {
        data = PhysConstraint::CreatePrismatic();
        data->SetInWorldSpace(bFrame, hFrame, Vec3FromVec4(bCentre), Vec3FromVec4(Normalised(d)));
    }
    if (!data || !context.world) {
        if (data) data->Release();
        return;
    }
    if (breakable) {
        PhysBreakableConstraint* wrapper = PhysBreakableConstraint::Create(data);
        data->Release();
        data = wrapper;
        wrapper->SetThreshold(breakThreshold);
        wrapper->SetRemoveWhenBroken(true);
        breakListener = new hkABIClimbBreakConstraintListener;
        wrapper->SetListener(breakListener);
    }
    constraint = PhysConstraintInstance::Create(b, held, data, 1);
    data->Release();
    if (!constraint) return;
    context.world->AddConstraint(constraint);
    target->holderBone = uint8_t(constrainedBone & 0xff);
}

// --- The water-manipulation positioner's callbacks ---

namespace {
constexpr float kGripAxisAgreement = 0.999f;
constexpr float kGripMinSquared = 0.001f;
}  // namespace

bool WaterGripTargetFilter(const BhvContext& context, hkABIRBPositionCharModifier* modifier) {
    if (!modifier || !modifier->targetA || !modifier->targetB) return true;
    const hkABICustomTarget& a = *modifier->targetA;
    const hkABICustomTarget& b = *modifier->targetB;
    if (a.holderBone != 255 && b.holderBone != 255) return false;
    const Vec4 pA = a.getPosition(true), pB = b.getPosition(true);
    const float dz = pA.z - pB.z;
    PhysRigidBody* linked = a.rigidBody ? LinkedBody(context.world, a.rigidBody) : nullptr;
    if (linked && b.rigidBody && !NoBody(b.rigidBody)) {
        const float t = modifier->lastStepTime < 0.001f ? 0.03f : modifier->lastStepTime;
        const float k = linked->GetMass() * 30.0f * t;
        const Vec4 level = V4(0.0f, 0.0f, -2.5f * k * dz);
        linked->ApplyPointImpulse(Vec3FromVec4(level), Vec3FromVec4(pA));
        linked->ApplyPointImpulse(Vec3FromVec4(Scale(level, -1.0f)), Vec3FromVec4(pB));
        Vec4 second;
        const Vec4 a1 = hkABIBehavUtils::pickAxisToward(linked, pA, pB, second);
        const Vec4 a2 = hkABIBehavUtils::pickAxisInPlane(a1, linked);
        const Vec4 pitch =
            Scale(Normalised(Add(a1, a2)), (std::asin(std::clamp(a1.z, -1.0f, 1.0f)) - 1.0f) * k * 0.125f);
        linked->ApplyPointImpulse(Vec3FromVec4(pitch), Vec3FromVec4(pA));
        linked->ApplyPointImpulse(Vec3FromVec4(pitch), Vec3FromVec4(pB));
    }
    Vec4 forward, right, up;
    hkABIBehavUtils::getModelAxes(context, forward, right, up);
    if (context.character) right = Rotate(BhvQuatNormalize(context.character->worldFromModel.rotation), right);
    const bool accepted = Dot(a.getAxis(true), b.getAxis(true)) >= kGripAxisAgreement &&
                          Dot(Sub(pB, pA), right) >= 0.0f && LengthSquared(pA) >= kGripMinSquared &&
                          LengthSquared(pB) >= kGripMinSquared;
    if (!accepted) RaiseBehaviourEvent(context, kGrabExitEvent, nullptr);
    return accepted;
}

void WaterGripTargetTaken(hkABIRBPositionCharModifier* modifier, const BhvContext& context, BhvGeneratorOutput& output) {
    const CharacterController* controller = hkABIBehavUtils::getController(context);
    if (!modifier || !controller || controller->animationPartMap.neck < 0) return;
    const Vec4 neck =
        hkABIBehavUtils::getBoneTransform(output, context, controller->animationPartMap.neck, true).translation;
    const Vec4 r = Sub(hkABIBehavUtils::getWorldFromModel(context, output).translation, neck);
    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(context, output, forward, right, up);
    modifier->axisOffsets.y = Dot(forward, r) - 0.45f;
    modifier->axisOffsets.z = r.z - 0.1f;
}
