#include "gameplay/explosion_manager.h"

#include <cmath>

#include "app/core/console.h"
#include "ai/actors/actor_manager.h"
#include "physics/body_records.h"
#include "physics/part_hooks.h"
#include "physics/physics_lock.h"
#include "platform/physics/phys_body.h"

namespace {

constexpr float kImpulsePerForce = 1e-5f;
// The health a character or item loses at the centre of a blast.
constexpr float kBlastDamage = 1.0f;

float Distance(const Vec3& a, const Vec3& b) { return Vec3Length(Vec3Sub(a, b)); }

}  // namespace

float BlastFalloff(float distance, float radius) {
    if (!(radius > 0.0f) || !(distance >= 0.0f) || distance >= radius) return 0.0f;
    return 1.0f - distance / radius;
}

ExplosionManager& ExplosionManager::Get() {
    static ExplosionManager manager;
    return manager;
}

int32_t ExplosionManager::AddExplosion(int32_t kind, const Vec3& position, float radius, float force, int32_t,
                                       CActor* source, int32_t) {
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
        !std::isfinite(radius) || !std::isfinite(force))
        return -1;
    ++m_count;
    int32_t pushed = 0, damaged = 0;
    {
        PhysicsWriteScope lock;
        for (int i = 0, n = GetBodyRecordCount(); i < n; ++i) {
            PhysicsBodyRecord* r = GetBodyRecord(i);
            PhysRigidBody* body = r && !r->retiring ? r->body : nullptr;
            if (!body) continue;
            const Vec3 c = body->GetCenterOfMassWorld();
            const Vec3 at = MakeVec3(c.x * 100.0f, c.y * 100.0f, -c.z * 100.0f);
            const float d = Distance(at, position);
            const float share = BlastFalloff(d, radius);
            if (share <= 0.0f) continue;
            // Away from the centre (physics axes: z up); a body at the centre goes straight up.
            Vec3 away = d > 1e-3f ? MakeVec3((at.x - position.x) / d, (at.y - position.y) / d, -(at.z - position.z) / d)
                                  : MakeVec3(0.0f, 0.0f, 1.0f);
            const int32_t motion = body->GetMotionType();
            if (force > 0.0f && motion != kPhysMotionFixed && motion != kPhysMotionKeyframed) {
                body->Activate();
                body->ApplyLinearImpulse(Vec3Scale(away, force * kImpulsePerForce * share));
                ++pushed;
            }
            if (r->kind == 0 && r->contentIndex >= 0 && g_PhysicsPartHooks.damageContent) {
                const Vec4 hit{at.x, at.y, at.z, 0.0f};
                g_PhysicsPartHooks.damageContent(r->contentIndex, kBlastDamage * share, &hit);
                ++damaged;
            }
        }
    }
    CActorManager* actors = GetActorManager();
    LiveActorIterator it;
    for (CActor* p = actors->FirstLiveActor(it); p; p = actors->NextLiveActor(it)) {
        CActor& a = *p;
        if (a.IsDead()) continue;
        const float share = BlastFalloff(Distance(a.m_vPosition, position), radius);
        if (share <= 0.0f) continue;
        const Vec3 dir = Vec3Sub(a.m_vPosition, position);
        a.TakeDamage(kBlastDamage * share, kDamageExplosion, source, &position, &dir);
        ++damaged;
    }
    ConsolePrint("Explosion: kind %d at (%.0f, %.0f, %.0f), radius %.0f: %d bodies pushed, %d damaged\n", int(kind),
                 position.x, position.y, position.z, radius, int(pushed), int(damaged));
    return pushed + damaged;
}
