#include "frontend/hud/region_water.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/water/water_room.h"
#include "water/water_frame.h"
#include "water/water_grid_manager.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/uid_table.h"

namespace {

RegionWaterLevel Region(float area, float level, float floor = 0.0f) { return {level, area, floor, 0, 0}; }
RegionOpening Opening(uint32_t kind, uint32_t bits, float bottom, float radius, float top) {
    RegionOpening o;
    o.flags = MakeOpeningFlags(kind, bits);
    o.bottom = bottom;
    o.radius = radius;
    o.topOffset = top;
    return o;
}

class RegionWater : public ::testing::Test {
protected:
    void TearDown() override { g_RegionOfUid = nullptr; }
    void Set(std::vector<RegionWaterLevel> records, std::vector<std::vector<RegionOpening>> openings) {
        table.records = std::move(records);
        openings.resize(table.records.size());
        table.openings = std::move(openings);
    }
    RegionWaterTable table;
};

TEST_F(RegionWater, AnInflowRisesByTheHeadsFlowAndNeverPassesItsLevel) {
    Set({Region(10000.0f, 0.0f)}, {{Opening(0, kOpeningOpen, -200.0f, 10.0f, 0.0f)}});
    StepRegionWaterLevels(table, 0.1f);
    const float first = table.records[0].level;
    EXPECT_NEAR(first, std::sqrt(200.0f * 980.0f) * 100.0f * 3.14159265f / 10000.0f * 0.1f, 1e-4f);
    EXPECT_NEAR(first, 1.39f, 0.01f);
    StepRegionWaterLevels(table, 0.1f);
    EXPECT_LT(table.records[0].level - first, first) << "slower as the head shrinks";
    for (int i = 0; i < 5000; ++i) StepRegionWaterLevels(table, 1.0f);
    EXPECT_LE(table.records[0].level, 200.0f);
    EXPECT_NEAR(table.records[0].level, 200.0f, 1.0f);
}

TEST_F(RegionWater, FlowCasesOfTheOpeningKinds) {
    const struct {
        const char* name;
        RegionWaterLevel region;
        RegionOpening opening;
        float after;  // level after one 1 s step; NAN: only a bound is known
        float atLeast, atMost;
    } cases[] = {
        {"outflow stops at the lower edge", Region(100.0f, 50.0f), Opening(0, kOpeningOpen | kOpeningOutflow, -40.0f, 50.0f, 0.0f), 40.0f, 40.0f, 40.0f},
        {"outflow below the edge does nothing", Region(100.0f, 30.0f), Opening(0, kOpeningOpen | kOpeningOutflow, -40.0f, 50.0f, 0.0f), 30.0f, 30.0f, 30.0f},
        {"closed openings are skipped", Region(100.0f, 0.0f), Opening(0, 0, -200.0f, 50.0f, 0.0f), 0.0f, 0.0f, 0.0f},
        {"kind 1 inflow does nothing", Region(100.0f, 0.0f), Opening(1, kOpeningOpen, -200.0f, 50.0f, 0.0f), 0.0f, 0.0f, 0.0f},
        {"kind 2 inflow is not capped", Region(100.0f, 0.0f), Opening(2, kOpeningOpen, -10.0f, 50.0f, 0.0f), NAN, 10.5f, 1e9f},
        {"kind 0 inflow is capped", Region(100.0f, 0.0f), Opening(0, kOpeningOpen, -10.0f, 50.0f, 0.0f), 10.0f, 10.0f, 10.0f},
    };
    for (const auto& c : cases) {
        Set({c.region}, {{c.opening}});
        StepRegionWaterLevels(table, 1.0f);
        const float level = table.records[0].level;
        if (!std::isnan(c.after)) { EXPECT_FLOAT_EQ(level, c.after) << c.name; }
        EXPECT_GE(level, c.atLeast) << c.name;
        EXPECT_LE(level, c.atMost) << c.name;
    }
}

TEST_F(RegionWater, AKindElevenOpeningTakesItsNeighboursLevelOrCloses) {
    g_RegionOfUid = [](const ZWMap&, uint32_t uid) { return uid == 77 ? 1 : -1; };
    table.map = reinterpret_cast<const ZWMap*>(&table);  // only passed on to the uid look-up
    RegionOpening linked = Opening(11, kOpeningOpen, 0.0f, 20.0f, 0.0f);
    linked.linkedRegions[0] = 77;
    linked.linkedRegions[1] = 78;
    RegionOpening orphan = Opening(11, kOpeningOpen, 0.0f, 20.0f, 0.0f);
    orphan.linkedRegions[0] = 99;
    Set({Region(10000.0f, 0.0f), Region(10000.0f, 120.0f), Region(10000.0f, 0.0f)}, {{linked}, {}, {orphan}});
    StepRegionWaterLevels(table, 0.1f);
    EXPECT_FLOAT_EQ(table.openings[0][0].bottom, -120.0f);
    EXPECT_FLOAT_EQ(table.openings[0][0].topOffset, 0.01f);
    EXPECT_GT(table.records[0].level, 0.0f);
    EXPECT_EQ(table.openings[2][0].flags & kOpeningOpen, 0u) << "no linked region exists";
    StepRegionWaterLevels(table, 0.1f);
    EXPECT_EQ(table.openings[2][0].flags & kOpeningOpen, 0u) << "and it stays closed";
    EXPECT_FLOAT_EQ(table.records[2].level, 0.0f);
}

// A region of connector rectangles only has no floor area: it takes no flow, and its neighbours stay finite.
TEST_F(RegionWater, ARegionWithoutFloorAreaTakesNoFlowAndStaysFinite) {
    g_RegionOfUid = [](const ZWMap&, uint32_t uid) { return int(uid) - 1; };
    table.map = reinterpret_cast<const ZWMap*>(&table);
    RegionOpening fromEmpty = Opening(11, kOpeningOpen, 0.0f, 10.0f, 0.0f);
    fromEmpty.linkedRegions[0] = 1;
    Set({Region(0.0f, 0.0f), Region(10000.0f, 0.0f)},
        {{Opening(0, kOpeningOpen, -200.0f, 10.0f, 0.0f), Opening(0, kOpeningOpen | kOpeningOutflow, 100.0f, 10.0f, 0.0f)},
         {fromEmpty}});
    for (int i = 0; i < 100; ++i) StepRegionWaterLevels(table, 0.1f);
    EXPECT_TRUE(std::isfinite(table.records[0].level));
    EXPECT_FLOAT_EQ(table.records[0].level, 0.0f);
    EXPECT_TRUE(std::isfinite(table.records[1].level));
    SizeRegionOpening(table, 0, 0, 300.0f, 10.0f);
    EXPECT_FLOAT_EQ(table.openings[0][0].radius, 0.0f);
    EXPECT_FLOAT_EQ(table.openings[0][0].topOffset, 300.0f);
}

TEST_F(RegionWater, SizedOpeningFillsTheRegionToItsLevelInTheGivenTime) {
    Set({Region(10000.0f, 0.0f)}, {{Opening(0, kOpeningOpen, 0.0f, 0.0f, 0.0f)}});
    SizeRegionOpening(table, 0, 0, 200.0f, 60.0f);
    const float r = table.openings[0][0].radius;
    EXPECT_NEAR(r * r, 2.0f / 3.14159265f * (10000.0f / 60.0f) * std::sqrt(200.0f / 980.0f), 1e-2f);
    SizeRegionOpening(table, 0, 0, 200.0f, 0.0f);
    EXPECT_FLOAT_EQ(table.openings[0][0].radius, r) << "no time: nothing more";
}

TEST_F(RegionWater, TheBuildRaisesKindFourLevelsAndSettlesThirtySteps) {
    BuildRegionWaterLevels(table, {Region(10000.0f, 0.0f), Region(10000.0f, -50.0f)},
                           {{Opening(4, kOpeningOpen, -300.0f, 0.0f, -100.0f)},
                            {Opening(0, kOpeningOpen, -200.0f, 10.0f, 0.0f)}});
    EXPECT_FLOAT_EQ(table.records[0].level, 200.0f);
    RegionWaterTable reference;
    reference.records = {Region(10000.0f, -50.0f)};
    reference.openings = {{Opening(0, kOpeningOpen, -200.0f, 10.0f, 0.0f)}};
    for (int i = 0; i < 30; ++i) StepRegionWaterLevels(reference, 0.1f);
    EXPECT_FLOAT_EQ(table.records[1].level, reference.records[0].level);
    RegionWaterTable empty;
    BuildRegionWaterLevels(empty, {}, {});
    StepRegionWaterLevels(empty, 0.1f);
    EXPECT_TRUE(empty.records.empty());
    EXPECT_EQ(GetRegionWaterTag(nullptr, 0), 0);
}

// The game's step against a water manager with one room of grids (region 0) beside a region without (1): the
// room's level is its grids' height, the step's inflow goes to its grids and comes back as their height once they
// have stepped; the region without grids keeps its own level.
TEST_F(RegionWater, CoupledRegionsTakeTheirGridsHeightAndHandThemTheChange) {
    QenWaterGridManager grids;
    grids.RegionEntry(0).level = 80.0f;
    ASSERT_EQ(grids.AddRegionRecord(0, 1, Room(0, 400, 0, 400), 0), 1);
    const RegionWaterRecord& room = grids.Record(0);
    ASSERT_GT(room.gridCount, 0);
    const float before = GetRegionWaterHeight(grids, 0);
    ASSERT_NEAR(before, 80.0f, 1.0f);
    const RegionOpening inflow = Opening(0, kOpeningOpen, -200.0f, 10.0f, 0.0f);
    Set({Region(160000.0f, 0.0f), Region(160000.0f, 0.0f)}, {{inflow}, {inflow}});
    UpdateRegionWaterLevels(table, grids, 0.0f);
    EXPECT_EQ(IsRegionWaterCoupled(table, 0), 0) << "no time, no step";
    UpdateRegionWaterLevels(table, grids, 0.1f);
    EXPECT_EQ(IsRegionWaterCoupled(table, 0), 1);
    EXPECT_EQ(IsRegionWaterCoupled(table, 1), 0);
    const float level = GetRegionWaterLevel(table, 0), change = level - before;
    EXPECT_GT(change, 0.0f) << "the step starts from the grids' height, not the table's 0";
    EXPECT_LT(change, 1.0f);
    EXPECT_GT(GetRegionWaterLevel(table, 1), 0.0f);
    EXPECT_LT(GetRegionWaterLevel(table, 1), 1.0f) << "its own level, from 0";
    for (int k = 0; k < room.gridCount; ++k) {
        EXPECT_FLOAT_EQ(grids.Grid(room.firstGrid + k)->levelChange, change) << k;
        EXPECT_FLOAT_EQ(grids.Grid(room.firstGrid + k)->levelTarget, level) << k;
    }
    // The job start keeps the handed change; the grids' step applies it.
    grids.StartJobs(nullptr, 1.0f / 30.0f);
    WaitForWaterAll();
    EXPECT_FLOAT_EQ(grids.Grid(room.firstGrid)->levelChange, 0.0f);
    UpdateRegionWaterLevels(table, grids, 0.1f);
    EXPECT_NEAR(GetRegionWaterHeight(grids, 0), before + change, 0.05f);
    EXPECT_GT(GetRegionWaterLevel(table, 0), level);
}

}  // namespace

