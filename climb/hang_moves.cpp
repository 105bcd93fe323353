#include "climb/hang_moves.h"

#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "character/character_controller.h"
#include "climb/climb_graph.h"
#include "climb/climb_nodes.h"
#include "climb/climb_probes.h"
#include "climb/hang_leaps.h"
#include "climb/vertical_climb.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/position_modifiers.h"
#include "hkAbi/traversal_callbacks.h"
#include "platform/physics/phys_body.h"

using namespace hkabi;

namespace {

struct Direction {
    Vec4 axis;
    int32_t event, stateA, stateB;
    int32_t blockBit;  // the direction is allowed while this bit is clear; -1 for down
};
const Direction kDirections[4] = {{{-1, 0, 0, 0}, 224, 273, 275, 15},
                                  {{0, 0, 1, 0}, 222, 245, 246, 14},
                                  {{1, 0, 0, 0}, 225, 274, 276, 16},
                                  {{0, 0, -1, 0}, 360, 249, 253, -1}};

// The stick within the default 45-degree cone of the direction (character up and right as stick axes).
bool StickToward(const BhvContext& c, const BhvGeneratorOutput& o, const Vec4& axis, float least) {
    hkABIControlPredicate p;
    p.target.mode = kBoneRelTargetFixedAxisInStickCone;
    p.target.axis = axis;
    p.target.stickSumMin = least;
    return p.evaluate(c, o);
}

float PelvisSpeed(const BhvContext& c) {
    const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(c, false);
    const PhysRigidBody* pelvis = map && map->pelvis >= 0 ? hkABIBehavUtils::getRagdollBody(c, map->pelvis) : nullptr;
    return pelvis ? Length(V4(pelvis->GetLinearVelocity())) : 0.0f;
}

const Vec4 kSideAxis[2] = {{-1, 0, 0, 0}, {1, 0, 0, 0}};

bool CheckTarget(const hkABICustomTarget* target, Vec4& p, Vec4& n) {
    p = target->bodyPosition;
    n = target->getAxis(false);
    return hkABIBehavUtils::checkVector(p, "ToCatGripUpCallBack - vTarget", false) &&
           hkABIBehavUtils::checkVector(n, "ToCatGripUpCallBack - vNorm", false);
}

// The orientation test of the corner sensors: the candidate's normal (reversed for the back side)
// within 5 degrees of the character's right (right side) or left, along it or against it.
template <int32_t kSide, bool kAligned>
bool* SideNormalFilterOf(float, float, float, bool* out, hkABIRBSenseModifier*, const BhvContext& c,
                         BhvGeneratorOutput& o, PhysRigidBody* body, const BehaviourTransform&, const Vec4&,
                         const Vec4&, const Vec4&, int32_t side) {
    const Vec4 axis = hkABICustomTarget::BodyAxis(body);
    const SideAxisAlignment a = CheckSideAxisAlignment(c, o, axis, side != 0, kSide == 0);
    *out = kAligned ? a.aligned : a.opposed;
    return out;
}

template <int32_t kSide>
void ShuffleStartOf(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float t) {
    ShuffleStartCallBack(s, c, o, t, kSide);
}
template <int32_t kSide>
void ShuffleBlockedOf(hkABISenseBaseModifier*, const BhvContext& c, BhvGeneratorOutput& o, float) {
    ShuffleBlockedCallBack(c, o, kSide);
}
template <int32_t kSide, int32_t kEvent>
void CornerSenseOf(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float t) {
    CornerSenseCallBack(s, c, o, t, kSide, kEvent);
}

}  // namespace

