#include <gtest/gtest.h>

#include "ai/ai_geometry.h"

#include <cmath>

#include "app/engine_frame.h"

TEST(AIGeometry, SegmentsCrossIncludingTouchesButNotParallels) {
    struct Case {
        FloorSegment a, b;
        bool cross;
    } cases[] = {
        {{MakeVec3(0, 0, 0), MakeVec3(10, 0, 0)}, {MakeVec3(5, -5, 0), MakeVec3(5, 5, 0)}, true},
        {{MakeVec3(0, 0, 0), MakeVec3(10, 0, 0)}, {MakeVec3(10, -5, 0), MakeVec3(10, 5, 0)}, true},   // touch at end
        {{MakeVec3(0, 0, 0), MakeVec3(10, 0, 0)}, {MakeVec3(11, -5, 0), MakeVec3(11, 5, 0)}, false},  // beyond
        {{MakeVec3(0, 0, 0), MakeVec3(10, 0, 0)}, {MakeVec3(0, 0, 0), MakeVec3(10, 0, 0)}, false},    // parallel
        {{MakeVec3(0, 0, 0), MakeVec3(10, 10, 0)}, {MakeVec3(0, 10, 7), MakeVec3(10, 0, 9)}, true},   // heights ignored
    };
    for (const Case& c : cases) EXPECT_EQ(SegmentsCross(c.a, c.b), c.cross);
    Vec3 at;
    ASSERT_TRUE(SegmentIntersect2D(MakeVec3(10, 0, 4), &at, MakeVec3(0, 0, 0), MakeVec3(5, -5, 0), MakeVec3(0, 10, 0)));
    EXPECT_FLOAT_EQ(at.x, 5.0f);
    EXPECT_FLOAT_EQ(at.z, 2.0f);  // the first segment's height at the crossing
    Vec3 nan = MakeVec3(__builtin_nanf(""), 0, 0);
    EXPECT_FALSE(SegmentIntersect2D(nan, nullptr, MakeVec3(0, 0, 0), MakeVec3(5, -5, 0), MakeVec3(0, 10, 0)));
}

TEST(AIGeometry, NormalizedZeroVectorStaysZero) {
    Vec3 z = NormalizedVector(0, 0, 0);
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    EXPECT_EQ(z.z, 0.0f);
    Vec3 u = NormalizedVector(3, 4, 0);
    EXPECT_FLOAT_EQ(u.x, 0.6f);
    EXPECT_FLOAT_EQ(u.y, 0.8f);
    EXPECT_TRUE(FloatNear(1.0f, 1.5f, 0.5f));
    EXPECT_FALSE(FloatNear(1.0f, 1.6f, 0.5f));
}

namespace {
constexpr float kPi = 3.14159265f;
const float kNaN = __builtin_nanf("");
const float kInf = __builtin_inff();
}  // namespace

// Yaw is atan2(x, y) in game axes (z up = -z): rotation about the vertical only, heights play no part.
TEST(AIGeometry, YawHelpersWrapAtPlusMinusPiAndTakeZeroVectorsAsYawZero) {
    struct Case {
        const char* what;
        Vec3 u, v;
        float difference, turn;
    } cases[] = {
        {"x against y", MakeVec3(1, 0, 0), MakeVec3(0, 1, 0), kPi / 2, 3 * kPi / 2},
        {"two zero vectors", MakeVec3(0, 0, 0), MakeVec3(0, 0, 0), 0.0f, 0.0f},
        {"straight down (up is -z) has no yaw", MakeVec3(0, 0, -1), MakeVec3(0, 1, 0), 0.0f, 0.0f},
        // 170 and -170 degrees: 20 degrees apart across the +-pi seam, not 340.
        {"across the seam", MakeVec3(std::sin(170 * kPi / 180), std::cos(170 * kPi / 180), 0),
         MakeVec3(std::sin(-170 * kPi / 180), std::cos(-170 * kPi / 180), 0), -20 * kPi / 180, 20 * kPi / 180},
        {"half turn", MakeVec3(0, 1, 0), MakeVec3(0, -1, 0), -kPi, kPi},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(YawDifference(c.u, c.v), c.difference, 1e-5f) << c.what;
        EXPECT_NEAR(YawTurn(c.u, c.v), c.turn, 1e-5f) << c.what;
    }
}

