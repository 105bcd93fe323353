// The grenade's launch (its item brought into play on its arc, registered as an explosive, its fuse armed) and the
// throw a thrower makes: a grenade actor in a free slot, placed at the start and launched on the planned arc.
#include "ai/grenade_throw.h"

#include <thread>

#include "ai/actors/actor_manager.h"
#include "app/core/random.h"
#include "app/core/world_axes.h"
#include "physics/body_records.h"
#include "physics/physics_lock.h"
#include "platform/physics/phys_body.h"
#include "player/player_record.h"
#include "world/map.h"

namespace {
// Content flags a thrown item gets: in flight (0x001) and thrown (0x200).
constexpr uint32_t kThrownContentFlags = 0x001u | 0x200u;
constexpr float kThrownFriction = 2.0f, kThrownRestitution = 0.1f;
}  // namespace

void CGrenade::Throw(const uint32_t* uid, const Vec3& start, const Vec3& aim, float flightTime, const Vec3& velocity,
                     float value, bool launcher) {
    if (!uid) return;
    const int32_t index = ContentIndexOfUid(*uid);
    ZWMap* map = GetLiveMap();
    ZWContent* c = index >= 0 && map ? map->GetContent(index) : nullptr;
    if (!c) return;
    m_uThrownContent = int32_t(*uid);
    c->position = Vec4FromVec3(start, 1.0f);
    c->storedLinearVelocity = Vec4FromVec3(velocity);
    g_Player.SetItemEquipped(*uid, true);
    // Registered as an explosive and brought into play (its body made again, taking the record's velocity).
    if (g_GrenadeHooks.armExplosive) g_GrenadeHooks.armExplosive(index, launcher);
    c->flags |= kThrownContentFlags;
    PhysRigidBody* body = GetContentRigidBody(index);
    if (!body) return;
    m_fThrowValue = value;
    m_vThrowTarget = aim;
    {
        // The writer side waits for the ray casts in flight to finish.
        PhysicsWriteScope lock;
        body->SetFriction(kThrownFriction);
        body->SetRestitution(kThrownRestitution);
        // A body the item kept while it was carried is wherever it was left: the throw starts at the hand.
        body->SetPosition(GameToPhysics(start));
        body->SetLinearVelocity(GameToPhysics(velocity));
        body->Activate();
    }
    m_fFuse = flightTime + 1.0f + RandomFloat();
}

CGrenade* LaunchGrenadeItem(CActor& thrower, uint32_t itemUid, const Vec3& start, const GrenadeThrow& plan) {
    CActorManager* m = GetActorManager();
    CGrenade* g = m ? dynamic_cast<CGrenade*>(m->CreateActor(ActorType_Grenade)) : nullptr;
    if (!g) return nullptr;
    g->SetPosition(start, false);
    g->SetFacing(thrower.m_vLook, true, true);
    g->m_vVelocity = MakeVec3(0, 0, 0);
    g->m_vStoredPosition = g->m_vPosition;
    g->Throw(&itemUid, start, Vec3FromVec4(plan.aim), plan.time, Vec3FromVec4(plan.velocity), 0.0f, false);
    g->SetThrower(&thrower);
    return g;
}

CGrenade* ThrowGrenadeItem(CActor& thrower, uint32_t itemUid, const Vec3& start, const Vec3& target, bool flatOnly,
                           GrenadeRectAt rectAt, void* user) {
    GrenadeThrow plan{};
    if (!SolveGrenadeThrow(start, target, plan, flatOnly, rectAt, user)) return nullptr;
    return LaunchGrenadeItem(thrower, itemUid, start, plan);
}
