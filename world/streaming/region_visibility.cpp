// Portal visibility over the map's regions and the cells of their bounds trees.
#include "world/streaming/region_visibility.h"

#include <algorithm>
#include <cmath>

#include "world/map.h"
#include "world/streaming/light_runtime.h"

namespace {

// Deeper than any real portal chain; keeps a damaged map from exhausting the stack.
constexpr uint32_t kHardDepthLimit = 64;
constexpr int kDoorKindList = 2;

struct VisibilityStep {
    ConvexVolume volume;
    int32_t region;
    int32_t entryEdge;  // edge, vertical link rectangle or cell link the step came through; -1 none
    int32_t entryRect;
    int32_t cell;
    uint32_t depth;
    float portalDistance;
    bool sameRegion;    // cell walk: entered through a link inside the region
    uint32_t hops = 0;  // steps taken; links inside a region keep the depth
};

struct WalkContext {
    VisibilityWalker& walker;
    const VisibilityQuery& query;
    VisibilitySet& set;
    ZWMap& map;
};

KLTArrayOf<uint32_t> g_particleStamps;

Vec3 PortalVec3(const Vec4& v) { return MakeVec3(v.x, v.y, v.z); }
Vec3 PortalVec3(const PortalVertex& v) { return MakeVec3(v.x, v.y, v.z); }

bool SphereOutside(const ConvexVolume& volume, const Vec3& c, float radius) {
    for (int i = 0; i < volume.count; ++i) {
        const Plane& p = volume.planes[i].plane;
        if (p.nx * c.x + p.ny * c.y + p.nz * c.z + p.d < -radius) return true;
    }
    return false;
}

void AddRegion(VisibilitySet& set, int32_t region) {
    if (set.walkCount < kVisMaxRegions) set.walkOrder[set.walkCount++] = region;
    if (set.HasRegion(region) || set.regionCount >= kVisMaxRegions) return;
    set.regionDistances[set.regionCount] = kVisNoDistance;
    set.regions[set.regionCount++] = region;
}

void CollectRegionLight(WalkContext& c, const ZWLight& light, int lightIndex, int region, int slot,
                        const VisibilityStep& step) {
    ZWLightRuntime* rt = GetLightRuntime(lightIndex);
    if (!rt || rt->references <= 0 || rt->visitStamp == c.walker.stamp) return;
    Vec3 centre = PortalVec3(light.position);
    if (!(light.radius > 0.0f) || SphereOutside(step.volume, centre, light.radius)) return;
    rt->visitStamp = c.walker.stamp;
    if ((light.kind & 0xFFu) >= 64) {
        for (int i = 0; i < c.set.specialCount; ++i)
            if (c.set.specialLights[i] == &light) return;
        if (c.set.specialCount < kVisMaxSpecialLights) c.set.specialLights[c.set.specialCount++] = &light;
        return;
    }
    float d = (c.query.flags & kVisSortLights) ? std::sqrt(Vec3DistanceSquared(PortalVec3(c.query.eye), centre))
                                                : kVisNoDistance;
    if (c.set.lightCount < kVisMaxLights)
        c.set.lights[c.set.lightCount++] = {uint32_t(region) << 16 | (uint32_t(slot) & 0xFFFFu), d};
}

// Lights of the region; with a cell, only those whose sphere meets the cell's box.
void CollectLights(WalkContext& c, int region, const VisibilityStep& step, const ZWBoundsItem* cell) {
    ZWRegion* r = c.map.GetRegion(region);
    if (!r) return;
    EnterLightListRead();
    for (int k = 0; k < r->lights.Count(); ++k) {
        int index = *r->lights.At(k);
        const ZWLight* light = c.map.m_lights.At(c.map.GetCurrentArea(), index);
        if (!light) continue;
        if (cell) {
            bool meets = true;
            const float p[3] = {light->position.x, light->position.y, light->position.z};
            for (int a = 0; a < 3 && meets; ++a)
                meets = std::fabs(p[a] - cell->centre[a]) <= cell->half[a] + light->radius;
            if (!meets) continue;
        }
        CollectRegionLight(c, *light, index, region, k, step);
    }
    LeaveLightListRead();
}

void CollectParticles(WalkContext& c, int region, const VisibilityStep& step, const ZWBoundsItem* cell) {
    ZWRegion* r = c.map.GetRegion(region);
    if (!r) return;
    for (int k = 0; k < r->particleSystems.Count(); ++k) {
        int index = *r->particleSystems.At(k);
        const ZWParticleSystemInstance* ps = c.map.m_particleSystems.At(c.map.GetCurrentArea(), index);
        uint32_t* stamp = ParticleVisitStamp(index);
        if (!ps || !stamp || *stamp == c.walker.stamp) continue;
        if (ps->systemSlot < 1 || ps->systemSlot > 1024) continue;
        Vec3 half = MakeVec3(std::max(std::fabs(ps->spread.x), 1.0f), std::max(std::fabs(ps->spread.y), 1.0f),
                             std::max(std::fabs(ps->spread.z), 1.0f));
        Vec3 lo = Vec3Sub(PortalVec3(ps->position), half), hi = Vec3Add(PortalVec3(ps->position), half);
        if (cell) {
            bool meets = true;
            const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
            for (int a = 0; a < 3 && meets; ++a)
                meets = l[a] <= cell->centre[a] + cell->half[a] && h[a] >= cell->centre[a] - cell->half[a];
            if (!meets) continue;
        }
        if (!step.volume.IntersectsBox(lo, hi)) continue;
        *stamp = c.walker.stamp;
        if (c.set.particleCount < kVisMaxParticleSystems)
            c.set.particles[c.set.particleCount++] = {ps->systemId, ps->systemSlot};
    }
}

// Clips the quad and narrows the volume; true with the next step's volume filled.
bool Narrow(WalkContext& c, const VisibilityStep& step, const Vec3 q[4], VisibilityStep& next) {
    Vec3 eye = PortalVec3(c.query.eye);
    PortalPolygon poly;
    poly.count = 0;
    BuildPortalPolygon(eye, q[1], poly, q[0], q[2], q[3]);
    if (!ClipPortalPolygon(step.volume, poly)) return false;
    next.portalDistance = 0.0f;
    if (c.query.flags & kVisPortalDistance) {
        Vec3 mean = MakeVec3((q[0].x + q[1].x + q[2].x + q[3].x) * 0.25f, (q[0].y + q[1].y + q[2].y + q[3].y) * 0.25f,
                             (q[0].z + q[1].z + q[2].z + q[3].z) * 0.25f);
        next.portalDistance = Vec3DistanceSquared(eye, mean);
    }
    next.volume.Clear();
    return BuildPortalVolume(eye, poly, next.volume);
}

// The inward normal of an edge's side as seen from the region: its own side, or the opposite one when the
// edge's rectangle lies in another region.
Vec3 SideNormal(int side) {
    switch (side & 3) {
        case 0: return MakeVec3(1, 0, 0);
        case 1: return MakeVec3(0, 1, 0);
        case 2: return MakeVec3(-1, 0, 0);
        default: return MakeVec3(0, -1, 0);
    }
}

// Door-edge portal test of both walks: the region beyond and the leaf quads the eye looks through. Returns the
// quad count, 0 when the edge is no usable portal.
int DoorPortal(WalkContext& c, const VisibilityStep& step, int ei, int& beyond, Vec3 quads[6][4]) {
    ZWMap& map = c.map;
    const ZWEdge* e = map.GetEdge(ei);
    if (!e || e->assetRef == -1 || ei == step.entryEdge) return 0;
    beyond = map.GetRectRegion(e->neighbourRect);
    if (beyond == step.region) return 0;
    const ZWDoor* door = map.GetEdgeDesc(e);
    if (door && door->IsShut()) return 0;
    Vec3 corners[4];
    map.GetEdgeAssetPlacement(ei, corners);
    int side = e->side;
    if (map.GetRectRegion(e->rectIndex) != step.region) side ^= 2;
    if (Vec3Dot(SideNormal(side), Vec3Sub(PortalVec3(c.query.eye), corners[0])) < 0.0f) return 0;
    return GetDoorLeafQuads(map, ei, c.query.flags & kVisDoorBoundsFlag, quads);
}

void WalkRegion(WalkContext& c, const VisibilityStep& step);
void WalkCells(WalkContext& c, const VisibilityStep& step);

void FaceQuad(const ZWRect& r, bool top, Vec3 q[4]) {
    float z = top ? r.top : r.base;
    q[0] = MakeVec3(r.MinX(), r.MinY(), z);
    q[1] = MakeVec3(r.MaxX(), r.MinY(), z);
    q[2] = MakeVec3(r.MinX(), r.MaxY(), z);
    q[3] = MakeVec3(r.MaxX(), r.MaxY(), z);
}

void WalkRegion(WalkContext& c, const VisibilityStep& step) {
    const uint32_t flags = c.query.flags;
    if ((flags & kVisMaxDepth) && step.depth > c.query.maxDepth) return;
    if (step.hops > kHardDepthLimit) return;
    ZWMap& map = c.map;
    bool present = map.IsRegionActive(step.region) != 0;
    if ((flags & kVisStopAtAbsent) && !present) return;
    if (flags & kVisRegions) AddRegion(c.set, step.region);
    if (flags & kVisLights) CollectLights(c, step.region, step, nullptr);
    if (flags & kVisParticles) CollectParticles(c, step.region, step, nullptr);
    ZWRegion* region = map.GetRegion(step.region);
    if (!region || step.region < 0) return;

    for (int k = 0; k < region->edgeRefs.Count(); ++k) {
        int ei = int(uint32_t(*region->edgeRefs.At(k)) & 0x3FFFFFFFu);
        int beyond = -1;
        Vec3 quads[6][4];
        int n = DoorPortal(c, step, ei, beyond, quads);
        for (int q = 0; q < n; ++q) {
            VisibilityStep next;
            if (!Narrow(c, step, quads[q], next)) continue;
            next.hops = step.hops + 1;
            next.region = beyond;
            next.entryEdge = ei;
            next.entryRect = -1;
            next.cell = -1;
            next.depth = step.depth + 1;
            next.sameRegion = false;
            WalkRegion(c, next);
        }
        region = map.GetRegion(step.region);
        if (!region) return;
    }
    for (int k = 0; k < region->rects.Count(); ++k) {
        int ri = *region->rects.At(k);
        const ZWRect* r = map.GetRect(ri);
        if (!r) continue;
        for (int top = 1; top >= 0; --top) {
            int link = top ? r->above : r->below;
            if (r->assetRef[top ? 0 : 1] != -1 || link == -1 || link == step.entryRect) continue;
            int beyond = map.GetRectRegion(link);
            if (beyond == step.region) continue;
            Vec3 q[4];
            FaceQuad(*r, top != 0, q);
            VisibilityStep next;
            if (!Narrow(c, step, q, next)) continue;
            next.hops = step.hops + 1;
            next.region = beyond;
            next.entryEdge = -1;
            next.entryRect = ri;
            next.cell = -1;
            next.depth = step.depth + 1;
            next.sameRegion = false;
            WalkRegion(c, next);
        }
        region = map.GetRegion(step.region);
        if (!region) return;
    }
}

// The cell of the region whose box holds the point; -1 when none.
int FindCell(const ZWRegion& region, const Vec3& p) {
    const float v[3] = {p.x, p.y, p.z};
    for (int i = 0; i < region.boundsTree.Count(); ++i) {
        const ZWBoundsItem* item = region.boundsTree.At(i);
        bool in = true;
        for (int a = 0; a < 3 && in; ++a) in = std::fabs(v[a] - item->centre[a]) <= item->half[a];
        if (in) return i;
    }
    return -1;
}

void ContactQuad(const ZWBoundsContact& k, Vec3 q[4]) {
    const float* c = k.centre;
    float a = k.half[0], b = k.half[1];
    if (k.kind == 2) {
        q[0] = MakeVec3(c[0] - a, c[1] - b, c[2]), q[1] = MakeVec3(c[0] + a, c[1] - b, c[2]);
        q[2] = MakeVec3(c[0] - a, c[1] + b, c[2]), q[3] = MakeVec3(c[0] + a, c[1] + b, c[2]);
    } else if (k.kind == 1) {
        q[0] = MakeVec3(c[0] - a, c[1], c[2] + b), q[1] = MakeVec3(c[0] + a, c[1], c[2] + b);
        q[2] = MakeVec3(c[0] - a, c[1], c[2] - b), q[3] = MakeVec3(c[0] + a, c[1], c[2] - b);
    } else {
        q[0] = MakeVec3(c[0], c[1] - a, c[2] + b), q[1] = MakeVec3(c[0], c[1] + a, c[2] + b);
        q[2] = MakeVec3(c[0], c[1] - a, c[2] - b), q[3] = MakeVec3(c[0], c[1] + a, c[2] - b);
    }
}

void WalkCells(WalkContext& c, const VisibilityStep& step) {
    const uint32_t flags = c.query.flags;
    ZWMap& map = c.map;
    ZWRegion* region = map.GetRegion(step.region);
    if (!region || step.region < 0 || !region->treeWord) return;
    const ZWBoundsItem* cell = region->GetBoundsItem(step.cell);
    if (!cell || step.hops > kHardDepthLimit) return;
    if (!step.sameRegion) {
        if ((flags & kVisMaxDepth) && step.depth > c.query.maxDepth) return;
        if ((flags & kVisStopAtAbsent) && !map.IsRegionActive(step.region)) return;
        if (flags & kVisRegions) AddRegion(c.set, step.region);
    }
    if (flags & kVisLights) CollectLights(c, step.region, step, cell);
    if (flags & kVisParticles) CollectParticles(c, step.region, step, cell);

    // Door edges of the cell: the next step is the cell beyond the door.
    for (int k = 0; k < cell->edges.Count(); ++k) {
        int ei = *cell->edges.At(k);
        int beyond = -1;
        Vec3 quads[6][4];
        int n = DoorPortal(c, step, ei, beyond, quads);
        for (int q = 0; q < n; ++q) {
            VisibilityStep next;
            if (!Narrow(c, step, quads[q], next)) continue;
            next.hops = step.hops + 1;
            const ZWRegion* far = map.GetRegion(beyond);
            const ZWEdge* e = map.GetEdge(ei);
            Vec3 probe;
            if (!far || beyond < 0 || !e || !e->GetOutsidePoint(probe)) continue;
            next.region = beyond;
            next.cell = FindCell(*far, probe);
            next.entryEdge = ei;
            next.entryRect = -1;
            next.depth = step.depth + 1;
            next.sameRegion = false;
            WalkCells(c, next);
        }
        region = map.GetRegion(step.region);
        cell = region ? region->GetBoundsItem(step.cell) : nullptr;
        if (!cell) return;
    }
    // Vertical links: rectangles of other regions above (list 0) and below (list 1).
    for (int up = 0; up < 2; ++up) {
        for (int k = 0; k < cell->neighbours[up].Count(); ++k) {
            int link = *cell->neighbours[up].At(k);
            const ZWRect* other = map.GetRect(link);
            if (!other || link == step.entryRect) continue;
            int beyond = map.GetRectRegion(link);
            // The linked rectangle's face towards this cell must be open.
            if (beyond == step.region || other->assetRef[up == 0 ? 1 : 0] != -1) continue;
            Vec3 q[4];
            FaceQuad(*other, up != 0, q);
            VisibilityStep next;
            if (!Narrow(c, step, q, next)) continue;
            next.hops = step.hops + 1;
            const ZWRegion* far = map.GetRegion(beyond);
            if (!far || beyond < 0) continue;
            Vec3 centre = MakeVec3((q[0].x + q[3].x) * 0.5f, (q[0].y + q[3].y) * 0.5f, q[0].z + (up == 0 ? 10.0f : -10.0f));
            next.region = beyond;
            next.cell = FindCell(*far, centre);
            next.entryEdge = -1;
            next.entryRect = step.region >= 0 ? link : -1;
            next.depth = step.depth + 1;
            next.sameRegion = false;
            WalkCells(c, next);
        }
        region = map.GetRegion(step.region);
        cell = region ? region->GetBoundsItem(step.cell) : nullptr;
        if (!cell) return;
    }
    // Links to the neighbouring cells of the same region, at the same depth.
    for (int k = 0; k < cell->contacts.Count(); ++k) {
        int ci = *cell->contacts.At(k);
        const ZWBoundsContact* contact = region->contacts.At(ci);
        if (!contact || ci == step.entryEdge) continue;
        int a = int(contact->pair >> 16), b = int(contact->pair & 0xFFFFu);
        int other = a == step.cell ? b : a;
        Vec3 q[4];
        ContactQuad(*contact, q);
        VisibilityStep next;
        if (!Narrow(c, step, q, next)) continue;
        next.hops = step.hops + 1;
        next.region = step.region;
        next.cell = other;
        next.entryEdge = ci;
        next.entryRect = -1;
        next.depth = step.depth;
        next.sameRegion = true;
        WalkCells(c, next);
        region = map.GetRegion(step.region);
        cell = region ? region->GetBoundsItem(step.cell) : nullptr;
        if (!cell) return;
    }
}

}  // namespace

