#include <cmath>

#include "../regions/room_maps.h"
#include "world/spatial/edge_steps.h"

// Floors are bases; up is towards -z, so the lower floor is the larger base.
TEST_F(RoomMapFixture, EdgeOpeningReportsTheLowerFloorAndItsDepth) {
    struct Case {
        const char* name;
        float box[6];  // the neighbour: x1, y1, x2, y2, base, top
        int result;    // 0 the edge's own rectangle, 1 the neighbour, -1 none
        float upper, lower;
        int direction;
    } cases[] = {
        {"equal floors", {200, 0, 400, 200, 0, -200}, -1, 0, 0, 0},
        {"higher neighbour floor in x", {200, 0, 400, 200, -50, -200}, 0, 0, -50, 1},
        {"lower neighbour floor in y, limited by its depth", {0, 200, 200, 240, 100, -200}, 1, 40, 0, 2},
        {"corner contact only", {200, 200, 400, 400, -100, -200}, -1, 0, 0, 0},
        {"stacked footprint", {0, 0, 200, 200, -200, -400}, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map->ClearContents();
        map->SelectAreaQuiet(1);
        int a = AddRoom(0, 0, 200, 200, 0, -200, 1);
        int b = AddRoom(c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5], 2);
        int e = AddSideEdge(a, 2, 0, 0, 0, 0, true, 10);
        map->GetEdge(e)->neighbourRect = b;
        float up = -1, low = -1;
        int dir = -1;
        int got = map->GetEdgeOpening(map->GetEdge(e), &up, &low, &dir);
        EXPECT_EQ(got, c.result < 0 ? -1 : c.result == 0 ? a : b);
        EXPECT_FLOAT_EQ(up, c.upper);
        EXPECT_FLOAT_EQ(low, c.lower);
        EXPECT_EQ(dir, c.direction);
    }
    float up = 1;
    EXPECT_EQ(map->GetEdgeOpening(nullptr, &up, nullptr, nullptr), -1);
    EXPECT_EQ(up, 0.0f);
}

TEST(SegmentClosestToLine, InteriorEndsAndParallel) {
    const Vec3 d = MakeVec3(0, 0, 1);
    struct Case {
        const char* name;
        Vec3 a, b, p;
        Vec3 point;
        float distance;
    } cases[] = {
        {"interior", MakeVec3(-10, 5, 3), MakeVec3(10, 5, 3), MakeVec3(2, 0, 0), MakeVec3(2, 5, 3), 5},
        {"beyond the end", MakeVec3(0, 0, 0), MakeVec3(10, 0, 0), MakeVec3(20, 3, 9), MakeVec3(10, 0, 0), std::sqrt(109.0f)},
        {"parallel picks the nearer end", MakeVec3(1, 0, 0), MakeVec3(1, 0, 50), MakeVec3(0, 0, 0), MakeVec3(1, 0, 50), 1},
        {"before the start", MakeVec3(0, 0, 0), MakeVec3(10, 0, 0), MakeVec3(-4, 3, 0), MakeVec3(0, 0, 0), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec4 out = {9, 9, 9, 9};
        float dist = SegmentClosestToLine(d, c.a, c.b, c.p, out);
        EXPECT_NEAR(dist, c.distance, 1e-4f);
        EXPECT_NEAR(out.x, c.point.x, 1e-4f);
        EXPECT_NEAR(out.y, c.point.y, 1e-4f);
        EXPECT_NEAR(out.z, c.point.z, 1e-4f);
        EXPECT_EQ(out.w, 0.0f);
    }
}
