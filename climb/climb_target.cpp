#include "climb/climb_target.h"

#include "character/character_controller.h"
#include "climb/climb_graph.h"
#include "climb/climb_probes.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/behaviour_variables.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/position_modifiers.h"
#include "hkAbi/traversal_callbacks.h"

using namespace hkabi;

namespace {

bool Shuffling(const BhvContext& c) {
    const int32_t s = ClimbVarInt(c, 87);
    return s >= 233 && s <= 240;
}

}  // namespace

void ConfigureClimbTargetSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target) {
    m.setTarget(target);
    m.offset = V4(0.4f, 0.0f, 1.104f);
    m.requiredProperties = {102};
    m.maxAngle = 3.14159265f;
    m.directionMode = 0;
    m.requireProperty106 = true;
    m.boxMin = V4(-0.3f, 0.2f, 0.804f);
    m.boxMax = V4(0.3f, 0.8f, 1.404f);
    m.maxTiltAngle = 0.7853982f;
    m.copiedProperties = {132, 133, 136};
    m.sensedCallback = ClimbClampCallBackTrue;
    m.notSensedCallback = ClimbTargetLostCallBack;
    m.deactivateCallback = ClimbTargetExitCallBack;
}

void ConfigureClimbIdlePositioner(hkABIRBPositionCharModifier& m, hkABICustomTarget* target,
                                  const CharacterController& c, bool side) {
    m.setTargetA(target);
    m.singleTarget = true;
    m.axisOffsets = V4(kFree, -0.525f, -1.125f);
    m.blendDuration = 1e23f;
    m.continuous = true;
    m.maxStepDistance = 0.05f;
    if (side) {
        m.referenceBone = c.animationPartMap.hands.size() > 1 ? c.animationPartMap.hands[1] : int16_t(-1);
        m.referenceFromPose = true;
        m.axisOffsets = V4(kFree, kFree, -0.075f);
        m.targetFilter = Variable133NonZeroFilter;
    } else {
        m.targetFilter = Variable133BelowOneFilter;
    }
}

float EaseDangle(float value, float d, float dt) {
    const float r = 4.0f * dt;
    if (d != 0.0f && value < 1.0f) return value >= 1.0f - r ? 1.0f : value + r;
    if (d == 0.0f && value > 0.0f) return value <= r ? 0.0f : value - r;
    return value;
}

void ClimbClampCallBackTrue(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o, float dt) {
    hkABICustomTarget* target = sensor ? sensor->senseTarget.Get() : nullptr;
    if (!target || target->senseStamp < 0 || sensor->holdMode != hkABISenseBaseModifier::kHoldSearching) return;
    if (!CanClimbNow(c)) return;
    Vec4 p = target->bodyPosition;
    Vec4 n = target->getAxis(false);
    if (!hkABIBehavUtils::checkVector(p, "ClimbClampCallBackTrue - vTarget", false)) return;
    if (!hkABIBehavUtils::checkVector(n, "ClimbClampCallBackTrue - vNorm", false)) return;
    const float saved = ClimbVar(c, 133);
    SenseDangle(target, c, o, p, n, !Shuffling(c), false);
    float d = ClimbVar(c, 133);
    SetClimbVar(c, 133, saved);
    if (ClimbVarInt(c, 73) > 0 && ClimbVar(c, 86) > 0.0f && ClimbVar(c, 77) > 0.25f * saved) d = 0.0f;
    SetClimbVar(c, 133, EaseDangle(saved, d, dt));
    const uint32_t required = uint32_t(hkABIBehavUtils::getVariableInt(kBhvVarRequiredBits, c));
    if (!(required & (1u << 7)) || Shuffling(c)) return;
    const bool full = ClimbVar(c, 133) > 0.99f;
    if (!full || !target->hasKey(136)) return;
    const float v = target->getFloat(136);
    if (!(v > 0.0f)) return;
    RaiseBehaviourEvent(c, 492);
    hkABIBehavUtils::setControlBit(c, 8, true, false);
    hkABIBehavUtils::setControlBit(c, 5, true, false);
    SetClimbVar(c, 175, v);
}

void ClimbTargetLostCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput&, float) {
    hkABICustomTarget* target = sensor ? sensor->senseTarget.Get() : nullptr;
    if (!target) return;
    if (sensor->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        target->setHeld(true);
        sensor->setHoldMode(hkABISenseBaseModifier::kHoldReportNotSensed);
    }
    if (sensor->holdMode != hkABISenseBaseModifier::kHoldReportNotSensed) return;
    QueueBehaviourEvent(c, 211);
    hkABIBehavUtils::setControlBit(c, 5, true, false);
}

void ClimbTargetExitCallBack(hkABISenseBaseModifier*, const BhvContext& c) {
    if (CanClimbNow(c) && HasClimbVar(c, 133)) SetClimbVar(c, 133, 0.0f);
}

TraversalSetupCount InjectClimbTargetSensing(CharacterController& c) {
    TraversalSetupCount n;
    BhvRef<hkABICustomTarget> climbTarget = BhvMake<hkABICustomTarget>();
    {
        BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
        m->name = "ClimbTargetSensor";
        ConfigureClimbTargetSensor(*m, climbTarget.Get());
        for (const auto& [graph, state] : {std::pair{kClimb, "Climb_Idle"},
                                           std::pair{kClimbPistol, "Climb_Idle_Pistol"},
                                           std::pair{kClimb, "Cat_Left"},
                                           std::pair{kClimb, "Cat_Right"},
                                           std::pair{kClimbPistol, "Cat_Left_Pistol"},
                                           std::pair{kClimbPistol, "Cat_Right_Pistol"},
                                           std::pair{kClimb, "Cat_Left_Internal_Corner"},
                                           std::pair{kClimb, "Cat_Right_Internal_Corner"},
                                           std::pair{kClimb, "Cat_Left_External_Corner"},
                                           std::pair{kClimb, "Cat_Right_External_Corner"},
                                           std::pair{kClimbPistol, "Cat_Left_Internal_Corner_Pistol"},
                                           std::pair{kClimbPistol, "Cat_Right_Internal_Corner_Pistol"},
                                           std::pair{kClimbPistol, "Cat_Left_External_Corner_Pistol"},
                                           std::pair{kClimbPistol, "Cat_Right_External_Corner_Pistol"},
                                           std::pair{kClimb, "Climb_Target"}})
            InjectCounted(c, graph, state, m.Get(), n);
    }
    {
        BhvRef<hkABIRBPositionCharModifier> m = BhvMake<hkABIRBPositionCharModifier>();
        m->name = "ClimbTargetShuffle";
        ConfigureHangPositionerBase(*m);
        m->setTargetA(climbTarget.Get());
        for (const auto& [graph, state] :
             {std::pair{kClimb, "Cat_Left"}, std::pair{kClimb, "Cat_Right"}, std::pair{kClimbPistol, "Cat_Left_Pistol"},
              std::pair{kClimbPistol, "Cat_Right_Pistol"}})
            InjectCounted(c, graph, state, m.Get(), n);
    }
    for (const bool side : {false, true}) {
        BhvRef<hkABIRBPositionCharModifier> m = BhvMake<hkABIRBPositionCharModifier>();
        m->name = side ? "ClimbIdleHand" : "ClimbIdleBody";
        ConfigureClimbIdlePositioner(*m, climbTarget.Get(), c, side);
        InjectCounted(c, kClimb, "Climb_Idle", m.Get(), n);
        InjectCounted(c, kClimbPistol, "Climb_Idle_Pistol", m.Get(), n);
    }
    return n;
}
