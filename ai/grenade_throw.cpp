// The grenade's launch (its item brought into play on its arc, registered as an explosive, its fuse armed) and the
// throw a thrower makes: a grenade actor in a free slot, placed at the start and launched on the planned arc.
#include "ai/grenade_throw.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "ai/actors/actor_manager.h"
#include "app/core/random.h"
#include "app/core/world_axes.h"
#include "character/character_controller.h"
#include "physics/body_records.h"
#include "physics/physics_lock.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "player/player_record.h"
#include "world/map.h"

namespace {
// Content flags a thrown item gets: in flight (0x001) and thrown (0x200).
constexpr uint32_t kThrownContentFlags = 0x001u | 0x200u;
constexpr float kThrownFriction = 2.0f, kThrownRestitution = 0.1f;
// How far from a thrower's middle over the ground his body and arms reach, the thrown item's half size included;
// how near the item's line and its height a part of his ragdoll stands in its way, the part's and the item's half
// sizes together.
constexpr float kThrowerReach = 55.0f;
constexpr float kPartReach = 25.0f;
}  // namespace

Vec3 GrenadeReleasePoint(const CActor& thrower, const Vec3& target) {
    const Vec3 grip = thrower.GetGripPosition();
    const Vec3 middle = thrower.GetPosition();
    const float tx = target.x - middle.x, ty = target.y - middle.y;
    const float length = std::hypot(tx, ty);
    if (!(length > 0.0f) || !std::isfinite(length)) return grip;
    const float ux = tx / length, uy = ty / length;
    const float gx = grip.x - middle.x, gy = grip.y - middle.y;
    const float along = gx * ux + gy * uy, side = gx * uy - gy * ux, lateral = std::fabs(side);
    // A hand in front of his middle, or far enough aside, throws past him.
    if (!(along < 0.0f) || !(lateral < kThrowerReach)) return grip;
    // Behind it the item would fly into his own body: it leaves the hand where the swing brings it round, at the
    // edge of his reach on the line the hand's offset to the side gives, and past every part of his body (the other
    // arm held out) that stands on that line at the hand's height.
    float clear = std::sqrt(kThrowerReach * kThrowerReach - lateral * lateral);
    const CharacterController* c = thrower.GetCharacter();
    if (BhvRagdollInstance* ragdoll = c ? c->GetRagdollInstance() : nullptr) {
        using Limb = CharacterController::RagdollBoneSet;
        const PhysRigidBody* hand = c->GetRagdollBodyOfBone(c->ragdollBones.limbs[Limb::kHand][1]);
        for (PhysRigidBody* body : ragdoll->RigidBodies()) {
            if (!body || body == hand) continue;
            const Vec3 p = PhysicsToGame(body->GetPosition());
            const float px = p.x - middle.x, py = p.y - middle.y;
            if (std::fabs(px * uy - py * ux - side) < kPartReach && std::fabs(p.z - grip.z) < kPartReach)
                clear = std::max(clear, px * ux + py * uy + kPartReach);
        }
    }
    const float ahead = clear - along;
    return MakeVec3(grip.x + ux * ahead, grip.y + uy * ahead, grip.z);
}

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
