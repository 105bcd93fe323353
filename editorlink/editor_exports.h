#pragma once
// Exports the level editor calls to pick map items under its camera. Each works on the live map
// under the map lock and answers 0 without a live map.
#include <cstdint>

#include "app/core/maths.h"

class ZWMap;

// The world ray through a pixel of the editor's window (x from the left, y from the top): it starts
// at the editor camera's point and runs along the view, spread by the projection's scale factors.
void ZWEditorScreenRay(const ZWMap& map, float pixelX, float pixelY, float width, float height, Vec3& origin,
                       Vec3& direction);

// Map items along a ray, nearest first, with the kinds taken from the editor's mode words and
// display flags; regionWord as ZWMap::GetEditorRayIntersectionList takes it.
int ZWMapGetRayIntersectionList(const Vec3& origin, const Vec3& direction, uint32_t* codes, float* distances,
                                int capacity, uint32_t regionWord);

extern "C" {
// The export of the above: start and direction as four floats each (null finds nothing).
int ZWMapGetRayIntersectionList(const float* start, const float* direction, uint32_t* codes, float* distances,
                                int capacity, uint32_t flags);
// The same along the ray through a pixel, with the region and the query flags given.
int ZWMapGetScreenRayIntersectionList(float pixelX, float pixelY, float width, float height, uint32_t* codes,
                                      float* distances, int capacity, int region, uint32_t flags);
}

// A creator command line as the console's "qenta.creator" takes it (the words after the name): 1 when done.
int ZWEditorCreatorCommand(const char* line);
