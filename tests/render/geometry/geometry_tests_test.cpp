#include "render/geometry/geometry_tests.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Vec3 GeometryTestsV(float x, float y, float z) { return MakeVec3(x, y, z); }
CentredBox UnitBox() { return CentredBox{GeometryTestsV(0, 0, 0), GeometryTestsV(1, 1, 1)}; }
Triangle Tri(Vec3 a, Vec3 b, Vec3 c) { return Triangle{{a, b, c}}; }

TEST(GeometryTests, BoxPointAndBoxBoxCases) {
    struct Case { Vec3 point; int inside; } points[] = {
        {GeometryTestsV(0, 0, 0), 1}, {GeometryTestsV(1, 1, 1), 1}, {GeometryTestsV(-1, 0.5f, 0), 1}, {GeometryTestsV(1.001f, 0, 0), 0}, {GeometryTestsV(0, 0, -2), 0},
    };
    for (const Case& c : points) EXPECT_EQ(PointInCentredBox(UnitBox(), c.point), c.inside) << c.point.x;

    struct BoxCase { Vec3 mn, mx; int disjoint; } boxes[] = {
        {GeometryTestsV(0, 0, 0), GeometryTestsV(2, 2, 2), 0},      // overlapping
        {GeometryTestsV(1, -1, -1), GeometryTestsV(3, 1, 1), 0},    // touching face counts as overlapping
        {GeometryTestsV(1.01f, 0, 0), GeometryTestsV(3, 1, 1), 1},  // apart on x
        {GeometryTestsV(-5, -5, -5), GeometryTestsV(5, 5, 5), 0},   // containing
        {GeometryTestsV(0, 0, 3), GeometryTestsV(0, 0, 4), 1},      // flat box apart on z
    };
    for (const BoxCase& c : boxes) EXPECT_EQ(BoxesDisjoint(UnitBox(), c.mn, c.mx), c.disjoint);

    EXPECT_EQ(TriangleInsideCentredBox(UnitBox(), Tri(GeometryTestsV(1, 1, 1), GeometryTestsV(-1, 0, 0), GeometryTestsV(0, -1, 1))), 1);
    EXPECT_EQ(TriangleInsideCentredBox(UnitBox(), Tri(GeometryTestsV(0, 0, 0), GeometryTestsV(2, 0, 0), GeometryTestsV(0, 1, 0))), 0);
}

TEST(GeometryTests, PlaneTests) {
    EXPECT_EQ(PointInFrontOf(GeometryTestsV(0, 0, 2), GeometryTestsV(0, 0, 0), GeometryTestsV(0, 0, 1)), 1);
    EXPECT_EQ(PointInFrontOf(GeometryTestsV(1, 0, 0), GeometryTestsV(0, 0, 0), GeometryTestsV(0, 0, 1)), 0);   // on the plane
    EXPECT_EQ(PointInFrontOf(GeometryTestsV(0, 0, 0), GeometryTestsV(0, 0, 0), GeometryTestsV(0, 0, 1)), 0);   // degenerate: the origin itself

    OccluderPlaneSet set{};
    EXPECT_EQ(PointInsidePlaneSet(set, GeometryTestsV(100, 0, 0)), 1);  // empty set
    set.count = -3;
    EXPECT_EQ(PointInsidePlaneSet(set, GeometryTestsV(100, 0, 0)), 1);
    set.count = 2;
    set.planes[0].normal = Vec3{1, 0, 0, 0};   // x >= 0
    set.planes[1].normal = Vec3{-1, 0, 0, -4}; // x <= 4
    EXPECT_EQ(PointInsidePlaneSet(set, GeometryTestsV(0, 0, 0)), 1);  // exactly on a plane
    EXPECT_EQ(PointInsidePlaneSet(set, GeometryTestsV(4, 0, 0)), 1);
    EXPECT_EQ(PointInsidePlaneSet(set, GeometryTestsV(4.5f, 0, 0)), 0);
    set.count = 1000;  // beyond the table: only the 32 entries are read, the last of them too
    EXPECT_EQ(PointInsidePlaneSet(set, GeometryTestsV(1, 0, 0)), 1);   // planes 2..31 are zero: 0 - 0 >= 0 holds
    set.planes[31].normal = Vec3{1, 0, 0, 2};  // x >= 2
    EXPECT_EQ(PointInsidePlaneSet(set, GeometryTestsV(1, 0, 0)), 0);
    set.planes[31].normal = Vec3{0, 0, 0, 0};
    set.count = 2;

    struct Case { Vec3 point, normal; int cuts; } cuts[] = {
        {GeometryTestsV(0, 0, 0), GeometryTestsV(0, 0, 1), 1},
        {GeometryTestsV(0, 0, 1), GeometryTestsV(0, 0, 1), 0},   // top face on the plane: those corners count as negative
        {GeometryTestsV(0, 0, -1), GeometryTestsV(0, 0, 1), 1},  // bottom face on the plane, the rest above
        {GeometryTestsV(0, 0, 5), GeometryTestsV(0, 0, 1), 0},
        {GeometryTestsV(0, 0, 0), GeometryTestsV(0, 0, 0), 0},   // no normal
    };
    for (const Case& c : cuts) EXPECT_EQ(PlaneCutsBox(UnitBox(), c.point, c.normal), c.cuts) << c.point.z;
}

