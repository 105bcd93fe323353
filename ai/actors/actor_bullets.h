#pragma once
// What a bullet does where it goes: the shooter's ray found the hit; the muzzle flashes, the bullet damages the
// character or content it struck, shows its strike on a surface, pushes the struck body, splashes where it crosses
// water, and a sticky device sticks. The work that needs
// the systems above the actors (bodies, water, devices, debris) goes through these hooks, which the composition
// root fills; a null hook does nothing. Main thread.
#include <cstdint>

#include "ai/actors/actor.h"
#include "app/core/maths.h"
#include "game/game_ray_cast.h"

class CBullet;

struct ActorBulletHooks {
    // A loose body struck at a game point: the impulse along the shot (N s, game axes) and the round's damage as the
    // hit's strength.
    void (*pushBody)(void* body, const Vec3& point, const Vec3& impulse, float strength);
    // A rope's link struck (hit kind rope): queued for the next world step with the strength, the game point and the
    // vector the push comes from; 1 when queued.
    int (*ropeHit)(void* body, float strength, const Vec3& point, const Vec3& from);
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
    // Where a point lies in the water: 0 dry, 1 inside a water volume above its surface, 2 under the surface.
    int (*waterAt)(const Vec3& point);
    // A bullet's hit on an actor's body (the AI's CActor::TakeBulletHit); its impact sound where it struck (the
    // surface, or the character and bone) and under the surface where it went in.
    void (*bulletHit)(CActor& victim, CBullet& bullet, int32_t boneKey, float damage, int32_t hitClass,
                      CActor* shooter);
    void (*impactSound)(const CBullet& bullet, const GameRayHit& hit);
    // Whether a viewer notices the player's muzzle flash at a point: it has not seen her within 3 s and sees the
    // point in its widened view cone (the AI's target list and sight).
    int (*seesMuzzleFlash)(CActor& viewer, const CActor& shooter, const Vec3& point);
    // A trail particle system along a path for a lifetime in seconds; 1 when it started.
    int (*startTrail)(const char* name, const Vec3& from, const Vec3& to, float seconds);
    // A soldier's trigger pull that fired: each bullet's passing shot (its weapon kind, muzzle and direction) for
    // the sound system's whizz, and once a pull the gunshot cue at the muzzle (under water: the underwater one).
    void (*passingShot)(int32_t weaponKind, const Vec3& muzzle, const Vec3& direction);
    void (*gunshot)(int32_t weaponKind, const Vec3& muzzle, int underWater);
    // A reload's emptied magazine: a debris body at a game point with a velocity; 0 when none was made.
    int (*spawnMagazine)(const Vec3& position, const Vec3& velocity);
    // The nearest damageable content item of an exploding kind (1, 3 or 4) within radius of a point: its content
    // index and position, -1 for none.
    int32_t (*nearestDamageableContent)(const Vec3& point, float radius, Vec3* position);
    // Whether a content item is damageable content of an exploding kind.
    int (*isExplosiveContent)(int32_t content);
    // The player's bullet struck a character or a content item (its hit), for her shot statistics.
    void (*shotHit)(const CBullet& bullet, const GameRayHit& hit);
    // Whether the shooter's character, in its water manipulation (behaviour state 104), holds the body.
    int (*holdsInManipulation)(const CActor& shooter, const void* body);
    // The player's weapon value: her pistol's charge (seconds) at the shot, which sets a sonic round's damage.
    float (*playerWeaponValue)();
    // A sonic round of hers struck something (the ray's hit kind) with the shot's charge ratio, for her hints.
    void (*sonicHit)(int32_t hitKind, float chargeRatio);
    // A bullet struck a character under the water surface: the blood where it went in (strength: the shot's
    // damage, at most 1).
    void (*underwaterHit)(CActor& victim, const GameRayHit& hit, float strength);
};
extern ActorBulletHooks g_ActorBulletHooks;

// A shot in flight: an actor of the bullet type made by CActor::FireBullet. It resolves at once (on its first update)
// or flies along its facing at m_fSpeed, or under water from m_fWaterSpeed slowed by m_fWaterAcceleration, tests its
// path each update through the physics world and at the end of its flight strikes what it met. Game units, seconds.
class CBullet : public CActor {
public:
    int Init(int32_t id) override;
    void Update() override;
    void Render() override {}
    bool IsExpired() const override { return m_fTimeLeft <= 0.0f; }

