#pragma once
// GameRayCast: a ray through the physics world in game units with the hit classified. The game
// flow declares it; the physics subsystem fills the hook at start-up. Without a hook nothing is
// ever hit.
#include <cstdint>

#include "app/core/maths.h"

enum GameRayHitKind : int32_t {
    kGameRayHitNone = 0,
    kGameRayHitContent = 1,
    kGameRayHitCharacter = 2,
    kGameRayHitStatic = 3,
    kGameRayHitOtherBody = 4,
    kGameRayHitRope = 5,
};

struct GameRayHit {
    int32_t kind;
    Vec3 start;
    Vec3 point;   // the end of the ray when nothing was hit
    Vec3 normal;  // game axes
    int32_t objectWords[2];  // content index, or a character's NPC record index, first; -1 none
    int32_t bodyPart;        // key of the hit body part of a character, -1 none
    void* object;            // the hit body
    float fraction;          // 1.0 when nothing was hit
    float distance;          // fraction x length
    // The model instance a decal on a hit content item goes on, 0 none; a region's static body leaves it to the
    // caller (the body's record names its source record in the map, which only the main thread reads).
    uint32_t model;
};

// direction: unit vector; length in game units. countAsReader: the cast takes the reader side of
// the physics world lock itself (else the caller holds it). ignoreBody: a body the ray passes
// through (the shooter's own). Returns 1 on a hit.
using GameRayCastHook = int (*)(const Vec3& start, const Vec3& direction, float length, uint32_t filterInfo,
                                const void* ignoreBody, int countAsReader, GameRayHit* out);
void SetGameRayCastHook(GameRayCastHook hook);
int GameRayCast(const Vec3& start, const Vec3& direction, float length, uint32_t filterInfo, GameRayHit* out,
                const void* ignoreBody = nullptr, int countAsReader = 1);
