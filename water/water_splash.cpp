#include "water/water_splash.h"

#include <algorithm>
#include <cmath>

#include "physics/water/body_water_forces.h"
#include "water/water_bullet_splash.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "world/map.h"

WaterSplashResult MakeWaterSplashOn(ZWMap* map, QenWaterGridManager& water, const Vec4& position, float size) {
    WaterSplashResult r;
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return r;
    if (!(size > 0.0f && size <= kWaterSplashMaxSize)) return r;
    // The grid manager's queue takes heights up.
    const Vec3 at = MakeVec3(position.x, position.y, -position.z);
    r.ripple = water.QueueRipple(at, std::max(size * 0.5f, 1.0f), size * 0.5f);
    const int n = std::clamp(int(size * 0.1f), 4, 64);
    const float ring = size * 0.25f, out = size * 0.5f, up = size * 1.5f;
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * float(i) / float(n), c = std::cos(a), s = std::sin(a);
        water.QueueStepDroplet(-1, MakeVec3(at.x + ring * c, at.y + ring * s, at.z), MakeVec3(out * c, out * s, up));
    }
    r.droplets = n;
    if (map) r.systems = StartSplashSystemsOn(*map, position, size * 0.01f);
    if (g_BodyWaterModels.splashSound) {
        g_BodyWaterModels.splashSound(MakeVec3(position.x, position.y, position.z), 6.0f, size * 0.1f);
        r.sound = 1;
    }
    return r;
}

WaterSplashResult MakeWaterSplash(const Vec4& position, float size) {
    return MakeWaterSplashOn(GetLiveMap(), GetWaterGridManager(), position, size);
}