uint32_t* ParticleVisitStamp(int instance) {
    if (instance < 0) return nullptr;
    while (g_particleStamps.Count() <= instance)
        if (g_particleStamps.PushBack(0u) < 0) return nullptr;
    return g_particleStamps.At(instance);
}

bool VisibilitySet::HasRegion(int32_t region) const {
    for (int i = 0; i < regionCount; ++i)
        if (regions[i] == region) return true;
    return false;
}

bool ClipPortalPolygon(const ConvexVolume& volume, PortalPolygon& poly) {
    for (int p = 0; p < volume.count; ++p) {
        const Plane& pl = volume.planes[p].plane;
        float d[kPortalMaxVertices];
        bool anyInside = false, anyOutside = false;
        for (int i = 0; i < poly.count; ++i) {
            PortalVertex& v = poly.v[i];
            d[i] = pl.nx * v.x + pl.ny * v.y + pl.nz * v.z + pl.d;
            v.flags = d[i] > 0.0f ? kPortalInside : d[i] < -0.01f ? kPortalOutside : kPortalOnPlane;
            anyInside |= v.flags == kPortalInside;
            anyOutside |= v.flags == kPortalOutside;
        }
        if (!anyInside) return false;
        if (!anyOutside) continue;
        PortalPolygon out;
        out.count = 0;
        for (int i = 0; i < poly.count; ++i) {
            int j = (i + 1) % poly.count;
            const PortalVertex& a = poly.v[i];
            const PortalVertex& b = poly.v[j];
            bool aOut = a.flags == kPortalOutside, bOut = b.flags == kPortalOutside;
            if (!aOut && out.count < kPortalMaxVertices) out.v[out.count++] = a;
            if (aOut != bOut && out.count < kPortalMaxVertices) {
                float t = d[i] / (d[i] - d[j]);
                PortalVertex m = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 1.0f,
                                  kPortalOnPlane};
                out.v[out.count++] = m;
            }
        }
        poly = out;
    }
    if (poly.count <= 2) return false;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int i = 0; i < poly.count; ++i) {
        const float v[3] = {poly.v[i].x, poly.v[i].y, poly.v[i].z};
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
    }
    int wide = 0;
    for (int a = 0; a < 3; ++a) wide += hi[a] - lo[a] > 0.01f;
    return wide >= 2;
}

