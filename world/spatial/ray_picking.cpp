// Ray queries over the map's items: the editor's intersection list (nearest first) and the
// per-item test of the map's ray cast.
#include <cmath>

#include "render/geometry/geometry_tests.h"
#include "world/map.h"
#include "world/spatial/editor_view.h"
#include "world/regions/edge_models.h"

namespace {

constexpr float kNearestListed = 10.0f;
constexpr float kSideDir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

// The caller's code and distance arrays, sorted by distance; equal distances keep their order.
struct HitList {
    uint32_t* codes;
    float* distances;
    int capacity;
    int count = 0;

    void Add(uint32_t code, float d) {
        int slot = 0;
        while (slot < count && !(distances[slot] > d)) ++slot;
        if (!(d > kNearestListed) || slot >= capacity) return;
        int last = count < capacity ? count : capacity - 1;
        for (int k = last; k > slot; --k) codes[k] = codes[k - 1], distances[k] = distances[k - 1];
        codes[slot] = code, distances[slot] = d;
        if (count < capacity) ++count;
    }
};
// Unit axes a, b and their cross product.
void AxesOf(const Vec3& a, const Vec3& b, Vec3 out[3]) {
    out[0] = Vec3Normalise(a);
    out[1] = Vec3Normalise(b);
    out[2] = Vec3Normalise(Vec3Cross(a, b));
}

float Floor10(float v) { return std::floor((v + 5.0f) / 10.0f) * 10.0f; }

bool Within(float v, float a, float b) { return v >= (a < b ? a : b) && v <= (a < b ? b : a); }

// Squared distance from p to the line through the origin along the direction.
float LineDistance2(const Vec3& p, const Vec3& origin, const Vec3& dir) {
    Vec3 rel = Vec3Sub(p, origin);
    float d2 = Vec3LengthSquared(dir);
    if (!(d2 > 0.0f)) return Vec3LengthSquared(rel);
    float along = Vec3Dot(rel, dir);
    return Vec3LengthSquared(rel) - along * along / d2;
}

ZWOrientedBox AxisBox(const Vec3& lo, const Vec3& hi) {
    ZWOrientedBox b;
    b.centre = Vec3Scale(Vec3Add(lo, hi), 0.5f);
    b.axes[0] = MakeVec3(1, 0, 0), b.axes[1] = MakeVec3(0, 1, 0), b.axes[2] = MakeVec3(0, 0, 1);
    b.half[0] = std::fabs(hi.x - lo.x) * 0.5f, b.half[1] = std::fabs(hi.y - lo.y) * 0.5f;
    b.half[2] = std::fabs(hi.z - lo.z) * 0.5f;
    return b;
}

uint32_t ConnectedSubIndex(const ZWConnectedContent& c) { return c.words1[1] & 0x3Fu; }

// The box of a model instance as it stands in the world, from its eight corners (corner k has bit 0
// x, bit 1 y, bit 2 z at the maximum); 0 when the instance gives none.
int InstanceBox(uint32_t handle, ZWOrientedBox& box) {
    Vec3 corner[8];
    if (!g_ZWEdgeModelServices.getModelBoxCorners || !g_ZWEdgeModelServices.getModelBoxCorners(handle, corner))
        return 0;
    box.centre = MakeVec3(0, 0, 0);
    for (const Vec3& p : corner) box.centre = Vec3Add(box.centre, Vec3Scale(p, 0.125f));
    const Vec3 edges[3] = {Vec3Sub(corner[1], corner[0]), Vec3Sub(corner[2], corner[0]), Vec3Sub(corner[4], corner[0])};
    const Vec3 fallback[3] = {MakeVec3(1, 0, 0), MakeVec3(0, 1, 0), MakeVec3(0, 0, 1)};
    for (int a = 0; a < 3; ++a) {
        box.axes[a] = Vec3Normalise(edges[a]);
        if (Vec3LengthSquared(box.axes[a]) == 0.0f) box.axes[a] = fallback[a];
        box.half[a] = Vec3Length(edges[a]) * 0.5f;
    }
    return 1;
}

}  // namespace

ZWRayItemServicesTable g_ZWRayItemServices = {};

