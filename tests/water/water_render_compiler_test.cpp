// The water's render compiler on the null device with the demo's own shader fragments.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "models/drawing/model_part_drawing.h"
#include "models/drawing/model_shading.h"
#include "models/instances/vertex_formats.h"
#include "platform/gfx/gfx_inspection.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"
#include "render/batch/batch_lists.h"
#include "render/light_set.h"
#include "render/object_light_list.h"
#include "render/batch/render_batch.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_key.h"
#include "render/shader/vertex_format.h"
#include "render/view.h"
#include "tests/render/shader/shader_fixture.h"
#include "tests/water/water_room.h"
#include "water/water_grid_manager.h"
#include "water/water_particle_render.h"
#include "water/water_particles.h"
#include "water/water_particulates.h"
#include "water/water_visuals.h"
#include "water/water_render_compiler.h"

namespace {

class WaterCompilerTest : public ShaderBuilderTest {
protected:
    void SetUp() override {
        ShaderBuilderTest::SetUp();
        const std::filesystem::path demo = std::filesystem::path(QENTARA_DEMO_DATA) / "fragments" / "windows";
        for (const auto& f : std::filesystem::directory_iterator(demo))
            std::filesystem::copy_file(f.path(), m_dir / "fragments" / "windows" / f.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(InitShaderBuilder(), 1);
        ForgetModelShading();
        ShaderLookupModeFlag = 0;
        InitStateBlockTables();
        Matrix4Identity(identity);
        transform.SetWorld(identity);
        transform.SetView(identity);
        transform.SetProjection(identity);
        compiler.declaration = WaterMeshDeclaration();
        const float p[4] = {75.0f, 250.0f, 150.0f, 500.0f};
        std::copy(p, p + 4, compiler.perturbation);
        compiler.timeValue = 3.0f;
        const float ripple[4] = {512.0f, 10.0f, 20.0f, 8.0f};
        std::copy(ripple, ripple + 4, compiler.ripplePlacement);
        compiler.reflectValues[3] = 0.25f;
        compiler.timeMilliseconds = 2.0f;
    }
    void TearDown() override {
        EmptyBatchLists();
        ForgetModelShading();
        ShaderBuilderTest::TearDown();
    }
    void Compile() {
        KLRenderCompileContext c;
        c.batch = &batch;
        c.transformState = &transform;
        compiler.Compile(c);
    }
    // The render state's last value in the batch's list; -1 when not listed.
    int64_t RenderState(uint32_t state) const {
        int64_t v = -1;
        for (uint32_t i = 0; i < batch.renderStateCount; ++i)
            if (batch.renderStates[i].state == state) v = batch.renderStates[i].value;
        return v;
    }
    int32_t Stage(const char* sampler) const {
        return batch.shader->pixelConstants.GetSamplerIndex(GetShaderConstantId(sampler), 0);
    }
    // The sampler state on the stage of a sampler; -1 when the batch lists none.
    int64_t SamplerState(const char* sampler, uint32_t state) const {
        const int32_t stage = Stage(sampler);
        int64_t v = -1;
        for (uint32_t i = 0; i < batch.samplerStateCount; ++i)
            if (stage >= 0 && batch.samplerStates[i].stage == uint32_t(stage) && batch.samplerStates[i].state == state)
                v = batch.samplerStates[i].value;
        return v;
    }
    // The first float of a pixel constant; NaN when the shader lacks it or the batch did not write it.
    float Pixel(const char* name, int component = 0) const {
        uint32_t set = 0;
        const int32_t r = batch.shader->pixelConstants.GetRegister(GetShaderConstantId(name), &set);
        if (r < 0 || set != 2 || uint32_t(r) >= batch.pixelConstantCount) return std::nanf("");
        return batch.pixelConstants[r][component];
    }

    Matrix4 identity;
    KLTransformState transform;
    WaterRenderCompiler compiler;
    KLRenderBatch batch;
};

TEST_F(WaterCompilerTest, TheBatchFollowsTheBumpAndRippleTexturesAboveAndUnderWater) {
    ASSERT_NE(compiler.declaration, nullptr);
    struct Case {
        int32_t wave0, wave1, ripple, under;
        int32_t perturbMaps;
        bool sampler0, sampler1, sampler2;
    } cases[] = {
        {0, 0, 0, 0, 0, false, false, false}, {0, 0, 7, 1, 0, false, false, false},
        {5, 0, 0, 0, 1, true, false, false},  {5, 0, 7, 1, 1, true, false, true},
        {5, 6, 0, 0, 2, true, true, false},   {5, 6, 7, 0, 3, true, true, true},
        {5, 6, 7, 1, 3, true, true, true},    {0, 6, 7, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wave0 << " " << c.wave1 << " " << c.ripple << " under " << c.under);
        compiler.waveBumpTextures[0] = c.wave0;
        compiler.waveBumpTextures[1] = c.wave1;
        compiler.rippleTexture = c.ripple;
        compiler.underWater = c.under;
        compiler.reflectValues[3] = WaterSurfaceSign(0.25f, c.under);
        Compile();
        ASSERT_NE(batch.shader, nullptr);
        ASSERT_NE(batch.shader->VertexShader(), nullptr) << "the water shader compiles";
        EXPECT_EQ(batch.shader->description.GetParam(KLShaderBuilder::GetDefineId("_NumPerturbMaps")), c.perturbMaps);
        EXPECT_EQ(RenderState(kGfxRsAlphaBlendEnable), 1);
        EXPECT_EQ(RenderState(kGfxRsAlphaTestEnable), 0);
        EXPECT_EQ(RenderState(kGfxRsCullMode), c.under ? 2 : 1);
        EXPECT_EQ(RenderState(kGfxRsColorWriteEnable3), -1) << "no device edge";
        EXPECT_EQ(batch.blend[0], PackBlend(5, 1, 6, 5, 1, 6));
        EXPECT_EQ(batch.listFlags & kListAlpha, kListAlpha);
        EXPECT_EQ(batch.vertexDeclaration, compiler.declaration);
        // The three view samplers always; the perturbation samplers by the textures.
        EXPECT_EQ(SamplerState("s_DepthBuffer", kGfxSampMinFilter), 1);
        EXPECT_EQ(SamplerState("s_DepthBuffer", kGfxSampMipFilter), 0);
        EXPECT_EQ(SamplerState("s_refractionMapSampler", kGfxSampAddressU), 2);
        EXPECT_EQ(SamplerState("s_reflectionMapSampler", kGfxSampMagFilter), 2);
        if (c.perturbMaps > 0) {
            EXPECT_EQ(SamplerState("s_perturbMapSampler0", kGfxSampAddressV) == 1, c.sampler0);
            EXPECT_EQ(batch.textures[Stage("s_perturbMapSampler0")], c.wave0);
        }
        if (c.perturbMaps > 1) { EXPECT_EQ(SamplerState("s_perturbMapSampler1", kGfxSampMipFilter) == 2, c.sampler1); }
        if (c.perturbMaps > 2) { EXPECT_EQ(SamplerState("s_perturbMapSampler2", kGfxSampAddressU) == 3, c.sampler2); }
        EXPECT_EQ(Pixel("g_vReflectVals", 3), c.under ? -0.25f : 0.25f);
        if (c.wave0) {
            EXPECT_EQ(Pixel("g_vPerturbation0"), 75.0f);
        } else {
            EXPECT_EQ(Pixel("g_vPerturbation0"), 150.0f) << "75 x the clock's 2 ms";
            EXPECT_EQ(Pixel("g_vPerturbation0", 1), 250.0f);
        }
    }
}

// With only the first wave map and the ripple map: one perturbation map in the shader, but samplers 0 and 2 are
// both set up and the ripple placement is written; the shader that uses it declares it.
TEST_F(WaterCompilerTest, OneWaveMapAndTheRippleSetUpBothSamplers) {
    compiler.waveBumpTextures[0] = 5;
    compiler.rippleTexture = 7;
    Compile();
    ASSERT_NE(batch.shader, nullptr);
    const int32_t ripple = GetShaderConstantId("s_perturbMapSampler2");
    // The one-map shader does not sample the ripple map, so its sampler is skipped.
    EXPECT_EQ(batch.shader->pixelConstants.GetSamplerIndex(ripple, 0), -1);
    compiler.waveBumpTextures[1] = 6;
    Compile();
    EXPECT_GE(Stage("s_perturbMapSampler2"), 0);
    EXPECT_EQ(batch.textures[Stage("s_perturbMapSampler2")], 7);
    EXPECT_EQ(Pixel("g_vPerturbation1", 1), 10.0f);
    EXPECT_EQ(Pixel("g_fTime"), 3.0f);
}

TEST_F(WaterCompilerTest, TheDeviceEdgeAndTheSplashTexture) {
    compiler.zeptEdge = 1;
    compiler.splashTexture = 9;
    Compile();
    ASSERT_NE(batch.shader, nullptr);
    EXPECT_EQ(RenderState(kGfxRsColorWriteEnable3), 7);
    EXPECT_EQ(batch.textures[Stage("s_diffuseMapSampler")], 9);
    EXPECT_EQ(SamplerState("s_diffuseMapSampler", kGfxSampAddressU), 1);
}

// The foam pass of a surface drawn at once: blended over the surface without depth writes, the splash map on the
// diffuse sampler, and a depth a little nearer than the surface's own through the pulled projection; lit as a
// forward model part by the chosen lights of the surface's list, over the light set's ambient.
TEST_F(WaterCompilerTest, TheFoamPassLiesOverItsSurfaceLitByItsLightList) {
    Matrix4 projection;
    BuildPerspectiveMatrix(projection, 1.0f, 16.0f / 9.0f, 10.0f, 10000.0f);
    transform.SetProjection(projection);
    Matrix4 view;
    Matrix4Identity(view);
    view.m[3][0] = 100.0f;  // the view moves every light 100 along x
    transform.SetView(view);
    ResetLightSet();
    const float ambient[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    SetAmbientColour(ambient);
    for (int32_t i : {3, 7}) {
        LightRecord& l = g_LightSet.records[i];
        l.InitKind(kLightOmni);
        l.SetPlacement({float(i) * 10.0f, 0, -50, 1}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 1, 0}, 20, 300);
        l.Enable(1);
    }
    ObjectLightList lights;
    struct Case {
        int32_t under;
        int32_t chosen;  // lights 7 then 3 of the list
    } cases[] = {{0, 0}, {1, 0}, {0, 2}, {1, 1}};
    ModelPartRenderItem item;
    ModelPartShaderCache cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "under " << c.under << ", lights " << c.chosen);
        lights.chosen[0] = 7, lights.chosen[1] = 3;
        lights.chosenCount = c.chosen;
        FillWaterFoamItem(item, lights, 9);
        CompileWaterFoamBatch(batch, transform, c.under, item, compiler.declaration, &cache);
        ASSERT_NE(batch.shader, nullptr);
        ASSERT_NE(batch.shader->VertexShader(), nullptr) << "the foam shader compiles";
        EXPECT_EQ(RenderState(kGfxRsCullMode), c.under ? 2 : 3);
        EXPECT_EQ(RenderState(kGfxRsAlphaBlendEnable), 1);
        EXPECT_EQ(RenderState(kGfxRsAlphaTestEnable), 0);
        EXPECT_EQ(RenderState(kGfxRsColorWriteEnable), 7);
        EXPECT_EQ(RenderState(kGfxRsZWriteEnable), 0);
        EXPECT_EQ(batch.blend[0], PackBlend(5, 1, 6, 5, 1, 6));
        EXPECT_EQ(batch.textures[Stage("s_diffuseMapSampler")], 9);
        EXPECT_EQ(SamplerState("s_diffuseMapSampler", kGfxSampMinFilter), 2);
        EXPECT_EQ(batch.listFlags & kListAlpha, kListAlpha);
        EXPECT_EQ(batch.vertexDeclaration, compiler.declaration);
        EXPECT_EQ(Pixel("g_diffuseMapModulation", 3), 1.0f);
        const bool lit = c.chosen > 0;
        EXPECT_EQ(batch.shader->description.HasFeature(uint32_t(ModelFragmentId(kModelFragOmniLight))), lit);
        if (!lit) continue;
        EXPECT_EQ(Pixel("g_nrOmnis"), float(c.chosen));
        EXPECT_EQ(Pixel("g_ambientColour", 1), 0.5f);
        // The list's lights in its order, placed in view space.
        for (int32_t k = 0; k < c.chosen; ++k) {
            uint32_t set = 0;
            const int32_t r = batch.shader->pixelConstants.GetRegister(GetShaderConstantId("g_omniLights"), &set);
            ASSERT_GE(r, 0);
            EXPECT_EQ(batch.pixelConstants[r + 5 * k][0], float(lights.chosen[k]) * 10.0f + 100.0f) << k;
            EXPECT_EQ(batch.pixelConstants[r + 5 * k + 3][1], 300.0f) << k;
        }
    }
    ResetLightSet();
    transform.SetView(identity);
    EXPECT_EQ(transform.projection.matrix.m[2][2], projection.m[2][2]) << "the transform's projection is kept";
    // Through the batch's g_wvp every point lands nearer, by at most a thousandth of the depth range; the far
    // plane stays where it is.
    CompileWaterFoamBatch(batch, transform, 0, item, compiler.declaration, &cache);
    ASSERT_NE(batch.shader, nullptr);
    const int32_t reg = batch.shader->vertexConstants.GetRegister(GetShaderConstantId("g_wvp"), nullptr);
    ASSERT_GE(reg, 0);
    ASSERT_LE(uint32_t(reg) + 4, batch.vertexConstantCount);
    const float* columns = batch.VertexConstants() + size_t(reg) * 4;
    for (float z : {10.0f, 200.0f, 5000.0f, 10000.0f}) {
        const float pulled = (z * columns[10] + columns[11]) / (z * columns[14] + columns[15]);
        const float own = (z * projection.m[2][2] + projection.m[3][2]) / z;
        EXPECT_LE(pulled, own) << z;
        EXPECT_NEAR(pulled, own - 0.001f * (1.0f - own), 1e-6f) << z;
    }
    const Matrix4 pulled = PullProjectionForward(projection);
    EXPECT_FLOAT_EQ(pulled.m[2][2], projection.m[2][2] * 1.001f - 0.001f);
    EXPECT_FLOAT_EQ(pulled.m[3][2], projection.m[3][2] * 1.001f);
    EXPECT_EQ(pulled.m[2][3], projection.m[2][3]);
}

