#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/engine_frame.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/streaming/preset_runtime.h"
#include "world/uid_table.h"

namespace {

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class PresetRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPresetRuntime();
        map.reset(new QenMap);
        ASSERT_EQ(ZWBuildRandomAct(*map, 4, 1, 6), 1);
        map->SelectArea(0);
        map->m_presets.clear();
        map->m_presetRefs.count[0] = 0;
        const int32_t asset = (2 << 16) | 3;
        for (int k = 0; k < 2; ++k) {
            content[k] = map->AddContent({0, 1, 0, 0}, asset, 0, {float(k) * 50.0f, 0, 0, 0}, {1, 0, 0, 0}, 0);
            ASSERT_GE(content[k], 0);
            map->m_content.At(0, content[k])->uid = map->NewContentUid(content[k]);
        }
        auto& lights = map->m_lights;
        ++lights.count[0];
        ASSERT_TRUE(lights.GrowToCount(0, 16));
        light = lights.count[0] - 1;
        ZWLight* l = lights.At(0, light);
        std::memset(static_cast<void*>(l), 0, sizeof *l);
        l->uid = 0x4444;
        l->flags = 1;
        UidTableAdd(kUidLight, l->uid, light);

        ZWPreset p;
        p.slots = {{5, uint32_t(asset)}, {5, uint32_t(asset)}, {7, 0}};
        map->m_presets.push_back(std::move(p));
        auto& refs = map->m_presetRefs;
        ++refs.count[0];
        ASSERT_TRUE(refs.GrowToCount(0, 16));
        ZWPresetRef* r = refs.At(0, 0);
        std::memset(static_cast<void*>(r), 0, sizeof *r);
        r->uid = 0x7001, r->presetIndex = 0;
        UidTableAdd(kUidPresetRef, r->uid, 0);
        links = {5, Uid(content[0]), 5, Uid(content[1]), 7, 0x4444};
        map->CurrentGameArea()->presetLinks = {links};
    }
    void TearDown() override {
        ResetPresetRuntime();
        map->ClearContents();
    }
    uint32_t Uid(int c) const { return map->m_content.At(0, c)->uid; }
    ZWPresetEvent& AddEvent(int kind, float v1, std::vector<uint32_t> actions) {
        ZWPresetEvent e;
        e.kind = kind, e.value1 = v1;
        for (uint32_t a : actions) e.actions.push_back({a, 0, 0});
        map->m_presets[0].events.push_back(std::move(e));
        return map->m_presets[0].events.back();
    }
    bool Hidden(int c) const { return (map->m_content.At(0, c)->flags & 4u) != 0; }
    std::unique_ptr<QenMap> map;
    int content[2] = {-1, -1}, light = -1;
    std::vector<uint32_t> links;
};

// Links of one kind and key fill the preset's slots in order; a link that does not resolve ends
// the resolution and leaves no stale links.
TEST_F(PresetRuntimeTest, LinksFillSlotsInOrderAndABadLinkClearsThem) {
    StartCurrentAreaContent(*map);
    ASSERT_EQ(GetPresetResolvedLinkCount(0), 3);
    int32_t kind, index;
    GetPresetResolvedLink(0, 0, &kind, &index);
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(index, content[0]);
    GetPresetResolvedLink(0, 1, &kind, &index);
    EXPECT_EQ(index, content[1]);
    GetPresetResolvedLink(0, 2, &kind, &index);
    EXPECT_EQ(kind, 7);
    EXPECT_EQ(index, light);
    // The instance's axes come from its first item (orientation A (1,0,0), B (0,1,0)).
    EXPECT_NEAR(map->m_presetRefs.At(0, 0)->axisX.x, 1.0f, 1e-5f);
    EXPECT_NEAR(map->m_presetRefs.At(0, 0)->axisY.y, 1.0f, 1e-5f);

    map->CurrentGameArea()->presetLinks[0][3] = 0xDEAD;  // the second item's uid no longer resolves
    StartCurrentAreaContent(*map);
    EXPECT_EQ(GetPresetResolvedLinkCount(0), 0);
}

