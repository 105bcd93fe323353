#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "world/spatial/spline.h"

namespace {

struct SplineFixture {
    std::vector<ZWSplineKnot> knots;
    ZWSpline spline = {};

    SplineFixture(std::initializer_list<Vec3> points, int mode, uint32_t flags) {
        for (const Vec3& p : points) {
            ZWSplineKnot k = {};
            k.position = Vec4{p.x, p.y, p.z, 0};
            knots.push_back(k);
        }
        spline.knots = knots.data();
        spline.knotCount = int32_t(knots.size());
        spline.tangentMode = mode;
        spline.flags = flags;
        spline.UpdateLengths();
    }
};
TEST(Spline, TwoKnotLine) {
    SplineFixture f({MakeVec3(0, 0, 0), MakeVec3(10, 0, 0)}, 2, 0);
    EXPECT_FLOAT_EQ(f.spline.totalLength, 10.0f);
    EXPECT_FLOAT_EQ(f.knots[0].length, 10.0f);
    EXPECT_FLOAT_EQ(f.knots[1].length, 10.0f);
    Vec3 p;
    f.spline.GetPointAtFraction(1.0f, p);
    EXPECT_LE(p.x, 10.0f);  // evaluated at 0.9999
    EXPECT_NEAR(p.x, 10.0f, 0.01f);
}

TEST(Spline, StraightLineOfThreeKnotsInEveryTangentMode) {
    for (int mode : {0, 1, 2}) {
        SplineFixture f({MakeVec3(0, 0, 0), MakeVec3(10, 0, 0), MakeVec3(20, 0, 0)}, mode, 0);
        SCOPED_TRACE(mode);
        EXPECT_FLOAT_EQ(f.spline.totalLength, 20.0f);
        Vec3 p, side, forward;
        f.spline.GetPointAtFraction(0.5f, p);
        EXPECT_NEAR(p.x, 10.0f, 1e-3f);
        EXPECT_NEAR(p.y, 0.0f, 1e-4f);
        f.spline.GetFrameAtFraction(0.25f, side, forward);
        EXPECT_NEAR(forward.x, 1.0f, 1e-3f);
        EXPECT_NEAR(side.y, 1.0f, 1e-3f);  // cross((0,0,1), (1,0,0))
    }
}

TEST(Spline, ClosedLoopHasASegmentBackToTheStart) {
    SplineFixture f({MakeVec3(10, 0, 0), MakeVec3(0, 10, 0), MakeVec3(-10, 0, 0), MakeVec3(0, -10, 0)}, 2,
                    kZWSplineClosed);
    float side = std::sqrt(200.0f);
    EXPECT_NEAR(f.spline.totalLength, 4 * side, 1e-3f);
    EXPECT_NEAR(f.knots[3].length, side, 1e-4f);
    Vec3 p;
    for (float t = 0.0f; t < 1.0f; t += 0.05f) {
        f.spline.GetPointAtFraction(t, p);
        float r = std::sqrt(p.x * p.x + p.y * p.y);
        EXPECT_GT(r, 6.0f) << t;
        EXPECT_LT(r, 12.0f) << t;
    }
    f.spline.GetPointAtFraction(0.875f, p);  // on the closing segment
    EXPECT_GT(p.x, 0.0f);
    EXPECT_LT(p.y, 0.0f);
    // The frame's second sample wraps: 0.995 + 0.01 becomes 0.005.
    Vec3 s, fw;
    f.spline.GetFrameAtFraction(0.995f, s, fw);
    EXPECT_NEAR(std::sqrt(fw.x * fw.x + fw.y * fw.y + fw.z * fw.z), 1.0f, 1e-4f);
}

TEST(Spline, StraightFlagGivesZeroTotalAndTangents) {
    SplineFixture f({MakeVec3(0, 0, 0), MakeVec3(3, 4, 0), MakeVec3(3, 4, 12)}, 1, kZWSplineStraight);
    EXPECT_FLOAT_EQ(f.spline.totalLength, 0.0f);
    EXPECT_FLOAT_EQ(f.knots[1].length, 5.0f);
    EXPECT_FLOAT_EQ(f.knots[2].length, 12.0f);
    for (const ZWSplineKnot& k : f.knots) EXPECT_FLOAT_EQ(k.tangent.x * k.tangent.x + k.tangent.y * k.tangent.y, 0.0f);
}

TEST(Spline, ZeroLengthSegmentsAreSkipped) {
    const std::vector<std::vector<Vec3>> cases = {
        {MakeVec3(0, 0, 0), MakeVec3(0, 0, 0), MakeVec3(10, 0, 0), MakeVec3(20, 0, 0)},
        {MakeVec3(0, 0, 0), MakeVec3(10, 0, 0), MakeVec3(10, 0, 0), MakeVec3(20, 0, 0)},
        {MakeVec3(0, 0, 0), MakeVec3(10, 0, 0), MakeVec3(20, 0, 0), MakeVec3(20, 0, 0)},
        {MakeVec3(5, 5, 5), MakeVec3(5, 5, 5), MakeVec3(5, 5, 5)},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        for (int mode : {1, 2}) {
            for (uint32_t flags : {0u, kZWSplineClosed}) {
                SplineFixture f({}, mode, flags);
                for (const Vec3& p : cases[c]) {
                    ZWSplineKnot k = {};
                    k.position = Vec4{p.x, p.y, p.z, 0};
                    f.knots.push_back(k);
                }
                f.spline.knots = f.knots.data();
                f.spline.knotCount = int32_t(f.knots.size());
                f.spline.UpdateLengths();
                SCOPED_TRACE(testing::Message() << "case " << c << " mode " << mode << " flags " << flags);
                for (const ZWSplineKnot& k : f.knots) ASSERT_TRUE(std::isfinite(k.tangent.x + k.tangent.y + k.tangent.z));
                for (float t : {0.0f, 0.01f, 0.2f, 0.5f, 0.8f, 1.0f}) {
                    Vec3 p, side, forward;
                    f.spline.GetPointAtFraction(t, p);
                    ASSERT_TRUE(Vec3IsFinite(p)) << t;
                    f.spline.GetFrameAtFraction(t, side, forward);
                    ASSERT_TRUE(Vec3IsFinite(side) && Vec3IsFinite(forward)) << t;
                }
            }
        }
    }
}

TEST(Spline, HermiteAndBezierBasics) {
    Vec4 out;
    EvaluateHermite(Vec4{0, 0, 0, 1}, Vec4{10, 0, 0, 3}, Vec4{}, Vec4{}, 0.5f, out);
    EXPECT_FLOAT_EQ(out.x, 5.0f);
    EXPECT_FLOAT_EQ(out.w, 2.0f);
    Vec3 b;
    EvaluateBezier(Vec4{0, 0, 0, 0}, Vec4{0, 1, 0, 0}, Vec4{1, 1, 0, 0}, Vec4{1, 0, 0, 0}, 0.5f, b);
    EXPECT_FLOAT_EQ(b.x, 0.5f);
    EXPECT_FLOAT_EQ(b.y, 0.75f);
}

TEST(TimedCurve, SegmentsByKeyTime) {
    Vec4 pts[7] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 10, 0, 0}, {3, 10, 0, 0},
                   {4, 10, 0, 0}, {5, 20, 0, 0}, {6, 20, 0, 0}};
    ZWBezier curve = {};
    curve.points = pts;
    curve.pointCount = 7;
    int k = -1;
    EXPECT_EQ(FindTimedCurveSegment(curve, 3.0f, &k), 1);
    EXPECT_EQ(k, 0);  // the shared key selects the earlier segment
    EXPECT_EQ(FindTimedCurveSegment(curve, 4.5f, &k), 1);
    EXPECT_EQ(k, 3);
    EXPECT_EQ(FindTimedCurveSegment(curve, 7.0f, &k), 0);
    EXPECT_EQ(k, 7);
    Vec3 p;
    ASSERT_EQ(ZWSpline::GetPointAtTime(curve, 3.0f, p), 1);
    EXPECT_FLOAT_EQ(p.y, 10.0f);
    ZWSpline::GetPointAtTime(curve, 100.0f, p);
    EXPECT_FLOAT_EQ(p.y, 20.0f);  // past the end: the last point
    ZWSpline::GetPointAtTime(curve, -5.0f, p);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    curve.pointCount = 0;
    EXPECT_EQ(ZWSpline::GetPointAtTime(curve, 1.0f, p), 0);
}

}  // namespace