TEST(GeometryTests, RayTriangleCases) {
    Triangle t = Tri(GeometryTestsV(0, 0, 0), GeometryTestsV(1, 0, 0), GeometryTestsV(0, 1, 0));
    struct Case { Vec3 origin, dir; int hit; float t; } cases[] = {
        {GeometryTestsV(0.25f, 0.25f, 1), GeometryTestsV(0, 0, -1), 1, 1.0f},
        {GeometryTestsV(0.25f, 0.25f, -1), GeometryTestsV(0, 0, 1), 1, 1.0f},   // two-sided
        {GeometryTestsV(0.25f, 0.25f, 1), GeometryTestsV(0, 0, 1), 1, -1.0f},   // the ray line: behind the origin still meets
        {GeometryTestsV(0, 0, 1), GeometryTestsV(0, 0, -1), 1, 1.0f},           // at a vertex
        {GeometryTestsV(0.5f, 0.5f, 1), GeometryTestsV(0, 0, -1), 1, 1.0f},     // on the hypotenuse
        {GeometryTestsV(0.6f, 0.6f, 1), GeometryTestsV(0, 0, -1), 0, 0},
        {GeometryTestsV(0, 0, 1), GeometryTestsV(1, 0, 0), 0, 0},               // parallel to the plane
    };
    for (const Case& c : cases) {
        float tt = 99.0f;
        EXPECT_EQ(RayTriangleIntersection(t, c.origin, c.dir, &tt), c.hit) << c.origin.x << " " << c.dir.z;
        if (c.hit) {
            EXPECT_NEAR(tt, c.t, 1e-5f);
        }
    }
    Triangle degenerate = Tri(GeometryTestsV(0, 0, 0), GeometryTestsV(1, 0, 0), GeometryTestsV(2, 0, 0));
    EXPECT_EQ(RayTriangleIntersection(degenerate, GeometryTestsV(0.5f, 0, 1), GeometryTestsV(0, 0, -1), nullptr), 0);
}

