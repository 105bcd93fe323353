// The particle trails of a bullet's path: bubbles where it runs under water, a sonic round's shock trail and its
// strike, the trail of a shot fired under the surface from where it leaves the water, the end boss's laser. They
// are started through the bullet hooks (the particle systems lie above the actors).
#include "ai/actors/actor_bullets.h"

#include "app/engine_frame.h"

namespace {
constexpr float kTrailSeconds = 100.0f;  // the systems' lifetime; the trail time of the path ends them
BulletTrailCounts s_trails{};
}  // namespace

const BulletTrailCounts& GetBulletTrailCounts() { return s_trails; }
void ResetBulletTrailCounts() { s_trails = {}; }

bool CBullet::StartBubbles() {
    const ActorBulletHooks& h = g_ActorBulletHooks;
    // Under water from the start, or from where the path crosses the surface.
    const float dry = m_bUnderwaterMode ? 0.0f : m_fDryDistance;
    const Vec3 from = Vec3Add(m_vStart, Vec3Scale(m_vFacing, dry));
    m_fTrailSpeed = FrameTime * 5.0f;
    ++s_trails.bubbles;
    if (h.startTrail && h.startTrail("Bullet_Bubbles", from, m_vHitPoint, kTrailSeconds)) return true;
    ++s_trails.missing;
    return false;
}

bool CBullet::StartShockTrail(const Vec3& hitPoint) {
    const ActorBulletHooks& h = g_ActorBulletHooks;
    m_fTrailSpeed = 10.0f;
    ++s_trails.shockTrails;
    bool started = h.startTrail && h.startTrail("RZShockTrailTest", m_vTrailOrigin, hitPoint, kTrailSeconds);
    // The strike's own system, a short way back along the path.
    const Vec3 back = Vec3Sub(hitPoint, m_vFacing);
    started = (h.startTrail && h.startTrail("Sonic_Impact", back, hitPoint, kTrailSeconds)) && started;
    if (!started) ++s_trails.missing;
    return started;
}

bool CBullet::StartOutOfWaterTrail(const Vec3& from) {
    const ActorBulletHooks& h = g_ActorBulletHooks;
    ++s_trails.outOfWater;
    if (h.startTrail && h.startTrail("Rapid_Fire_Trail", from, m_vHitPoint, kTrailSeconds)) return true;
    ++s_trails.missing;
    return false;
}

bool CBullet::StartLaserTrail(const Vec3& muzzle) {
    const ActorBulletHooks& h = g_ActorBulletHooks;
    ++s_trails.lasers;
    if (h.startTrail && h.startTrail("Pyra_Laser_Trail", muzzle, m_vHitPoint, kTrailSeconds)) return true;
    ++s_trails.missing;  // the shot flies without it
    return false;
}
