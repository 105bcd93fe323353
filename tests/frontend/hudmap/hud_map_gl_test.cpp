// The HUD map drawn into its display texture on the OpenGL backend (EGL surfaceless; skipped where no context can
// be made), with the data build's sprite shaders: read back, the focus room and the route show the route floor's
// colour over the map's background, the room beside the route the other rooms' colour, and outside every room the
// background stays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

#include "app/core/file_layer.h"
#include "frontend/hudmap/hud_map.h"
#include "frontend/hudmap/hud_map_display.h"
#include "models/drawing/model_shading.h"
#include "models/files/model_loading.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/vertex_formats.h"
#include "render/light_set.h"
#include "tools/qentara-model/model_shapes.h"
#include "platform/gfx/gfx.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/renderer_init.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/texture_object.h"
#include "render/texture_table.h"
#include "tests/frontend/hudmap/hud_map_act.h"
#include "tests/render/read_texture.h"
#include "tests/render/small_renderer_settings.h"

using namespace hudmap_test;

namespace {

constexpr int32_t kWidth = 320, kHeight = 240;

class HudMapGl : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qentara_hudmap_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        SetDataRoot(m_dir.c_str());
        RendererSystem = GfxCreateGlSystem(nullptr);
        if (!RendererSystem) GTEST_SKIP() << "no OpenGL context can be made on this machine";
        ASSERT_EQ(InitRenderer(SmallRendererSettings()), 1);
        m_started = true;
        ASSERT_EQ(KLTextureManager::CreateDefaultTextures(), 1);
        ASSERT_EQ(InitStandardVertexFormats(), 1);
        std::filesystem::create_directories(m_dir + "/fragments");
        std::filesystem::copy(QENTARA_DEMO_DATA "/fragments/windows", m_dir + "/fragments/windows",
                              std::filesystem::copy_options::recursive);
        KLShaderBuilder::Shutdown();
        KLShaderBuilder::Initialise();
        FlushDeferredQueues(0, kVLNoBudget);  // the white texture is made on the device
        BuildAct();
        InstallOwners();
        g_MiniMapServices.draw = DrawMiniMapPrimitives;
    }
    void TearDown() override {
        g_MiniMapServices = {};
        ReleaseMiniMapDisplay();
        if (RendererSystem) {
            KLShaderBuilder::Shutdown();
            if (m_started) {
                ReleaseVertexFormats();
                ShutdownRenderer();
            }
            RendererSystem->Release();
            RendererSystem = nullptr;
        }
        SetDataRoot("");
        std::filesystem::remove_all(m_dir);
    }
    static std::vector<uint32_t> ReadDisplay() {
        KLTextureObject* texture = MiniMapDisplayTexture();
        return texture ? ReadTexturePixels(*texture, kWidth, kHeight) : std::vector<uint32_t>{};
    }
    // A floor colour of alpha 0xC0 over the background (0.234, 0.39, 0.396).
    static uint32_t Over(uint32_t argb) {
        const float a = 192.0f / 255.0f, bg[3] = {0.234f, 0.39f, 0.396f};
        uint32_t out = 0;
        for (int c = 0; c < 3; ++c) {
            const float src = float((argb >> (16 - 8 * c)) & 0xFF) / 255.0f;
            out |= uint32_t((src * a + bg[c] * (1.0f - a)) * 255.0f + 0.5f) << (16 - 8 * c);
        }
        return out;
    }
    static bool Near(uint32_t a, uint32_t b) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 3) return false;
        return true;
    }
    std::string m_dir;
    bool m_started = false;
};

