// One deferred view on the null device: the g-buffer of four targets and a depth texture, one additive volume draw
// per omni light in view with its shader variant, then the ambient-and-emissive quad into the output texture; the
// omni pass's list rules, constants and the visualisation modes of the final pass.
#include "tests/render/lighting/lighting_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "render/lighting/caustics.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/lighting/omni_lights.h"
#include "render/render_preset.h"
#include "render/render_state_cache.h"
#include "render/swap_chain.h"
#include "tests/support/recording_device.h"

namespace {

class DeferredFrame : public LightingTest {
protected:
    // A frame of the main view with nothing drawn into the g-buffer.
    static void DrawFrame() {
        BeginSceneTarget();
        BeginGBufferPass();
        EndGBufferPass();
        BeginLightingPass();
        EndLightingPass();
        EndSceneTarget();
    }
    const std::vector<GfxDrawRecord>& Frame() {
        DrawFrame();
        return Inspection()->GetFrameLog();
    }
    // The register of a constant in a shader's pixel table, -1 when absent.
    static int32_t PixelRegister(const KLCompiledShader* shader, const char* name) {
        uint32_t set = 0;
        return shader ? shader->pixelConstants.GetRegister(GetShaderConstantId(name), &set) : -1;
    }
    static const float* Constant(const GfxDrawRecord& d, int32_t reg) {
        const float* value = nullptr;
        for (const GfxDrawRecord::Constant& c : d.pixelConstants)
            if (int32_t(c.reg) == reg) value = c.value;
        return value;
    }
};

TEST_F(DeferredFrame, TheStartUpMadeTheTargetsAndTheSceneTargetIsTheLightTarget) {
    EXPECT_TRUE(MainViewFlags & kMainViewDeferredLighting);
    KLDeferredRenderer& r = MainDeferredRenderer();
    const KLDeferredViewDesc& d = r.Description();
    EXPECT_EQ(d.width, int32_t(kWidth));
    EXPECT_EQ(d.flags, kDeferredViewPrecompile | kDeferredViewHalfLights);  // the half lights only while scaled
    EXPECT_EQ(r.ColourTexture(1).GetDescription().format, kGfxFmtA2R10G10B10);
    for (int slot : {0, 2, 3}) EXPECT_EQ(r.ColourTexture(slot).GetDescription().format, kGfxFmtA8R8G8B8) << slot;
    BeginSceneTarget();
    EXPECT_TRUE(DeferredLightingOn());
    EXPECT_EQ(GetSceneTarget(), &r.GetLightTarget());
    EXPECT_NE(GetGBufferTextures(), nullptr);
    EndSceneTarget();
}

TEST_F(DeferredFrame, GBufferThenOneAdditiveVolumePerLightThenTheAmbientQuad) {
    Omni(3, {400, 0, 0, 1}, 150, {1, 0.8f, 0.6f, 1.5f});
    Omni(4, {600, 100, -50, 1}, 200);
    Omni(5, {-800, 0, 0, 1}, 100);  // behind the camera
    const std::vector<GfxDrawRecord>& log = Frame();
    KLDeferredRenderer& r = MainDeferredRenderer();
    ASSERT_EQ(log.size(), 3u) << "two volumes and the ambient quad";
    GfxSurface* output = nullptr;
    ASSERT_EQ(r.OutputTexture().GetSurface(0, &output), kGfxOk);
    for (size_t i = 0; i < 2; ++i) {
        const GfxDrawRecord& v = log[i];
        EXPECT_EQ(v.kind, uint32_t(GfxDrawRecord::kDrawIndexedUp)) << i;
        EXPECT_EQ(v.primitiveType, kGfxPtTriangleStrip);
        EXPECT_EQ(v.primitiveCount, uint32_t(OmniVolumeIndexCount() - 2));
        EXPECT_EQ(v.alphaBlendEnable, 1u);
        EXPECT_EQ(v.srcBlend, kGfxBlendOne);
        EXPECT_EQ(v.destBlend, kGfxBlendOne);
        EXPECT_EQ(v.zWriteEnable, 0u);
        EXPECT_EQ(v.renderTargets[0], nullptr) << "the light target has one colour target";
        EXPECT_NE(v.pixelShader, nullptr);
        EXPECT_NE(v.depthStencil, nullptr);
    }
    const GfxDrawRecord& ambient = log[2];
    EXPECT_EQ(ambient.kind, uint32_t(GfxDrawRecord::kDrawUp));
    EXPECT_EQ(ambient.primitiveCount, 2u);
    EXPECT_EQ(ambient.srcBlend, kGfxBlendOne);
    EXPECT_EQ(ambient.destBlend, kGfxBlendOne);
    EXPECT_EQ(ambient.renderTarget0, log[0].renderTarget0);
    EXPECT_NE(ambient.pixelShader, log[0].pixelShader);
    if (output) output->Release();
}

// A view whose omni lights are left out (the low preset's water views) builds no light list and draws the ambient
// quad alone, with a light in view.
TEST_F(DeferredFrame, AViewWithItsLightsLeftOutBuildsNoListAndDrawsTheAmbientQuadAlone) {
    Omni(3, {400, 0, 0, 1}, 150);
    KLDeferredRenderer& r = MainDeferredRenderer();
    r.lightListEnabled = 0;
    r.LightState().listPending = 0;
    BeginSceneTarget();
    BeginGBufferPass();
    const int32_t pending = r.LightState().listPending;
    EndGBufferPass();
    BeginLightingPass();
    EndLightingPass();
    EndSceneTarget();
    r.lightListEnabled = 1;
    EXPECT_EQ(pending, 0);
    const std::vector<GfxDrawRecord>& log = Inspection()->GetFrameLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, uint32_t(GfxDrawRecord::kDrawUp));
    EXPECT_EQ(log[0].primitiveCount, 2u);
    EXPECT_EQ(Frame().size(), 3u) << "the light's volume and the quad follow once the lights are back on";
}

