#include "water/water_bullet_splash.h"

#include <cmath>

#include "character/character_controller.h"
#include "render/lighting/particles/psys.h"
#include "render/lighting/particles/psys_game.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"

namespace {

struct SplashStart {
    const char* name;
    float rise;  // the second point's height above the entry; 0 none
    uint32_t count;
};
// In this order: the column, its wide base, its ring.
constexpr SplashStart kSplashStarts[3] = {
    {"Bullet_Splash", 12.0f, 5}, {"Bullet_Splash_Base2", 10.0f, 5}, {"Bullet_Splash_Base", 0.0f, 10}};

}  // namespace

int StartSplashSystemsOn(ZWMap& map, const Vec4& point, float scale, ZWParticleSystemHandle* out) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return 0;
    if (!(scale > 0.0f && scale <= 100.0f)) return 0;
    int started = 0;
    for (const SplashStart& s : kSplashStarts) {
        ZWParticlePlacement p = {};
        p.position = {point.x, point.y, point.z, 0.0f};
        p.spread = {10.0f * scale, 10.0f * scale, 0.0f, 0.0f};
        // A unit axis up (z down), and the way to the second point above the entry.
        p.directionMin = {0.0f, 0.0f, -1.0f, 0.0f};
        p.directionMax = {0.0f, 0.0f, -s.rise * scale, 0.0f};
        p.count = s.count;
        ZWParticleSystemHandle h;
        map.StartParticleSystem(s.name, p, nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
        ZWParticleSystemRecord* r = h.slot ? ZWGetParticleSystem(h) : nullptr;
        if (!r) continue;
        if (out) out[started] = h;
        ++started;
        r->flags |= uint32_t(kPSysOneShot);
        // A triggered system that already ran waits armed: it starts again from its start time.
        if (r->state != uint32_t(kPSysFree) && (r->flags & uint32_t(kPSysTriggered)))
            PSysRequestRewind(int32_t(h.id), int32_t(h.slot));
    }
    return started;
}

int StartBulletSplashOn(ZWMap& map, const Vec4& point, ZWParticleSystemHandle* out) {
    // Not while the player's character is in the water (its water mode treads or dives).
    const CharacterController* player = GetPlayerCharacterController();
    if (player && player->waterState.waterMode != 0) return 0;
    return StartSplashSystemsOn(map, point, 1.0f, out);
}

void StartBulletSplash(const Vec4& point) {
    if (ZWMap* map = GetLiveMap()) StartBulletSplashOn(*map, point);
}
