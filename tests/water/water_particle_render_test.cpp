#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "models/drawing/model_render_item.h"
#include "platform/gfx/gfx_inspection.h"
#include "platform/gfx/gfx_types.h"
#include "render/light_set.h"
#include "render/render_state_cache.h"
#include "render/scene_targets.h"
#include "render/shader/vertex_format.h"
#include "render/object_light_list.h"
#include "water/water_grid_manager.h"
#include "water/water_particle_render.h"
#include "water/water_particulates.h"
#include "water/water_particles.h"
#include "water/water_visuals.h"
#include "tests/render/small_renderer_settings.h"
#include "tests/water/water_room.h"
#include "tools/qentara-model/model_shapes.h"

namespace {

// A camera at the origin looking along +x, up towards -z (world z down).
WaterParticleCamera Camera() {
    WaterParticleCamera c;
    c.right = MakeVec3(0.0f, 1.0f, 0.0f);
    c.up = MakeVec3(0.0f, 0.0f, -1.0f);
    c.forward = MakeVec3(1.0f, 0.0f, 0.0f);
    c.position = MakeVec3(0.0f, 0.0f, 0.0f);
    return c;
}

WaterParticleRenderRecord Record(float x, int grid, int kind = 0) {
    return {x, 0.0f, 0.0f, 1.0f, 10.0f, 1.0f, grid, -1, 0.0f, kind, 0};
}

// The model tool's sheets of the droplets' 2 x 2 atlas: each cell a dome of unit normals leaning out from its centre
// (flat outside its circle), and a glint full at the centre and none at the cell's corners.
TEST(WaterParticleRender, TheAtlasSheetsAreDomesOfUnitNormalsAndCentredGlints) {
    const std::vector<uint8_t> normal = MakeDropletNormalTexture(32, 2), glint = MakeDropletSpecularTexture(32, 2);
    constexpr size_t kIndices = 18 + 256 * 4;
    ASSERT_EQ(normal.size(), kIndices + 32 * 32);
    ASSERT_EQ(glint.size(), kIndices + 32 * 32);
    // A texel's palette entry's bytes (red, green, blue, alpha as the tool writes them); the normal back to -1 .. 1.
    auto texel = [&](const std::vector<uint8_t>& t, int x, int y, int channel) {
        return t[18 + size_t(t[kIndices + size_t(y * 32 + x)]) * 4 + size_t(channel)];
    };
    auto n = [&](int x, int y, int channel) { return float(texel(normal, x, y, channel)) / 127.5f - 1.0f; };
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float nx = n(x, y, 0), ny = n(x, y, 1), nz = n(x, y, 2);
            EXPECT_NEAR(std::sqrt(nx * nx + ny * ny + nz * nz), 1.0f, 0.02f) << x << " " << y;
            EXPECT_GT(nz, 0.0f) << x << " " << y;
        }
    for (int cell = 0; cell < 4; ++cell) {
        const int cx = (cell & 1) * 16, cy = (cell >> 1) * 16;
        SCOPED_TRACE(cell);
        EXPECT_GT(n(cx + 13, cy + 8, 0), 0.4f) << "right of the centre: leaning right";
        EXPECT_LT(n(cx + 2, cy + 8, 0), -0.4f) << "left of it: leaning left";
        EXPECT_GT(n(cx + 8, cy + 13, 1), 0.4f) << "below it: leaning down the sheet";
        EXPECT_NEAR(n(cx, cy, 0), 0.0f, 0.07f) << "outside the circle: flat";
        EXPECT_GT(texel(glint, cx + 8, cy + 8, 0), 240) << "full glint at the centre";
        EXPECT_EQ(texel(glint, cx, cy, 0), 0) << "none at the corner";
    }
}

TEST(WaterParticleRender, DepthListsRunFarToNearWithTiesInArrivalOrder) {
    WaterParticleRenderer r;
    std::vector<WaterParticleRenderRecord> records = {Record(300, 0), Record(900, 0), Record(300, 0), Record(-50, 0),
                                                      Record(600, 1), Record(100, 7)};
    r.Sort(records.data(), int(records.size()), 2, Camera());
    std::vector<int32_t> list;
    for (int32_t i = r.heads[0]; i >= 0; i = records[size_t(i)].next) list.push_back(i);
    EXPECT_EQ(list, (std::vector<int32_t>{1, 0, 2})) << "behind the camera: in no list";
    EXPECT_EQ(r.heads[1], 4);
    EXPECT_FLOAT_EQ(records[5].fade, 0.5f) << "near the camera plane the fade falls; grid 7 is not listed";
    EXPECT_FLOAT_EQ(records[1].fade, 1.0f);
}