void BuildPortalPolygon(const Vec3& eye, const Vec3& corner1, PortalPolygon& poly, const Vec3& corner0,
                        const Vec3& corner2, const Vec3& corner3) {
    // Around the quad: 0, 1, 3, 2; reversed when the eye looks at its back.
    Vec3 ring[4] = {corner0, corner1, corner3, corner2};
    Vec3 n = Vec3Cross(Vec3Sub(ring[1], ring[0]), Vec3Sub(ring[2], ring[0]));
    if (Vec3Dot(n, Vec3Sub(eye, ring[0])) < 0.0f) std::swap(ring[1], ring[3]);
    poly.count = 4;
    for (int i = 0; i < 4; ++i) poly.v[i] = {ring[i].x, ring[i].y, ring[i].z, 1.0f, 0};
}

bool BuildPortalVolume(const Vec3& eye, const PortalPolygon& poly, ConvexVolume& volume) {
    if (poly.count < 3) return false;
    Vec3 mean = MakeVec3(0, 0, 0);
    for (int i = 0; i < poly.count; ++i) mean = Vec3Add(mean, PortalVec3(poly.v[i]));
    mean = Vec3Scale(mean, 1.0f / float(poly.count));
    auto add = [&](Vec3 n, const Vec3& point, const Vec3& inside) {
        n = Vec3Normalise(n);
        float d = -Vec3Dot(n, point);
        if (Vec3Dot(n, inside) + d < 0.0f) n = Vec3Scale(n, -1.0f), d = -d;
        VolumePlane vp = {{point.x, point.y, point.z, 1.0f}, {n.x, n.y, n.z, d}};
        volume.AddPlane(vp);
    };
    for (int i = 0; i < poly.count && volume.count < ConvexVolume::kMaxPlanes; ++i) {
        Vec3 a = PortalVec3(poly.v[i]), b = PortalVec3(poly.v[(i + 1) % poly.count]);
        Vec3 n = Vec3Cross(Vec3Sub(a, eye), Vec3Sub(b, eye));
        if (!(Vec3LengthSquared(n) > 0.001f)) continue;
        add(n, eye, mean);
    }
    if (volume.count < ConvexVolume::kMaxPlanes) {
        Vec3 a = PortalVec3(poly.v[0]);
        Vec3 n = Vec3Cross(Vec3Sub(PortalVec3(poly.v[1]), a), Vec3Sub(PortalVec3(poly.v[2]), a));
        if (Vec3LengthSquared(n) > 0.0f) {
            // What lies beyond the portal is inside: the eye is behind the plane.
            n = Vec3Normalise(n);
            float d = -Vec3Dot(n, a);
            if (Vec3Dot(n, eye) + d > 0.0f) n = Vec3Scale(n, -1.0f), d = -d;
            VolumePlane vp = {{a.x, a.y, a.z, 1.0f}, {n.x, n.y, n.z, d}};
            volume.AddPlane(vp);
        }
    }
    return volume.count > 2;
}

