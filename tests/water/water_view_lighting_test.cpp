// The water's views lit as the main view is: each its own g-buffer and light pass into its texture, with the
// lights of its own layers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/lighting/game/game_render_list.h"
#include "render/lighting/game/npc_outline_render.h"
#include "render/lighting/game/npc_outlines.h"
#include "render/lighting/omni_lights.h"
#include "render/scene_targets.h"
#include "render/view.h"
#include "tests/render/lighting/lighting_fixture.h"
#include "water/water_grid_manager.h"
#include "water/water_view_passes.h"
#include "water/water_visuals.h"

namespace {

class WaterViewLighting : public LightingTest {};

// Above the water the reflection takes the lights of layer 4, under it those of layer 2; the pass mask is the
// main view's again afterwards.
TEST_F(WaterViewLighting, TheReflectionLightsItsOwnGBufferWithTheLightsOfItsLayer) {
    BeginSceneTarget();
    EndSceneTarget();
    ASSERT_TRUE(DeferredLightingOn());
    Omni(1, {400, 0, 0, 1}, 150).viewMask = 0x4;
    Omni(2, {400, 40, 0, 1}, 150).viewMask = 0x2;
    Omni(3, {400, -40, 0, 1}, 150).viewMask = 0x1;
    QenWaterVisuals visuals;
    visuals.flags |= kWaterVisualsInitialised;
    visuals.reflectionLevel = 50.0f;
    struct Case {
        bool under;
        int light;
    } cases[] = {{false, 1}, {true, 2}};
    uint32_t frames = 0;
    for (const Case& c : cases) {
        visuals.flags = c.under ? (visuals.flags | kWaterVisualsUnderwater) : (visuals.flags & ~kWaterVisualsUnderwater);
        LightPassMask = 0xFFFFFFE7u;
        visuals.RenderViews();
        ++frames;
        EXPECT_EQ(visuals.reflection.litFrames, frames) << c.under;
        const ViewLightState& state = visuals.reflection.deferred.LightState();
        ASSERT_EQ(state.lightCount, 1) << c.under;
        EXPECT_EQ(state.records[0].light, &g_LightSet.records[c.light]) << c.under;
        EXPECT_EQ(LightPassMask, 0xFFFFFFE7u) << "the main view's mask is left as it was";
    }
    EXPECT_EQ(visuals.reflection.deferred.OutputTexture().GetTexture(), visuals.reflection.texture.GetTexture())
        << "the light pass writes the view's own image";
    visuals.DestroyMeshes();
}

// Over its lit image the refraction draws, in this order, its characters' overlay pass, the held device's screen
// with the view's own g-buffer and light target (pass 5), and the main view's outlined models with the view's
// projection; the reflection draws none of them, and the main view's projection and outline list are left alone.
struct RefractionPass {
    const char* what;
    uint32_t drawnFrames;  // the refraction's count when the pass ran: it runs inside the view's own drawing
    KLTextureObjectBase* const* gbuffer;
    const KLRenderTargetBase* target;
    int32_t value;  // the overlay's blend mode, the device's pass, the outline draw's strong flag
    Matrix4 projection;
};
std::vector<RefractionPass> g_passes;
QenWaterVisuals* g_seen = nullptr;
void Record(const char* what, KLTextureObjectBase* const* gbuffer, const KLRenderTargetBase* target, int32_t value) {
    g_passes.push_back({what, g_seen->refraction.drawnFrames, gbuffer, target, value, CurrentView.projection});
}

TEST_F(WaterViewLighting, TheRefractionDrawsTheDeviceAndTheOutlinesOverItsLitImage) {
    BeginSceneTarget();
    EndSceneTarget();
    const WaterViewPassHooks savedView = g_WaterViewPassHooks;
    const GameRenderPassHooks savedGame = g_GameRenderPassHooks;
    const NpcOutlineList savedList = g_NpcOutlineList;
    g_passes.clear();
    g_WaterViewPassHooks.drawViewPasses = nullptr;
    g_WaterViewPassHooks.drawDeviceIntoView = [](KLTextureObjectBase* const* gbuffer, KLRenderTargetBase* target,
                                                 int32_t pass) { Record("device", gbuffer, target, pass); };
    g_GameRenderPassHooks.drawCharacterOverlayPass = [](int32_t mode) { Record("overlay", nullptr, nullptr, mode); };
    NpcOutlineCompiler = [](int32_t strong) -> KLModelRenderCompiler* {
        Record("outlines", nullptr, nullptr, strong);
        return nullptr;
    };
    g_NpcOutlineList = NpcOutlineList();
    ASSERT_EQ(AddNpcOutlineEntry(g_NpcOutlineList, 5, nullptr, 0, 0), 1);
    {
        // One room's water: a live mesh of an enabled grid, so the refraction draws.
        QenWaterVisuals visuals;
        g_seen = &visuals;
        QenWaterGridManager manager;
        manager.SetActiveRegions(&visuals, 0, nullptr, nullptr);
        manager.RegionEntry(1).level = 50.0f;
        ASSERT_EQ(manager.AddRegionRecord(1, 1, {{{0, 200, 0, 160, 0.0f, 300.0f, 0}}, {}, {}, {}}, 0), 1);
        manager.Grid(0)->enabled.store(1);
        visuals.flags |= kWaterVisualsInitialised;
        visuals.reflectionLevel = 50.0f;
        const Matrix4 mainProjection = CurrentView.projection;
        visuals.RenderViews();
        ASSERT_EQ(visuals.refraction.litFrames, 1u);
        ASSERT_EQ(g_passes.size(), 3u);
        const char* order[] = {"overlay", "device", "outlines"};
        for (size_t i = 0; i < g_passes.size(); ++i) {
            EXPECT_STREQ(g_passes[i].what, order[i]);
            EXPECT_EQ(g_passes[i].drawnFrames, 0u) << order[i] << " runs inside the refraction's drawing";
        }
        EXPECT_EQ(g_passes[0].value, 0) << "the overlay's first blend mode";
        EXPECT_EQ(g_passes[1].value, 5);
        EXPECT_EQ(g_passes[1].gbuffer, visuals.refraction.deferred.GBufferTextures());
        EXPECT_EQ(g_passes[1].target, &visuals.refraction.deferred.GetLightTarget()) << "the target lit into the image";
        EXPECT_EQ(g_passes[2].value, 0) << "the plain outline draw";
        EXPECT_EQ(std::memcmp(&g_passes[2].projection, &visuals.refraction.projection, sizeof(Matrix4)), 0);
        EXPECT_EQ(visuals.refraction.outlinedModels, 1u);
        EXPECT_EQ(std::memcmp(&CurrentView.projection, &mainProjection, sizeof(Matrix4)), 0);
        EXPECT_EQ(g_NpcOutlineList.count, 1) << "the main view's list is only read";
        manager.Reset();
        visuals.DestroyMeshes();
    }
    NpcOutlineCompiler = nullptr;
    g_NpcOutlineList = savedList;
    g_GameRenderPassHooks = savedGame;
    g_WaterViewPassHooks = savedView;
    g_seen = nullptr;
}

}  // namespace
