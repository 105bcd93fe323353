#include "render/services/occluders.h"

#include <cmath>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/engine_frame.h"
#include "render/scene/model_instance.h"
#include "render/view.h"

namespace {

constexpr uint32_t kOccluderActive = 1u;

struct OccluderTable {
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t groupsDirty = 0;
    int32_t nextBoxId = 0;
    std::vector<OccluderRecord> records;
    // Word j: offset of occluder j's child list or -1; word N: root count, then the roots; then the child lists.
    std::vector<int32_t> groups;
    int32_t view = 0;
    OccluderCounters counters;
};
OccluderTable g_occluders;

OccluderRecord* Find(int32_t id) {
    return id >= 1 && id <= g_occluders.count ? &g_occluders.records[size_t(id - 1)] : nullptr;
}

Vec3 V3(float x, float y, float z) { return MakeVec3(x, y, z); }

Vec3 Eye() {
    const float* r = CurrentView.inverseView.m[3];
    return V3(r[0], r[1], r[2]);
}

void InstanceMatrix(uint32_t handle, Matrix4& out) {
    if (handle == 0) {
        Matrix4Identity(out);
        return;
    }
    ModelInstanceTable& table = GetModelInstanceTable();
    table.ComputeMatrix(*table.Resolve(handle), out);
}

float PlaneDist(const OccluderPlane& p, const Vec3& x) { return Vec3Dot(p.normal, x) - p.normal.w; }

void BoxCorners(const OrientedBox& b, Vec3 out[8]) {
    for (int i = 0; i < 8; ++i) {
        Vec3 c = b.centre;
        c = (i & 1) ? Vec3Add(c, b.axis[0]) : Vec3Sub(c, b.axis[0]);
        c = (i & 2) ? Vec3Add(c, b.axis[1]) : Vec3Sub(c, b.axis[1]);
        c = (i & 4) ? Vec3Add(c, b.axis[2]) : Vec3Sub(c, b.axis[2]);
        out[i] = c;
    }
}

OrientedBox OccluderBox(const OccluderRecord& o) {
    return OrientedBox{o.points[0], {o.points[1], o.points[2], o.points[3]}};
}

int MaskBit(const uint32_t mask[2], int32_t boxId) { return int((mask[boxId >> 5] >> (boxId & 31)) & 1u); }

}  // namespace

int InitOccluderTable(int32_t capacity) {
    if (capacity < 0) capacity = 0;
    g_occluders = OccluderTable{};
    g_occluders.capacity = capacity;
    g_occluders.records.resize(size_t(capacity));
    return 1;
}

void ClearOccluderTable() { InitOccluderTable(g_occluders.capacity); }
int32_t GetOccluderCount() { return g_occluders.count; }
int32_t GetOccluderCapacity() { return g_occluders.capacity; }
void SetOccluderView(int32_t view) { g_occluders.view = view >= 0 && view < kOccluderViews ? view : 0; }
OccluderCounters GetOccluderCounters() { return g_occluders.counters; }
void ResetOccluderCounters() { g_occluders.counters = OccluderCounters{}; }

