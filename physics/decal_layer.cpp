#include "physics/decal_layer.h"

#include <algorithm>
#include <cmath>

#include "app/core/world_axes.h"
#include "game/acts.h"
#include "physics/body_records.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"
#include "world/uid_table.h"

QenDecalInputState g_QenDecalInput = {};

namespace {

QenDecalLayer s_layer;

constexpr int kButtonBytes[3] = {0, 1, 3};
constexpr int kHoldByte = 7;
constexpr uint32_t kEdgeEntryIndexMask = 0x3FFFFFFFu;

// The first source whose byte is non-zero, else the last source's.
float ButtonValue(int byte) {
    for (int s = 0; s < kEditorInputSources; ++s)
        if (g_EditorInputBlock.sources[s][byte]) return float(g_EditorInputBlock.sources[s][byte]) / 255.0f;
    return float(g_EditorInputBlock.sources[kEditorInputSources - 1][byte]) / 255.0f;
}

// (plus - minus) / 255 of the first source where it is non-zero.
float AxisValue(int plus, int minus) {
    for (int s = 0; s < kEditorInputSources; ++s) {
        const int v = int(g_EditorInputBlock.sources[s][plus]) - int(g_EditorInputBlock.sources[s][minus]);
        if (v) return float(v) / 255.0f;
    }
    return 0.0f;
}

bool Finite(float a, float b, float c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

class SubHits : public PhysRayCollector {
public:
    void AddRayHit(const PhysRayHit& hit) override {
        if (count < kDecalPickSubHits) {
            hits[count++] = hit;
            return;
        }
        // Full: keep the nearest eight.
        PhysRayHit* far = std::max_element(hits, hits + count, Nearer);
        if (hit.fraction < far->fraction) *far = hit;
    }
    void Sort() { std::sort(hits, hits + count, Nearer); }
    static bool Nearer(const PhysRayHit& a, const PhysRayHit& b) { return a.fraction < b.fraction; }
    PhysRayHit hits[kDecalPickSubHits];
    int count = 0;
};

struct Ray {
    Vec3 start;      // game units
    Vec3 from, to;   // physics units
};

Vec3 HitPoint(const Ray& ray, const PhysRayHit& hit) {
    return PhysicsToGame(Vec3Add(ray.from, Vec3Scale(Vec3Sub(ray.to, ray.from), hit.fraction)));
}

// 0 when the point lies on the edge's own rectangle's side of its plane, 1 beyond it.
int SideOf(const ZWEdge& edge, const Vec3& p) {
    const float coord = edge.GetSideCoord();
    const float v = (edge.side == 0 || edge.side == 2) ? p.x : p.y;
    const bool inner = edge.side < 2 ? v >= coord : v <= coord;
    return inner ? 0 : 1;
}

// The edge's span holds the point along its side, its plane lies within the tolerance, and the point stands
// within the tolerance of its height.
bool EdgeHolds(const ZWEdge& edge, const Vec3& p) {
    if (!edge.rect || edge.side < 0 || edge.side > 3) return false;
    const bool xSide = edge.side == 0 || edge.side == 2;
    const float along = xSide ? p.y : p.x, across = xSide ? p.x : p.y;
    float a = edge.GetStart(), b = edge.GetEnd();
    if (a > b) std::swap(a, b);
    if (along < a || along > b || std::fabs(across - edge.GetSideCoord()) > kDecalEdgeTolerance) return false;
    const float top = edge.GetTop(), bottom = edge.GetBottom();  // top is the smaller z
    return p.z >= std::min(top, bottom) - kDecalEdgeTolerance && p.z <= std::max(top, bottom) + kDecalEdgeTolerance;
}

// The region's first edge entry that holds the point: door entries before walls, and of each the entries of
// the rectangle the point is in before those of its neighbours (a shared side has an edge on each). Its
// index, or -1.
int FindRegionEdge(ZWMap& map, int region, int rect, const Vec3& p, bool* door) {
    const int n = map.GetRegionListCount(region);
    const ZWRect* own = map.GetRect(rect);
    for (int pass = 0; pass < 4; ++pass) {
        const bool wantDoor = pass < 2, wantOwn = (pass & 1) == 0;
        for (int i = 0; i < n; ++i) {
            int32_t entry = -1;
            if (!map.GetRegionListEntry(region, i, &entry)) continue;
            // The entry's low 30 bits are the edge's index.
            const int e = int(uint32_t(entry) & kEdgeEntryIndexMask);
            const ZWEdge* edge = map.GetEdge(e);
            if (!edge || (edge->assetRef != -1) != wantDoor || (edge->rect == own) != wantOwn) continue;
            if (!EdgeHolds(*edge, p)) continue;
            *door = wantDoor;
            return e;
        }
    }
    return -1;
}

// The rectangle the ray is in at a surface: a point just off it on the ray's side, or, where the surface's
// collision stands a little outside its rectangle (a floor piece's thickness), one further off; -1 for none.
int RectOnRaySide(ZWMap& map, const Vec3& p, const Vec3& normal) {
    for (float off : {1.0f, kDecalEdgeTolerance}) {
        const int rect = map.FindRectAtFocus(Vec3Add(p, Vec3Scale(normal, off)));
        if (rect >= 0) return rect;
    }
    return -1;
}

// The rectangle under a map-geometry hit and the record the hit piece stands for; 1 when one was named.
int ResolveRectangleSurface(ZWMap& map, const PhysRigidBody* body, const Ray& ray, const Vec3& p, const Vec3& normal,
                            ZWDecalSurface& out) {
    const int rect = RectOnRaySide(map, p, normal);
    const int region = rect >= 0 ? map.GetRectRegion(rect) : map.GetRegionAtFocus(p);
    const auto* record = static_cast<const RegionBodyRecord*>(body->GetUserData());
    out.kind = kDecalSurfaceNone;
    if (!record) return 0;
    switch (record->sourceKind) {
    case kPieceSourceContent: {
        const ZWContent* c = map.GetContent(map.FindIndexByUid(kUidContent, record->sourceId));
        if (!c) return 0;
        out.model = int32_t(c->modelInstance), out.uid = int32_t(c->uid), out.kind = kDecalSurfaceContent;
        break;
    }
    case kPieceSourceConnected: {
        const ZWConnectedContent* c =
            map.GetConnectedContent(map.FindIndexByUid(kUidConnectedContent, record->sourceId));
        if (!c) return 0;
        out.model = int32_t(c->modelInstance), out.uid = int32_t(c->uid), out.kind = kDecalSurfaceConnected;
        break;
    }
    case kPieceSourceRect:
    case kPieceSourceRectB: {
        const ZWRect* r = map.GetRect(rect);
        if (!r) return 0;
        // The ceiling carries the first model, the floor the second; the nearer height tells which was hit.
        const bool ceiling = std::fabs(p.z - r->top) < std::fabs(p.z - r->base);
        out.model = int32_t(r->modelHandle[ceiling ? 0 : 1]), out.uid = int32_t(r->uid);
        out.kind = ceiling ? kDecalSurfaceRectFirst : kDecalSurfaceRectSecond;
        break;
    }
    case kPieceSourceEdge:
    case kPieceSourceSurface: {
        bool door = false;
        const int e = FindRegionEdge(map, region, rect, p, &door);
        const ZWEdge* edge = map.GetEdge(e);
        if (!edge) return 0;
        out.model = int32_t(edge->modelInstance), out.uid = int32_t(edge->uid);
        if (door) out.kind = kDecalSurfaceDoor, out.side = SideOf(*edge, ray.start);
        else if (record->sourceKind == kPieceSourceEdge) out.kind = kDecalSurfaceEdge, out.side = SideOf(*edge, ray.start);
        else out.kind = kDecalSurfaceEdgeSide, out.side = 2;
        break;
    }
    default:
        return 0;
    }
    out.region = region;
    return 1;
}

}  // namespace

QenDecalLayer& GameDecalLayer() { return s_layer; }

void QenDecalLayer::UpdateInput(int) {
    QenDecalInputState& in = g_QenDecalInput;
    for (int b = 0; b < 3; ++b) {
        const int down = ButtonValue(kButtonBytes[b]) > 0.5f;
        in.pressed[b] = down && !in.wasDown[b];
        in.wasDown[b] = down;
    }
    in.held = ButtonValue(kHoldByte) > 0.5f;
    in.axis[0] = AxisValue(21, 20);
    in.axis[1] = AxisValue(22, 23);
}

int QenDecalLayer::PickSurface(float x, float y, float z, float dx, float dy, float dz, ZWDecalSurface& out) {
    ClearDecalSurface(out);
    if (!Finite(x, y, z) || !Finite(dx, dy, dz) || (dx == 0.0f && dy == 0.0f && dz == 0.0f)) return 0;
    PhysWorld* world = GetPhysicsWorld();
    ZWMap* map = GetPhysicsMap();
    if (!world || !map) return 0;
    Ray ray;
    ray.start = MakeVec3(x, y, z);
    ray.from = GameToPhysics(ray.start);
    ray.to = Vec3Add(ray.from, Vec3Scale(MakeVec3(dx, dy, -dz), kDecalRayReach));
    if (!Finite(ray.to.x, ray.to.y, ray.to.z)) return 0;
    SubHits hits;
    {
        PhysicsReadScope read;
        world->CastRay({ray.from, ray.to, kDecalPickLayer}, hits);
    }
    hits.Sort();
    if (!hits.count || !hits.hits[0].body) return 0;
    const PhysRayHit& first = hits.hits[0];
    const Vec3 direction = MakeVec3(dx, dy, dz);
    // In game axes and facing back along the ray: a mesh triangle's normal may face either way.
    auto facing = [&](const PhysRayHit& h) {
        Vec3 n = MakeVec3(h.normal.x, h.normal.y, -h.normal.z);
        if (!Finite(n.x, n.y, n.z) || Vec3Length(n) < 1e-6f) return Vec3Scale(direction, -1.0f / Vec3Length(direction));
        n = Vec3Scale(n, 1.0f / Vec3Length(n));
        return Vec3Dot(n, direction) > 0.0f ? Vec3Scale(n, -1.0f) : n;
    };
    auto place = [&](const PhysRayHit& h) {
        out.point = HitPoint(ray, h);
        out.normal = facing(h);
    };
    place(first);
    const PhysRigidBody* body = first.body;
    if (body->HasProperty(kBodyKeyContent)) {
        out.model = int32_t(GetModelHandleOfRigidBody(body));
        out.region = map->GetRegionAtFocus(out.point);
        const ZWContent* c = map->GetContent(GetContentOfRigidBody(body));
        if (!c) return 0;
        out.uid = int32_t(c->uid), out.kind = kDecalSurfaceContent;
        return 1;
    }
    if (body->HasProperty(kBodyKeyDoorPart)) {
        out.model = int32_t(GetModelHandleOfRigidBody(body));
        const int rect = RectOnRaySide(*map, out.point, out.normal);
        out.region = rect >= 0 ? map->GetRectRegion(rect) : map->GetRegionAtFocus(out.point);
        out.kind = kDecalSurfaceRegionEdge;
        bool door = false;
        const ZWEdge* edge = map->GetEdge(FindRegionEdge(*map, out.region, rect, out.point, &door));
        if (!edge) return 0;
        out.uid = int32_t(edge->uid), out.side = SideOf(*edge, ray.start);
        return 1;
    }
    if (body->HasProperty(kBodyKeyRegionStatic)) {
        for (int i = 0; i < hits.count; ++i) {
            const PhysRayHit& h = hits.hits[i];
            if (!h.body || !h.body->HasProperty(kBodyKeyRegionStatic)) continue;
            ZWDecalSurface sub;
            ClearDecalSurface(sub);
            const Vec3 p = HitPoint(ray, h);
            const Vec3 n = facing(h);
            if (!ResolveRectangleSurface(*map, h.body, ray, p, n, sub)) continue;
            sub.point = p, sub.normal = n;
            out = sub;
            return 1;
        }
        return 0;
    }
    // Characters (201) and rope segments (204) are known bodies that carry no surface.
    return 0;
}

int QenDecalLayer::IsAreaLive(int area) {
    ZWMap* map = GetPhysicsMap();
    if (!MapDataLoaded || !map) return 0;
    return area == map->GetCurrentArea() ? 1 : 0;
}
