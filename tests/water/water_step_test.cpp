#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "water/water_frame.h"
#include "water/water_grid_manager.h"
#include "water/water_items.h"
#include "world/map_records.h"
#include "tests/water/water_room.h"

namespace {

// One water frame run to its end.
void Frame(QenWaterGridManager& m, float t = 1.0f / 30.0f) {
    m.StartJobs(nullptr, t);
    WaitForWaterAll();
}

// The vessel's rocking left out, so that water at rest has nothing to move it.
void NoSlosh(QenWaterGridManager& m) {
    for (uint32_t i = 0; i < m.GridCount(); ++i) m.Grid(int(i))->sloshFactor = 0.0f;
}

double TotalVolume(const QenWaterGridManager& m) {
    double v = 0.0;
    for (uint32_t i = 0; i < m.GridCount(); ++i) v += m.Grid(int(i))->ComputeVolume();
    return v;
}

TEST(WaterStep, ALakeAtRestStaysAtRestOverASteppedFloor) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 100.0f;
    WaterRegionShape shape = Room(0, 400, 0, 400);
    shape.rects.push_back({400, 800, 0, 400, 40.0f, 340.0f, 0});  // a raised half, still under water
    ASSERT_EQ(m.AddRegionRecord(1, 1, shape, 0), 1);
    ASSERT_EQ(m.RebuildCellIndex(), 1);
    NoSlosh(m);
    double before = TotalVolume(m);
    for (int f = 0; f < 60; ++f) Frame(m);
    for (uint32_t i = 0; i < m.GridCount(); ++i) {
        const WaterGrid& g = *m.Grid(int(i));
        for (int32_t y = 0; y < g.rows; ++y)
            for (int32_t x = 0; x < g.cols; ++x) {
                float surface = g.GetCellValue(x, y) + g.GetStaticCellValue(x, y);
                if (g.GetCellValue(x, y) > 0.01f) { ASSERT_NEAR(surface, 100.0f, 0.05f) << x << "," << y; }
            }
    }
    EXPECT_NEAR(TotalVolume(m), before, before * 1e-3);
}

TEST(WaterStep, LinkedGridsOfOneRegionLevelOutAndKeepTheVolume) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 50.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 1000, 0, 400), 0), 1);
    ASSERT_EQ(m.GridCount(), 2u) << "split by the cell budget";
    ASSERT_EQ(m.RebuildCellIndex(), 1);
    // A raised body of water in the first grid.
    WaterGrid& a = *m.Grid(0);
    for (int32_t y = 0; y < a.rows; ++y)
        for (int32_t x = 0; x < a.cols; ++x) a.SetDepth(x, y, 100.0f);
    a.volume = float(a.ComputeVolume());
    m.volumeTarget = float(TotalVolume(m));
    NoSlosh(m);
    double before = TotalVolume(m);
    for (int f = 0; f < 600; ++f) Frame(m);
    EXPECT_NEAR(m.Grid(0)->meanDepth, m.Grid(1)->meanDepth, 8.0f) << "50 apart at the start; the waves still run";
    EXPECT_NEAR(TotalVolume(m), before, before * 0.01) << "the volume correction holds the body";
}

TEST(WaterStep, ClosedFacesPassNoWaterAndOpenedFacesDo) {
    for (int open : {0, 1}) {
        WaterGrid a, b;
        WaterCandidate ca = {0, 200, 0, 200, 0, 300}, cb = {200, 400, 0, 200, 0, 300};
        ASSERT_EQ(a.Build(0, &ca, 1, nullptr, 0, nullptr, 0, 100.0f), 1);
        ASSERT_EQ(b.Build(0, &cb, 1, nullptr, 0, nullptr, 0, 0.0f), 1);
        if (open) {
            a.sideState[1] = 2;
            a.sideFirst[1] = a.sideOuterFirst[1] = 0;
            a.sideLast[1] = a.sideOuterLast[1] = a.rows;
            a.sideSill[1] = 0.0f;
            a.sideTop[1] = 250.0f;
        }
        double start = b.ComputeVolume();
        for (int f = 0; f < 60; ++f) {
            a.CopyBorders();
            b.CopyBorders();
            a.ExchangeBoundary(b, 1);
            for (WaterGrid* g : {&a, &b}) {
                float t = 1.0f / 30.0f;
                while (t > 1e-5f) {
                    float used = WaterGridSubStep(*g, t);
                    if (!(used > 0.0f)) break;
                    t -= used;
                }
            }
        }
        if (open) EXPECT_GT(b.ComputeVolume(), start + 1e5) << "water ran through the opened side";
        else EXPECT_NEAR(b.ComputeVolume(), start, 1.0) << "the walled side kept it";
    }
}