void ConfigureShuffleSensor(hkABIRBSenseModifier& m, int32_t side, hkABICustomTarget* target) {
    m.setTarget(target);
    m.mode = kBoneRelTargetFixedAxis;
    m.offset = V4(0.5f, 0.0f, 1.15f);
    m.axis = kSideAxis[side ? 1 : 0];
    m.requiredProperties = {102};
    m.maxAngle = 2.35619f;
    m.directionMode = 0;
    m.requireProperty106 = true;
    m.boxMin = side ? V4(0.7f, 0.2f, 0.9f) : V4(-1.2f, 0.2f, 0.9f);
    m.boxMax = side ? V4(1.2f, 0.8f, 1.4f) : V4(-0.7f, 0.8f, 1.4f);
    m.maxTiltAngle = 0.7853982f;
}

void ConfigureCornerSensor(hkABIRBSenseModifier& m, int32_t hand, int32_t kind, hkABICustomTarget* target,
                           const CharacterController& c) {
    m.setTarget(target);
    m.mode = kBoneRelTargetFixedAxis;
    m.bone = int32_t(c.animationPartMap.hands.size()) > hand ? c.animationPartMap.hands[size_t(hand)] : int16_t(-1);
    m.useAnimatedPose = true;
    m.axis = kind == 1 ? V4(1, 0, 0) : V4(-1, 0, 0);
    m.directionAxes[0] = kTargetAxisCharacterForward;
    m.directionAxes[1] = kTargetAxisCharacterRight;
    m.requiredProperties = {102};
    m.directionMode = 0;
    m.maxAngle = 3.14159265f;
    m.requireProperty106 = true;
    m.boxMin = kind == 1 ? V4(-0.8f, 1.15f, 0.9f) : V4(-0.8f, -0.65f, 0.9f);
    m.boxMax = kind == 1 ? V4(0.8f, 1.65f, 1.4f) : V4(0.8f, -0.15f, 1.4f);
    if (hand == 1) m.boxMin.x = 0.1f;
    else m.boxMax.x = -0.1f;
    m.minTiltAngle = 1.48353f;
    m.maxTiltAngle = 1.65806f;
}

void ShuffleStartCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o, float,
                          int32_t side) {
    hkABICustomTarget* target = sensor ? sensor->senseTarget.Get() : nullptr;
    if (!target) return;
    hkABIBehavUtils::setControlBit(c, side ? 16 : 15, true, false);
    Vec4 p, n;
    if (!CheckTarget(target, p, n)) return;
    if (sensor->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        if (!StickToward(c, o, kSideAxis[side ? 1 : 0], 0.0f) || IsHangSwinging(c, o, true)) return;
        if (!IsBodyPathClear(o, c, side != 0, false, true, V4(0, 0, 0))) return;
        if (InAnyState(c, {313, 315}) && sensor->timeSinceActivate < 0.125f) return;
        HoldSensedTarget(sensor);
    }
    if (sensor->holdMode == hkABISenseBaseModifier::kHoldReportSensed) RaiseBehaviourEvent(c, side ? 210 : 209);
}

void ShuffleEndCallBack(hkABISenseBaseModifier*, const BhvContext& c, BhvGeneratorOutput& o, float) {
    if (InAnyState(c, {496})) return;
    if (!CanGrabNow(c, true, 1.5f)) {
        RaiseBehaviourEvent(c, 207);
        return;
    }
    const struct {
        const Direction& dir;
        bool allowed;
        int32_t stopA, stopB;
    } tries[2] = {{kDirections[1], !hkABIBehavUtils::testControlBit(c, 14), 273, 275},
                  {kDirections[3], true, 245, 246}};
    for (int32_t i = 0; i < 2; ++i) {
        if (!tries[i].allowed || !StickToward(c, o, tries[i].dir.axis, 0.0f)) continue;
        if (InAnyState(c, {tries[i].stopA, tries[i].stopB})) return;
        if (i == 0 && !IsAboveHeadClear(o, c)) continue;
        RaiseBehaviourEvent(c, tries[i].dir.event);
        hkABIBehavUtils::setControlBit(c, 15, true, false);
        hkABIBehavUtils::setControlBit(c, 16, true, false);
        return;
    }
    RaiseBehaviourEvent(c, 207);
}