// The live map's openings: a region's water-source records, read as the water reads them. Rooms 2 and 3 of the
// demo act are one region; it holds an enabled source (kind 2) 60 above the floor, which fills the region to that
// height, room 2's fountain (kind 7, radius 30) and room 3's level marker (kind 4), which is not flagged open and adds
// nothing. The flooded passage beyond the captain's store has its own level marker as its one opening; the other
// regions have no openings; all of them rest at their floors; a record with a position that is not finite is left
// out.
TEST(RegionWaterOfTheMap, TheDemoRoomsOpeningsAreTheirWaterSources) {
    std::unique_ptr<ZWMap> map(new ZWMap);  // far too large for the stack
    map->Reset();
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectArea(0);
    map->RebuildEdges();
    map->ResolveLinks();
    // The region that lists a water source.
    const auto regionListing = [&](uint32_t uid) {
        const int index = map->FindIndexByUid(kUidWaterSource, uid);
        for (int r = 0; r < map->GetRegionCount(); ++r)
            if (const KLTArrayOf<int32_t>* list = map->GetRegionWaterSources(r))
                for (int k = 0; k < list->Count(); ++k)
                    if (*list->At(k) == index) return r;
        return -1;
    };
    const int region = regionListing(8002);
    ASSERT_GE(region, 0);
    ASSERT_EQ(regionListing(8201), region);
    std::vector<RegionOpening> openings;
    ASSERT_EQ(MapRegionOpenings(*map, region, openings), 3);
    for (const RegionOpening& o : openings) {
        if (OpeningKind(o.flags) == 7) {
            EXPECT_TRUE(o.flags & kOpeningOpen);
            EXPECT_EQ(o.radius, 30.0f);
        } else if (OpeningKind(o.flags) == 2) {
            EXPECT_TRUE(o.flags & kOpeningOpen);
            EXPECT_FALSE(o.flags & kOpeningOutflow);
            EXPECT_EQ(o.topOffset - o.bottom, 60.0f);
            EXPECT_EQ(o.radius, 100.0f) << "a radius word of 0 reads as the water's 100";
        } else {
            EXPECT_EQ(OpeningKind(o.flags), 4u);
            EXPECT_FALSE(o.flags & kOpeningOpen);
        }
    }
    const int passage = regionListing(8202);
    ASSERT_GE(passage, 0);
    ASSERT_NE(passage, region);
    for (int r = 0; r < map->GetRegionCount(); ++r)
        if (r != region) { EXPECT_EQ(MapRegionOpenings(*map, r, openings), r == passage ? 1 : 0) << r; }
    ASSERT_EQ(MapRegionOpenings(*map, passage, openings), 1);
    EXPECT_EQ(OpeningKind(openings[0].flags), 4u);
    EXPECT_FALSE(openings[0].flags & kOpeningOpen);
    EXPECT_EQ(MapRegionOpenings(*map, -1, openings), 0);
    EXPECT_EQ(MapRegionOpenings(*map, map->GetRegionCount(), openings), 0);

    const ZWRect* rect = map->GetRect(map->GetRegionRect(region, 0));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(MapRegionOfRectUid(*map, rect->uid), region);
    EXPECT_EQ(MapRegionOfRectUid(*map, 0), -1);

    g_RegionOpeningSource = MapRegionOpenings;
    RegionWaterTable table;
    BuildRegionWaterLevels(table, map.get());
    ASSERT_EQ(table.records.size(), size_t(map->GetRegionCount()));
    const RegionWaterLevel& filled = table.records[size_t(region)];
    EXPECT_GT(filled.level, filled.floor + 30.0f) << "the 30 settling steps fill most of the way";
    for (int frame = 0; frame < 900; ++frame) StepRegionWaterLevels(table, 1.0f / 30.0f);
    EXPECT_NEAR(filled.level, 60.0f, 1.0f);
    for (int r = 0; r < map->GetRegionCount(); ++r)
        if (r != region) { EXPECT_EQ(table.records[size_t(r)].level, table.records[size_t(r)].floor) << r; }

    ZWWaterSource* source = map->m_waterSources.At(0, map->FindIndexByUid(kUidWaterSource, 8002));
    ASSERT_NE(source, nullptr);
    source->position.z = NAN;
    EXPECT_EQ(MapRegionOpenings(*map, region, openings), 2);
    g_RegionOpeningSource = nullptr;
}
