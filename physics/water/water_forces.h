#pragma once
// The point samplers every water force of the physics step is built from: buoyancy and drag on a
// point of a rigid body, of a floating body and of a horizontal slice of a character, the drag of
// moving water, and the push of water jets. They read the water through g_PhysicsWater (filled by
// the water system) and the map's source records, and change nothing.
//
// Units: points and velocities in game centimetres with +z UP (the physics value x 100 on every
// axis); the map's rectangle search uses z down, which the jet sampler converts itself. Forces are
// (x, y, z, 0) vectors in water-force units; the callers turn them into impulses.
#include <cstdint>

#include "app/core/maths.h"

// One column of water under a point.
struct PhysicsWaterColumn {
    float depth = 0.0f;  // cm of water over the floor
    float floor = 0.0f;  // cm, +z up
    float flowX = 0.0f, flowY = 0.0f;
    int32_t flat = 0;    // a flat grid: constants stand for every cell
    int32_t grid = -1;   // the grid index, -1 for a region's still water
};

// What the physics step needs of the water system (null entries: no water, no effect). The
// queries are called on the step's worker thread, under the writer side of the world lock.
struct PhysicsWaterServices {
    // The grid and cell that hold the point: 1 with the cell's column.
    int (*gridColumn)(const Vec3& point, PhysicsWaterColumn* out);
    // The still water of the point's region (no flow): 1 with its column.
    int (*regionColumn)(const Vec3& point, PhysicsWaterColumn* out);
    // The number of current segments of a grid and the velocity segment i gives at the point.
    int (*currentSegmentCount)(int grid);
    Vec3 (*currentSegmentVelocity)(int grid, int segment, const Vec3& point);
    // A spray particle (grid -1 looks it up); position and velocity in game units, +z up.
    void (*spawnSpray)(int grid, const Vec3& position, const Vec3& velocity);
    // A body stepped in water, at its centre with its velocity (game units, +z up): its wake.
    void (*bodyWake)(const Vec3& position, const Vec3& velocity);
    // Water powers: whether one reaches within radius (metres) of the point (metres), and the push at
    // a point added into out; id is a content index, or with isCharacter the character's table row
    // (bone: its ragdoll bone, -1 none).
    int (*waterPowerNear)(const Vec3& point, float radius, int content);
    void (*applyWaterPower)(const Vec3& point, float dt, int id, int isCharacter, int bone, Vec3* out);
};
extern PhysicsWaterServices g_PhysicsWater;

// What the step needs of the gameplay systems' blast fields (null: no blasts).
struct PhysicsBlastServices {
    int (*blastNear)(const Vec3& point, float radius);
    // The push of the blast fields of the mask at a point (metres), with the line-of-sight test.
    Vec3 (*sampleAtPoint)(const Vec3& point, uint32_t mask, int lineOfSight);
};
extern PhysicsBlastServices g_PhysicsBlasts;

constexpr float kWaterForceLimit = 1470.0f;
constexpr float kWaterFlowDragLimit = 125.0f;
constexpr float kWaterDragFactor = 0.00984252f;
constexpr float kWaterDryColumn = 5.0f;

// Sample status of the buoyancy samplers.
enum WaterSampleStatus : int32_t { kWaterDry = 0, kWaterSubmerged = 1, kWaterSubmergedFlat = 2 };

// The column under a point: the grid's, else the region's (regionFallback); 0 with no water.
int LookUpWaterColumn(const Vec3& point, PhysicsWaterColumn* out, bool regionFallback);

int SampleBodyWaterForce(const Vec3& point, const Vec3& velocity, Vec4* drag, Vec4* buoyancy);
int SampleFloaterWaterForce(const Vec3& point, const Vec3& velocity, Vec4* drag, Vec4* buoyancy);
// The two from a column already looked up (null: none was found), so that a point reads its cell once; the flow
// drag takes only a grid's column (grid >= 0).
int SampleWaterForceFrom(const PhysicsWaterColumn* column, bool floater, const Vec3& point, const Vec3& velocity,
                         Vec4* drag, Vec4* buoyancy);
bool SampleFlowDragFrom(const PhysicsWaterColumn* column, const Vec3& point, const Vec3& velocity, Vec4* drag);
bool SampleSliceWaterForce(float depth, float floor, float flowX, float flowY, float sliceHeight, const Vec3& velocity,
                           Vec4* buoyancy, Vec4* drag);
bool SampleFlowDrag(const Vec3& point, const Vec3& velocity, Vec4* drag);
bool SampleGridCurrents(int grid, const Vec3& point, Vec3* velocity);
// Point in metres (physics axes); push in game units per second, +z up.
bool SampleJetPush(const Vec3& point, Vec4* push);

// Whether all three components are finite (a force that is not is dropped).
inline bool IsFiniteVec(const Vec3& v) {
    return v.x - v.x == 0.0f && v.y - v.y == 0.0f && v.z - v.z == 0.0f;
}

// The most an outside push (a blast, the water powers, a jet) takes a body's speed along it, in metres a second: a
// light body or a ragdoll's limb by a blast would otherwise leave at hundreds of metres a second, metres a step.
constexpr float kOutsidePushSpeedLimit = 15.0f;

// The factor (0..1) for a push whose velocity gain is `gain` (m/s) on a body moving at `velocity` (m/s) that keeps the
// body's speed along the push at most kOutsidePushSpeedLimit; 1 for a push that stays within it.
float OutsidePushScale(const Vec3& gain, const Vec3& velocity);