TEST_F(DeferredFrame, NoLightInViewChangesNoStateAndLeavesTheMaskAtMinusOne) {
    Omni(5, {-800, 0, 0, 1}, 100);
    KLDeferredRenderer& r = MainDeferredRenderer();
    BeginSceneTarget();
    BeginGBufferPass();
    EndGBufferPass();
    LightPassMask = 0x1234u;
    ViewLightState& state = r.LightState();
    state.listPending = 0;
    const uint32_t before = Inspection()->GetFrameStateChanges();
    RenderOmniLights(r.GBufferTextures(), int32_t(kWidth), state);
    EXPECT_EQ(Inspection()->GetFrameStateChanges(), before);
    EXPECT_EQ(LightPassMask, 0xFFFFFFFFu);
    EXPECT_EQ(state.lightCount, 0);
    EndSceneTarget();
}

TEST_F(DeferredFrame, InsideOutsideAndTheHemisphereOpenSide) {
    const Vec3 camera = MakeVec3(0, 0, 0);
    const float c = 1.0f / std::tan(0.5f * CurrentView.fieldOfView);
    OmniLightRecord record;
    // Exactly the outer radius plus the near distance away: inside, drawn with the inside cull.
    LightRecord& l = Omni(1, {100.0f + CurrentView.nearDistance, 0, 0, 1}, 100);
    ASSERT_EQ(PrepareOmniLight(camera, record, l, c, 640, kViewNoStencil), 1);
    EXPECT_TRUE(record.flags & kOmniCameraInside);
    EXPECT_FALSE(record.flags & kOmniStencilPasses);
    EXPECT_EQ(record.cullInside, 2u);
    l.SetPosition({100.5f + CurrentView.nearDistance, 0, 0, 1});
    ASSERT_EQ(PrepareOmniLight(camera, record, l, c, 640, 0), 1);
    EXPECT_FALSE(record.flags & kOmniCameraInside);
    // A hemisphere whose axis points at the camera: the camera is on its open side.
    LightRecord& h = Omni(2, {50, 0, 0, 1}, 100);
    h.flags |= kLightFlagHemisphere;
    h.axis1 = {0, 1, 0, 0};
    h.axis2 = {0, 0, 1, 0};  // axis 1 x axis 2 = +x; "dedevirud.hemitest" (0, 0, -1) gives -x, at the camera
    ASSERT_EQ(PrepareOmniLight(camera, record, h, c, 640, 0), 1);
    EXPECT_EQ(record.passKey & kOmniKeyHemisphere, kOmniKeyHemisphere);
    EXPECT_FALSE(record.flags & kOmniCameraInside);
    h.axis2 = {0, 0, -1, 0};
    ASSERT_EQ(PrepareOmniLight(camera, record, h, c, 640, 0), 1);
    EXPECT_TRUE(record.flags & kOmniCameraInside);
    // Off lights and other kinds are refused, the record still names the light.
    g_LightSet.records[3].InitKind(kLightCircular);
    g_LightSet.records[3].Enable(1);
    EXPECT_EQ(PrepareOmniLight(camera, record, g_LightSet.records[3], c, 640, 0), 0);
    EXPECT_EQ(record.light, &g_LightSet.records[3]);
}

