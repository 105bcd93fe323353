// The graph-loaded target sensing modifiers: the first acceptable rigid body near a bone, in a chosen
// direction, written into a custom target (the climbing form with its extra tests, the custom form
// with the property, cone and height tests only), and the events raised while a target is set.
#include <cmath>
#include <string>

#include "app/core/random.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_classes.h"
#include "hkAbi/node_numbers.h"
#include "hkAbi/node_vectors.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_world.h"

using namespace hkabi;

namespace {

constexpr uint8_t kDirectionForward = 0;
constexpr uint8_t kDirectionForwardToo = 2;
constexpr uint8_t kDirectionAny = 4;
constexpr uint8_t kDirectionAboveReference = 5;
constexpr uint8_t kDirectionStick = 6;
constexpr uint32_t kPropertyCharacter = 5120;
constexpr uint32_t kTargetLineOfSightLayer = 17;
constexpr float kStickStill = 0.001f;

}  // namespace

std::string hkABITargetSensingFields::CheckFields(const BhvContext& context) const {
    const BhvCharacterSetup* setup = context.character ? context.character->Setup() : nullptr;
    const int32_t bones = referenceFromRagdoll ? hkABIBehavUtils::ragdollBoneCount(context)
                                               : (setup && setup->animationSkeleton ? setup->animationSkeleton->BoneCount() : 0);
    if (referenceBone >= bones)
        return "referenceBone " + std::to_string(referenceBone) + " lies outside the " + std::to_string(bones) +
               " bones of the " + (referenceFromRagdoll ? "ragdoll" : "animation skeleton");
    return {};
}

void hkABITargetSensingFields::ActivateSensing(bool climbing) {
    eventSent = false;
    isActive = true;
    if (target) {
        target->rigidBody = nullptr;
        if (climbing) target->holderBone = 255;
    }
    timeSinceSense = 0.0f;
    if (climbing) {
        sensePassCount = 0;
        timeSinceActivate = 0.0f;
    }
}

void hkABITargetSensingFields::UpdateSensing(const BhvContext& context, float timestep, bool climbing) {
    PhysRigidBody* body = target ? target->rigidBody : nullptr;
    if (body && (eventMode == 2 || (eventMode == 1 && !eventSent))) {
        QueueBehaviourEvent(context, targetEvent, targetEventPayload);
        if (bodyCharacterEvent != -1)
            if (auto* other = static_cast<BhvCharacter*>(body->GetProperty(kPropertyCharacter).AsPointer()))
                QueueCharacterEvent(*other, bodyCharacterEvent, bodyCharacterEventPayload);
        eventSent = true;
    }
    timeSinceSense += timestep;
    if (climbing) {
        timeSinceActivate += timestep;
        ++sensePassCount;
    }
}

bool hkABITargetSensingFields::Accepts(const BhvContext& context, const PhysRigidBody* body, const Vec4& hitPoint,
                                       const Vec4& origin, const Vec4& coneStart, const Vec4& direction,
                                       const Vec4& up, const PhysRigidBody* reference, bool partnerTest,
                                       bool climbing) const {
    if (!HasNonZeroProperty(body, requiredProperty)) return false;
    const Vec4 centre = V4(body->GetCenterOfMassWorld());
    const Vec4 position = V4(body->GetPosition());
    const PhysRigidBody* partnerBody = target && target->partner ? target->partner->rigidBody : nullptr;
    if (partnerTest && partnerBody &&
        (body == partnerBody || Length(Sub(centre, V4(partnerBody->GetCenterOfMassWorld()))) < partnerSeparation))
        return false;
    if (directionMode != kDirectionAny) {
        const Vec4 aim = Normalised(Sub(coneUsesHitPoint ? hitPoint : centre, coneStart));
        if (!(Dot(aim, direction) > std::cos(coneAngle))) return false;
    }
    const float height = Dot(Sub(position, origin), up);
    if (!(height < maxHeight)) return false;
    if (!climbing) return true;
    if (!(height > minHeight)) return false;
    if (reference && directionMode == kDirectionAboveReference && Dot(position, up) < reference->GetPosition().z)
        return false;
    if (!acceptMovingBodies && body->HasProperty(kPropertyMoving) &&
        body->GetProperty(kPropertyMoving).AsFloat() > 0.001f)
        return false;
    if (requireProperty106 && !body->HasProperty(kPropertyRequired106)) return false;
    if (requireBodyLink && !HasBodyLink(body)) return false;
    if (Length(Sub(position, origin)) > senseRange) return false;
    if (checkLineOfSight && reference) {
        const Vec4 from = V4(reference->GetPosition());
        const Vec4 toBody = Sub(position, from);
        if (Length(toBody) > kLineOfSightMargin) {
            float fraction = 0.0f;
            Vec4 normal{};
            const Vec4 end = Sub(position, Scale(Normalised(toBody), kLineOfSightMargin));
            if (hkABIBehavUtils::castRay(from, kTargetLineOfSightLayer, context.world, end, fraction, normal)) return false;
        }
    }
    return true;
}

