#include "editorlink/editor_exports.h"

#include "app/core/engine_locks.h"
#include "models/creator/creator_client.h"
#include "world/map.h"

void ZWEditorScreenRay(const ZWMap& map, float pixelX, float pixelY, float width, float height, Vec3& origin,
                       Vec3& direction) {
    const ZWEditorView& v = map.m_editorView;
    const float nx = width > 0.0f ? 2.0f * pixelX / width - 1.0f : 0.0f;
    const float ny = height > 0.0f ? 1.0f - 2.0f * pixelY / height : 0.0f;
    origin = v.cameraPoint;
    direction = Vec3Normalise(
        Vec3Add(v.forward, Vec3Add(Vec3Scale(v.side, nx * v.inverseScaleX), Vec3Scale(v.up, ny * v.inverseScaleY))));
}

int ZWMapGetRayIntersectionList(const Vec3& origin, const Vec3& direction, uint32_t* codes, float* distances,
                                int capacity, uint32_t regionWord) {
    ScopedLock lock(MapLock);
    ZWMap* map = GetLiveMap();
    return map ? map->GetEditorRayIntersectionList(origin, direction, codes, distances, capacity, regionWord) : 0;
}

extern "C" int ZWMapGetRayIntersectionList(const float* start, const float* direction, uint32_t* codes,
                                           float* distances, int capacity, uint32_t flags) {
    if (!start || !direction) return 0;
    return ZWMapGetRayIntersectionList(MakeVec3(start[0], start[1], start[2]),
                                       MakeVec3(direction[0], direction[1], direction[2]), codes, distances, capacity,
                                       flags);
}

extern "C" int ZWMapGetScreenRayIntersectionList(float pixelX, float pixelY, float width, float height, uint32_t* codes,
                                      float* distances, int capacity, int region, uint32_t flags) {
    ScopedLock lock(MapLock);
    ZWMap* map = GetLiveMap();
    if (!map) return 0;
    Vec3 origin, direction;
    ZWEditorScreenRay(*map, pixelX, pixelY, width, height, origin, direction);
    return map->GetRayIntersectionList(origin, direction, codes, distances, capacity, region, flags);
}

int ZWEditorCreatorCommand(const char* line) { return RunCreatorCommandLine(line); }