TEST_F(HudMapGl, TheFloorPlanLandsInTheDisplayTexture) {
    a.hasObjective = true;
    a.objective = MakeVec3(2500, 500, -100);  // route 0-1-2; room 3 beside it
    QenMiniMap map;
    map.Init();
    map.RequestOpen(MakeVec3(500, 500, -100), MakeVec3(1, 0, 0));
    map.Update();
    ASSERT_EQ(map.m_built, 1);
    ASSERT_EQ(BeginMiniMapDisplay(kWidth, kHeight), 1);
    SetMiniMapDisplayView(map.m_eye, map.m_target, map.UpVector(), float(kWidth) / float(kHeight));
    map.Render();
    EndMiniMapDisplay();
    const std::vector<uint32_t> pixels = ReadDisplay();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    float x, y;
    auto at = [&](float wx, float wy) {
        EXPECT_TRUE(ProjectMiniMapPoint(MakeVec3(wx, wy, -300), x, y));
        const int px = int(x * kWidth / 640.0f), py = int(y * kHeight / 480.0f);
        return pixels[size_t(std::clamp(py, 0, kHeight - 1)) * kWidth + size_t(std::clamp(px, 0, kWidth - 1))] & 0xFFFFFFu;
    };
    // Route floors (0xC07B8F99) and the room beside the route (0xC02D3E3F) at alpha 0xC0 over the background.
    const uint32_t background = 0x3C6365u, route = Over(0xC07B8F99u), other = Over(0xC02D3E3Fu);
    EXPECT_TRUE(Near(pixels[0] & 0xFFFFFFu, background)) << std::hex << pixels[0];
    EXPECT_TRUE(Near(at(500, 500), route)) << std::hex << at(500, 500) << " want " << route;    // the focus room
    EXPECT_TRUE(Near(at(1500, 300), route)) << std::hex << at(1500, 300) << " want " << route;  // along the route
    EXPECT_TRUE(Near(at(500, 1500), other)) << std::hex << at(500, 1500) << " want " << other;  // beside it
    EXPECT_TRUE(Near(at(500, -800), background)) << std::hex << at(500, -800);                 // outside every room
}

// With every light record of the set in use the map has none to borrow for its markers: nothing is drawn, and
// the display keeps its last image.
TEST_F(HudMapGl, WithoutAFreeLightRecordTheMapDrawsNothing) {
    QenMiniMap map;
    map.Init();
    map.RequestOpen(MakeVec3(500, 500, -100), MakeVec3(1, 0, 0));
    map.Update();
    ASSERT_EQ(map.m_built, 1);
    ResetLightSet();
    ASSERT_EQ(BeginMiniMapDisplay(kWidth, kHeight), 1) << "a free record";
    EndMiniMapDisplay();
    for (int32_t i = 1; i < kLightSetRecords; ++i) g_LightSet.records[i].flags &= ~kLightFlagOff;
    EXPECT_EQ(BeginMiniMapDisplay(kWidth, kHeight), 0);
    ResetLightSet();
}

// The quads are depth tested: a wall quad drawn first with the map's depth bias lets a quad a few units behind it,
// drawn after without bias, show over it (its edge where the floor meets the wall), while a quad well behind it, or
// one just behind it without the bias, stays hidden.
TEST_F(HudMapGl, TheDepthBiasLetsAQuadJustBehindTheFirstShowAndNoFartherOne) {
    const struct {
        float bias, behind;
        uint32_t shown;
    } cases[] = {
        {1e-05f, 5.0f, 0x00FF00u},   // within the bias: the second quad
        {0.0f, 5.0f, 0xFF0000u},     // no bias: the first stays
        {1e-05f, 100.0f, 0xFF0000u}, // beyond it: the first stays
    };
    auto quad = [](float x, uint32_t colour, MiniMapVertex out[6]) {
        const float c[4][2] = {{-200, -200}, {200, -200}, {-200, 200}, {200, 200}};
        const int order[6] = {0, 0, 1, 2, 3, 3};  // one quad of the strip, opened and closed by repeats
        for (int i = 0; i < 6; ++i) out[i] = {x, c[order[i]][0], c[order[i]][1], colour, 0.0f, 0.0f};
    };
    for (const auto& c : cases) {
        ASSERT_EQ(BeginMiniMapDisplay(kWidth, kHeight), 1);
        SetMiniMapDisplayView(MakeVec3(0, 0, 0), MakeVec3(1000, 0, 0), MakeVec3(0, 0, -1), float(kWidth) / float(kHeight));
        MiniMapVertex first[6], second[6];
        quad(1000.0f, 0xFFFF0000u, first);
        quad(1000.0f + c.behind, 0xFF00FF00u, second);
        DrawMiniMapPrimitives(5, 4, first, c.bias);
        DrawMiniMapPrimitives(5, 4, second, 0.0f);
        EndMiniMapDisplay();
        const std::vector<uint32_t> pixels = ReadDisplay();
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
        const uint32_t centre = pixels[size_t(kHeight / 2) * kWidth + kWidth / 2] & 0xFFFFFFu;
        EXPECT_TRUE(Near(centre, c.shown)) << std::hex << centre << " bias " << c.bias << " behind " << c.behind;
    }
}

