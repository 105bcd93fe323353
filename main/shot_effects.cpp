#include "main/shot_effects.h"

#include <algorithm>
#include <cmath>

#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "render/light_record.h"
#include "render/lighting/particles/psys.h"
#include "render/lighting/particles/psys_game.h"
#include "world/regions/particle_starts.h"
#include "world/map.h"

namespace {

// The muzzle light: white, reaching 150 units at the shot and shrinking to nothing over the flash's eighth of a
// second (its reach 150 x 8 x the time left).
constexpr float kFlashSeconds = 0.125f, kFlashReach = 150.0f;
// The particles of one flash burst and of one strike.
constexpr int32_t kFlashParticles = 6, kImpactParticles = 12;

struct MuzzleLight {
    const CActor* shooter = nullptr;
    int32_t runningId = 0;
    float timeLeft = 0.0f;
    KLLight light;
};
constexpr int kMuzzleLights = 8;
MuzzleLight s_lights[kMuzzleLights];
ShotEffectCounts s_counts;

Vec3 Along(const Vec3& p, const Vec3& d, float k) { return Vec3Add(p, Vec3Scale(d, k)); }

// A short burst of the named system at the point, its axis along the direction: one shot, and a system that
// already ran plays again from its start.
bool Burst(ZWMap& map, const char* name, const Vec3& at, const Vec3& direction, float spread, int32_t count) {
    ZWParticlePlacement p = {};
    p.position = {at.x, at.y, at.z, 0.0f};
    p.spread = {spread, spread, spread, 0.0f};
    p.directionMin = {direction.x, direction.y, direction.z, 0.0f};
    p.directionMax = {direction.x, direction.y, direction.z, 0.0f};
    p.count = count;
    ZWParticleSystemHandle h;
    map.StartParticleSystem(name, p, nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
    ZWParticleSystemRecord* r = h.slot ? ZWGetParticleSystem(h) : nullptr;
    if (!r) return false;
    r->flags |= uint32_t(kPSysOneShot);
    if (r->state != uint32_t(kPSysFree) && (r->flags & uint32_t(kPSysTriggered)))
        PSysRequestRewind(int32_t(h.id), int32_t(h.slot));
    return true;
}

// The shooter's muzzle light: the one it had, else a free one; null when all are in use.
MuzzleLight* LightOf(const CActor& shooter) {
    MuzzleLight* free = nullptr;
    for (MuzzleLight& m : s_lights) {
        if (m.shooter == &shooter && m.runningId == shooter.m_iId) return &m;
        if (!free && m.timeLeft <= 0.0f) free = &m;
    }
    return free;
}

void SwitchOff(MuzzleLight& m) {
    if (m.light.registered) m.light.SetActive(0);
    m.timeLeft = 0.0f;
    m.shooter = nullptr;
}

void MuzzleFlash(CActor& shooter, const Vec3& muzzle, const Vec3& direction) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    // By the weapon: the long guns' flame along the barrel, the shotgun's two bursts, else one flash at the muzzle.
    int started = 0;
    if (shooter.m_iWeaponKind == 5 || shooter.m_iWeaponKind == 7) {
        started += Burst(*map, "Torch_LightTip", Along(muzzle, direction, 20.0f), direction, 4.0f, kFlashParticles);
        started += Burst(*map, "Torch_LightTip", Along(muzzle, direction, 15.0f), direction, 4.0f, kFlashParticles);
        started += Burst(*map, "Torch_LightMid", Along(muzzle, direction, 10.0f), direction, 4.0f, kFlashParticles);
        started += Burst(*map, "Torch_Light", Along(muzzle, direction, 5.0f), direction, 4.0f, kFlashParticles);
        started += Burst(*map, "Torch_LightBase", muzzle, direction, 4.0f, kFlashParticles);
    } else if (shooter.m_iWeaponKind == 6) {
        started += Burst(*map, "MuzzleFlash2", muzzle, direction, 4.0f, kFlashParticles);
        started += Burst(*map, "MuzzleFlash", Along(muzzle, direction, 20.0f), direction, 4.0f, kFlashParticles);
    } else {
        started += Burst(*map, "MuzzleFlash", muzzle, direction, 4.0f, kFlashParticles);
    }
    s_counts.flashEffects += started;
    MuzzleLight* m = LightOf(shooter);
    if (!m) return;
    m->shooter = &shooter;
    m->runningId = shooter.m_iId;
    m->timeLeft = kFlashSeconds;
    KLLight& l = m->light;
    if (!IsLightLocked()) {
        l.InitKind(kLightOmni);
        l.flags = 0;
    }
    l.SetPlacement(Vec4{muzzle.x, muzzle.y, muzzle.z, 1.0f}, Vec4{1.0f, 1.0f, 1.0f, 1.0f}, Vec4{2.0f, 1.6f, 1.0f, 1.0f},
                   Vec4{0.0f, 0.0f, 1.0f, 0.0f}, 0.0f, kFlashReach);
    l.flags |= kLightFlagSpecular;
    if (!l.registered) l.SetActive(1);
    l.Touch();
    ++s_counts.muzzleLights;
}

// Where a bullet strikes: the plain rounds' grit, the sonic rounds' (weapon kind 1) sparks off the surface, along its
// normal.
void Impact(CActor& shooter, const GameRayHit& hit, const Vec3& direction) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    Vec3 n = hit.normal;
    if (!(Vec3LengthSquared(n) > 1e-6f)) n = Vec3Scale(direction, -1.0f);
    const char* name = shooter.m_iWeaponKind == 1 ? "Bullet_Metal" : "Bullet_Concrete";
    // A little off the surface, so the puff is not inside it.
    if (Burst(*map, name, Along(hit.point, n, 2.0f), Vec3Normalise(n), 2.0f, kImpactParticles)) ++s_counts.impactEffects;
}

// Each frame the muzzle lights shrink; a light whose time is out, or whose shooter left the table, goes off.
void UpdateMuzzleLights(const GameFrameContext& frame, void*) {
    const float dt = frame.seconds;
    CActorManager* actors = GetActorManager();
    for (MuzzleLight& m : s_lights) {
        if (m.timeLeft <= 0.0f) continue;
        m.timeLeft -= dt;
        const CActor* a = actors ? actors->FindActorById(m.runningId) : nullptr;
        if (m.timeLeft <= 0.0f || a != m.shooter) {
            SwitchOff(m);
            continue;
        }
        m.light.SetRadii(0.0f, std::max(kFlashReach * m.timeLeft / kFlashSeconds, 0.01f));
        m.light.Touch();
    }
}

void EndOfPlay(void*) {
    for (MuzzleLight& m : s_lights) SwitchOff(m);
}

}  // namespace

const ShotEffectCounts& GetShotEffectCounts() { return s_counts; }

int InstallShotEffects() {
    g_ActorBulletHooks.muzzleFlash = MuzzleFlash;
    g_ActorBulletHooks.impact = Impact;
    int ok = RegisterGamePhaseHook(kPhaseUpdate9, UpdateMuzzleLights, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, EndOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, EndOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, EndOfPlay, nullptr);
    return ok;
}
