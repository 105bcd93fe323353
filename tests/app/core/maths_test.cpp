#include "app/core/maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

VolumePlane MakePlane(float nx, float ny, float nz, float d) {
    return VolumePlane{Vec4{0, 0, 0, 1}, Plane{nx, ny, nz, d}};
}

// The unit cube [0, 1]^3 as six inward-facing planes.
class UnitCubeVolume : public ::testing::Test {
protected:
    void SetUp() override {
        volume.Clear();
        for (const VolumePlane& p : {MakePlane(1, 0, 0, 0), MakePlane(-1, 0, 0, 1), MakePlane(0, 1, 0, 0),
                                     MakePlane(0, -1, 0, 1), MakePlane(0, 0, 1, 0), MakePlane(0, 0, -1, 1)})
            ASSERT_EQ(volume.AddPlane(p), 1);
    }
    ConvexVolume volume;
};

TEST_F(UnitCubeVolume, PointsOnAPlaneCountAsInside) {
    struct Case {
        Vec3 p;
        bool inside;
    };
    const Case cases[] = {
        {MakeVec3(0.5f, 0.5f, 0.5f), true},  {MakeVec3(0.0f, 0.5f, 0.5f), true},
        {MakeVec3(1.0f, 1.0f, 1.0f), true},  {MakeVec3(-0.001f, 0.5f, 0.5f), false},
        {MakeVec3(0.5f, 1.001f, 0.5f), false}, {MakeVec3(0.5f, 0.5f, 5.0f), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(volume.ContainsPoint(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST_F(UnitCubeVolume, NinthPlaneIsRefusedAndIgnored) {
    EXPECT_EQ(volume.AddPlane(MakePlane(1, 1, 0, 0)), 1);
    EXPECT_EQ(volume.AddPlane(MakePlane(1, 0, 1, 0)), 1);
    // A plane that would reject every point of the cube.
    EXPECT_EQ(volume.AddPlane(MakePlane(1, 0, 0, -10)), 0);
    EXPECT_EQ(volume.count, ConvexVolume::kMaxPlanes);
    EXPECT_TRUE(volume.ContainsPoint(MakeVec3(0.5f, 0.5f, 0.5f)));
}

TEST_F(UnitCubeVolume, BoxIsOutsideOnlyWhenWhollyBehindOnePlane) {
    struct Case {
        Vec3 min, max;
        bool intersects;
    };
    const Case cases[] = {
        {MakeVec3(0.2f, 0.2f, 0.2f), MakeVec3(0.4f, 0.4f, 0.4f), true},    // inside
        {MakeVec3(-1.0f, 0.2f, 0.2f), MakeVec3(0.5f, 0.4f, 0.4f), true},   // straddles x = 0
        {MakeVec3(-5.0f, -5.0f, -5.0f), MakeVec3(5.0f, 5.0f, 5.0f), true}, // encloses the cube
        {MakeVec3(2.0f, 0.2f, 0.2f), MakeVec3(3.0f, 0.4f, 0.4f), false},   // beyond x = 1
        {MakeVec3(-1.0f, 0.2f, 0.2f), MakeVec3(0.0f, 0.4f, 0.4f), false},  // touches x = 0 from behind
    };
    for (const Case& c : cases) {
        EXPECT_EQ(volume.IntersectsBox(c.min, c.max), c.intersects) << c.min.x << ".." << c.max.x;
        EXPECT_EQ(volume.IntersectsBox(Aabb{c.min, c.max}), c.intersects);
    }
}

TEST(ConvexVolume, EmptyVolumeHoldsEverything) {
    ConvexVolume volume{};
    EXPECT_TRUE(volume.ContainsPoint(MakeVec3(1e6f, -1e6f, 3.0f)));
    EXPECT_TRUE(volume.IntersectsBox(MakeVec3(0, 0, 0), MakeVec3(1, 1, 1)));
}

void ExpectIdentity(const Matrix4& m, float tolerance, const char* what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], r == c ? 1.0f : 0.0f, tolerance) << what << " [" << r << "][" << c << "]";
}

Matrix4 RotationX(float a) {
    Matrix4 m;
    Matrix4Identity(m);
    m.m[1][1] = std::cos(a);
    m.m[1][2] = std::sin(a);
    m.m[2][1] = -std::sin(a);
    m.m[2][2] = std::cos(a);
    return m;
}

Matrix4 Rows(const float (&v)[16]) {
    Matrix4 m;
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = v[i];
    return m;
}

TEST(Matrix4Invert, ProductWithInverseIsIdentityForEachKind) {
    Matrix4 rotation, rz;
    Matrix4RotationZ(rz, 0.7f);
    Matrix4Multiply(rotation, rz, RotationX(-1.2f));

    Matrix4 affine = rotation;
    for (int c = 0; c < 3; ++c) affine.m[0][c] *= 2.0f, affine.m[2][c] *= 0.5f;
    affine.m[3][0] = 10.0f, affine.m[3][1] = -4.0f, affine.m[3][2] = 3.5f;

    // Off-centre perspective (near 1, far 1000) and off-centre orthographic projections.
    const float zf = 1000.0f / 999.0f;
    const Matrix4 perspective = Rows({1.5f, 0, 0, 0, 0, 2.0f, 0, 0, 0.1f, -0.2f, zf, 1, 0, 0, -zf, 0});
    const Matrix4 orthographic = Rows({0.01f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 0.001f, 0, 0.3f, -0.1f, 0.5f, 1});

    const Matrix4 general = Rows({2, 1, 0, 0.5f, -1, 3, 2, 0, 0, 1, 4, 1, 1, 0, -2, 2});

    struct Case {
        const char* what;
        Matrix4 m;
        int kind;
    };
    const Case cases[] = {
        {"rotation", rotation, kMatrixRotation},        {"affine", affine, kMatrixAffine},
        {"perspective", perspective, kMatrixProjection}, {"orthographic", orthographic, kMatrixProjection},
        {"general", general, kMatrixGeneral},           {"general on affine", affine, kMatrixGeneral},
        {"general on perspective", perspective, kMatrixGeneral},
    };
    for (const Case& c : cases) {
        Matrix4 inv, product;
        ASSERT_EQ(Matrix4Invert(c.m, inv, c.kind), 1) << c.what;
        Matrix4Multiply(product, c.m, inv);
        ExpectIdentity(product, 1e-4f, c.what);
        Matrix4Multiply(product, inv, c.m);
        ExpectIdentity(product, 1e-4f, c.what);

        Matrix4 inPlace = c.m;
        ASSERT_EQ(Matrix4Invert(inPlace, inPlace, c.kind), 1) << c.what;
        for (int i = 0; i < 16; ++i) EXPECT_EQ(inPlace.m[i / 4][i % 4], inv.m[i / 4][i % 4]) << c.what;
    }
}

TEST(Matrix4Invert, RotationKindDropsTranslation) {
    Matrix4 m, inv;
    Matrix4RotationZ(m, 0.3f);
    m.m[3][0] = 5.0f, m.m[3][1] = 6.0f, m.m[3][2] = 7.0f;
    ASSERT_EQ(Matrix4Invert(m, inv, kMatrixRotation), 1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(inv.m[r][c], m.m[c][r]);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(inv.m[3][c], 0.0f);
    EXPECT_EQ(inv.m[3][3], 1.0f);
}

TEST(Matrix4Invert, SingularMatrixFailsWithIdentity) {
    const Matrix4 flat = Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3, 4, 5, 1});
    for (int kind : {kMatrixGeneral, kMatrixAffine, kMatrixProjection}) {
        Matrix4 out = flat;
        EXPECT_EQ(Matrix4Invert(flat, out, kind), 0) << kind;
        ExpectIdentity(out, 0.0f, "singular");
    }
}

TEST(Matrix4, RowVectorsApplyTheLeftMatrixFirst) {
    Matrix4 rz, move, both;
    Matrix4RotationZ(rz, kPi / 2);
    Matrix4Identity(move);
    move.m[3][0] = 10.0f;
    Matrix4Multiply(both, rz, move);
    const Vec3 p = Vec3TransformPoint(MakeVec3(1, 0, 0), both);
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.y, 1.0f, 1e-5f);
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);

    Matrix4 t = both;
    Matrix4Transpose(t, t);
    EXPECT_EQ(t.m[0][3], 10.0f);
    EXPECT_EQ(t.m[1][0], both.m[0][1]);
}