TEST(WaterParticleRender, GridsDrawFarToNearAndNearParticlesAreCut) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 100.0f;
    m.RegionEntry(2).level = 100.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, -200, 200), 0), 1);
    ASSERT_EQ(m.AddRegionRecord(2, 2, Room(1000, 1400, -200, 200), 0), 1);
    ASSERT_EQ(m.GridCount(), 2u);
    const int nearGrid = m.Grid(0)->originX < 500.0f ? 0 : 1, farGrid = 1 - nearGrid;
    EXPECT_EQ(CompareWaterGridsForView(*m.Grid(farGrid), *m.Grid(nearGrid), Camera().forward), -1);
    EXPECT_EQ(CompareWaterGridsForView(*m.Grid(0), *m.Grid(0), Camera().forward), 0);
    WaterParticleRenderer r;
    std::vector<WaterParticleRenderRecord> records = {Record(300, nearGrid, 3), Record(150, nearGrid, 1),
                                                      Record(1200, farGrid, 0), Record(1100, farGrid, 3)};
    r.BuildFrom(records.data(), int(records.size()), m, Camera());
    EXPECT_EQ(r.order, (std::vector<int32_t>{farGrid, nearGrid}));
    EXPECT_EQ(r.countA, (std::vector<int32_t>{6, 6})) << "kind 3 in strip A";
    EXPECT_EQ(r.countB, (std::vector<int32_t>{6, 0})) << "the one 150 units off is cut";
    ASSERT_EQ(r.stripB.size(), 6u);
    const WaterParticleVertex& a = r.stripB[0];
    EXPECT_FLOAT_EQ(a.x, 1200.0f);
    EXPECT_EQ(a.colour >> 24, 255u);
    EXPECT_FLOAT_EQ(a.nx, -1.0f);
    // Angle 0: the quad is turned a quarter about the forward axis, its half-axes the size long.
    const float h = std::hypot(a.y, a.z);
    EXPECT_NEAR(h, 10.0f * std::sqrt(2.0f), 1e-3f);
}

// A fresh light set with its ambient (0.1, 0.2, 0.3) and one omni lamp in slot 5 at (200, 0, -150), reach 300,
// colour (1, 0.5, 0.25).
constexpr float kLampAmbient[4] = {0.1f, 0.2f, 0.3f, 1.0f};

LightRecord& LampOverAmbient() {
    ResetLightSet();
    SetAmbientColour(kLampAmbient);
    LightRecord& lamp = g_LightSet.records[5];
    lamp.InitKind(kLightOmni);
    lamp.SetPlacement({200, 0, -150, 1}, {1, 1, 1, 1}, {1.0f, 0.5f, 0.25f, 1}, {0, 0, 1, 0}, 50, 300);
    lamp.Enable(1);
    return lamp;
}

// The lighting phase fills the surface node's light list of each grid whose droplets strip A holds, with the
// lights that reach its water; the spray pass lights each droplet from its grid's list over the ambient, its alpha
// kept. A grid with kind-0 droplets only gathers nothing here; a flat grid has no node and no list.
TEST(WaterParticleRender, TheDropletsAreLitByTheLightsOfTheirGridsSurface) {
    LightRecord& lamp = LampOverAmbient();
    const float* ambient = kLampAmbient;
    LightRecord& far = g_LightSet.records[9];
    far.InitKind(kLightOmni);
    far.SetPlacement({5000, 0, -150, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 1, 0}, 50, 300);
    far.Enable(1);
    QenWaterVisuals visuals;
    QenWaterGridManager m;
    m.SetActiveRegions(&visuals, 0, nullptr, nullptr);
    m.RegionEntry(1).level = 100.0f;
    m.RegionEntry(2).level = 100.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, -200, 200), 0), 1);
    ASSERT_EQ(m.AddRegionRecord(2, 2, Room(1000, 1400, -200, 200), 0), 1);
    const int lit = m.Grid(0)->originX < 500.0f ? 0 : 1, other = 1 - lit;
    ObjectLightList* list = WaterGridLightList(*m.Grid(lit));
    ASSERT_NE(list, nullptr) << "a grid with a surface mesh has a list";
    ASSERT_NE(WaterGridLightList(*m.Grid(other)), nullptr);
    WaterParticleRenderer r;
    std::vector<WaterParticleRenderRecord> records = {Record(300, lit, 3), Record(1200, other, 0)};
    r.BuildFrom(records.data(), int(records.size()), m, Camera());
    visuals.TakeGridSnapshot(m);
    EXPECT_EQ(GatherWaterParticleLights(r, m, visuals.GridSnapshot()), 1) << "only the grid with droplets in strip A";
    ASSERT_EQ(list->chosenCount, 1);
    EXPECT_EQ(list->chosen[0], 5);
    EXPECT_EQ(WaterGridLightList(*m.Grid(other))->chosenCount, 0);
    struct Case {
        const char* what;
        const ObjectLightList* list;
        Vec3 at;
        uint32_t colour;
    } cases[] = {
        {"at the lamp: its colour over the ambient, each channel at most 1", list, MakeVec3(200, 0, -150), 0x80FFB38Cu},
        {"half way through its fall-off", list, MakeVec3(200, 0, -325), 0x8099736Cu},
        {"past its reach: the ambient", list, MakeVec3(200, 0, -600), 0x801A334Du},
        {"no list: the ambient", nullptr, MakeVec3(200, 0, -150), 0x801A334Du},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LightWaterParticleColour(0x80FFFFFFu, c.list, g_LightSet.records, ambient, c.at), c.colour) << c.what;
    lamp.kind = kLightCircular;
    EXPECT_EQ(LightWaterParticleColour(0x80FFFFFFu, list, g_LightSet.records, ambient, MakeVec3(200, 0, -150)), 0x801A334Du)
        << "a spot light does not light a droplet";
    WaterGrid flat;
    flat.flat = 1;
    flat.visualHandle = m.Grid(lit)->visualHandle;
    EXPECT_EQ(WaterGridLightList(flat), nullptr);
    flat.visualHandle = nullptr;
    m.Reset();
    visuals.DestroyMeshes();
    ResetLightSet();
}

