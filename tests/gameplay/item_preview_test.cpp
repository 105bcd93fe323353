// The inventory item preview's camera by the model's size, its spin, and its asset's life without a device: a
// named asset is shown and becomes active by the console command, an unknown one resets it, and a reset returns
// the borrowed light switched off.
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/console_handler.h"
#include "gameplay/item_preview.h"
#include "render/light_set.h"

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

}  // namespace