int GetDoorLeafQuads(ZWMap& map, int edge, uint32_t /*flag*/, Vec3 quads[6][4]) {
    const ZWEdge* e = map.GetEdge(edge);
    if (!e) return 0;
    Vec3 c[4];
    map.GetEdgeAssetPlacement(edge, c);
    const ZWDoor* door = map.GetEdgeDesc(e);
    uint32_t leaves = door ? std::min<uint32_t>(door->leafCount, 6) : 0;
    bool open = false;
    for (uint32_t k = 0; k < leaves; ++k) open |= (door->heldMask & (1u << k)) || door->opening[k] > 0.0f;
    if (!door || leaves <= 1 || !open || door->kind == 4) {
        for (int k = 0; k < 4; ++k) quads[0][k] = c[k];
        return 1;
    }
    for (uint32_t k = 0; k < leaves; ++k) {
        float t0 = float(k) / float(leaves), t1 = float(k + 1) / float(leaves);
        quads[k][0] = Vec3Lerp(c[0], c[1], t0), quads[k][1] = Vec3Lerp(c[0], c[1], t1);
        quads[k][2] = Vec3Lerp(c[2], c[3], t0), quads[k][3] = Vec3Lerp(c[2], c[3], t1);
    }
    return int(leaves);
}

void BuildViewVolume(const Vec3& eye, const Vec3& forward, const Vec3& up, float halfWidth, float halfHeight,
                     ConvexVolume& out) {
    Vec3 f = Vec3Normalise(forward);
    Vec3 side = Vec3Normalise(Vec3Cross(f, up));
    Vec3 u = Vec3Cross(side, f);
    out.Clear();
    auto add = [&](const Vec3& n) {
        Vec3 m = Vec3Normalise(n);
        VolumePlane vp = {{eye.x, eye.y, eye.z, 1.0f}, {m.x, m.y, m.z, -Vec3Dot(m, eye)}};
        out.AddPlane(vp);
    };
    float cw = std::cos(halfWidth), sw = std::sin(halfWidth), ch = std::cos(halfHeight), sh = std::sin(halfHeight);
    add(Vec3Add(Vec3Scale(side, cw), Vec3Scale(f, sw)));
    add(Vec3Add(Vec3Scale(side, -cw), Vec3Scale(f, sw)));
    add(Vec3Add(Vec3Scale(u, ch), Vec3Scale(f, sh)));
    add(Vec3Add(Vec3Scale(u, -ch), Vec3Scale(f, sh)));
    add(f);
}

