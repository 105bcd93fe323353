#include "water/water_grid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "world/map.h"

namespace {

WaterCandidate Box(float x0, float x1, float y0, float y1, float floor, float top) {
    return {x0, x1, y0, y1, floor, top};
}

TEST(WaterGrid, BuildLaysOutTheCellsAndFillsToTheLevel) {
    WaterGrid g;
    WaterCandidate c = Box(100, 300, 40, 140, 50, 400);
    ASSERT_EQ(g.Build(0, &c, 1, nullptr, 0, nullptr, 0, 80.0f), 1);
    EXPECT_EQ(g.cols, 10);
    EXPECT_EQ(g.rows, 5);
    EXPECT_EQ(g.rowPad, 16) << "smallest multiple of 4 at least cols + 3";
    EXPECT_EQ(g.Stride(), 20);
    EXPECT_FLOAT_EQ(g.sizeX, 200.0f);
    EXPECT_FLOAT_EQ(g.originX, 100.0f);
    EXPECT_EQ(g.visibility, 2);
    EXPECT_EQ(g.enabled, 1);
    EXPECT_EQ(g.built, 1);
    EXPECT_EQ(g.particleHeads[0], -1);
    EXPECT_FLOAT_EQ(g.GetStaticCellValue(3, 2), 50.0f);
    EXPECT_NEAR(g.GetCellValue(3, 2), 30.001f, 1e-4f);
    EXPECT_FLOAT_EQ(g.GetStaticCellValue(-1, -1), 50.0f) << "ghost ring copies the interior";
    EXPECT_NEAR(g.volume, 30.001f * 200 * 100, 1.0f);
    EXPECT_NEAR(g.meanDepth, 30.001f, 1e-3f);
    EXPECT_NEAR(g.meanSurface, 80.001f, 1e-3f);
    EXPECT_NEAR(g.ComputeVolume(), g.volume, 1.0);
    // The outline is wall; the interior faces pass water.
    for (int y = 0; y < g.rows; ++y) {
        EXPECT_TRUE(g.GetWallX(0, y));
        EXPECT_TRUE(g.GetWallX(g.cols, y));
        EXPECT_FALSE(g.GetWallX(4, y));
    }
    EXPECT_TRUE(g.GetWallY(4, 0));
    EXPECT_TRUE(g.GetWallY(4, g.rows));
    EXPECT_FALSE(g.GetWallY(4, 2));
    // Drift offsets of the first cells of the ring.
    EXPECT_FLOAT_EQ(g.driftX[g.Index(-1, -1)], 90.0f);
    EXPECT_FLOAT_EQ(g.driftY[g.Index(-1, -1)], 40.0f - 10.0f);
    EXPECT_FLOAT_EQ(g.driftY[g.Index(0, -1)], 40.0f + 10.0f);
    EXPECT_FLOAT_EQ(g.driftY[g.Index(-1, 0)], 40.0f + 20.0f * (-0.5f + 12 + 1));
}

TEST(WaterGrid, GroundAboveTheLevelHoldsAThinFilm) {
    WaterGrid g;
    WaterCandidate c = Box(0, 100, 0, 100, 200, 400);
    ASSERT_EQ(g.Build(0, &c, 1, nullptr, 0, nullptr, 0, 80.0f), 1);
    EXPECT_FLOAT_EQ(g.GetCellValue(2, 2), 0.001f);
    EXPECT_FLOAT_EQ(g.meanSurface, kWaterNoSurface) << "no cell deeper than 0.01";
}

TEST(WaterGrid, SeamsOpenFacesAndOutsideSeamsChangeNothing) {
    WaterGrid g;
    WaterCandidate c = Box(0, 200, 0, 200, 0, 300);
    WaterSeam seams[] = {{0, 200, 200, 0.0f}, {0, 200, 900, 1.0f}, {50, 10, 0, 1.0f}};
    ASSERT_EQ(g.Build(0, &c, 1, seams, 3, nullptr, 0, 50.0f), 1);
    for (int y = 0; y < g.rows; ++y) EXPECT_FALSE(g.GetWallX(g.cols, y)) << "the seam along the high x side";
    for (int x = 0; x < g.cols; ++x) {
        EXPECT_TRUE(g.GetWallY(x, 0)) << "a seam whose end lies below its start";
        EXPECT_TRUE(g.GetWallY(x, g.rows));
    }
}

TEST(WaterGrid, OneOpeningASideTheLowerSillWins) {
    WaterGrid g;
    WaterCandidate c = Box(0, 200, 0, 200, 0, 300);
    WaterOpening a, b, off;
    a.start = 40, a.end = 120, a.line = 0, a.sill = 30, a.top = 200, a.axis = 0;
    b = a;
    b.sill = 10;
    off = a;
    off.line = 100;  // inside the grid, on no side
    WaterOpening high = a;
    high.axis = 1, high.line = 200;
    WaterOpening list[] = {a, b, off, high};
    ASSERT_EQ(g.Build(0, &c, 1, nullptr, 0, list, 4, 50.0f), 1);
    ASSERT_EQ(g.openingCount, 2u);
    EXPECT_FLOAT_EQ(g.openings[0].sill, 10.0f);
    EXPECT_EQ(g.openings[0].side, 0);
    EXPECT_EQ(g.openings[1].axis, 1);
    EXPECT_EQ(g.openings[1].side, 1);
}

// The doors move on the main thread while the chain's step runs: the step closes or opens a side by the
// state taken when the chain started, whatever the door does meanwhile; before any start it reads the door.
TEST(WaterGrid, AnOpeningFollowsTheDoorStateTakenAtTheChainsStart) {
    ZWMap map;
    ZWEdgeDesc* door = map.m_edgeDescs.PushBack();
    ASSERT_NE(door, nullptr);
    door->leafCount = 1;
    ZWEdge edge{};
    edge.doorRecord = 0;
    WaterGrid g;
    WaterCandidate c = Box(0, 200, 0, 200, 0, 300);
    WaterOpening o;
    o.start = 40, o.end = 120, o.line = 0, o.sill = 10, o.top = 200, o.axis = 0, o.edge = &edge;
    ASSERT_EQ(g.Build(0, &c, 1, nullptr, 0, &o, 1, 50.0f), 1);
    ASSERT_EQ(g.openingCount, 1u);
    WaterOpening& built = g.openings[0];
    door->opening[0] = 1.0f;
    g.ApplyOpening(&map, built);
    EXPECT_EQ(g.sideState[0], 2) << "no state taken yet: the door is read";
    door->opening[0] = 0.0f;
    g.TakeOpeningStates(&map);
    door->opening[0] = 1.0f;  // opens while the step runs
    g.ApplyOpening(&map, built);
    EXPECT_EQ(g.sideState[0], 0);
    g.TakeOpeningStates(&map);
    door->opening[0] = 0.0f;  // closes while the step runs
    g.ApplyOpening(&map, built);
    EXPECT_EQ(g.sideState[0], 2);
}

TEST(WaterGrid, FlatGridsAnswerTheirConstantsAndTouchNoBuffers) {
    WaterGrid g;
    WaterCandidate c = Box(0, 400, 0, 200, 100, 350);
    ASSERT_EQ(g.Build(1, &c, 1, nullptr, 0, nullptr, 0, 0.0f), 1);
    EXPECT_EQ(g.flat, 1);
    EXPECT_EQ(g.enabled, 0);
    EXPECT_EQ(g.depth[0], nullptr);
    EXPECT_NE(g.driftX, nullptr);
    EXPECT_FLOAT_EQ(g.GetCellValue(5, 5), 250.0f);
    EXPECT_FLOAT_EQ(g.GetStaticCellValue(5, 5), 100.0f);
    EXPECT_EQ(g.GetWallX(0, 0), 1);
    g.SetDepth(1, 1, 5.0f);  // nothing to store
    EXPECT_FLOAT_EQ(g.volume, 400.0f * 200 * 250);
    EXPECT_FLOAT_EQ(g.flatCentreX, 200.0f);
    float s, gr;
    g.SampleCell(10, 10, s, gr);
    EXPECT_FLOAT_EQ(s, 350.0f);
}

TEST(WaterGrid, SamplesTheSavedDepthAndNothingOutside) {
    WaterGrid g;
    WaterCandidate c = Box(0, 100, 0, 100, 20, 300);
    ASSERT_EQ(g.Build(0, &c, 1, nullptr, 0, nullptr, 0, 70.0f), 1);
    g.savedDepthBuffer[g.savedLive.load()][g.Index(4, 4)] = 9.0f;
    float s, gr;
    g.SampleCell(99, 99, s, gr);
    EXPECT_FLOAT_EQ(s, 9.0f) << "clamped to the last cell";
    EXPECT_FLOAT_EQ(gr, 20.0f);
    g.SampleCell(-1, 5, s, gr);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(gr, 0.0f);
    g.SampleCell(NAN, 5, s, gr);
    EXPECT_EQ(s, 0.0f);
}

TEST(WaterGrid, VelocitySettersKeepTheMomentum) {
    WaterGrid g;
    WaterCandidate c = Box(0, 100, 0, 100, 0, 300);
    ASSERT_EQ(g.Build(0, &c, 1, nullptr, 0, nullptr, 0, 40.0f), 1);
    g.SetVelocityX(1, 1, 2.0f);
    EXPECT_NEAR(g.GetFlowX(1, 1), 80.002f, 1e-3f);
    g.lastSubStepTime = 0.5f;
    g.depth[1][g.Index(1, 1)] = 39.0f;
    EXPECT_NEAR(g.GetRiseSpeed(1, 1), (40.001f - 39.0f) / 0.5f, 1e-3f);
}

void* FailingAlloc(size_t) { return nullptr; }

TEST(WaterGrid, AFailedBlockOrOversizedExtentsLeaveNoBuffers) {
    WaterGrid g;
    WaterCandidate c = Box(0, 100, 0, 100, 0, 300);
    WaterAlloc = FailingAlloc;
    EXPECT_EQ(g.Build(0, &c, 1, nullptr, 0, nullptr, 0, 40.0f), 0);
    EXPECT_EQ(g.Build(1, &c, 1, nullptr, 0, nullptr, 0, 40.0f), 0);
    WaterAlloc = WaterAllocDefault;
    EXPECT_EQ(g.depth[0], nullptr);
    EXPECT_EQ(g.enabled, 0);
    WaterCandidate huge = Box(0, 4e5f, 0, 4e5f, 0, 300);
    EXPECT_EQ(g.Build(0, &huge, 1, nullptr, 0, nullptr, 0, 40.0f), 0);
    WaterCandidate bad = Box(0, NAN, 0, 100, 0, 300);
    EXPECT_EQ(g.Build(0, &bad, 1, nullptr, 0, nullptr, 0, 40.0f), 0);
    EXPECT_EQ(g.block, nullptr);
}

TEST(WaterGrid, BlocksAreCountedAndGivenBack) {
    WaterAllocStats before = GetWaterAllocStats();
    {
        WaterGrid g;
        WaterCandidate c = Box(0, 100, 0, 100, 0, 300);
        ASSERT_EQ(g.Build(0, &c, 1, nullptr, 0, nullptr, 0, 40.0f), 1);
        EXPECT_EQ(GetWaterAllocStats().liveBlocks, before.liveBlocks + 1);
        EXPECT_EQ(GetWaterAllocStats().liveBytes, before.liveBytes + 105 * g.Entries()) << "one block: the cell buffers and two saved frames";
    }
    EXPECT_EQ(GetWaterAllocStats().liveBlocks, before.liveBlocks);
}

}  // namespace

