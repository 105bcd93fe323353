#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "room_maps.h"

TEST_F(MapFixture, RegionVolumeSnappingAndGridBox) {
    int rect = AddRect(0, 0, 100, 50, 0, 30);
    int r = map->AddRegionWithRect(rect);
    map->GetRect(rect)->region = r;
    EXPECT_FLOAT_EQ(map->GetRegionVolume(r), 150000.0f);
    EXPECT_EQ(map->GetRegionVolume(7), 0.0f);

    map->SelectAreaQuiet(2);  // snapping is off in areas 0 and 1023
    int a = AddRect(0, 0, 100, 50, 0, 30);
    struct Case {
        Vec3 in;
        int code;
        float x, y;
    } cases[] = {
        {{50, 20, 0, 0}, 1, 50, 20},     // inside: stays
        {{-3, 20, 0, 0}, 0, 0, 20},      // left of the min x side
        {{104, 20, 0, 0}, 1, 100, 20},   // right of the max x side
        {{50, -2, 0, 0}, 2, 50, 0},
        {{50, 55, 0, 0}, 3, 50, 50},
        {{-2, -2, 0, 0}, 4, 0, 0},       // corners
        {{103, 52, 0, 0}, 5, 100, 50},
    };
    for (const Case& c : cases) {
        Vec3 p = c.in;
        EXPECT_EQ(map->SnapPointToRects(p), c.code) << c.in.x << "," << c.in.y;
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
    (void)a;
    Vec4 centre;
    int cx = 0, cy = 0;
    float cell = 0;
    map->SetRegionCount(0);
    int r2 = map->AddRegionWithRect(0);
    map->GetRect(0)->region = r2;
    map->GetRegionGridBox(r2, centre, cx, cy, cell);
    EXPECT_EQ(cell, 10.0f);
    EXPECT_EQ(cx, 12);  // 2 + 100 / 10
    EXPECT_EQ(cy, 8);   // 2 + 50 / 10 = 7, raised to even
    EXPECT_EQ(centre.x, 50.0f);
    EXPECT_EQ(centre.y, 30.0f);  // 25 moved away from 0 by half a step (30), cut to a whole step
}

TEST_F(MapFixture, VisibleRegionsAreHeldOnceAndAtMostThirtyTwo) {
    map->SetRegionCount(40);
    std::vector<int32_t> listed;
    for (int i = 0; i < 40; ++i) listed.push_back(i), listed.push_back(i);
    int32_t out[32], closed[32];
    int n = 0;
    int processed = map->CollectVisibleRegions(listed.data(), int(listed.size()), out, closed, &n, MakeVec3(0, 0, 0));
    EXPECT_EQ(processed, 80);
    EXPECT_EQ(n, 32);
    std::vector<int32_t> got(out, out + n);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
    const int32_t beyond[] = {45};
    map->CollectVisibleRegions(beyond, 1, out, closed, &n, MakeVec3(0, 0, 0));
    EXPECT_EQ(n, 0);
}
