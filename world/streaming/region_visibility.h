#pragma once
// What an eye sees through portals: from the region (or the region's cell) under the eye the walk goes through
// every open edge, door that is not shut and vertical opening that the view volume sees, narrowing the volume to
// each portal, and collects the regions reached, their lights, particle systems and content groups. No
// allocation: steps, polygons and volumes live on the stack, every result list is fixed.
#include <cstdint>

#include "app/core/maths.h"

class ZWMap;

constexpr uint32_t kVisDoorBoundsFlag = 0x1;
constexpr uint32_t kVisStopAtAbsent = 0x2;
constexpr uint32_t kVisLights = 0x4;
constexpr uint32_t kVisRegions = 0x8;
constexpr uint32_t kVisMaxDepth = 0x10;
constexpr uint32_t kVisSortLights = 0x20;
constexpr uint32_t kVisPortalDistance = 0x80;
constexpr uint32_t kVisRegionWalk = 0x100;
constexpr uint32_t kVisOffset = 0x400;
constexpr uint32_t kVisParticles = 0x800;
constexpr uint32_t kVisContentGroups = 0x1000;

struct VisibilityQuery {
    ConvexVolume volume;
    Vec4 eye;
    float offset[3];
    float offsetScale;
    uint32_t flags;
    uint32_t maxDepth;
};

constexpr int kVisMaxRegions = 32;
constexpr int kVisMaxLights = 2048;
constexpr int kVisMaxSpecialLights = 16;
constexpr int kVisMaxContentGroups = 5;
constexpr int kVisMaxParticleSystems = 256;
constexpr float kVisNoDistance = 1e23f;

struct VisibilityLight {
    uint32_t key;  // region << 16 | slot in the region's light list
    float distance;
};
struct VisibilityParticleHandle {
    uint32_t serial;
    uint32_t slot;
};

// Cleared by the caller (VisibilitySet::Clear) before a query.
struct VisibilitySet {
    int32_t regions[kVisMaxRegions];
    float regionDistances[kVisMaxRegions];
    int32_t regionCount;
    int32_t walkOrder[kVisMaxRegions];
    int32_t walkCount;
    VisibilityLight lights[kVisMaxLights];
    int32_t lightCount;
    const void* specialLights[kVisMaxSpecialLights];
    int32_t specialCount;
    uint32_t contentGroups[kVisMaxContentGroups];
    int32_t contentGroupCount;
    VisibilityParticleHandle particles[kVisMaxParticleSystems];
    int32_t particleCount;

    void Clear() { regionCount = walkCount = lightCount = specialCount = contentGroupCount = particleCount = 0; }
    bool HasRegion(int32_t region) const;
};

// Flag word of a portal polygon vertex.
constexpr uint32_t kPortalOutside = 1, kPortalInside = 2, kPortalOnPlane = 4, kPortalRemove = 8;
constexpr int kPortalMaxVertices = 16;

struct PortalVertex {
    float x, y, z, w;
    uint32_t flags;
};
static_assert(sizeof(PortalVertex) == 20);

struct PortalPolygon {
    PortalVertex v[kPortalMaxVertices];
    int32_t count;
};

// The map and the visit stamp: lights and particle systems collected by a query carry it and are not collected
// twice; every query increments it.
struct VisibilityWalker {
    ZWMap* map;
    uint32_t stamp;
};

// The stamps of the current area's particle-system instances (a parallel table, grown on demand).
uint32_t* ParticleVisitStamp(int instance);

void RunVisibilityQuery(VisibilityWalker& walker, const VisibilityQuery& query, VisibilitySet& set);
// Clips the polygon to every plane of the volume; true when what is left is still a usable opening.
bool ClipPortalPolygon(const ConvexVolume& volume, PortalPolygon& polygon);
// The four corners of a portal quad in an empty polygon, wound so that the eye sees it from its front.
void BuildPortalPolygon(const Vec3& eye, const Vec3& corner1, PortalPolygon& polygon, const Vec3& corner0,
                        const Vec3& corner2, const Vec3& corner3);
// The volume through the eye and the polygon's edges, closed by the polygon's own plane; true with 3 or more
// planes.
bool BuildPortalVolume(const Vec3& eye, const PortalPolygon& polygon, ConvexVolume& volume);

// The leaf quads of a door on an edge: one quad (the opening) while every leaf is closed or for kind 4, else one
// per leaf over its share of the opening. Corners in the edge placement's order. The number of quads.
int GetDoorLeafQuads(ZWMap& map, int edge, uint32_t flag, Vec3 quads[6][4]);

// A view volume of planes facing into a pyramid from the eye along forward, with the given half angles
// (radians) and a near plane at the eye; the planes' points are the eye.
void BuildViewVolume(const Vec3& eye, const Vec3& forward, const Vec3& up, float halfWidth, float halfHeight,
                     ConvexVolume& out);
