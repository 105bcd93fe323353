#include "water/water_grid_manager.h"
#include "tests/water/water_room.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

TEST(WaterGridManager, RecordsKeepTheirGridsTogetherAndPruneWhenUnseen) {
    WaterAllocStats before = GetWaterAllocStats();
    {
        QenWaterGridManager m;
        m.RegionEntry(1).level = 100.0f;
        ASSERT_EQ(m.AddRegionRecord(1, 11, Room(0, 1000, 0, 400), 7), 1);  // split in two
        ASSERT_EQ(m.AddRegionRecord(2, 22, Room(1000, 1200, 0, 200), 8), 1);
        EXPECT_EQ(m.AddRegionRecord(3, 33, Room(0, 0, 0, 10), 9), 0) << "no area, no record";
        EXPECT_EQ(m.GridCount(), 3u);
        EXPECT_EQ(m.Record(1).firstGrid, 2);
        EXPECT_EQ(m.RegionEntry(1).hasGrids, 1);
        EXPECT_EQ(m.Grid(0)->regionValue, 7);
        EXPECT_NEAR(m.VolumeTarget(), 1000.0f * 400 * 90.001f + 200.0f * 200 * 0.001f, 1000.0f);
        ASSERT_EQ(m.RebuildCellIndex(), 1);
        int32_t found[kWaterCellIndexSlots];
        ASSERT_EQ(m.FindGridsAtPoint(1100, 50, found), 1);
        EXPECT_EQ(found[0], 2);
        EXPECT_EQ(m.FindGridsAtPoint(-5, 50, found), 0);
        EXPECT_EQ(m.FindGridsAtPoint(NAN, 50, found), 0);
        // Region 1 unseen in the next frame: its two grids go and region 2's move down.
        m.BeginFrame();
        m.RegionEntry(0);
        const_cast<WaterRegionRecordHead&>(m.Record(1)).lastSeenFrame = m.Frame();
        m.RecordLock().Enter();
        std::thread([&] { EXPECT_EQ(m.PruneRecords(), 0) << "a busy lock waits for a later frame"; }).join();
        m.RecordLock().Leave();
        EXPECT_EQ(m.PruneRecords(), 1);
        EXPECT_EQ(m.RecordCount(), 1);
        EXPECT_EQ(m.Record(0).regionId, 2);
        EXPECT_EQ(m.Record(0).firstGrid, 0);
        EXPECT_EQ(m.GridCount(), 1u);
        EXPECT_EQ(m.RegionEntry(1).hasGrids, 0);
        m.Reset();
        EXPECT_EQ(m.GridCount(), 0u);
        EXPECT_EQ(m.RegionEntry(2).hasGrids, 0);
    }
    EXPECT_EQ(GetWaterAllocStats().liveBlocks, before.liveBlocks);
}

TEST(WaterGridManager, TheRecordTableHoldsThirtyTwo) {
    QenWaterGridManager m;
    for (int r = 0; r < kWaterMaxRecords; ++r)
        ASSERT_EQ(m.AddRegionRecord(r, uint32_t(r), Room(float(r) * 200, float(r) * 200 + 100, 0, 100), 0), 1);
    EXPECT_EQ(m.AddRegionRecord(40, 40, Room(0, 100, 500, 600), 0), 0);
}

// A region's turbulence as a graph script sets it: every record of the region takes it, another region keeps its
// own, and a value that is no number changes nothing.
TEST(WaterGridManager, SetTurbulenceReachesTheRegionsRecordsOnly) {
    QenWaterGridManager m;
    ASSERT_EQ(m.AddRegionRecord(1, 11, Room(0, 200, 0, 200), 0), 1);
    ASSERT_EQ(m.AddRegionRecord(2, 22, Room(1000, 1200, 0, 200), 0), 1);
    for (float v : {0.75f, NAN, INFINITY}) SetRegionWaterTurbulence(m, 1, v);
    SetRegionWaterTurbulence(m, 9, 5.0f);
    EXPECT_FLOAT_EQ(GetRegionWaterTurbulence(m, 1), 0.75f);
    EXPECT_FLOAT_EQ(GetRegionWaterTurbulence(m, 2), 0.0f);
}

// The end of a play (or of a game) leaves no level behind: a region flooded in the last play, with grids or
// without, starts the next dry and its record is built at the next play's level.
TEST(WaterGridManager, AResetForgetsTheRegionsLevels) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 120.0f;  // grids below
    m.RegionEntry(4).level = 45.0f;   // no grids: the level is the region's whole water
    ASSERT_EQ(m.AddRegionRecord(1, 11, Room(0, 400, 0, 400), 0), 1);
    ASSERT_NEAR(GetRegionWaterHeight(m, 1), 120.0f, 1.0f);
    m.Reset();
    const struct {
        int region;
        float level;  // the next play's seed
    } cases[] = {{1, 50.0f}, {4, 30.0f}, {1, 70.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.region);
        m.Reset();
        EXPECT_EQ(m.RegionEntry(c.region).level, 0.0f);
        EXPECT_EQ(m.RegionEntry(c.region).hasGrids, 0);
        m.RegionEntry(c.region).level = c.level;
        ASSERT_EQ(m.AddRegionRecord(c.region, 11, Room(0, 400, 0, 400), 0), 1);
        EXPECT_NEAR(GetRegionWaterHeight(m, c.region), c.level, 1.0f);
    }
}

