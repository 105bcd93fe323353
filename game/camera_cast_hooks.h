#pragma once
// The cameras' casts through the physics world: a sphere cast and a ray cast from the character
// toward the wanted camera position, and the gathering of the bodies the camera fades out
// (dithers) instead of stopping at. The cameras hold a caster; the physics subsystem fills the
// hooks at start-up. Without them nothing is ever hit. Positions are game units.
#include <cstdint>

#include "app/core/maths.h"

// Dither classes (mask bits).
enum CameraDitherClass : uint32_t {
    kDitherContentPiece = 1,  // static pieces of marked content items
    kDitherContentBody = 2,   // movable content
    kDitherPlayerBody = 4,    // the player character's own body
    kDitherRopeBody = 8,      // rope segments
    kDitherAll = 15,
};

// What a camera keeps for its casts (made by the hooks).
struct CameraCaster {
    void* world;
    void* phantom;        // the sphere of the sphere casts
    uint32_t filterInfo;  // of the rays and the sphere
    int32_t ditherMode;   // non-zero: ditherable bodies do not stop a cast
};

// A cast's hit; it names what was hit by model handle only (no body outlives the cast).
struct CameraCastHit {
    float fraction;
    Vec3 point;
    Vec3 normal;
    uint32_t modelHandle;  // 0 for the static world
};

struct CameraCastHooks {
    // A caster of a sphere of the radius (game units); 1 when made.
    int (*makeCaster)(CameraCaster* caster, float radius, uint32_t filterInfo, int ditherMode);
    // A caster of rays only (no phantom) in the game's world; 1 when made.
    int (*makeRayCaster)(CameraCaster* caster, uint32_t filterInfo, int ditherMode);
    void (*freeCaster)(CameraCaster* caster);
    // A new radius (game units) for the caster's sphere, in place; 1 when set.
    int (*setCasterRadius)(CameraCaster* caster, float radius);
    // 1 on a hit; the fraction is 1 without one.
    int (*sphereCast)(const Vec3& from, CameraCaster* caster, const Vec3& to, float* outFraction, CameraCastHit* outHit);
    void (*rayCast)(const Vec3& from, CameraCaster* caster, int* outHit, const Vec3& to, float* outFraction,
                    Vec3* outNormal);
    // Ids (model handles) of the ditherable bodies under the mask that the caster's sphere touches
    // at the point; the number written.
    int (*collectDitherable)(CameraCaster* caster, const Vec3& point, uint32_t mask, uint32_t* ids, int maxIds);
};
extern CameraCastHooks g_CameraCastHooks;