void ShuffleBlockedCallBack(const BhvContext& c, BhvGeneratorOutput& o, int32_t side) {
    if (!IsBodyPathClear(o, c, side != 0, false, true, V4(0, 0, 0))) RaiseBehaviourEvent(c, 207);
}

void CornerSenseCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o, float,
                         int32_t side, int32_t event) {
    hkABICustomTarget* target = sensor ? sensor->senseTarget.Get() : nullptr;
    if (!target) return;
    hkABIBehavUtils::setControlBit(c, side ? 16 : 15, true, false);
    Vec4 p, n;
    if (!CheckTarget(target, p, n)) return;
    if (sensor->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        if (!StickToward(c, o, kSideAxis[side ? 1 : 0], 0.0f) || IsHangSwinging(c, o, true)) return;
        if (!IsBodyPathClear(o, c, side != 0, true, event != 213 && event != 214, p)) return;
        HoldSensedTarget(sensor);
    }
    if (sensor->holdMode == hkABISenseBaseModifier::kHoldReportSensed) RaiseBehaviourEvent(c, event);
}

void ConfigureSideLeapSensor(hkABIRBSenseModifier& m, bool high, hkABICustomTarget* target) {
    m.setTarget(target);
    m.mode = kBoneRelTargetStickDirection;
    m.offset = high ? V4(0.4f, 0.0f, 1.0f) : V4(0.4f, 0.0f, 0.65f);
    m.axis = V4(0, 0, 1);
    m.stickXMin = 0.01f;
    m.requiredProperties = {102};
    m.excludedProperties = high ? std::vector<int32_t>{139, 140} : std::vector<int32_t>{140};
    m.maxAngle = 0.7853982f;
    m.senseRange = 2.98697f;
    m.maxHeight = 2.65f;
    m.directionMode = 0;
    m.requireProperty106 = true;
    m.allowProperty111 = false;
    m.boxMin = high ? V4(-1.25f, -0.5f, 1.16f) : V4(-1.25f, 0.4f, 1.05f);
    m.boxMax = high ? V4(1.25f, 1.0f, 3.15f) : V4(1.25f, 1.0f, 1.15f);
    m.predicate.target.mode = kBoneRelTargetFixedAxisInStickCone;
    m.predicate.target.axis = V4(0, 0, 1);
    m.maxTiltAngle = 0.0872665f;
    m.gateOnPredicate = true;
}

void ConfigurePullUpSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target) {
    ConfigureSideLeapSensor(m, false, target);
    m.mode = kBoneRelTargetFixedAxis;
    m.axis = V4(0, 0, 1);
    m.stickXMin = -100.0f;
    m.predicate.target.mode = kBoneRelTargetFixedAxis;
    m.predicate.target.axis = V4(0, 0, 1);
    m.boxMin.x = -0.25f;
    m.boxMax.x = 0.25f;
    m.allowProperty111 = true;
    m.maxAngle = 3.14159265f;
    m.gateOnPredicate = false;
    m.predicate.requiredBits = 0;
    m.copiedProperties = {131};
}

