// The underwater stage of a region build: water volumes from triggers, content, sound-event
// spheres and box volumes, and the swim points round them, in flooded rectangles and in front of
// flooded openings, merged and linked where a swimmer passes in a straight line.
#include "ai/navmesh/nav_water.h"

#include <cmath>
#include <cstring>

#include "ai/ai_geometry.h"
#include "ai/navmesh/nav_game_services.h"
#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_obstacles.h"
#include "app/core/console.h"
#include "game/dynamic_objects.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "render/geometry/geometry_tests.h"
#include "world/map.h"
#include "world/spatial/map_ray.h"
#include "world/streaming/content_kinds.h"
#include "world/water_surface.h"

namespace {

using NavMap::Floor;

constexpr int kMaxLatticeTries = 1025;
constexpr int kMergePasses = 4;
constexpr uint8_t kMaxDivisions = 32;
constexpr uint32_t kSwimLineRayFlags = 13;
constexpr uint32_t kRectNoSwimPoints = 0x1 | 0x10;
constexpr uint32_t kAssetNoWaterVolume = 0x200 | 0x1000000;
constexpr uint32_t kContentNoWaterVolume = 0x8000 | 0x44;
constexpr uint32_t kOpeningClosedToSwimmers = 0x08;    // first state byte
constexpr uint32_t kOpeningOpenForSwimmers = 0x100;    // second state byte, bit 0
Vec3 Centre(const Vec3& lo, const Vec3& hi) { return Vec3Scale(Vec3Add(lo, hi), 0.5f); }
bool HasWater(float h) { return h > kNoWaterSurface; }

int RegionAt(ZWMap& map, const Vec3& p) { return NavMap::RectRegion(map, NavMap::RectAt(map, p)); }

float Surface(ZWMap& map, const Vec3& p) { return QueryWaterSurfaceHeight(map, p); }

NavWaterVolume* AppendVolume(CNavMesh& mesh, const Vec3& lo, const Vec3& hi, uint8_t flags) {
    NavWaterVolume* v = mesh.m_waterVolumes.PushBack();
    if (!v) return nullptr;
    std::memset(static_cast<void*>(v), 0, sizeof *v);
    v->boxMin = lo, v->boxMax = hi;
    v->flags = flags;
    v->region = RegionAt(*mesh.m_map, Centre(lo, hi));
    return v;
}

// A swim point at the end of the array; false once 65,535 exist (reported once per build).
bool AddSwimPoint(CNavMesh& mesh, const Vec3& p, const Vec4& direction, int region, uint8_t flags,
                  const ZWEdgeDesc* opening) {
    if (mesh.m_swimPoints.Count() >= kNavMaxSwimPoints) {
        mesh.ReportFull(kNavFullSwimPoints, "swim point", kNavMaxSwimPoints);
        return false;
    }
    NavSwimPoint* s = mesh.m_swimPoints.PushBack();
    if (!s) return false;
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->index = uint16_t(mesh.m_swimPoints.Count() - 1);
    s->opening = opening;
    s->flags = flags;
    s->region = region;
    s->position = MakeVec3(p.x, p.y, p.z);
    s->direction = direction;
    return true;
}

void RemoveSwimPoint(CNavMesh& mesh, int i) {
    if (NavSwimPoint* s = mesh.m_swimPoints.At(i)) s->links.Free();
    mesh.m_swimPoints.RemoveAt(i);
}

bool SameName(const char* field, const char* text) {
    const size_t n = std::strlen(text);
    return ZWNameLen(field) == n && std::memcmp(field, text, n) == 0;
}

// Step 1.
void AddTriggerVolumes(CNavMesh& mesh, ZWMap& map, int region, bool* manual) {
    for (int i = 0; i < map.GetAreaTriggerCount(region); ++i) {
        const AreaTrigger* t = map.GetAreaTrigger(region, i);
        if (!t || !(t->flags & kNavTriggerWaterVolume)) continue;
        if (SameName(t->name, "regionManual")) *manual = true;
        if (!NavMesh::IsTriggerBoxUsable(*t) || !NavMesh::AddWaterVolume(mesh, Vec3FromVec4(t->boxMin), Vec3FromVec4(t->boxMax))) continue;
        NavWaterVolume& v = *mesh.m_waterVolumes.At(mesh.m_waterVolumes.Count() - 1);
        v.flags |= kNavVolumeExempt;
        v.region = RegionAt(map, Centre(v.boxMin, v.boxMax));
        if (t->name[0] == '$') {
            bool noSwimPoints = false;
            NavMesh::ReadWaterTriggerSettings(t->name, sizeof t->name, v.divisions, &noSwimPoints);
            if (noSwimPoints) v.flags |= kNavVolumeNoSwimPoints;
        }
    }
}

// Step 2, under the item lock.
void AddContentVolumes(CNavMesh& mesh, ZWMap& map, const ZWRegion& r, bool manual) {
    for (int k = 0; k < r.content.Count(); ++k) {
        ZWContent* c = map.GetContent(*r.content.At(k));
        const ZWAsset* asset = c ? NavMesh::ContentAsset(map, *c) : nullptr;
        if (!asset || !(asset->flags & 3u) || (asset->flags & kAssetNoWaterVolume) || (c->flags & kContentNoWaterVolume))
            continue;
        if (manual && !(asset->flags & 2u)) continue;
        if (c->modelInstance >= 1 && IsModelInstanceHidden(ModelInstanceHandle(c->modelInstance))) continue;
        if (!NavMesh::AddContentWaterVolume(mesh, *c)) continue;
        if ((asset->secondFlags & 2u) && !IsKindBlocking(asset->kind))
            mesh.m_waterVolumes.At(mesh.m_waterVolumes.Count() - 1)->flags |= kNavVolumePassable;
    }
    if (manual) return;
    for (int k = 0; k < r.connectedContent.Count(); ++k) {
        const ZWConnectedContent* c = map.GetConnectedContent(*r.connectedContent.At(k));
        if (c && !(c->modelInstance && IsModelInstanceHidden(ModelInstanceHandle(c->modelInstance))))
            NavMesh::AddConnectedContentWaterVolume(mesh, *c);
    }
}

// Step 3, under the dynamic-object lock.
void AddSphereAndBoxVolumes(CNavMesh& mesh, ZWMap& map, int region) {
    for (int slot = 0; slot < NavGame::kSoundEventSlots; ++slot) {
        Vec3 c;
        float r;
        NavGame::GetSoundEventSphere(slot, &c, &r);
        if (!(Vec3LengthSquared(c) >= 1.0f) || !std::isfinite(r) || r < 0.0f) continue;
        const Vec3 reach = MakeVec3(1.2f * r, 1.2f * r, 1.2f * r);
        AppendVolume(mesh, Vec3Sub(c, reach), Vec3Add(c, reach), kNavVolumeExempt);
    }
    const DynamicObjectLists& lists = DynamicObjects();
    for (int i = 0; i < lists.boxVolumes.Count(); ++i) {
        const ActiveBoxVolume* v = *lists.boxVolumes.At(i);
        if (!v || !v->active || v->kind == 0 || v->kind == 5 || !(Vec3LengthSquared(v->halfExtents) >= 1.0f)) continue;
        const Vec3 reach = Vec3Add(v->halfExtents, MakeVec3(200.0f, 200.0f, 200.0f));
        if (!NavMesh::IsBoxUsable(Vec3Sub(v->centre, reach), Vec3Add(v->centre, reach))) continue;
        if (RegionAt(map, v->centre) != region) continue;
        AppendVolume(mesh, Vec3Sub(v->centre, reach), Vec3Add(v->centre, reach), kNavVolumeExempt);
    }
}

// Steps 4 and 5: volumes at openings, ceilings and floors go (unless exempt), as do volumes
// inside a later one.
void PruneVolumes(CNavMesh& mesh, ZWMap& map) {
    KLTArrayOf<NavWaterVolume>& v = mesh.m_waterVolumes;
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i < v.Count();) {
            const NavWaterVolume& w = *v.At(i);
            bool drop = false;
            if (!(w.flags & kNavVolumeExempt)) {
                if (pass == 0) drop = NavMesh::IsTriggerNearOpening(map, w.region, w.boxMin, w.boxMax);
                else if (pass == 1) drop = NavMesh::IsTriggerAtCeiling(map, w.boxMin, w.boxMax);
                else drop = NavMesh::IsTriggerOnFloor(map, w.boxMin, w.boxMax);
            }
            if (drop) v.RemoveAt(i);
            else ++i;
        }
    for (int j = 0; j < v.Count();) {
        bool inside = false;
        for (int l = j + 1; l < v.Count() && !inside; ++l)
            inside = NavMesh::IsBoxInBox(v.At(j)->boxMin, v.At(j)->boxMax, v.At(l)->boxMin, v.At(l)->boxMax);
        if (inside) v.RemoveAt(j);
        else ++j;
    }
}

