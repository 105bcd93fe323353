// The low render preset: the scene's targets at a fraction of the back buffer, the scene stretched up to the window
// before the HUD, which draws at the window's own size; and the choice of the preset by the device.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/gfx/gfx_inspection.h"
#include "render/engine_render.h"
#include "render/render_preset.h"
#include "render/renderer_init.h"
#include "render/scene_targets.h"
#include "render/screen_layer.h"
#include "render/swap_chain.h"
#include "render/texture_table.h"
#include "tests/render/small_renderer_settings.h"

namespace {

TEST(ScaledScene, SizesAreEachSideTimesTheScaleRoundedDownAndAtLeastOne) {
    struct Case {
        uint32_t width, height;
        float scale;
        uint32_t sceneWidth, sceneHeight;
    } cases[] = {
        {1280, 720, 0.5f, 640, 360}, {1366, 768, 0.5f, 683, 384}, {801, 601, 0.5f, 400, 300},
        {3, 3, 0.25f, 1, 1},         {64, 48, 1.0f, 64, 48},      {64, 48, 2.0f, 64, 48},
        {64, 48, 0.0f, 64, 48},      {64, 48, -0.5f, 64, 48},     {64, 48, std::nanf(""), 64, 48},
    };
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0;
        ScaledSceneSize(c.width, c.height, c.scale, &w, &h);
        EXPECT_EQ(w, c.sceneWidth) << c.width << " x " << c.height << " at " << c.scale;
        EXPECT_EQ(h, c.sceneHeight) << c.width << " x " << c.height << " at " << c.scale;
    }
}

