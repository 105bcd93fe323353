#pragma once
// What a bullet does where it goes: the shooter's ray found the hit; the muzzle flashes, the bullet damages the
// character or content it struck, shows its strike on a surface, pushes the struck body, splashes where it crosses
// water, and a sticky device sticks. The work that needs
// the systems above the actors (bodies, water, devices, debris) goes through these hooks, which the composition
// root fills; a null hook does nothing. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "game/game_ray_cast.h"

class CActor;

struct ActorBulletHooks {
    // An impulse (N s, game axes) on the struck body at a game point.
    void (*pushBody)(void* body, const Vec3& point, const Vec3& impulse);
    void (*damageContent)(int32_t content, float amount, const Vec3& point);
    // Where the segment from -> to first crosses a water surface; 0 when it does not.
    int (*waterCrossing)(const Vec3& from, const Vec3& to, Vec3& out);
    void (*bulletSplash)(const Vec3& point);
    // A sticky device (ammunition kind 7 or 8) struck: 1 when it stuck.
    int (*deviceStruck)(CActor& shooter, int32_t ammoKind, const GameRayHit& hit);
    // A small debris body at a game point with a velocity (game units a second); 0 when none was made.
    int (*spawnDebris)(const Vec3& position, const Vec3& velocity);
    // The shot's flash and light at the muzzle along the aim (every shot), and what shows where it strikes a
    // surface (a shot that struck something other than a character).
    void (*muzzleFlash)(CActor& shooter, const Vec3& muzzle, const Vec3& direction);
    void (*impact)(CActor& shooter, const GameRayHit& hit, const Vec3& direction);
};
extern ActorBulletHooks g_ActorBulletHooks;

// A bullet's damage (health 0..1) and the impulse (N s) it gives the body it strikes, by ammunition kind.
struct BulletKindValues {
    float damage;
    float impulse;
};
BulletKindValues BulletValuesForKind(int32_t ammoKind);

// What the bullets did since the counts were cleared: bullets, hits on characters and content, splashes, sticky
// devices stuck, cartridges thrown, strikes shown on surfaces.
struct BulletCounts {
    int32_t fired, characterHits, contentHits, splashes, stuck, cartridges, impacts;
};
const BulletCounts& GetBulletCounts();
void ClearBulletCounts();