// A release of the format table (a renderer restart) empties the records and hands them out again: the mesh's
// declaration is made anew, not the record another format now holds.
TEST_F(WaterCompilerTest, TheMeshDeclarationIsMadeAgainAfterTheFormatsAreReleased) {
    KLVertexFormat* const old = compiler.declaration;
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->offset, 36);
    ReleaseVertexFormats();
    // Position-only formats until one takes the mesh's old record.
    KLVertexFormat* other = nullptr;
    for (int i = 0; i < kVertexFormatTableSize && other != old; ++i) {
        ASSERT_EQ(AddVertexElement(kVtxFloat4, kGfxUsagePosition, 0), 1);
        other = EndVertexFormat();
    }
    ASSERT_EQ(other, old);
    ASSERT_NE(other->declaration, nullptr);
    KLVertexFormat* again = WaterMeshDeclaration();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, other);
    EXPECT_EQ(again->offset, 36);
    EXPECT_EQ(again->elementCount, 4);
    EXPECT_EQ(WaterMeshDeclaration(), again) << "made once per table";
}

// The specks of a frame go to the device in the next buffer pair of their ring and are drawn one batch a grid with
// their render item's material shader: an indexed strip from the batch's first index, cull none, blended without
// depth writes, colour writes 7, the speck texture modulated by the tint through the colour scale. A lost device
// releases the buffers and the next frame makes them again; the level's end frees the ring.
TEST_F(WaterCompilerTest, TheSpecksAreDrawnFromTheirDeviceBuffersWithTheirItemsShader) {
    WaterParticulates& p = GetWaterParticulates();
    for (int s = 0; s < 2; ++s) {
        const float x = 100.0f * float(s);
        for (int k = 0; k < 4; ++k)
            p.vertices.push_back({x + float(k & 1), 0.0f, float(k >> 1), 0, 0, -1, 0.25f * float(k & 1),
                                  0.25f * float(k >> 1), kParticulateColour});
        const uint16_t q = uint16_t(4 * s);
        for (uint16_t i : {uint16_t(q + 1), uint16_t(q + 1), q, uint16_t(q + 2), uint16_t(q + 3), uint16_t(q + 3)})
            p.indices.push_back(i);
        p.batches.push_back({nullptr, s, 6 * s, 6});
    }
    p.texture = 9;
    GfxInspection* inspection = MainDevice.device->GetInspection();
    ASSERT_NE(inspection, nullptr);
    auto frame = [&] {
        MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
        RenderWaterParticulates(p);
        return inspection->GetFrameLog();
    };
    // Each pair is drawn from once the deferred queue has made its device buffers.
    auto warm = [&] {
        for (int slot = 0; slot < 2; ++slot) {
            EXPECT_TRUE(frame().empty()) << "a new pair has no device buffers yet";
            FlushDeferredQueues(0, kVLNoBudget);
        }
    };
    warm();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 2) {
            EXPECT_EQ(ReleaseWaterParticulateBuffers(1), 1);
            EXPECT_EQ(p.geometry->vertexBuffer, nullptr) << "released with the device";
            warm();
        }
        const std::vector<GfxDrawRecord> log = frame();
        ASSERT_EQ(log.size(), 2u);
        for (const GfxDrawRecord& d : log) {
            EXPECT_EQ(d.kind, uint32_t(GfxDrawRecord::kDrawIndexed));
            EXPECT_EQ(d.primitiveType, kGfxPtTriangleStrip);
            EXPECT_EQ(d.primitiveCount, 4u);
            EXPECT_EQ(d.cullMode, kGfxCullNone);
            EXPECT_EQ(d.alphaBlendEnable, 1u);
            EXPECT_EQ(d.srcBlend, kGfxBlendSrcAlpha);
            EXPECT_EQ(d.destBlend, kGfxBlendInvSrcAlpha);
            EXPECT_EQ(d.zWriteEnable, 0u);
            EXPECT_EQ(d.colourWriteEnable[0], 7u);
        }
        // The modulation of the first batch's shader: 0.627 in red, green and blue, alpha 1.
        bool modulated = false;
        for (const GfxDrawRecord::Constant& c : log[0].pixelConstants)
            modulated = modulated || (std::fabs(c.value[0] - 0.62745f) < 1e-4f && c.value[0] == c.value[1] &&
                                      c.value[1] == c.value[2] && c.value[3] == 1.0f);
        EXPECT_TRUE(modulated);
        ASSERT_NE(p.geometry, nullptr);
        EXPECT_NE(p.geometry->vertexBuffer, nullptr);
        EXPECT_NE(p.geometry->indexBuffer, nullptr);
    }
    EXPECT_EQ(GetRenderStateCache(kGfxRsZWriteEnable), 1u) << "depth writes are given back";
    ReleaseWaterParticulates(p);
    EXPECT_EQ(p.geometry, nullptr);
    p.texture = 0;
}