TEST(RenderPreset, TheDeviceChoosesLowOnlyOnASoftwareRasteriser) {
    const char* llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    const char* card = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
    const char* null = "Qentara null graphics adapter";
    struct Case {
        int32_t setting;
        const char* renderer;
        bool low;
    } cases[] = {
        {kRenderPresetByDevice, llvmpipe, true},  {kRenderPresetByDevice, "softpipe", true},
        {kRenderPresetByDevice, "Software Rasterizer", true}, {kRenderPresetByDevice, card, false},
        {kRenderPresetByDevice, null, false},     {kRenderPresetByDevice, nullptr, false},
        {kRenderPresetFull, llvmpipe, false},     {kRenderPresetLow, card, true},
        {kRenderPresetLow, null, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LowPresetChosen(c.setting, c.renderer), c.low) << c.setting << " " << (c.renderer ? c.renderer : "");
}

TEST(RenderPreset, TheDevelopersScaleIsANumberFromATenthToOne) {
    struct Case {
        const char* value;
        float scale;
    } cases[] = {{nullptr, 0.5f}, {"", 0.5f}, {"0.35", 0.35f}, {"1", 1.0f}, {"0.1", 0.1f},
                 {"0.05", 0.5f},  {"2", 0.5f}, {"0.3x", 0.5f}, {"nan", 0.5f}, {"half", 0.5f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(LowPresetSceneScale(c.value), c.scale) << (c.value ? c.value : "null");
}

class ScaledSceneFrame : public ::testing::Test {
protected:
    void SetUp() override {
        SceneRenderScale = kLowPresetSceneScale;
        ASSERT_EQ(InitRenderer(SmallRendererSettings()), 1);
        ASSERT_EQ(KLTextureManager::CreateDefaultTextures(), 1);
        FlushDeferredQueues(0, kVLNoBudget);
    }
    void TearDown() override {
        ShutdownRenderer();
        SceneRenderScale = 1.0f;
        RendererClearColour = 0;
    }
    static GfxDevice* Device() { return MainDevice.device; }
};

// 64 x 48 at half size: the scene's targets are 32 x 24, the window target the swap chain's 64 x 48 frame texture.
TEST_F(ScaledSceneFrame, TheSceneDrawsIntoItsOwnTargetsOfTheScaledSize) {
    EXPECT_TRUE(SceneIsScaled());
    EXPECT_EQ(SceneTargetWidth(), 32u);
    EXPECT_EQ(SceneTargetHeight(), 24u);
    EXPECT_EQ(MainSwapChain.GetFrameTexture(0).GetDescription().width, 64u);
    ASSERT_NE(MainRenderTarget.GetDepthTexture(), nullptr);
    EXPECT_EQ(MainRenderTarget.GetDepthTexture()->GetDescription().width, 32u);
    EXPECT_EQ(MainRenderTarget.GetDepthTexture()->GetDescription().height, 24u);
    EngineBeginScene();
    EXPECT_EQ(MainRenderTarget.GetColourTexture(0), &SceneFrameTexture());
    EXPECT_NE(&SceneFrameTexture(), &MainSwapChain.GetCurrentTexture());
    EXPECT_EQ(SceneFrameTexture().GetDescription().width, 32u);
    EXPECT_EQ(GetSceneTarget(), &MainRenderTarget);
    FinishScaledScene();
    KLRenderTargetBase* window = GetSceneTarget();
    ASSERT_NE(window, &MainRenderTarget);
    EXPECT_EQ(window->GetColourTexture(0), &MainSwapChain.GetCurrentTexture());
    EXPECT_EQ(window->GetNesting(), 1u);
    EXPECT_EQ(MainRenderTarget.GetNesting(), 0u);
    EnginePresentFrame();
    EXPECT_EQ(window->GetNesting(), 0u);
    // The next frame's scene is the scaled one again.
    EngineBeginScene();
    EXPECT_EQ(GetSceneTarget(), &MainRenderTarget);
    EnginePresentFrame();
}

// A scene cleared green with its left half red, then one HUD pixel: the window shows the scene stretched over the
// whole back buffer and the HUD's pixel alone, at the window's size.
TEST_F(ScaledSceneFrame, TheSceneIsStretchedToTheWindowAndTheHudDrawsAtFullSize) {
    RendererClearColour = 0x0000FF00u;
    EngineBeginScene();
    const GfxRect left = {0, 0, 16, 24};
    ASSERT_EQ(Device()->Clear(1, &left, kGfxClearTarget, 0xFFFF0000u, 1.0f, 0), kGfxOk);
    FinishScaledScene();
    const GfxRect hud = {10, 10, 11, 11};
    ASSERT_EQ(Device()->Clear(1, &hud, kGfxClearTarget, 0xFFFFFFFFu, 1.0f, 0), kGfxOk);
    EnginePresentFrame();
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(Device()->GetInspection()->ReadPresentedImage(&rgba, &w, &h), kGfxOk);
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 48u);
    auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(pixel(28, 47), 0xFF0000u);  // the red half reaches past the scene's own 16 columns
    EXPECT_EQ(pixel(36, 0), 0x00FF00u);
    EXPECT_EQ(pixel(63, 47), 0x00FF00u);
    EXPECT_EQ(pixel(10, 10), 0xFFFFFFu);
    EXPECT_EQ(pixel(11, 10), 0xFF0000u);  // the HUD's pixel is one window pixel, not a scaled scene texel
    EXPECT_EQ(pixel(10, 11), 0xFF0000u);
}

// The HUD's layer: half the window's target each way, bound in its place until its end, which binds the window
// target again (what follows draws into the window, not the layer) and gives the layer's texture.
TEST_F(ScaledSceneFrame, AScreenLayerTakesTheBoundTargetsPlaceUntilItsEnd) {
    EXPECT_FALSE(BeginScreenLayer(2)) << "no target bound";
    EXPECT_EQ(EndScreenLayer(), 0);
    RendererClearColour = 0x0000FF00u;
    EngineBeginScene();
    FinishScaledScene();
    KLRenderTargetBase* window = GetSceneTarget();
    EXPECT_FALSE(BeginScreenLayer(1)) << "a layer of the target's own size";
    ASSERT_TRUE(BeginScreenLayer(2));
    EXPECT_FALSE(BeginScreenLayer(2)) << "one layer at a time";
    ASSERT_NE(CurrentRenderTarget, window);
    ASSERT_NE(CurrentRenderTarget->GetColourTexture(0), nullptr);
    EXPECT_EQ(CurrentRenderTarget->GetColourTexture(0)->GetDescription().width, 32u);
    EXPECT_EQ(CurrentRenderTarget->GetColourTexture(0)->GetDescription().height, 24u);
    const GfxRect inLayer = {2, 2, 3, 3};
    ASSERT_EQ(Device()->Clear(1, &inLayer, kGfxClearTarget, 0xFFFFFFFFu, 1.0f, 0), kGfxOk);
    EXPECT_NE(EndScreenLayer(), 0);
    EXPECT_EQ(CurrentRenderTarget, window);
    EXPECT_EQ(window->GetNesting(), 1u);
    EXPECT_TRUE(window->IsBoundOnDevice());
    const GfxRect inWindow = {10, 10, 11, 11};
    ASSERT_EQ(Device()->Clear(1, &inWindow, kGfxClearTarget, 0xFFFFFFFFu, 1.0f, 0), kGfxOk);
    EnginePresentFrame();
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(Device()->GetInspection()->ReadPresentedImage(&rgba, &w, &h), kGfxOk);
    ASSERT_EQ(w, 64u);
    auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(pixel(2, 2), 0x00FF00u) << "the layer's pixel is not the window's";
    EXPECT_EQ(pixel(10, 10), 0xFFFFFFu) << "after the layer the window draws again";
}

}  // namespace