void hkABITargetSensingFields::Sense(const BhvContext& context, BhvGeneratorOutput& output, bool climbing) {
    if (climbing) {
        if (startDelay > timeSinceActivate) return;
        if (enableFlag && !*enableFlag) {
            if (target) target->release();
            return;
        }
    }
    if (!target) return;
    const hkABICustomTarget* partner = target->partner;
    const bool keep = climbing && keepWhilePartnerDiffers
                          ? target->rigidBody && partner && partner->rigidBody && partner->rigidBody != target->rigidBody
                          : target->rigidBody && keepTarget;
    if (keep) {
        timeSinceSense = 0.0f;
        return;
    }
    target->rigidBody = nullptr;
    if (!context.world) return;

    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(context, output, forward, right, up);
    const BehaviourTransform bone =
        hkABIBehavUtils::getBoneTransform(output, context, referenceBone, !referenceFromRagdoll);
    const PhysRigidBody* reference = referenceFromRagdoll ? hkABIBehavUtils::getRagdollBody(context, referenceBone) : nullptr;
    const auto inBoneFrame = [&](const Vec4& v) {
        return Add(Scale(bone.rows[0], v.x), Add(Scale(bone.rows[1], v.y), Scale(bone.rows[2], v.z)));
    };
    Vec4 origin;
    if (offsetMode == 1)
        origin = climbing ? Add(bone.translation, Add(Scale(forward, originOffset.x),
                                                      Add(Scale(right, originOffset.y), Scale(up, originOffset.z))))
                          : Add(bone.translation, originOffset);
    else
        origin = Add(bone.translation, inBoneFrame(originOffset));
    if (extrapolateOrigin && reference) {
        origin = Add(origin, Scale(V4(reference->GetLinearVelocity()), timeSinceSense));
        timeSinceSense = 0.0f;
    }

    Vec4 direction;
    if (directionMode == kDirectionForward || directionMode == kDirectionForwardToo) {
        direction = forward;
    } else if (climbing && directionMode == kDirectionStick && stickInputA && stickInputB) {
        if (std::fabs(*stickInputA) < kStickStill && std::fabs(*stickInputB) < kStickStill) return;
        const Vec4 r = stickReference ? *stickReference : V4(1.0f, 0.0f, 0.0f);
        const auto axis = [&](int32_t code) {
            switch (code) {
                case 0: return forward;
                case 1: return right;
                case 2: return up;
                case 3: return r;
                case 4: return Cross(r, V4(0.0f, 0.0f, 1.0f));
                case 5: return V4(0.0f, 0.0f, 1.0f);
                default: return V4(0.0f, 0.0f, 0.0f);
            }
        };
        direction = Add(Scale(axis(stickAxisA), *stickInputA), Scale(axis(stickAxisB), *stickInputB));
    } else {
        direction = inBoneFrame(senseDirection);
    }
    direction = Normalised(direction);
    const Vec4 coneStart = climbing && coneFromReferenceBody && reference ? V4(reference->GetPosition()) : origin;
    const bool partnerTest = climbing && partnerSeparation > 0.0f && RandomInt(2) == 1;

    const PhysAllCdPointCollector& points = m_query.Run(*context.world, origin, senseRange, uint32_t(collisionFilterInfo));
    for (int32_t i = 0; i < points.Count(); ++i) {
        const PhysCdPoint& point = points.At(i);
        PhysRigidBody* body = point.body;
        const Vec4 hit = V4(point.position);
        if (!body || !Accepts(context, body, hit, origin, coneStart, direction, up, reference, partnerTest, climbing)) continue;
        const PhysTransform frame = body->GetTransform();
        target->rigidBody = body;
        target->localHitPosition = InverseTransformPoint(FromPhysTransform(frame), hit);
        target->localNormal = RotateBack(frame.rotation, V4(point.normal));
        if (climbing) target->senseStamp = sensePassCount;
        NearestChildCentre(body, hit, target->localChildCentre);
        return;
    }
}

// --- The two forms ---

void hkABIClimbTargetRigidBodyModifier::Activate(const BhvContext& context) {
    if (BeginActivation(context)) ActivateSensing(true);
}
void hkABIClimbTargetRigidBodyModifier::Update(const BhvContext& context, float timestep) {
    UpdateSensing(context, timestep, true);
}
void hkABIClimbTargetRigidBodyModifier::Deactivate(const BhvContext& context) {
    (void)context;
    isActive = false;
}
void hkABIClimbTargetRigidBodyModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    Sense(context, output, true);
}
std::string hkABIClimbTargetRigidBodyModifier::CheckLoadedFields(const BhvContext& context) const {
    return CheckFields(context);
}

void hkABICustomTargetRigidBodyModifier::Activate(const BhvContext& context) {
    if (BeginActivation(context)) ActivateSensing(false);
}
void hkABICustomTargetRigidBodyModifier::Update(const BhvContext& context, float timestep) {
    UpdateSensing(context, timestep, false);
}
void hkABICustomTargetRigidBodyModifier::Deactivate(const BhvContext& context) {
    (void)context;
    isActive = false;
}
void hkABICustomTargetRigidBodyModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    Sense(context, output, false);
}
std::string hkABICustomTargetRigidBodyModifier::CheckLoadedFields(const BhvContext& context) const {
    return CheckFields(context);
}
