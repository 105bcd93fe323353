// The sensing modifiers: the shared step (window, gates, hold modes, outcome), the body sense over a
// closest-points query, the ray sense, and the sensor set-ups of the traversal routines.
#include "hkAbi/sense_modifiers.h"

#include <cmath>

#include "character/character_controller.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/behaviour_variables.h"
#include "hkAbi/body_queries.h"
#include "hkAbi/node_numbers.h"
#include "hkAbi/node_vectors.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"

using namespace hkabi;

namespace {

constexpr uint32_t kSenseLineOfSightLayer = 21;
constexpr int32_t kPropertyTwoSided = 130;
constexpr int32_t kMaxRejected = 16;

// Keys whose values are floats.
bool IsFloatKey(int32_t key) { return key == kPropertyMoving || (key >= 136 && key <= 138); }

Vec4 BodyPosition(const PhysRigidBody* body) { return V4(body->GetPosition()); }
Vec4 CentreOfMass(const PhysRigidBody* body) { return V4(body->GetCenterOfMassWorld()); }

Vec4 BodyAxis(const PhysRigidBody* body) { return hkABICustomTarget::BodyAxis(body); }

// What a callback answering through an out flag said (a null answer reads the flag).
bool Answer(const bool* answer, bool flag) { return answer ? *answer : flag; }

// The angle test of one side: true when within the limits that are on.
bool WithinLimits(float angle, float minAngle, float maxAngle) {
    if (minAngle > 0.0f && angle < minAngle) return false;
    if (maxAngle < kPi && angle > maxAngle) return false;
    return true;
}

}  // namespace

// --- The shared step ---

void hkABISenseBaseModifier::Activate(const BhvContext& context) {
    isActive = true;
    updateCount = 0;
    timeSinceActivate = 0.0f;
    if (senseTarget) senseTarget->release();
    if (activateCallback) activateCallback(this, context);
    holdMode = kHoldSearching;
}

void hkABISenseBaseModifier::Update(const BhvContext& context, float timestep) {
    (void)context;
    ++updateCount;
    timeSinceActivate += timestep;
    lastStepTime = timestep;
}

void hkABISenseBaseModifier::Deactivate(const BhvContext& context) {
    isActive = false;
    if (deactivateCallback) deactivateCallback(this, context);
}

void hkABISenseBaseModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    if (!beginSense(context, output)) return;
    sense(context, output);
    endSense(context, output);
}

void hkABISenseBaseModifier::setHoldMode(uint8_t mode) {
    holdMode = mode;
    if (!senseTarget) return;
    if (mode == kHoldSearching) senseTarget->release();
    else if (mode == kHoldReportSensed || mode == kHoldReportNotSensed) senseTarget->held = true;
}

void hkABISenseBaseModifier::raiseSenseEvent(const BhvContext& context) {
    if (senseEvent != -1) RaiseBehaviourEvent(context, senseEvent);
}

bool hkABISenseBaseModifier::beginSense(const BhvContext& context, BhvGeneratorOutput& output) {
    hkABICustomTarget* target = senseTarget.Get();
    if (clearConsumedEachStep && target) target->consumed = false;
    if (!target) return false;
    if (target->held) {
        if (holdMode == kHoldReportSensed) {
            if (sensedCallback) sensedCallback(this, context, output, lastStepTime);
            raiseSenseEvent(context);
        } else if (holdMode == kHoldReportNotSensed) {
            if (notSensedCallback) notSensedCallback(this, context, output, lastStepTime);
        }
        return false;
    }
    if (target->consumed) return false;

    bool go = timeSinceActivate >= windowStart && timeSinceActivate <= windowEnd;
    if (go && gateOnPredicate) go = predicate.evaluate(context, output);
    if (go && requireControlBit7) go = hkABIBehavUtils::testControlBit(context, 7);
    if (go && acceptCallback) {
        bool accepted = false;
        go = Answer(acceptCallback(&accepted, this, context, output), accepted);
    }
    // Every step searches from an empty target; a partner last taken no later than this one goes too.
    hkABICustomTarget* partner = target->partner;
    if (partner && target->senseStamp != -1 && target->senseStamp >= partner->senseStamp) partner->release();
    target->release();
    return go;
}

void hkABISenseBaseModifier::endSense(const BhvContext& context, BhvGeneratorOutput& output) {
    if (skipOutcome || !senseTarget) return;
    const bool found = senseTarget->senseStamp >= 0;
    if (found == invertSense) {
        if (notSensedCallback) notSensedCallback(this, context, output, lastStepTime);
        return;
    }
    if (consumeOnSense) senseTarget->consumed = true;
    if (senseControlBits != 0 && hkABIBehavUtils::hasVariable(kBhvVarControlBits, context)) {
        const uint32_t bits = uint32_t(hkABIBehavUtils::getVariableInt(kBhvVarControlBits, context));
        hkABIBehavUtils::setVariableInt(kBhvVarControlBits, context, int32_t(bits | senseControlBits));
    }
    if (!predicate.evaluate(context, output)) return;
    if (holdOnSense) {
        senseTarget->held = true;
        holdMode = kHoldReportSensed;
    }
    if (sensedCallback) sensedCallback(this, context, output, lastStepTime);
    raiseSenseEvent(context);
}

