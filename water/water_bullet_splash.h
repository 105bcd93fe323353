#pragma once
// A bullet entering the water: three short particle systems of the map's table at the entry point. Purely
// visual; the bullets call it with the point where their path crosses the surface.
#include "app/core/maths.h"

class ZWMap;

// The map's systems "Bullet_Splash", "Bullet_Splash_Base2" and "Bullet_Splash_Base" at point (game units, z
// down) on the live map; nothing while the player's character is in the water's modes.
void StartBulletSplash(const Vec4& point);
// The same on the given map; the count of systems started, their handles in out (room for three) when given.
int StartBulletSplashOn(ZWMap& map, const Vec4& point, struct ZWParticleSystemHandle* out = nullptr);
// The three systems at point with their extents and rise times scale (0..100; 1 a bullet's), whatever the player
// does; the count started.
int StartSplashSystemsOn(ZWMap& map, const Vec4& point, float scale, struct ZWParticleSystemHandle* out = nullptr);