// Step 6: the lattice round one volume, from the expanded box's maximum down, z outermost.
void AddLatticePoints(CNavMesh& mesh, ZWMap& map, const NavWaterVolume& v) {
    const Vec3 lo = Vec3Sub(v.boxMin, MakeVec3(40, 40, 40)), hi = Vec3Add(v.boxMax, MakeVec3(40, 40, 40));
    const float size[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    if (size[0] < 100.0f && size[1] < 100.0f && size[2] < 100.0f) return;
    const float top[3] = {hi.x, hi.y, hi.z};
    float step[3];
    int count[3];
    for (int a = 0; a < 3; ++a) {
        const float derived = FloatFloor(size[a] * (a < 2 ? 0.001f : 0.002f));
        // Beyond what the tries can reach the count no longer matters.
        const float divisions = v.divisions[a] ? float(v.divisions[a]) : std::fmin(derived, float(kMaxLatticeTries));
        step[a] = size[a] / (divisions + 1.0f);
        count[a] = size[a] < 40.0f ? 1 : int(divisions) + 2;
    }
    const Vec3 centre = Centre(v.boxMin, v.boxMax);
    int tries = 0;
    for (int iz = 0; iz < count[2]; ++iz)
        for (int iy = 0; iy < count[1]; ++iy)
            for (int ix = 0; ix < count[0]; ++ix) {
                if (++tries > kMaxLatticeTries) return;
                const Vec3 p = MakeVec3(top[0] - float(ix) * step[0], top[1] - float(iy) * step[1], top[2] - float(iz) * step[2]);
                if (RegionAt(map, p) != v.region || !NavMesh::IsSwimPointFree(p, mesh)) continue;
                const Vec3 d = NormalizedVector(p.x - centre.x, p.y - centre.y, p.z - centre.z);
                if (!AddSwimPoint(mesh, p, Vec4{d.x, d.y, d.z, 0.0f}, v.region, 0, nullptr)) return;
            }
}

// Step 7: the middle of a flooded rectangle (between floor and surface, or floor and ceiling).
void AddRectPoints(CNavMesh& mesh, ZWMap& map, int region) {
    for (int k = 0; k < map.GetRegionRectCount(region); ++k) {
        const ZWRect* r = map.GetRect(map.GetRegionRect(region, k));
        if (!r || (r->flags & kRectNoSwimPoints)) continue;
        const float floor = Floor(*r), ceiling = NavMap::Ceiling(*r);
        if (floor - ceiling > 800.0f) continue;
        const Vec3 c = MakeVec3(NavMap::CentreX(*r), NavMap::CentreY(*r), floor);
        const float h = Surface(map, c);
        if (!HasWater(h)) continue;
        const float surface = -h;  // the surface's map height
        if (std::fabs(floor - surface) < 100.0f) continue;
        const float z = surface < ceiling ? (floor + ceiling) * 0.5f : (floor + surface) * 0.5f;
        const Vec3 p = MakeVec3(c.x, c.y, z);
        if (NavMesh::IsSwimPointFree(p, mesh) && !AddSwimPoint(mesh, p, Vec4{0, -1, 0, 0}, region, 0, nullptr)) return;
    }
}

// Step 8: 80 units in front of each flooded opening, in its upper half.
void AddOpeningPoints(CNavMesh& mesh, ZWMap& map, int region) {
    NavMap::ForEachRegionDoorEntry(map, region, [&](int k, int ei, const ZWEdge& e) {
        const ZWEdgeDesc* attachment = NavMap::Attachment(map, e);
        Vec3 corners[4];
        if (!attachment || !map.GetEdgeAssetPlacement(ei, corners)) return true;
        int32_t entry = 0;
        map.GetRegionListEntry(region, k, &entry);
        const int side = int((uint32_t(entry) >> 30) & 3u);
        Vec3 centre = MakeVec3(0, 0, 0);
        for (const Vec3& q : corners) centre = Vec3Add(centre, Vec3Scale(q, 0.25f));
        const float h = Surface(map, centre);
        if (!HasWater(h)) return true;
        const float surface = -h;
        if (std::fabs(surface - centre.z) < 50.0f) return true;
        // Between the top of the opening and the surface, kept in the opening's upper half.
        float z = (corners[0].z + surface) * 0.5f;
        z = std::fmin(z, centre.z);
        z = std::fmax(z, corners[0].z);
        const Vec3 n = NavMap::SideNormal(side);
        const Vec3 p = MakeVec3(centre.x + 80.0f * n.x, centre.y + 80.0f * n.y, z);
        if (const ZWRect* r = map.GetRect(NavMap::RectAt(map, p)); r && std::fabs(Floor(*r) - surface) < 100.0f) return true;
        if (!NavMesh::IsSwimPointFree(p, mesh)) return true;
        return AddSwimPoint(mesh, p, Vec4{n.x, n.y, n.z, 0.0f}, region, kNavSwimOpening, attachment);
    });
}

// Step 9: crowded points meet halfway; opening points stay where they are.
void MergeSwimPoints(CNavMesh& mesh) {
    KLTArrayOf<NavSwimPoint>& s = mesh.m_swimPoints;
    for (int pass = 0; pass < kMergePasses; ++pass) {
        bool merged = false;
        for (int i = 0; i < s.Count(); ++i) {
            if (s.At(i)->flags & kNavSwimOpening) continue;
            for (int j = i + 1; j < s.Count();) {
                NavSwimPoint& a = *s.At(i);
                const NavSwimPoint& b = *s.At(j);
                if ((b.flags & kNavSwimOpening) || Vec3DistanceSquared(a.position, b.position) > 2500.0f) {
                    ++j;
                    continue;
                }
                a.position = Vec3Scale(Vec3Add(a.position, b.position), 0.5f);
                RemoveSwimPoint(mesh, j);
                merged = true;
            }
        }
        if (!merged) break;
    }
}

// Steps 10 and 11.
void NumberAndLink(CNavMesh& mesh) {
    KLTArrayOf<NavSwimPoint>& s = mesh.m_swimPoints;
    for (int i = 0; i < s.Count(); ++i) s.At(i)->index = uint16_t(i);
    for (int i = 0; i < s.Count(); ++i)
        for (int j = i + 1; j < s.Count(); ++j) {
            NavSwimPoint& a = *s.At(i);
            if (a.links.Count() >= kNavSwimLinkSlots) break;
            NavSwimPoint& b = *s.At(j);
            if (b.links.Count() >= kNavSwimLinkSlots) continue;
            const bool sameOpening = (a.flags & kNavSwimOpening) && (b.flags & kNavSwimOpening) && a.opening == b.opening;
            if (!sameOpening && !NavMesh::IsSwimLineClear(mesh, a.position, b.position)) continue;
            a.links.PushBack(j);
            b.links.PushBack(i);
        }
}

}  // namespace