void HangDirectionCallBack(hkABIControlPredicateModifier*, const BhvContext& c, BhvGeneratorOutput& o) {
    if (!CanGrabNow(c, true, 1.5f) || PelvisSpeed(c) > 1.0f) return;
    const bool idle = InAnyState(c, {214, 219});
    const bool down = InAnyState(c, {249, 253});
    const bool moving = InAnyState(c, {273, 275, 245, 246, 274, 276, 249, 253});
    for (int32_t d = 0; d < 4; ++d) {
        const Direction& dir = kDirections[d];
        if (!StickToward(c, o, dir.axis, 0.0f)) continue;
        const bool isDown = dir.blockBit < 0;
        const bool allowed = isDown ? (idle || down) : !hkABIBehavUtils::testControlBit(c, dir.blockBit);
        if (allowed && !down) {
            const bool skip = InAnyState(c, {dir.stateA, dir.stateB}) || (!moving && !idle) ||
                              (d == 1 && !IsAboveHeadClear(o, c));
            if (!skip) {
                RaiseBehaviourEvent(c, dir.event);
                if (idle && !isDown)
                    SetClimbVar(c, 149, FloatClamp(hkABIBehavUtils::getStickAngle(c), -135.0f, 135.0f));
            }
            continue;
        }
        if (isDown && down) continue;  // allowed while down, or not allowed while down: nothing for down
        if (moving) RaiseBehaviourEvent(c, 207);
    }
    const int32_t s = ClimbVarInt(c, 87);
    if ((s >= 245 && s <= 248) || (s >= 269 && s <= 276)) {
        const float look = ClimbVar(c, 149);
        const float step = FloatClamp((hkABIBehavUtils::getStickAngle(c) - look) * 0.375f, -4.0f, 4.0f);
        SetClimbVar(c, 149, FloatClamp(look + step, -135.0f, 135.0f));
    }
}

void HangIdleCallBack(hkABIControlPredicateModifier*, const BhvContext& c, BhvGeneratorOutput&) {
    if (InAnyState(c, {273, 245, 274, 249, 275, 246, 276, 253})) RaiseBehaviourEvent(c, 207);
}

void DropRequestCallBack(hkABIControlPredicateModifier*, const BhvContext& c, BhvGeneratorOutput&) {
    const float t = ClimbVar(c, 77), u = ClimbVar(c, 78);
    const bool near = t + u < 1.5f;
    const int32_t e = hkABIBehavUtils::testControlBit(c, 19) ? 565 : 212;
    const struct {
        float lo, hi;
        int32_t event;
    } bands[3] = {{-1e23f, -0.75f, 211}, {-0.75f, 1.5f, e}, {1.5f, 1e23f, e}};
    for (int32_t i = 0; i < 3; ++i) {
        if (!(bands[i].lo <= t && t < bands[i].hi)) continue;
        hkABIBehavUtils::setControlBit(c, 5, true, false);
        RaiseBehaviourEvent(c, near && i != 0 ? 211 : bands[i].event);
        return;
    }
}

void CatGripPullUpCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o, float) {
    hkABICustomTarget* target = sensor ? sensor->senseTarget.Get() : nullptr;
    if (!target || target->senseStamp < 0) return;
    Vec4 p = target->bodyPosition;
    Vec4 n = target->getAxis(false);
    if (!hkABIBehavUtils::checkVector(p, "CatGripPullUpCallBack - vTarget", false)) return;
    if (!hkABIBehavUtils::checkVector(n, "CatGripPullUpCallBack - vNorm", false)) return;
    Vec4 f, r, up;
    hkABIBehavUtils::getWorldAxes(c, o, f, r, up);
    const Vec4 m = GeneratorWorldOrigin(c, o);
    const Vec4 t = Add(p, Scale(r, Dot(r, Sub(m, p))));  // the ledge point level with the character
    if (sensor->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        const float weights[3] = {0.2f, 0.0f, 1.104f};
        Vec4 hit, hitNormal;
        if (hkABIBehavUtils::castRayFromCharacter(c, o, Scale(up, 0.5f), weights, true, hit, hitNormal)) return;
        if (hkABIBehavUtils::probeGrid(0, V4(0.2f, -0.5f, 0.5f), V4(-0.2f, -0.5f, 0.5f), c.world, kClimbLayer, t, n,
                                       V4(0, 0.9f, 0), false))
            return;
        if (!target->hasKey(131) && !hkABIBehavUtils::probeGrid(2, V4(0.2f, 0.4f, 0.25f), V4(-0.2f, 0.1f, 0.25f),
                                                                c.world, kClimbLayer, t, n, V4(0, 0, -0.5f), true))
            return;
        if (!ProbeHeadroom(t, n, c)) return;
        hkABIBehavUtils::setControlBit(c, 14, true, false);
        hkABIControlPredicate stickUp;
        stickUp.target.mode = kBoneRelTargetFixedAxisInStickCone;
        stickUp.target.axis = V4(0, 0, 1);
        stickUp.target.coneAngle = 0.7853982f;
        stickUp.target.stickSumMin = 0.01f;
        if (stickUp.evaluate(c, o)) {
            target->setHeld(true);
            sensor->setHoldMode(hkABISenseBaseModifier::kHoldReportSensed);
        }
        return;
    }
    if (sensor->holdMode != hkABISenseBaseModifier::kHoldReportSensed) return;
    if (!InAnyState(c, {215, 220, 216, 217})) {
        bool climb = false;
        if (!target->hasKey(131))
            climb = hkABIBehavUtils::testControlBit(c, 18) || ProbeHighHeadroomBlocked(t, n, c);
        RaiseBehaviourEvent(c, climb ? 384 : 180);
        if (climb) {
            SetClimbVar(c, 155, 0.0f);
            hkABIBehavUtils::setControlBit(c, 20, true, false);
            hkABIBehavUtils::setControlBit(c, 8, true, false);
        }
    }
    hkABIBehavUtils::setControlBit(c, 14, true, false);
    hkABIBehavUtils::setControlBit(c, 17, true, false);
}

