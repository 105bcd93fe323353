#pragma once
// Seams between the content bodies, the door and window parts, the trip mines and the services they
// call in higher subsystems (gameplay damage, sound cues, particle effects, the door logic). Each
// side fills its entries at start-up; a null entry skips that work.
#include <cstdint>

#include "app/core/maths.h"
#include "world/regions/particle_starts.h"

class ZWMap;
class PhysRigidBody;
struct PhysicsBodyRecord;
struct ZWAsset;

// A broken-off part's free body: a dynamic content body (box shape, motion 1) for the content item
// that stands for the part, built around a body that is already made.
struct FreePartBodyRequest {
    int32_t content;           // content index in the current area
    PhysRigidBody* readyBody;  // one reference handed over (released when the creation fails)
    Vec3 impulse;              // physics units: impulse / mass x 100, z negated, adds to the initial velocity
    Vec3 angularVelocity;      // game units
    uint32_t filterInfo;
};

struct PhysicsPartHooks {
    // Told after a kind-0 content body was made for a content item and before its record is released.
    void (*contentBodyCreated)(PhysicsBodyRecord* record, const ZWAsset* asset, int32_t content);
    void (*contentBodyReleased)(PhysicsBodyRecord* record);
    // The content bodies' creation of a free part body; null when it fails.
    PhysicsBodyRecord* (*createFreePartBody)(const FreePartBodyRequest& request);
    // Gameplay: a content item's health, and damage applied to it (hitPoint null: no hit point). kind: the damage
    // kind of the hit (0 a bullet or a plain blast, 6 a collision; 0 and 8 can set an item alight).
    float (*contentHealth)(int32_t content);
    void (*damageContent)(int32_t content, float amount, const Vec4* hitPoint, int32_t kind);
    // Sound: a cue at a game position with its near and far distances; the current listener.
    void (*playCue)(const char* name, const Vec4& position, float nearDistance, float farDistance);
    int (*listenerPosition)(Vec4* out);
    // Door logic: a part of the door record is gone (door state 9); the door's parts are re-placed.
    void (*doorPartGone)(ZWMap* map, int32_t door, int32_t leaf);
    // Glass: a window pane's model was hit at a game position; damage is the impulse over the window's health,
    // shatter set once its health is nearly gone.
    void (*windowPaneHit)(uint32_t model, const Vec3& point, float damage, int shatter);
};
extern PhysicsPartHooks g_PhysicsPartHooks;
