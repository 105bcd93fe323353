#include "climb/leap_catch.h"

#include <cmath>

#include "character/character_controller.h"
#include "climb/climb_nodes.h"
#include "climb/climb_probes.h"
#include "climb/climb_states.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/traversal_callbacks.h"
#include "platform/physics/phys_body.h"

using namespace hkabi;

namespace {

// The body may come up to the ledge from the model origin.
bool BodyRoom(const BhvContext& c, const BhvGeneratorOutput& o, const Vec4& m, const Vec4& p, const Vec4& n) {
    static const float kWeights[5] = {0.5f, -0.75f, 0.5f, 0.0f, 0.5f};
    return TestLedgeBodyRoom(c, o, m, p, n, kWeights);
}

float PelvisVerticalSpeed(const BhvContext& c) {
    const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(c, false);
    const PhysRigidBody* pelvis = map && map->pelvis >= 0 ? hkABIBehavUtils::getRagdollBody(c, map->pelvis) : nullptr;
    return pelvis ? V4(pelvis->GetLinearVelocity()).z : 0.0f;
}

bool InStateOf(const BhvContext& c, int32_t a, int32_t b) {
    return hkABIBehavUtils::isInState(c, a) || hkABIBehavUtils::isInState(c, b);
}

}  // namespace

void ConfigureFallGrabSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target, const CharacterController& c) {
    m.setTarget(target);
    m.mode = kBoneRelTargetFixedAxis;
    m.offset = V4(0.0f, 0.0f, 0.75f);
    m.axis = V4(0, 1, 0);
    m.requiredProperties = {102, 112};
    m.excludedProperties = {110, 135, 139, 140};
    m.copiedProperties = {132, 133};
    m.maxAngle = 3.14159265f;
    m.directionMode = 0;
    m.requireProperty106 = true;
    m.allowProperty111 = false;
    m.originBone = c.animationPartMap.neck;
    m.originFromAnimation = true;
    m.boxMin = V4(-1.0f, -2.0f, -1.5f);
    m.boxMax = V4(1.0f, 2.0f, 0.0f);
    m.maxYawAngle = 1.0471976f;
    m.acceptCallback = ZeptInactiveAccept;
}

void ConfigureSwimLedgeSensor(hkABIRBSenseModifier& m, const CharacterController& c, hkABICustomTarget* target) {
    m.setTarget(target);
    m.bone = c.animationPartMap.head;
    m.useAnimatedPose = true;
    m.requiredProperties = {102};
    m.excludedProperties = {139, 140};
    m.maxAngle = 3.14159265f;
    m.senseRange = 1.75f;
    m.minPartnerSeparation = 0.5f;
    m.allowProperty111 = false;
    m.originBone = c.animationPartMap.head;
    m.originFromAnimation = true;
    m.boxMin = V4(-0.5f, 0.0f, -1.0f);
    m.boxMax = V4(0.5f, 1.0f, 1.25f);
    m.predicate.requiredBits = 16;      // the catch button, bit 4 of variable 69
    m.predicate.forbiddenBits = 8192;   // bit 13 of variable 65
    m.maxPartnerHeightDelta = 0.1f;
    m.maxYawAngle = 1.5707964f;
    m.gateOnPredicate = false;
    m.senseControlBits = 2;
    m.acceptCallback = MountGateCallBack;
}

bool* ZeptInactiveAccept(bool* out, hkABISenseBaseModifier*, const BhvContext& c, BhvGeneratorOutput&) {
    *out = IsZeptGraphInactive(c);
    return out;
}

float FallCatchTime(float vz, float d) {
    if (!(vz < -1.5f)) return -1.0f;
    const float q = vz * vz - 19.62f * d;
    if (!(q > 0.0f)) return -1.0f;
    const float s = std::sqrt(q);
    const float t1 = (vz - s) * -0.101936795f;
    const float t2 = (vz + s) * -0.101936795f;
    if ((t1 >= 0.0f) == (t2 >= 0.0f)) return std::fabs(t1) < std::fabs(t2) ? t1 : t2;
    return t1 >= 0.0f ? t1 : t2;
}

void FallToGrabCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o, float) {
    hkABICustomTarget* target = sensor ? sensor->senseTarget.Get() : nullptr;
    if (!target || target->senseStamp < 0) return;
    Vec4 p = target->bodyPosition;
    Vec4 n = target->getAxis(false);
    if (!hkABIBehavUtils::checkVector(p, "FallToGrabCallBack - vLH", false)) return;
    if (!hkABIBehavUtils::checkVector(n, "FallToGrabCallBack - vNorm", false)) return;
    const int32_t event = target->propertyKey == 112 ? 235 : 217;
    if (sensor->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        const Vec4 m = GeneratorWorldOrigin(c, o);
        const float t = FallCatchTime(PelvisVerticalSpeed(c), p.z - (m.z + 1.5f));
        if (!(t >= 0.0f && t <= 0.1f)) return;
        if (!BodyRoom(c, o, m, p, n) || !TestLedgeHandRoom(c, p, n, 0.0f, -1.75f)) return;
        HoldSensedTarget(sensor);
        SenseDangle(target, c, o, p, n, false, false);
    }
    if (sensor->holdMode != hkABISenseBaseModifier::kHoldReportSensed) return;
    RaiseBehaviourEvent(c, event);
    if (HasClimbVar(c, 120)) SetClimbVarInt(c, 120, 7);
    hkABIBehavUtils::setControlBit(c, 5, true, false);
}

void SwimLedgeCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o, float) {
    hkABICustomTarget* target = sensor ? sensor->senseTarget.Get() : nullptr;
    if (!target || target->senseStamp < 0) return;
    if (sensor->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        if (hkABIBehavUtils::isInState(c, 104) || hkABIBehavUtils::isInState(c, 116) ||
            hkABIBehavUtils::testControlBit(c, 21))
            return;
        Vec4 p = target->bodyPosition;
        Vec4 n = target->getAxis(false);
        if (!hkABIBehavUtils::checkVector(p, "ToCatGripUpCallBack - vTarget", false)) return;
        if (!hkABIBehavUtils::checkVector(n, "ToCatGripUpCallBack - vNorm", false)) return;
        if (!BodyRoom(c, o, GeneratorWorldOrigin(c, o), p, n) || !TestLedgeHandRoom(c, p, n, 0.0f, -1.0f)) return;
        HoldSensedTarget(sensor);
        sensor->callbackEventId = 205;
        sensor->callbackEventPayload = nullptr;
    }
    if (sensor->holdMode != hkABISenseBaseModifier::kHoldReportSensed) return;
    if (HasClimbVar(c, 120)) SetClimbVarInt(c, 120, 1);
    hkABIBehavUtils::setControlBit(c, 5, true, false);
    RaiseBehaviourEvent(c, sensor->callbackEventId, sensor->callbackEventPayload);
}

void ToCatGripUpCallBack(const BhvContext& c, BhvGeneratorOutput& o, hkABISenseBaseModifier* sensor) {
    hkABICustomTarget* target = sensor ? sensor->senseTarget.Get() : nullptr;
    if (!target || target->senseStamp < 0) return;
    Vec4 p = target->bodyPosition;
    Vec4 n = target->getAxis(false);
    if (!hkABIBehavUtils::checkVector(p, "ToCatGripUpCallBack - vLH", false)) return;
    if (!hkABIBehavUtils::checkVector(n, "ToCatGripUpCallBack - vNorm", false)) return;
    const bool rung = target->propertyKey == 112;
    if (sensor->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(c, true);
        const float headZ = hkABIBehavUtils::getBonePosition(o, c, map ? map->head : -1, true).z;
        const float rise = ClimbVar(c, 92), d = p.z - headZ;
        if ((rise > 0.0f && d < -0.25f) || (rise <= 0.0f && d > 0.25f)) return;
        const Vec4 m = GeneratorWorldOrigin(c, o);
        if (!BodyRoom(c, o, m, p, n)) return;
        if (target->propertyKey == 102) {
            if (!TestLedgeHandRoom(c, p, n, 0.0f, -1.75f)) return;
            sensor->setHoldMode(hkABISenseBaseModifier::kHoldReportSensed);
            SenseDangle(target, c, o, p, n, false, false);
            MeasureWallBelowLedge(false, o, c, p, n);
        } else if (rung) {
            Vec4 f, r, u;
            hkABIBehavUtils::getWorldAxes(c, o, f, r, u);
            if (std::fabs(Dot(r, Sub(p, m))) > 0.75f) return;
            if (!TestLedgeHandRoom(c, p, n, 0.5f, -1.0f)) return;
            sensor->setHoldMode(hkABISenseBaseModifier::kHoldReportSensed);
            SetClimbVar(c, 133, 0.0f);
        }
    }
    if (sensor->holdMode != hkABISenseBaseModifier::kHoldReportSensed) return;
    if (target->propertyKey == 102) {
        QueueBehaviourEvent(c, InStateOf(c, 314, 315) ? 231 : 230);
        hkABIBehavUtils::setControlBit(c, 5, true, false);
        if (HasClimbVar(c, 120)) SetClimbVarInt(c, 120, 7);
    } else if (rung) {
        QueueBehaviourEvent(c, InStateOf(c, 314, 317) ? 233 : 232);
        hkABIBehavUtils::setControlBit(c, 5, true, false);
    }
}
