#include "climb/hang_leaps.h"

#include <cmath>
#include <utility>

#include "character/character_controller.h"
#include "climb/climb_graph.h"
#include "climb/climb_nodes.h"
#include "climb/climb_probes.h"
#include "climb/hang_moves.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/position_modifiers.h"
#include "hkAbi/traversal_callbacks.h"
#include "platform/physics/phys_body.h"

using namespace hkabi;

namespace {

bool TargetOf(hkABISenseBaseModifier* sensor, hkABICustomTarget*& target, Vec4& p, Vec4& n, const char* pointTag,
              const char* normalTag) {
    target = sensor ? sensor->senseTarget.Get() : nullptr;
    if (!target || target->senseStamp < 0) return false;
    p = target->bodyPosition;
    n = target->getAxis(false);
    return hkABIBehavUtils::checkVector(p, pointTag, false) && hkABIBehavUtils::checkVector(n, normalTag, false);
}

void Hold(hkABISenseBaseModifier* sensor, uint8_t mode = hkABISenseBaseModifier::kHoldReportSensed) {
    sensor->senseTarget->setHeld(true);
    sensor->setHoldMode(mode);
}

void SetKind(const BhvContext& c, int32_t kind) {
    if (HasClimbVar(c, 120)) SetClimbVarInt(c, 120, kind);
}

bool BodyRoom(const BhvContext& c, const BhvGeneratorOutput& o, const Vec4& p, const Vec4& n) {
    static const float kWeights[5] = {0.5f, -0.75f, 0.5f, 0.0f, 0.5f};
    return TestLedgeBodyRoom(c, o, GeneratorWorldOrigin(c, o), p, n, kWeights);
}

Vec4 PelvisVelocity(const BhvContext& c) {
    const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(c, false);
    const PhysRigidBody* pelvis = map && map->pelvis >= 0 ? hkABIBehavUtils::getRagdollBody(c, map->pelvis) : nullptr;
    return pelvis ? V4(pelvis->GetLinearVelocity()) : V4(0, 0, 0);
}

void BackJumpOf(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    CatGripBackJumpCallBack(s, c, o, true);
}
void ForwardJumpOf(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    CatGripBackJumpCallBack(s, c, o, false);
}
void LookLostBackOf(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    LookSenseLostCallBack(c, s, o, true);
}
void LookLostForwardOf(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    LookSenseLostCallBack(c, s, o, false);
}

bool LeapVariablePositive(const BhvContext& c, hkABIRBPositionCharModifier*) {
    return HasClimbVar(c, 115) && ClimbVar(c, 115) > 0.0f;
}

using Pair = std::pair<const char*, const char*>;

// The positioner's filters see no pose: the facing test takes the character as it stood at the
// start of the step.
bool FacingMisalignedFilter(const BhvContext& c, hkABIRBPositionCharModifier* m) {
    static thread_local BhvGeneratorOutput still = [] {
        BhvGeneratorOutput o(1, 0, 0, 0, 0, 0);
        o.WorldFromModel() = BhvIdentityTransform();
        return o;
    }();
    bool out = false;
    FacingMisalignedCallBack(&out, m, c, still);
    return out;
}

}  // namespace

void ConfigureReachSensor(hkABIRBSenseModifier& m, int32_t side, hkABICustomTarget* target) {
    m.setTarget(target);
    m.mode = kBoneRelTargetStickDirection;
    m.offset = V4(0.4f, 0.0f, 1.104f);
    m.axis = side ? V4(1, 0, 0) : V4(-1, 0, 0);
    m.stickYMin = side ? 0.01f : -100.0f;
    m.stickYMax = side ? 100.0f : -0.01f;
    m.requiredProperties = {102, 112};
    m.excludedProperties = {135, 139, 140};
    m.senseRange = 4.534f;
    m.maxAngle = kPi / 4;
    m.directionMode = 2;
    m.requireProperty106 = true;
    m.allowProperty111 = false;
    m.maxTiltAngle = 0.0872665f;
    m.minHeight = -2.1f;
    m.maxHeight = 1.1f;
    m.boxMin = side ? V4(0.767f, -0.6f, -0.996f) : V4(-2.767f, -0.6f, -0.996f);
    m.boxMax = side ? V4(2.767f, 1.4f, 2.204f) : V4(-0.767f, 1.4f, 2.204f);
    m.gateOnPredicate = true;
    m.predicate.target.mode = kBoneRelTargetFixedAxisInStickCone;
    m.predicate.target.axis = m.axis;
    m.predicate.target.coneAngle = kPi / 4;
    m.predicate.target.stickSumMin = 0.01f;
}

void CatGripSideJumpCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o, float) {
    hkABICustomTarget* target;
    Vec4 p, n;
    if (!TargetOf(sensor, target, p, n, "TriggerCatGripSideEvent - vLH", "CatGripSideJumpCallBack - vNorm")) return;
    if (!HasClimbVar(c, 115) || !CanGrabNow(c, true, 1.5f) || !TestLedgeHandRoom(c, p, n, 0.0f, -1.0f)) return;
    Vec4 f, r, up;
    hkABIBehavUtils::getWorldAxes(c, o, f, r, up);
    const float v = Dot(r, Sub(p, GeneratorWorldOrigin(c, o)));
    const float u = std::fabs(v) - 0.767f;
    if (u < 0.0f || u > 2.0f) {
        target->release();
        return;
    }
    SetClimbVar(c, 115, u);
    int32_t event = 229;
    if (target->propertyKey == 102) event = v > 0.0f ? 226 : 227;
    else if (hkABIBehavUtils::isInState(c, 214) || hkABIBehavUtils::isInState(c, 219)) return;
    Hold(sensor);
    QueueBehaviourEvent(c, event);
    hkABIBehavUtils::setControlBit(c, 5, true, false);
    SetKind(c, 7);
}

void SideLeapCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput&, float) {
    hkABICustomTarget* target;
    Vec4 p, n;
    if (!TargetOf(sensor, target, p, n, "TriggerCatGripSideEvent - vLH", "CatGripSideJumpCallBack - vNorm")) return;
    if (CanGrabNow(c, true, 1e20f) && sensor->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        if (!TestLedgeHandRoom(c, p, n, 0.0f, -1.0f)) return;
        Hold(sensor);
        SideLeapState.accumulated = 0.0f;
        SetClimbVar(c, 185, ClimbVar(c, 185) == 1.0f ? 0.0f : 1.0f);
        SideLeapState.pending = false;
    }
    if (sensor->holdMode != hkABISenseBaseModifier::kHoldReportSensed) return;
    QueueBehaviourEvent(c, 208);
    if (HasClimbVar(c, 115) && HasClimbVar(c, 114) && HasClimbVar(c, 147)) {
        const float a = ClimbVar(c, 115), b = ClimbVar(c, 114);
        const float d = FloatClamp(std::sqrt(a * a + b * b), 0.0f, 2.83f);
        SideLeapState.startHeight = p.z;
        SetClimbVar(c, 147, (2.0f - d / 2.83f) * 2.0f);
    }
}

void CatGripBackJumpCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o,
                             bool backward) {
    hkABICustomTarget* target = sensor ? sensor->senseTarget.Get() : nullptr;
    if (!target) return;
    Vec4 p = target->bodyPosition;
    Vec4 n = target->getAxis(false);
    if (target->senseStamp < 0 || !hkABIBehavUtils::checkVector(p, "CatGripBackJumpCallBack - vLH", false) ||
        !hkABIBehavUtils::checkVector(n, "CatGripBackJumpCallBack - vNorm", false) || !HasClimbVar(c, 116)) {
        target->release();
        return;
    }
    if (!CanGrabNow(c, backward, 1.5f)) return;
    if (!BodyRoom(c, o, p, n) || (!backward && ClimbVar(c, 28) < 0.5f)) {
        target->release();
        return;
    }
    Vec4 f, r, up;
    hkABIBehavUtils::getWorldAxes(c, o, f, r, up);
    const float w = std::fabs(Dot(f, Sub(p, GeneratorWorldOrigin(c, o))));
    const float d = backward ? w + 0.4f : w - 0.5653478f;
    const bool reach = backward ? (d >= 1.0f && d <= 3.0f) : (d >= 2.0f && d <= 5.0f);
    if (!reach) {
        target->release();
        return;
    }
    SetClimbVar(c, 116, d);
    SetClimbVar(c, 117, d);
    const bool rung = target->propertyKey == 112;
    const int32_t event = backward ? (rung ? 335 : 223) : (rung ? 489 : 409);
    Hold(sensor);
    RaiseBehaviourEvent(c, event);
    hkABIBehavUtils::setControlBit(c, 5, true, false);
    SetKind(c, 7);
    SenseDangle(target, c, o, p, n, false, false);
    hkABIBehavUtils::setControlBit(c, 17, true, false);
    MeasureWallBelowLedge(false, o, c, p, n);
    if (!backward) SetClimbVar(c, 162, 2.0f);
}

