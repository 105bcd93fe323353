#include "render/view.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Vec3 V(float x, float y, float z) { return MakeVec3(x, y, z); }

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        CurrentView = KLViewState();
        ViewHoldSwitches = ViewHoldSwitchSet();
        SetViewCamera(V(0, 0, 0), V(0, 0, 1), V(0, 1, 0));
    }
    // A held or locked view would keep later tests of this program from setting their cameras.
    void TearDown() override {
        CurrentView = KLViewState();
        ViewHoldSwitches = ViewHoldSwitchSet();
    }
};

void ExpectInwardNormals() {
    Vec3 inside = MakeVec3(0, 0, 0);
    for (const Vec3& c : CurrentView.corners) inside = Vec3Add(inside, c);
    inside = Vec3Scale(inside, 0.125f);
    for (int i = 0; i < 6; ++i) {
        const KLFrustumPlaneRecord& p = CurrentView.planes[i];
        EXPECT_NEAR(Vec3Length(p.normal), 1.0f, 1e-4f) << i;
        EXPECT_GT(Vec3Dot(p.normal, Vec3Sub(inside, p.point)), 0.0f) << "plane " << i;
    }
}

TEST_F(ViewTest, LookAtMatrices) {
    Matrix4 m;
    BuildLookAtMatrix(V(0, 0, 1), m, V(0, 0, 0), V(0, 1, 0));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f) << r << c;

    BuildLookAtMatrix(V(2, 2, 2), m, V(2, 2, 2), V(0, 0, 1));  // eye on the target
    EXPECT_FLOAT_EQ(m.m[0][2], 1.0f);                           // forward (1, 0, 0)
    EXPECT_FLOAT_EQ(m.m[1][2], 0.0f);

    BuildLookAtMatrix(V(0, 5, 0), m, V(0, 0, 0), V(0, 1, 0));  // up along the view direction
    EXPECT_FLOAT_EQ(m.m[0][0], 0.0f);                           // right (0, 1, 0)
    EXPECT_FLOAT_EQ(m.m[1][0], 1.0f);
}

TEST_F(ViewTest, DefaultProjection) {
    const Matrix4& p = CurrentView.projection;
    float y = 1.0f / std::tan(0.7853982f / 2.0f);
    EXPECT_FLOAT_EQ(p.m[1][1], y);
    EXPECT_FLOAT_EQ(p.m[0][0], y / 1.3333334f);
    EXPECT_FLOAT_EQ(p.m[2][2], 30000.0f / (30000.0f - 1.0f));
    EXPECT_FLOAT_EQ(p.m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(p.m[3][2], -30000.0f / (30000.0f - 1.0f));
    EXPECT_FLOAT_EQ(CurrentView.depthScale, p.m[2][2]);
    EXPECT_FLOAT_EQ(p.m[3][3], 0.0f);
}

TEST_F(ViewTest, FrustumCullsBoxesAndSpheres) {
    ExpectInwardNormals();
    struct Box { Vec3 mn, mx; int in; } boxes[] = {
        {V(-1, -1, 10), V(1, 1, 12), 1},            // ahead
        {V(-1, -1, -12), V(1, 1, -10), 0},          // behind
        {V(-1, -1, 0.5f), V(1, 1, 1.0f), 1},        // touching the near plane
        {V(-1, -1, 31000), V(1, 1, 31002), 0},      // beyond the far plane
        {V(500, -1, 10), V(600, 1, 12), 0},         // off to the right
        {V(-100, -100, 50), V(100, 100, 60), 1},    // larger than the view, crossing
    };
    for (const Box& b : boxes) EXPECT_EQ(IsBoxInViewFrustum(b.mn, b.mx), b.in) << b.mn.x << " " << b.mn.z;

    struct Sphere { Vec3 c; float r; int in; } spheres[] = {
        {V(0, 0, 10), 1, 1},
        {V(0, 0, -10), 1, 0},
        {V(0, 0, -10), 11, 1},           // reaches across the near plane
        {V(0, 0, 31001), 1, 1},          // beyond far: the far plane is not tested
        {V(1000, 0, 10), 1, 0},
        {V(0, 0, 0), 0, 0},              // the eye is before the near plane
    };
    for (const Sphere& s : spheres) EXPECT_EQ(IsSphereInViewFrustum(s.c, s.r), s.in) << s.c.x << " " << s.c.z;
}

TEST_F(ViewTest, MirroredViewKeepsInwardNormals) {
    SetViewCamera(V(0, 0, 10), V(20, 0, 5), V(0, 0, 1));
    Matrix4 before = CurrentView.view;
    MirrorView(2.0f);
    EXPECT_EQ(CurrentView.mirrored, 1);
    ExpectInwardNormals();
    // The mirrored camera sits at z = 2h - 10 = -6 and looks up towards z = -1.
    EXPECT_NEAR(CurrentView.inverseView.m[3][2], -6.0f, 1e-4f);
    EXPECT_EQ(IsBoxInViewFrustum(V(19, -1, -2), V(21, 1, 0)), 1);   // the reflected target
    EXPECT_EQ(IsBoxInViewFrustum(V(-21, -1, -12), V(-19, 1, -10)), 0);  // behind the mirrored camera
    EXPECT_EQ(IsSphereInViewFrustum(V(20, 0, -1), 1), 1);
    MirrorView(2.0f);
    EXPECT_EQ(CurrentView.mirrored, 0);
    ExpectInwardNormals();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(CurrentView.view.m[r][c], before.m[r][c], 1e-4f);
}

TEST_F(ViewTest, HeldViewIsNotChanged) {
    CurrentView.oneShot[0] = 1;
    uint32_t stamp = CurrentView.changeStamp;
    ViewHoldSwitches.hold[1] = 1;
    EXPECT_EQ(SetViewCamera(V(5, 5, 5), V(0, 0, 0), V(0, 0, 1)), 1);
    EXPECT_EQ(CurrentView.changeStamp, stamp);
    EXPECT_FLOAT_EQ(CurrentView.view.m[3][2], 0.0f);
    ViewHoldSwitches.release = 1;  // released: the hold no longer counts
    EXPECT_EQ(SetViewCamera(V(5, 5, 5), V(0, 0, 0), V(0, 0, 1)), 1);
    EXPECT_NE(CurrentView.changeStamp, stamp);
    EXPECT_EQ(CurrentView.oneShot[0], -1);
    ViewHoldSwitches = ViewHoldSwitchSet();
    CurrentView.locked = 1;
    Matrix4 view = CurrentView.view;
    Matrix4 other;
    Matrix4Identity(other);
    EXPECT_EQ(SetViewMatrix(other), 1);
    EXPECT_FLOAT_EQ(CurrentView.view.m[3][2], view.m[3][2]);
}

}  // namespace
