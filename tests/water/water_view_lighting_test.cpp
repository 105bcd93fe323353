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
#include "app/core/task.h"
#include "water/water_frame.h"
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

// The refraction's light and ambient passes draw only where its surfaces can sample it: one room's water ahead
// of the camera takes a rectangle of the view, inside which its light draws cover every pixel; the reflection
// lights its whole view.
TEST_F(WaterViewLighting, TheRefractionLightsOnlyThePixelsItsSurfacesSample) {
    BeginSceneTarget();
    EndSceneTarget();
    ASSERT_TRUE(DeferredLightingOn());
    Omni(1, {400, 0, 0, 1}, 400.0f).viewMask = 0x6;
    QenWaterVisuals visuals;
    QenWaterGridManager manager;
    manager.SetActiveRegions(&visuals, 0, nullptr, nullptr);
    manager.RegionEntry(1).level = 50.0f;
    ASSERT_EQ(manager.AddRegionRecord(1, 1, {{{300, 500, -60, 60, -200.0f, 100.0f, 0}}, {}, {}, {}}, 0), 1);
    manager.Grid(0)->enabled.store(1);
    manager.RebuildCellIndex();
    visuals.gridManager = &manager;
    visuals.flags |= kWaterVisualsInitialised;
    visuals.reflectionLevel = 50.0f;
    if (!visuals.meshTasks) visuals.meshTasks = new KSLTaskList("QenWaterVisualsMesh", 256, 0, 0);
    for (int f = 0; f < 4; ++f) {
        manager.StartJobs(&visuals, 0.0f);
        WaitForWaterAll();
    }
    visuals.TakeGridSnapshot(manager);
    MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    visuals.RenderViews();
    const QenWaterRefractionRender& v = visuals.refraction;
    ASSERT_EQ(v.litFrames, 1u);
    ASSERT_TRUE(v.sampledRectOn) << "the room's water is narrower than the view";
    const GfxRect& r = v.sampledRect;
    EXPECT_GT(r.left, 0);
    EXPECT_LT(r.right, v.width);
    EXPECT_LT(r.left, v.width / 2);
    EXPECT_GT(r.right, v.width / 2) << "the room lies ahead, about the view's middle";
    const uint32_t rect = uint32_t((r.right - r.left) * (r.bottom - r.top));
    const uint32_t refractionView = uint32_t(v.width * v.height);
    const uint32_t reflectionView = uint32_t(visuals.reflection.width * visuals.reflection.height);
    uint32_t inRect = 0, refractionWhole = 0, reflectionWhole = 0;
    for (const GfxDrawRecord& d : Inspection()->GetFrameLog()) {
        if (!d.alphaBlendEnable || d.srcBlend != kGfxBlendOne || d.destBlend != kGfxBlendOne) continue;
        inRect += d.pixels == rect;
        refractionWhole += d.pixels == refractionView;
        reflectionWhole += d.pixels == reflectionView;
    }
    EXPECT_GE(inRect, 2u) << "the light and the ambient pass within the rectangle";
    EXPECT_EQ(refractionWhole, 0u);
    EXPECT_GE(reflectionWhole, 2u) << "the reflection's light and ambient pass";
    manager.Reset();
    visuals.DestroyMeshes();
}

// The rectangle of the boxes' projected corners (a box cut just in front of the eye), widened by the bend and a
// texel and kept within the view; none (the whole view) without a box or with every box behind the eye.
TEST(WaterSampleRect, TheBoxesProjectedAndWidenedWithinTheView) {
    // Clip x = world x, clip y = world y, w = world z: a point (x, y, z) samples u = x / z / 2 + 1/2.
    Matrix4 m = {};
    m.m[0][0] = m.m[1][1] = m.m[2][3] = 1.0f;
    struct Case {
        const char* what;
        Vec3 lo, hi;
        int count;
        float bend;
        bool on;
        GfxRect rect;
    } cases[] = {
        {"a box in the middle", MakeVec3(-1, -1, 4), MakeVec3(1, 1, 4), 1, 0.0f, true, {36, 36, 64, 64}},
        {"widened by the bend", MakeVec3(-1, -1, 4), MakeVec3(1, 1, 4), 1, 0.1f, true, {26, 26, 74, 74}},
        {"nearer corners reach further", MakeVec3(-1, -1, 2), MakeVec3(1, 1, 4), 1, 0.0f, true, {24, 24, 76, 76}},
        {"kept within the view", MakeVec3(0, 0, 1), MakeVec3(5, 5, 1), 1, 0.0f, true, {49, 0, 100, 51}},
        {"a box from the eye's plane reaches every edge", MakeVec3(-1, -1, 0), MakeVec3(1, 1, 4), 1, 0.0f, true,
         {0, 0, 100, 100}},
        {"a box reaching behind the eye above the middle", MakeVec3(-1, 1, -4), MakeVec3(1, 3, 4), 1, 0.0f, true,
         {0, 0, 100, 39}},
        {"a box behind the eye", MakeVec3(-1, -1, -4), MakeVec3(1, 1, -2), 1, 0.0f, false, {}},
        {"no box", MakeVec3(-1, -1, 4), MakeVec3(1, 1, 4), 0, 0.0f, false, {}},
    };
    for (const Case& c : cases) {
        GfxRect r;
        ASSERT_EQ(WaterSampleRect(&c.lo, &c.hi, c.count, m, 100, 100, c.bend, r), c.on) << c.what;
        if (!c.on) continue;
        EXPECT_EQ(r.left, c.rect.left) << c.what;
        EXPECT_EQ(r.top, c.rect.top) << c.what;
        EXPECT_EQ(r.right, c.rect.right) << c.what;
        EXPECT_EQ(r.bottom, c.rect.bottom) << c.what;
    }
}

}  // namespace
