#include "climb/ledge_catch.h"

#include <cmath>

#include "character/character_controller.h"
#include "climb/climb_graph.h"
#include "climb/climb_nodes.h"
#include "climb/climb_probes.h"
#include "climb/climb_states.h"
#include "climb/leap_catch.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_bases.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/traversal_callbacks.h"

using namespace hkabi;

LedgeCatchRecord g_LastLedgeCatch;

namespace {

// A control predicate on the spot: the character's forward within the cone of the stick direction
// (camera forward and right), with at least the given stick magnitude.
bool StickInCone(const BhvContext& c, const BhvGeneratorOutput& o, float halfAngle, float least) {
    hkABIControlPredicate p;
    p.target.mode = kBoneRelTargetFixedAxisInStickCone;
    p.target.coneAngle = halfAngle;
    p.target.directionAxes[0] = kTargetAxisCameraForward;
    p.target.directionAxes[1] = kTargetAxisCameraRight;
    p.target.stickSumMin = least;
    return p.evaluate(c, o);
}

void Hold(hkABISenseBaseModifier* sensor, int32_t event) {
    sensor->senseTarget->setHeld(true);
    sensor->setHoldMode(hkABISenseBaseModifier::kHoldReportSensed);
    sensor->callbackEventId = event;
    sensor->callbackEventPayload = nullptr;
}

}  // namespace

bool CheckLedgeApproach(const BhvContext& c, const BhvGeneratorOutput& o, const Vec4& p, const Vec4& n,
                        const Vec4& m, bool low, bool key116) {
    const auto answer = [&]() {
        if (!StickInCone(c, o, 0.2617994f, 0.99999f)) return false;
        const Vec4 speed = V4(ClimbVar(c, 90), ClimbVar(c, 91), 0.0f);
        if (Length(speed) < 1.0f) return false;
        const Vec4 into = Scale(n, -1.0f);
        if (Dot(Normalised(speed), into) < 0.9659258f) return false;
        if (Dot(V4(p.x - m.x, p.y - m.y, 0.0f), into) > 0.7f) return false;
        if (low && key116) return false;
        return IsWallAhead(m, n, c);
    };
    const bool ok = answer();
    SetClimbVar(c, 102, 0.0f);
    return ok;
}

bool LedgeCatchPlan(const hkABICustomTarget* target, const BhvContext& c, const Vec4& p, const Vec4& n,
                    const Vec4& m) {
    const float dz = p.z - m.z;
    if (!(dz > 0.9f && dz < 1.3f)) return false;
    if (!(Length(V4(ClimbVar(c, 90), ClimbVar(c, 91), 0.0f)) > 1.0f)) return false;
    if (target && target->hasKey(137)) {
        const float d = target->getFloat(137) + 0.1f;
        if (d > 2.5f) return false;
        SetClimbVar(c, 157, d);
        return true;
    }
    const Vec4 s = Sub(Sub(p, Scale(n, 0.25f)), V4(0, 0, 0.25f));
    const Vec4 e = Sub(s, Scale(n, 2.25f));
    float fraction = 1.0f;
    Vec4 normal{};
    if (!hkABIBehavUtils::castRay(s, kClimbLayer, c.world, e, fraction, normal)) return false;
    const Vec4 hit = Add(s, Scale(Sub(e, s), fraction));
    const float d = Length(V4(hit.x - p.x, hit.y - p.y, 0.0f));
    if (d > 2.5f) return false;
    SetClimbVar(c, 157, d);
    return true;
}

void LedgeCatchHeightCheck(hkABISenseBaseModifier* sensor, const BhvContext& c, const BhvGeneratorOutput& o) {
    hkABICustomTarget* target = sensor->senseTarget.Get();
    if (!target || target->senseStamp < 0 || hkABIBehavUtils::testControlBit(c, 7)) return;
    Vec4 p = target->getPosition(false);
    if (!hkABIBehavUtils::checkVector(p, "ToCatGripUpCallBack - vTarget", false)) return;
    if (ClimbVar(c, 133) > 0.99f && p.z - GeneratorWorldOrigin(c, o).z >= 2.0f) {
        sensor->callbackEventId = 32;
        sensor->callbackEventPayload = nullptr;
    }
}

void LedgeCatchCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o, float) {
    hkABICustomTarget* target = sensor ? sensor->senseTarget.Get() : nullptr;
    if (!target || target->senseStamp < 0) return;
    if (sensor->holdMode == hkABISenseBaseModifier::kHoldReportSensed) {
        LedgeCatchHeightCheck(sensor, c, o);
        RaiseBehaviourEvent(c, sensor->callbackEventId, sensor->callbackEventPayload);
        hkABIBehavUtils::setControlBit(c, 8, true, false);
        hkABIBehavUtils::setControlBit(c, 5, true, false);
        return;
    }
    if (sensor->holdMode != hkABISenseBaseModifier::kHoldSearching) return;

    CharacterController* controller = hkABIBehavUtils::getController(c);
    int32_t event = 205;
    if ((controller && hkABIBehavUtils::isStateMachineActive("BehaviorGraph35", controller)) ||
        hkABIBehavUtils::isStateMachineActiveFromContext(c, "BehaviorGraph13"))
        event = 206;
    if (IsInState113OrGraph17Active(c)) {
        if (hkABIBehavUtils::isInState(c, 108)) return;
        event = 206;
    }
    if (hkABIBehavUtils::testControlBit(c, 21) || !IsNotLongAirborne(c)) return;
    const bool low = event == 206;
    Vec4 p = target->getPosition(false);
    Vec4 n = target->getAxis(false);
    if (!hkABIBehavUtils::checkVector(p, "ToCatGripUpCallBack - vTarget", false)) return;
    if (!hkABIBehavUtils::checkVector(n, "ToCatGripUpCallBack - vNorm", false)) return;
    const bool k116 = target->hasKey(116);
    const bool wanted = (uint32_t(ClimbVarInt(c, 69)) & (1u << 4)) != 0;
    const Vec4 m = GeneratorWorldOrigin(c, o);
    const bool approach = CheckLedgeApproach(c, o, p, n, m, low, k116);
    const bool climb = approach && LedgeCatchPlan(target, c, p, n, m);
    if (!wanted && !climb) return;
    if (IsBehaviorGraph12Active(c) || IsBehaviorGraph28Active(c)) return;

    if (climb) {
        Hold(sensor, low ? 394 : 202);
        SetClimbVar(c, 156, ClimbVar(c, low ? 3 : 22));
        if (hkABIBehavUtils::testControlBit(c, 18)) {
            SetClimbVar(c, 155, 0.0f);
            hkABIBehavUtils::setControlBit(c, 20, true, false);
        }
        g_LastLedgeCatch = {g_LastLedgeCatch.caught + 1, p.z - m.z, false, true};
        return;
    }

    const bool k139 = target->hasKey(139);
    if (controller && (hkABIBehavUtils::isStateMachineActive("BehaviorGraph31", controller) ||
                       hkABIBehavUtils::isStateMachineActive("BehaviorGraph32", controller)))
        return;
    if (!HasClimbVar(c, 114)) return;
    float h = p.z - m.z - 0.01f;
    h = h < 0.25f ? 0.25f : h > 3.0f ? 3.0f : h;
    SetClimbVar(c, 114, h);
    bool vaultLike = false;
    const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(c, true);
    if (h < 2.0f) {
        const float pelvisZ = hkABIBehavUtils::getBonePosition(o, c, map ? map->pelvis : -1, true).z;
        const float headZ = hkABIBehavUtils::getBonePosition(o, c, map ? map->head : -1, true).z;
        const float weights[5] = {0.5f, pelvisZ - p.z, 0.5f, headZ - p.z, 0.5f};
        if (!TestLedgeBodyRoom(c, o, m, p, n, weights)) return;
        const bool blocked =
            hkABIBehavUtils::probeGrid(0, V4(0.2f, -0.5f, 0.5f), V4(-0.2f, -0.5f, 0.5f), c.world, kClimbLayer, p, n,
                                       V4(0, 1, 0), false) ||
            (!target->hasKey(131) && hkABIBehavUtils::probeGrid(2, V4(0.15f, 0.4f, 0.25f), V4(-0.15f, 0.1f, 0.25f),
                                                                c.world, kClimbLayer, p, n, V4(0, 0, -0.5f), true) ==
                                         false) ||
            !ProbeHeadroom(p, n, c);
        if (blocked) {
            if (h >= 1.25f && !k139) vaultLike = true;
            else return;
        }
    } else {
        if (k139) return;
        const float weights[5] = {0.5f, -0.75f, 0.5f, 0.0f, 0.5f};
        if (!TestLedgeBodyRoom(c, o, m, p, n, weights)) return;
        if (!TestLedgeHandRoom(c, p, n, 0.0f, -1.0f)) return;
    }
    bool climbable = false;
    static const int32_t kClimbStates[] = {218, 211, 212, 213};
    if (h <= 2.0f && !vaultLike && !hkABIBehavUtils::isInAnyState(c, kClimbStates, 4) && !target->hasKey(131))
        climbable = hkABIBehavUtils::testControlBit(c, 18) || ProbeHighHeadroomBlocked(p, n, c);
    SetClimbVarInt(c, 120, climbable ? 6 : 0);
    if (vaultLike) SetClimbVarInt(c, 120, 55);
    if (climbable) {
        SetClimbVar(c, 155, 0.0f);
        hkABIBehavUtils::setControlBit(c, 20, true, false);
    }
    Hold(sensor, event);
    if (h < 2.0f) SetClimbVar(c, 133, 0.0f);
    else SenseDangle(target, c, o, p, n, false, false);
    g_LastLedgeCatch = {g_LastLedgeCatch.caught + 1, h, h >= 2.0f, false};
}

