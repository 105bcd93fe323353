// A source's head height moving to a new one over time: started from the height it has, replaced by a later
// start, taken at once for no time, refused for values that are no number or a missing source, dropped when its
// source goes, and refused once the table is full.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>

#include "water/source_head_heights.h"
#include "world/map.h"

namespace {

float Head(const ZWWaterSource& s) {
    float h;
    std::memcpy(&h, &s.fileValues3[0], sizeof h);
    return h;
}

TEST(SourceHeadHeights, MoveOnFromTheirHeightUntilDoneAndRefuseWhatTheyCannotKeep) {
    ClearSourceHeadHeightChanges();
    auto map = std::make_unique<ZWMap>();
    map->SelectArea(0);
    map->m_waterSources.count[0] = 2;
    map->m_waterSources.GrowToCount(0, 2);
    ZWWaterSource& a = *map->m_waterSources.At(0, 0);
    ZWWaterSource& b = *map->m_waterSources.At(0, 1);
    a = ZWWaterSource{}, b = ZWWaterSource{};
    const float start = 100.0f;
    std::memcpy(&a.fileValues3[0], &start, sizeof start);

    ASSERT_EQ(StartSourceHeadHeightChange(*map, 0, 300.0f, 4.0f), 1);
    AdvanceSourceHeadHeights(*map, 1.0f);
    EXPECT_FLOAT_EQ(Head(a), 150.0f);
    // A new start replaces the running change, from where the source stands.
    ASSERT_EQ(StartSourceHeadHeightChange(*map, 0, 50.0f, 1.0f), 1);
    EXPECT_EQ(RunningHeadHeightChanges(), 1);
    AdvanceSourceHeadHeights(*map, 0.5f);
    EXPECT_FLOAT_EQ(Head(a), 100.0f);
    AdvanceSourceHeadHeights(*map, std::nanf(""));
    AdvanceSourceHeadHeights(*map, 5.0f);
    EXPECT_FLOAT_EQ(Head(a), 50.0f);
    EXPECT_EQ(RunningHeadHeightChanges(), 0);

    EXPECT_EQ(StartSourceHeadHeightChange(*map, 1, 80.0f, 0.0f), 1);
    EXPECT_FLOAT_EQ(Head(b), 80.0f) << "no time: at once";
    for (auto [index, height, seconds] : {std::tuple{2, 10.0f, 1.0f}, {-1, 10.0f, 1.0f}, {1, std::nanf(""), 1.0f},
                                          {1, HUGE_VALF, 1.0f}, {1, 10.0f, std::nanf("")}})
        EXPECT_EQ(StartSourceHeadHeightChange(*map, index, height, seconds), 0) << index << " " << height;
    EXPECT_FLOAT_EQ(Head(b), 80.0f);

    // A change whose source is gone leaves the table; a full table takes no more.
    ASSERT_EQ(StartSourceHeadHeightChange(*map, 1, 10.0f, 2.0f), 1);
    map->m_waterSources.count[0] = 1;
    AdvanceSourceHeadHeights(*map, 0.1f);
    EXPECT_EQ(RunningHeadHeightChanges(), 0);
    map->m_waterSources.count[0] = kMaxHeadHeightChanges + 1;
    map->m_waterSources.GrowToCount(0, kMaxHeadHeightChanges + 1);
    for (int i = 0; i < kMaxHeadHeightChanges; ++i) *map->m_waterSources.At(0, i) = ZWWaterSource{};
    for (int i = 0; i < kMaxHeadHeightChanges; ++i) ASSERT_EQ(StartSourceHeadHeightChange(*map, i, 1.0f, 1.0f), 1);
    EXPECT_EQ(StartSourceHeadHeightChange(*map, kMaxHeadHeightChanges, 1.0f, 1.0f), 0);
    EXPECT_EQ(StartSourceHeadHeightChange(*map, 0, 2.0f, 1.0f), 1) << "a running one is still replaced";
    ClearSourceHeadHeightChanges();
}

}  // namespace