// A light whose drawn colour is black (a flicker's dark moment: a balance of 0) adds 0 at every pixel and draws no
// volume; its specular colour counts only in the specular variant, and the fixed
// colour of flag bit 3 is drawn whatever the colour.
TEST_F(DeferredFrame, ALightThatAddsNothingDrawsNoVolume) {
    struct Case {
        const char* name;
        Vec4 colour, specular;
        uint32_t flags;
        bool drawn;
    } cases[] = {{"lit", {0.5f, 0.5f, 1, 0.6f}, {0, 0, 0, 0}, 0, true},
                 {"balance 0", {0.5f, 0.5f, 1, 0}, {1, 1, 1, 1}, 0, false},
                 {"black", {0, 0, 0, 1}, {0, 0, 0, 0}, 0, false},
                 {"one channel", {0, 0, 0.001f, 1}, {0, 0, 0, 0}, 0, true},
                 {"fixed colour", {0, 0, 0, 0}, {0, 0, 0, 0}, kLightFlagFixedColour, true}};
    for (const Case& c : cases) {
        ResetLightSet();
        LightRecord& l = Omni(3, {400, 0, 0, 1}, 150, c.colour);
        l.specular = c.specular;
        l.flags |= c.flags;
        EXPECT_EQ(OmniLightAddsLight(l, 0), c.drawn) << c.name;
        PresentFrame();
        size_t volumes = 0;
        for (const GfxDrawRecord& d : Frame()) volumes += d.kind == uint32_t(GfxDrawRecord::kDrawIndexedUp);
        EXPECT_EQ(volumes, c.drawn ? 1u : 0u) << c.name;
    }
    // Black with a lit specular colour: drawn by the specular variant only.
    LightRecord& l = Omni(3, {400, 0, 0, 1}, 150, {0, 0, 0, 1});
    l.specular = {1, 1, 1, 0.5f};
    EXPECT_TRUE(OmniLightAddsLight(l, kOmniKeySpecular));
    EXPECT_FALSE(OmniLightAddsLight(l, 0));
}

// Seen from inside, a light's volume is drawn with the depth test turned round (only pixels whose surface lies
// before its far side are shaded) and grown so that its faces hold the whole sphere of the light's reach; from
// outside, and when the grown volume would reach the far plane, it is drawn as before.
TEST_F(DeferredFrame, FromInsideTheVolumesFarSideBoundsTheShadedPixelsAndHoldsTheWholeReach) {
    struct Case {
        const char* name;
        Vec4 at;
        float outer;
        uint32_t zEnable, zFunc;
        bool grown;
    } cases[] = {{"inside", {30, 0, 0, 1}, 100, 1, kGfxCmpGreaterEqual, true},
                 {"outside", {400, 0, 0, 1}, 150, 1, kGfxCmpLessEqual, false},
                 {"inside, reaching the far plane", {30, 0, 0, 1}, CurrentView.farDistance, 0, 0, false}};
    for (const Case& c : cases) {
        ResetLightSet();
        Omni(3, c.at, c.outer);
        PresentFrame();  // a new frame log
        std::vector<GfxDrawRecord> volumes;
        for (const GfxDrawRecord& d : Frame())
            if (d.kind == uint32_t(GfxDrawRecord::kDrawIndexedUp)) volumes.push_back(d);
        ASSERT_EQ(volumes.size(), 1u) << c.name;
        const GfxDrawRecord& v = volumes[0];
        EXPECT_EQ(v.zEnable, c.zEnable) << c.name;
        if (c.zEnable) {
            EXPECT_EQ(v.zFunc, c.zFunc) << c.name;
        }
        EXPECT_EQ(v.cullMode, c.grown || c.zEnable == 0 ? 2u : 3u) << c.name;
        // The volume's corners and faces at the light's scale.
        const float scale = MainDeferredRenderer().LightState().transformState.world.matrix.m[0][0];
        ASSERT_EQ(v.upVertices.size() % 12, 0u);
        const auto* p = reinterpret_cast<const float*>(v.upVertices.data());
        float corner = 0.0f, face = 1e30f;
        for (size_t k = 0; k < v.upVertices.size() / 12; ++k)
            corner = std::max(corner, scale * std::sqrt(p[3 * k] * p[3 * k] + p[3 * k + 1] * p[3 * k + 1] +
                                                        p[3 * k + 2] * p[3 * k + 2]));
        for (size_t k = 0; k + 2 < v.upIndices.size(); ++k) {
            const float* a = p + 3 * v.upIndices[k];
            const float* b = p + 3 * v.upIndices[k + 1];
            const float* d = p + 3 * v.upIndices[k + 2];
            const Vec3 n = Vec3Cross(MakeVec3(b[0] - a[0], b[1] - a[1], b[2] - a[2]),
                                     MakeVec3(d[0] - a[0], d[1] - a[1], d[2] - a[2]));
            if (Vec3Length(n) < 1e-6f) continue;
            face = std::min(face, scale * std::fabs(Vec3Dot(n, MakeVec3(a[0], a[1], a[2]))) / Vec3Length(n));
        }
        if (c.grown) {
            EXPECT_GE(face, c.outer * 0.9999f) << c.name << ": every face at the reach or beyond";
        } else {
            EXPECT_NEAR(corner, c.outer, c.outer * 1e-4f) << c.name << ": the corners on the reach";
            EXPECT_LT(face, c.outer) << c.name;
        }
    }
}