    // A speed above 0 sets the speed and the water speed; the water acceleration is always set.
    void SetFlightLimits(float speed, float waterSpeed, float waterAcceleration);
    // hit: the shooter's ray (kind, object words, point, normal, body part, body); hitFlag: it struck something.
    void Launch(const GameRayHit& hit, const Vec3& trailOrigin, int32_t hitFlag, int32_t flying);
    // One update's flight of dt seconds (Update runs it with the frame's time).
    void Fly(float dt);
    float GetTrailTime(const Vec3& point) const;
    // The distance along the facing the bullet has covered after t seconds of flight.
    float DistanceAt(float t) const;
    // A flying shot of weapon kind 7 or 8 is a projectile: it slows over its arc time T = 2R / speed (R the weapon's
    // reach, 700 without one) to a stop R out, v t - v t^2 / (2T), and from T/2 on it falls 490 (t - T/2)^2.
    bool IsProjectile() const;
    // The projectile's point after t seconds of flight.
    Vec3 ArcPointAt(float t) const;
    // Whether the path test's hit on a body stops the bullet: not when the shooter's character, in its water
    // manipulation (behaviour state 104), holds that body; the flight then goes on 10 units past the hit.
    static bool AcceptsHit(const CActor* shooter, const void* body);

    CActor* m_pShooter = nullptr;
    Vec3 m_vStart = {}, m_vTrailOrigin = {}, m_vHitPoint = {}, m_vHitNormal = {};
    GameRayHit m_Hit = {};  // what the flight struck (kind 0 nothing)
    float m_fDamage = 0.0f;
    float m_fChargeRatio = 0.0f;  // a sonic round's charge (the weapon value x 2/3), 0 for other shots
    // A non-player shooter's bullet damages content only when it was aimed at it (FireWeapon's content shot).
    uint8_t m_bMayDamageContent = 1;
    int32_t m_bFlying = 0;
    int32_t m_iHitFlag = 0;
    int32_t m_iAmmoKindShot = 0, m_iWeaponKindShot = 0;
    float m_fTrailSpeed = 5.0f;
    int32_t m_bInWater = 0;
    float m_fFlightTime = 100.0f, m_fTimeLeft = 100.0f;
    float m_fDryDistance = 0.0f;  // along the path before the water
    float m_fWaterTime = 0.0f;
    float m_fSpeed = 10000.0f, m_fWaterSpeed = 10000.0f, m_fWaterAcceleration = 0.0f;
    int32_t m_bUnderwaterMode = 0;
    int32_t m_bImpacted = 0;
    int32_t m_bBubbles = 0;  // the path runs under water and the shooter's shots leave bubbles there
    uint8_t m_bLeftWater = 0;  // a shot fired under the surface has come out of the water
    float m_fArcTime = 0.0f;  // a projectile's T: it stops R out at T

    // The trails of the path (ai/actors/bullet_trails.cpp): "Bullet_Bubbles" along its part under the water, and a
    // sonic round's "RZShockTrailTest" along it with "Sonic_Impact" where it strikes. True when the system started.
    bool StartBubbles();
    bool StartShockTrail(const Vec3& hitPoint);
    // A shot fired under the surface that comes out of the water: "Rapid_Fire_Trail" from where it left the water.
    bool StartOutOfWaterTrail(const Vec3& from);
    // The end boss's and its head's laser shot (ammunition kind 4): "Pyra_Laser_Trail" from the muzzle to the hit.
    bool StartLaserTrail(const Vec3& muzzle);

private:
    void Impact();
};

// A bullet's impulse (N s) on the body it strikes and the least damage, by ammunition kind.
struct BulletKindValues {
    float damage;
    float impulse;
};
BulletKindValues BulletValuesForKind(int32_t ammoKind);

// What the bullets did since the counts were cleared: bullets, hits on characters and content, splashes, sticky
// devices stuck, cartridges thrown, strikes shown on surfaces, flights gone on through a body their shooter held.
struct BulletCounts {
    int32_t fired, characterHits, contentHits, splashes, stuck, cartridges, impacts, flashesSeen, passedHeld, ropeHits;
};
// The trails asked for this level along the paths under water, of the sonic rounds, of the shots out of the water
// and of the end boss's lasers, and those the act's particle systems could not start (told and reset at the level's
// end).
struct BulletTrailCounts {
    int32_t bubbles, shockTrails, outOfWater, lasers, missing;
};
const BulletTrailCounts& GetBulletTrailCounts();
void ResetBulletTrailCounts();
const BulletCounts& GetBulletCounts();
void ClearBulletCounts();
