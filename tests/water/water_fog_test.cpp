// The water's fog and window passes on the recording null device with the demo's own fragments.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/console_handler.h"
#include "platform/gfx/gfx_inspection.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"
#include "render/shader/constant_table.h"
#include "tests/render/shader/shader_fixture.h"
#include "water/water_fog.h"
#include "water/water_windows.h"

namespace {

class WaterFogTest : public ShaderBuilderTest {
protected:
    void SetUp() override {
        ShaderBuilderTest::SetUp();
        const std::filesystem::path demo = std::filesystem::path(QENTARA_DEMO_DATA) / "fragments" / "windows";
        for (const auto& f : std::filesystem::directory_iterator(demo))
            std::filesystem::copy_file(f.path(), m_dir / "fragments" / "windows" / f.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(InitShaderBuilder(), 1);
        ShaderLookupModeFlag = 0;
        ResetWaterWindows();
        settings = WaterFogSettings{};
        SetWindowWaterFog(settings, 0.1f, 0.2f, 0.3f, 1.0f, 0.15f, 0.002f, 0.9f);
        SetScreenWaterFog(settings, 0.1f, 0.2f, 0.3f, 1.0f, 0.15f, 0.002f, 0.0f);
        ASSERT_NE(MainDevice.device, nullptr);
        inspection = MainDevice.device->GetInspection();
        ASSERT_NE(inspection, nullptr);
    }
    void TearDown() override {
        FreeWaterWindows();
        ShaderBuilderTest::TearDown();
    }
    // A window whose strip of four vertices shows water.
    static void Showing(WaterWindow& w) {
        w.clearOfWater = 0;
        w.mesh->vertexCount = 4;
        const float p[4][3] = {{0, 0, 0}, {0, 0, -10}, {10, 0, -10}, {10, 0, 0}};
        for (int i = 0; i < 4; ++i) {
            std::copy(p[i], p[i] + 3, w.mesh->vertices[i].position);
            w.mesh->indices[i + 1] = uint16_t(i);
        }
        w.mesh->indices[5] = 3;
    }
    // The g_fFogFallOff values a draw was given, from the constants set since the draw before.
    bool FalloffOf(const GfxDrawRecord& d, float out[4]) const {
        uint32_t set = 0;
        const int32_t r = settings.fogShader->pixelConstants.GetRegister(GetShaderConstantId("g_fFogFallOff"), &set);
        bool found = false;
        for (const auto& c : d.pixelConstants)
            if (r >= 0 && c.reg == uint32_t(r)) {
                std::copy(c.value, c.value + 4, out);
                found = true;
            }
        return found;
    }
    WaterFogSettings settings;
    GfxInspection* inspection = nullptr;
};

TEST_F(WaterFogTest, WithNothingToFogThePassChangesNoState) {
    // The camera window exists but is clear of the water; the screen fog is off.
    FindWaterWindow(kCameraWaterWindow)->clearOfWater = 1;
    const uint32_t states = inspection->GetFrameStateChanges();
    const size_t draws = inspection->GetFrameLog().size();
    EXPECT_EQ(RenderWaterWindows(settings, 5), 0);
    EXPECT_EQ(RenderSubViewWaterMask(settings), 0);
    EXPECT_EQ(inspection->GetFrameStateChanges(), states);
    EXPECT_EQ(inspection->GetFrameLog().size(), draws);
    // Just above 0.01 the screen fog draws without any window.
    settings.screenFalloff[2] = 0.011f;
    EXPECT_EQ(RenderWaterWindows(settings, 5), 1);
    ASSERT_NE(settings.fogShader, nullptr) << "postfog.frg did not build";
    EXPECT_EQ(inspection->GetFrameLog().back().zWriteEnable, 0u);
    EXPECT_EQ(GetRenderStateCache(kGfxRsZWriteEnable), 1u);
}

TEST_F(WaterFogTest, TheSecondWindowTakesTheOffsetsAndLaterWindowsKeepThem) {
    static KSLConsoleV4 offsets("qenta.waterwindowfogoffsets", 0.0f, 0.0f, 0.4f, 0.0f);
    RegisterConsoleHandler(&offsets);  // the game's own handler of this name may have replaced it since
    offsets.value[0] = 0.01f, offsets.value[1] = 0.02f, offsets.value[2] = 0.4f;
    Showing(*FindWaterWindow(kCameraWaterWindow));
    Showing(*CreateWaterWindow(50));
    Showing(*CreateWaterWindow(60));
    const size_t before = inspection->GetFrameLog().size();
    ASSERT_EQ(RenderWaterWindows(settings, 5), 3);
    const auto& log = inspection->GetFrameLog();
    ASSERT_EQ(log.size(), before + 3);
    float f[4];
    ASSERT_TRUE(FalloffOf(log[before], f));
    EXPECT_FLOAT_EQ(f[0], 0.15f);
    EXPECT_FLOAT_EQ(f[1], 0.002f);
    EXPECT_FLOAT_EQ(f[2], 0.9f);
    ASSERT_TRUE(FalloffOf(log[before + 1], f));
    EXPECT_FLOAT_EQ(f[0], 0.15f + 0.01f);  // x
    EXPECT_FLOAT_EQ(f[1], 0.002f + 0.4f);  // z
    EXPECT_FLOAT_EQ(f[2], 0.9f + 0.02f);   // y
    EXPECT_FALSE(FalloffOf(log[before + 2], f)) << "the third window keeps the second's constants";
    for (size_t i = before; i < log.size(); ++i) {
        EXPECT_EQ(log[i].colourWriteEnable[0], 7u);
        EXPECT_EQ(log[i].alphaBlendEnable, 0u);
    }
}

TEST_F(WaterFogTest, TheCameraWindowQueriesAndItsStencil) {
    FreeWaterWindows();
    EXPECT_EQ(IsCameraWindowClearOfWater(), 1);
    EXPECT_EQ(IsCameraWindowSubmerged(), 0);
    EXPECT_EQ(MarkCameraWindowStencil(), 0);
    ResetWaterWindows();
    WaterWindow& w = *FindWaterWindow(kCameraWaterWindow);
    Showing(w);
    w.submerged = 1;
    EXPECT_EQ(IsCameraWindowClearOfWater(), 0);
    EXPECT_EQ(IsCameraWindowSubmerged(), 1);
    ASSERT_EQ(MarkCameraWindowStencil(), 1);
    const GfxDrawRecord& d = inspection->GetFrameLog().back();
    EXPECT_EQ(d.stencilEnable, 1u);
    EXPECT_EQ(d.stencilFunc, kGfxCmpNotEqual);
    EXPECT_EQ(d.stencilRef, 0u);
    EXPECT_EQ(d.stencilPass, kGfxStencilOpReplace);
    EXPECT_EQ(d.colourWriteEnable[0], 0u);
    // Afterwards the marks are kept and tested.
    EXPECT_EQ(GetRenderStateCache(kGfxRsStencilPass), kGfxStencilOpKeep);
    EXPECT_EQ(GetRenderStateCache(kGfxRsStencilFunc), kGfxCmpAlways);
    EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable), 15u);
}