bool* BackLeapAcceptCallBack(bool* out, hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o) {
    *out = false;
    const float run = ClimbVar(c, 28);
    if (run < 0.5f || FreeHangProbe(o, c) == 0.0f) return out;
    Vec4 f, r, up;
    hkABIBehavUtils::getWorldAxes(c, o, f, r, up);
    if (Dot(f, PelvisVelocity(c)) < 0.5f) return out;
    *out = true;
    if (auto* rb = dynamic_cast<hkABIRBSenseModifier*>(sensor))
        rb->boxMax.y = FloatClamp(2.0f + 3.0f * (run - 0.5f), 2.0f, 5.0f) + 0.4f;
    return out;
}

void LookSenseLostCallBack(const BhvContext& c, hkABISenseBaseModifier* sensor, BhvGeneratorOutput& o,
                           bool backward) {
    hkABICustomTarget* target = sensor ? sensor->senseTarget.Get() : nullptr;
    if (!target) return;
    const int32_t event = backward ? 223 : 409;
    if (target->held || target->consumed) {
        if (sensor->holdMode != hkABISenseBaseModifier::kHoldReportNotSensed) return;
        SetClimbVar(c, 116, -3.0f);
        SetClimbVar(c, 117, -3.0f);
        RaiseBehaviourEvent(c, event);
        hkABIBehavUtils::setControlBit(c, 5, true, false);
        return;
    }
    hkABIControlPredicate look;
    if (!backward) {
        look.target.mode = kBoneRelTargetFixedAxisInStickCone;
        look.target.axis = V4(0, 0, -1);
        look.target.stickSumMin = 0.01f;
    }
    if (!CanGrabNow(c, backward, 1.5f) || !look.evaluate(c, o) || !sensor->predicate.evaluate(c, o) ||
        !HasClimbVar(c, 116))
        return;
    SetClimbVar(c, 116, -3.0f);
    SetClimbVar(c, 117, -GetClimbRate(c));
    target->senseStamp = -1;
    Hold(sensor, hkABISenseBaseModifier::kHoldReportNotSensed);
    RaiseBehaviourEvent(c, event);
    hkABIBehavUtils::setControlBit(c, 5, true, false);
}