TEST(WaterStep, SaveHeightsPublishesTheFrameAndSleepsASingleColumn) {
    WaterGrid g;
    WaterCandidate c = {0, 200, 0, 200, 0, 300};
    ASSERT_EQ(g.Build(0, &c, 1, nullptr, 0, nullptr, 0, 0.0f), 1);
    for (int32_t y = 0; y < g.rows; ++y) g.SetDepth(3, y, 20.0f);
    int before = g.savedLive.load();
    const float published = g.SavedDepthAt(g.Index(3, 2));
    g.SaveHeights(1.0f / 30.0f, 0.0f, 0.0f);
    // Readers see the frame they saw until the frame's water wait publishes the new one.
    EXPECT_EQ(g.savedLive.load(), before);
    EXPECT_FLOAT_EQ(g.SavedDepthAt(g.Index(3, 2)), published);
    g.PublishSavedFrame();
    EXPECT_NE(g.savedLive.load(), before);
    EXPECT_FLOAT_EQ(g.SavedDepthAt(g.Index(3, 2)), 20.0f);
    g.PublishSavedFrame();
    EXPECT_NE(g.savedLive.load(), before) << "a second publication without a new save changes nothing";
    EXPECT_EQ(g.enabled.load(), 0) << "one wet column does not span 2 x 2 cells";
    // Gravity follows the mean depth: 6000 deep halves it.
    WaterGrid deep;
    ASSERT_EQ(deep.Build(0, &c, 1, nullptr, 0, nullptr, 0, 6000.0f), 1);
    deep.SaveHeights(1.0f / 30.0f, 0.0f, 0.0f);
    EXPECT_NEAR(deep.gravity, 490.0f, 1.0f);
}

// The chain rewrites a grid's ground ring (its own edge copy, then a linked neighbour's ground) while the update
// reads the water: a surface sampled by the edge gives the ground saved with the depth until the next publication,
// whenever in the chain it is read.
TEST(WaterStep, TheSurfaceByAnEdgeKeepsThePublishedGroundWhileTheChainRewritesTheRing) {
    WaterGrid g;
    WaterCandidate c = {0, 200, 0, 200, 0, 300};
    ASSERT_EQ(g.Build(0, &c, 1, nullptr, 0, nullptr, 0, 60.0f), 1);
    const float x = 0.2f * g.cellSize, y = 100.0f;  // within half a cell of the west edge: the ring's cells take part
    const float published = g.SampleSurface(x, y);
    for (int32_t row = -1; row <= g.rows; ++row) g.StoreGround(g.Index(-1, row), 40.0f);  // a neighbour's floor
    EXPECT_FLOAT_EQ(g.SampleSurface(x, y), published) << "mid-chain";
    g.enabled.store(1);
    g.SaveHeights(1.0f / 30.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(g.SampleSurface(x, y), published) << "saved, not yet published";
    g.PublishSavedFrame();
    EXPECT_NE(g.SampleSurface(x, y), published) << "the next frame's readers see the ring as it was saved";
}

TEST(RegionWaterRecords, LevelFromVolumeOverASteppedBasin) {
    struct Case {
        float level;     // the level the grids were filled to
        float expected;  // the record's height
    } cases[] = {{50.0f, 50.0f}, {150.0f, 150.0f}, {400.0f, 400.0f}};
    for (const Case& c : cases) {
        QenWaterGridManager m;
        m.RegionEntry(1).level = c.level;
        WaterRegionShape shape = Room(0, 400, 0, 400);
        shape.rects.push_back({400, 800, 0, 400, 100.0f, 400.0f, 0});
        ASSERT_EQ(m.AddRegionRecord(1, 1, shape, 0), 1);
        const RegionWaterRecord& r = m.Record(0);
        ASSERT_EQ(r.levelCount, 2);
        EXPECT_FLOAT_EQ(r.levelHeight[1] - r.levelHeight[0], 100.0f);
        EXPECT_FLOAT_EQ(r.levelArea[1], 2 * r.levelArea[0]);
        EXPECT_NEAR(GetRegionWaterHeight(m, 1), c.expected, 0.5f) << c.level;
    }
    QenWaterGridManager m;
    EXPECT_EQ(GetRegionWaterHeight(m, 5), 0.0f);
    EXPECT_FALSE(IsRegionWaterFlowing(m, 5));
}

TEST(RegionWaterRecords, TheJobStartsLevelStepKeepsAChangeHandedToTheGrids) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 80.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 400), 0), 1);
    const RegionWaterRecord& r = m.Record(0);
    ASSERT_GT(r.gridCount, 0);
    // A level marker moved 50 up: its change waits for the grids' next step, which the job start's level step
    // precedes in the same frame.
    SetRegionWaterGridLevel(m, 1, 50.0f, 130.0f);
    m.UpdateRegionWaterLevels(1.0f / 30.0f);
    for (int k = 0; k < r.gridCount; ++k) EXPECT_FLOAT_EQ(m.Grid(r.firstGrid + k)->levelChange, 50.0f) << k;
    EXPECT_NEAR(m.RegionEntry(1).level, 80.0f, 0.5f) << "the level is the grids' own until they step";
    // Without a pending change the step holds the grids where they are.
    for (int k = 0; k < r.gridCount; ++k) m.Grid(r.firstGrid + k)->levelChange = 0.0f;
    m.UpdateRegionWaterLevels(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(m.Grid(r.firstGrid)->levelChange, 0.0f);
}

