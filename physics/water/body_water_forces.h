#pragma once
// The water's forces on the dynamic bodies of the body table: every sub-step, before the world is
// stepped, each body is sampled at the eight corners of its model's box and gets buoyancy, water
// drag, flow drag and the pushes of jets, blast fields and water powers; floating bodies keep their
// mass and extent properties, strongly buoyed bodies switch collision layer, and a body that enters
// or leaves the water splashes once. While the world is frozen the bodies only stop.
#include <cstdint>

#include "app/core/maths.h"

class PhysRigidBody;
struct PhysicsBodyRecord;

// Body property keys of the water.
enum BodyWaterProperty : uint32_t {
    kBodyWaterBuoyed = 140,      // strongly buoyed (1)
    kBodyWaterOwnMass = 145,     // a floater's own mass while its mass is capped (float)
    kBodyWaterFloats = 147,      // the body floats (non-zero)
    kBodyWaterDampXY = 148,      // floater: horizontal velocity seen by the water x 0.25
    kBodyWaterDampZ = 149,       // floater: vertical velocity seen by the water x 0.01
    kBodyWaterCap10 = 150,       // buoyancy coefficient at most 10
    kBodyWaterCap15 = 151,       // buoyancy coefficient at most 15
    kBodyWaterReach = 154,       // floater: 1.4142 x its largest half extent (float, metres)
    kBodyWaterAxisA = 155,       // axis selector: +-1, +-2, +-3 for x, y, z
    kBodyWaterExtentA = 157,     // the half extent picked by 155 (float, metres)
    kBodyWaterAxisB = 158,
    kBodyWaterExtentB = 159,
};
constexpr float kFloaterMass = 10.0f;
constexpr uint32_t kContentHoversFlag = 0x100000u;
constexpr uint32_t kLayerBuoyable = 13, kLayerBuoyed = 31;

// What the forces need of the models (null: the body is skipped).
struct BodyWaterModelServices {
    // The model instance's box (game units).
    int (*bounds)(uint32_t handle, Vec3* lo, Vec3* hi);
    // Its bounding radius (game units).
    float (*radius)(uint32_t handle);
    // Whether the model instance is hidden.
    int (*hidden)(uint32_t handle);
    // The splash sound of a content body entering or leaving water: map position, speed (m/s), mass.
    void (*splashSound)(const Vec3& mapPosition, float speed, float mass);
};
extern BodyWaterModelServices g_BodyWaterModels;

// The phase of a sub-step (dt seconds), under the writer side of the world lock.
void UpdateBodyWaterForces(float dt);

// The steps on one body, for the tests.
struct BodyWaterFlags {
    int floats = 0, cap10 = 0, cap15 = 0, dampXY = 0, dampZ = 0;
};
BodyWaterFlags ReadBodyWaterProperties(const PhysRigidBody* body);
void UpdateFloaterMass(PhysRigidBody* body, int floats);
void UpdateFloaterExtentProperties(PhysRigidBody* body, int floats, float hx, float hy, float hz);
float ComputeBuoyancyCap(float mass, float hx, float hy, float hz, const BodyWaterFlags& flags);
void ClampCornerWaterForce(Vec4* drag, Vec4* buoyancy, float cap);
void UpdateBuoyedFilter(PhysRigidBody* body, float totalVerticalImpulse, float dt);

// Counters since start (splashes, spray particles asked for, impulses dropped as not finite).
struct BodyWaterStats {
    int32_t splashes = 0, sprays = 0, droppedImpulses = 0;
};
BodyWaterStats GetBodyWaterStats();
void ResetBodyWaterStats();

// Copies the water keys (140..159) of a content item's fixed pairs onto its body as properties.
void CopyContentWaterProperties(PhysRigidBody* body, int content);

// The shut-down report: where each floating content body in water ended (heights upward, game units). The
// water's shut-down calls it while its grids still answer the look-ups.
void ReportFloatingBodies();

// Fills g_PhysicsStepHooks.bodyWaterForces and the model services.
void InstallBodyWaterForces();