// A view mirrored by its matrix alone draws the light volumes with their cull modes swapped; a view mirrored once
// more by its projection (the water's reflection, its x scale negated) keeps its winding on the screen, and so
// its cull modes.
TEST_F(DeferredFrame, OnlyAViewWhoseScreenWindingTurnsSwapsTheVolumesCullModes) {
    Omni(3, {400, 0, 0, 1}, 150);
    const KLViewState saved = CurrentView;
    struct Case {
        bool mirrorView, mirrorProjection, swapped;
    } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
    auto state = std::make_unique<ViewLightState>();
    for (const Case& c : cases) {
        CurrentView = saved;
        if (c.mirrorView) MirrorView(0.0f);
        CurrentView.mirrored = c.mirrorProjection ? 1 : 0;
        BuildPerspectiveMatrix(CurrentView.projection, saved.fieldOfView, saved.aspect, saved.nearDistance,
                               saved.farDistance);
        InitViewLightState(*state);
        RenderOmniLights(nullptr, int32_t(kWidth), *state);
        ASSERT_EQ(state->lightCount, 1) << c.mirrorView << c.mirrorProjection;
        EXPECT_EQ((state->passFlags & kViewMirrored) != 0, c.swapped) << c.mirrorView << c.mirrorProjection;
    }
    CurrentView = saved;
}

TEST_F(DeferredFrame, ColoursClampAndTheFixedColourLightsMagenta) {
    Omni(1, {400, 0, 0, 1}, 150, {20, -5, 3, 1});
    const std::vector<GfxDrawRecord>& log = Frame();
    ASSERT_GE(log.size(), 1u);
    const KLCompiledShader* shader = SelectOmniShader(0, MainDeferredRenderer().LightState());
    const int32_t reg = PixelRegister(shader, "g_omniLights");
    ASSERT_GE(reg, 0);
    const float* colour = Constant(log[0], reg + 1);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour[0], 10.0f);
    EXPECT_EQ(colour[1], -1.0f);
    EXPECT_EQ(colour[2], 3.0f);
    Inspection();
    PresentFrame();
    g_LightSet.records[1].flags |= kLightFlagFixedColour;
    const std::vector<GfxDrawRecord>& again = Frame();
    ASSERT_GE(again.size(), 1u);
    const float* fixed = Constant(again[0], reg + 1);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed[0], 10.0f);
    EXPECT_EQ(fixed[1], 0.0f);
    EXPECT_EQ(fixed[2], 10.0f);
}