int32_t CreateOccluder(const uint8_t* bytes, size_t size, const SceneLoadPlacement& placement) {
    OccluderTable& t = g_occluders;
    if (t.count >= t.capacity) return 0;
    if (!bytes || size < kSceneOccluderRecordSize) {
        ConsolePrint("Occluder: record of %zu bytes is shorter than %zu - refused\n", size, kSceneOccluderRecordSize);
        return 0;
    }
    ByteReader in(bytes, size);
    auto i32At = [&](size_t at) {
        int32_t v = 0;
        in.Seek(at);
        in.I32(v);
        return v;
    };
    auto f32At = [&](size_t at) {
        float v = 0.0f;
        in.Seek(at);
        in.F32(v);
        return v;
    };
    const int32_t pointCount = i32At(0);
    const uint32_t flags = uint32_t(i32At(kSceneOccluderFlagsOffset));
    const int32_t parentId = i32At(kSceneOccluderParentOffset);
    const uint32_t instance = uint32_t(i32At(kSceneOccluderInstanceOffset));
    const int32_t kind = (flags & 2u) ? kOccluderKindBox : (flags & 4u) ? kOccluderKindPolygon
                                                        : (flags & 8u) ? kOccluderKindThird : kOccluderKindNone;
    const int32_t newId = t.count + 1;
    if (kind == kOccluderKindBox) {
        if (t.nextBoxId >= kOccluderMaxBoxId) {
            ConsolePrint("Occluder: more than %d box occluders - refused\n", kOccluderMaxBoxId);
            return 0;
        }
    } else if (pointCount < 3 || pointCount > kOccluderMaxPoints) {
        ConsolePrint("Occluder: polygon of %d points (3 to %d) - refused\n", pointCount, kOccluderMaxPoints);
        return 0;
    }
    if (parentId < 0 || parentId == newId) {
        ConsolePrint("Occluder: parent id %d of occluder %d - refused\n", parentId, newId);
        return 0;
    }

    OccluderRecord& o = t.records[size_t(t.count)];
    o = OccluderRecord{};
    o.pointCount = pointCount;
    o.parentId = parentId;
    o.instance = instance;
    o.kind = kind;
    const float s = placement.scale;
    auto point = [&](int i) {
        const size_t at = kSceneOccluderPointsOffset + kSceneOccluderPointStride * size_t(i);
        return V3(f32At(at), f32At(at + 4), f32At(at + 8));
    };
    if (kind == kOccluderKindBox) {
        o.points[0] = Vec3Add(Vec3Scale(point(0), s), placement.offset);
        for (int i = 1; i < 4; ++i) o.points[i] = Vec3Scale(point(i), s);
        o.boxId = ++t.nextBoxId;
        o.centre = o.points[0];
        o.radius = std::sqrt(Vec3LengthSquared(o.points[1]) + Vec3LengthSquared(o.points[2]) +
                             Vec3LengthSquared(o.points[3]));
    } else {
        Vec3 sum = {};
        for (int i = 0; i < pointCount; ++i) {
            o.points[i] = Vec3Add(Vec3Scale(point(i), s), placement.offset);
            sum = Vec3Add(sum, o.points[i]);
        }
        o.centre = Vec3Scale(sum, 1.0f / float(pointCount));
        for (int i = 0; i < pointCount; ++i) o.radius = std::fmax(o.radius, Vec3Length(Vec3Sub(o.points[i], o.centre)));
        for (float& stamp : o.buildStamp) stamp = -1.0f;
    }
    o.flags |= kOccluderActive;
    if (o.instance == 0 && parentId != 0) {
        if (const OccluderRecord* parent = Find(parentId)) o.instance = parent->instance;
    }
    t.count = newId;
    t.groupsDirty = 1;
    return newId;
}

int32_t GetOccluderKind(int32_t id) {
    const OccluderRecord* o = Find(id);
    return o ? o->kind : kOccluderKindNone;
}

const OccluderRecord* GetOccluder(int32_t id) { return Find(id); }

int IsOccluderActive(int32_t id) {
    const OccluderRecord* o = Find(id);
    if (!o || !(o->flags & kOccluderActive)) return 0;
    if (o->instance && GetModelInstanceTable().Resolve(o->instance)->opacity < 1.0f) return 0;
    return 1;
}

int IsEyeInsideOccluderBox(int32_t id) {
    const OccluderRecord* o = Find(id);
    if (!o || o->kind != kOccluderKindBox) return 0;
    return PointInsideOrientedBox(Eye(), OccluderBox(*o));
}