int ZWMap::GetRayIntersectionList(const Vec3& origin, const Vec3& dir, uint32_t* codes, float* distances,
                                  int capacity, int region, uint32_t flags) {
    if (!codes || !distances || capacity <= 0) return 0;
    HitList list{codes, distances, capacity};
    const ZWEditorPicking& pick = m_editorPicking;
    const ZWRegion* reg = GetRegion(region);
    const int area = GetCurrentArea();
    const ZWRay ray = {origin, dir};

    if ((flags & kZWPickRects) && dir.z != 0.0f) {
        const bool base = (flags & kZWPickBaseHeights) != 0;
        for (int i = 0; i < GetRectCount(); ++i) {
            const ZWRect* r = GetRect(i);
            if (!r || (r->flags & 1u)) continue;
            const float plane = base ? r->base : r->top;
            const float t = (plane - origin.z) / dir.z;
            // The hit lies on the plane: its height is the plane's, not the rounded product.
            Vec3 p = Vec3Add(origin, Vec3Scale(dir, t));
            p.z = plane;
            if (t > 0.0f && r->ContainsPoint(p)) list.Add(uint32_t(i), t);
        }
    }

    if ((flags & kZWPickEdges) && reg) {
        const float nearest = 500.0f * m_editorView.scale;
        for (int k = 0; k < reg->rects.Count(); ++k) {
            const ZWRect* r = GetRect(*reg->rects.At(k));
            if (!r || (r->flags & 1u)) continue;
            for (int side = 0; side < 4; ++side) {
                const bool alongX = (side & 1) == 0;
                const float component = dir.x * kSideDir[side][0] + dir.y * kSideDir[side][1];
                if (component == 0.0f) continue;
                const float line = alongX ? (side == 0 ? r->MinX() : r->MaxX()) : (side == 1 ? r->MinY() : r->MaxY());
                const float t = (line - (alongX ? origin.x : origin.y)) / (alongX ? dir.x : dir.y);
                if (!(t > nearest)) continue;
                Vec3 p = Vec3Add(origin, Vec3Scale(dir, t));
                p.x = Floor10(p.x), p.y = Floor10(p.y);
                int guard = GetEdgeCount() + 1;
                for (int ei = r->sideHead[side]; ei != -1 && guard-- > 0;) {
                    const ZWEdge* e = GetEdge(ei);
                    if (!e) break;
                    const int next = e->nextEdge;
                    Vec3 low, high;
                    if ((e->pairedEdge != -1 || pick.unpairedEdges) && e->GetEndpoints(low, high) &&
                        Within(p.x, low.x, high.x) && Within(p.y, low.y, high.y) && Within(p.z, low.z, high.z))
                        list.Add(kZWPickCodeEdge + uint32_t(ei), component > 0.0f ? t + 5.0f : t);
                    ei = next;
                }
            }
        }
    }

    // Items over a rectangle of the asked region in normal mode, over none in outside mode.
    const bool outside = pick.modeWords[1] != 0;
    auto selected = [&](const Vec4& position) {
        int rect = FindRectBelow(Vec3FromVec4(position));
        if (outside) return rect < 0;
        const ZWRect* r = GetRect(rect);
        return r && !(r->flags & 1u) && r->region == region;
    };

    if ((flags & kZWPickContent) && reg) {
        for (int k = 0; k < reg->content.Count(); ++k) {
            const int index = *reg->content.At(k);
            const ZWContent* c = m_content.At(area, index);
            if (!c || (c->flags & 0x30000u) || !selected(c->position)) continue;
            const ZWAsset* asset = GetAssetOfKind(5, c->assetRef);
            ZWOrientedBox box;
            box.centre = Vec3FromVec4(c->position);
            AxesOf(Vec3FromVec4(c->orientationA), Vec3FromVec4(c->orientationB), box.axes);
            for (int a = 0; a < 3; ++a) {
                float h = asset ? asset->size[a] * 0.5f : 1.0f;
                box.half[a] = h < 0.0f || h > 1e6f ? 100.0f : h;
            }
            // A unit-sized asset has no size of its own yet: the model's bounds stand for it.
            ZWOrientedBox model;
            if (asset && box.half[0] == 0.5f && box.half[1] == 0.5f && box.half[2] == 0.5f && c->modelInstance &&
                InstanceBox(c->modelInstance, model))
                box.half[0] = model.half[0], box.half[1] = model.half[1], box.half[2] = model.half[2];
            float t;
            if (!RayHitsOrientedBox(box, ray, &t)) continue;
            const Vec3 half = MakeVec3(box.half[0], box.half[1], box.half[2]);
            if (pick.filter && !pick.filter(origin, dir, asset, box.centre, box.axes, half, &t)) continue;
            list.Add(kZWPickCodeContent + uint32_t(index), t);
        }
    }

    if ((flags & kZWPickConnected) && reg) {
        const ZWEditorView& v = m_editorView;
        const float grow = 0.04f * v.scale * std::fabs(Vec3Dot(Vec3Sub(v.shiftedEye, v.cameraPoint), v.forward));
        for (int k = 0; k < reg->connectedContent.Count(); ++k) {
            const int index = *reg->connectedContent.At(k);
            const ZWConnectedContent* c = m_connectedContent.At(area, index);
            if (!c || !selected(c->position)) continue;
            const ZWAsset* asset = GetAssetForObject(c);
            ZWOrientedBox box;
            box.centre = Vec3FromVec4(c->position);
            AxesOf(Vec3FromVec4(c->vectors[0]), Vec3FromVec4(c->vectors[1]), box.axes);
            const float halfSize = Vec3Length(Vec3FromVec4(c->vectors[0])) * 0.5f;
            box.half[0] = (halfSize > 10.0f ? halfSize : 10.0f) + grow;
            box.half[1] = asset ? asset->size[1] * 0.5f : 10.0f;
            box.half[2] = asset ? asset->size[2] * 0.5f : 10.0f;
            float t;
            if (RayHitsOrientedBox(box, ray, &t))
                list.Add(kZWPickCodeContent + (ConnectedSubIndex(*c) << 24) + uint32_t(index), t);
        }
    }

    if ((flags & kZWPickTriggers) && reg) {
        for (int k = 0; k < reg->triggers.Count(); ++k) {
            const int index = *reg->triggers.At(k);
            const AreaTrigger* tr = m_triggers.At(area, index);
            if (!tr || (tr->flags & 0x10000u)) continue;
            const Vec3 lo = Vec3FromVec4(tr->boxMin), hi = Vec3FromVec4(tr->boxMax);
            const ZWOrientedBox box = AxisBox(lo, hi);
            float t;
            const bool hit = (tr->flags & 0x10u) ? RayHitsEllipsoid(box.centre, dir, &t, origin, box.half[0],
                                                                     box.half[1], box.half[2])
                                                 : RayHitsOrientedBox(box, ray, &t);
            if (!hit) continue;
            int corner = 0;
            float best = kNoRayHit;
            for (int c = 0; c < 8; ++c) {
                Vec3 p = MakeVec3((c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z);
                float d2 = LineDistance2(p, origin, dir);
                if (d2 < best) best = d2, corner = c;
            }
            list.Add(ZWPickTriggerCode(corner, index), t);
        }
    }

    if ((flags & kZWPickConstraints) && reg) {
        for (int k = 0; k < reg->constraints.Count(); ++k) {
            const int index = *reg->constraints.At(k);
            const ZWConstraint* c = GetRegionListRecord(region, k);
            float t;
            if (c && RayHitsEllipsoid(Vec3FromVec4(c->position), dir, &t, origin, 50.0f, 50.0f, 50.0f))
                list.Add(kZWPickCodeConstraint + uint32_t(index), t);
        }
    }

    if ((flags & kZWPickLights) && reg) {
        const float dirLength = Vec3Length(dir);
        for (int k = 0; k < reg->lights.Count(); ++k) {
            const int index = *reg->lights.At(k);
            const ZWLight* l = m_lights.At(area, index);
            if (!l) continue;
            const Vec3 position = Vec3FromVec4(l->position);
            float t = kNoRayHit;
            if (l->kind == 1) {
                if (pick.lightShapeDistance) t = pick.lightShapeDistance(*l, origin, dir);
                if (!(t < kNoRayHit)) continue;
            } else if (l->kind == 2) {
                if (!(dirLength > 0.0f) || LineDistance2(position, origin, dir) > l->radius * l->radius) continue;
                t = Vec3Dot(Vec3Sub(position, origin), dir) / dirLength;
            } else if (l->kind == 3) {
                const Vec4* pair = reinterpret_cast<const Vec4*>(l->values5);
                const Vec3 a = Vec3FromVec4(pair[0]), b = Vec3FromVec4(pair[1]);
                Vec3 hitPoint;
                float s;
                if (!RayHitsOrientedRect(Vec3Normalise(Vec3Cross(a, b)), dir, position, origin, Vec3Normalise(a), Vec3Normalise(b),
                                         Vec3Length(a), Vec3Length(b), &hitPoint, &s))
                    continue;
                t = s * dirLength;
            } else {
                continue;
            }
            list.Add(kZWPickCodeLight + uint32_t(index), t);
        }
    }
    return list.count;
}

uint32_t ZWEditorPickFlags(const ZWEditorPicking& pick, int currentArea, uint32_t regionWord) {
    const uint32_t* mode = pick.modeWords;
    const uint32_t display = pick.displayFlags;
    const bool areaZero = currentArea == 0;
    uint32_t flags = 0;
    if (mode[1] == 0 || areaZero) flags |= kZWPickRects;
    if (regionWord & 0x10000u) flags |= kZWPickBaseHeights;
    if (mode[0] == 0 && mode[1] == 0) flags |= kZWPickEdges;
    if (!areaZero) {
        if (display & 1u) flags |= kZWPickContent;
        if (display & 4u) flags |= kZWPickConnected;
        if (mode[1] == 0 && (display & 2u)) flags |= kZWPickTriggers;
        if (mode[1] == 0 && (display & 8u)) flags |= kZWPickConstraints;
    }
    if (regionWord & 0x20000u) flags &= kZWPickRects;
    return flags;
}

int ZWMap::GetEditorRayIntersectionList(const Vec3& origin, const Vec3& dir, uint32_t* codes, float* distances,
                                        int capacity, uint32_t regionWord) {
    const uint32_t flags = ZWEditorPickFlags(m_editorPicking, GetCurrentArea(), regionWord);
    regionWord &= ~0x30000u;
    const int region = regionWord == 0xFFFFu ? -1 : int32_t(regionWord);
    return GetRayIntersectionList(origin, dir, codes, distances, capacity, region, flags);
}

int ZWMap::RayTestRegionItem(float& best, const ZWMapRay& ray, ZWMapRayHit& hit, const ZWRegionItem& item) {
    const uint32_t kind = item.flags & 0xFu;
    const uint32_t f = ray.flags;
    const ZWRay seg = {ray.start, Vec3Sub(ray.end, ray.start)};
    const bool swept = (f & 0x40u) != 0 && ray.radius > 0.0f;
    const float segLength = Vec3Length(seg.direction);
    const int area = GetCurrentArea();
    auto sizeless = [](const ZWAsset* a) { return a && a->size[0] == 0.0f && a->size[1] == 0.0f; };
    // The fraction of the segment (or swept sphere) on a box, tested in the box's own frame; the
    // sphere grows the box by its radius. A start inside the box hits at 0.
    auto boxFraction = [&](const ZWOrientedBox& box, float* t) {
        auto local = [&](const Vec3& p) {
            Vec3 rel = Vec3Sub(p, box.centre);
            return MakeVec3(Vec3Dot(rel, box.axes[0]), Vec3Dot(rel, box.axes[1]), Vec3Dot(rel, box.axes[2]));
        };
        const float grow = swept ? ray.radius : 0.0f;
        const Vec3 hi = MakeVec3(box.half[0] + grow, box.half[1] + grow, box.half[2] + grow);
        return SegmentBoxIntersection(Vec3Scale(hi, -1.0f), hi, local(ray.start), local(ray.end), t) != 0;
    };

    if (kind == 7) {
        if (!(f & kZWRayConnectedContent)) return 0;
        const ZWConnectedContent* c = m_connectedContent.At(area, int(item.user & 0xFFFFu));
        const ZWAsset* asset = GetAssetForObject(c);
        if ((f & 0x800u) && sizeless(asset)) return 0;
        if ((f & 0x2000u) && asset && (asset->flags & 0x200u)) return 0;
        ZWObjectRef ref = {uint32_t(item.value), item.flags, {}, {}};
        Vec4 a = {}, b = {};
        const int shape = ZWObjectRefGetPlacement(ref, a, b, 1);
        float t;
        if (shape == 0) {
            float r = a.w + (swept ? ray.radius : 0.0f), d;
            if (!(segLength > 0.0f) || !RayHitsEllipsoid(Vec3FromVec4(a), seg.direction, &d, ray.start, r, r, r)) return 0;
            t = d / segLength;
            if (t > 1.0f) return 0;
        } else if (shape == 1) {
            if (!boxFraction(AxisBox(Vec3FromVec4(a), Vec3FromVec4(b)), &t)) return 0;
        } else {
            return 0;
        }
        if (t < best) best = t, hit.kind = 6, hit.index = item.value;
        return 1;
    }
    if (kind == 6) {
        if (!(f & kZWRayContent)) return 0;
        const ZWContent* c = m_content.At(area, int(item.user));
        if (!c) return 0;
        const ZWAsset* asset = GetAssetOfKind(5, c->assetRef);
        const uint32_t af = asset ? asset->flags : 0u;
        const uint32_t objectState = g_ZWRayItemServices.contentObjectState
                                         ? g_ZWRayItemServices.contentObjectState(this, int(item.user))
                                         : 0u;
        if (((f & 0x80u) && (af & 3u) == 0) || ((f & 0x10000u) && (af & 3u) == 1) ||
            ((f & 0x100u) && (objectState & 0x10000u)) || ((f & 0x200u) && (c->flags & 0x40u)) ||
            ((f & 0x4000u) && (c->flags & 0x04u)) || ((f & 0x8000u) && (c->flags & 0x01u)) ||
            ((f & 0x800u) && sizeless(asset)) || ((f & 0x1000u) && (c->flags & 0x2000000u)) ||
            ((f & 0x400u) && !(af & 0x38000u) && !c->tailBlock) || ((f & 0x2000u) && (af & 0x200u)))
            return 0;
        ZWOrientedBox box;
        if (!InstanceBox(uint32_t(item.value), box)) return 0;
        float t;
        if (!boxFraction(box, &t)) return 0;
        if (t < best) best = t, hit.kind = 5, hit.index = item.value;
        return 1;
    }
    return 0;
}