// The water's push on a wall edge: the depth above the point on the edge's own face against that on its far face,
// along the edge's normal; a point above the water, a wall with water to the same height on both faces, a side that
// is no side and a point that is not finite feel nothing.
TEST(WaterQueries, TheWaterPushesAnEdgeByTheDepthStandingAgainstEachFace) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 80.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 400), 0), 1);
    ASSERT_EQ(m.RebuildCellIndex(), 1);
    ZWEdge edge = {};
    const struct {
        const char* what;
        int32_t side;
        Vec4 point;
        int answer;
        float x, y;
    } cases[] = {
        {"the room's far x wall, 50 under the surface", 2, {400, 200, -30, 0}, 1, 50.0f, 0.0f},
        {"its near x wall pushes the other way", 0, {0, 200, -30, 0}, 1, -50.0f, 0.0f},
        {"the far y wall, 70 under", 3, {200, 400, -10, 0}, 1, 0.0f, 70.0f},
        {"above the water", 2, {400, 200, -100, 0}, 0, 0.0f, 0.0f},
        {"water to the same height on both faces", 2, {200, 200, -30, 0}, 1, 0.0f, 0.0f},
        {"no side of a rectangle", 5, {400, 200, -30, 0}, 0, 0.0f, 0.0f},
        {"not a point", 2, {NAN, 200, -30, 0}, 0, 0.0f, 0.0f},
        {"off the water", 2, {900, 200, -30, 0}, 0, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        edge.side = c.side;
        Vec4 out = {1, 1, 1, 1};
        EXPECT_EQ(SampleEdgeForceAtPoint(m, c.point, edge, out), c.answer);
        EXPECT_NEAR(out.x, c.x, 0.05f);
        EXPECT_NEAR(out.y, c.y, 0.05f);
        EXPECT_EQ(out.z, 0.0f);
    }
}

