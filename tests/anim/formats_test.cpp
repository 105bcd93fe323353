#include "anim/corebasetrack.h"
#include "anim/kin_formats.h"
#include "anim/kin_maths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(KinFormats, CompressedCodesDecodeAndRoundTripWithinOneStep) {
    const struct {
        uint16_t code;
        float value;
    } decodes[] = {{0x0000, 0.0f}, {0x8000, 0.0f}, {0x4000, 1.0f}, {0xC000, -1.0f}, {0x2000, 0.5f}, {0x7FFF, 1.99993896f}};
    for (const auto& d : decodes) EXPECT_FLOAT_EQ(DecodeCompressed16(d.code), d.value) << std::hex << d.code;

    const float step = 1.0f / 16384.0f;
    for (float a : {0.0f, 1e-8f, 0.3333f, -0.3333f, 0.999f, -1.0f, 1.0f, 1.5f, -1.9f, 0.00005f}) {
        float back = DecodeCompressed16(EncodeCompressed16(a));
        EXPECT_LE(std::fabs(back - a), step) << a;
        EXPECT_LE(std::fabs(back), std::fabs(a) + 1e-7f) << "truncates toward zero: " << a;
    }
    EXPECT_EQ(EncodeCompressed16(1e-7f), 0);
    EXPECT_EQ(EncodeCompressed16(-0.5f), 0xA000);
}

TEST(KinFormats, CompressedRotationKeysDecodeTheirBitFields) {
    uint8_t key[kCompressedRotationKeyBytes];
    // x = +max, y = -max, z = +max, w = -max, time 65535.
    EncodeCompressedRotationKey(key, 1.0f, KinQuaternion{1.0f, -1.0f, 1.0f, -1.0f});
    float fraction;
    KinQuaternion q;
    DecodeCompressedRotationKey(key, fraction, q);
    EXPECT_EQ(LoadLE16(key + 2), 65535);
    EXPECT_NEAR(fraction, 1.0f, 1e-6f);
    EXPECT_NEAR(q.x, 1.0f, 1e-6f);
    EXPECT_NEAR(q.y, -1.0f, 1e-6f);
    EXPECT_NEAR(q.z, 1.0f, 1e-6f);
    EXPECT_NEAR(q.w, -1.0f, 1e-6f);
    // The fields sit where the layout puts them: x's top 16 bits in A, z straddling F and B.
    EXPECT_EQ(LoadLE16(key), 0x7FFF);
    EXPECT_EQ(LoadLE32(key + 4) >> 28, 0xFu);
    EXPECT_EQ((LoadLE32(key + 4) >> 8) & 0xFFFFF, 0xFFFFFu);
    EXPECT_EQ(LoadLE32(key + 8) & 0xFFFFF, 0xFFFFFu);

    const float step = 1.0f / 524287.0f;
    for (float c : {0.0f, 0.70710678f, -0.5f, 0.123456f, -0.999999f}) {
        EncodeCompressedRotationKey(key, 0.25f, KinQuaternion{c, -c, c * 0.5f, 1.0f - c});
        DecodeCompressedRotationKey(key, fraction, q);
        EXPECT_NEAR(q.x, c, step);
        EXPECT_NEAR(q.y, -c, step);
        EXPECT_NEAR(q.z, c * 0.5f, step);
        EXPECT_NEAR(fraction, 0.25f, 1.0f / 65535.0f);
    }
}

TEST(KinFormats, PlainKeysRoundTripExactlyWithTheUnusedWordZero) {
    TrackKey k{1.25f, MakeVec3(-3.5f, 7.0f, 0.1f), KinQuaternion{0.1f, 0.2f, 0.3f, 0.9f}};
    uint8_t bytes[kPlainKeyBytes];
    std::memset(bytes, 0xAB, sizeof(bytes));
    EncodePlainKey(bytes, k);
    EXPECT_EQ(LoadLE32(bytes + 16), 0u);
    TrackKey back = DecodePlainKey(bytes);
    EXPECT_EQ(back.time, k.time);
    EXPECT_EQ(back.translation.y, k.translation.y);
    EXPECT_EQ(back.rotation.w, k.rotation.w);
}