// The hang states: the hang predicate runs in these, the drop requests in these and the shuffles and corners.
const std::pair<const char*, const char*> kHangStates[] = {
    {kClimb, "Climb_Idle"},
    {kClimbPistol, "Climb_Idle_Pistol"},
    {kClimb, "Cat_LookUp_Idle"},
    {kClimbPistol, "Cat_LookUp_Idle_Pistol"},
    {kClimb, "Cat_Gapleap_Idle_Left"},
    {kClimb, "Cat_Gapleap_Idle_Right"},
    {kClimbPistol, "Cat_Gapleap_Idle_Left_Pistol"},
    {kClimbPistol, "Cat_Gapleap_Idle_Right_Pistol"},
    {"BehaviorGraph39", "Cat_Backwards_Idle"},
    {"BehaviorGraph40", "Cat_Backwards_Idle_Pistol"},
    {kClimb, "Cat_Lookup_Transition"},
    {kClimbPistol, "Cat_Lookup_Transition_Pistol"},
    {kClimb, "Cat_Gapleap_R_Transition"},
    {kClimb, "Cat_Gapleap_L_Transition"},
    {kClimbPistol, "Cat_Gapleap_R_Transition_Pistol"},
    {kClimbPistol, "Cat_Gapleap_L_Transition_Pistol"}};

namespace {

BhvRef<hkABIRBPositionCharModifier> CatGripPositioner(const char* name, hkABICustomTarget* target,
                                                      const Vec4& offsets, float blend) {
    BhvRef<hkABIRBPositionCharModifier> m = BhvMake<hkABIRBPositionCharModifier>();
    m->name = name;
    m->singleTarget = true;
    m->setTargetA(target);
    m->axisOffsets = offsets;
    m->yawOffset = kFree;
    m->blendDuration = blend;
    m->startDelay = -1.0f;
    return m;
}

}  // namespace

