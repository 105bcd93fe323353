#include "water/water_construction.h"

#include <gtest/gtest.h>

#include <string>

namespace {

WaterShapeRect Rect(float x0, float x1, float y0, float y1, float floor, float top, uint32_t flags = 0) {
    return {x0, x1, y0, y1, floor, top, flags};
}

WaterOpening Door(float line, int axis, float start, float end, float sill, float top) {
    WaterOpening o;
    o.line = line, o.axis = axis, o.start = start, o.end = end, o.sill = o.sillCopy = sill, o.top = top;
    return o;
}

struct ConstructionCase {
    std::string name;
    WaterRegionShape shape;
    int grids;
    int flooded;
    std::vector<int> cells;  // cols x rows of each grid
};

TEST(WaterConstruction, RegionsGiveTheirGrids) {
    WaterShapeItem floodMarker{50, 50, -100, kWaterLevelMarkerFlag, kWaterFloodedMarker};
    std::vector<ConstructionCase> cases = {
        {"one rectangle", {{Rect(0, 400, 0, 300, 0, 300)}, {}, {}, {}}, 1, 0, {20 * 15}},
        {"stacked floors", {{Rect(0, 200, 0, 200, 0, 150), Rect(0, 200, 0, 200, 300, 500)}, {}, {}, {}}, 2, 0,
         {100, 100}},
        {"exactly the budget", {{Rect(0, 280, 0, 920, 0, 300)}, {}, {}, {}}, 1, 0, {14 * 46}},
        {"one over the budget", {{Rect(0, 280, 0, 940, 0, 300)}, {}, {}, {}}, 2, 0, {14 * 23, 14 * 24}},
        {"no area", {{Rect(0, 0, 0, 300, 0, 300)}, {}, {}, {}}, 0, 0, {}},
        {"flagged rectangles only", {{Rect(0, 200, 0, 200, 0, 300, 1)}, {}, {}, {}}, 0, 0, {}},
        {"flooded", {{Rect(0, 200, 0, 200, 0, 300), Rect(200, 400, 0, 200, 50, 250)}, {}, {}, {floodMarker}}, 2, 1,
         {100, 100}},
    };
    for (const ConstructionCase& c : cases) {
        SCOPED_TRACE(c.name);
        WaterRegionGrids r = BuildRegionWaterGrids(c.shape, 100.0f, 0);
        EXPECT_EQ(r.made, c.grids > 0);
        EXPECT_EQ(r.flooded, c.flooded);
        ASSERT_EQ(int(r.grids.size()), c.grids);
        std::vector<int> cells;
        for (auto& g : r.grids) cells.push_back(g->cols * g->rows);
        std::sort(cells.begin(), cells.end());
        EXPECT_EQ(cells, c.cells);
        for (auto& g : r.grids) EXPECT_EQ(g->flat, c.flooded);
    }
}

TEST(WaterConstruction, FloodedGridsStand200AboveTheHighestTop) {
    WaterRegionShape s{{Rect(0, 200, 0, 200, 0, 300), Rect(200, 400, 0, 200, 50, 250)}, {}, {},
                       {{50, 50, -100, kWaterLevelMarkerFlag, kWaterFloodedMarker}}};
    WaterRegionGrids r = BuildRegionWaterGrids(s, 0.0f, 0);
    ASSERT_EQ(r.grids.size(), 2u);
    for (auto& g : r.grids) {
        EXPECT_FLOAT_EQ(g->flatGround, 0.0f);
        EXPECT_FLOAT_EQ(g->flatDepth, 300.0f - 0.0f + 200.0f);
    }
}

TEST(WaterConstruction, ASplitIsASeamBetweenItsHalves) {
    WaterRegionShape s{{Rect(0, 1000, 0, 400, 0, 300)}, {}, {}, {}};
    WaterRegionGrids r = BuildRegionWaterGrids(s, 100.0f, 0);
    ASSERT_EQ(r.grids.size(), 2u);
    const WaterGrid& low = r.grids[0]->originX == 0.0f ? *r.grids[0] : *r.grids[1];
    const WaterGrid& high = &low == r.grids[0].get() ? *r.grids[1] : *r.grids[0];
    EXPECT_FLOAT_EQ(high.originX, 500.0f);
    for (int y = 0; y < low.rows; ++y) {
        EXPECT_FALSE(low.GetWallX(low.cols, y)) << "the cut passes water";
        EXPECT_FALSE(high.GetWallX(0, y));
        EXPECT_TRUE(low.GetWallX(0, y));
    }
}

TEST(WaterConstruction, CeilingsCapOrRaiseTheTop) {
    // A ceiling of flag bit 2 lets the water reach its top; any other rectangle caps it.
    WaterRegionShape raised{{Rect(0, 200, 0, 200, 0, 150), Rect(0, 200, 0, 200, 150, 400, 4)}, {}, {}, {}};
    WaterRegionGrids r = BuildRegionWaterGrids(raised, 50.0f, 0);
    ASSERT_EQ(r.grids.size(), 1u) << "the flagged rectangle is no floor";
    EXPECT_FLOAT_EQ(r.grids[0]->top, 400.0f);
    // A floor above under the raising ceiling caps the water at its base.
    WaterRegionShape capped{
        {Rect(0, 200, 0, 200, 0, 150), Rect(0, 200, 0, 200, 150, 400, 4), Rect(50, 100, 50, 100, 250, 300)}, {}, {}, {}};
    r = BuildRegionWaterGrids(capped, 50.0f, 0);
    ASSERT_EQ(r.grids.size(), 2u);
    int seen = 0;
    for (auto& g : r.grids)
        if (g->floor == 10.0f) {
            EXPECT_FLOAT_EQ(g->top, 250.0f);
            ++seen;
        }
    EXPECT_EQ(seen, 1);
}

TEST(WaterConstruction, DoorsAndWindowsBecomeOpeningsOfTheGridsBesideThem) {
    // Two rooms side by side in one shape would merge; the door on the high x side of a room.
    WaterRegionShape s{{Rect(0, 300, 0, 200, 0, 300)},
                       {},
                       {Door(300, 0, 60, 140, 10, 210), Door(0, 1, 100, 200, 120, 200)},
                       {}};
    WaterRegionGrids r = BuildRegionWaterGrids(s, 50.0f, 0);
    ASSERT_EQ(r.grids.size(), 1u);
    const WaterGrid& g = *r.grids[0];
    ASSERT_EQ(g.openingCount, 2u);
    EXPECT_EQ(g.openings[0].axis, 0);
    EXPECT_EQ(g.openings[0].side, 1);
    EXPECT_FLOAT_EQ(g.openings[0].sill, 10.0f);
    EXPECT_EQ(g.openings[1].axis, 1);
    EXPECT_EQ(g.openings[1].side, 0);
    for (int y = 0; y < g.rows; ++y) EXPECT_TRUE(g.GetWallX(g.cols, y)) << "the step opens a door, not the build";
}

TEST(WaterConstruction, LevelMarkersMoveTheLevelOfAKnownRegion) {
    WaterRegionShape s{{Rect(0, 200, 0, 200, 0, 300)}, {}, {}, {{50, 50, -40, kWaterLevelMarkerFlag, 100}}};
    EXPECT_FLOAT_EQ(BuildRegionWaterGrids(s, 20.0f, 0).level, 20.0f) << "a new record keeps the table's level";
    EXPECT_FLOAT_EQ(BuildRegionWaterGrids(s, 20.0f, 1).level, 140.0f);
}

TEST(WaterConstruction, LargeRegionsMakeGridsOnlyNearTheirItems) {
    WaterRegionShape s{{Rect(0, 6000, 0, 6000, 0, 300)}, {}, {}, {}};
    WaterRegionGrids r = BuildRegionWaterGrids(s, 50.0f, 0);
    EXPECT_EQ(r.large, 1);
    EXPECT_TRUE(r.grids.empty());
    s.items.push_back({100, 100, 0, 0, 0});
    r = BuildRegionWaterGrids(s, 50.0f, 0);
    EXPECT_FALSE(r.grids.empty());
    EXPECT_LT(r.grids.size(), 200u);
}

void* FailingAlloc(size_t) { return nullptr; }

TEST(WaterConstruction, GridsWithoutMemoryAreLeftOutAndCounted) {
    WaterRegionShape s{{Rect(0, 1000, 0, 400, 0, 300)}, {}, {}, {}};
    WaterAlloc = FailingAlloc;
    WaterRegionGrids r = BuildRegionWaterGrids(s, 50.0f, 0);
    WaterAlloc = WaterAllocDefault;
    EXPECT_TRUE(r.grids.empty());
    EXPECT_EQ(r.failedGrids, 2);
}

TEST(WaterConstruction, HugeAndNonFiniteRectanglesAreRefused) {
    WaterRegionShape s{{Rect(0, 2e7f, 0, 400, 0, 300), Rect(0, NAN, 0, 1, 0, 1), Rect(0, 200, 0, 200, 0, 300)},
                       {},
                       {},
                       {}};
    WaterRegionGrids r = BuildRegionWaterGrids(s, 50.0f, 0);
    EXPECT_EQ(r.grids.size(), 1u);
}

WaterMergeEntry E(float x0, float x1, float y0, float y1, float floor = 0, float top = 100, int adj = 0) {
    return {x0, x1, y0, y1, floor, top, adj};
}

TEST(WaterCandidateMerge, NeighboursOfOneLevelFuseWithinTheBudget) {
    struct Case {
        const char* name;
        std::vector<WaterMergeEntry> in;
        uint32_t budget;
        int out;
    } cases[] = {
        {"side by side", {E(0, 100, 0, 100), E(100, 200, 0, 100)}, 1200, 1},
        {"different floors", {E(0, 100, 0, 100), E(100, 200, 0, 100, 5)}, 1200, 2},
        {"partial edge", {E(0, 100, 0, 100), E(100, 200, 50, 150)}, 1200, 2},
        {"L of three", {E(0, 100, 0, 100), E(100, 200, 0, 100), E(0, 100, 100, 200)}, 1200, 2},
        {"over the budget", {E(0, 100, 0, 100), E(100, 200, 0, 100)}, 179, 2},
        {"a row of four", {E(0, 100, 0, 100), E(100, 200, 0, 100), E(200, 300, 0, 100), E(300, 400, 0, 100)}, 1200, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        int count = int(c.in.size());
        MergeWaterGridCandidates(c.in.data(), 0, count, c.budget);
        EXPECT_EQ(count, c.out);
        float area = 0;
        for (int i = 0; i < count; ++i) area += (c.in[i].maxX - c.in[i].minX) * (c.in[i].maxY - c.in[i].minY);
        EXPECT_FLOAT_EQ(area, 100.0f * 100.0f * float(c.in.size() == 3 ? 3 : c.in.size() == 4 ? 4 : 2));
    }
}

TEST(WaterCandidateMerge, EntriesBeforeFirstStayAsTheyAre) {
    std::vector<WaterMergeEntry> in = {E(0, 100, 0, 100, 0, 100, 1), E(100, 200, 0, 100, 0, 100, 1),
                                       E(200, 300, 0, 100, 0, 100, 1)};
    int count = 3;
    MergeWaterGridCandidates(in.data(), 1, count, 1200);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(in[0].adjacent, 1);
    EXPECT_FLOAT_EQ(in[0].maxX, 100.0f);
    EXPECT_EQ(in[1].adjacent, 0);
    EXPECT_FLOAT_EQ(in[1].minX, 100.0f);
    EXPECT_FLOAT_EQ(in[1].maxX, 300.0f);
}

}  // namespace