TEST_F(DeferredFrame, TheListBuiltOnTheTaskEqualsTheListBuiltInline) {
    for (int i = 0; i < 12; ++i) Omni(20 + i, {300.0f + 40.0f * float(i), float(i * 10 - 60), 0, 1}, 60);
    ViewLightState a, b;
    InitViewLightState(a);
    InitViewLightState(b);
    StartViewLightListBuild(a, int32_t(kWidth));
    RenderOmniLights(nullptr, int32_t(kWidth), a);  // waits for the task
    b.viewWidth = int32_t(kWidth);
    BuildViewLightList(b);
    ASSERT_EQ(a.lightCount, 12);
    ASSERT_EQ(a.lightCount, b.lightCount);
    for (int32_t i = 0; i < a.lightCount; ++i) {
        EXPECT_EQ(a.records[i].light, b.records[i].light) << i;
        EXPECT_EQ(a.records[i].passKey, b.records[i].passKey) << i;
        EXPECT_EQ(a.records[i].projectedSize, b.records[i].projectedSize) << i;
    }
    // The view mask against the pass mask: a light of the masked-out bits stays out.
    g_LightSet.records[20].viewMask = 0x8;
    LightPassMask = 0xFFFFFFE7u;
    BuildViewLightList(b);
    EXPECT_EQ(b.lightCount, 11);
}

TEST_F(DeferredFrame, VisualisationModesShowOneTextureWithoutBlending) {
    LightingConsoleSettings& s = RendererSettings();
    struct Case {
        float mode;
        bool drawn, additive;
    } cases[] = {{0.5f, true, true},  {2.9f, true, false},  {7.0f, false, false},          {8.0f, true, true},
                 {-1.0f, true, true}, {7.99f, false, false}, {1e10f, true, true},           {-1e10f, true, true},
                 {std::nanf(""), true, true}};
    for (const Case& c : cases) {
        s.visualiseGBuffer.value = c.mode;
        const std::vector<GfxDrawRecord> log = Frame();
        PresentFrame();
        ASSERT_EQ(log.size(), c.drawn ? 1u : 0u) << c.mode;
        if (c.drawn) {
            EXPECT_EQ(log[0].destBlend, c.additive ? kGfxBlendOne : kGfxBlendZero) << c.mode;
        }
        EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable), 15u) << c.mode;
    }
    s.visualiseGBuffer.value = 0.0f;
}

TEST_F(DeferredFrame, AnOutputTextureOfAnotherSizeMakesTheGBufferBeginANoOp) {
    KLDeferredRenderer& r = MainDeferredRenderer();
    KLTextureDescription d;
    d.width = 32, d.height = 32, d.format = kGfxFmtA8R8G8B8, d.levels = 1, d.source = kTexSourceParameters;
    r.SetOutputTexture(KLTextureObject(d), nullptr);
    const uint32_t before = Inspection()->GetFrameStateChanges();
    r.LightState().listPending = 0;
    r.BeginGBuffer();
    EXPECT_EQ(Inspection()->GetFrameStateChanges(), before);
    EXPECT_EQ(r.GetGBufferTarget().GetNesting(), 0u);
    EXPECT_EQ(r.LightState().listPending, 0) << "no list build started";
}

// At the low preset's scale the g-buffer, its depth and the scene's texture the light target writes into are all
// the scaled size, so the frame's g-buffer begins (a size apart from the output would make it a no-op).
TEST_F(DeferredFrame, AtTheLowPresetsScaleTheGBufferAndTheSceneAreTheScaledSize) {
    StopRenderer();
    SceneRenderScale = kLowPresetSceneScale;
    StartRenderer(nullptr);
    SceneRenderScale = 1.0f;  // read by the start-up only
    KLDeferredRenderer& r = MainDeferredRenderer();
    EXPECT_EQ(r.Description().width, int32_t(kWidth / 2));
    EXPECT_EQ(r.Description().height, int32_t(kHeight / 2));
    for (int slot : {0, 1, 2, 3}) EXPECT_EQ(r.ColourTexture(slot).GetDescription().width, kWidth / 2) << slot;
    BeginSceneTarget();
    EXPECT_EQ(SceneFrameTexture().GetDescription().width, kWidth / 2);
    EXPECT_EQ(GetSceneTarget(), &r.GetLightTarget());
    BeginGBufferPass();
    EXPECT_EQ(r.GetGBufferTarget().GetNesting(), 1u);
    EndGBufferPass();
    BeginLightingPass();
    EndLightingPass();
    EndSceneTarget();
}