// The specks of a grid are lit by its light list as the droplets are: a flat grid gathers the lights that reach
// its water box, so a lamp at the box's centre is chosen and one out of reach is not; a grid with a surface mesh
// reads its node's list. Their render item: the speck texture and the vertex colour, the base tint plus 128/255
// (through the colour scale 1.25 the texture's modulation is 0.627 a channel), the ambient and those lights.
TEST(WaterParticleRender, TheSpecksItemIsTintedAndLitByTheLightsOfTheirGrid) {
    LampOverAmbient();
    WaterGrid flat;
    flat.flat = 1;
    ObjectLightList scratch;
    struct Case {
        const char* what;
        Vec4 lo, hi;
        int32_t chosen;
    } cases[] = {
        {"the lamp at the box's centre", {150, -50, -200, 0}, {250, 50, -100, 0}, 1},
        {"the lamp out of reach", {2150, -50, -200, 0}, {2250, 50, -100, 0}, 0},
    };
    ModelPartRenderItem item;
    for (const Case& c : cases) {
        flat.waterBoundsMin = c.lo, flat.waterBoundsMax = c.hi;
        const ObjectLightList* lights = ParticulateBatchLights(flat, scratch);
        ASSERT_EQ(lights, &scratch) << c.what;
        ASSERT_EQ(lights->chosenCount, c.chosen) << c.what;
        if (c.chosen) { EXPECT_EQ(lights->chosen[0], 5) << c.what; }
        FillParticulateItem(item, 17, lights);
        EXPECT_EQ(item.lightCount, c.chosen) << c.what;
        EXPECT_EQ(item.omniLights, c.chosen) << c.what;
        EXPECT_EQ(item.lightingOn, c.chosen) << c.what;
    }
    EXPECT_EQ(item.diffuseTexture, 17);
    EXPECT_EQ(item.materialFlags, 0x10u) << "the vertex colour";
    EXPECT_TRUE(item.tinted);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(item.tint[i] * item.colourScale[i], 128.0f / 255.0f * 1.25f, 1e-6f) << i;
        EXPECT_FLOAT_EQ(item.ambient.x + item.ambient.y + item.ambient.z, 0.6f);
    }
    EXPECT_FLOAT_EQ(item.tint[3] * item.colourScale[3], 1.0f);
    // A grid with a surface mesh takes its node's list as the surfaces' gather left it.
    QenWaterVisuals visuals;
    QenWaterGridManager m;
    m.SetActiveRegions(&visuals, 0, nullptr, nullptr);
    m.RegionEntry(1).level = 100.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, -200, 200), 0), 1);
    WaterGrid& g = *m.Grid(0);
    ASSERT_NE(WaterGridLightList(g), nullptr);
    EXPECT_EQ(ParticulateBatchLights(g, scratch), WaterGridLightList(g));
    m.Reset();
    visuals.DestroyMeshes();
    ResetLightSet();
}

