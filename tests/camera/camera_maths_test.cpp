#include "camera/camera_maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/view.h"

TEST(CameraMaths, SmoothingSteps) {
    struct Case {
        float dt, position, target, velocity, rate;
        float wantPosition, wantVelocity;
    } cases[] = {
        {0.5f, 10.0f, 0.0f, 4.0f, 0.0f, 12.0f, 4.0f},  // rate 0: moves freely by velocity x dt
        {0.0f, 10.0f, 0.0f, 4.0f, 1.0f, 10.0f, 4.0f},  // no time: no change
        {1.0f, 1e-36f, 0.0f, 0.0f, 0.0f, 1e-36f, 0.0f},
        {1.0f, 1e-39f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},  // below the smallest normal: 0
    };
    for (const Case& c : cases) {
        float p = c.position, v = c.velocity;
        SmoothCD(c.dt, &p, c.target, &v, c.rate);
        EXPECT_FLOAT_EQ(p, c.wantPosition);
        EXPECT_FLOAT_EQ(v, c.wantVelocity);
    }
    // A damped step approaches the target without passing it; the vector form matches per component.
    float p = 100.0f, v = 0.0f;
    SmoothCD(1.0f / 30.0f, &p, 0.0f, &v, 0.1f);
    EXPECT_GT(p, 0.0f);
    EXPECT_LT(p, 100.0f);
    Vec3 pv = MakeVec3(100, -100, 0), vv = MakeVec3(0, 0, 0);
    SmoothCDVec3(&pv, &vv, MakeVec3(0, 0, 0), 0.1f, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(pv.x, p);
    EXPECT_FLOAT_EQ(pv.y, -p);
    EXPECT_FLOAT_EQ(vv.x, v);
}

TEST(CameraMaths, SphericalCoordinatesUseUpTowardsMinusZ) {
    SphericalCoords s = VectorToSpherical(MakeVec3(1, 0, 0));
    EXPECT_FLOAT_EQ(s.radius, 1.0f);
    EXPECT_FLOAT_EQ(s.azimuth, 0.0f);
    EXPECT_NEAR(s.elevation, 0.0f, 1e-5f);
    struct Case {
        SphericalCoords in;
        Vec3 want;
    } cases[] = {
        {{1, 0, 90}, MakeVec3(0, 0, -1)},  // straight up
        {{2, 90, 0}, MakeVec3(0, 2, 0)},
        {{1, 180, -90}, MakeVec3(0, 0, 1)},  // straight down
    };
    for (const Case& c : cases) {
        Vec3 v = SphericalToVector(c.in);
        EXPECT_NEAR(v.x, c.want.x, 1e-5f);
        EXPECT_NEAR(v.y, c.want.y, 1e-5f);
        EXPECT_NEAR(v.z, c.want.z, 1e-5f);
        SphericalCoords back = VectorToSpherical(v);
        EXPECT_NEAR(back.radius, c.in.radius, 1e-5f);
        EXPECT_NEAR(back.elevation, c.in.elevation, 1e-3f);
    }
}

TEST(CameraMaths, VectorHelpers) {
    // A unit vector whose dot product with itself rounds above 1.
    Vec3 a = {};
    for (int i = 1; i < 10000 && !(Vec3Dot(a, a) > 1.0f); ++i)
        a = Vec3Normalise(MakeVec3(std::cos(i * 0.001f), std::sin(i * 0.001f), 0.3f));
    ASSERT_GT(Vec3Dot(a, a), 1.0f);
    EXPECT_EQ(AngleBetweenDeg(a, a), 0.0f);
    EXPECT_NEAR(AngleBetweenDeg(MakeVec3(1, 0, 0), MakeVec3(0, 1, 0)), 90.0f, 1e-4f);
    Vec3 l = LerpVec3(MakeVec3(0, 0, 0), MakeVec3(10, 20, 30), 0.5f);
    EXPECT_EQ(l.y, 10.0f);
    EXPECT_EQ(l.w, 0.0f);
    // x-y numerator over the three-dimensional squared length.
    EXPECT_FLOAT_EQ(ProjectOntoSegmentXY(MakeVec3(0, 0, 0), MakeVec3(10, 0, 10), MakeVec3(5, 3, 99)), 50.0f / 200.0f);
}

TEST(CameraMaths, FrustumPlanesByMaskFaceInwards) {
    Vec3 eye = MakeVec3(0, 0, 0), forward = MakeVec3(2, 0, 0), up = MakeVec3(0, 0, -1);
    VolumePlane planes[6];
    EXPECT_EQ(BuildFrustumPlanes(eye, forward, up, 0.785398f, 4.0f / 3.0f, 0, planes), 0);
    ASSERT_EQ(BuildFrustumPlanes(eye, forward, up, 0.785398f, 4.0f / 3.0f, 3, planes), 2);
    EXPECT_FLOAT_EQ(planes[0].plane.nx, 1.0f);  // near first
    EXPECT_FLOAT_EQ(planes[0].point.x, CurrentView.nearDistance);
    EXPECT_FLOAT_EQ(planes[1].plane.nx, -1.0f);
    EXPECT_FLOAT_EQ(planes[1].point.x, CurrentView.farDistance);

    ASSERT_EQ(BuildFrustumPlanes(eye, forward, up, 0.785398f, 4.0f / 3.0f, 63, planes), 6);
    struct Point {
        Vec3 p;
        bool inside;
    } points[] = {{MakeVec3(100, 0, 0), true},    {MakeVec3(0.5f, 0, 0), false}, {MakeVec3(40000, 0, 0), false},
                  {MakeVec3(100, 0, -60), false}, {MakeVec3(100, 0, 60), false}, {MakeVec3(100, 200, 0), false},
                  {MakeVec3(100, -200, 0), false}};
    for (const Point& pt : points) {
        bool in = true;
        for (const VolumePlane& p : planes) in = in && PlaneDistance(p.plane, pt.p) >= 0.0f;
        EXPECT_EQ(in, pt.inside) << pt.p.x << " " << pt.p.y << " " << pt.p.z;
    }
    // Top (mask 4) is the side towards up (-z), right (16) the screen's right (-y for a look along +x).
    ASSERT_EQ(BuildFrustumPlanes(eye, forward, up, 0.785398f, 4.0f / 3.0f, 4 | 16, planes), 2);
    EXPECT_LT(PlaneDistance(planes[0].plane, MakeVec3(100, 0, -60)), 0.0f);
    EXPECT_LT(PlaneDistance(planes[1].plane, MakeVec3(100, -200, 0)), 0.0f);

    float r = NearPlaneRadius(0.785398f);
    float h = std::tan(0.785398f * 0.5f) * CurrentView.nearDistance, w = h * CurrentView.aspect;
    EXPECT_NEAR(r, std::sqrt(1.0f + h * h + w * w), 1e-5f);
}

TEST(CameraMaths, BoxPlanesInTheirFaceOrder) {
    VolumePlane planes[6];
    BuildBoxPlanes(MakeVec3(10, 20, 30), MakeVec3(1, 2, 3), planes);
    const float normals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    const float points[6][3] = {{11, 20, 30}, {9, 20, 30}, {10, 22, 30}, {10, 18, 30}, {10, 20, 33}, {10, 20, 27}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(planes[i].plane.nx, normals[i][0]);
        EXPECT_EQ(planes[i].plane.ny, normals[i][1]);
        EXPECT_EQ(planes[i].plane.nz, normals[i][2]);
        EXPECT_EQ(planes[i].point.x, points[i][0]);
        EXPECT_EQ(planes[i].point.y, points[i][1]);
        EXPECT_EQ(planes[i].point.z, points[i][2]);
        EXPECT_GT(PlaneDistance(planes[i].plane, MakeVec3(10, 20, 30)), 0.0f);
    }
    BuildCubePlanes(MakeVec3(0, 0, 0), 5.0f, planes);
    EXPECT_EQ(planes[5].point.z, -5.0f);
}

namespace {

struct CastLog {
    std::vector<float> radii;
    std::vector<uint32_t> filters;
    int rayCasters = 0;
    int frees = 0;
};
CastLog* g_log = nullptr;
int g_worldToken = 0;

class CameraCollisionRecords : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_CameraCastHooks;
        g_log = &log;
        g_CameraCastHooks.makeCaster = [](CameraCaster* c, float radius, uint32_t filter, int dither) {
            g_log->radii.push_back(radius);
            g_log->filters.push_back(filter);
            *c = {&g_worldToken, &g_worldToken, filter, dither};
            return 1;
        };
        g_CameraCastHooks.makeRayCaster = [](CameraCaster* c, uint32_t filter, int dither) {
            ++g_log->rayCasters;
            *c = {&g_worldToken, nullptr, filter, dither};
            return 1;
        };
        g_CameraCastHooks.freeCaster = [](CameraCaster* c) {
            ++g_log->frees;
            c->phantom = nullptr;
        };
    }
    void TearDown() override { g_CameraCastHooks = saved; }
    CameraCastHooks saved = {};
    CastLog log;
};

}  // namespace