namespace {

// A door or window on the low-x side of a 10 x 10 grid of 20-unit cells (side along y): its frame corners at y 40
// and 160 (cells 2 and 8), its leaf points and kinds as each case gives. The spans are widened by a cell, the gap kept
// inside the frame; a door of one leaf runs its gap to the second corner (the first under flag 4); a door without
// leaves and an open window have their frame as their gap; a closed one walls its whole frame.
TEST(WaterGrid, ADoorsFrameCornersAndLeafPointsGiveTheSidesSpans) {
    struct Case {
        const char* label;
        uint32_t kind, leaves, flags, state;
        float opening;
        float leafY[4];
        int sideState, first, last, outerFirst, outerLast;
    } const cases[] = {
        {"two sliding leaves", 1, 2, 0, 0, 1.0f, {80, 120, 0, 0}, 2, 3, 7, 1, 9},
        {"the second leaf further out", 1, 2, 0, 0, 1.0f, {80, 140, 0, 0}, 2, 3, 8, 1, 9},
        {"one leaf: to the second corner", 5, 1, 0, 0, 1.0f, {80, 0, 0, 0}, 2, 3, 9, 1, 9},
        {"one leaf, corners swapped", 5, 1, 0x4, 0, 1.0f, {80, 0, 0, 0}, 2, 1, 5, 1, 9},
        {"push-out: the second point in slot 3", 6, 6, 0, 0, 1.0f, {60, 180, 0, 100}, 2, 2, 6, 1, 9},
        {"no leaves: the frame", 3, 2, 0, 0, 1.0f, {80, 120, 0, 0}, 2, 1, 9, 1, 9},
        {"a broken window: the frame", 2, 2, 0, 1, 0.0f, {80, 120, 0, 0}, 2, 1, 9, 1, 9},
        {"a whole window is shut", 2, 2, 0, 0, 1.0f, {80, 120, 0, 0}, 0, 3, 7, 1, 9},
        {"a swinging door: the opening's own ends", 0, 2, 0, 0, 1.0f, {80, 120, 0, 0}, 2, 1, 7, 1, 7},
        {"openings ignored", 1, 2, 0x800, 0, 1.0f, {80, 120, 0, 0}, 0, 3, 7, 1, 9},
    };
    for (const Case& k : cases) {
        ZWMap map;
        ZWEdgeDesc* door = map.m_edgeDescs.PushBack();
        ASSERT_NE(door, nullptr);
        door->kind = k.kind, door->leafCount = k.leaves, door->flags = k.flags, door->state = k.state;
        door->opening[0] = k.opening;
        door->endCentre = Vec4{0, 40, 0, 0};
        door->startCentre = Vec4{0, 160, 0, 0};
        for (int i = 0; i < 4; ++i) door->leafPositions[i] = Vec4{0, k.leafY[i], 0, 0};
        ZWEdge edge{};
        edge.doorRecord = 0;
        WaterGrid g;
        WaterCandidate c = Box(0, 200, 0, 200, 0, 300);
        WaterOpening o;
        o.start = 40, o.end = 120, o.line = 0, o.sill = 10, o.top = 200, o.axis = 0, o.edge = &edge;
        ASSERT_EQ(g.Build(0, &c, 1, nullptr, 0, &o, 1, 50.0f), 1) << k.label;
        ASSERT_EQ(g.cols, 10);
        g.TakeOpeningStates(&map);
        door->leafPositions[0].y = door->leafPositions[1].y = 0.0f;  // moving on while the step runs
        for (int y = 0; y < g.rows; ++y) g.SetWallX(0, y, 0.0f);
        g.ApplyOpening(&map, g.openings[0]);
        EXPECT_EQ(g.sideState[0], k.sideState) << k.label;
        EXPECT_EQ(g.sideFirst[0], k.first) << k.label;
        EXPECT_EQ(g.sideLast[0], k.last) << k.label;
        EXPECT_EQ(g.sideOuterFirst[0], k.outerFirst) << k.label;
        EXPECT_EQ(g.sideOuterLast[0], k.outerLast) << k.label;
        for (int y = 0; y < g.rows; ++y) {
            const bool walled = k.sideState == 0 && y >= k.outerFirst && y <= k.outerLast;
            EXPECT_EQ(g.GetWallX(0, y), walled ? 1 : 0) << k.label << " face " << y;
        }
    }
}

// Grids that touch at a corner exchange only in mode 1, a flat neighbour too (it hands over its constants and takes
// nothing); grids whose boxes overlap exchange along a's low-y side with b's high-y side.
TEST(WaterGrid, CornersWithAFlatGridAndOverlappingBoxesExchange) {
    WaterGrid a, flat;
    const WaterCandidate ca = Box(0, 200, 0, 200, 0, 300), cf = Box(200, 400, 200, 400, 0, 300);
    // Seams along both high sides of a open the two faces at its corner (200, 200).
    const WaterSeam seams[] = {{0, 200, 200, 0.0f}, {0, 200, 200, 1.0f}};
    ASSERT_EQ(a.Build(0, &ca, 1, seams, 2, nullptr, 0, 100.0f), 1);
    ASSERT_EQ(flat.Build(1, &cf, 1, nullptr, 0, nullptr, 0, 0.0f), 1);
    ASSERT_EQ(flat.flat, 1);
    flat.flatDepth = 77.0f, flat.flatGround = 5.0f;
    a.SetDepth(a.cols, a.rows, 1.0f);
    EXPECT_EQ(a.ExchangeBoundary(flat, 0), 0);
    EXPECT_FLOAT_EQ(a.GetCellValue(a.cols, a.rows), 1.0f) << "mode 0: nothing at a corner";
    a.ExchangeBoundary(flat, 1);
    EXPECT_FLOAT_EQ(a.GetCellValue(a.cols, a.rows), 77.0f) << "the diagonal ghost takes the flat grid's depth";
    EXPECT_FLOAT_EQ(a.GetStaticCellValue(a.cols, a.rows), 5.0f);

    WaterGrid p, q;
    const WaterCandidate cp = Box(0, 200, 0, 200, 0, 300), cq = Box(100, 300, -100, 100, 0, 300);
    ASSERT_EQ(p.Build(0, &cp, 1, nullptr, 0, nullptr, 0, 100.0f), 1);
    ASSERT_EQ(q.Build(0, &cq, 1, nullptr, 0, nullptr, 0, 150.0f), 1);
    p.sideState[2] = 2;
    p.sideFirst[2] = p.sideOuterFirst[2] = 0;
    p.sideLast[2] = p.sideOuterLast[2] = p.cols;
    p.sideSill[2] = 0.0f;
    p.sideTop[2] = 1000.0f;
    for (int x = 0; x < q.cols; ++x) q.SetDepth(x, q.rows - 1, 140.0f + float(x));
    p.ExchangeBoundary(q, 1);
    for (int x = 5; x < p.cols; ++x)
        EXPECT_FLOAT_EQ(p.GetCellValue(x, -1), 140.0f + float(x - 5)) << "p's ghost under cell " << x;
    EXPECT_NE(p.GetCellValue(2, -1), 142.0f) << "outside the shared range";
}

}  // namespace