// Scaled, the main view's omni lights draw into a light buffer of half the g-buffer's size each way with no depth
// test (it has no depth buffer; a light adds nothing beyond its reach), and the ambient quad, a variant of its own,
// lights the view from it; the full scale keeps them in the light target.
TEST_F(DeferredFrame, ScaledTheOmniLightsDrawIntoAHalfSizeBufferThatTheAmbientQuadReads) {
    auto lights = [] {
        Omni(3, {400, 0, 0, 1}, 150, {1, 0.8f, 0.6f, 1.5f});
        Omni(6, {30, 0, 0, 1}, 100);  // around the camera
    };
    lights();
    const std::vector<GfxDrawRecord> full = Frame();
    ASSERT_EQ(full.size(), 3u);
    // The last volume drawn is the one around the camera, grown to hold its reach.
    const float grownScale = MainDeferredRenderer().LightState().transformState.world.matrix.m[0][0];
    EXPECT_GT(grownScale, 100.0f);
    StopRenderer();
    SceneRenderScale = kLowPresetSceneScale;
    StartRenderer(nullptr);
    SceneRenderScale = 1.0f;  // read by the start-up only
    lights();
    KLDeferredRenderer& r = MainDeferredRenderer();
    const std::vector<GfxDrawRecord>& log = Frame();
    ASSERT_EQ(log.size(), 3u) << "two volumes and the ambient quad";
    EXPECT_TRUE(r.HalfLightsOn());
    const KLTextureDescription& buffer = r.LightBufferTexture().GetDescription();
    EXPECT_EQ(buffer.width, (kWidth / 2 + 1) / 2);
    EXPECT_EQ(buffer.height, (kHeight / 2 + 1) / 2);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(log[i].kind, uint32_t(GfxDrawRecord::kDrawIndexedUp)) << i;
        EXPECT_EQ(log[i].zEnable, 0u) << i;
        EXPECT_EQ(log[i].destBlend, kGfxBlendOne) << i;
        EXPECT_EQ(log[i].depthStencil, nullptr) << i;
        EXPECT_NE(log[i].renderTarget0, log[2].renderTarget0) << i;
    }
    EXPECT_EQ(full[1].zEnable, 1u) << "full scale: the inside light is bounded by its far side";
    EXPECT_FLOAT_EQ(r.LightState().transformState.world.matrix.m[0][0], grownScale) << "grown in the buffer too";
    EXPECT_EQ(log[2].kind, uint32_t(GfxDrawRecord::kDrawUp));
    EXPECT_EQ(log[2].destBlend, kGfxBlendOne);
    const std::vector<GfxDrawRecord> buffered = log;
    // A view that lights a rectangle of its pixels (the refraction) draws its buffer inside the rectangle halved and
    // grown by a texel each way (the ambient quad filters the buffer at the rectangle's edges), the ambient quad
    // inside the rectangle itself; the buffer's variants as without it. (Until the refraction took the buffer too,
    // such a view kept its lights in its own target.)
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(buffered[i].scissorEnable, 0u) << i << ": no rectangle, no scissor";
    struct Case {
        GfxRect rect, half;
    };
    const Case cases[] = {
        {{5, 3, 21, 15}, {1, 0, 12, 9}},                                          // inside: halved, grown
        {{0, 0, int32_t(kWidth / 2), int32_t(kHeight / 2)}, {0, 0, 16, 12}},      // the whole view: clamped
        {{30, 20, 32, 24}, {14, 9, 16, 12}},                                      // a corner
    };
    for (const Case& c : cases) {
        r.SetLightRect(&c.rect);
        EXPECT_TRUE(r.HalfLightsOn());
        PresentFrame();  // a new frame log
        const std::vector<GfxDrawRecord>& clipped = Frame();
        ASSERT_EQ(clipped.size(), 3u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(clipped[i].renderTarget0, buffered[i].renderTarget0) << i << ": into the buffer";
            EXPECT_EQ(clipped[i].pixelShader, buffered[i].pixelShader) << i << ": the buffer's own variants";
            EXPECT_EQ(clipped[i].scissorEnable, 1u) << i;
            EXPECT_EQ(clipped[i].scissor.left, c.half.left) << i;
            EXPECT_EQ(clipped[i].scissor.top, c.half.top) << i;
            EXPECT_EQ(clipped[i].scissor.right, c.half.right) << i;
            EXPECT_EQ(clipped[i].scissor.bottom, c.half.bottom) << i;
        }
        EXPECT_EQ(clipped[2].pixelShader, buffered[2].pixelShader) << "the ambient quad reads the buffer";
        EXPECT_EQ(clipped[2].scissorEnable, 1u);
        EXPECT_EQ(clipped[2].scissor.left, c.rect.left);
        EXPECT_EQ(clipped[2].scissor.right, c.rect.right);
        EXPECT_EQ(clipped[2].scissor.bottom, c.rect.bottom);
    }
    r.SetLightRect(nullptr);
    r.lightListEnabled = 0;
    EXPECT_FALSE(r.HalfLightsOn());
    r.lightListEnabled = 1;
}

