#pragma once
// The physics-world forms of the map's editor ray requests: the bodies along the ray stand for the
// map items they were built from (a region's rectangles and edges, content and connected content),
// and the request gets the same entries the rectangle-map forms give.
#include "world/spatial/map_ray.h"

class ZWMap;

// The nearest map item along the ray; 1 (served) with the world present, 0 without it.
int PhysicsPickRayHits(ZWMap& map, ZWRayHitRequest& request);
// Every map item along the ray, nearest first, each once, at most the request's capacity.
int PhysicsCollectRayHits(ZWMap& map, ZWRayHitRequest& request);
