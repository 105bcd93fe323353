#include "main/weapon_services.h"

#include "ai/actors/actor_bullets.h"
#include "anim/body_hits.h"
#include "app/core/console.h"
#include "game/game_flow.h"
#include "gameplay/cartridge_debris.h"
#include "gameplay/damageable_content.h"
#include "gameplay/explosion_manager.h"
#include "gameplay/score_feats.h"
#include "gameplay/stats_tracker.h"
#include "physics/body_records.h"
#include "physics/part_hooks.h"
#include "physics/physics_lock.h"
#include "physics/physics_step.h"
#include "platform/physics/phys_body.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "render/lighting/effects/glass_panes.h"
#include "water/water_bullet_splash.h"
#include "world/map.h"
#include "world/streaming/content_kinds.h"
#include "world/water_surface.h"

namespace {

// What a bullet's strike does to the glass of the struck body's model.
constexpr float kBulletGlassDamage = 0.1f;
// How far out from the struck surface a fired sticky device is made.
constexpr float kShotItemStandOff = 2.0f;

void PushBody(void* body, const Vec3& point, const Vec3& impulse, float strength) {
    auto* b = static_cast<PhysRigidBody*>(body);
    // A pane of glass on the struck model takes a crack where the bullet struck, moving or not.
    if (const uint32_t model = GetModelHandleOfRigidBody(b))
        HitModelGlassPanes(int32_t(model), point, kBulletGlassDamage, 1.0f, 0);
    const int32_t motion = b->GetMotionType();
    if (motion == kPhysMotionFixed || motion == kPhysMotionKeyframed) return;
    // The world is not touched here: the next physics step applies the hit. The queued vector is the one the push
    // comes from, a tenth of the impulse (game axes).
    QueueBodyHit(b, strength, Vec4{-0.1f * impulse.x, -0.1f * impulse.y, -0.1f * impulse.z, 0.0f});
}

int RopeHit(void* body, float strength, const Vec3& point, const Vec3& from) {
    return QueueRopeHit(static_cast<PhysRigidBody*>(body), strength, Vec4{point.x, point.y, point.z, 1.0f},
                        Vec4{from.x, from.y, from.z, 0.0f});
}

void DamageContent(int32_t content, float amount, const Vec3& point) {
    const Vec4 at{point.x, point.y, point.z, 0.0f};
    if (g_PhysicsPartHooks.damageContent) g_PhysicsPartHooks.damageContent(content, amount, &at, 0);
}

int WaterCrossing(const Vec3& from, const Vec3& to, Vec3& out) { return QueryWaterSegmentCrossing(from, to, &out); }

void BulletSplash(const Vec3& point) { StartBulletSplash(Vec4{point.x, point.y, point.z, 0.0f}); }

// A sticky device that struck becomes a shot item the background queue makes 2 units out from the surface, stuck
// to what it struck once made.
int DeviceStruck(CActor& shooter, int32_t ammoKind, const GameRayHit& hit) {
    const int32_t id = hit.kind == kGameRayHitCharacter || hit.kind == kGameRayHitContent ? hit.objectWords[0] : -1;
    return g_Player.SpawnShotItem(hit.point, Vec3Scale(hit.normal, kShotItemStandOff), hit.kind, float(id),
                                  float(hit.bodyPart), shooter.m_iId, ammoKind);
}

void AddExplosion(int32_t kind, const Vec3& position, float radius, float force, CActor* source) {
    ExplosionManager::Get().AddExplosion(kind, position, radius, force, nullptr, source, 0.0f);
}

int IsExplosiveContent(int32_t content) {
    const DamageEntry* e = DamageableContent::Get().Entry(content);
    return e && IsKindBlocking(e->damageType) && e->health > 0.0f ? 1 : 0;
}

// The nearest standing explosive item of the live map within radius of the point.
int32_t NearestDamageableContent(const Vec3& point, float radius, Vec3* position) {
    ZWMap* map = GetLiveMap();
    return map ? DamageableContent::Get().FindNearestActive(*map, point, radius, position) : -1;
}

// Her shot statistics: every shot by its ammunition type, and every hit with the bullet's damage in hundredths; an
// item she shot is the statistics' last blast position.
void ShotFired(int32_t ammunitionType) { QenScore::OnShotFired(ammunitionType); }
void ShotHit(const CBullet& bullet, const GameRayHit& hit) {
    QenScore::OnShotHit(bullet.m_fDamage * 100.0f);
    if (hit.kind == kGameRayHitContent)
        QenStatsTracker::Get().SetLastBlastPosition(Vec4{hit.point.x, hit.point.y, hit.point.z, 0.0f});
}

// Her pistol's charge at the shot: the fire callback resets the charge before it fires, keeping it as the last.
float PlayerWeaponValue() { return g_Player.pistolChargeLast; }
void SonicHit(int32_t hitKind, float chargeRatio) { g_Player.CountSonicHit(hitKind, chargeRatio); }

void EndOfPlay(void*) {
    QenScore::TellShotStatistics();
    ClearCartridgeDebris();
    ClearBulletCounts();
}

}  // namespace

// Under the surface (2), in a water volume above it (1: the surface is near above the ground), or dry (0).
int WaterAt(const Vec3& point) {
    ZWMap* map = GetLiveMap();
    if (!map) return 0;
    const float above = QueryWaterHeightAbove(*map, point);
    if (above < 0.0f) return 2;
    return above < 1000.0f && QueryWaterDepth(point) > 0.0f ? 1 : 0;
}

int InstallWeaponServices() {
    ActorBulletHooks& h = g_ActorBulletHooks;
    h.pushBody = PushBody;
    h.damageContent = DamageContent;
    h.waterCrossing = WaterCrossing;
    h.waterAt = WaterAt;
    h.bulletSplash = BulletSplash;
    h.ropeHit = RopeHit;
    h.deviceStruck = DeviceStruck;
    h.spawnDebris = SpawnCartridgeDebris;
    h.spawnMagazine = SpawnMagazineDebris;
    h.nearestDamageableContent = NearestDamageableContent;
    h.isExplosiveContent = IsExplosiveContent;
    h.shotHit = ShotHit;
    h.playerWeaponValue = PlayerWeaponValue;
    h.sonicHit = SonicHit;
    g_PlayerServices.addExplosion = AddExplosion;
    g_PlayerServices.shotFired = ShotFired;
    int ok = RegisterGameFlowStep(kStepsResetPlaySession, EndOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, EndOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, EndOfPlay, nullptr);
    return ok;
}
