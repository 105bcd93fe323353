#include "main/shot_effects.h"

#include <strings.h>

#include <cmath>

#include "ai/actor_weapon.h"
#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_manager.h"
#include "app/core/random.h"
#include "app/core/console.h"
#include "audio/game/collision_listener.h"
#include "audio/game/qen_sound_system.h"
#include "game/game_flow.h"
#include "main/screen_log.h"
#include "world/map.h"
#include "world/streaming/world_decals.h"

namespace {

constexpr int32_t kImpactParticles = 12;
constexpr const char* kBulletHoleMaterial = "Bullet_Hole";
constexpr float kBulletHoleScale = 0.5f;
constexpr int32_t kBulletHoleKind = 1;
ShotEffectCounts s_counts;

Vec3 Along(const Vec3& p, const Vec3& d, float k) { return Vec3Add(p, Vec3Scale(d, k)); }

// The shooter's flash, light and particles at the muzzle, framed by two directions square to the aim.
void MuzzleFlash(CActor& shooter, const Vec3& muzzle, const Vec3& direction) {
    Vec3 side = Vec3Cross(direction, MakeVec3(0.0f, 0.0f, -1.0f));
    side = Vec3LengthSquared(side) > 1e-6f ? Vec3Normalise(side) : MakeVec3(1.0f, 0.0f, 0.0f);
    const MuzzleEffectCounts before = GetMuzzleEffectCounts();
    shooter.ShowMuzzleFlash(muzzle, direction, Vec3Cross(side, direction), side);
    NoteShotOnScreen(shooter.m_iId, muzzle);
    s_counts.flashEffects += GetMuzzleEffectCounts().particleSystems - before.particleSystems;
    s_counts.muzzleLights += GetMuzzleEffectCounts().lights - before.lights;
}

// The surface material kind 3, wood: an impact surface whose name says so.
bool IsWoodSurface(const char* surface) { return surface && strcasestr(surface, "wood") != nullptr; }

// A bullet hole on the struck model, turned about the normal by a random angle; none when the act has no such
// decal material or the decal queue is full.
void PlaceBulletHole(const Vec3& point, const Vec3& n, uint32_t surface) {
    const int material = FindWorldMaterial(kBulletHoleMaterial);
    if (material < 0) {
        ++s_counts.decalsMissing;
        return;
    }
    if (QueuedDecalRequests() >= kDecalQueueSize) return;
    const Vec3 helper = std::fabs(n.z) < 0.9f ? MakeVec3(0, 0, 1) : MakeVec3(1, 0, 0);
    const Vec3 side = Vec3Normalise(Vec3Cross(n, helper)), other = Vec3Cross(n, side);
    const float angle = RandomFloat() * 6.2831853f;
    const Vec3 up = Vec3Add(Vec3Scale(side, std::cos(angle)), Vec3Scale(other, std::sin(angle)));
    if (QueueStaticBatchEntry({up.x, up.y, up.z, 0.0f}, {n.x, n.y, n.z, 0.0f}, {point.x, point.y, point.z, 0.0f},
                              kBulletHoleScale, material, kBulletHoleKind, int32_t(surface), 0, 0, 0, -1) >= 0)
        ++s_counts.decals;
}

// Where a bullet strikes: the plain rounds' grit, the sonic rounds' (weapon kind 1) sparks off the surface, along its
// normal.
void Impact(CActor& shooter, const GameRayHit& hit, const Vec3& direction) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    Vec3 n = hit.normal;
    if (!(Vec3LengthSquared(n) > 1e-6f)) n = Vec3Scale(direction, -1.0f);
    // A wall, floor or ceiling of the map (no ids) names its surface: wood splinters, and the hole stays on it.
    const char* surface = nullptr;
    uint32_t decalSurface = 0;
    const bool record = hit.objectWords[0] < 0 && hit.object &&
                        StaticBodySurface(static_cast<PhysRigidBody*>(hit.object), &surface, &decalSurface);
    const bool wood = record && IsWoodSurface(surface);
    const char* name = wood ? "Bullet_Wood" : shooter.m_iWeaponKind == 1 ? "Bullet_Metal" : "Bullet_Concrete";
    s_counts.woodStrikes += wood;
    // A little off the surface, so the puff is not inside it.
    if (StartShotParticles(*map, name, Along(hit.point, n, 2.0f), Vec3Normalise(n), 2.0f, kImpactParticles))
        ++s_counts.impactEffects;
    if (record && decalSurface) PlaceBulletHole(hit.point, Vec3Normalise(n), decalSurface);
}