// --- Body sense ---

int32_t hkABIRBSenseModifier::matchProperties(const PhysRigidBody* body) const {
    int32_t matched = -1;
    for (int32_t key : requiredProperties)
        if (HasNonZeroProperty(body, key)) {
            matched = key;
            break;
        }
    if (matched < 0) return -1;
    for (int32_t key : excludedProperties)
        if (HasNonZeroProperty(body, key)) return -1;
    return matched;
}

void hkABIRBSenseModifier::sense(const BhvContext& context, BhvGeneratorOutput& output) {
    hkABICustomTarget* target = senseTarget.Get();
    const hkABIBoneRelTarget::Result placed = getTargetTransform(context, output);
    if (!target || !placed.valid || !context.world || requiredProperties.empty()) return;

    BehaviourTransform origin =
        hkABIBehavUtils::getBoneTransform(output, context, originBone, originBone >= 0 && originFromAnimation);
    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(context, output, forward, right, up);
    forward = Normalised(forward);

    const PhysAllCdPointCollector& points = m_query.Run(*context.world, placed.position, senseRange, uint32_t(queryLayer));

    // A body is tested once: its other points give the same answer.
    const PhysRigidBody* rejected[kMaxRejected];
    int32_t rejectedCount = 0;
    for (int32_t i = 0; i < points.Count(); ++i) {
        const PhysCdPoint& point = points.At(i);
        PhysRigidBody* body = point.body;
        if (!body) continue;
        bool seen = false;
        for (int32_t k = 0; k < rejectedCount && !seen; ++k) seen = rejected[k] == body;
        if (seen) continue;
        const int32_t key = matchProperties(body);
        if (key < 0 || !testCandidate(context, output, body, origin, placed.position, placed.direction, forward)) {
            if (rejectedCount < kMaxRejected) rejected[rejectedCount++] = body;
            continue;
        }
        const PhysTransform frame = body->GetTransform();
        const BhvQsTransform bodyFrame = FromPhysTransform(frame);
        target->rigidBody = body;
        target->localHitPosition = InverseTransformPoint(bodyFrame, V4(point.position));
        target->localNormal = RotateBack(frame.rotation, V4(point.normal));
        target->senseStamp = updateCount;
        target->bodyPosition = BodyPosition(body);
        target->propertyKey = key;
        Vec4 axis = BodyAxis(body);
        if (matchedBackSide) axis = Vec4{-axis.x, -axis.y, -axis.z, axis.w};
        target->bodyOrientation = axis;
        copyBodyProperties(body);
        NearestChildCentre(body, V4(point.position), target->localChildCentre);
        return;
    }
}