void JumpLandingProbe(const BhvContext& c, const BhvGeneratorOutput& o, hkABISenseBaseModifier* sensor) {
    if (!sensor || !sensor->senseTarget || sensor->holdMode != hkABISenseBaseModifier::kHoldSearching) return;
    if (!(sensor->timeSinceActivate >= 0.49999997f && sensor->timeSinceActivate <= 0.54999995f)) return;
    const Vec4 m = GeneratorWorldOrigin(c, o);
    Vec4 f, r, u;
    hkABIBehavUtils::getWorldAxes(c, o, f, r, u);
    const bool stick = StickInCone(c, o, 0.7853982f, 1e-5f);
    static const float kReach[3] = {0.0f, 0.6f, 1.2f};
    static const float kDepth[3] = {0.83165f, 1.08165f, 1.33165f};
    bool landing = false;
    for (int32_t i = 0; i < 3 && !landing; ++i) {
        const Vec4 from = Add(Add(m, Scale(f, kReach[i])), V4(0, 0, 0.1f));
        const Vec4 to = Sub(from, Scale(u, kDepth[i]));
        float fraction = 1.0f;
        Vec4 normal{};
        landing = hkABIBehavUtils::castRay(from, kClimbLayer, c.world, to, fraction, normal) && fraction >= 0.5f;
    }
    if (landing) {
        const float v = stick ? (ClimbVar(c, 137) - 3.0f) * 0.5f : 0.0f;
        SetClimbVar(c, 154, v);
        SetClimbVar(c, 3, v);
    } else if (hkABIBehavUtils::isInState(c, 314) || hkABIBehavUtils::isInState(c, 392)) {
        RaiseBehaviourEvent(c, 237);
        hkABIBehavUtils::setControlBit(c, 5, true, false);
    }
    CharacterController* controller = hkABIBehavUtils::getController(c);
    if (!(controller && hkABIBehavUtils::isStateMachineActive("Treadwater_Graph", controller)))
        sensor->setHoldMode(hkABISenseBaseModifier::kHoldReportNotSensed);
}

void JumpSenseCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o, float) {
    if (sensor && sensor->senseTarget) ToCatGripUpCallBack(c, o, sensor);
    JumpLandingProbe(c, o, sensor);
}

void JumpNoSenseCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o, float) {
    JumpLandingProbe(c, o, sensor);
}