// The caustic frames load in order and the first missing one stops the load: with frame 5 missing, frames 0-3 are
// loaded and 4-31 stay 0; the set is not tried again.
TEST_F(DeferredFrame, CausticFramesLoadInOrderUpToTheFirstMissingOne) {
    std::vector<uint8_t> p32(18 + 1024 + 16, 0);
    p32[4] = 4, p32[6] = 4;  // 4 x 4
    std::filesystem::create_directories(m_dir / "textures" / "caustics");
    for (int i = 1; i <= 32; ++i) {
        if (i == 5) continue;
        char name[16];
        std::snprintf(name, sizeof name, "c%02d.p32", i);
        std::ofstream(m_dir / "textures" / "caustics" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(p32.data()), std::streamsize(p32.size()));
    }
    CausticSet set;
    PrepareCausticSet(set);
    EXPECT_EQ(set.loadPending, 0);
    for (int i = 0; i < 4; ++i) EXPECT_NE(set.frames[i], 0) << i;
    for (int i = 4; i < kCausticFrames; ++i) EXPECT_EQ(set.frames[i], 0) << i;
    EXPECT_EQ(LoadCausticTextures(set), 0);
    set.time = 0.02f;
    EXPECT_EQ(GetCausticFrame(set), set.frames[0]);
}

// The same frame on the OpenGL backend makes the same draws in the same order: kinds, targets, primitive counts,
// blend states.
TEST_F(DeferredFrame, TheOpenGLRunOfTheFrameHasTheNullRunsDraws) {
    struct Draw {
        uint32_t kind, type, count, targetIndex, targetsSet, blend, src, dest;
        bool operator==(const Draw&) const = default;
    };
    auto lights = [] {
        Omni(3, {400, 0, 0, 1}, 150, {1, 0.8f, 0.6f, 1.5f});
        Omni(4, {600, 100, -50, 1}, 200);
        Omni(6, {30, 0, 0, 1}, 100);  // around the camera
    };
    // Targets are told apart by the order they first appear in.
    auto summarise = [](auto& draws, auto target, auto set) {
        std::vector<Draw> out;
        std::vector<const void*> seen;
        for (const auto& d : draws) {
            const void* t = target(d);
            size_t index = std::find(seen.begin(), seen.end(), t) - seen.begin();
            if (index == seen.size()) seen.push_back(t);
            out.push_back({d.kind, d.primitiveType, d.primitiveCount, uint32_t(index), set(d), d.alphaBlendEnable,
                           d.srcBlend, d.destBlend});
        }
        return out;
    };
    lights();
    const std::vector<GfxDrawRecord> nullLog = Frame();
    const std::vector<Draw> expected = summarise(
        nullLog, [](const GfxDrawRecord& d) { return d.renderTarget0; },
        [](const GfxDrawRecord& d) { return uint32_t(!!d.renderTargets[0] + !!d.renderTargets[1] + !!d.renderTargets[2]); });
    ASSERT_EQ(expected.size(), 4u);
    StopRenderer();
    GfxSystem* gl = GfxCreateGlSystem(nullptr);
    if (!gl) {
        StartRenderer(nullptr);
        GTEST_SKIP() << "no OpenGL context";
    }
    StartRenderer(gl);
    lights();
    GfxDevice* device = MainDevice.device;
    DrawLogDevice recorder(device);
    MainDevice.device = &recorder;
    DrawFrame();
    MainDevice.device = device;
    const std::vector<Draw> got = summarise(
        recorder.draws, [](const RecordedDraw& d) { return d.targets[0]; },
        [](const RecordedDraw& d) { return uint32_t(!!d.targets[1] + !!d.targets[2] + !!d.targets[3]); });
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << "draw " << i;
}

}  // namespace
