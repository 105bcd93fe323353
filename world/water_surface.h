#pragma once
// The water surface at a point as the game's water answers it: an upward height h (the surface
// lies at map height -h, since heights grow downwards), or kNoWaterSurface where there is none.
// Until the water grid answers through the hook, every region has a flat level: the act's level
// marker of the region, a water source record of kind 4 lying in it whose height (-z) is the
// surface; a region without one has no water.
#include <cstdint>

#include "app/core/maths.h"
#include "app/core/sync.h"

class ZWMap;
struct ZWWaterSource;

constexpr float kNoWaterSurface = -1e8f;
// Kind 4 (bits 16..19 of a water source's flag word) marks a region's water level.
constexpr uint32_t kWaterSourceKindShift = 16;
constexpr uint32_t kWaterSourceLevelMarker = 4;

// The water's answers at a point (game units, z down); each is called under WaterGridLock. Without the
// water the depth and velocity are 0, no cell holds a point and no segment crosses water.
struct WaterSurfaceHooksTable {
    // The surface at the point, kNoWaterSurface for none.
    float (*surfaceHeight)(ZWMap& map, const Vec3& point);
    // The water's depth over the ground at the point, in the grid with the highest floor under it.
    float (*waterDepth)(const Vec3& point);
    // The water's horizontal velocity at the point (z 0).
    Vec3 (*velocity)(const Vec3& point);
    // 1 with the grid and cell that hold the point.
    int (*cellAtPoint)(const Vec3& point, int32_t* grid, int32_t* cellX, int32_t* cellY);
    // 1 with the first point where the segment from start to end crosses the water surface.
    int (*segmentCrossing)(const Vec3& start, const Vec3& end, Vec3* out);
};
extern WaterSurfaceHooksTable g_WaterSurfaceHooks;

// Held around every surface query.
extern CriticalSection WaterGridLock;

// The surface at the point, under WaterGridLock for the single call.
float QueryWaterSurfaceHeight(ZWMap& map, const Vec3& point);
float QueryWaterDepth(const Vec3& point);
Vec3 QueryWaterVelocity(const Vec3& point);
int QueryWaterCellAtPoint(const Vec3& point, int32_t* grid, int32_t* cellX, int32_t* cellY);
int QueryWaterSegmentCrossing(const Vec3& start, const Vec3& end, Vec3* out);
// The point's height above the water surface at it (negative under water); far above without water.
float QueryWaterHeightAbove(ZWMap& map, const Vec3& point);
// The flat level of the region; 1 with its upward height, 0 when the region has no marker.
int GetRegionFlatWaterLevel(ZWMap& map, int region, float* outHeight);
// The flag word of a water source record and whether it marks a level.
uint32_t WaterSourceFlags(const ZWWaterSource& source);
void SetWaterSourceFlags(ZWWaterSource& source, uint32_t flags);
bool IsWaterLevelMarker(const ZWWaterSource& source);
// A level marker's initial level word, as a graph resets it (a word the map data does not carry).
float WaterSourceInitialLevel(const ZWWaterSource& source);
void SetWaterSourceInitialLevel(ZWWaterSource& source, float level);