void RebuildOccluderGroups() {
    OccluderTable& t = g_occluders;
    const int32_t n = t.count;
    t.groups.assign(size_t(n), -1);
    // Roots; an occluder whose parent is out of range or itself is neither a root nor a hole.
    t.groups.push_back(0);
    for (int32_t j = 0; j < n; ++j)
        if (t.records[size_t(j)].parentId == 0) {
            t.groups.push_back(j);
            ++t.groups[size_t(n)];
        }
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = 0; k < n; ++k) {
            if (k == j || t.records[size_t(k)].parentId != j + 1) continue;
            if (t.groups[size_t(j)] < 0) {
                t.groups[size_t(j)] = int32_t(t.groups.size());
                t.groups.push_back(0);
            }
            t.groups.push_back(k);
            ++t.groups[size_t(t.groups[size_t(j)])];
        }
    t.groupsDirty = 0;
}

int IsOccluderInView(int32_t id) {
    const OccluderRecord* o = Find(id);
    if (!o) return 0;
    Matrix4 m;
    InstanceMatrix(o->instance, m);
    return IsSphereInViewFrustum(Vec3TransformPoint(o->centre, m), o->radius);
}

void BuildOccluderPlanes(int32_t id) {
    OccluderRecord* o = Find(id);
    if (!o || o->kind == kOccluderKindBox) return;
    const int32_t v = g_occluders.view;
    const float moved = o->instance ? GetModelInstanceTable().Resolve(o->instance)->movedStamp : -1.0f;
    if (o->buildStamp[v] >= 0.0f && o->buildViewStamp[v] == CurrentView.changeStamp && o->buildStamp[v] > moved)
        return;
    o->buildStamp[v] = FrameStamp;
    o->buildViewStamp[v] = CurrentView.changeStamp;
    if (!IsOccluderInView(id)) {
        o->flags &= ~kOccluderActive;
        o->planes[v].count = 0;
        return;
    }
    o->flags |= kOccluderActive;
    Matrix4 m;
    InstanceMatrix(o->instance, m);
    const int32_t n = o->pointCount;
    Vec3 p[kOccluderMaxPoints];
    for (int32_t i = 0; i < n; ++i) p[i] = Vec3TransformPoint(o->points[i], m);
    const Vec3 eye = Eye();
    OccluderPlaneSet& set = o->planes[v];
    set.count = n + 1;
    for (int32_t i = 0; i < n; ++i) {
        const Vec3& c = p[i];
        const Vec3& prev = p[(i + n - 1) % n];
        const Vec3 normal = Vec3Normalise(Vec3Cross(Vec3Sub(c, eye), Vec3Sub(c, prev)));
        set.planes[i].point = Vec4{c.x, c.y, c.z, 1.0f};
        set.planes[i].normal = normal;
    }
    const Vec3 own = Vec3Normalise(Vec3Cross(Vec3Sub(p[1], p[0]), Vec3Sub(p[2], p[1])));
    set.planes[n].point = Vec4{p[1].x, p[1].y, p[1].z, 1.0f};
    set.planes[n].normal = own;
    const bool flip = Vec3Dot(own, Vec3Sub(eye, p[0])) > 0.0f;
    for (int32_t i = 0; i <= n; ++i) {
        OccluderPlane& pl = set.planes[i];
        if (flip) pl.normal = Vec3Scale(pl.normal, -1.0f);
        pl.normal.w = pl.normal.x * pl.point.x + pl.normal.y * pl.point.y + pl.normal.z * pl.point.z;
    }
}

InstanceBounds BuildInstanceBounds(uint32_t handle) {
    InstanceBounds b;
    b.handle = handle;
    ModelInstanceTable& table = GetModelInstanceTable();
    const ModelInstance& inst = *table.Resolve(handle);
    Matrix4 m;
    table.ComputeMatrix(inst, m);
    const Vec3 mid = V3((inst.boxMin[0] + inst.boxMax[0]) * 0.5f, (inst.boxMin[1] + inst.boxMax[1]) * 0.5f,
                        (inst.boxMin[2] + inst.boxMax[2]) * 0.5f);
    b.box.centre = Vec3TransformPoint(mid, m);
    for (int i = 0; i < 3; ++i) {
        const float half = (inst.boxMax[i] - inst.boxMin[i]) * 0.5f;
        b.box.axis[i] = V3(m.m[i][0] * half, m.m[i][1] * half, m.m[i][2] * half);
    }
    // The sphere round the world box: its farthest corner.
    b.sphereCentre = b.box.centre;
    for (int sy = -1; sy <= 1; sy += 2)
        for (int sz = -1; sz <= 1; sz += 2) {
            const Vec3 d = Vec3Add(b.box.axis[0], Vec3Add(Vec3Scale(b.box.axis[1], float(sy)),
                                                         Vec3Scale(b.box.axis[2], float(sz))));
            b.radius = std::fmax(b.radius, Vec3Length(d));
        }
    return b;
}

