#include "render/geometry/geometry_tests.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr float kParallelEpsilon = 1e-4f;

float Axis(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

const Vec3 kAxisNormals[6] = {
    {1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0},
};

}  // namespace

int PointInCentredBox(const CentredBox& box, const Vec3& point) {
    for (int a = 0; a < 3; ++a)
        if (std::fabs(Axis(point, a) - Axis(box.centre, a)) > Axis(box.halfExtents, a)) return 0;
    return 1;
}

int BoxesDisjoint(const CentredBox& box, const Vec3& boxMin, const Vec3& boxMax) {
    for (int a = 0; a < 3; ++a) {
        float c = Axis(box.centre, a), h = Axis(box.halfExtents, a);
        if (c + h < Axis(boxMin, a) || c - h > Axis(boxMax, a)) return 1;
    }
    return 0;
}

int TriangleInsideCentredBox(const CentredBox& box, const Triangle& triangle) {
    for (const Vec3& p : triangle.p)
        if (!PointInCentredBox(box, p)) return 0;
    return 1;
}

int PointInFrontOf(const Vec3& point, const Vec3& origin, const Vec3& direction) {
    return Vec3Dot(Vec3Normalise(Vec3Sub(point, origin)), direction) > 0.0f ? 1 : 0;
}

int PointInsidePlaneSet(const OccluderPlaneSet& set, const Vec3& point) {
    int count = set.count < OccluderPlaneSet::kMaxPlanes ? set.count : OccluderPlaneSet::kMaxPlanes;
    for (int i = 0; i < count; ++i) {
        const OccluderPlane& plane = set.planes[i];
        if (Vec3Dot(plane.normal, point) - plane.normal.w < 0.0f) return 0;
    }
    return 1;
}

int PlaneCutsBox(const CentredBox& box, const Vec3& planePoint, const Vec3& planeNormal) {
    bool positive = false, negative = false;
    for (int corner = 0; corner < 8; ++corner) {
        Vec3 c = box.centre;
        c.x += (corner & 1) ? box.halfExtents.x : -box.halfExtents.x;
        c.y += (corner & 2) ? box.halfExtents.y : -box.halfExtents.y;
        c.z += (corner & 4) ? box.halfExtents.z : -box.halfExtents.z;
        if (Vec3Dot(planeNormal, Vec3Sub(c, planePoint)) > 0.0f) positive = true;
        else negative = true;
        if (positive && negative) return 1;
    }
    return 0;
}

int RayTriangleIntersection(const Triangle& triangle, const Vec3& origin, const Vec3& direction, float* t) {
    Vec3 e1 = Vec3Sub(triangle.p[1], triangle.p[0]);
    Vec3 e2 = Vec3Sub(triangle.p[2], triangle.p[0]);
    Vec3 pv = Vec3Cross(direction, e2);
    float det = Vec3Dot(e1, pv);
    Vec3 tv;
    if (det > 0.0f) {
        tv = Vec3Sub(origin, triangle.p[0]);
    } else {
        det = -det;
        tv = Vec3Sub(triangle.p[0], origin);
    }
    if (!(det >= 1e-4f)) return 0;
    float u = Vec3Dot(tv, pv);
    if (u < 0.0f || u > det) return 0;
    Vec3 qv = Vec3Cross(tv, e1);
    float v = Vec3Dot(direction, qv);
    if (v < 0.0f || u + v > det) return 0;
    if (t) *t = Vec3Dot(e2, qv) / det;
    return 1;
}

int TriangleOverlapsBox(const CentredBox& box, const Triangle& triangle) {
    Vec3 lo = triangle.p[0], hi = triangle.p[0];
    for (const Vec3& p : triangle.p) {
        lo.x = std::fmin(lo.x, p.x), lo.y = std::fmin(lo.y, p.y), lo.z = std::fmin(lo.z, p.z);
        hi.x = std::fmax(hi.x, p.x), hi.y = std::fmax(hi.y, p.y), hi.z = std::fmax(hi.z, p.z);
    }
    if (BoxesDisjoint(box, lo, hi)) return 0;

    Vec3 normal = Vec3Normalise(
        Vec3Cross(Vec3Sub(triangle.p[0], triangle.p[2]), Vec3Sub(triangle.p[1], triangle.p[2])));
    if (!PlaneCutsBox(box, triangle.p[0], normal)) return 0;

    Vec3 v[3];
    for (int i = 0; i < 3; ++i) v[i] = Vec3Sub(triangle.p[i], box.centre);
    const Vec3 edges[3] = {Vec3Sub(v[1], v[0]), Vec3Sub(v[2], v[1]), Vec3Sub(v[0], v[2])};
    const Vec3& h = box.halfExtents;
    for (const Vec3& edge : edges) {
        for (int b = 0; b < 3; ++b) {
            Vec3 axis = Vec3Cross(edge, kAxisNormals[b * 2]);
            float p0 = Vec3Dot(axis, v[0]), p1 = Vec3Dot(axis, v[1]), p2 = Vec3Dot(axis, v[2]);
            float mn = std::fmin(p0, std::fmin(p1, p2)), mx = std::fmax(p0, std::fmax(p1, p2));
            float r = std::fabs(axis.x) * h.x + std::fabs(axis.y) * h.y + std::fabs(axis.z) * h.z;
            if (mn > r || mx < -r) return 0;
        }
    }
    return 1;
}

