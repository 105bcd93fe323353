// The inventory item preview's camera by the model's size, its spin, and its asset's life without a device: a
// named asset is shown and becomes active by the console command, an unknown one resets it, and a reset returns
// the borrowed light switched off.
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/console_handler.h"
#include "game/acts.h"
#include "gameplay/inventory.h"
#include "gameplay/item_preview.h"
#include "gameplay/item_table.h"
#include "player/player_record.h"
#include "render/light_set.h"
#include "render/lighting/game/game_pre_render.h"
#include "script/game/game_function_owners.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

extern ZWMap* g_ZWLiveMap;

namespace {

TEST(InventoryPreview, TheCameraStandsOffByTheModelsSize) {
    const struct {
        float radius, centreToPosition, expected;
    } kCases[] = {
        {10.0f, 0.0f, 5.0f / std::tan(22.5f * 0.017453292f) + 1.0f},   // about 13.07
        {10.0f, 10.0f, 10.0f / std::tan(22.5f * 0.017453292f) + 1.0f},  // the centre a radius off
        {0.0f, 0.0f, 1.0f},
    };
    for (const auto& c : kCases)
        EXPECT_NEAR(PreviewCameraDistance(c.radius, c.centreToPosition, 45.0f), c.expected, 1e-3f) << c.radius;
    EXPECT_NEAR(PreviewCameraDistance(10.0f, 0.0f, 45.0f), 13.07f, 0.01f);
}

TEST(InventoryPreview, TheSpinComesBackAfter180Frames) {
    for (float start : {0.0f, 1.0f, 359.0f}) {
        float a = start;
        for (int i = 0; i < 180; ++i) {
            a = AdvancePreviewSpin(a);
            ASSERT_LT(a, 360.0f);
            ASSERT_GE(a, 0.0f);
        }
        EXPECT_NEAR(a, start, 1e-3f);
    }
}

TEST(InventoryPreview, AResetDropsTheAssetAndReturnsTheBorrowedLight) {
    InventoryPreview p;
    p.Construct();
    EXPECT_EQ(p.assetReference, -1);
    EXPECT_FLOAT_EQ(p.fieldOfView, 45.0f);
    EXPECT_EQ(p.GetTextureHandle(), 0) << "no targets yet";
    EXPECT_EQ(p.Render(), 0) << "no device, no asset: nothing drawn";
    // A borrowed light goes back switched off.
    LightRecord& l = g_LightSet.records[200];
    const LightRecord saved = l;
    l.Enable(1);
    p.lightIndex = 200;
    p.active = true;
    p.RequestReset();
    p.Render();
    EXPECT_TRUE(l.flags & kLightFlagOff);
    EXPECT_EQ(p.lightIndex, -1);
    EXPECT_FALSE(p.active);
    EXPECT_FALSE(p.resetRequested);
    l = saved;
    // Without a live map the console command finds nothing: the preview is reset, and the command is handled.
    InstallInventoryPreview();
    GameInventoryPreview().active = true;
    EXPECT_EQ(RunConsoleLine(0, "qenta.debugpreviewmodel props crate"), 1);
    EXPECT_FALSE(GameInventoryPreview().active);
    EXPECT_FALSE(GameInventoryPreview().IsLoaded());
}

// The inventory screen's selection drives the preview: on the demo act (as the map tool writes it) two carried
// items, the first selected, then the second, then none; between changes a movie's own preview stands.
TEST(InventoryPreview, TheShownItemFollowsTheInventorysSelection) {
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    QenMap map;
    MapLoadActivating = 1;
    ZWLoadActData(map, act.data(), act.size());
    MapLoadActivating = 0;
    map.SelectArea(0);
    g_ZWLiveMap = &map;
    InstallItemTable();
    InstallInventory();
    InstallInventoryPreview();
    Inventory& inv = g_Player.inventory;
    inv.Clear(&g_Player);
    // Two placed content items of different item assets.
    std::vector<int32_t> items, refs;
    for (int i = 0; i < map.GetContentCount() && items.size() < 2; ++i) {
        const ZWContent* c = map.GetContent(i);
        if (!c || c->assetRef < 0 || !map.GetAssetOfKind(5, c->assetRef)) continue;
        if (!refs.empty() && refs[0] == c->assetRef) continue;
        items.push_back(i), refs.push_back(c->assetRef);
    }
    ASSERT_EQ(items.size(), 2u) << "the demo act carries two item assets";
    const int32_t first = inv.Add(items[0], -1), second = inv.Add(items[1], -1);
    ASSERT_GE(second, 0);
    InventoryPreview& p = GameInventoryPreview();
    const auto& owner = g_ScriptGameOwners.inventory;
    const struct {
        const char* what;
        int32_t select;  // -2: a movie starts its own preview instead
        int32_t reference;
    } kSteps[] = {
        {"nothing selected: nothing shown", -1, -1},
        {"the first entry", first, refs[0]},
        {"the second entry", second, refs[1]},
        {"cleared: the item let go", -1, -1},
        {"a movie's own preview", -2, refs[0]},
        {"still nothing selected: the movie's preview stands", -1, refs[0]},
        {"the second entry again", second, refs[1]},
    };
    for (const auto& s : kSteps) {
        if (s.select == -2) {
            ASSERT_TRUE(p.SetAsset(map, refs[0])) << s.what;
        } else {
            owner.setSelected(s.select);
        }
        g_GamePreRenderServices.renderItemPreview();  // no device: nothing drawn, the selection still followed
        EXPECT_EQ(p.assetReference, s.reference) << s.what;
        EXPECT_EQ(p.asset != nullptr, s.reference >= 0) << s.what;
    }
    p.Reset();
    inv.Clear(&g_Player);
    g_ZWLiveMap = nullptr;
}

}  // namespace
