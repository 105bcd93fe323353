#pragma once
// Ray casts over the rectangle map: request, result and the per-step walk state.
#include <cstdint>

#include "app/core/maths.h"
#include "world/spatial/editor_view.h"

struct ZWMapRay {
    Vec3 start, end;  // hits are reported as the fraction t from start to end
    uint32_t flags;   // kZWRay* bits; 0x40 and 0x80..0x10000 filter the object test
    float radius = 0.0f;  // with flag 0x40 the object test sweeps a sphere of this radius
};

// A thick ray meets walls, floors and ceilings this far in front of them (game units).
constexpr float kZWRaySurfaceThickness = 10.0f;

constexpr uint32_t kZWRayDoorsBlock = 0x1;
constexpr uint32_t kZWRayOpenKind2Doors = 0x2;
constexpr uint32_t kZWRayWallsReport = 0x4;
constexpr uint32_t kZWRayConnectedContent = 0x10;
constexpr uint32_t kZWRayContent = 0x20;

// kind: 0 nothing, 1 top, 2 bottom, 3 wall edge, 4 door edge, 5 content, 6 connected content.
struct ZWMapRayHit {
    uint32_t kind;
    uint32_t word;
    int32_t index;
};

struct ZWMapRayState {
    ZWMapRayHit objectHit;
    float objectFraction;
    int32_t rect;
    int32_t entryEdge;
    int32_t verticalOrigin;
    float entryFraction;
};

// Editor picking entry; kind 1 wall edge, 2 door edge, 3 bottom, 4 top, 5 content, 6 connected content.
struct ZWRayHitEntry {
    int32_t index;
    uint32_t kind;
    float distStart, distEnd;  // squared distances from the request's start and end
};

constexpr int kZWMaxRayHits = 10;

struct ZWRayHitRequest {
    Vec3 end;
    float radius;
    int32_t region;
    Vec3 start;
    uint32_t hitCount;    // starts at 0
    int32_t regionFound;  // -1 none
    ZWRayHitEntry hits[kZWMaxRayHits];
};

class ZWMap;
// The weighted direction towards the surfaces near a point: six map rays of the range along +x, -x, +y, -y, +z, -z
// (doors and walls block), the sum of (1 - hit fraction) x axis over the blocked ones, normalised; (0, 0, 1) when
// none is blocked. A push along it from a point on a surface goes into that surface.
Vec3 FindOpenDirection(ZWMap& map, const Vec3& point, float range);

// 1 and the fraction when the segment meets the quad (first three corners fix the plane).
int SegmentHitsQuadUpright(const Vec3 quad[4], const Vec3& start, const Vec3& end, float* t);
int SegmentHitsQuadXY(const Vec3 quad[4], const Vec3& start, const Vec3& end, float* t);
