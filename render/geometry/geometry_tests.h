#pragma once
// Small, allocation-free geometric tests shared by the renderer and the game. Every test returns 0 or 1
// (some add a parameter through an out argument) and changes nothing else. The w of every Vec3 is not read.
#include <cstdint>

#include "app/core/maths.h"

// A box given by its centre and its half extents.
struct CentredBox {
    Vec3 centre;
    Vec3 halfExtents;
};

struct Triangle {
    Vec3 p[3];
};

// A point p is in front of a plane when normal . p - d >= 0, with d = normal . point.
struct OccluderPlane {
    Vec4 point;   // w = 1
    Vec3 normal;  // w is the distance d
};

struct OccluderPlaneSet {
    static constexpr int kMaxPlanes = 32;
    int32_t count = 0;
    OccluderPlane planes[kMaxPlanes];
};

// Optional predicate of a query record: the callback's byte answers, a record without one answers 1.
using OptionalPredicateFunc = uint8_t (*)(void* context, const uint32_t* query);
struct OptionalPredicateRecord {
    OptionalPredicateFunc predicate = nullptr;
    void* context = nullptr;
};

int PointInCentredBox(const CentredBox& box, const Vec3& point);
// 1 when the boxes are apart on some axis; a touching face counts as overlapping.
int BoxesDisjoint(const CentredBox& box, const Vec3& boxMin, const Vec3& boxMax);
int TriangleInsideCentredBox(const CentredBox& box, const Triangle& triangle);
int PointInFrontOf(const Vec3& point, const Vec3& origin, const Vec3& direction);
// Counts above the table's 32 entries test the 32 that exist.
int PointInsidePlaneSet(const OccluderPlaneSet& set, const Vec3& point);
// A corner on the plane counts as the negative side.
int PlaneCutsBox(const CentredBox& box, const Vec3& planePoint, const Vec3& planeNormal);
// Two-sided; t is along the ray line and may be negative.
int RayTriangleIntersection(const Triangle& triangle, const Vec3& origin, const Vec3& direction, float* t);
// A triangle without area has no plane and overlaps nothing.
int TriangleOverlapsBox(const CentredBox& box, const Triangle& triangle);
// s is the crossing's fraction from B (0) to A (1).
int SegmentPlaneIntersection(float* s, const Vec3& planePoint, const Vec3& planeNormal, const Vec3& a,
                             const Vec3& b);
int SegmentBoxIntersection(const Vec3& boxMin, const Vec3& boxMax, const Vec3& start, const Vec3& end,
                           float* t);
// 2 when the start is inside (then the exit face is found), 1 when a face is hit, else 0; face -1 and
// t 1 when none.
int SegmentBoxFaceHit(const Vec3& boxMin, const Vec3& boxMax, const Vec3& start, const Vec3& end, float* t,
                      int* face);
void RotationZMatrix(Matrix4& out, float angle);
// Unit normals +x, -x, +y, -y, +z, -z; null for an index outside 0..5.
const Vec3* AxisNormal(int index);
uint8_t InvokeOptionalPredicate(const OptionalPredicateRecord* record, const uint32_t* query);
uint8_t InvokeOptionalPredicateCopy(const OptionalPredicateRecord* record, const uint32_t* query);