TEST(WaterQueries, SurfaceDepthAndSegmentsAgainstTheGridsOwnCells) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 80.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 400, 20.0f), 0), 1);
    ASSERT_EQ(m.RebuildCellIndex(), 1);
    const float floor = m.Grid(0)->floor;
    // A point on the far edge is inside the grid and samples the ghost ring.
    EXPECT_NEAR(m.Grid(0)->SampleDepth(400, 400), 80.0f - floor, 0.01f);
    struct Case {
        Vec4 p;
        float surface, depth;
    } cases[] = {
        {{200, 200, -50, 0}, 80.0f, 80.0f - floor},
        {{10, 390, -30, 0}, 80.0f, 80.0f - floor},
        {{900, 200, -50, 0}, -1e8f, 0.0f},         // off the water
        {{200, 200, 100, 0}, -1e8f, 0.0f},         // more than 10 below the floor
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(m.GetSurfaceHeight(c.p), c.surface, 0.01f) << c.p.x << "," << c.p.y << "," << c.p.z;
        EXPECT_NEAR(m.GetWaterSurfaceHeight(1, c.p), c.depth, 0.01f);
    }
    Vec4 hit;
    EXPECT_TRUE(m.IntersectSegmentWithWater({300, 210, -10, 0}, {100, 190, -150, 0}, hit));
    EXPECT_NEAR(-hit.z, 80.0f, 25.0f);
    EXPECT_FALSE(m.IntersectSegmentWithWater({200, 200, -10, 0}, {200, 200, -150, 0}, hit)) << "vertical";
    EXPECT_FALSE(m.IntersectSegmentWithWater({NAN, 200, -10, 0}, {100, 200, -150, 0}, hit));
    EXPECT_FALSE(m.IntersectSegmentWithWater({1e30f, 200, -10, 0}, {-1e30f, 200, -150, 0}, hit));
    EXPECT_EQ(m.GetSurfaceHeight({NAN, 0, 0, 0}), -1e8f);
    int32_t g, cx, cy;
    ASSERT_EQ(m.FindCellAtPoint({110, 250, 50, 0}, g, cx, cy), 1);
    EXPECT_EQ(cx, 5);
    EXPECT_EQ(cy, 12);
}

TEST(WaterMapItems, EachKindChangesTheCellsWithinItsRadius) {
    struct Case {
        uint32_t flags;
        float height;
        float centreChange, outsideChange;  // depth change at the item and beyond its radius
    } cases[] = {
        {(2u << 16) | 2u, -150.0f, 10.0f, 0.0f},   // source: at most 10 a frame
        {(1u << 16) | 3u, -50.0f, -10.0f, 0.0f},   // drain
        {(2u << 16), -150.0f, 0.0f, 0.0f},         // not enabled
    };
    for (const Case& c : cases) {
        QenWaterGridManager m;
        WaterGrid g;
        WaterCandidate box = {0, 400, 0, 400, 0, 300};
        ASSERT_EQ(g.Build(0, &box, 1, nullptr, 0, nullptr, 0, 100.0f), 1);
        WaterMapItem it;
        it.x = 200, it.y = 200, it.z = c.height, it.radius = 100.0f, it.flags = c.flags;
        float centre = g.GetCellValue(10, 10), outside = g.GetCellValue(2, 2);
        if (c.flags & 2u) ApplyWaterMapItem(g, it, m);
        EXPECT_NEAR(g.GetCellValue(10, 10) - centre, c.centreChange, 0.01f) << c.flags;
        EXPECT_EQ(g.GetCellValue(2, 2) - outside, c.outsideChange);
    }
    // A drain never leaves less than 0.001.
    QenWaterGridManager m;
    WaterGrid g;
    WaterCandidate box = {0, 400, 0, 400, 0, 300};
    ASSERT_EQ(g.Build(0, &box, 1, nullptr, 0, nullptr, 0, 5.0f), 1);
    WaterMapItem drain;
    drain.x = 200, drain.y = 200, drain.z = 500, drain.radius = 100.0f, drain.flags = (1u << 16) | 3u;
    for (int i = 0; i < 10; ++i) ApplyWaterMapItem(g, drain, m);
    EXPECT_FLOAT_EQ(g.GetCellValue(10, 10), 0.001f);
}

TEST(WaterFrame, NoGridsSignalsEverythingAndAPausedFrameStepsNothing) {
    QenWaterGridManager empty;
    empty.StartJobs(nullptr, 1.0f / 30.0f);
    EXPECT_TRUE(IsWaterFrameDone());
    WaitForWaterMeshes();
    WaitForWaterParticles();
    WaitForWaterAll();

    QenWaterGridManager m;
    m.RegionEntry(1).level = 50.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 400), 0), 1);
    m.Grid(0)->SetDepth(5, 5, 90.0f);
    Frame(m, 0.0f);
    EXPECT_FLOAT_EQ(m.Grid(0)->GetCellValue(5, 5), 90.0f) << "paused: the chain ends after the meshes";
    Frame(m);
    EXPECT_LT(m.Grid(0)->GetCellValue(5, 5), 90.0f);
}