TraversalSetupCount InjectCatGripCornerModifiers(CharacterController& c, hkABICustomTarget* catGripTarget) {
    TraversalSetupCount n;
    static const struct {
        int32_t hand, kind;
        hkABIRBSenseModifier::OrientationCallback filter;
        hkABISenseBaseModifier::ResultCallback sensed;
    } kCorners[4] = {{0, 1, SideNormalFilterOf<0, true>, CornerSenseOf<0, 215>},
                     {0, 0, SideNormalFilterOf<0, false>, CornerSenseOf<0, 213>},
                     {1, 1, SideNormalFilterOf<1, true>, CornerSenseOf<1, 216>},
                     {1, 0, SideNormalFilterOf<1, false>, CornerSenseOf<1, 214>}};
    for (const auto& k : kCorners) {
        BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
        m->name = "CatGripCornerSensor";
        ConfigureCornerSensor(*m, k.hand, k.kind, catGripTarget, c);
        m->orientationCallback = k.filter;
        m->sensedCallback = k.sensed;
        InjectCounted(c, kClimb, "Climb_Idle", m.Get(), n);
        InjectCounted(c, kClimbPistol, "Climb_Idle_Pistol", m.Get(), n);
    }
    static const struct {
        const char* graph;
        const char* state;
        float y;
    } kCornerStates[8] = {{kClimb, "Cat_Left_External_Corner", 0.45f},
                          {kClimb, "Cat_Right_External_Corner", 0.45f},
                          {kClimb, "Cat_Left_Internal_Corner", -0.6f},
                          {kClimb, "Cat_Right_Internal_Corner", -0.6f},
                          {kClimbPistol, "Cat_Left_External_Corner_Pistol", 0.45f},
                          {kClimbPistol, "Cat_Right_External_Corner_Pistol", 0.45f},
                          {kClimbPistol, "Cat_Left_Internal_Corner_Pistol", -0.6f},
                          {kClimbPistol, "Cat_Right_Internal_Corner_Pistol", -0.6f}};
    for (const auto& k : kCornerStates) {
        BhvRef<hkABIRBPositionCharModifier> m =
            CatGripPositioner("CatGripCornerReach", catGripTarget, V4(kFree, k.y, kFree), 0.15f);
        InjectCounted(c, k.graph, k.state, m.Get(), n);
    }
    BhvRef<hkABIRBPositionCharModifier> hang =
        CatGripPositioner("CatGripCornerHang", catGripTarget, V4(kFree, kFree, -1.125f), 0.8f);
    for (const auto& k : kCornerStates) InjectCounted(c, k.graph, k.state, hang.Get(), n);
    return n;
}

TraversalSetupCount InjectCatGripShuffleModifiers(CharacterController& c, hkABICustomTarget* catGripTarget) {
    TraversalSetupCount n;
    for (int32_t side = 0; side < 2; ++side) {
        BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
        m->name = "CatGripShuffleStart";
        ConfigureShuffleSensor(*m, side, catGripTarget);
        m->sensedCallback = side ? ShuffleStartOf<1> : ShuffleStartOf<0>;
        if (side == 1) m->clearConsumedEachStep = false;
        for (const auto& [graph, state] : {std::pair{kClimb, "Climb_Idle"}, std::pair{kClimbPistol, "Climb_Idle_Pistol"},
                                           std::pair{"Qenta_Main_Graph", "Jump_Grab"},
                                           std::pair{"Qenta_Main_Graph", "Jump_Grab_Pistol"}})
            InjectCounted(c, graph, state, m.Get(), n);
    }
    BhvRef<hkABICustomTarget> shuffleTarget = BhvMake<hkABICustomTarget>();
    for (int32_t side = 0; side < 2; ++side) {
        BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
        m->name = "CatGripShuffleSensor";
        ConfigureShuffleSensor(*m, side, shuffleTarget.Get());
        m->mode = kBoneRelTargetFixedAxisInStickCone;
        m->sensedCallback = side ? ShuffleBlockedOf<1> : ShuffleBlockedOf<0>;
        m->notSensedCallback = ShuffleEndCallBack;
        InjectCounted(c, kClimb, side ? "Cat_Right" : "Cat_Left", m.Get(), n);
        InjectCounted(c, kClimbPistol, side ? "Cat_Right_Pistol" : "Cat_Left_Pistol", m.Get(), n);
    }
    BhvRef<hkABIRBSenseModifier> pullUp = BhvMake<hkABIRBSenseModifier>();
    pullUp->name = "CatGripShufflePullUp";
    ConfigurePullUpSensor(*pullUp, shuffleTarget.Get());
    pullUp->sensedCallback = CatGripPullUpCallBack;
    for (const auto& [graph, state] : {std::pair{kClimb, "Cat_Left"}, std::pair{kClimbPistol, "Cat_Left_Pistol"},
                                       std::pair{kClimb, "Cat_Right"}, std::pair{kClimbPistol, "Cat_Right_Pistol"}})
        InjectCounted(c, graph, state, pullUp.Get(), n);
    return n;
}