Vec4 AboutZ(float angle) { return Vec4{0, 0, std::sin(angle / 2), std::cos(angle / 2)}; }

void ExpectQuatNear(const Vec4& a, const Vec4& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

TEST(QuaternionSlerp, EndsMidpointAndIntermediateAngles) {
    const Vec4 from = AboutZ(0.0f), to = AboutZ(kPi / 2);
    ExpectQuatNear(QuaternionSlerp(from, to, 0.0f), from, 1e-5f);
    ExpectQuatNear(QuaternionSlerp(from, to, 1.0f), to, 1e-5f);
    ExpectQuatNear(QuaternionSlerp(from, to, 0.5f), AboutZ(kPi / 4), 1e-5f);
    ExpectQuatNear(QuaternionSlerp(from, to, 0.25f), AboutZ(kPi / 8), 2e-3f);
    // Nearly equal rotations take the linear path and stay unit length.
    const Vec4 q = QuaternionSlerp(from, AboutZ(1e-3f), 0.5f);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    ExpectQuatNear(q, AboutZ(5e-4f), 1e-5f);
}

TEST(QuaternionSlerp, TakesTheShorterWay) {
    const Vec4 from = AboutZ(0.0f), to = AboutZ(kPi / 2);
    const Vec4 negated{-to.x, -to.y, -to.z, -to.w};
    // -q is the same rotation; the path must still pass 45 degrees, not 225.
    ExpectQuatNear(QuaternionSlerp(from, negated, 0.5f), AboutZ(kPi / 4), 1e-5f);
}

TEST(SineTable256, HoldsOneTurnWithExactQuarterPoints) {
    EXPECT_EQ(SineTable256[0], 0.0f);
    EXPECT_EQ(SineTable256[64], 1.0f);
    EXPECT_EQ(SineTable256[128], 0.0f);
    EXPECT_EQ(SineTable256[192], -1.0f);
    for (int k = 0; k < 256; ++k) EXPECT_NEAR(SineTable256[k], std::sin(2.0 * M_PI * k / 256.0), 1e-7) << k;
}

TEST(SmoothStepInRange, TimeIsAFractionOfTheKeyLength) {
    struct Case {
        KeySpan key;
        float time, expected;
    };
    const Case cases[] = {
        {{3, 3}, 100.0f, 1.0f}, {{2, 4}, 0.0f, 0.0f},    {{2, 4}, 1.0f, 0.5f},  {{2, 4}, 2.0f, 1.0f},
        {{0, 4}, 1.0f, 0.15625f}, {{2, 4}, 3.0f, 1.5f}, {{2, 4}, -1.0f, -0.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SmoothStepInRange(c.key, c.time), c.expected)
            << c.key.start << ".." << c.key.end << " @" << c.time;
}

TEST(EaseInRange, WeightsBlendLinearAndSmoothStep) {
    const KeySpan key{0, 4};
    struct Case {
        float in, out, time, expected;
    };
    const Case cases[] = {
        {0, 0, 1.0f, 0.25f},      // linear
        {1, 1, 1.0f, 0.15625f},   // smooth step
        {1, 0, 1.0f, 0.1796875f}, // 0.25 + (0.15625 - 0.25) * (1 - 0.25)
        {0, 1, 0.0f, 0.0f},       {0, 1, 4.0f, 1.0f}, {1, 1, 6.0f, 1.5f}, {1, 1, -2.0f, -0.5f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(EaseInRange(key, c.in, c.out, c.time), c.expected) << c.in << c.out << " @" << c.time;
        EXPECT_EQ(EasedKeyFraction(key, c.in, c.out, c.time), EaseInRange(key, c.in, c.out, c.time));
    }
    EXPECT_EQ(EaseInRange(KeySpan{5, 5}, 0.3f, 0.7f, 123.0f), 1.0f);
}

TEST(FloatMaths, LogAndExpMatchTheLibrary) {
    for (float x : {1e-30f, 0.001f, 0.5f, 1.0f, 2.718281828f, 10.0f, 12345.0f, 3e38f})
        EXPECT_NEAR(NaturalLog(x), std::log(x), 1e-6f * std::fabs(std::log(x)) + 1e-7f) << x;
    for (float x : {-80.0f, -5.0f, -0.5f, 0.0f, 0.3f, 1.0f, 7.5f, 80.0f})
        EXPECT_NEAR(FloatExp(x), std::exp(x), 1e-6f * std::exp(x)) << x;
    EXPECT_EQ(NaturalLog(0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(NaturalLog(-1.0f)));
    EXPECT_EQ(FloatExp(0.0f), 1.0f);
    EXPECT_EQ(FloatExp(200.0f), std::numeric_limits<float>::infinity());
    EXPECT_EQ(FloatExp(-200.0f), 0.0f);
    EXPECT_EQ(FloatExp(-std::numeric_limits<float>::infinity()), 0.0f);
}

TEST(Vec3, UsableDirectionRule) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vec3 v;
        bool usable;
    };
    const Case cases[] = {
        {MakeVec3(1, 0, 0), true},     {MakeVec3(0, 2e-4f, 0), true}, {MakeVec3(0, 0, 5e-5f), false},
        {MakeVec3(0, 0, 0), false},    {MakeVec3(inf, 0, 0), false},  {MakeVec3(1, nan, 0), false},
    };
    for (const Case& c : cases) EXPECT_EQ(Vec3IsFiniteNonZero(c.v), c.usable) << c.v.x << " " << c.v.y << " " << c.v.z;
    EXPECT_TRUE(Vec3Equal(Vec3{0.0f, 1, 2, 7}, Vec3{-0.0f, 1, 2, 9}));
    EXPECT_FALSE(Vec3Equal(MakeVec3(nan, 0, 0), MakeVec3(nan, 0, 0)));
    const Vec3 n = Vec3Normalise(MakeVec3(0, 0, 5e-5f));
    EXPECT_TRUE(Vec3Equal(n, MakeVec3(0, 0, 0)));
}

TEST(ColourFromARGB, SplitsChannelsIntoRgba) {
    const Vec4 c = ColourFromARGB(0x80FF4000u);
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_FLOAT_EQ(c.y, 64.0f / 255.0f);
    EXPECT_EQ(c.z, 0.0f);
    EXPECT_FLOAT_EQ(c.w, 128.0f / 255.0f);
}

}  // namespace
