// The emptied magazine a reload throws away: a small debris body dropped from the side of the weapon.
#include <cmath>

#include "ai/actor_weapon.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_bullets.h"
#include "ai/weapon_handling.h"
#include "world/map_records.h"

namespace {
constexpr int32_t kWeaponKindShotgun = 6;
// Dropped beside the hand it is pulled with, falling (up is -z) and a little away from the body.
constexpr float kMagazineSideOffset = 8.0f, kMagazineFallSpeed = 60.0f, kMagazineAwaySpeed = 30.0f;
}  // namespace

bool CActor::DropMagazine() {
    if (m_iMagazineItem < 0 || m_iWeaponKind == kWeaponKindShotgun || !g_ActorBulletHooks.spawnMagazine) return false;
    const Vec3 side = MakeVec3(m_vFacing.y, -m_vFacing.x, 0.0f);
    Vec3 at;
    if (const ZWContent* weapon = GetContentRecord()) {
        const Vec3 p = MakeVec3(weapon->position.x, weapon->position.y, weapon->position.z);
        const Vec3 a = MakeVec3(weapon->orientationA.x, weapon->orientationA.y, weapon->orientationA.z);
        const Vec3 b = MakeVec3(weapon->orientationB.x, weapon->orientationB.y, weapon->orientationB.z);
        at = GetWeaponSidePoint(p, a, b, m_iWeaponKind);
    } else {
        // No weapon item in the hand: the side of the grip stands for the weapon's.
        const Vec3 grip = GetGripPosition();
        at = MakeVec3(grip.x + side.x * kMagazineSideOffset, grip.y + side.y * kMagazineSideOffset, grip.z);
    }
    if (!Vec3IsFinite(at)) return false;
    const Vec3 velocity = MakeVec3(side.x * kMagazineAwaySpeed, side.y * kMagazineAwaySpeed, kMagazineFallSpeed);
    if (!g_ActorBulletHooks.spawnMagazine(at, velocity)) return false;
    ++g_WeaponHandlingCounts.magazines;
    return true;
}