void RunVisibilityQuery(VisibilityWalker& walker, const VisibilityQuery& query, VisibilitySet& set) {
    if (!walker.map) return;
    ZWMap& map = *walker.map;
    Vec3 eye = PortalVec3(query.eye);
    int rect = map.FindRectAtPoint(eye, map.m_defaultRangeLow, map.m_defaultRangeHigh);
    int region = rect >= 0 ? map.GetRectRegion(rect) : -1;

    VisibilityStep first;
    first.volume = query.volume;
    if (first.volume.count > ConvexVolume::kMaxPlanes) first.volume.count = ConvexVolume::kMaxPlanes;
    if (first.volume.count < 0) first.volume.count = 0;
    if (query.flags & kVisOffset) {
        for (int i = 0; i < first.volume.count; ++i) {
            VolumePlane& p = first.volume.planes[i];
            p.point.x -= query.offset[0] * query.offsetScale;
            p.point.y -= query.offset[1] * query.offsetScale;
            p.point.z -= query.offset[2] * query.offsetScale;
            p.plane.d = -(p.plane.nx * p.point.x + p.plane.ny * p.point.y + p.plane.nz * p.point.z);
        }
    }
    first.region = region;
    first.entryEdge = first.entryRect = -1;
    first.depth = 0;
    first.portalDistance = 0.0f;
    first.sameRegion = false;
    WalkContext c = {walker, query, set, map};
    if (query.flags & kVisRegionWalk) {
        first.cell = -1;
        WalkRegion(c, first);
    } else {
        const ZWRegion* r = region >= 0 ? map.GetRegion(region) : nullptr;
        first.cell = r && r->treeWord ? FindCell(*r, eye) : -1;
        if (first.cell >= 0) WalkCells(c, first);
    }
    if ((query.flags & kVisSortLights) && set.lightCount > 0) {
        uint64_t keys[kVisMaxLights];
        VisibilityLight copy[kVisMaxLights];
        int n = set.lightCount;
        for (int i = 0; i < n; ++i) {
            float d = set.lights[i].distance;
            uint32_t rounded = !(d >= 0.0f) || d > float(0x1FFFFF) ? 0x1FFFFFu : std::min(uint32_t(std::lround(d)), 0x1FFFFFu);
            keys[i] = uint64_t(rounded) << 11 | uint64_t(i);
            copy[i] = set.lights[i];
        }
        std::sort(keys, keys + n);
        for (int i = 0; i < n; ++i) {
            set.lights[i] = copy[keys[i] & 0x7FF];
            set.lights[i].distance = kVisNoDistance;
        }
    }
    ++walker.stamp;
}