int SegmentPlaneIntersection(float* s, const Vec3& planePoint, const Vec3& planeNormal, const Vec3& a,
                             const Vec3& b) {
    if (s) *s = 0.0f;
    if (PointInFrontOf(a, planePoint, planeNormal) == PointInFrontOf(b, planePoint, planeNormal)) return 0;
    float along = Vec3Dot(planeNormal, Vec3Sub(a, b));
    // Ends too close to the plane to normalise can differ in side with no height between them.
    if (along == 0.0f) return 0;
    if (s) *s = -Vec3Dot(planeNormal, Vec3Sub(b, planePoint)) / along;
    return 1;
}

int SegmentBoxIntersection(const Vec3& boxMin, const Vec3& boxMax, const Vec3& start, const Vec3& end,
                           float* t) {
    Vec3 d = Vec3Sub(end, start);
    float tmin = 0.0f, tmax = 1.0f;
    for (int a = 0; a < 3; ++a) {
        float da = Axis(d, a), sa = Axis(start, a), lo = Axis(boxMin, a), hi = Axis(boxMax, a);
        if (std::fabs(da) < kParallelEpsilon) {
            if (sa < lo || sa > hi) return 0;
            continue;
        }
        float t1 = (lo - sa) / da, t2 = (hi - sa) / da;
        if (t1 > t2) std::swap(t1, t2);
        tmin = std::fmax(tmin, t1);
        tmax = std::fmin(tmax, t2);
        if (tmin > tmax) return 0;
    }
    if (t) *t = tmin;
    return 1;
}

int SegmentBoxFaceHit(const Vec3& boxMin, const Vec3& boxMax, const Vec3& start, const Vec3& end, float* t,
                      int* face) {
    bool inside = true;
    for (int a = 0; a < 3; ++a)
        if (Axis(start, a) < Axis(boxMin, a) || Axis(start, a) > Axis(boxMax, a)) inside = false;
    Vec3 d = Vec3Sub(end, start);
    // From inside the segment leaves through a face turned away from it: reversing the direction makes
    // the exit faces the ones that face it.
    float facing = inside ? -1.0f : 1.0f;
    float best = 1.0f;
    int bestFace = -1;
    for (int i = 0; i < 6; ++i) {
        const Vec3& n = kAxisNormals[i];
        int axis = i / 2;
        float planeValue = (i & 1) ? Axis(boxMin, axis) : Axis(boxMax, axis);
        float nd = Vec3Dot(n, d);
        // Signed height of the start above the face, along the outward normal.
        float height = (Axis(start, axis) - planeValue) * Axis(n, axis);
        float crossing;
        if (std::fabs(nd) < kParallelEpsilon) {
            if (std::fabs(height) >= kParallelEpsilon) continue;
            crossing = 0.0f;
        } else {
            if (facing * nd >= 0.0f) continue;
            crossing = -height / nd;
        }
        if (crossing < 0.0f || crossing >= best) continue;
        bool within = true;
        for (int other = 0; other < 3 && within; ++other) {
            if (other == axis) continue;
            float p = Axis(start, other) + Axis(d, other) * crossing;
            if (p < Axis(boxMin, other) - kParallelEpsilon || p > Axis(boxMax, other) + kParallelEpsilon)
                within = false;
        }
        if (!within) continue;
        best = crossing;
        bestFace = i;
    }
    if (t) *t = best;
    if (face) *face = bestFace;
    if (inside) return 2;
    return bestFace >= 0 ? 1 : 0;
}

void RotationZMatrix(Matrix4& out, float angle) { Matrix4RotationZ(out, angle); }

const Vec3* AxisNormal(int index) {
    if (index < 0 || index >= 6) return nullptr;
    return &kAxisNormals[index];
}

uint8_t InvokeOptionalPredicate(const OptionalPredicateRecord* record, const uint32_t* query) {
    if (!record || !record->predicate) return 1;
    return record->predicate(record->context, query);
}

uint8_t InvokeOptionalPredicateCopy(const OptionalPredicateRecord* record, const uint32_t* query) {
    uint32_t copy[8] = {};
    if (query) std::memcpy(copy, query, sizeof copy);
    return InvokeOptionalPredicate(record, copy);
}
