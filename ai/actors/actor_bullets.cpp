#include "ai/actors/actor_bullets.h"

#include <cmath>

#include "app/core/console.h"
#include "ai/actors/actor_manager.h"

ActorBulletHooks g_ActorBulletHooks{};

namespace {

BulletCounts s_counts{};
// The longest flight of a bullet that hit nothing.
constexpr float kBulletReach = 10000.0f;

}  // namespace

BulletKindValues BulletValuesForKind(int32_t ammoKind) {
    switch (ammoKind) {
        case 1: return {0.15f, 60.0f};   // sonic: a soft blow that shoves
        case 2: return {0.5f, 40.0f};    // heavy rounds
        case 3: return {0.75f, 60.0f};
        case 7:
        case 8: return {0.0f, 0.0f};     // devices stick, they do not strike
        default: return {0.25f, 20.0f};  // plain rounds
    }
}

const BulletCounts& GetBulletCounts() { return s_counts; }
void ClearBulletCounts() { s_counts = BulletCounts{}; }

bool CActor::FireBullet(const Vec3& muzzle, const Vec3& start, const Vec3& direction, const GameRayHit& hit) {
    const float l = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (!Vec3IsFinite(muzzle) || !Vec3IsFinite(start) || !std::isfinite(l) || std::fabs(l - 1.0f) > 1e-3f) return false;
    const ActorBulletHooks& h = g_ActorBulletHooks;
    const bool struck = hit.kind != kGameRayHitNone && Vec3IsFinite(hit.point);
    const Vec3 end = struck ? hit.point : Vec3Add(muzzle, Vec3Scale(direction, kBulletReach));
    ++s_counts.fired;
    CountShot(1);
    if (h.muzzleFlash) h.muzzleFlash(*this, muzzle, direction);
    // Above the water the bullet splashes where it goes in; the shooter's own water does not count.
    Vec3 splash{};
    if (h.waterCrossing && h.bulletSplash && h.waterCrossing(muzzle, end, splash)) {
        h.bulletSplash(splash);
        ++s_counts.splashes;
        ConsolePrint("Bullet: splash at (%.0f, %.0f, %.0f)\n", splash.x, splash.y, splash.z);
    }
    if (m_iAmmoKind == 7 || m_iAmmoKind == 8) {
        if (struck && h.deviceStruck && h.deviceStruck(*this, m_iAmmoKind, hit)) ++s_counts.stuck;
        return true;
    }
    if (!struck) return true;
    if (hit.kind != kGameRayHitCharacter && h.impact) {
        h.impact(*this, hit, direction);
        ++s_counts.impacts;
    }
    const BulletKindValues v = BulletValuesForKind(m_iAmmoKind);
    if (hit.kind == kGameRayHitCharacter) {
        CActor* victim = GetActorManager()->GetActor(hit.objectWords[0]);
        if (victim && victim != this) {
            victim->TakeDamage(v.damage, kDamageBullet, this, &hit.point, &direction);
            ++s_counts.characterHits;
            ConsolePrint("Bullet: kind %d hit %s\n", int(m_iAmmoKind), victim->m_szName);
        }
    } else if (hit.kind == kGameRayHitContent && hit.objectWords[0] >= 0) {
        if (h.damageContent) h.damageContent(hit.objectWords[0], v.damage, hit.point);
        ++s_counts.contentHits;
        ConsolePrint("Bullet: kind %d hit content %d at (%.0f, %.0f, %.0f)\n", int(m_iAmmoKind), int(hit.objectWords[0]),
                     hit.point.x, hit.point.y, hit.point.z);
    }
    if (hit.object && h.pushBody && v.impulse > 0.0f)
        h.pushBody(hit.object, hit.point, Vec3Scale(direction, v.impulse));
    return true;
}

bool CActor::EjectCartridge() {
    if (m_iWeaponKind < 5 || m_iWeaponKind > 7 || !g_ActorBulletHooks.spawnDebris) return false;
    // Out of the weapon's right side, a little up (up is -z): 30 above the feet would be the floor.
    const Vec3 side = MakeVec3(m_vFacing.y, -m_vFacing.x, 0.0f);
    const Vec3 at = MakeVec3(m_vPosition.x + side.x * 20.0f, m_vPosition.y + side.y * 20.0f, m_vPosition.z - 140.0f);
    const Vec3 velocity = MakeVec3(side.x * 150.0f, side.y * 150.0f, -120.0f);
    if (!g_ActorBulletHooks.spawnDebris(at, velocity)) return false;
    ++s_counts.cartridges;
    return true;
}