TEST(AIGeometry, VectorAndTurnHelpersFollowTheirDefinitions) {
    // Rotation about the vertical by -degrees: +y turned by 90 goes to +x.
    const Vec3 r = RotateAboutVertical(MakeVec3(0, 1, 5), 90.0f);
    EXPECT_NEAR(r.x, 1.0f, 1e-6f);
    EXPECT_NEAR(r.y, 0.0f, 1e-6f);
    EXPECT_EQ(r.z, 5.0f);
    const Vec3 n = RotateAboutVerticalNormalized(MakeVec3(0, 2, 0), kPi / 2);
    EXPECT_NEAR(n.x, 1.0f, 1e-6f);

    Vec3 a, b;
    BuildBasisFromDirection(MakeVec3(0, 0, 1), a, b);
    EXPECT_EQ(a.x, 1.0f);
    EXPECT_EQ(b.y, 1.0f);
    BuildBasisFromDirection(MakeVec3(0.6f, 0, 0.8f), a, b);
    EXPECT_NEAR(Vec3Dot(a, b), 0.0f, 1e-5f);
    EXPECT_NEAR(Vec3Length(a), 1.0f, 1e-5f);

    Vec3 end = MakeVec3(10, 0, 0);
    end.w = 7.0f;
    EXPECT_EQ(ClosestPointOnSegment(MakeVec3(20, 3, 0), MakeVec3(0, 0, 0), end).w, 7.0f) << "b itself, w kept";
    EXPECT_FLOAT_EQ(DistanceToSegment(MakeVec3(5, 3, 0), MakeVec3(0, 0, 0), end), 3.0f);
    EXPECT_TRUE(SideOfLineRight(MakeVec3(1, 0, 0), MakeVec3(0, 0, 0), MakeVec3(0, 1, 0)));
    EXPECT_TRUE(SideOfLineLeft(MakeVec3(-1, 0, 0), MakeVec3(0, 0, 0), MakeVec3(0, 1, 0)));
    Vec3 at;
    EXPECT_TRUE(LineIntersect2D(MakeVec3(0, 0, 0), MakeVec3(10, 10, 0), MakeVec3(0, 10, 0), MakeVec3(10, 0, 0), &at));
    EXPECT_NEAR(at.x, 5.0f, 1e-4f);
    EXPECT_FALSE(LineIntersect2D(MakeVec3(0, 0, 0), MakeVec3(1, 1, 0), MakeVec3(0, 10, 0), MakeVec3(10, 0, 0), &at));
    EXPECT_TRUE(PointInBox(Aabb{MakeVec3(0, 0, 0), MakeVec3(1, 1, 1)}, MakeVec3(1, 0, 0.5f))) << "bounds included";

    GameClock.store(1000);
    uint32_t deadline = 0;
    SetDeadline(deadline, 1.5f);
    EXPECT_EQ(deadline, 1150u);
    GameClock.store(0);

    const VectorAngles up = VectorToAngles(MakeVec3(0, 0, 2));
    EXPECT_FLOAT_EQ(up.length, 2.0f);
    EXPECT_NEAR(up.pitch, -90.0f, 1e-4f);
    EXPECT_NEAR(VectorToAngles(MakeVec3(0, -1, 0)).yaw, 270.0f, 1e-4f);
    EXPECT_EQ(VectorToAngles(MakeVec3(0, 0, 0)).length, 0.0f);

    struct Turn {
        float current, target, step, result;
    } turns[] = {
        {10, 20, 5, 15}, {10, 12, 5, 12}, {350, 10, 5, 355}, {10, 350, 5, 5}, {5, 350, 10, 355}, {0, 180, 10, 10},
    };
    for (const Turn& t : turns) EXPECT_NEAR(TurnAngleToward(t.current, t.target, t.step), t.result, 1e-4f) << t.current;
}

TEST(AIGeometry, NonFiniteValuesAreRefusedAtTheBoundaryAndCounted) {
    ResetAIGeometryRefusals();
    EXPECT_EQ(TurnAngleToward(30.0f, kNaN, 5.0f), 30.0f);
    EXPECT_EQ(TurnAngleToward(kInf, 10.0f, 5.0f), 0.0f);
    const VectorAngles a = VectorToAngles(MakeVec3(kNaN, 1, 0));
    EXPECT_EQ(a.length, 0.0f);
    EXPECT_EQ(a.yaw, 0.0f);
    EXPECT_EQ(YawDifference(MakeVec3(kInf, 0, 0), MakeVec3(0, 1, 0)), 0.0f);
    EXPECT_EQ(Vec3Length(DirectionTo(MakeVec3(0, 0, 0), MakeVec3(kNaN, 0, 0))), 0.0f);
    EXPECT_EQ(AIGeometryRefusals(), 5);
    ResetAIGeometryRefusals();
}