// The bullet's impact sound: the ammunition's set on the struck surface, or on the character's bone.
void ImpactSound(const CBullet& b, const GameRayHit& hit) {
    QenBulletHit h{};
    h.ammunition = b.m_iAmmoKindShot;
    h.point = Vec4{hit.point.x, hit.point.y, hit.point.z, 1.0f};
    h.direction = Vec4{b.m_vFacing.x, b.m_vFacing.y, b.m_vFacing.z, 0.0f};
    h.actor = hit.kind == kGameRayHitCharacter ? hit.objectWords[0] : -1;
    h.bone = hit.bodyPart;
    if (GameSoundSystem().PlayBulletImpact(h.ammunition, h, h.actor, h.point)) ++s_counts.impactSounds;
}

// A soldier's gunshot: the weapon kind's cue as a 3D sound at the muzzle, heard from 1000 to 10000 units; a cue the
// act's table lacks is counted as unheard.
const char* GunshotCueOf(int32_t weaponKind, int underWater) {
    if (underWater) return "Underwater Gunshot";
    return weaponKind == 5 ? "Assault Rifle_Gunshot" : weaponKind == 6 ? "Shotgun_Gunshot" : "Pistol_Gunshot";
}

void Gunshot(int32_t weaponKind, const Vec3& muzzle, int underWater) {
    Sound3DParams p = {};
    p.position = muzzle;
    p.innerRadius = 1000.0f;
    p.outerRadius = 10000.0f;
    const int32_t h = GameSoundSystem().PlayCue(GunshotCueOf(weaponKind, underWater), 1, 1, &p, 1.0f, 0, 0, 0, 0);
    ++(h != 0 ? s_counts.gunshotCues : s_counts.gunshotsUnheard);
}

// Each bullet of a soldier's pull passes by: the sound system's whizz of a shot that flies past the listener.
void PassingShot(int32_t weaponKind, const Vec3& muzzle, const Vec3& direction) {
    GameSoundSystem().RegisterBulletPass(weaponKind, Vec4{muzzle.x, muzzle.y, muzzle.z, 1.0f},
                                         Vec4{direction.x, direction.y, direction.z, 0.0f});
    ++s_counts.passingShots;
}

// A tracer from the trail's origin along the path (its particles live for the flight).
int StartTrail(const char* name, const Vec3& from, const Vec3& to, float) {
    ZWMap* map = GetLiveMap();
    const Vec3 d = Vec3Sub(to, from);
    if (!map || !(Vec3LengthSquared(d) > 1e-6f)) return 0;
    return StartShotParticles(*map, name, from, Vec3Normalise(d), 1.0f, kImpactParticles) ? 1 : 0;
}

// What the game's shots showed, at shut-down.
void PrintShotEffects(void*) {
    ConsolePrint("Shots: %d muzzle lights, %d flash particle systems, %d strikes shown, %d impact sounds\n",
                 int(s_counts.muzzleLights), int(s_counts.flashEffects), int(s_counts.impactEffects),
                 int(s_counts.impactSounds));
    ConsolePrint("Shots: soldiers' gunshots: %d cues played, %d not in the act's cue table, %d passing shots\n",
                 int(s_counts.gunshotCues), int(s_counts.gunshotsUnheard), int(s_counts.passingShots));
    ConsolePrint("Shots: %d strikes on wood, %d bullet holes left, %d without the act's \"%s\" decal material\n",
                 int(s_counts.woodStrikes), int(s_counts.decals), int(s_counts.decalsMissing), kBulletHoleMaterial);
    s_counts = {};  // the next game in this process counts its own shots
}

}  // namespace

const ShotEffectCounts& GetShotEffectCounts() { return s_counts; }

int InstallShotEffects() {
    g_ActorBulletHooks.muzzleFlash = MuzzleFlash;
    g_ActorBulletHooks.impact = Impact;
    g_ActorBulletHooks.impactSound = ImpactSound;
    g_ActorBulletHooks.startTrail = StartTrail;
    g_ActorBulletHooks.gunshot = Gunshot;
    g_ActorBulletHooks.passingShot = PassingShot;
    return RegisterGameFlowStep(kStepsGameShutdown, PrintShotEffects, nullptr);
}
