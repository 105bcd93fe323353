#include <gtest/gtest.h>

#include <cmath>

#include "../map_fixture.h"
#include "world/spatial/editor_view.h"

namespace {

Vec3 P(float x, float y, float z) { return MakeVec3(x, y, z); }

void ExpectVec(const Vec3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

using EditorView = MapFixture;

TEST_F(EditorView, CameraBasisAndItsFallbacks) {
    struct Case {
        Vec3 eye, target, up, f, s, u;
    } cases[] = {
        {P(100, 0, 0), P(0, 0, 0), P(0, 0, 1), P(1, 0, 0), P(0, 1, 0), P(0, 0, 1)},
        {P(0, 0, 0), P(0, 0, 0), P(0, 0, 1), P(1, 0, 0), P(0, 1, 0), P(0, 0, 1)},     // eye on the target
        {P(0, 0, 50), P(0, 0, 0), P(0, 0, 1), P(0, 0, 1), P(0, 1, 0), P(-1, 0, 0)},  // up along the view
    };
    for (const Case& c : cases) {
        map->SetEditorCamera(Vec4{c.eye.x, c.eye.y, c.eye.z, 7.0f}, c.target, c.up, 1.5707964f, 1.0f, P(0, 0, 0));
        const ZWEditorView& v = map->m_editorView;
        ExpectVec(v.forward, c.f.x, c.f.y, c.f.z);
        ExpectVec(v.side, c.s.x, c.s.y, c.s.z);
        ExpectVec(v.up, c.u.x, c.u.y, c.u.z);
        EXPECT_EQ(v.eye.w, 7.0f);
    }
}

TEST_F(EditorView, ProjectionOfPointsAndTheOffset) {
    const Vec3 target = P(10, 20, 30);
    const Vec3 offset = P(5, -3, 2);
    map->SetEditorCamera(Vec4{110, 20, 30, 0}, target, P(0, 0, 1), 1.5707964f, 2.0f, offset);
    const ZWEditorView& v = map->m_editorView;
    EXPECT_NEAR(v.inverseScaleX, 2.0f, 1e-5f);
    EXPECT_NEAR(v.inverseScaleY, 1.0f, 1e-5f);
    // World offset 5 side + (-3) up + 2 forward, with side (0, 1, 0), up (0, 0, 1), forward (1, 0, 0).
    ExpectVec(v.cameraPoint, 8, 15, 33);
    ExpectVec(v.shiftedEye, 108, 15, 33);
    // The product is view x projection.
    const Vec3 p = P(40, 60, -10);
    Vec4 viewPoint = TransformPoint4(v.view, p);
    Vec4 viaBoth = TransformPoint4(v.projection, P(viewPoint.x, viewPoint.y, viewPoint.z));
    Vec4 direct = TransformPoint4(v.viewProjection, p);
    EXPECT_NEAR(direct.x, viaBoth.x, 1e-3f);
    EXPECT_NEAR(direct.z, viaBoth.z, 1e-3f);
    EXPECT_NEAR(direct.w, viaBoth.w, 1e-3f);

    // Without an offset: the target has clip x, y and w 0, so it lands mid-screen scaled by 100000.
    map->SetEditorCamera(Vec4{110, 20, 30, 0}, target, P(0, 0, 1), 1.5707964f, 1.0f, P(0, 0, 0));
    struct Case {
        Vec3 point;
        float x, y, z, w;
    } cases[] = {
        {target, -320, 240, -10, 0},
        {P(110, 20, 30), -320, 240, 90, 100},  // 100 along the forward axis
        {P(110, 70, 30), -160, 240, 90, 100},  // and 50 to the side: a quarter screen right
        {P(110, 20, 80), -320, 360, 90, 100},  // and 50 up
    };
    for (const Case& c : cases) {
        Vec4 q = {c.point.x, c.point.y, c.point.z, 1};
        map->ProjectToScreen(q, 640, 480);
        EXPECT_NEAR(q.x, c.x, 1e-3f);
        EXPECT_NEAR(q.y, c.y, 1e-3f);
        EXPECT_NEAR(q.z, c.z, 1e-3f);
        EXPECT_NEAR(q.w, c.w, 1e-3f);
    }
}

TEST(EditorRays, NearestPointOnLineAndSmallHelpers) {
    Vec3 out;
    EXPECT_NEAR(NearestPointOnLineToRay(P(0, 0, 0), P(1, 0, 0), P(5, 3, 10), &out, P(0, 0, -1)), 5.0f, 1e-5f);
    ExpectVec(out, 5, 0, 0);
    EXPECT_EQ(out.w, 0.0f);
    // A line parallel to the ray: -1 and the point one step before lineA.
    EXPECT_EQ(NearestPointOnLineToRay(P(2, 3, 4), P(2, 3, 6), P(0, 0, 0), &out, P(0, 0, 1)), -1.0f);
    ExpectVec(out, 2, 3, 2);
    EXPECT_FLOAT_EQ(InverseLerp(15, 10, 30), 0.25f);
    Matrix4 m;
    Matrix4Identity(m);
    m.m[2][3] = 1.0f, m.m[3][3] = 0.0f;
    Vec4 r = TransformPoint4(m, P(1, 2, 3));
    EXPECT_EQ(r.w, 3.0f);
}

TEST(EditorRays, OrientedRectangle) {
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* what;
        Vec3 normal, dir, start, axisU, axisV;
        int hit;
        float t;
    } cases[] = {
        {"head-on", P(0, 0, 1), P(0, 0, -1), P(1, 1, 10), P(1, 0, 0), P(0, 1, 0), 1, 10},
        {"reversed normal", P(0, 0, -1), P(0, 0, -2), P(1, 1, 10), P(1, 0, 0), P(0, 1, 0), 1, 5},
        {"behind", P(0, 0, 1), P(0, 0, 1), P(1, 1, 10), P(1, 0, 0), P(0, 1, 0), 0, 0},
        {"parallel", P(0, 0, 1), P(1, 0, 0), P(-50, 0, 0), P(1, 0, 0), P(0, 1, 0), 0, 0},
        {"on the border", P(0, 0, 1), P(0, 0, -1), P(2, 0, 10), P(1, 0, 0), P(0, 1, 0), 0, 0},
        {"outside", P(0, 0, 1), P(0, 0, -1), P(0, 4, 10), P(1, 0, 0), P(0, 1, 0), 0, 0},
        {"slanted plane", P(s, 0, s), P(-1, 0, 0), P(10, 0, 0), P(s, 0, -s), P(0, 1, 0), 1, 10},
    };
    for (const Case& c : cases) {
        Vec3 point;
        float t = -7.0f;
        int hit = RayHitsOrientedRect(c.normal, c.dir, P(0, 0, 0), c.start, c.axisU, c.axisV, 2, 3, &point, &t);
        EXPECT_EQ(hit, c.hit) << c.what;
        if (hit) {
            EXPECT_NEAR(t, c.t, 1e-4f) << c.what;
            ExpectVec(point, c.start.x + c.dir.x * c.t, c.start.y + c.dir.y * c.t, c.start.z + c.dir.z * c.t);
        }
        EXPECT_EQ(RayHitsOrientedRect(c.normal, c.dir, P(0, 0, 0), c.start, c.axisU, c.axisV, 2, 3, nullptr, nullptr),
                  c.hit);
    }
}

TEST(EditorRays, BoxSphereAndEllipsoid) {
    const ZWOrientedBox box = {P(0, 0, 0), {P(1, 0, 0), P(0, 1, 0), P(0, 0, 1)}, {10, 20, 30}};
    float t = 0;
    EXPECT_TRUE(RayHitsOrientedBox(box, {P(-50, 0, 0), P(1, 0, 0)}, &t));
    EXPECT_NEAR(t, 40, 1e-4f);
    EXPECT_TRUE(RayHitsOrientedBox(box, {P(0, 0, 0), P(0, 0, 1)}, &t));  // from inside: the exit face
    EXPECT_NEAR(t, 30, 1e-4f);
    EXPECT_FALSE(RayHitsOrientedBox(box, {P(-50, 25, 0), P(1, 0, 0)}, &t));
    EXPECT_FALSE(RayHitsOrientedBox(box, {P(-50, 0, 0), P(-1, 0, 0)}, nullptr));

    struct SphereCase {
        Vec3 centre;
        float radius;
        int overlaps;
    } spheres[] = {{P(0, 0, 0), 0.1f, 1}, {P(13, 0, 0), 3.5f, 1}, {P(13, 0, 0), 3.0f, 0}, {P(13, 24, 0), 5.1f, 1},
                   {P(13, 24, 0), 4.9f, 0}};
    for (const SphereCase& c : spheres)
        EXPECT_EQ(SphereOverlapsBox(P(10, 20, 30), P(-10, -20, -30), c.centre, c.radius), c.overlaps);

    struct EllipsoidCase {
        Vec3 start, dir;
        float rx, ry, rz;
        int hit;
        float distance;
    } ellipsoids[] = {
        {P(-100, 0, 0), P(1, 0, 0), 20, 5, 5, 1, 80},
        {P(-100, 0, 0), P(2, 0, 0), 20, 5, 5, 1, 80},    // the length of the direction does not matter
        {P(0, -100, 0), P(0, 1, 0), 20, 5, 5, 1, 95},
        {P(-100, 6, 0), P(1, 0, 0), 20, 5, 5, 0, 0},     // passes beside
        {P(100, 0, 0), P(1, 0, 0), 20, 5, 5, 0, 0},      // behind the start
        {P(0, 0, 0), P(0, 0, 1), 20, 5, 5, 1, 0},        // from inside
        {P(0, 0, -10), P(0, 0, 1), 0, 0, 0, 1, 9},       // radius 0 counts as 1
        {P(-100, 0, 0), P(0, 0, 0), 20, 5, 5, 0, 0},     // no direction
    };
    for (const EllipsoidCase& c : ellipsoids) {
        float d = -1;
        EXPECT_EQ(RayHitsEllipsoid(P(0, 0, 0), c.dir, &d, c.start, c.rx, c.ry, c.rz), c.hit);
        if (c.hit) {
            EXPECT_NEAR(d, c.distance, 1e-3f);
        }
    }
}

TEST(EditorRays, SegmentInAQuadsPlaneIsTestedAtItsStart) {
    const Vec3 floor[4] = {P(0, 0, 5), P(100, 0, 5), P(0, 100, 5), P(100, 100, 5)};
    float t = -1;
    EXPECT_TRUE(SegmentHitsQuadXY(floor, P(50, 50, 5), P(80, 50, 5), &t));
    EXPECT_EQ(t, 0.0f);
    EXPECT_FALSE(SegmentHitsQuadXY(floor, P(150, 50, 5), P(50, 50, 5), &t));
    const Vec3 wall[4] = {P(0, 0, 0), P(0, 100, 0), P(0, 0, 50), P(0, 100, 50)};
    EXPECT_TRUE(SegmentHitsQuadUpright(wall, P(-10, 50, 25), P(10, 50, 25), &t));
    EXPECT_NEAR(t, 0.5f, 1e-6f);
    EXPECT_FALSE(SegmentHitsQuadUpright(wall, P(-10, 50, 60), P(10, 50, 60), &t));
}

}  // namespace
