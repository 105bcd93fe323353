#pragma once
// A splash where something strikes the water from above (the end boss's claws): spray thrown up and out in a ring,
// a ripple pushed outward through the surface, the splash systems of the map's table and the splash sound.
#include <cstdint>

#include "app/core/maths.h"

class ZWMap;
class QenWaterGridManager;

// What one splash set going. The ripple and the droplets wait in the grid manager's queue for its next update.
struct WaterSplashResult {
    int32_t systems = 0;   // particle systems started
    int32_t droplets = 0;  // spray droplets queued
    int32_t ripple = 0;    // 1 when the ripple was queued
    int32_t sound = 0;     // 1 when the sound was asked for
};
constexpr float kWaterSplashMaxSize = 1000.0f;

// position: game units, z down, on the surface; size: the splash's width (0 < size <= 1000). The ripple's radius
// and its speed at the middle are half the size; size / 10 droplets (4 to 64) leave a ring of a quarter of the size,
// outward at half the size and upward at one and a half times it (units a second); the systems are the bullet
// splash's scaled by size / 100; the sound is a body of size / 10 kg meeting the water at 6 m/s. A point or size
// out of range makes nothing. map may be null (no systems).
WaterSplashResult MakeWaterSplashOn(ZWMap* map, QenWaterGridManager& water, const Vec4& position, float size);
// The same on the live map and the game's grid manager.
WaterSplashResult MakeWaterSplash(const Vec4& position, float size);

