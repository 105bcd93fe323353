#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "room_maps.h"
#include "world/graphs/graph_routines.h"

namespace {

// Two rooms: the first with a water record of its own (words 7 and 29 set), the second with none.
class EnvironmentValues : public RoomMapFixture {
protected:
    void SetUp() override {
        RoomMapFixture::SetUp();
        const int joins[] = {0};
        BuildRow(joins, 2);
        ASSERT_NE(AddRoomWaterRecord(0, 77, 10.0f, 20.0f), nullptr);
        map->ResolveLinks();
        wet = map->GetRect(Room(0))->region, dry = map->GetRect(Room(1))->region;
        ASSERT_NE(wet, dry);
    }
    int wet = -1, dry = -1;
};

// The block's index runs over the record's values without its run-time word: 6 is word 7, 27 is word 29.
TEST_F(EnvironmentValues, BlockIndicesSkipTheRunTimeWordAndRefuseWhatIsOutside) {
    map->UpdateLiveEnvironmentSettings(wet);
    const struct {
        int index;
        float read;
    } kReads[] = {{6, 10.0f}, {27, 20.0f}, {0, 0.85f}, {16, 1.0f}, {-1, 0.0f}, {28, 0.0f}};
    for (const auto& c : kReads) EXPECT_FLOAT_EQ(GetEnvironmentValue(map.get(), c.index), c.read) << c.index;
    // A write goes into the current and the target block; outside the block, or no number, nothing changes.
    const ZWWaterParams before[2] = {map->m_liveWaterParams[0], map->m_liveWaterParams[1]};
    SetEnvironmentValue(28, 5.0f, map.get());
    SetEnvironmentValue(-1, 5.0f, map.get());
    SetEnvironmentValue(3, std::nanf(""), map.get());
    SetEnvironmentValue(3, INFINITY, map.get());
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(std::memcmp(&before[k], &map->m_liveWaterParams[k], sizeof before[k]), 0) << k;
    SetEnvironmentValue(16, 0.5f, map.get());
    EXPECT_FLOAT_EQ(map->m_liveWaterParams[0].Word(18), 0.5f);
    EXPECT_FLOAT_EQ(map->m_liveWaterParams[1].Word(18), 0.5f);
    // The live update keeps a value written into both blocks.
    map->UpdateLiveEnvironmentSettings(wet);
    EXPECT_FLOAT_EQ(GetEnvironmentValue(map.get(), 16), 0.5f);
    SetEnvironmentValue(6, 1.0f, nullptr);
    EXPECT_FLOAT_EQ(GetEnvironmentValue(nullptr, 6), 0.0f);
}

// Loading takes the live region's own record, the default one for a region without (or before any region is
// live); the target block only with the flag, and the live records keep their own uid and run-time words.
TEST_F(EnvironmentValues, LoadTakesTheLiveRegionsRecordIntoCurrentAndOnRequestTarget) {
    const struct {
        int region;  // -2 none live yet
        int alsoTarget;
        float current, target;  // block value 6 after the load (both blocks 3 before it)
    } kCases[] = {{-2, 0, 0.0f, 3.0f}, {-2, 1, 0.0f, 0.0f}, {0, 0, 10.0f, 3.0f}, {0, 1, 10.0f, 10.0f},
                  {1, 1, 0.0f, 0.0f}};
    for (const auto& c : kCases) {
        if (c.region >= 0) map->UpdateLiveEnvironmentSettings(c.region == 0 ? wet : dry);
        SetEnvironmentValue(6, 3.0f, map.get());
        map->m_liveWaterParams[0].uid = 5, map->m_liveWaterParams[0].runtime = 9;
        LoadEnvironmentBlock(map.get(), c.alsoTarget);
        EXPECT_FLOAT_EQ(map->m_liveWaterParams[0].Word(7), c.current) << c.region << " " << c.alsoTarget;
        EXPECT_FLOAT_EQ(map->m_liveWaterParams[1].Word(7), c.target) << c.region << " " << c.alsoTarget;
        EXPECT_EQ(map->m_liveWaterParams[0].uid, 5u);
        EXPECT_EQ(map->m_liveWaterParams[0].runtime, 9u);
    }
    LoadEnvironmentBlock(nullptr, 1);
}

// The blend value is the surfaces' override blend; a value that is no number leaves it.
TEST_F(EnvironmentValues, BlendValueIsStoredAndNaNRefused) {
    for (float v : {0.25f, 1.0f, 0.0f}) {
        SetMapBlendValue(map.get(), v);
        EXPECT_FLOAT_EQ(GetMapBlendValue(map.get()), v);
    }
    SetMapBlendValue(map.get(), 0.5f);
    SetMapBlendValue(map.get(), std::nanf(""));
    EXPECT_FLOAT_EQ(map->m_surfaceSettings.blend, 0.5f);
    EXPECT_FLOAT_EQ(GetMapBlendValue(nullptr), 0.0f);
}

}  // namespace

// The sequences' current region follows the region the live update stands in.
TEST_F(EnvironmentValues, TheLiveRegionIsTheSequencesCurrentRegion) {
    EXPECT_EQ(map->m_sequenceKeyState.currentRegion, -1);
    for (const int region : {wet, dry, wet}) {
        map->UpdateLiveEnvironmentSettings(region);
        EXPECT_EQ(map->m_sequenceKeyState.currentRegion, region);
    }
}