// Readers on six threads while frames run: every answer is one frame's (under ThreadSanitizer too).
TEST(WaterFrame, QueriesOnManyThreadsWhileTheChainRuns) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 60.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 1000, 0, 400), 0), 1);
    ASSERT_EQ(m.RebuildCellIndex(), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t)
        readers.emplace_back([&, t] {
            while (!stop.load()) {
                float h = m.GetSurfaceHeight({100.0f + 100.0f * t, 200.0f, -50.0f, 0.0f});
                if (!(h > 0.0f && h < 200.0f)) bad.fetch_add(1);
                m.GetWaterVelocityAt({150.0f * t, 100.0f, -50.0f, 0.0f});
            }
        });
    for (int f = 0; f < 40; ++f) Frame(m);
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(WaterDump, AThreeByTwoGridWritesTwentyLinesToBothFiles) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 30.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 60, 0, 40), 0), 1);
    ASSERT_EQ(m.Grid(0)->cols, 3);
    ASSERT_EQ(m.Grid(0)->rows, 2);
    EXPECT_EQ(m.DumpWaterGrids(), 20);
    auto lines = [](const char* name) {
        std::ifstream f(name);
        int n = 0;
        for (std::string l; std::getline(f, l);) ++n;
        return n;
    };
    EXPECT_EQ(lines("Grid00Frame00.dat"), 20);
    EXPECT_EQ(lines("wholesim.dat"), 20);
    EXPECT_EQ(m.DumpWaterGrids(), 20);
    EXPECT_EQ(lines("Grid00Frame01.dat"), 20);
    std::remove("Grid00Frame00.dat");
    std::remove("Grid00Frame01.dat");
    std::remove("wholesim.dat");
}

TEST(WaterQuality, LongFramesLowerItAndShortOnesRestoreIt) {
    QenWaterGridManager m;
    for (int i = 0; i < 10; ++i) m.UpdateWaterQuality(1.32);
    EXPECT_NEAR(m.quality, 0.0f, 1e-5f);
    for (int i = 0; i < 20; ++i) m.UpdateWaterQuality(1.0);
    EXPECT_NEAR(m.quality, 1.0f, 1e-5f);
    EXPECT_NEAR(m.sprayTuning[0], 750.0f, 0.01f);
}

// A slow frame by the clock lowers the quality, unless the frame's own steps are given (fixed-step play): then a
// replay's water is the same on a loaded machine as on a free one.
TEST(WaterQuality, FixedStepFramesIgnoreTheMachinesTime) {
    QenWaterGridManager clock, fixed;
    clock.quality = fixed.quality = 0.5f;
    for (int i = 0; i < 3; ++i) {
        clock.UpdateWaterQualityAndVisibility();
        fixed.UpdateWaterQualityAndVisibility(1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    EXPECT_NEAR(clock.quality, 0.3f, 1e-5f);  // the first call only starts the clock
    EXPECT_NEAR(fixed.quality, 0.65f, 1e-5f);
    fixed.UpdateWaterQualityAndVisibility(2.0);
    EXPECT_NEAR(fixed.quality, 0.55f, 1e-5f);
}

}  // namespace

// The physics step and the update read the saved frame while the next chain runs: a chain that has finished
// changes nothing they see until the frame's water wait publishes it, however early its jobs ran.
TEST(WaterFrame, AFinishedChainIsSeenOnlyOnceTheFrameWaitsForIt) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 50.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 400), 0), 1);
    WaterGrid& g = *m.Grid(0);
    g.SetDepth(5, 5, 90.0f);
    Frame(m);
    const int64_t cell = g.Index(5, 5);
    for (int f = 0; f < 3; ++f) {
        const int32_t live = g.savedLive.load();
        const float seen = g.SavedDepthAt(cell), vx = g.SavedVelocityXAt(g.Index(6, 5));
        m.StartJobs(nullptr, 1.0f / 30.0f);
        for (int spin = 0; spin < 5000 && !IsWaterFrameDone(); ++spin) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(IsWaterFrameDone());
        EXPECT_EQ(g.savedLive.load(), live) << f;
        EXPECT_EQ(g.SavedDepthAt(cell), seen) << f;
        EXPECT_EQ(g.SavedVelocityXAt(g.Index(6, 5)), vx) << f;
        WaitForWaterAll();
        EXPECT_NE(g.savedLive.load(), live) << f;
        EXPECT_NE(g.SavedDepthAt(cell), seen) << "the column runs out: the published frame moves on " << f;
    }
}
