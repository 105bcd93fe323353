// The sign slots over fake models and a recording sign drawer: the six nearest signs take the slots and their
// models show the slot textures, a sign that stays keeps its slot without a redraw, a slot given away hands the
// old model its own texture back, a device reset redraws every slot, a deleted model frees its slot, and the
// level's fixed signs; the demo act's deck sign read through the live map.
#include "frontend/zept/sign_system.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "world/labels.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data_store.h"
#include "world/uid_table.h"

namespace {

std::map<int32_t, int32_t> g_partTexture;          // model -> part 0's texture
std::vector<std::pair<int32_t, int32_t>> g_drawn;  // (sign id, slot texture)

constexpr int32_t kNotASign = 0x999;

class SignSlots : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_SignSystemServices;
        g_SignSystemServices = {
            [](int32_t id) { return id == kNotASign ? "" : "TEXT"; },
            [](int32_t model) { return g_partTexture[model]; },
            [](int32_t model, int32_t texture) { g_partTexture[model] = texture; },
            nullptr,
            [](int32_t slot) { return 500 + slot; },
            [](int32_t id, int32_t, int32_t texture) {
                g_drawn.emplace_back(id, texture);
                return 1;
            },
            nullptr};
        g_partTexture.clear();
        g_drawn.clear();
        // Models 1..9 have their own textures 11..19.
        for (int32_t m = 1; m <= 9; ++m) g_partTexture[m] = 10 + m;
    }
    void TearDown() override { g_SignSystemServices = saved; }
    // Sign model m (sign id 0x800000 | m) at distance d along x.
    static SignItem Sign(int32_t m, float d) { return {m, 0x800000 | m, {d, 0, 0, 0}}; }
    void Frame(std::vector<SignItem> items) { signs.Update(items.data(), int32_t(items.size()), {0, 0, 0, 0}); }
    int32_t SlotOf(int32_t model) const {
        for (int32_t i = 0; i < kSignSlots; ++i)
            if (signs.Slot(i).model == model && signs.Slot(i).signId) return i;
        return -1;
    }
    SignSystemServices saved{};
    QenSignSystem signs;
};

TEST_F(SignSlots, TheSixNearestTakeTheSlotsAndKeepThemWithoutRedraws) {
    signs.Update(nullptr, 0, {0, 0, 0, 0});
    EXPECT_EQ(signs.ResourcesPending(), 1) << "nothing before the level's resources";
    signs.CreateResources();
    // Seven signs (model 7 the farthest) and two items that are not signs.
    const std::vector<SignItem> seen = {Sign(1, 100), Sign(7, 900), Sign(2, 200), Sign(3, 300), Sign(4, 400),
                                        Sign(5, 500), Sign(6, 600), {8, kNotASign, {1, 0, 0, 0}}, {9, 0, {1, 0, 0, 0}}};
    Frame(seen);
    EXPECT_EQ(SlotOf(7), -1);
    EXPECT_EQ(g_partTexture[7], 17) << "the farthest keeps its own texture";
    EXPECT_EQ(g_partTexture[8], 18);
    for (int32_t m = 1; m <= 6; ++m) {
        const int32_t slot = SlotOf(m);
        ASSERT_GE(slot, 0) << m;
        EXPECT_EQ(g_partTexture[m], 500 + slot) << m;
        EXPECT_EQ(signs.Slot(slot).previousTexture, 10 + m) << m;
    }
    EXPECT_EQ(g_drawn.size(), 6u);
    // The same signs in another order: every sign keeps its slot and nothing is drawn again.
    int32_t before[7];
    for (int32_t m = 1; m <= 6; ++m) before[m] = SlotOf(m);
    Frame({Sign(6, 50), Sign(5, 60), Sign(4, 70), Sign(3, 80), Sign(2, 90), Sign(1, 95), Sign(7, 990)});
    for (int32_t m = 1; m <= 6; ++m) EXPECT_EQ(SlotOf(m), before[m]) << m;
    EXPECT_EQ(g_drawn.size(), 6u);
    // Sign 7 comes near and sign 1 leaves: 7 takes 1's slot, is drawn there, and model 1 shows its own texture.
    Frame({Sign(7, 10), Sign(2, 200), Sign(3, 300), Sign(4, 400), Sign(5, 500), Sign(6, 600)});
    EXPECT_EQ(SlotOf(7), before[1]);
    EXPECT_EQ(g_partTexture[1], 11);
    EXPECT_EQ(g_partTexture[7], 500 + before[1]);
    ASSERT_EQ(g_drawn.size(), 7u);
    EXPECT_EQ(g_drawn.back(), std::make_pair(0x800000 | 7, 500 + before[1]));
}