namespace NavMesh {

bool IsPointUnderWater(ZWMap& map, const Vec3& p) {
    const float h = Surface(map, p);
    return HasWater(h) && p.z >= -h;
}

bool IsSwimPointFree(const Vec3& p, const CNavMesh& mesh) {
    if (!mesh.m_map || !IsPointUnderWater(*mesh.m_map, p)) return false;
    for (const NavWaterVolume& v : mesh.m_waterVolumes)
        if (IsPointInBox(p, v.boxMin, v.boxMax)) return false;
    return true;
}

bool IsSwimLineClear(const CNavMesh& mesh, const Vec3& a, const Vec3& b) {
    if (!mesh.m_map) return false;
    ZWMap& map = *mesh.m_map;
    if (!IsPointUnderWater(map, a) || !IsPointUnderWater(map, b)) return false;
    for (const NavWaterVolume& v : mesh.m_waterVolumes)
        if (!(v.flags & kNavVolumePassable) && SegmentBoxIntersection(v.boxMin, v.boxMax, a, b, nullptr)) return false;
    if (NavMap::RectAt(map, a) < 0) return true;
    ZWMapRay ray = {a, b, kSwimLineRayFlags};
    ZWMapRayHit hit = {};
    map.CastRay(ray, hit);
    return hit.kind == 0;
}

bool AddWaterVolume(CNavMesh& mesh, const Vec3& lo, const Vec3& hi) {
    if (!mesh.m_map || !IsBoxUsable(lo, hi)) return false;
    ZWMap& map = *mesh.m_map;
    if (!IsPointUnderWater(map, lo) && !IsPointUnderWater(map, hi) && !IsPointUnderWater(map, Centre(lo, hi))) return false;
    return AppendVolume(mesh, lo, hi, 0) != nullptr;
}

bool AddContentWaterVolume(CNavMesh& mesh, ZWContent& content) {
    if (!mesh.m_map) return false;
    const ZWAsset* asset = ContentAsset(*mesh.m_map, content);
    Vec4 size;
    if (!asset || !content.modelInstance || !GetModelInstanceBoundsSize(ModelInstanceHandle(content.modelInstance), size))
        return false;
    const float sx = std::fabs(size.x), sy = std::fabs(size.y), sz = std::fabs(size.z);
    if (!(sx * sy * sz >= 30.0f)) return false;
    Vec3 axes[3];
    ContentAxes(content, axes);
    Vec3 corners[8];
    MakeBoxCorners(Vec3FromVec4(content.position), axes, MakeVec3(sx * 0.5f, sy * 0.5f, sz * 0.5f), corners);
    Vec3 lo = corners[0], hi = corners[0];
    for (const Vec3& c : corners) {
        lo = MakeVec3(std::fmin(lo.x, c.x), std::fmin(lo.y, c.y), std::fmin(lo.z, c.z));
        hi = MakeVec3(std::fmax(hi.x, c.x), std::fmax(hi.y, c.y), std::fmax(hi.z, c.z));
    }
    return AddWaterVolume(mesh, lo, hi);
}

bool AddConnectedContentWaterVolume(CNavMesh& mesh, const ZWConnectedContent& item) {
    Vec4 max, min;
    if (!item.modelInstance || !GetModelInstanceBounds(ModelInstanceHandle(item.modelInstance), max, min)) return false;
    const Vec3 p = Vec3FromVec4(item.position);
    return AddWaterVolume(mesh, Vec3Add(p, Vec3FromVec4(min)), Vec3Add(p, Vec3FromVec4(max)));
}

void ReadWaterTriggerSettings(const char* name, size_t fieldSize, uint8_t divisions[3], bool* noSwimPoints) {
    // The name field need not be terminated: nothing past its end or a NUL is read.
    const size_t n = name ? ZWNameLen(name, fieldSize) : 0;
    if (n == 0 || name[0] != '$') return;
    size_t i = 1;
    while (i < n) {
        const size_t keyStart = i;
        while (i < n && name[i] != '_' && name[i] != '.') ++i;
        const size_t keyEnd = i;
        if (i >= n || name[i] != '_') {
            ++i;  // a key without a value
            continue;
        }
        ++i;
        const bool negative = i < n && name[i] == '-';
        if (negative) ++i;
        // The value: decimal digits, stopping at the first other character; no more is kept above 32.
        int value = 0;
        while (i < n && name[i] >= '0' && name[i] <= '9') {
            if (value <= kMaxDivisions) value = value * 10 + (name[i] - '0');
            ++i;
        }
        while (i < n && name[i] != '.') ++i;
        if (i >= n) return;  // a setting without its closing "." is not applied
        ++i;
        if (negative) value = 0;
        if (value > kMaxDivisions) value = kMaxDivisions;
        const size_t keyLength = keyEnd - keyStart;
        auto is = [&](const char* key) { return keyLength == std::strlen(key) && std::memcmp(name + keyStart, key, keyLength) == 0; };
        if (is("sdx")) divisions[0] = uint8_t(value);
        else if (is("sdy")) divisions[1] = uint8_t(value);
        else if (is("sdz")) divisions[2] = uint8_t(value);
        else if (is("nowps") && noSwimPoints && value >= 1) *noSwimPoints = true;
    }
}

void BuildWaterGraph(CNavMesh& mesh, int region) {
    if (!mesh.m_map || mesh.m_waterVolumes.Count() > 0 || mesh.m_swimPoints.Count() > 0) return;
    ZWMap& map = *mesh.m_map;
    const ZWRegion* r = region >= 0 ? map.GetRegion(region) : nullptr;
    if (!r) return;
    bool manual = false;
    AddTriggerVolumes(mesh, map, region, &manual);
    if (NavGame::TryItemLock(map)) {
        AddContentVolumes(mesh, map, *r, manual);
        NavGame::ReleaseItemLock(map);
    }
    if (DynamicObjectLock.TryEnter()) {
        AddSphereAndBoxVolumes(mesh, map, region);
        DynamicObjectLock.Leave();
    }
    PruneVolumes(mesh, map);
    for (int i = 0; i < mesh.m_waterVolumes.Count(); ++i) {
        const NavWaterVolume v = *mesh.m_waterVolumes.At(i);
        if (!(v.flags & kNavVolumeNoSwimPoints)) AddLatticePoints(mesh, map, v);
    }
    AddRectPoints(mesh, map, region);
    AddOpeningPoints(mesh, map, region);
    MergeSwimPoints(mesh);
    NumberAndLink(mesh);
}

}  // namespace NavMesh