void UpdateInstanceBoxMasks(uint32_t handle) {
    ModelInstance& inst = *GetModelInstanceTable().Resolve(handle);
    inst.boxInside[0] = inst.boxInside[1] = inst.boxOverlap[0] = inst.boxOverlap[1] = 0;
    const InstanceBounds bounds = BuildInstanceBounds(handle);
    for (int32_t j = 0; j < g_occluders.count; ++j) {
        const OccluderRecord& o = g_occluders.records[size_t(j)];
        if (o.kind != kOccluderKindBox || !(o.flags & kOccluderActive)) continue;
        const int32_t b = o.boxId;
        if (b < 1 || b > kOccluderMaxBoxId) continue;
        const OrientedBox box = OccluderBox(o);
        if (OrientedBoxInsideOrientedBox(box, bounds.box)) inst.boxInside[b >> 5] |= 1u << (b & 31);
        if (OrientedBoxesOverlap(box, bounds.box)) inst.boxOverlap[b >> 5] |= 1u << (b & 31);
    }
    inst.boxMaskStamp = FrameStamp;
}

namespace {

const ModelInstance& FreshMasks(uint32_t handle) {
    ModelInstance& inst = *GetModelInstanceTable().Resolve(handle);
    if (inst.movedStamp >= inst.boxMaskStamp) UpdateInstanceBoxMasks(handle);
    return inst;
}

}  // namespace

int InstanceInsideOccluderBox(int32_t id, uint32_t handle) {
    const OccluderRecord* o = Find(id);
    if (!o || o->kind != kOccluderKindBox || !IsOccluderActive(id)) return 0;
    return MaskBit(FreshMasks(handle).boxInside, o->boxId);
}

int InstanceOverlapsOccluderBox(int32_t id, uint32_t handle) {
    const OccluderRecord* o = Find(id);
    if (!o || o->kind != kOccluderKindBox || !IsOccluderActive(id)) return 0;
    return MaskBit(FreshMasks(handle).boxOverlap, o->boxId);
}

int IsModelInstanceOccluded(uint32_t handle) {
    OccluderTable& t = g_occluders;
    if (t.count == 0) return 0;
    if (t.groupsDirty) RebuildOccluderGroups();
    ++t.counters.tested;
    const InstanceBounds bounds = BuildInstanceBounds(handle);
    const int32_t v = t.view;
    const int32_t n = t.count;
    const int32_t roots = t.groups[size_t(n)];
    for (int32_t r = 0; r < roots; ++r) {
        const int32_t j = t.groups[size_t(n + 1 + r)];
        const int32_t id = j + 1;
        OccluderRecord& o = t.records[size_t(j)];
        bool hidden = false;
        if (o.kind == kOccluderKindBox) {
            if (!IsOccluderActive(id)) continue;
            hidden = IsEyeInsideOccluderBox(id) ? !InstanceOverlapsOccluderBox(id, handle)
                                                : InstanceInsideOccluderBox(id, handle) != 0;
        } else {
            BuildOccluderPlanes(id);
            if (!IsOccluderActive(id)) continue;
            const int side = SphereVsPlaneSet(o.planes[v], bounds.sphereCentre, bounds.radius);
            hidden = side == 1 || (side == 0 && BoxInsidePlaneSet(o.planes[v], bounds.box));
        }
        if (!hidden) continue;
        bool seenThroughHole = false;
        const int32_t list = t.groups[size_t(j)];
        if (list >= 0) {
            const int32_t children = t.groups[size_t(list)];
            for (int32_t c = 0; c < children && !seenThroughHole; ++c) {
                const int32_t k = t.groups[size_t(list + 1 + c)];
                BuildOccluderPlanes(k + 1);
                if (!IsOccluderActive(k + 1) || t.records[size_t(k)].kind == kOccluderKindBox) continue;
                if (SphereTouchesPlaneSet(t.records[size_t(k)].planes[v], bounds.sphereCentre, bounds.radius))
                    seenThroughHole = true;
            }
        }
        if (!seenThroughHole) {
            ++t.counters.occluded;
            return 1;
        }
    }
    return 0;
}

