#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "world/map.h"
#include "world/water_surface.h"

namespace {

// The low-folder queries as the game fills them: one room of water 100 deep over a floor at height 0, asked
// through world/water_surface.h by code that cannot see the water.
TEST(WaterGame, TheLowFolderQueriesAnswerFromTheGrids) {
    const WaterSurfaceHooksTable saved = g_WaterSurfaceHooks;
    ASSERT_EQ(InstallWaterGame(), 1);
    QenWaterGridManager& m = GetWaterGridManager();
    m.RegionEntry(1).level = 100.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, {{{0, 400, 0, 400, 0.0f, 300.0f, 0}}, {}, {}, {}}, 0), 1);
    ASSERT_EQ(m.RebuildCellIndex(), 1);
    std::unique_ptr<ZWMap> map(new ZWMap);
    const float floor = m.Grid(0)->floor;
    struct Case {
        Vec3 point;
        float surface, depth, heightAbove;
        int cell;
    };
    // In the water (z down: 50 up), on the surface, above it, off the grids.
    const Case cases[] = {
        {MakeVec3(200, 200, -50), 100.0f, 100.0f - floor, -50.0f, 1},
        {MakeVec3(200, 200, -100), 100.0f, 100.0f - floor, 0.0f, 1},
        {MakeVec3(100, 300, -250), 100.0f, 100.0f - floor, 150.0f, 1},
        {MakeVec3(5000, 200, -50), kNoWaterSurface, 0.0f, 50.0f - kNoWaterSurface, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(QueryWaterSurfaceHeight(*map, c.point), c.surface, 0.01f) << c.point.x;
        EXPECT_NEAR(QueryWaterDepth(c.point), c.depth, 0.01f) << c.point.x;
        EXPECT_NEAR(QueryWaterHeightAbove(*map, c.point), c.heightAbove, 0.01f * std::fabs(c.heightAbove) + 0.01f)
            << c.point.x;
        int32_t grid = -1, x = -1, y = -1;
        EXPECT_EQ(QueryWaterCellAtPoint(c.point, &grid, &x, &y), c.cell) << c.point.x;
        if (c.cell) { EXPECT_EQ(grid, 0); }
        EXPECT_EQ(QueryWaterVelocity(c.point).x, 0.0f) << "water at rest";
    }
    // A slanting segment from above the water down into it crosses the surface at its height, to the height
    // it falls over one cell (the crossing is found at the cells' borders).
    Vec3 hit = {};
    ASSERT_EQ(QueryWaterSegmentCrossing(MakeVec3(100, 190, -250), MakeVec3(300, 210, -20), &hit), 1);
    EXPECT_NEAR(hit.z, -100.0f, 23.0f);
    EXPECT_EQ(QueryWaterSegmentCrossing(MakeVec3(5000, 0, -250), MakeVec3(5000, 0, -20), &hit), 0);
    m.Reset();
    g_WaterSurfaceHooks = saved;
    // Without the water's hooks: no depth, no velocity, no cell, no crossing.
    g_WaterSurfaceHooks = {};
    EXPECT_EQ(QueryWaterDepth(MakeVec3(200, 200, -50)), 0.0f);
    EXPECT_EQ(QueryWaterCellAtPoint(MakeVec3(200, 200, -50), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(QueryWaterSegmentCrossing(MakeVec3(0, 0, 0), MakeVec3(0, 0, -1), nullptr), 0);
    g_WaterSurfaceHooks = saved;
}

}  // namespace