// The lens drops over a crossing waterline land only outside the camera window's water; submerged, dry or with
// nothing to draw the stencil is left alone.
TEST_F(WaterFogTest, LensPassesAreKeptOutOfTheCameraWindowsWaterWhileTheWaterlineCrossesIt) {
    static uint32_t s_func, s_ref, s_enable;
    static int s_draws;
    auto draw = [] {
        ++s_draws;
        s_enable = GetRenderStateCache(kGfxRsStencilEnable);
        s_func = GetRenderStateCache(kGfxRsStencilFunc);
        s_ref = GetRenderStateCache(kGfxRsStencilRef);
    };
    struct Case {
        const char* what;
        int submerged, clear, drawsAnything, marked;
    } cases[] = {
        {"crossing", 0, 0, 1, 1}, {"submerged", 1, 0, 1, 0}, {"dry", 0, 1, 1, 0}, {"no drops", 0, 0, 0, 0}};
    WaterWindow& w = *FindWaterWindow(kCameraWaterWindow);
    Showing(w);
    for (const Case& c : cases) {
        w.submerged = c.submerged;
        w.clearOfWater = c.clear;
        SetRenderStateCached(kGfxRsStencilEnable, 0);
        SetRenderStateCached(kGfxRsStencilFunc, kGfxCmpAlways);
        s_draws = 0;
        const size_t before = inspection->GetFrameLog().size();
        EXPECT_EQ(DrawOverCameraWindowWater(draw, c.drawsAnything), c.marked) << c.what;
        EXPECT_EQ(s_draws, 1) << c.what << ": the pass itself always runs";
        EXPECT_EQ(inspection->GetFrameLog().size(), before + size_t(c.marked)) << c.what << ": the window's strip";
        EXPECT_EQ(s_func, c.marked ? kGfxCmpEqual : kGfxCmpAlways) << c.what;
        if (c.marked) { EXPECT_EQ(s_ref, 0x80u); }
        EXPECT_EQ(s_enable, uint32_t(c.marked)) << c.what;
        EXPECT_EQ(GetRenderStateCache(kGfxRsStencilEnable), 0u) << c.what << ": off again afterwards";
    }
}

TEST_F(WaterFogTest, TheWindowMaskWritesOnlyTheFourthTargetsBlueAndGivesTheStatesBack) {
    Showing(*FindWaterWindow(kCameraWaterWindow));
    SetRenderStateCached(kGfxRsColorWriteEnable, 15);
    SetRenderStateCached(kGfxRsColorWriteEnable3, 15);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    ASSERT_EQ(RenderSubViewWaterMask(settings), 1);
    const GfxDrawRecord& d = inspection->GetFrameLog().back();
    EXPECT_EQ(d.colourWriteEnable[0], 0u);
    EXPECT_EQ(d.colourWriteEnable[3], 4u);
    EXPECT_EQ(d.zWriteEnable, 0u);
    EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable), 15u);
    EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable3), 15u);
    EXPECT_EQ(GetRenderStateCache(kGfxRsZWriteEnable), 1u);
}

}  // namespace