TEST(GeometryTests, TriangleBoxOverlapCases) {
    struct Case { Triangle t; int overlaps; } cases[] = {
        {Tri(GeometryTestsV(-2, -2, 0), GeometryTestsV(2, -2, 0), GeometryTestsV(0, 2, 0)), 1},         // cuts through the middle
        {Tri(GeometryTestsV(0, 0, 0), GeometryTestsV(0.1f, 0, 0), GeometryTestsV(0, 0.1f, 0)), 1},      // inside
        {Tri(GeometryTestsV(3, 3, 3), GeometryTestsV(4, 3, 3), GeometryTestsV(3, 4, 3)), 0},            // bounding boxes apart
        {Tri(GeometryTestsV(-2, -2, 5), GeometryTestsV(2, -2, 5), GeometryTestsV(0, 2, 5)), 0},         // plane above the box
        {Tri(GeometryTestsV(1.5f, 0, -5), GeometryTestsV(1.5f, 0, 5), GeometryTestsV(5, 4, 0)), 0},     // only an edge axis separates them
        {Tri(GeometryTestsV(0, 0, 0), GeometryTestsV(1, 1, 1), GeometryTestsV(2, 2, 2)), 0},            // no area: no plane
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(TriangleOverlapsBox(UnitBox(), cases[i].t), cases[i].overlaps) << i;
}

TEST(GeometryTests, SegmentPlaneCases) {
    float s = -1;
    EXPECT_EQ(SegmentPlaneIntersection(&s, GeometryTestsV(0, 0, 0), GeometryTestsV(0, 0, 1), GeometryTestsV(0, 0, 3), GeometryTestsV(0, 0, -1)), 1);
    EXPECT_NEAR(s, 0.25f, 1e-6f);  // from B (0) to A (1)
    EXPECT_GT(s, 0.0f);
    EXPECT_LT(s, 1.0f);
    s = -1;
    EXPECT_EQ(SegmentPlaneIntersection(&s, GeometryTestsV(0, 0, 0), GeometryTestsV(0, 0, 1), GeometryTestsV(0, 0, 3), GeometryTestsV(0, 0, 1)), 0);
    EXPECT_EQ(s, 0.0f);
    // Two ends so near the plane that their sides differ with no height between them: no division by zero.
    EXPECT_EQ(SegmentPlaneIntersection(&s, GeometryTestsV(0, 0, 0), GeometryTestsV(0, 0, 1), GeometryTestsV(0, 0, 1e-5f), GeometryTestsV(1, 0, 1e-5f)), 0);
    EXPECT_EQ(s, 0.0f);
}

TEST(GeometryTests, SegmentBoxCases) {
    Vec3 mn = GeometryTestsV(-1, -1, -1), mx = GeometryTestsV(1, 1, 1);
    struct Case { Vec3 a, b; int hit; float t; } cases[] = {
        {GeometryTestsV(-3, 0, 0), GeometryTestsV(3, 0, 0), 1, 1.0f / 3.0f},
        {GeometryTestsV(0, 0, 0), GeometryTestsV(3, 0, 0), 1, 0.0f},             // starts inside
        {GeometryTestsV(-3, 2, 0), GeometryTestsV(3, 2, 0), 0, 0},
        {GeometryTestsV(-3, 1, 0), GeometryTestsV(3, 1, 0), 1, 1.0f / 3.0f},     // along a face: inside that slab
        {GeometryTestsV(-3, 1.00001f, 0), GeometryTestsV(3, 1.00001f, 0), 0, 0}, // just beyond the face
        {GeometryTestsV(-3, 0, 0), GeometryTestsV(-1, 0, 0), 1, 1.0f},           // the end touches the box
        {GeometryTestsV(0.5f, 0.5f, 0.5f), GeometryTestsV(0.5f, 0.5f, 0.5f), 1, 0.0f},  // a point inside
        {GeometryTestsV(2, 2, 2), GeometryTestsV(2, 2, 2), 0, 0},                // a point outside
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        float t = -1;
        EXPECT_EQ(SegmentBoxIntersection(mn, mx, cases[i].a, cases[i].b, &t), cases[i].hit) << i;
        if (cases[i].hit) {
            EXPECT_NEAR(t, cases[i].t, 1e-5f) << i;
        }
    }
}

TEST(GeometryTests, SegmentBoxFaceCases) {
    Vec3 mn = GeometryTestsV(-1, -1, -1), mx = GeometryTestsV(1, 1, 1);
    struct Case { Vec3 a, b; int result, face; float t; } cases[] = {
        {GeometryTestsV(-3, 0, 0), GeometryTestsV(3, 0, 0), 1, 1, 1.0f / 3.0f},    // enters through -x
        {GeometryTestsV(0, 5, 0), GeometryTestsV(0, -5, 0), 1, 2, 0.4f},           // enters through +y
        {GeometryTestsV(0, 0, 0), GeometryTestsV(0, 0, 4), 2, 4, 0.25f},           // from inside: leaves through +z
        {GeometryTestsV(0, 0, 0), GeometryTestsV(0, 0, 0.5f), 2, -1, 1.0f},        // from inside, never leaves
        {GeometryTestsV(-3, 3, 0), GeometryTestsV(3, 3, 0), 0, -1, 1.0f},          // misses
        {GeometryTestsV(-3, 1, 0), GeometryTestsV(3, 1, 0), 1, 1, 1.0f / 3.0f},    // grazing the top face
        {GeometryTestsV(-2, 0, 0), GeometryTestsV(-1, 0, 0), 0, -1, 1.0f},         // the end on a face is not below t = 1
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        float t = -1;
        int face = 99;
        EXPECT_EQ(SegmentBoxFaceHit(mn, mx, cases[i].a, cases[i].b, &t, &face), cases[i].result) << i;
        EXPECT_EQ(face, cases[i].face) << i;
        EXPECT_NEAR(t, cases[i].t, 1e-5f) << i;
    }
}

uint8_t Answer(void* context, const uint32_t* query) { return uint8_t(*static_cast<int*>(context) + query[7]); }

TEST(GeometryTests, TablesMatricesAndPredicates) {
    EXPECT_EQ(AxisNormal(-1), nullptr);
    EXPECT_EQ(AxisNormal(6), nullptr);
    ASSERT_NE(AxisNormal(3), nullptr);
    EXPECT_EQ(AxisNormal(3)->y, -1.0f);
    EXPECT_EQ(AxisNormal(4)->z, 1.0f);

    Matrix4 m;
    RotationZMatrix(m, 0.5f);
    EXPECT_FLOAT_EQ(m.m[0][0], std::cos(0.5f));
    EXPECT_FLOAT_EQ(m.m[0][1], std::sin(0.5f));
    EXPECT_FLOAT_EQ(m.m[1][0], -std::sin(0.5f));
    EXPECT_FLOAT_EQ(m.m[2][2], 1.0f);

    uint32_t query[8] = {0, 0, 0, 0, 0, 0, 0, 2};
    int base = 5;
    OptionalPredicateRecord none, some{Answer, &base};
    EXPECT_EQ(InvokeOptionalPredicate(nullptr, query), 1);
    EXPECT_EQ(InvokeOptionalPredicate(&none, query), 1);
    EXPECT_EQ(InvokeOptionalPredicate(&some, query), 7);
    EXPECT_EQ(InvokeOptionalPredicateCopy(&some, query), 7);
}

}  // namespace