// The focus ring of the marker scene (a white square thin along its z, as the scene tool writes it) lit by the
// map's borrowed light in its own g-buffer and added under the floors: read back, the floor over the ring is
// brighter than the same floor beside it, the light record goes back switched off and the model hidden again. (A
// square thin along its y stands on edge under the yaw-only turn and shows nothing from above.)
TEST_F(HudMapGl, TheRingMarkerIsLitUnderTheFloorAndItsLightGoesBack) {
    ResetLightSet();
    ForgetModelShading();
    ASSERT_EQ(InitModelInstanceTable(16), 1);
    // The table holds the standard formats twice by now (the renderer's start and the fixture's): made once again.
    ReleaseVertexFormats();
    ASSERT_EQ(InitStandardVertexFormats(), 1);
    ASSERT_EQ(InitModelVertexDeclarations(), 1);
    ShapeOptions o;
    o.form = kModelFormPackedStatic;
    o.strip = true;
    o.size[0] = 100.0f, o.size[1] = 100.0f, o.size[2] = 2.0f;
    std::vector<uint8_t> bytes = WritePackedModelFile(MakeBoxModel(o));
    ModelLoadRequest q;
    q.data = bytes.data();
    q.size = bytes.size();
    q.name = "ring";
    q.force = 1;
    const ModelInstanceHandle ring = CreateModelInstanceFromModel(q);
    ASSERT_GT(ring, 0);
    FlushDeferredQueues(0, kVLNoBudget);
    g_MiniMapServices.placeMarker = PlaceMiniMapMarker;
    g_MiniMapServices.drawMarkerModels = [](uint32_t r, uint32_t arrow, float zoom) {
        RenderMiniMapMarkerModels(r, arrow, zoom, kWidth, kHeight);
    };
    g_MiniMapServices.beginOverlay = [] {
        if (!BeginMiniMapDisplay(kWidth, kHeight)) return 0;
        DrawMiniMapMarkerImage();
        return 1;
    };
    g_MiniMapServices.endOverlay = EndMiniMapDisplay;
    const int32_t textures[6] = {};
    const uint32_t models[2] = {0, uint32_t(ring)};
    a.hasObjective = true;
    a.objective = MakeVec3(2500, 500, -100);
    QenMiniMap map;
    map.Init();
    map.SetScene(textures, 6, models, 2);
    map.RequestOpen(MakeVec3(500, 500, -100), MakeVec3(1, 0, 0));
    map.Update();
    ASSERT_EQ(map.m_built, 1);
    SetMiniMapDisplayView(map.m_eye, map.m_target, map.UpVector(), float(kWidth) / float(kHeight));
    map.Render();
    const std::vector<uint32_t> pixels = ReadDisplay();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    const Vec3 focus = map.CurrentFocus();
    auto at = [&](float dx, float dy) {
        float x, y;
        EXPECT_TRUE(ProjectMiniMapPoint(MakeVec3(focus.x + dx, focus.y + dy, focus.z), x, y));
        const int px = int(x * kWidth / 640.0f), py = int(y * kHeight / 480.0f);
        return pixels[size_t(std::clamp(py, 0, kHeight - 1)) * kWidth + size_t(std::clamp(px, 0, kWidth - 1))] & 0xFFFFFFu;
    };
    // The ring spans x -75..75 and y 0..150 about the focus (scale 1.5, standing on its y = 0 edge).
    const uint32_t over = at(0, 75), beside = at(0, -250), route = Over(0xC07B8F99u);
    EXPECT_TRUE(Near(beside, route)) << std::hex << beside << " want " << route;
    int brighter = 0;
    for (int s = 0; s < 24; s += 8) brighter += int((over >> s) & 0xFF) - int((beside >> s) & 0xFF);
    EXPECT_GT(brighter, 30) << std::hex << over << " beside " << beside;
    const int32_t slot = MiniMapLightSlot();
    ASSERT_GE(slot, 1);
    EXPECT_TRUE(g_LightSet.records[slot].flags & kLightFlagOff);
    EXPECT_NE(IsModelInstanceHidden(ring), 0u);
    // Closing lets the slot go; the record stays switched off.
    map.RequestClose();
    map.Update();
    EXPECT_EQ(MiniMapLightSlot(), -1);
    EXPECT_TRUE(g_LightSet.records[slot].flags & kLightFlagOff);
    DeleteModelInstance(ring);
    FreeModelInstanceTable();
    ReleaseModelVertexDeclarations();
    ForgetModelShading();
}

}  // namespace