TraversalSetupCount InjectClimbSenseModifiers(CharacterController& c, hkABICustomTarget* catGripTarget) {
    TraversalSetupCount n;
    static const char* const kSideStates[2][10] = {
        {"Cat_Gapleap_L_Transition", "Cat_Gapleap_Idle_Left", "Cat_Gapleap_L_Transition_Pistol",
         "Cat_Gapleap_Idle_Left_Pistol", "Climb_Idle", "Climb_Idle_Pistol", "Ladder_Lean_Left",
         "Ladder_Lean_Left_Transition", "Ladder_Lean_Left_Pistol", "Ladder_Lean_Left_Transition_Pistol"},
        {"Cat_Gapleap_R_Transition", "Cat_Gapleap_Idle_Right", "Cat_Gapleap_R_Transition_Pistol",
         "Cat_Gapleap_Idle_Right_Pistol", "Climb_Idle", "Climb_Idle_Pistol", "Ladder_Lean_Right",
         "Ladder_Lean_Right_Transition", "Ladder_Lean_Right_Pistol", "Ladder_Lean_Right_Transition_Pistol"}};
    static const char* const kSideGraphs[10] = {kClimb,           kClimb,           kClimbPistol,     kClimbPistol,
                                                kClimb,           kClimbPistol,     "BehaviorGraph18", "BehaviorGraph18",
                                                "BehaviorGraph27", "BehaviorGraph27"};
    for (int32_t side = 0; side < 2; ++side) {
        BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
        m->name = "CatGripReachSensor";
        ConfigureReachSensor(*m, side, catGripTarget);
        m->sensedCallback = CatGripSideJumpCallBack;
        for (int32_t i = 0; i < 10; ++i) InjectCounted(c, kSideGraphs[i], kSideStates[side][i], m.Get(), n);
    }
    // The gap leaps: the body comes across, then the leading hand onto the hold.
    static const struct {
        const char* graph;
        const char* state;
        bool right, ladder;
    } kLeaps[] = {{kClimb, "Cat_Gapleap_Left", false, false},
                  {kClimb, "Cat_Gapleap_Right", true, false},
                  {kClimb, "Cat_Gapleap_Left_Fail", false, false},
                  {kClimb, "Cat_Gapleap_Right_Fail", true, false},
                  {kClimb, "Cat_Gapleap_Left_Ladder", false, true},
                  {kClimb, "Cat_Gapleap_Right_Ladder", true, true},
                  {"BehaviorGraph18", "Ladder_Leap_Left", false, false},
                  {"BehaviorGraph18", "Ladder_Leap_Right", true, false},
                  {"BehaviorGraph18", "Ladder_Leap_Left_Fail", false, false},
                  {"BehaviorGraph18", "Ladder_Leap_Right_Fail", true, false},
                  {kClimbPistol, "Cat_Gapleap_Left_Pistol", false, false},
                  {kClimbPistol, "Cat_Gapleap_Right_Pistol", true, false},
                  {kClimbPistol, "Cat_Gapleap_Left_Fail_Pistol", false, false},
                  {kClimbPistol, "Cat_Gapleap_Right_Fail_Pistol", true, false},
                  {kClimbPistol, "Cat_Gapleap_Left_Ladder_Pistol", false, true},
                  {kClimbPistol, "Cat_Gapleap_Right_Ladder_Pistol", true, true},
                  {"BehaviorGraph27", "Ladder_Leap_Left_Pistol", false, false},
                  {"BehaviorGraph27", "Ladder_Leap_Right_Pistol", true, false},
                  {"BehaviorGraph27", "Ladder_Leap_Left_Fail_Pistol", false, false},
                  {"BehaviorGraph27", "Ladder_Leap_Right_Fail_Pistol", true, false}};
    const std::vector<int16_t>& hands = c.animationPartMap.hands;
    for (const auto& k : kLeaps) {
        BhvRef<hkABIRBPositionCharModifier> body =
            MakeSingleTargetPositioner("CatGripLeapBody", catGripTarget, V4(kFree, -0.55f, -1.125f), 0.35f);
        body->yawOffset = kFree;
        body->startDelay = 0.45f;
        InjectCounted(c, k.graph, k.state, body.Get(), n);
        const float x = (k.ladder ? 0.2485f : 0.306f) * (k.right ? -1.0f : 1.0f);
        BhvRef<hkABIRBPositionCharModifier> hand =
            MakeSingleTargetPositioner("CatGripLeapHand", catGripTarget, V4(x, -0.125f, k.ladder ? 0.0f : -0.06f), 0.5f);
        const size_t h = k.right ? 0 : 1;
        hand->referenceBone = hands.size() > h ? hands[h] : int16_t(-1);
        hand->referenceFromPose = true;
        hand->yawOffset = 0.0f;
        hand->startDelay = 0.8f;
        hand->continuous = true;
        hand->targetFilter = LeapVariablePositive;
        InjectCounted(c, k.graph, k.state, hand.Get(), n);
    }
    return n;
}

