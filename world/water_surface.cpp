#include "world/water_surface.h"

#include <cmath>
#include <cstring>

#include "world/map.h"

WaterSurfaceHooksTable g_WaterSurfaceHooks = {};
CriticalSection WaterGridLock;

// The flag word is the record's eleventh word (the second of the pair after the runtime scale).
uint32_t WaterSourceFlags(const ZWWaterSource& source) { return source.fileValues3[1]; }
void SetWaterSourceFlags(ZWWaterSource& source, uint32_t flags) { source.fileValues3[1] = flags; }

float WaterSourceInitialLevel(const ZWWaterSource& source) {
    float level;
    std::memcpy(&level, &source.word, sizeof level);
    return level;
}
void SetWaterSourceInitialLevel(ZWWaterSource& source, float level) { std::memcpy(&source.word, &level, sizeof level); }

bool IsWaterLevelMarker(const ZWWaterSource& source) {
    return ((WaterSourceFlags(source) >> kWaterSourceKindShift) & 0xFu) == kWaterSourceLevelMarker;
}

int GetRegionFlatWaterLevel(ZWMap& map, int region, float* outHeight) {
    const KLTArrayOf<int32_t>* sources = region >= 0 ? map.GetRegionWaterSources(region) : nullptr;
    const int area = map.GetCurrentArea();
    for (int k = 0; sources && k < sources->Count(); ++k) {
        const ZWWaterSource* s = map.m_waterSources.At(area, *sources->At(k));
        if (!s || !IsWaterLevelMarker(*s) || !std::isfinite(s->position.z)) continue;
        if (outHeight) *outHeight = -s->position.z;
        return 1;
    }
    return 0;
}

namespace {

float FlatSurfaceHeight(ZWMap& map, const Vec3& p) {
    const int rect = map.FindRectAtPoint(p, map.m_defaultRangeLow, map.m_defaultRangeHigh);
    float h = kNoWaterSurface;
    return GetRegionFlatWaterLevel(map, map.GetRectRegion(rect), &h) ? h : kNoWaterSurface;
}

}  // namespace

float QueryWaterSurfaceHeight(ZWMap& map, const Vec3& point) {
    ScopedLock lock(WaterGridLock);
    return g_WaterSurfaceHooks.surfaceHeight ? g_WaterSurfaceHooks.surfaceHeight(map, point)
                                             : FlatSurfaceHeight(map, point);
}

float QueryWaterDepth(const Vec3& point) {
    ScopedLock lock(WaterGridLock);
    return g_WaterSurfaceHooks.waterDepth ? g_WaterSurfaceHooks.waterDepth(point) : 0.0f;
}

Vec3 QueryWaterVelocity(const Vec3& point) {
    ScopedLock lock(WaterGridLock);
    return g_WaterSurfaceHooks.velocity ? g_WaterSurfaceHooks.velocity(point) : MakeVec3(0.0f, 0.0f, 0.0f);
}

int QueryWaterCellAtPoint(const Vec3& point, int32_t* grid, int32_t* cellX, int32_t* cellY) {
    ScopedLock lock(WaterGridLock);
    return g_WaterSurfaceHooks.cellAtPoint ? g_WaterSurfaceHooks.cellAtPoint(point, grid, cellX, cellY) : 0;
}

int QueryWaterSegmentCrossing(const Vec3& start, const Vec3& end, Vec3* out) {
    ScopedLock lock(WaterGridLock);
    return g_WaterSurfaceHooks.segmentCrossing ? g_WaterSurfaceHooks.segmentCrossing(start, end, out) : 0;
}

float QueryWaterHeightAbove(ZWMap& map, const Vec3& point) { return -point.z - QueryWaterSurfaceHeight(map, point); }