TEST_F(SignSlots, ADeviceResetRedrawsEverySlotAndADeletedModelFreesItsSlot) {
    signs.CreateResources();
    const std::vector<SignItem> seen = {Sign(1, 1), Sign(2, 2), Sign(3, 3)};
    Frame(seen);
    ASSERT_EQ(g_drawn.size(), 3u);
    signs.ReleaseDeviceObjects(1);
    signs.CreateDeviceObjects();
    Frame(seen);
    EXPECT_EQ(g_drawn.size(), 6u) << "every sign drawn again after the reset";
    for (int32_t m = 1; m <= 3; ++m) EXPECT_EQ(g_partTexture[m], 500 + SlotOf(m)) << "the texture stays attached";
    Frame(seen);
    EXPECT_EQ(g_drawn.size(), 6u);
    // Model 2 is deleted: its slot is free for the next sign, and the dead model is never touched again.
    const int32_t freed = SlotOf(2);
    signs.ForgetModel(2);
    EXPECT_EQ(SlotOf(2), -1);
    g_partTexture[2] = -77;
    Frame({Sign(1, 1), Sign(3, 3), Sign(4, 4), Sign(5, 5)});
    EXPECT_EQ(g_partTexture[2], -77);
    EXPECT_EQ(SlotOf(4), freed);
    // Asked to redraw all: the four shown signs are drawn once more.
    const size_t drawn = g_drawn.size();
    signs.RedrawAll();
    Frame({Sign(1, 1), Sign(3, 3), Sign(4, 4), Sign(5, 5)});
    EXPECT_EQ(g_drawn.size(), drawn + 4);
    // Shut down: the slots hold nothing and nothing is drawn until the resources are made again.
    signs.ReleaseResources();
    EXPECT_EQ(signs.ResourcesPending(), 1);
    for (int32_t i = 0; i < kSignSlots; ++i) EXPECT_EQ(signs.Slot(i).model, 0);
    Frame({Sign(1, 1)});
    EXPECT_EQ(g_drawn.size(), drawn + 4);
}

TEST_F(SignSlots, FixedSignsDrawIntoTheirOwnSlotsOnce) {
    signs.CreateResources();
    const int32_t fixed[kSignSlots] = {0x800001, -1, 0x800003, -1, -1, -1};
    signs.SetFixedSigns(fixed);
    Frame({Sign(5, 5)});
    ASSERT_EQ(g_drawn.size(), 2u);
    EXPECT_EQ(g_drawn[0], std::make_pair(0x800001, 500));
    EXPECT_EQ(g_drawn[1], std::make_pair(0x800003, 502));
    EXPECT_EQ(g_partTexture[5], 15) << "the nearest signs are not chosen";
    Frame({Sign(5, 5)});
    EXPECT_EQ(g_drawn.size(), 2u);
}

TEST_F(SignSlots, ASlotWithoutTextureIsNotDrawnInto) {
    g_SignSystemServices.createSlotTexture = nullptr;
    signs.CreateResources();
    Frame({Sign(1, 1)});
    EXPECT_TRUE(g_drawn.empty());
}

}  // namespace

// The demo act's deck sign through the live map: its flash label is its sign id while its record owns the item's
// model, and the id's text is the sign key's words in the game's language.
TEST(SignOfContent, TheDeckSignsFlashLabelReadsItsWords) {
    std::unique_ptr<ZWMap> map(new ZWMap);  // far too large for the stack
    map->Reset();                           // the live map
    ASSERT_EQ(GetLiveMap(), map.get());
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectArea(0);
    const int index = map->FindIndexByUid(kUidContent, 2006);
    ZWContent* sign = map->GetContent(index);
    ASSERT_NE(sign, nullptr);
    sign->modelInstance = 77;
    const struct {
        int32_t model;
        uint32_t user;
        int32_t id;
    } cases[] = {{77, uint32_t(index), int32_t(kDemoSignLabel)}, {78, uint32_t(index), 0}, {77, 100000u, 0}};
    for (const auto& c : cases) {
        ZWRegionItem item{};
        item.value = c.model, item.user = c.user, item.flags = 6;
        EXPECT_EQ(ContentFlashLabel(item), c.id) << c.model << " " << c.user;
    }

    const std::string types = "\"DECK_SIGN\" \"NOTICE\"", texts = "\"DEMO_SIGN_DECK_A\" \"DECK 3 - PUMP ROOM\"";
    ParseLabelDisplayTypes(types.data(), types.size());
    ParseLabelTexts(texts.data(), texts.size());
    ASSERT_NE(map->m_mapDataStore, nullptr);
    std::vector<std::string> keys = map->m_mapDataStore->signKeys;
    keys.emplace_back("NO_WORDS");  // a key the language gives no words keeps its own
    ASSERT_EQ(BuildLabelTable(keys), int(keys.size()));
    EXPECT_STREQ(SignTextOfLiveMap(int32_t(kDemoSignLabel)), "DECK 3 - PUMP ROOM");
    EXPECT_STREQ(SignTextOfLiveMap(int32_t(kDemoSignLabel) + int32_t(keys.size()) - 1), "NO_WORDS");
    EXPECT_STREQ(GetLabelDisplayName(int32_t(kDemoSignLabel)), "NOTICE");
    EXPECT_STREQ(SignTextOfLiveMap(int32_t((2u << 24) | 0x800000u)), "") << "a display type beyond the table";
    EXPECT_STREQ(SignTextOfLiveMap(int32_t(kDemoSignLabel) + 5), "<none>") << "a text beyond the keys";
    ParseLabelDisplayTypes("", 0);
    ParseLabelTexts("", 0);
    SetLabelTable(nullptr);
    map->ClearContents();
}