TEST(WaterCompiler, TheFourthSurfaceValueIsNonNegativeAndNegatedUnderWater) {
    EXPECT_EQ(WaterSurfaceSign(0.25f, 0), 0.25f);
    EXPECT_EQ(WaterSurfaceSign(0.25f, 1), -0.25f);
    EXPECT_EQ(WaterSurfaceSign(-0.5f, 0), 0.0f);
    EXPECT_EQ(WaterSurfaceSign(-0.5f, 1), -0.0f);
}

// The droplets' strips uploaded and drawn through their render items' material shader: each slot's range of the
// strip as its own indexed strip (its vertices - 2 triangles), kind 3 marking the stencil without colour and unlit,
// then colouring where marked, lit; kinds 0-2 over the scene with their alpha added. The item takes the settings'
// base colour as its colour scale, their tint over the base tint, the vertex colour (the fade) and the grid's lights.
// Until the deferred queue has made a new buffer, and after a device loss, the processor-lit list draws instead.
TEST_F(WaterCompilerTest, TheDropletsDrawTheirStripsRangesThroughTheMaterialShader) {
    // A table of its own: formats an earlier test of the process left would fill it before the droplets' own.
    ReleaseVertexFormats();
    ASSERT_EQ(InitStandardVertexFormats(), 1);
    ResetLightSet();
    LightRecord& lamp = g_LightSet.records[5];
    lamp.InitKind(kLightOmni);
    lamp.SetPlacement({200, 0, -150, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 1, 0}, 50, 400);
    lamp.Enable(1);
    {
        QenWaterVisuals visuals;
        QenWaterGridManager m;
        m.SetActiveRegions(&visuals, 0, nullptr, nullptr);
        m.RegionEntry(1).level = 100.0f;
        ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, -200, 200), 0), 1);
        ObjectLightList* lights = WaterGridLightList(*m.Grid(0));
        ASSERT_NE(lights, nullptr);
        lights->chosen[0] = 5;
        lights->chosenCount = 1;
        WaterParticleSettings settings = DefaultWaterParticleSettings();
        ModelPartRenderItem item;
        FillWaterParticleItem(item, settings, {9, 0, 0, 0}, 0, lights);
        EXPECT_EQ(item.materialFlags, 0x10u) << "the vertex colour";
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(item.colourScale[i], settings.v[i]) << i;
            EXPECT_FLOAT_EQ(item.tint[i], GlobalTintOffset[i] + settings.v[3 + i]) << i;
        }
        EXPECT_EQ(item.lightCount, 1);
        EXPECT_EQ(item.bumpTexture + item.specularTexture + item.sceneColourTexture, 0) << "the atlas alone";
        // Each pass's item takes its sheets, and its shader samples them: the mark pass the atlas and the scene
        // behind, the colour pass (lit) the atlas and the normal and glint sheets, the over-scene pass all four.
        const WaterParticleTextures textures{9, 10, 11, 12};
        const int32_t normalId = GetShaderConstantId("s_normalMapSampler");
        const int32_t glintId = GetShaderConstantId("s_specularMapSampler");
        const int32_t sceneId = GetShaderConstantId("s_refractionMapSampler");
        RegisterModelShading();
        const struct {
            uint32_t takes;
            bool lit, sheets, scene;
        } passes[] = {{kDropletItemScene, false, false, true},
                      {kDropletItemMaps, true, true, false},
                      {kDropletItemMaps | kDropletItemScene, true, true, true}};
        for (const auto& p : passes) {
            SCOPED_TRACE(p.takes);
            ModelPartRenderItem passItem;
            FillWaterParticleItem(passItem, settings, textures, p.takes, p.lit ? lights : nullptr);
            EXPECT_EQ(passItem.bumpTexture, p.sheets ? 10 : 0);
            EXPECT_EQ(passItem.specularTexture, p.sheets ? 11 : 0);
            EXPECT_EQ(passItem.sceneColourTexture, p.scene ? 12 : 0);
            EXPECT_EQ((passItem.materialFlags & 0x40u) != 0, p.sheets) << "the tangents read with the normal sheet";
            KLCompiledShader* shader = SelectMaterialShader(passItem, nullptr);
            ASSERT_NE(shader, nullptr);
            ASSERT_NE(shader->PixelShader(), nullptr);
            EXPECT_EQ(shader->pixelConstants.IsPresent(normalId), p.sheets ? 1 : 0);
            EXPECT_EQ(shader->pixelConstants.IsPresent(glintId), p.sheets ? 1 : 0);
            EXPECT_EQ(shader->pixelConstants.IsPresent(sceneId), p.scene ? 1 : 0);
        }
        WaterParticleRenderer r;
        WaterParticleCamera camera = {MakeVec3(0, 1, 0), MakeVec3(0, 0, -1), MakeVec3(1, 0, 0), MakeVec3(0, 0, 0)};
        auto droplet = [](float x, int kind) {
            return WaterParticleRenderRecord{x, 0.0f, 0.0f, 1.0f, 10.0f, 1.0f, 0, -1, 0.0f, kind, 0};
        };
        std::vector<WaterParticleRenderRecord> records = {droplet(300, 3), droplet(350, 3), droplet(320, 1)};
        r.BuildFrom(records.data(), int(records.size()), m, camera);
        ASSERT_EQ(r.stripA.size(), 12u);
        GfxInspection* inspection = MainDevice.device->GetInspection();
        ASSERT_NE(inspection, nullptr);
        auto spray = [&] {
            MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
            const int32_t drawn = DrawWaterSprayStrip(r, m, settings, {9, 10, 11, 12});
            return std::make_pair(drawn, inspection->GetFrameLog());
        };
        EXPECT_EQ(UploadWaterParticleStrips(r), 1);
        EXPECT_EQ(spray().first, 4) << "a buffer the queue has not made yet: the processor-lit quads";
        FlushDeferredQueues(0, kVLNoBudget);
        const auto [drawn, log] = spray();
        EXPECT_EQ(drawn, 10) << "one range of 12 vertices";
        ASSERT_EQ(log.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const GfxDrawRecord& d = log[i];
            SCOPED_TRACE(i == 0 ? "mark pass" : "colour pass");
            EXPECT_EQ(d.kind, uint32_t(GfxDrawRecord::kDrawIndexed));
            EXPECT_EQ(d.primitiveType, kGfxPtTriangleStrip);
            EXPECT_EQ(d.primitiveCount, 10u);
            EXPECT_EQ(d.stencilEnable, 1u);
            EXPECT_EQ(d.stencilFunc, i == 0 ? kGfxCmpAlways : kGfxCmpEqual);
            EXPECT_EQ(d.colourWriteEnable[0], i == 0 ? 0u : 15u);
            EXPECT_EQ(d.zWriteEnable, 0u);
            EXPECT_EQ(d.cullMode, kGfxCullNone);
            EXPECT_EQ(d.srcBlend, kGfxBlendSrcAlpha);
            EXPECT_EQ(d.destBlend, kGfxBlendInvSrcAlpha);
            EXPECT_NE(d.vertexShader, nullptr);
        }
        EXPECT_EQ(GetRenderStateCache(kGfxRsStencilEnable), 0u);
        SetRenderStateCached(kGfxRsColorWriteEnable, 7);  // as the layer's full-size pass sets them
        MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(UploadWaterParticleStrips(r), 1);
        FlushDeferredQueues(0, kVLNoBudget);
        EXPECT_EQ(DrawWaterParticlesOverScene(r, m, settings, {9, 10, 11, 12}), 4) << "one range of 6 vertices";
        const std::vector<GfxDrawRecord>& over = inspection->GetFrameLog();
        ASSERT_FALSE(over.empty());
        EXPECT_EQ(over.back().primitiveCount, 4u);
        EXPECT_EQ(over.back().separateAlphaBlend, 1u);
        EXPECT_EQ(over.back().srcBlendAlpha, 8u);  // inverse destination alpha
        EXPECT_EQ(over.back().destBlendAlpha, kGfxBlendOne);
        EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable), 7u);
        SetRenderStateCached(kGfxRsColorWriteEnable, 15);
        ReleaseWaterParticleBuffers(r);
        EXPECT_EQ(spray().first, 4) << "released with the device: the processor-lit quads until it is made again";
        m.Reset();
        visuals.DestroyMeshes();
    }
    ResetLightSet();
}

}  // namespace
