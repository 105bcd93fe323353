// A soldier's shot at an explosive item beside his target: the item must lie well away from him, in his sight, and
// one pull in three goes to it.
#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/actor_bullets.h"
#include "ai/actors/ai_controller.h"
#include "ai/weapon_handling.h"
#include "app/core/random.h"
#include "character/character_controller.h"
#include "game/game_ray_cast.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/map_records.h"

namespace {
constexpr uint32_t kContentSightLayer = 11;
constexpr float kContentSightCone = 0.84f;  // radians either side of the forward axis
constexpr float kContentNearTarget = 300.0f, kContentFarFromShooter = 700.0f;
}  // namespace

bool CActor::CanSeeContent(int32_t contentIndex) const {
    ZWMap* map = GetLiveMap();
    if (!map || contentIndex < 0 || contentIndex >= map->GetContentCount()) return false;
    const ZWContent* item = map->GetContent(contentIndex);
    if (!item) return false;
    const Vec3 eye = GetEyePoint();
    const Vec3 target = MakeVec3(item->position.x, item->position.y, item->position.z);
    const Vec3 to = Vec3Sub(target, eye);
    const float length = Vec3Length(to);
    if (!Vec3IsFinite(eye) || !Vec3IsFinite(target) || !(length > 0.0f) || !std::isfinite(length)) return false;
    const Vec3 d = Vec3Scale(to, 1.0f / length);
    const CharacterController* c = GetCharacter();
    const uint32_t filter = c ? (uint32_t(c->collisionGroup) << 16) + kContentSightLayer : kContentSightLayer;
    const void* own = c ? c->GetRagdollBodyOfBone(c->ragdollBones.head) : nullptr;
    GameRayHit hit = {};
    const bool struck = GameRayCast(eye, d, length, filter, &hit, own, 1) != 0;
    Vec3 stop = struck ? hit.point : target;
    bool blocked = false;
    if (struck && Vec3Dot(Vec3Sub(target, hit.point), d) >= 0.0f) {
        // The ray met the item itself: seen, whatever the view cone.
        if (hit.kind == kGameRayHitContent && hit.objectWords[0] == contentIndex) return true;
        blocked = true;
    }
    if (!Vec3IsFinite(stop)) stop = target;
    const Vec3 w = Vec3Sub(stop, GetPosition());
    const Vec3 f = GetForward();
    const float lw = Vec3Length(w), lf = Vec3Length(f);
    if (!(lw > 0.0f) || !(lf > 0.0f)) return false;
    const float k = Vec3Dot(f, w) / (lw * lf);
    if (k < 0.0f || std::acos(k > 1.0f ? 1.0f : k) > kContentSightCone) return false;
    return !blocked;
}

bool CAIController::AimAtDamageableContent(const CActor& target, Vec3& direction, const Vec3& muzzle) {
    m_bContentShot = 0;
    if (!m_pPawn || !g_ActorBulletHooks.nearestDamageableContent) return false;
    Vec3 at{};
    const int32_t content = g_ActorBulletHooks.nearestDamageableContent(target.GetPosition(), kContentNearTarget, &at);
    if (content < 0 || Vec3Length(Vec3Sub(at, m_pPawn->GetPosition())) <= kContentFarFromShooter) return false;
    if (!m_pPawn->CanSeeContent(content) || RandomInt(3) != 1) return false;
    const Vec3 to = Vec3Sub(at, muzzle);
    const float l = Vec3Length(to);
    if (!(l > 0.0f) || !std::isfinite(l)) return false;
    direction = Vec3Scale(to, 1.0f / l);
    m_bContentShot = 1;
    ++g_WeaponHandlingCounts.contentShots;
    return true;
}
