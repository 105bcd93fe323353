#include "world/water_surface.h"

#include <cmath>

#include "world/map.h"

WaterSurfaceHooksTable g_WaterSurfaceHooks = {};
CriticalSection WaterGridLock;

// The flag word is the record's eleventh word (the second of the pair after the runtime scale).
uint32_t WaterSourceFlags(const ZWWaterSource& source) { return source.fileValues3[1]; }
void SetWaterSourceFlags(ZWWaterSource& source, uint32_t flags) { source.fileValues3[1] = flags; }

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