int PointOutsideOrientedBox(const Vec3& p, const OrientedBox& box) {
    const Vec3 d = Vec3Sub(p, box.centre);
    for (const Vec3& a : box.axis)
        if (std::fabs(Vec3Dot(d, a)) > Vec3Dot(a, a)) return 1;
    return 0;
}

int PointInsideOrientedBox(const Vec3& p, const OrientedBox& box) { return !PointOutsideOrientedBox(p, box); }

int OrientedBoxInsideOrientedBox(const OrientedBox& outer, const OrientedBox& inner) {
    Vec3 corners[8];
    BoxCorners(inner, corners);
    for (const Vec3& c : corners)
        if (PointOutsideOrientedBox(c, outer)) return 0;
    return 1;
}

int OrientedBoxesOverlap(const OrientedBox& a, const OrientedBox& b) {
    Vec3 axes[15];
    for (int i = 0; i < 3; ++i) {
        axes[i] = a.axis[i];
        axes[3 + i] = b.axis[i];
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) axes[6 + i * 3 + j] = Vec3Cross(a.axis[i], b.axis[j]);
    const Vec3 between = Vec3Sub(b.centre, a.centre);
    for (const Vec3& l : axes) {
        if (Vec3LengthSquared(l) == 0.0f) continue;
        const float ra = std::fabs(Vec3Dot(l, a.axis[0])) + std::fabs(Vec3Dot(l, a.axis[1])) +
                         std::fabs(Vec3Dot(l, a.axis[2]));
        const float rb = std::fabs(Vec3Dot(l, b.axis[0])) + std::fabs(Vec3Dot(l, b.axis[1])) +
                         std::fabs(Vec3Dot(l, b.axis[2]));
        if (std::fabs(Vec3Dot(l, between)) > ra + rb) return 0;
    }
    return 1;
}

int SphereVsPlaneSet(const OccluderPlaneSet& set, const Vec3& centre, float radius) {
    const int32_t n = set.count < OccluderPlaneSet::kMaxPlanes ? set.count : OccluderPlaneSet::kMaxPlanes;
    int result = 1;
    for (int32_t i = 0; i < n; ++i) {
        const float d = PlaneDist(set.planes[i], centre);
        if (d < -radius) return -1;
        if (d < radius) result = 0;
    }
    return result;
}

int SphereTouchesPlaneSet(const OccluderPlaneSet& set, const Vec3& centre, float radius) {
    const int32_t n = set.count < OccluderPlaneSet::kMaxPlanes ? set.count : OccluderPlaneSet::kMaxPlanes;
    for (int32_t i = 0; i < n; ++i)
        if (PlaneDist(set.planes[i], centre) < -radius) return 0;
    return 1;
}

int BoxInsidePlaneSet(const OccluderPlaneSet& set, const OrientedBox& box) {
    const int32_t n = set.count < OccluderPlaneSet::kMaxPlanes ? set.count : OccluderPlaneSet::kMaxPlanes;
    Vec3 corners[8];
    BoxCorners(box, corners);
    for (int32_t i = 0; i < n; ++i)
        for (const Vec3& c : corners)
            if (PlaneDist(set.planes[i], c) < 0.0f) return 0;
    return 1;
}
