// View volumes and bounds tests, and the caustic clock's frame choice.
#include <gtest/gtest.h>

#include <cstring>

#include "render/batch/scene_submission.h"
#include "render/lighting/caustics.h"
#include "render/lighting/view_volume.h"
#include "render/view.h"

namespace {

Matrix4 Perspective() {
    Matrix4 p;
    BuildPerspectiveMatrix(p, 0.7853982f, 1.0f, 1.0f, 1000.0f);
    return p;
}

TEST(ViewVolume, PlanesAreBuiltOncePerProjectionAndSpheresTouchingCountInside) {
    ViewVolume v = {};
    Matrix4Identity(v.view);
    BuildViewVolumePlanes(v, Perspective());
    // Normalised planes: the near plane faces +z.
    EXPECT_NEAR(v.planes[0][2], 1.0f, 1e-5f);
    v.planes[0][3] = 123.0f;
    BuildViewVolumePlanes(v, Perspective());
    EXPECT_EQ(v.planes[0][3], 123.0f) << "the same projection leaves the planes as the owner changed them";
    BuildViewVolumePlanes(v, Perspective());
    v.planes[0][3] = 0.0f;
    // Plane 0 is z >= 0 now: a sphere of radius 2 at z = -2 touches it from outside.
    EXPECT_EQ(IsSphereInViewVolume(v, 2.0f, 0, 0, -2.0f), 1);
    EXPECT_EQ(IsSphereInViewVolume(v, 2.0f, 0, 0, -2.5f), 0);
    EXPECT_EQ(IsSphereInViewVolume(v, 1.0f, 0, 0, 50.0f), 1);
}

TEST(ViewVolume, BoxesAgainstTheSubmissionAndThroughMatrices) {
    SetViewCamera(MakeVec3(0, 0, 0), MakeVec3(1, 0, 0), MakeVec3(0, 0, -1));
    BeginSceneSubmission();
    EXPECT_EQ(IsBoxInSubmissionFrustum(MakeVec3(90, -10, -10), MakeVec3(110, 10, 10)), 1);
    EXPECT_EQ(IsBoxInSubmissionFrustum(MakeVec3(-110, -10, -10), MakeVec3(-90, 10, 10)), 0);
    Matrix4 m;
    Matrix4Identity(m);
    m.m[3][0] = 5;
    Vec3 corners[8];
    TransformBoxCorners(corners, m, MakeVec3(0, 0, 0), MakeVec3(1, 2, 3));
    EXPECT_EQ(corners[1].x, 6.0f);
    EXPECT_EQ(corners[2].y, 2.0f);
    EXPECT_EQ(corners[4].z, 3.0f);
    EXPECT_EQ(corners[7].w, 0.0f);
    // A box with min above max stays so.
    Vec3 hi = MakeVec3(0, 0, 0), lo = MakeVec3(2, 2, 2);
    TransformAabb(m, hi, lo);
    EXPECT_GT(lo.x, hi.x);
    EXPECT_FLOAT_EQ(lo.x, 7.0f);
}

TEST(Caustics, FramesFollowTheClockAndWrapEvery096Seconds) {
    CausticSet set;
    for (int i = 0; i < kCausticFrames; ++i) set.frames[i] = 100 + i;
    struct Case {
        float time;
        int32_t frame;
    } cases[] = {{0.02f, 0}, {0.04f, 1}, {0.97f, 0}, {0.03f, 0}, {0.5f, 16}, {1.0f, 1}};
    for (const Case& c : cases) {
        set.time = c.time;
        EXPECT_EQ(CausticFrameIndex(set), c.frame) << c.time;
        EXPECT_EQ(GetCausticFrame(set), 100 + c.frame) << c.time;
    }
    AdvanceCausticTime(set, 0.1f);
    EXPECT_NEAR(set.time, 1.1f, 1e-5f);
    ResetCausticSet(set);
    EXPECT_EQ(set.loadPending, 1);
    EXPECT_EQ(set.frames[7], 0);
}

}  // namespace