bool hkABIRBSenseModifier::testCandidate(const BhvContext& context, BhvGeneratorOutput& output, PhysRigidBody* body,
                                         const BehaviourTransform& origin, const Vec4& targetPoint,
                                         const Vec4& referenceDirection, const Vec4& forward) {
    matchedBackSide = false;
    const Vec4 position = BodyPosition(body);
    const float distanceSquared = LengthSquared(Sub(position, targetPoint));
    if (distanceSquared > senseRange * senseRange || minRange * minRange > distanceSquared) return false;

    const Vec4 worldUp = hkABIBehavUtils::getWorldUp(context);
    const float height = Dot(worldUp, position) - Dot(worldUp, targetPoint);
    if (height >= maxHeight || height <= minHeight) return false;

    Vec4 f, r, u;
    hkABIBehavUtils::getWorldAxes(context, output, f, r, u);
    const Vec4 fromOrigin = Sub(position, origin.translation);
    const float box[3] = {Dot(r, fromOrigin), Dot(f, fromOrigin), Dot(u, fromOrigin)};
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    for (int i = 0; i < 3; ++i)
        if (box[i] < lo[i] || box[i] > hi[i]) return false;

    const Vec4 centre = CentreOfMass(body);
    const hkABICustomTarget* partner = senseTarget ? senseTarget->partner : nullptr;
    const PhysRigidBody* partnerBody = partner ? partner->rigidBody : nullptr;
    if (minPartnerSeparation > 0.0f && partnerBody) {
        if (partnerBody == body) return false;
        const Vec4 apart = Sub(centre, CentreOfMass(partnerBody));
        if (apart.x * apart.x + apart.y * apart.y < minPartnerSeparation * minPartnerSeparation) return false;
    }
    if (maxPartnerHeightDelta > 0.0f && partnerBody && partnerBody != body &&
        std::fabs(centre.z - CentreOfMass(partnerBody).z) > maxPartnerHeightDelta)
        return false;

    if (mode != kBoneRelTargetNoDirection) {
        Vec4 d;
        switch (directionMode) {
            case 0: d = Sub(centre, targetPoint); break;
            case 1: d = Sub(centre, origin.translation); break;
            case 2: {
                const Vec4 along = Sub(centre, targetPoint);
                const Vec4 a1 = getAxis(context, output, directionAxes[0]);
                const Vec4 a2 = getAxis(context, output, directionAxes[1]);
                d = Add(Scale(a1, Dot(along, a1)), Scale(a2, Dot(along, a2)));
                break;
            }
            default: return false;
        }
        if (Dot(Normalised(d), referenceDirection) <= std::cos(maxAngle)) return false;
    }

    if (!testOrientation(context, output, body, origin, targetPoint, referenceDirection, forward)) return false;

    if (!allowMovingBodies && body->HasProperty(kPropertyMoving) &&
        body->GetProperty(kPropertyMoving).AsFloat() > 0.001f)
        return false;
    if (requireProperty106 && !body->HasProperty(kPropertyRequired106)) return false;
    if (requireGameObject && !HasBodyLink(body)) return false;
    if (!allowProperty111 && body->HasProperty(kPropertyEdgeEnd)) return false;
    if (requireNoGameObject && body->GetUserData()) return false;

    if (checkLineOfSight && Length(fromOrigin) > kLineOfSightMargin) {
        const Vec4 end = Sub(position, Scale(Normalised(fromOrigin), kLineOfSightMargin));
        float fraction = 0.0f;
        Vec4 normal{};
        if (hkABIBehavUtils::castRay(origin.translation, kSenseLineOfSightLayer, context.world, end, fraction, normal))
            return false;
    }
    if (candidateCallback) {
        bool pass = false;
        if (!Answer(candidateCallback(&pass, this, context, output, body, origin, targetPoint, referenceDirection,
                                      forward, matchedBackSide),
                    pass))
            return false;
    }
    return true;
}

bool hkABIRBSenseModifier::testOrientation(const BhvContext& context, BhvGeneratorOutput& output, PhysRigidBody* body,
                                           const BehaviourTransform& origin, const Vec4& targetPoint,
                                           const Vec4& referenceDirection, const Vec4& forward) {
    const Vec4 a = BodyAxis(body);
    const Vec4 h = Horizontal(a);
    const Vec4 g = Horizontal(forward);
    const bool tilt = minTiltAngle > 0.0f || maxTiltAngle < kPi;
    const bool yaw = minYawAngle > 0.0f || maxYawAngle < kPi;
    const int32_t sides = body->HasProperty(kPropertyTwoSided) ? 2 : 1;
    for (int32_t side = 0; side < sides; ++side) {
        const float sign = side == 0 ? -1.0f : 1.0f;
        if (tilt && !WithinLimits(ClampedAcos(Dot(forward, Scale(a, sign))), minTiltAngle, maxTiltAngle)) continue;
        float yawAngle = 0.0f;
        if (yaw) {
            yawAngle = ClampedAcos(Dot(g, Scale(h, sign)));
            if (!WithinLimits(yawAngle, minYawAngle, maxYawAngle)) continue;
        }
        if (orientationCallback) {
            bool pass = false;
            if (!Answer(orientationCallback(yawAngle, maxYawAngle, kPi, &pass, this, context, output, body, origin,
                                            targetPoint, referenceDirection, forward, side),
                        pass))
                continue;
        }
        matchedBackSide = side == 1;
        return true;
    }
    return false;
}

void hkABIRBSenseModifier::copyBodyProperties(PhysRigidBody* body) {
    hkABICustomTarget* target = senseTarget.Get();
    if (!target) return;
    target->valueCount = 0;
    for (int32_t key : copiedProperties) {
        if (target->valueCount >= hkABICustomTarget::kMaxValues) break;
        if (!HasNonZeroProperty(body, key)) continue;
        const PhysPropertyValue value = body->GetProperty(uint32_t(key));
        if (IsFloatKey(key)) target->addFloat(key, value.AsFloat());
        else target->addInt(key, int32_t(uint32_t(value.bits)));
    }
}

// --- Ray sense ---