namespace {

// The run-up of a drop: variable 137 from the horizontal speed (0 to 5 gives 3 to 5) and 139 from it.
void SetDropRunUp(const BhvContext& c) {
    SetClimbVar(c, 137, 5.0f);
    SetClimbVar(c, 139, 1.5f);
    if (!HasClimbVar(c, 137)) return;
    float s = Length(V4(ClimbVar(c, 90), ClimbVar(c, 91), 0.0f));
    s = s < 0.0f ? 0.0f : s > 5.0f ? 5.0f : s;
    const float v = 0.4f * s + 3.0f;
    SetClimbVar(c, 137, v);
    SetClimbVar(c, 139, (v - 3.0f) / 16.0f + 1.375f);
}

bool CatchWanted(const BhvContext& c) { return (uint32_t(ClimbVarInt(c, 69)) & (1u << 4)) != 0; }

// A held drop asks for its event every step until the state ends.
void QueueHeldDrop(const BhvContext& c, int32_t event, void* payload) {
    QueueBehaviourEvent(c, event, payload);
    hkABIBehavUtils::setControlBit(c, 5, true, false);
    SetClimbVar(c, 154, 1.0f);
}

}  // namespace

void ClimbDropOffTest(const BhvContext& c, hkABISenseBaseModifier* sensor, int32_t event) {
    if (!sensor || hkABIBehavUtils::testControlBit(c, 30)) return;
    if (sensor->holdMode == hkABISenseBaseModifier::kHoldSearching && CatchWanted(c) && CanMountClimb(c) &&
        !IsBehaviorGraph12Active(c) && !IsBehaviorGraph28Active(c)) {
        sensor->setHoldMode(hkABISenseBaseModifier::kHoldReportNotSensed);
        SetDropRunUp(c);
    }
    if (sensor->holdMode == hkABISenseBaseModifier::kHoldReportNotSensed) QueueHeldDrop(c, event, nullptr);
}

void ClimbDropDownTest(const BhvContext& c, hkABISenseBaseModifier* sensor, const BhvGeneratorOutput& o) {
    if (!sensor || hkABIBehavUtils::testControlBit(c, 30)) return;
    if (sensor->holdMode == hkABISenseBaseModifier::kHoldSearching && CatchWanted(c)) {
        if (std::fabs(ClimbVar(c, 63)) + std::fabs(ClimbVar(c, 64)) > 0.0f) {
            if (CanMountClimb(c)) {
                sensor->setHoldMode(hkABISenseBaseModifier::kHoldReportNotSensed);
                sensor->callbackEventPayload = nullptr;
                sensor->callbackEventId = 32;
                SetDropRunUp(c);
            }
        } else {
            Vec4 f, r, u;
            hkABIBehavUtils::getWorldAxes(c, o, f, r, u);
            const bool ground = hkABIBehavUtils::probeGrid(2, V4(0.25f, 0.25f, 2.5f), V4(-0.25f, -0.25f, 2.5f), c.world,
                                                           kClimbLayer, GeneratorWorldOrigin(c, o), Scale(f, -1.0f),
                                                           V4(0, 0, -1.0f), false);
            if (!ground) {
                sensor->setHoldMode(hkABISenseBaseModifier::kHoldReportNotSensed);
                sensor->callbackEventPayload = nullptr;
                sensor->callbackEventId = 205;
                SetClimbVar(c, 114, -1.0f);
                if (HasClimbVar(c, 120)) SetClimbVarInt(c, 120, 0);
            }
        }
    }
    if (sensor->holdMode == hkABISenseBaseModifier::kHoldReportNotSensed)
        QueueHeldDrop(c, sensor->callbackEventId, sensor->callbackEventPayload);
}

void NoLedgeCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o, float) {
    ClimbDropDownTest(c, sensor, o);
}

void NoLedgeMoveCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput&, float) {
    ClimbDropOffTest(c, sensor, 32);
}

void NoLedgePowerCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o, float) {
    if (!IsInState113OrGraph17Active(c) || hkABIBehavUtils::isInState(c, 108)) return;
    if (ClimbVar(c, 3) < 0.001f) ClimbDropDownTest(c, sensor, o);
    else ClimbDropOffTest(c, sensor, 542);
}