// A start event acts at once; its chain (wait 2, wait 3) runs its last event five seconds later.
TEST_F(PresetRuntimeTest, StartEventsRunAndTheirChainsWaitTheirSeconds) {
    ZWPresetEvent& start = AddEvent(1, 0.0f, {2, 0, 2});
    start.next = std::make_unique<ZWPresetEvent>();
    start.next->kind = 4, start.next->value1 = 2.0f, start.next->actions = {{1, 0, 0}};
    start.next->next = std::make_unique<ZWPresetEvent>();
    start.next->next->kind = 4, start.next->next->value1 = 3.0f, start.next->next->actions = {{0, 0, 0}, {2, 0, 0}};
    StartCurrentAreaContent(*map);
    EXPECT_TRUE(Hidden(content[0]));
    EXPECT_FALSE(Hidden(content[1]));
    EXPECT_TRUE(map->m_lights.At(0, light)->flags & 0x10u);
    int ranLastAt = -1;
    for (int second = 1; second <= 6 && ranLastAt < 0; ++second) {
        UpdatePresetEvents(*map, 30.0f);
        if (second == 2) {
            EXPECT_FALSE(Hidden(content[0])) << "the first wait shows it again";
        }
        if (Hidden(content[1])) ranLastAt = second;
    }
    EXPECT_EQ(ranLastAt, 5);
    EXPECT_EQ(GetPendingPresetEventCount(), 0);
}

// A toggle switches its targets on after its off time, off after its on time; two toggles of one
// instance keep their own timers.
TEST_F(PresetRuntimeTest, TogglesSwitchOnTheirTimers) {
    ZWPresetEvent& a = AddEvent(5, 1.0f, {1, 0, 0});
    a.value2 = Bits(1.0f), a.value3 = Bits(0.5f);
    ZWPresetEvent& b = AddEvent(5, 2.0f, {0, 1, 0});
    b.value2 = Bits(2.0f), b.value3 = Bits(1.0f);
    map->m_content.At(0, content[0])->flags |= 4u;
    map->m_content.At(0, content[1])->flags |= 4u;
    GameTimeHundredths = 1000;
    StartCurrentAreaContent(*map);
    GameTimeHundredths = 1101;
    UpdatePresetToggles(*map);
    EXPECT_FALSE(Hidden(content[0]));
    EXPECT_TRUE(Hidden(content[1]));
    GameTimeHundredths = 1152;
    UpdatePresetToggles(*map);
    EXPECT_TRUE(Hidden(content[0]));
    GameTimeHundredths = 1201;
    UpdatePresetToggles(*map);
    EXPECT_FALSE(Hidden(content[1]));
}

// A damage-threshold event at 0 runs on the first hit and clears the items' damage bits.
TEST_F(PresetRuntimeTest, DamageThresholdRunsOnTheFirstHit) {
    AddEvent(2, 0.0f, {2, 0, 0});
    ZWContent* c = map->m_content.At(0, content[0]);
    c->lastWord = 0x7001;
    c->word4 = 0xFFFFFFFFu;
    StartCurrentAreaContent(*map);
    EXPECT_EQ(ContentHasPresetEvents(*map, content[0]), 1);
    EXPECT_EQ(RunPresetDamageEvents(*map, content[0], 5.0f, 10.0f, nullptr), 0);
    EXPECT_FALSE(Hidden(content[0]));
    EXPECT_EQ(RunPresetDamageEvents(*map, content[0], 0.0f, 10.0f, nullptr), 1) << "the stage took the health past 0";
    EXPECT_TRUE(Hidden(content[0]));
    EXPECT_EQ(c->word4 & (0xFFu << 11), 0u);
}

}  // namespace