void hkABIRayCastSenseModifier::sense(const BhvContext& context, BhvGeneratorOutput& output) {
    hkABICustomTarget* target = senseTarget.Get();
    const hkABIBoneRelTarget::Result placed = getTargetTransform(context, output);
    if (!target || !placed.valid) return;
    const Vec4 reach = Scale(placed.direction, rayLength);
    float fraction = 0.0f;
    Vec4 normal{};
    if (!hkABIBehavUtils::castRay(placed.position, uint32_t(queryLayer) & 0xffu, context.world,
                                  Add(placed.position, reach), fraction, normal))
        return;
    target->bodyPosition = Add(placed.position, Scale(reach, fraction));
    target->senseStamp = updateCount;
    target->bodyOrientation = normal;
}

// --- The traversal routines' sensor set-ups ---

void ConfigureWaterManipulationSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target, bool isPlayer) {
    m.setTarget(target);
    m.requiredProperties.push_back(102);
    m.maxAngle = kPi;
    m.minHeight = -10.0f;
    m.senseRange = 10.0f;
    m.maxHeight = 10.0f;
    m.allowProperty111 = true;
    m.allowMovingBodies = true;
    m.requireGameObject = true;
    m.requireProperty106 = false;
    m.predicate.requiredBits = isPlayer ? 256u : 0u;
    m.gateOnPredicate = isPlayer;
    m.offset = Vec4{-0.25f, 0.0f, 1.5f, 0.0f};
    m.boxMin = Vec4{-1.25f, -0.25f, 0.0f, 0.0f};
    m.boxMax = Vec4{1.25f, 3.0f, 3.0f, 0.0f};
    m.maxYawAngle = kPi / 2.0f;
}

void ConfigureLadderRungSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target, const CharacterController& c) {
    m.setTarget(target);
    const std::vector<int16_t>& hands = c.animationPartMap.hands;
    const int16_t leftHand = hands.empty() ? int16_t(-1) : hands[0];
    m.bone = leftHand;
    m.useAnimatedPose = true;
    m.offset = Vec4{-0.25f, 0.135f, 0.0f, 0.0f};
    m.requiredProperties.push_back(112);
    m.maxAngle = kPi;
    m.originBone = leftHand;
    m.originFromAnimation = true;
    m.boxMin = Vec4{0.0f, -0.25f, -0.5f, 0.0f};
    m.boxMax = Vec4{0.27f, 0.5f, 0.5f, 0.0f};
}

void ConfigureLadderRaySensor(hkABIRayCastSenseModifier& m, hkABICustomTarget* target, int16_t bone,
                              const Vec4& offset, const Vec4& axis) {
    m.setTarget(target);
    m.mode = kBoneRelTargetFixedAxisInStickCone;
    m.bone = bone;
    m.useAnimatedPose = true;
    m.offset = offset;
    m.axis = axis;
    m.directionAxes[0] = kTargetAxisCharacterUp;
    m.directionAxes[1] = kTargetAxisCharacterRight;
    m.queryLayer = 29;
    m.rayLength = 1.25f;
}

void ConfigureLadderTopSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target) {
    m.setTarget(target);
    m.offset = Vec4{0.25f, 0.0f, 0.75f, 0.0f};
    m.senseRange = 10.0f;
    m.predicate.requiredBits = 8192u;
    m.gateOnPredicate = false;
    m.senseControlBits = 1u;
    m.requiredProperties.push_back(110);
    m.maxAngle = 2.3561945f;
    m.minTiltAngle = kPi / 2.0f;
    m.boxMin = Vec4{-1.0f, 0.0f, 0.0f, 0.0f};
    m.boxMax = Vec4{1.0f, 2.0f, 2.0f, 0.0f};
}

void ConfigureLadderFromWaterSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target) {
    m.setTarget(target);
    m.bone = 12;
    m.offset = Vec4{-0.2f, 0.0f, 0.0f, 0.0f};
    m.senseRange = 2.2f;
    m.requiredProperties = {112, 113};
    m.excludedProperties.push_back(110);
    m.maxHeight = 1.5f;
    m.maxAngle = 2.3561945f;
    m.minHeight = 0.0f;
    m.predicate.requiredBits = 8192u;
    m.gateOnPredicate = false;
    m.maxTiltAngle = kPi / 2.0f;
    m.senseControlBits = 1u;
}

void ConfigureLadderFromGroundSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target) {
    m.setTarget(target);
    m.offset = Vec4{0.0f, 0.0f, 1.625f, 0.0f};
    m.senseRange = 10.0f;
    m.requiredProperties = {112, 113};
    m.excludedProperties.push_back(110);
    m.maxAngle = kPi;
    m.maxTiltAngle = kPi / 2.0f;
    m.predicate.requiredBits = 8192u;
    m.gateOnPredicate = false;
    m.boxMin = Vec4{-1.0f, 0.0f, 1.625f, 0.0f};
    m.boxMax = Vec4{1.0f, 2.0f, 2.125f, 0.0f};
    m.senseControlBits = 1u;
}