// Double-precision slerp along the shorter arc.
KinQuaternion ReferenceSlerp(const KinQuaternion& a, KinQuaternion b, double t) {
    double d = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    if (d < 0) {
        d = -d;
        b = KinQuaternion{-b.x, -b.y, -b.z, -b.w};
    }
    double theta = std::acos(std::min(1.0, d));
    double w0 = 1 - t, w1 = t;
    if (theta > 1e-9) {
        w0 = std::sin((1 - t) * theta) / std::sin(theta);
        w1 = std::sin(t * theta) / std::sin(theta);
    }
    return KinQuaternion{float(w0 * a.x + w1 * b.x), float(w0 * a.y + w1 * b.y), float(w0 * a.z + w1 * b.z),
                         float(w0 * a.w + w1 * b.w)};
}

KinQuaternion AxisTurn(float x, float y, float z, float angle) {
    float n = std::sqrt(x * x + y * y + z * z), s = std::sin(angle / 2) / n;
    return KinQuaternion{x * s, y * s, z * s, std::cos(angle / 2)};
}

TEST(QuaternionBlend, FollowsTheReferenceSlerpAcrossAnglesAndArcs) {
    const KinQuaternion from = AxisTurn(0.3f, 1.0f, -0.2f, 0.4f);
    // Tolerance grows with the angle between the keys; keys of real tracks lie close together.
    const struct {
        float angle;
        float tolerance;
    } cases[] = {{0.05f, 1e-5f}, {0.3f, 2e-4f}, {1.0f, 2e-3f}, {2.0f, 1.5e-2f}};
    for (const auto& c : cases) {
        KinQuaternion to = QuaternionMultiply(from, AxisTurn(1.0f, -0.5f, 0.25f, c.angle));
        for (bool flip : {false, true}) {
            KinQuaternion target = flip ? KinQuaternion{-to.x, -to.y, -to.z, -to.w} : to;
            for (float t : {0.0f, 0.25f, 0.5f, 0.8f, 1.0f}) {
                KinQuaternion got = QuaternionBlend(from, target, t);
                KinQuaternion want = ReferenceSlerp(from, target, t);
                float d = std::fabs(QuaternionDot(got, want));
                EXPECT_NEAR(d, 1.0f, c.tolerance) << "angle " << c.angle << " t " << t << " flip " << flip;
                EXPECT_NEAR(QuaternionDot(got, got), 1.0f, 4 * c.tolerance);
            }
        }
    }
}

TEST(QuaternionBlend, OfAQuaternionAndItsNegationKeepsTheOrientation) {
    KinQuaternion q = AxisTurn(0, 0, 1, 1.2f);
    KinQuaternion r = QuaternionBlend(q, KinQuaternion{-q.x, -q.y, -q.z, -q.w}, 0.5f);
    EXPECT_NEAR(std::fabs(QuaternionDot(q, r)), 1.0f, 1e-5f);
}

TEST(KinMaths, MatrixAndQuaternionConvertBothWaysAndRotateByTheTranspose) {
    for (KinQuaternion q : {AxisTurn(1, 0, 0, 3.1f), AxisTurn(0, 1, 0, 3.0f), AxisTurn(0, 0, 1, 3.13f),
                            AxisTurn(1, 2, 3, 0.7f), QuaternionIdentity()}) {
        float r[3][3];
        QuaternionToMatrix(q, r);
        EXPECT_NEAR(std::fabs(QuaternionDot(MatrixToQuaternion(r), q)), 1.0f, 1e-5f);
    }
    // The runtime rotates by R(q)^T: the standard turn of +90 degrees about z takes x to -y.
    KinVector v = QuaternionRotate(MakeVec3(1, 0, 0), AxisTurn(0, 0, 1, 1.5707963f));
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, -1.0f, 1e-6f);
    EXPECT_EQ(QuaternionRescaleAxis(KinQuaternion{0, 0, 0, 0.5f}).w, 1.0f);
    KinQuaternion rescaled = QuaternionRescaleAxis(KinQuaternion{2, 0, 0, 0.6f});
    EXPECT_NEAR(rescaled.x, 0.8f, 1e-6f);
}

}  // namespace
