// The passes drawn over the water's own views: the reflection hands them its own depth while its target is bound.
#include <gtest/gtest.h>

#include <vector>

#include "render/device_user.h"
#include "tests/render/shader/shader_fixture.h"
#include "water/water_view_passes.h"
#include "water/water_visuals.h"

namespace {

std::vector<int32_t> g_clipTextures;
std::vector<uint32_t> g_drawnBefore;
QenWaterVisuals* g_visuals = nullptr;

class WaterViewPassesTest : public ShaderBuilderTest {
protected:
    void SetUp() override {
        ShaderBuilderTest::SetUp();
        ASSERT_NE(MainDevice.device, nullptr);
        g_clipTextures.clear();
        g_drawnBefore.clear();
        saved = g_WaterViewPassHooks;
    }
    void TearDown() override {
        g_WaterViewPassHooks = saved;
        g_visuals = nullptr;
        ShaderBuilderTest::TearDown();
    }
    WaterViewPassHooks saved;
};

TEST_F(WaterViewPassesTest, TheReflectionDrawsItsPassesInsideItsTargetAgainstItsOwnDepth) {
    QenWaterVisuals visuals;
    g_visuals = &visuals;
    g_WaterViewPassHooks.drawViewPasses = [](int32_t clip) {
        g_clipTextures.push_back(clip);
        g_drawnBefore.push_back(g_visuals->reflection.drawnFrames);
    };
    visuals.RenderViews();
    EXPECT_TRUE(g_clipTextures.empty()) << "nothing before the water's set-up";
    visuals.flags |= kWaterVisualsInitialised;
    visuals.reflectionLevel = 50.0f;
    visuals.RenderViews();
    ASSERT_EQ(g_clipTextures.size(), 1u) << "the reflection (no live mesh: no refraction)";
    EXPECT_NE(g_clipTextures[0], 0);
    EXPECT_EQ(g_clipTextures[0], visuals.reflection.depth.GetTextureHandle());
    EXPECT_NE(g_clipTextures[0], visuals.reflection.texture.GetTextureHandle()) << "the depth, not the colour";
    EXPECT_EQ(g_drawnBefore[0], 0u) << "drawn while the view is being drawn";
    EXPECT_EQ(visuals.reflection.drawnFrames, 1u);
    visuals.DestroyMeshes();
}

}  // namespace