// Kind 3 draws in two passes: the first marks 128 where a droplet passes (stencil always, replace) with no colour,
// the second draws the colour where the stencil holds 128, and the stencil test is off after. Kinds 0-2 draw over
// the scene with their alpha added into the layer's (inverse destination alpha, one), under the colour writes the
// layer set, which are given back.
TEST(WaterParticleRender, SprayDrawsMarkThenColourAndTheOverSceneDropletsAddTheirAlpha) {
    ASSERT_EQ(InitRenderer(SmallRendererSettings()), 1);
    ASSERT_EQ(InitStandardVertexFormats(), 1);
    {
        QenWaterVisuals visuals;
        QenWaterGridManager m;
        m.SetActiveRegions(&visuals, 0, nullptr, nullptr);
        m.RegionEntry(1).level = 100.0f;
        ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, -200, 200), 0), 1);
        WaterParticleRenderer r;
        std::vector<WaterParticleRenderRecord> records = {Record(300, 0, 3), Record(350, 0, 3), Record(320, 0, 1)};
        r.BuildFrom(records.data(), int(records.size()), m, Camera());
        ASSERT_EQ(r.stripA.size(), 12u);
        ASSERT_EQ(r.stripB.size(), 6u);
        GfxInspection* inspection = MainDevice.device->GetInspection();
        ASSERT_NE(inspection, nullptr);
        size_t before = inspection->GetFrameLog().size();
        EXPECT_EQ(DrawWaterSprayStrip(r, m, DefaultWaterParticleSettings(), {}), 4) << "two quads of two triangles";
        std::vector<GfxDrawRecord> log(inspection->GetFrameLog().begin() + long(before), inspection->GetFrameLog().end());
        ASSERT_GE(log.size(), 2u);
        ASSERT_EQ(log.size() % 2, 0u) << "the same draws in both passes";
        for (size_t i = 0; i < log.size(); ++i) {
            const GfxDrawRecord& d = log[i];
            const bool mark = i < log.size() / 2;
            SCOPED_TRACE(mark ? "mark pass" : "colour pass");
            EXPECT_EQ(d.stencilEnable, 1u);
            EXPECT_EQ(d.stencilFunc, mark ? kGfxCmpAlways : kGfxCmpEqual);
            EXPECT_EQ(d.stencilRef, 128u);
            EXPECT_EQ(d.stencilPass, kGfxStencilOpReplace);
            EXPECT_EQ(d.colourWriteEnable[0], mark ? 0u : 15u);
            EXPECT_EQ(d.zWriteEnable, 0u);
            EXPECT_EQ(d.srcBlend, kGfxBlendSrcAlpha);
            EXPECT_EQ(d.destBlend, kGfxBlendInvSrcAlpha);
            EXPECT_EQ(d.separateAlphaBlend, 0u);
        }
        EXPECT_EQ(GetRenderStateCache(kGfxRsStencilEnable), 0u);
        EXPECT_EQ(GetRenderStateCache(kGfxRsAlphaTestEnable), 0u);
        SetRenderStateCached(kGfxRsColorWriteEnable, 7);  // as the layer's full-size pass sets them
        before = inspection->GetFrameLog().size();
        EXPECT_EQ(DrawWaterParticlesOverScene(r, m, DefaultWaterParticleSettings(), {}), 2);
        log.assign(inspection->GetFrameLog().begin() + long(before), inspection->GetFrameLog().end());
        ASSERT_GE(log.size(), 1u);
        for (const GfxDrawRecord& d : log) {
            EXPECT_EQ(d.colourWriteEnable[0], 15u);
            EXPECT_EQ(d.separateAlphaBlend, 1u);
            EXPECT_EQ(d.srcBlendAlpha, 8u);  // inverse destination alpha
            EXPECT_EQ(d.destBlendAlpha, kGfxBlendOne);
            EXPECT_EQ(d.blendOpAlpha, kGfxBlendOpAdd);
        }
        EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable), 7u);
        EXPECT_EQ(GetRenderStateCache(kGfxRsSeparateAlphaBlendEnable), 0u);
        SetRenderStateCached(kGfxRsColorWriteEnable, 15);
        // A grid without its surface mesh draws nothing and touches no state.
        m.Reset();
        before = inspection->GetFrameLog().size();
        EXPECT_EQ(DrawWaterSprayStrip(r, m, DefaultWaterParticleSettings(), {}), 0);
        EXPECT_EQ(inspection->GetFrameLog().size(), before);
        visuals.DestroyMeshes();
    }
    ReleaseVertexFormats();
    ShutdownRenderer();
}

}  // namespace