TraversalSetupCount SetupCatGripGraphs(CharacterController& c) {
    TraversalSetupCount n;
    BhvRef<hkABICustomTarget> catGripTarget = BhvMake<hkABICustomTarget>();
    {
        BhvRef<hkABIRBSenseModifier> pullUp = BhvMake<hkABIRBSenseModifier>();
        pullUp->name = "CatGripPullUpSensor";
        ConfigurePullUpSensor(*pullUp, catGripTarget.Get());
        pullUp->sensedCallback = CatGripPullUpCallBack;
        for (const auto& [graph, state] :
             std::vector<std::pair<const char*, const char*>>{{kClimb, "Climb_Idle"},
                                                              {kClimbPistol, "Climb_Idle_Pistol"},
                                                              {kClimb, "Cat_LookUp_Idle"},
                                                              {kClimb, "Cat_Lookup_Transition"},
                                                              {kClimbPistol, "Cat_LookUp_Idle_Pistol"},
                                                              {kClimbPistol, "Cat_Lookup_Transition_Pistol"}})
            InjectCounted(c, graph, state, pullUp.Get(), n);
    }
    n.Add(InjectCatGripSideLeapSensor(c, catGripTarget.Get()));
    n.Add(InjectVerticalClimbModifiers(c, catGripTarget.Get()));
    n.Add(InjectCatGripCornerModifiers(c, catGripTarget.Get()));
    n.Add(InjectCatGripShuffleModifiers(c, catGripTarget.Get()));
    {
        BhvRef<hkABIControlPredicateModifier> hang = BhvMake<hkABIControlPredicateModifier>();
        hang->name = "CatGripHangPredicate";
        hang->target.stickSumMin = 0.01f;
        hang->onTrueCallback = HangDirectionCallBack;
        hang->onFalseCallback = HangIdleCallBack;
        for (const auto& [graph, state] : kHangStates) InjectCounted(c, graph, state, hang.Get(), n);
    }
    n.Add(InjectClimbSenseModifiers(c, catGripTarget.Get()));
    n.Add(InjectCatGripBackLookModifiers(c, catGripTarget.Get()));
    for (const uint32_t bits : {32u, 64u}) {
        BhvRef<hkABIControlPredicateModifier> drop = BhvMake<hkABIControlPredicateModifier>();
        drop->name = "ClimbDropRequest";
        drop->requiredBits = bits;
        drop->onTrueCallback = DropRequestCallBack;
        std::vector<std::pair<const char*, const char*>> pairs(std::begin(kHangStates), std::end(kHangStates));
        pairs.insert(pairs.end(), {
            {kClimb, "Cat_Left"},
            {kClimbPistol, "Cat_Left_Pistol"},
            {kClimb, "Cat_Right"},
            {kClimbPistol, "Cat_Right_Pistol"},
            {kClimb, "Cat_Left_External_Corner"},
            {kClimb, "Cat_Right_External_Corner"},
            {kClimb, "Cat_Left_Internal_Corner"},
            {kClimb, "Cat_Right_Internal_Corner"},
            {kClimbPistol, "Cat_Left_External_Corner_Pistol"},
            {kClimbPistol, "Cat_Right_External_Corner_Pistol"},
            {kClimbPistol, "Cat_Left_Internal_Corner_Pistol"},
            {kClimbPistol, "Cat_Right_Internal_Corner_Pistol"}});
        for (const auto& [graph, state] : pairs) InjectCounted(c, graph, state, drop.Get(), n);
    }
    n.Add(InjectClimbIdleCallback(c));
    return n;
}