TEST_F(CameraCollisionRecords, PhantomAndRayRecordsAreMadeOnceOnLayerNineteen) {
    CameraPhantomRecord phantom = {};
    CreateCameraPhantom(phantom, 20.0f, 3, 77, 1);
    CreateCameraPhantom(phantom, 50.0f, 4, 78, 0);  // has a world: nothing
    ASSERT_EQ(log.radii.size(), 1u);
    EXPECT_EQ(log.radii[0], 20.0f);
    EXPECT_EQ(log.filters[0], (3u << 16) | 19u);
    EXPECT_EQ(phantom.userValue, 77u);
    EXPECT_EQ(phantom.caster.ditherMode, 1);
    RemoveCameraPhantom(phantom);
    EXPECT_EQ(log.frees, 1);
    EXPECT_EQ(phantom.caster.world, nullptr);
    RemoveCameraPhantom(phantom);  // none left: nothing
    EXPECT_EQ(log.frees, 1);
    CreateCameraPhantom(phantom, 30.0f, 0, 1, 0);  // gone, so made again
    EXPECT_EQ(log.radii.size(), 2u);

    CameraCastRecord ray = {};
    InitCameraCastRecord(ray, 2, 1);
    InitCameraCastRecord(ray, 5, 0);
    EXPECT_EQ(log.rayCasters, 1);
    EXPECT_EQ(ray.set, 1);
    EXPECT_EQ(ray.caster.filterInfo, (2u << 16) | 19u);
    EXPECT_EQ(ray.caster.phantom, nullptr);

    // Without the physics hooks nothing is made.
    g_CameraCastHooks = {};
    CameraPhantomRecord none = {};
    CreateCameraPhantom(none, 20.0f, 0, 0, 0);
    EXPECT_EQ(none.caster.world, nullptr);
}
