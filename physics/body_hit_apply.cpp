#include "physics/body_hit_apply.h"

#include "physics/body_records.h"
#include "physics/physics_characters.h"
#include "platform/physics/phys_body.h"

namespace {

constexpr float kHitImpulseScale = 10.0f;
constexpr float kLoudHitStrength = 0.2f;
constexpr float kSoftHitVolume = 0.09f;

}  // namespace

void ApplyBodyHit(PhysRigidBody* body, float strength, const Vec4& push) {
    if (!body) return;
    // A resting body wakes for the hit (an impulse alone leaves a sleeping body where it lies).
    body->Activate();
    body->ApplyLinearImpulse(MakeVec3(-push.x * kHitImpulseScale, -push.y * kHitImpulseScale, push.z * kHitImpulseScale));
    if (FindBodyRecordOfRigidBody(body) && g_PhysicsStepHooks.bodyImpactSound)
        g_PhysicsStepHooks.bodyImpactSound(body, strength >= kLoudHitStrength ? -1.0f : kSoftHitVolume);
}