TraversalSetupCount InjectCatGripBackLookModifiers(CharacterController& c, hkABICustomTarget* catGripTarget) {
    TraversalSetupCount n;
    for (int32_t s = 0; s < 2; ++s) {
        const bool backward = s == 0;
        BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
        m->name = backward ? "CatGripBackLookSensor" : "CatGripGapLeapSensor";
        m->setTarget(catGripTarget);
        m->requiredProperties = {102, 112};
        m->excludedProperties = {110, 135, 139, 140};
        m->copiedProperties = {132, 133};
        m->directionMode = 0;
        m->maxAngle = kPi;
        m->senseRange = 4.0f;
        m->requireProperty106 = true;
        m->allowProperty111 = false;
        m->gateOnPredicate = true;
        m->predicate.requiredBits = 16;  // the catch button, bit 4 of variable 69
        m->offset = V4(0.4f, 0.0f, 1.104f);
        m->directionAxes[0] = kTargetAxisCharacterForward;
        m->directionAxes[1] = kTargetAxisCharacterRight;
        if (backward) {
            m->mode = kBoneRelTargetFixedAxisInStickCone;
            m->axis = V4(0, -1, 0);
            m->stickXMin = -100.0f;
            m->stickXMax = -0.01f;
            m->boxMin = V4(-1.0f, -2.6f, -1.896f);
            m->boxMax = V4(1.0f, -0.6f, 4.104f);
            m->minTiltAngle = 175.0f * kPi / 180.0f;
            m->sensedCallback = BackJumpOf;
            m->notSensedCallback = LookLostBackOf;
        } else {
            m->mode = kBoneRelTargetFixedAxis;
            m->axis = V4(0, 1, 0);
            m->boxMin = V4(-1.0f, 2.4f, -1.896f);
            m->boxMax = V4(1.0f, 5.4f, 4.104f);
            m->minTiltAngle = -kPi / 180.0f;
            m->maxTiltAngle = 1.5882497f;
            m->acceptCallback = BackLeapAcceptCallBack;
            m->sensedCallback = ForwardJumpOf;
            m->notSensedCallback = LookLostForwardOf;
        }
        static const Pair kBack[] = {{"BehaviorGraph39", "Cat_Backwards_Look"},
                                     {"BehaviorGraph40", "Cat_Backwards_Look_Pistol"},
                                     {"BehaviorGraph39", "Cat_Backwards_Idle"},
                                     {"BehaviorGraph40", "Cat_Backwards_Idle_Pistol"},
                                     {kClimb, "Climb_Idle"},
                                     {kClimbPistol, "Climb_Idle_Pistol"},
                                     {"BehaviorGraph18", "Ladder_Lookback_Idle"},
                                     {"BehaviorGraph27", "Ladder_Lookback_Idle_Pistol"}};
        static const Pair kForward[] = {{kClimb, "Climb_Idle"}, {kClimbPistol, "Climb_Idle_Pistol"}};
        if (backward)
            for (const auto& [graph, state] : kBack) InjectCounted(c, graph, state, m.Get(), n);
        else
            for (const auto& [graph, state] : kForward) InjectCounted(c, graph, state, m.Get(), n);
    }
    const Pair leap[] = {{"BehaviorGraph39", "Cat_Backwards_Leap"}, {"BehaviorGraph40", "Cat_Backwards_Leap_Pistol"},
                         {"BehaviorGraph18", "Ladder_Lookback_Jump"}, {"BehaviorGraph27", "Ladder_Lookback_Jump_Pistol"},
                         {kClimb, "Cat_Gapleap_Forwards"},          {kClimbPistol, "Cat_Gapleap_Forwards_Pistol"}};
    const Pair toLadder[] = {{"BehaviorGraph39", "Cat_Backwards_Ladder"},
                             {"BehaviorGraph40", "Cat_Backwards_Ladder_Pistol"},
                             {kClimb, "Cat_Gapleap_Forwards_Ladder"},
                             {kClimbPistol, "Cat_Gapleap_Forwards_Pistol_Ladder"}};
    const auto inject = [&](const char* name, const Vec4& offsets, float blend, float delay, bool facing,
                            const Pair* pairs, size_t count) {
        BhvRef<hkABIRBPositionCharModifier> m = MakeSingleTargetPositioner(name, catGripTarget, offsets, blend);
        if (facing) {
            m->startDelay = delay;
            m->targetFilter = FacingMisalignedFilter;
        } else {
            m->yawOffset = kFree;
        }
        for (size_t i = 0; i < count; ++i) InjectCounted(c, pairs[i].first, pairs[i].second, m.Get(), n);
    };
    inject("CatGripLeap", V4(0, kFree, -1.125f), 0.3f, -1.0f, false, leap, 6);
    inject("CatGripLeapToLadder", V4(0, kFree, -1.075f), 0.3f, -1.0f, false, toLadder, 4);
    inject("CatGripGapLeapFacing", V4(0, -0.625f, kFree), 0.05f, 0.25f, true, leap + 4, 2);
    inject("CatGripGapLeapLadderFacing", V4(0, -0.5f, kFree), 0.05f, 0.25f, true, toLadder + 2, 2);
    return n;
}

TraversalSetupCount InjectCatGripSideLeapSensor(CharacterController& c, hkABICustomTarget* catGripTarget) {
    TraversalSetupCount n;
    BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
    m->name = "CatGripSideLeapSensor";
    ConfigureSideLeapSensor(*m, false, catGripTarget);
    m->sensedCallback = SideLeapCallBack;
    m->copiedProperties.insert(m->copiedProperties.end(), {132, 133});
    m->boxMax.z -= 1.0f;
    for (const auto& [graph, state] :
         {Pair{kClimb, "Cat_LookUp_Idle"}, Pair{kClimb, "Cat_Lookup_Transition"}, Pair{kClimbPistol, "Cat_LookUp_Idle_Pistol"},
          Pair{kClimbPistol, "Cat_Lookup_Transition_Pistol"}, Pair{kClimb, "Climb_Idle"}, Pair{kClimbPistol, "Climb_Idle_Pistol"}})
        InjectCounted(c, graph, state, m.Get(), n);
    return n;
}
