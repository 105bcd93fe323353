// Ray casts walked through the rectangles of the current area: across open edges and doors into
// neighbours, through open tops and bottoms into stacked rectangles. Reads the map only; any thread.
#include <array>
#include <cmath>

#include "world/map.h"

namespace {

constexpr float kThick = kZWRaySurfaceThickness;
constexpr int kMaxSteps = 4096;  // rectangles entered by one cast; a degenerate map cannot recurse further
constexpr float kSideNormal[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

int HitQuad(const Vec3 q[4], const Vec3& s, const Vec3& e, float* t, bool horizontal) {
    Vec3 n = Vec3Cross(Vec3Sub(q[1], q[0]), Vec3Sub(q[2], q[0]));
    float len = Vec3Length(n);
    if (!(len > 0.0f)) return 0;
    n = MakeVec3(n.x / len, n.y / len, n.z / len);
    float side = Vec3Dot(n, Vec3Sub(s, q[0]));
    float denom = Vec3Dot(n, Vec3Sub(e, s));
    float f;
    if (std::fabs(denom) < 1e-4f) {
        if (std::fabs(side) >= 1e-4f) return 0;
        f = 0.0f;
    } else {
        f = -side / denom;
    }
    if (!(f >= 0.0f && f <= 1.0f)) return 0;
    Vec3 p = MakeVec3(s.x + (e.x - s.x) * f, s.y + (e.y - s.y) * f, s.z + (e.z - s.z) * f);
    float lo[3] = {q[0].x, q[0].y, q[0].z}, hi[3] = {q[0].x, q[0].y, q[0].z};
    for (int k = 1; k < 4; ++k) {
        const float v[3] = {q[k].x, q[k].y, q[k].z};
        for (int a = 0; a < 3; ++a) lo[a] = v[a] < lo[a] ? v[a] : lo[a], hi[a] = v[a] > hi[a] ? v[a] : hi[a];
    }
    const float pv[3] = {p.x, p.y, p.z};
    auto within = [&](int a) { return pv[a] >= lo[a] && pv[a] <= hi[a]; };
    if (horizontal) {
        if (!within(0) || !within(1)) return 0;
    } else {
        int wide = hi[0] - lo[0] >= hi[1] - lo[1] ? 0 : 1;
        if (!within(2) || !within(wide)) return 0;
    }
    *t = f;
    return 1;
}

}  // namespace

int SegmentHitsQuadUpright(const Vec3 quad[4], const Vec3& start, const Vec3& end, float* t) {
    return HitQuad(quad, start, end, t, false);
}

int SegmentHitsQuadXY(const Vec3 quad[4], const Vec3& start, const Vec3& end, float* t) {
    return HitQuad(quad, start, end, t, true);
}

float ZWMap::RayTestRegionObjects(int region, const ZWMapRay& ray, ZWMapRayHit& hit) {
    if (!(ray.flags & (kZWRayConnectedContent | kZWRayContent))) return 1.0f;
    ScopedReadLock read(m_objectListLock);
    int count = 0;
    ZWRegionItem* items = GetAreaItems(region, &count);
    if (!items || m_objectSuppress) return 1.0f;
    float best = 1.0f;
    for (int k = 0; k < count; ++k) {
        if (items[k].value <= 0) continue;
        if (!g_ZWMapServices.rayTestObject) {
            RayTestRegionItem(best, ray, hit, items[k]);
            continue;
        }
        // An exact test installed above the map replaces the box test.
        ZWMapRayHit h = hit;
        float f = g_ZWMapServices.rayTestObject(this, ray, items[k], best, h);
        if (f < best) best = f, hit = h;
    }
    return best;
}

float ZWMap::CastRay(const ZWMapRay& ray, ZWMapRayHit& hit) {
    hit.kind = 0;
    hit.index = -1;
    int start = FindRectAtPoint(ray.start, m_defaultRangeLow, m_defaultRangeHigh);
    if (start < 0) return 1.0f;
    ZWMapRayState state = {};
    state.objectFraction = 1.0f;
    state.objectHit = {0, 0, -1};
    state.rect = start;
    state.entryEdge = state.verticalOrigin = -1;
    state.entryFraction = 0.0f;
    return CastRayFrom(ray, state, hit, 1);
}

float ZWMap::CastRayFrom(const ZWMapRay& ray, ZWMapRayState& state, ZWMapRayHit& hit, int thick, int depth) {
    ZWRect* rect = GetRect(state.rect);
    if (!rect || depth > kMaxSteps) return 1.0f;
    int region = rect->region;

    bool sameRegion = false;
    if (const ZWEdge* entry = GetEdge(state.entryEdge))
        sameRegion = GetRectRegion(entry->rectIndex) == GetRectRegion(entry->neighbourRect);
    else if (state.verticalOrigin != -1)
        sameRegion = GetRectRegion(state.verticalOrigin) == region;
    ZWMapRayHit h = state.objectHit;
    float o = state.objectFraction;
    if (!sameRegion) {
        h = {0, 0, -1};
        o = RayTestRegionObjects(region, ray, h);
    }

    Vec3 d = Vec3Sub(ray.end, ray.start);
    float dl = Vec3Length(d);
    Vec3 u = dl > 0.0f ? MakeVec3(d.x / dl, d.y / dl, d.z / dl) : MakeVec3(0.0f, 0.0f, 0.0f);
    float best = 1.0f;

    auto passOn = [&](int next, int entryEdge, int vertical, float t) {
        if (o < t) {
            hit = h;
            return o;
        }
        ZWMapRayState s = {h, o, next, entryEdge, vertical, t};
        return CastRayFrom(ray, s, hit, thick, depth + 1);
    };
    auto finish = [&](float f) {
        if (o < f) {
            hit = h;
            return o;
        }
        return f;
    };

    int first = GetNextRectEdge(-1, state.rect);
    const ZWEdge* entry = GetEdge(state.entryEdge);
    int guard = GetEdgeCount() + 1;
    int hitEdge = -1;
    float hitT = 2.0f;
    Vec3 hitShift = MakeVec3(0.0f, 0.0f, 0.0f);
    for (int ei = first; ei != -1 && guard-- > 0;) {
        const ZWEdge* e = GetEdge(ei);
        if (!e) break;
        int next = GetNextRectEdge(ei, state.rect);
        if (next == first) next = -1;
        if (ei == state.entryEdge || (entry && e->pairedEdge == state.entryEdge && state.entryEdge != -1)) {
            ei = next;
            continue;
        }
        Vec3 q[4];
        if (!e->GetQuad(q)) {
            ei = next;
            continue;
        }
        int side = e->side & 3;
        if (e->rectIndex != state.rect) side ^= 2;
        Vec3 n = MakeVec3(kSideNormal[side][0], kSideNormal[side][1], 0.0f);
        float s = Vec3Dot(u, n) >= 0.0f ? -1.0f : 1.0f;
        Vec3 shift = MakeVec3(kThick * s * n.x, kThick * s * n.y, 0.0f);
        bool wall = e->linkWord != -1, door = e->assetRef != -1;
        // How far the start stands in front of the edge's line, on this rectangle's side of it.
        const float inFront = Vec3Dot(Vec3Sub(ray.start, q[0]), n);
        Vec3 face[4] = {q[0], q[1], q[2], q[3]};
        if (thick && wall) {
            Vec3 along = Vec3Sub(q[1], q[0]);
            float al = Vec3Length(along);
            Vec3 a = al > 0.0f ? MakeVec3(along.x / al * kThick, along.y / al * kThick, 0.0f) : MakeVec3(0, 0, 0);
            face[0] = MakeVec3(q[0].x + a.x, q[0].y + a.y, q[0].z), face[2] = MakeVec3(q[2].x + a.x, q[2].y + a.y, q[2].z);
            face[1] = MakeVec3(q[1].x - a.x, q[1].y - a.y, q[1].z), face[3] = MakeVec3(q[3].x - a.x, q[3].y - a.y, q[3].z);
            for (int k = 0; k < 4; ++k) q[k] = MakeVec3(face[k].x + shift.x, face[k].y + shift.y, face[k].z);
        }
        float t;
        bool crosses = SegmentHitsQuadUpright(q, ray.start, ray.end, &t);
        // A ray that starts within a wall's thickness (a device stuck on its face) and leaves through it meets the
        // wall where it crosses the wall's own line: the moved wall lies behind its start.
        if (!crosses && thick && wall && s > 0.0f && inFront < kThick) {
            crosses = SegmentHitsQuadUpright(face, ray.start, ray.end, &t);
            shift = MakeVec3(0.0f, 0.0f, 0.0f);
        }
        if (!crosses || ((!wall || door) && t <= state.entryFraction)) {
            ei = next;
            continue;
        }
        // The nearest edge decides: thick walls sit 10 units in front of open edges on the same line.
        if (hitEdge < 0 || t < hitT) hitEdge = ei, hitT = t, hitShift = shift;
        ei = next;
    }
    if (hitEdge >= 0) {
        const ZWEdge* e = GetEdge(hitEdge);
        float t = hitT;
        Vec3 shift = hitShift;
        bool wall = e->linkWord != -1, door = e->assetRef != -1;
        best = t;
        int across = e->rectIndex == state.rect ? e->neighbourRect : e->rectIndex;
        if (!wall) return passOn(across, hitEdge, -1, t);
        if (door) {
            Vec3 box[4];
            GetEdgeAssetPlacement(hitEdge, box);
            Vec3 dq[4] = {box[2], box[3], box[0], box[1]};
            if (thick)
                for (Vec3& c : dq) c = MakeVec3(c.x + shift.x, c.y + shift.y, c.z);
            float dt;
            if (SegmentHitsQuadUpright(dq, ray.start, ray.end, &dt)) {
                if (ray.flags & kZWRayDoorsBlock) {
                    bool kind2 = false;
                    if (ray.flags & kZWRayOpenKind2Doors) {
                        const ZWAsset* a = GetAssetOfKind(2, e->assetRef);
                        kind2 = !a || (a->flags & 7u) == 2;
                    }
                    if (!kind2) {
                        hit = {4, hit.word, hitEdge};
                        return finish(t);
                    }
                }
                return passOn(across, hitEdge, -1, t);
            }
        }
        if (ray.flags & kZWRayWallsReport) {
            hit = {3, hit.word, hitEdge};
            return finish(t);
        }
        return finish(1.0f);
    }

    enum { kNone, kHit, kUp, kDown } decision = kNone;
    float minX = rect->MinX(), maxX = rect->MaxX(), minY = rect->MinY(), maxY = rect->MaxY();
    auto surface = [&](float z) {
        return std::array<Vec3, 4>{MakeVec3(minX, minY, z), MakeVec3(maxX, minY, z), MakeVec3(minX, maxY, z),
                                   MakeVec3(maxX, maxY, z)};
    };
    float t;
    // A thick surface lies 10 units inside the rectangle; a ray that starts within that thickness and goes towards
    // the surface (a device lying on the floor, blasting down through it) meets it at its own height.
    auto meets = [&](float at, float moved, bool towards, bool within) {
        if (SegmentHitsQuadXY(surface(thick ? moved : at).data(), ray.start, ray.end, &t) && t > state.entryFraction)
            return true;
        if (!towards) return false;
        return thick && within && SegmentHitsQuadXY(surface(at).data(), ray.start, ray.end, &t) &&
               t > state.entryFraction;
    };
    if (state.verticalOrigin == -1 || state.verticalOrigin != rect->above) {
        if (meets(rect->top, rect->top + kThick, u.z < 0.0f, ray.start.z < rect->top + kThick)) {
            best = t;
            if (rect->assetRef[0] != -1 || rect->above == -1) {
                hit = {1, hit.word, state.rect};
                decision = kHit;
            } else {
                decision = kUp;
            }
        }
    }
    if (state.verticalOrigin == -1 || state.verticalOrigin != rect->below) {
        if (meets(rect->base, rect->base - kThick, u.z > 0.0f, ray.start.z > rect->base - kThick)) {
            best = t;
            if (rect->assetRef[1] == -1 && rect->below != -1) {
                decision = kDown;
            } else {
                hit = {2, hit.word, state.rect};
                decision = kHit;
            }
        }
    }
    if (decision == kHit) return finish(best);
    if (decision == kUp || decision == kDown)
        return passOn(decision == kUp ? rect->above : rect->below, -1, state.rect, best);
    return finish(1.0f);
}

namespace {

bool SlotSet(int32_t slot) { return slot != -1 && slot != 0xFFFF; }

void AddHit(ZWRayHitRequest& req, int32_t index, uint32_t kind, const Vec3& at) {
    if (req.hitCount >= uint32_t(kZWMaxRayHits)) return;
    req.hits[req.hitCount++] = {index, kind, Vec3DistanceSquared(at, req.start), Vec3DistanceSquared(at, req.end)};
}

Vec3 SurfaceCentre(const ZWRect& r, bool top) {
    return MakeVec3((r.x1 + r.x2) * 0.5f, (r.y1 + r.y2) * 0.5f, top ? r.top : r.base);
}

Vec3 EdgeCentre(const ZWEdge& e) {
    Vec3 c = MakeVec3(0.0f, 0.0f, 0.0f);
    e.GetCentre(c);
    return c;
}

ZWMapRayState StartState(int rect) {
    ZWMapRayState s = {};
    s.objectHit = {0, 0, -1};
    s.objectFraction = 1.0f;
    s.rect = rect;
    s.entryEdge = s.verticalOrigin = -1;
    return s;
}

// Casts against a fixed iteration budget: each pass advances by at least one unit.
constexpr int kMaxCollectCasts = 256;

}  // namespace

int ZWMap::CollectRayHits(ZWRayHitRequest& req) {
    if (req.region == -1) return 0;
    int rect = FindRectAtPoint(req.start, m_defaultRangeLow, m_defaultRangeHigh);
    if (rect < 0) return 0;
    Vec3 start = req.start;
    for (int pass = 0; pass < kMaxCollectCasts && req.hitCount < uint32_t(kZWMaxRayHits); ++pass) {
        ZWMapRay ray = {start, req.end, 0x283c};
        ZWMapRayState state = StartState(rect);
        ZWMapRayHit hit = {0, 0, -1};
        float t = CastRayFrom(ray, state, hit, 1);
        if (hit.kind == 0) break;
        Vec3 d = Vec3Sub(req.end, start);
        if (t == 0.0f && Vec3LengthSquared(d) <= 1.0f) break;
        Vec3 at = MakeVec3(start.x + d.x * t, start.y + d.y * t, start.z + d.z * t);
        if (hit.kind == 1 || hit.kind == 2) {
            const ZWRect* r = GetRect(hit.index);
            if (r && SlotSet(r->assetRef[hit.kind == 1 ? 0 : 1]))
                AddHit(req, hit.index, hit.kind == 1 ? 4u : 3u, SurfaceCentre(*r, hit.kind == 1));
        } else if (hit.kind == 3 || hit.kind == 4) {
            const ZWEdge* e = GetEdge(hit.index);
            if (e && e->linkWord != -1) AddHit(req, hit.index, hit.kind == 3 ? 1u : 2u, EdgeCentre(*e));
        } else if (req.hitCount < uint32_t(kZWMaxRayHits)) {
            req.hits[req.hitCount++] = {hit.index, hit.kind, Vec3DistanceSquared(at, start), Vec3DistanceSquared(at, req.end)};
        }
        Vec3 step = MakeVec3(d.x * t, d.y * t, d.z * t);
        if (Vec3LengthSquared(step) < 1.0f) {
            float dl = Vec3Length(d);
            step = dl > 0.0f ? MakeVec3(d.x / dl * 10.0f, d.y / dl * 10.0f, d.z / dl * 10.0f) : MakeVec3(0, 0, 0);
        }
        start = MakeVec3(start.x + step.x, start.y + step.y, start.z + step.z);
        rect = FindRectAtPoint(start, m_defaultRangeLow, m_defaultRangeHigh);
        if (rect < 0 || GetRectRegion(rect) != req.region) break;
    }
    return 1;
}

int ZWMap::PickRayHits(ZWRayHitRequest& req) {
    if (req.region == -1) return 0;
    int rect = FindRectAtPoint(req.start, m_defaultRangeLow, m_defaultRangeHigh);
    if (rect < 0) return 0;
    ZWMapRay ray = {req.start, req.end, 0xd};
    ZWMapRayState state = StartState(rect);
    ZWMapRayHit hit = {0, 0, -1};
    CastRayFrom(ray, state, hit, 1);
    float r2 = req.radius * req.radius;

    if (hit.kind == 1 || hit.kind == 2) {
        bool top = hit.kind == 1;
        const ZWRect* r = GetRect(hit.index);
        int32_t slot = r ? r->assetRef[top ? 0 : 1] : -1;
        if (!SlotSet(slot)) return 0;
        uint32_t kind = top ? 4u : 3u;
        AddHit(req, hit.index, kind, SurfaceCentre(*r, top));
        const ZWRegion* region = GetRegion(req.region);
        for (int k = 0; region && k < region->rects.Count() && req.hitCount < uint32_t(kZWMaxRayHits); ++k) {
            int other = *region->rects.At(k);
            const ZWRect* o = GetRect(other);
            if (!o || other == hit.index) continue;
            int32_t v = o->assetRef[top ? 0 : 1];
            Vec3 c = SurfaceCentre(*o, top);
            if (SlotSet(v) && v != slot && Vec3DistanceSquared(c, req.end) <= r2) AddHit(req, other, kind, c);
        }
        ZWMapRay down = {MakeVec3(req.end.x, req.end.y, req.start.z), req.end, 0xd};
        ZWMapRayState s2 = StartState(hit.index);
        ZWMapRayHit h2 = {0, 0, -1};
        CastRayFrom(down, s2, h2, 1);
        if (h2.kind == 3 || h2.kind == 4)
            if (const ZWEdge* e = GetEdge(h2.index); e && e->linkWord != -1) AddHit(req, h2.index, 1, EdgeCentre(*e));
        return 1;
    }
    if (hit.kind == 3 || hit.kind == 4) {
        const ZWEdge* e = GetEdge(hit.index);
        if (!e || e->linkWord == -1) return 0;
        uint32_t kind = hit.kind == 3 ? 1u : 2u;
        AddHit(req, hit.index, kind, EdgeCentre(*e));
        if (e->neighbourRect != -1) {
            req.regionFound = GetRectRegion(e->neighbourRect);
            if (const ZWEdge* twin = GetEdge(e->pairedEdge)) AddHit(req, e->pairedEdge, kind, EdgeCentre(*twin));
            return 1;
        }
        const ZWRegion* region = GetRegion(req.region);
        bool alongY = (e->side & 1) == 0;
        Vec3 centre = EdgeCentre(*e);
        for (int k = 0; region && k < region->edgeRefs.Count() && req.hitCount < uint32_t(kZWMaxRayHits); ++k) {
            int oi = int(uint32_t(*region->edgeRefs.At(k)) & 0x3FFFFFFFu);
            const ZWEdge* o = GetEdge(oi);
            if (!o || oi == hit.index || ((o->side & 1) == 0) != alongY) continue;
            Vec3 c = EdgeCentre(*o);
            if ((alongY ? c.x != centre.x : c.y != centre.y) || Vec3DistanceSquared(c, req.end) > r2) continue;
            AddHit(req, oi, 1, c);
            if (o->neighbourRect != -1) req.regionFound = GetRectRegion(o->neighbourRect);
        }
        return 1;
    }
    return 0;
}

Vec3 FindOpenDirection(ZWMap& map, const Vec3& point, float range) {
    static const Vec3 kAxes[6] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}};
    Vec3 sum = MakeVec3(0.0f, 0.0f, 0.0f);
    bool blocked = false;
    for (const Vec3& axis : kAxes) {
        const ZWMapRay ray{point, Vec3Add(point, Vec3Scale(axis, range)), kZWRayDoorsBlock | kZWRayWallsReport, 0.0f};
        ZWMapRayHit hit{};
        const float t = map.CastRay(ray, hit);
        if (hit.kind == 0 || !(t < 1.0f)) continue;
        blocked = true;
        sum = Vec3Add(sum, Vec3Scale(axis, 1.0f - t));
    }
    const float len = Vec3Length(sum);
    if (!blocked || !(len > 1e-6f)) return MakeVec3(0.0f, 0.0f, 1.0f);
    return Vec3Scale(sum, 1.0f / len);
}
