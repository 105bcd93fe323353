#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/core/random.h"
#include "camera/game_cameras.h"
#include "../script_fixture.h"
#include "script/classes/binding_accessors.h"

namespace {

using BindingAccessors = ScriptFixture;

TEST_F(BindingAccessors, IndexFindersAnswerOnlyRecordsOfTheCurrentAreasArray) {
    MakeMap(1);
    ZWMap* m = map.get();
    for (int area : {0, 1}) {
        m->m_triggers.count[area] = 3;
        ASSERT_TRUE(m->m_triggers.GrowToCount(area, 4));
        m->m_lights.count[area] = 2;
        ASSERT_TRUE(m->m_lights.GrowToCount(area, 4));
    }
    EXPECT_EQ(FindTriggerIndex(m, m->m_triggers.At(0, 2)), 2);
    EXPECT_EQ(FindTriggerIndex(m, m->m_triggers.At(1, 2)), -1);
    const AreaTrigger* inside = reinterpret_cast<const AreaTrigger*>(reinterpret_cast<const char*>(m->m_triggers.At(0, 1)) + 4);
    EXPECT_EQ(FindTriggerIndex(m, inside), -1);
    EXPECT_EQ(FindTriggerIndex(m, m->m_triggers.At(0, 0) + 3), -1);  // past the count
    EXPECT_EQ(FindTriggerIndex(m, nullptr), -1);
    EXPECT_EQ(FindLightIndex(m, m->m_lights.At(0, 1)), 1);
    EXPECT_EQ(FindSoundIndex(m, reinterpret_cast<const ZWSoundRecord*>(m->m_lights.At(0, 0))), -1);
    EXPECT_EQ(FindCameraIndex(nullptr, nullptr), -1);
}

TEST_F(BindingAccessors, ContentAssetsResolveThroughTheContentKindList) {
    MakeMap(1);
    ZWAssetGroup* group = map->GetAssetGroup(3);
    ZWAsset* crate = group->assets.PushBack();
    crate->kind = 5;
    ZWContent item = {};
    item.assetRef = (3 << 16) | 0;
    EXPECT_EQ(GetContentAsset(&item, map.get()), crate);
    for (int32_t reference : {-1, (3 << 16) | 0xFFFE, (3 << 16) | 0xFFFF, 0x800000, (3 << 16) | 1})
        EXPECT_EQ(GetContentAsset((item.assetRef = reference, &item), map.get()), nullptr) << reference;
    group->assets.Free();
}

TEST_F(BindingAccessors, FirstPersonCameraComesFromItsSlot) {
    MakeMap(1);
    static int camera;
    map->m_cameraTable[64] = &camera;
    // The first-person camera is the device camera's slot.
    const GameCameraSlots saved = g_GameCameraSlots;
    g_GameCameraSlots.zept = 64;
    EXPECT_EQ(GetFirstPersonCamera(map.get()), &camera);
    for (int32_t s : {0, 65, 5}) {
        g_GameCameraSlots.zept = s;
        EXPECT_EQ(GetFirstPersonCamera(map.get()), nullptr) << s;
    }
    g_GameCameraSlots = saved;
}

TEST(BindingValues, EncodedRandomValuesSpreadAboveTheirBase) {
    RandomState = 1234;
    for (int i = 0; i < 50; ++i) {
        float a = DrawEncodedRandom(2500.0f);
        EXPECT_GE(a, 500.0f);
        EXPECT_LT(a, 500.2f);
    }
    RandomState = 99;
    float positive = DrawEncodedRandom(2500.0f);
    RandomState = 99;
    EXPECT_EQ(DrawEncodedRandom(-2500.0f), positive);
    EXPECT_EQ(DrawEncodedRandom(999.0f), 999.0f);
}

TEST(BindingValues, Utf8DecodesToSixteenBitUnitsWithinItsBytes) {
    const struct {
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> units;
    } cases[] = {
        {{'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, {'A', 0x00E9, 0x20AC}},
        {{0xF0, 0x9F, 0x98, 0x80}, {0xF600}},
        {{0x80, 'x', 0xBF}, {'x'}},
        {{'a', 0xE2, 0x82}, {'a'}},  // a sequence cut short by the end
        {{0xF0}, {}},
    };
    for (const auto& c : cases) {
        std::vector<uint16_t> out(c.bytes.size() + 1, 0xDDDD);
        int n = -1;
        DecodeUtf8To16(out.data(), &n, c.bytes.data(), int(c.bytes.size()));
        ASSERT_EQ(n, int(c.units.size()));
        EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + n), c.units);
        EXPECT_EQ(out[c.bytes.size()], 0xDDDD);
    }
}

}  // namespace
