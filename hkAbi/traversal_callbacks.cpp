#include "hkAbi/traversal_callbacks.h"

#include <cmath>

#include "character/character_controller.h"
#include "hkAbi/behaviour_variables.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_numbers.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/position_modifiers.h"
#include "platform/physics/phys_body.h"

using namespace hkabi;

SideLeapStateRecord SideLeapState;

namespace {

// Variables by their numbers (index = number - 1).
constexpr int32_t kVarSwing = 27;          // 28
constexpr int32_t kVarSubmerged = 72;      // 73, integer
constexpr int32_t kVarWaterDepth = 76;     // 77
constexpr int32_t kVarWaterFlag = 85;      // 86
constexpr int32_t kVarClimbInputA = 89;    // 90
constexpr int32_t kVarClimbInputB = 90;    // 91
constexpr int32_t kVarGrabReset = 101;     // 102
constexpr int32_t kVarLeapDistance = 114;  // 115
constexpr int32_t kVarHang = 132;          // 133
constexpr int32_t kVarClimbSpeed = 136;    // 137
constexpr int32_t kVarClimbSpeedScale = 138;  // 139
constexpr float kAlignedCos = 0.9961947f;  // 5 degrees
constexpr float kAlignSlack = 1.001f;

float Var(const BhvContext& context, int32_t index) { return hkABIBehavUtils::getVariableFloat(index, context); }
bool Has(const BhvContext& context, int32_t index) { return hkABIBehavUtils::hasVariable(index, context); }

}  // namespace

bool AlwaysAccept(const BhvContext& context, hkABIRBPositionCharModifier* modifier) {
    (void)context;
    (void)modifier;
    return true;
}

bool IsLeapDistancePositive(const BhvContext& context, hkABIRBPositionCharModifier* modifier) {
    (void)modifier;
    return Var(context, kVarLeapDistance) > 0.0f;
}

bool HangingFreeFilter(const BhvContext& context, hkABIRBPositionCharModifier* modifier) {
    (void)modifier;
    return IsHangingFree(context);
}

bool NotHangingFreeFilter(const BhvContext& context, hkABIRBPositionCharModifier* modifier) {
    (void)modifier;
    return !Has(context, kVarHang) || !IsHangingFree(context);
}

bool Variable133NonZeroFilter(const BhvContext& context, hkABIRBPositionCharModifier* modifier) {
    (void)modifier;
    return Has(context, kVarHang) && Var(context, kVarHang) != 0.0f;
}

bool Variable133BelowOneFilter(const BhvContext& context, hkABIRBPositionCharModifier* modifier) {
    (void)modifier;
    return Has(context, kVarHang) && Var(context, kVarHang) < 1.0f;
}

bool HasProperty111(const PhysRigidBody* body) { return body && body->HasProperty(kPropertyEdgeEnd); }

bool* RequireProperty111Candidate(bool* out, hkABIRBSenseModifier* modifier, const BhvContext& context,
                                  BhvGeneratorOutput& output, PhysRigidBody* body, const BehaviourTransform& origin,
                                  const Vec4& targetPoint, const Vec4& referenceDirection, const Vec4& forward,
                                  bool backSide) {
    (void)modifier, (void)context, (void)output, (void)origin, (void)targetPoint, (void)referenceDirection;
    (void)forward, (void)backSide;
    *out = HasProperty111(body);
    return out;
}

bool* MountGateCallBack(bool* out, hkABISenseBaseModifier* modifier, const BhvContext& context,
                        BhvGeneratorOutput& output) {
    (void)modifier;
    (void)output;
    *out = CanGrabNow(context, false, 1.5f);
    return out;
}

bool IsNotInState214Or219(const BhvContext& context) {
    return !hkABIBehavUtils::isInState(context, 214) && !hkABIBehavUtils::isInState(context, 219);
}

bool IsHangingFree(const BhvContext& context) { return Var(context, kVarHang) > 0.95f; }

bool IsHangSwinging(const BhvContext& context, BhvGeneratorOutput& output, bool checkBit31) {
    if (Var(context, kVarHang) < 1.0f) return false;
    if (checkBit31 && hkABIBehavUtils::testControlBit(context, 31)) return false;
    const float swing = Var(context, kVarSwing);
    if (Has(context, kVarSwing) && (swing < 0.35f || swing > 0.65f)) return true;
    const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(context, false);
    const PhysRigidBody* pelvis = map ? hkABIBehavUtils::getRagdollBody(context, map->pelvis) : nullptr;
    if (!pelvis) return false;
    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(context, output, forward, right, up);
    return std::fabs(Dot(forward, V4(pelvis->GetLinearVelocity()))) > 1.0f;
}

bool CanGrabNow(const BhvContext& context, bool dangle, float limit) {
    if (dangle) return !(Has(context, kVarHang) && Var(context, kVarHang) > 0.00001f);
    return !(hkABIBehavUtils::getVariableInt(kVarSubmerged, context) > 0 && Var(context, kVarWaterFlag) > 0.0f &&
             Var(context, kVarWaterDepth) > limit);
}

bool IsNotLongAirborne(const BhvContext& context) {
    const CharacterController* c = hkABIBehavUtils::getController(context);
    return !(c && c->airborneTime > 0.25f);
}

float GetClimbRate(const BhvContext& context) {
    const float rate = (Var(context, kVarSwing) - 0.5f) * 3.0f + 2.0f;
    return rate < 2.0f ? 2.0f : (rate > 5.0f ? 5.0f : rate);
}

void UpdateClimbSpeedVariables(const BhvContext& context) {
    if (!Has(context, kVarClimbSpeed)) return;
    const float a = Var(context, kVarClimbInputA), b = Var(context, kVarClimbInputB);
    float s = std::sqrt(a * a + b * b);
    s = s > 5.0f ? 5.0f : s;
    const float speed = 3.0f + 0.4f * s;
    hkABIBehavUtils::setVariableFloat(kVarClimbSpeed, context, speed);
    hkABIBehavUtils::setVariableFloat(kVarClimbSpeedScale, context, 1.375f + (speed - 3.0f) / 16.0f);
}

void ClearVariable102(const BhvContext& context) { hkABIBehavUtils::setVariableFloat(kVarGrabReset, context, 0.0f); }

SideAxisAlignment CheckSideAxisAlignment(const BhvContext& context, BhvGeneratorOutput& output, const Vec4& axis,
                                         bool negateAxis, bool leftHand) {
    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(context, output, forward, right, up);
    const float d = Dot(negateAxis ? Scale(axis, -1.0f) : axis, leftHand ? Scale(right, -1.0f) : right);
    SideAxisAlignment result;
    result.aligned = d >= kAlignedCos && d <= kAlignSlack;
    result.opposed = d >= -kAlignSlack && d <= -kAlignedCos;
    return result;
}

void ConfigureHangPositionerBase(hkABIRBPositionCharModifier& m) {
    m.targetPointMode = 1;
    m.singleTarget = true;
    m.axisOffsets = Vec4{kPositionFreeAxis + 1.0f, -0.525f, -1.125f, 0.0f};
    m.blendDuration = 1e23f;
    m.continuous = true;
    m.maxStepDistance = 0.05f;
}
