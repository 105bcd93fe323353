#include <gtest/gtest.h>

#include "world/map_records.h"

namespace {

struct EdgeCase {
    ZWRect rect;
    ZWEdge edge;
};

EdgeCase Make(float x1, float y1, float x2, float y2, int side, float offset, float length, float baseOffset,
              float height) {
    EdgeCase c = {};
    c.rect.x1 = x1, c.rect.y1 = y1, c.rect.x2 = x2, c.rect.y2 = y2;
    c.rect.base = 2.0f, c.rect.top = 12.0f, c.rect.region = 4;
    c.edge.side = side, c.edge.offset = offset, c.edge.length = length;
    c.edge.baseOffset = baseOffset, c.edge.height = height;
    c.edge.assetRef = -1;
    c.edge.rect = &c.rect;
    return c;
}

void ExpectPoint(const Vec3& p, float x, float y, float z) {
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

TEST(EdgeGeometry, DerivedValuesPerSideInEitherCornerOrder) {
    struct Row { int side; float start, end, line; };
    const Row rows[] = {{0, 10, 25, 0}, {1, 10, 25, 0}, {2, 10, 25, 100}, {3, 10, 25, 50}};
    for (bool swapped : {false, true}) {
        for (const Row& row : rows) {
            EdgeCase c = swapped ? Make(100, 50, 0, 0, row.side, 10, 15, 1, 3) : Make(0, 0, 100, 50, row.side, 10, 15, 1, 3);
            c.edge.rect = &c.rect;
            SCOPED_TRACE(row.side);
            EXPECT_FLOAT_EQ(c.edge.GetStart(), row.start);
            EXPECT_FLOAT_EQ(c.edge.GetEnd(), c.edge.GetStart() + 15);
            EXPECT_FLOAT_EQ(c.edge.GetSideCoord(), row.line);
            EXPECT_FLOAT_EQ(c.edge.GetBottom(), 3.0f);
            EXPECT_FLOAT_EQ(c.edge.GetTop(), 6.0f);
            EXPECT_EQ(c.edge.GetRegion(), 4);
        }
    }
}

TEST(EdgeGeometry, ZeroLengthAndHeightSpanTheWholeSide) {
    EdgeCase c = Make(0, 0, 100, 50, 1, 10, 0, 0, 0);
    EXPECT_FLOAT_EQ(c.edge.GetStart(), 10.0f);
    EXPECT_FLOAT_EQ(c.edge.GetEnd(), 100.0f);
    EXPECT_FLOAT_EQ(c.edge.GetTop(), 12.0f);
    Vec3 p;
    c.edge.GetCorner(p, 3);
    ExpectPoint(p, 100, 0, 2);  // bottom end
    c.edge.GetCorner(p, 0);
    ExpectPoint(p, 10, 0, 12);  // top start
}

TEST(EdgeGeometry, NegativeLengthUsedByCornerButNotByEndpoints) {
    EdgeCase c = Make(0, 0, 100, 50, 3, 40, -20, 0, -1);
    EXPECT_FLOAT_EQ(c.edge.GetEnd(), 20.0f);
    Vec3 corner, low, high;
    c.edge.GetCorner(corner, 1);
    EXPECT_FLOAT_EQ(corner.x, 20.0f);
    EXPECT_FLOAT_EQ(corner.z, 1.0f);  // top = bottom + height
    ASSERT_EQ(c.edge.GetEndpoints(low, high), 1);
    ExpectPoint(low, 40, 50, 2);
    ExpectPoint(high, 100, 50, 12);
    Vec3 quad[4];
    c.edge.GetQuad(quad);
    ExpectPoint(quad[1], 100, 50, 2);
    ExpectPoint(quad[2], 40, 50, 12);
    Vec3 centre;
    c.edge.GetCentre(centre);
    ExpectPoint(centre, 70, 50, 7);
}

TEST(EdgeGeometry, OutsidePointCrossesTheMiddle) {
    EdgeCase c = Make(0, 0, 100, 50, 3, 10, 20, 0, 0);
    Vec3 p;
    ASSERT_EQ(c.edge.GetOutsidePoint(p), 1);
    ExpectPoint(p, 20, 51, 7);
    c.edge.assetRef = 0x10002;
    c.edge.placement = 0xFFFF;  // slot -1
    c.edge.GetOutsidePoint(p);
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    c.edge.side = 0;
    c.edge.assetRef = -1;
    c.edge.GetOutsidePoint(p);
    ExpectPoint(p, -1, 20, 7);
}

TEST(EdgeGeometry, UnresolvedEdgeGivesZeros) {
    ZWEdge e = {};
    e.side = 2;
    Vec3 p = MakeVec3(9, 9, 9), q = p;
    EXPECT_FLOAT_EQ(e.GetStart(), 0.0f);
    EXPECT_FLOAT_EQ(e.GetTop(), 0.0f);
    EXPECT_EQ(e.GetRegion(), 0);
    EXPECT_EQ(e.GetCorner(p, 0), 0);
    EXPECT_EQ(e.GetEndpoints(p, q), 0);
    EXPECT_EQ(e.GetCentre(p), 0);
    EXPECT_FLOAT_EQ(p.x, 9.0f);
}

}  // namespace
