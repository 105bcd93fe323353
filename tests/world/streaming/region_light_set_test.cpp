#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "act_grid.h"
#include "render/light_set.h"
#include "world/map.h"
#include "world/streaming/light_runtime.h"
#include "world/streaming/region_light_set.h"

namespace {

class RegionLightSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        map->SelectArea(0);
        BuildActGrid(*map, 3, 1);
        set.Init();
        set.map = map.get();
        ClearLightRuntime();
    }
    void TearDown() override {
        set.Reset();
        ClearLightRuntime();
        map->ClearContents();
    }
    int Region(int k) { return map->GetRect(map->FindIndexByUid(kUidRect, ActGrid::RectUid(k)))->region; }
    // n point lights in room k, each of colour (1, 0.5, 0) and intensity 2.
    void AddLights(int k, int n) {
        for (int j = 0; j < n; ++j) {
            int i = map->m_lights.count[1]++;
            map->m_lights.GrowToCount(1, 16);
            ZWLight* l = map->m_lights.At(1, i);
            *l = {};
            l->kind = 1;
            l->region = Region(k);
            l->position = {200.0f * k + 100, 100, -100, 1};
            l->radius = 80;
            const float colour[4] = {1.0f, 0.5f, 0.0f, 2.0f};
            l->SetColour(colour);
            map->GetRegion(Region(k))->lights.PushBack(i);
        }
    }
    int Refs(int light) { return GetLightRuntime(light)->references; }

    std::unique_ptr<ZWMap> map;
    RegionLightSet set;
};

TEST_F(RegionLightSetTest, RegionsLendAndReturnPooledLights) {
    AddLights(0, 60);
    AddLights(1, 60);
    int32_t first[] = {Region(0)};
    set.SetActiveRegions(1, first);
    EXPECT_EQ(RegionLightsInUse(), 60);
    EXPECT_EQ(set.mode, 0);
    set.SetActiveRegions(1, first);  // the same list again changes no count
    EXPECT_EQ(Refs(0), 1);
    EXPECT_EQ(RegionLightsInUse(), 60);
    // Region 0 leaves as region 1 comes: its 60 lights go back before the new 60 take records (pool of 96).
    int32_t second[] = {Region(1)};
    set.SetActiveRegions(1, second);
    EXPECT_EQ(Refs(0), 0);
    EXPECT_EQ(GetLightRuntime(0)->pooled, nullptr);
    EXPECT_EQ(RegionLightsInUse(), 60);
    for (int i = 60; i < 120; ++i) EXPECT_NE(GetLightRuntime(i)->pooled, nullptr) << i;
    // Average colour: intensity-weighted colour over the summed intensity (plus 0.1).
    EXPECT_NEAR(set.average[0], 120.0f / 120.1f, 1e-4f);
    EXPECT_NEAR(set.average[1], 60.0f / 120.1f, 1e-4f);
    // A group mask switches other groups off and returns their lights.
    for (int i = 60; i < 120; ++i) GetLightRuntime(i)->groupBits = i < 90 ? 1u : 2u;
    set.groupMask = 1;
    set.UpdateLights(1, second);
    EXPECT_EQ(RegionLightsInUse(), 30);
    // More than the pool: the rest wait without a light.
    set.groupMask = 0;
    int32_t both[] = {Region(0), Region(1)};
    set.SetActiveRegions(2, both);
    EXPECT_EQ(RegionLightsInUse(), kRegionLightPool);
    set.Reset();
    EXPECT_EQ(RegionLightsInUse(), 0);
    EXPECT_EQ(Refs(5), 0);
}

// A light whose changed bit a script raised is read again into its renderer light; the bit is taken.
TEST_F(RegionLightSetTest, ALightChangedByAScriptIsReadAgain) {
    AddLights(0, 1);
    int32_t first[] = {Region(0)};
    set.SetActiveRegions(1, first);
    ZWLight* l = map->m_lights.At(1, 0);
    const KLLight* pooled = GetLightRuntime(0)->pooled;
    ASSERT_NE(pooled, nullptr);
    ASSERT_EQ(pooled->colour.w, 2.0f);
    set.UpdateLights(1, first);
    // The live intensity changes: without the bit the renderer light keeps what it read.
    const float dim = 0.25f;
    std::memcpy(&l->values5[11], &dim, 4);
    set.UpdateLights(1, first);
    EXPECT_EQ(GetLightRuntime(0)->pooled->colour.w, 2.0f);
    l->state |= 1u;
    set.UpdateLights(1, first);
    EXPECT_EQ(GetLightRuntime(0)->pooled->colour.w, 0.25f);
    EXPECT_EQ(l->state & 1u, 0u);
}

// The level's end gives every pooled light back and darkens its published record: no light of play's rooms stays
// lent or lit after it (the menu after play began with play's lights lent), and the lights come back afresh when
// their regions are active again.
TEST_F(RegionLightSetTest, TheLevelsEndGivesEveryLightBackAndDarkensItsRecord) {
    AddLights(0, 5);
    AddLights(1, 3);
    int32_t both[] = {Region(0), Region(1)};
    set.SetActiveRegions(2, both);
    PublishRegionLights();
    auto lit = [] {
        int n = 0;
        for (int i = 0; i < kRegionLightPool; ++i) n += !(g_LightSet.records[kFirstRegionLightRecord + i].flags & kLightFlagOff);
        return n;
    };
    ASSERT_EQ(RegionLightsInUse(), 8);
    ASSERT_EQ(lit(), 8);
    GiveBackRegionLights(set);
    EXPECT_EQ(RegionLightsInUse(), 0);
    EXPECT_EQ(lit(), 0) << "a record of play's lights still lit";
    EXPECT_EQ(set.currentCount, 0);
    EXPECT_LT(set.FindSlot(Region(0)), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(GetLightRuntime(i)->pooled, nullptr) << i;
    int32_t first[] = {Region(0)};
    set.SetActiveRegions(1, first);
    PublishRegionLights();
    EXPECT_EQ(RegionLightsInUse(), 5);
    EXPECT_EQ(lit(), 5);
    GiveBackRegionLights(set);
}

TEST_F(RegionLightSetTest, EmptySetAveragesToZeroAndBeamListIsFixed) {
    int32_t none[] = {Region(2)};
    set.SetActiveRegions(1, none);
    for (float a : set.average) EXPECT_EQ(a, 0.0f);
    KLLight lights[kRegionBeamSlots + 1];
    for (KLLight& l : lights) set.AddBeamLight(&l);
    set.AddBeamLight(&lights[0]);
    int held = 0;
    for (KLLight* b : set.beams) held += b != nullptr;
    EXPECT_EQ(held, kRegionBeamSlots);  // the 65th is refused, a repeat is not added twice
    set.RemoveBeamLight(&lights[3]);
    set.AddBeamLight(&lights[kRegionBeamSlots]);
    EXPECT_EQ(set.beams[3], &lights[kRegionBeamSlots]);
}

}  // namespace
