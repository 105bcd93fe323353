#include <gtest/gtest.h>

#include "ai/ai_geometry.h"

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