// The simulation's clocks start again at the game's end (the water dropped, then the clocks): the slosh and the seeds
// of the items' and the jobs' draws are a fresh manager's, so a second game in one process moves its water as a first
// (a float crate falling into the flood landed 0.001 units apart when the slosh's phase and the frames carried over).
TEST(WaterGridManager, TheGamesEndStartsTheSloshAndTheDrawsAgain) {
    struct Step {
        float sloshX, sloshY;
        uint32_t itemState, jobSeed;
    };
    auto step = [](QenWaterGridManager& m) {
        m.Update(nullptr);  // an update takes the frame's item seed
        m.stepTime = 1.0f / 30.0f;
        m.PrepareStep();    // and a step the slosh
        ++m.jobFrame;       // as a stepping frame's jobs do
        return Step{m.sloshX, m.sloshY, m.itemRandom.state, m.JobSeed(3)};
    };
    QenWaterGridManager fresh;
    std::vector<Step> first;
    for (int i = 0; i < 3; ++i) first.push_back(step(fresh));
    for (int played : {1, 40, 900}) {
        SCOPED_TRACE(played);
        QenWaterGridManager m;
        for (int i = 0; i < played; ++i) step(m);
        m.Reset();
        m.RestartClocks();
        EXPECT_EQ(m.sloshPhase, 0.0f);
        for (const Step& want : first) {
            const Step got = step(m);
            EXPECT_EQ(got.sloshX, want.sloshX);
            EXPECT_EQ(got.sloshY, want.sloshY);
            EXPECT_EQ(got.itemState, want.itemState);
            EXPECT_EQ(got.jobSeed, want.jobSeed);
        }
    }
}

}  // namespace

// The sound's samples of a region: one per grid up to 16 grids, else one per part of the region's extent cut 4 x 4,
// each grid's water box clipped to the part and weighted by the share that lies in it.
TEST(WaterGridManager, RegionSamplesArePerGridOrPerPartOfTheExtent) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 100.0f;
    m.RegionEntry(2).level = 100.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 11, Room(0, 1000, 0, 400), 0), 1);
    ASSERT_EQ(m.AddRegionRecord(2, 22, Room(2000, 6000, 0, 2200), 0), 1);
    m.PruneRecords();  // publishes the count the samples read
    ASSERT_EQ(m.Record(0).gridCount, 2);
    ASSERT_GT(m.Record(1).gridCount, 16);
    // The big room's grids as a step leaves them: each wet over its whole extent, 100 deep.
    for (int k = m.Record(1).firstGrid; k < m.Record(1).firstGrid + m.Record(1).gridCount; ++k) {
        WaterGrid& g = *m.Grid(k);
        g.waterBoundsMin = {g.originX, g.originY, 0.0f, 0.0f};
        g.waterBoundsMax = {g.originX + g.sizeX, g.originY + g.sizeY, 100.0f, 0.0f};
        g.PublishTotals();  // as the chain's wait publishes them
    }
    WaterRegionSample s;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(GetRegionWaterSample(m, 1, i, s), 1);
        const WaterGrid& g = *m.Grid(i);
        EXPECT_EQ(s.volume, g.volume);
        EXPECT_EQ(s.boxMin.x, g.waterBoundsMin.x);
        EXPECT_EQ(s.boxMax.z, g.waterBoundsMax.z);
        EXPECT_GT(s.volume, 0.0f);
    }
    for (int bad : {2, 16, -1}) {
        s.volume = 5.0f;
        EXPECT_EQ(GetRegionWaterSample(m, 1, bad, s) && s.volume != 0.0f, false) << "index " << bad;
        EXPECT_EQ(s.volume, 0.0f) << "index " << bad;
    }
    EXPECT_EQ(GetRegionWaterSample(m, 7, 0, s), 0) << "no record";
    // The big room: part 5 is x quarter 1 and y quarter 1 of 2000..6000 x 0..2200.
    ASSERT_EQ(GetRegionWaterSample(m, 2, 5, s), 1);
    EXPECT_GT(s.volume, 0.0f);
    EXPECT_GE(s.boxMin.x, 3000.0f - 0.01f);
    EXPECT_LE(s.boxMax.x, 4000.0f + 0.01f);
    EXPECT_GE(s.boxMin.y, 550.0f - 0.01f);
    EXPECT_LE(s.boxMax.y, 1100.0f + 0.01f);
    EXPECT_LT(s.boxMin.x, s.boxMax.x);
    m.Reset();
}

// The sound samples a region while the chain's save-heights pass runs on a worker: it reads the totals the last
// finished chain published, and the pass's own totals only once the chain's wait publishes them.
TEST(WaterGridManager, TheSoundsSamplesReadTheTotalsOfTheLastFinishedChain) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 100.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 11, Room(0, 1000, 0, 400), 0), 1);
    m.PruneRecords();
    WaterGrid& g = *m.Grid(m.Record(0).firstGrid);
    WaterRegionSample s;
    ASSERT_EQ(GetRegionWaterSample(m, 1, 0, s), 1);
    const float built = s.volume;
    EXPECT_EQ(built, g.volume) << "the build publishes its totals";
    std::thread chain([&] {
        for (int i = 0; i < 50; ++i) g.SaveHeights(1.0f / 30.0f, 0.0f, 0.0f);
    });
    int apart = 0;
    for (int i = 0; i < 200; ++i) apart += GetRegionWaterSample(m, 1, 0, s) && s.volume != built;
    chain.join();
    EXPECT_EQ(apart, 0) << "a sample beside the chain reads the published totals";
    g.PublishSavedFrame();
    ASSERT_EQ(GetRegionWaterSample(m, 1, 0, s), 1);
    EXPECT_EQ(s.volume, g.volume);
    EXPECT_EQ(s.boxMax.x, g.waterBoundsMax.x);
    m.Reset();
}
