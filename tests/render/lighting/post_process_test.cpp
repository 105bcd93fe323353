// The post-process chain: its settings and gaussian taps, the effect registry, the pass order and targets of the
// game's lists on the null device, and on OpenGL what the lists do to known frames.
#include "tests/render/lighting/lighting_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/game_flow.h"
#include "render/lighting/effects/post_process.h"
#include "render/lighting/game/game_post_effects.h"
#include "render/lighting/game/game_render_list.h"
#include "render/render_preset.h"
#include "render/render_state_cache.h"
#include "render/shader/constant_table.h"

namespace {

KLTextureDescription Describe(uint32_t w, uint32_t h) {
    KLTextureDescription d;
    SetTextureDescription(&d, kTexSourceParameters, int32_t(w), int32_t(h), int32_t(kGfxFmtA8R8G8B8), 1, 0);
    return d;
}

TEST(PostProcessSettingsTable, ClampsAndTapCounts) {
    struct Case { float value; float stored; int32_t tapCount; int32_t taps; };
    for (const Case& c : {Case{1, 1, 1, 0}, Case{0.5f, 1, 1, 0}, Case{9, 9, 9, 4}, Case{60, 51, 50, 25},
                          Case{1e10f, 51, 50, 25}, Case{-1e10f, 1, 1, 0}}) {
        SCOPED_TRACE(c.value);
        KLPostProcess p;
        const float v[9] = {0.4f, 0, 0.9f, c.value, 0.85f, 0.7f, 3, 0.29f, 0.5f};
        p.SetParams(v);
        EXPECT_FLOAT_EQ(p.settings.params[3], c.stored);
        EXPECT_EQ(p.gaussianTapCount, c.tapCount);
        Vec4 o[kPostGaussianMaxTaps], w[kPostGaussianMaxTaps];
        EXPECT_EQ(ComputeGaussianTaps(kPostGaussianH, p.gaussianTapCount, p.settings, 0.1f, 0.2f, o, w), c.taps);
    }
    // The bright-pass pair keeps x >= y whichever is set first; the others clamp to their ranges.
    PostProcessSettings s;
    s.SetParam(4, 0.85f);
    s.SetParam(5, 0.95f);
    EXPECT_FLOAT_EQ(s.params[5], 0.85f);
    s.SetParam(4, 0.5f);
    EXPECT_FLOAT_EQ(s.params[4], 0.85f);
    s.SetParam(4, 7.0f);
    EXPECT_FLOAT_EQ(s.params[4], 1.0f);
    s.SetParam(1, -3);
    s.SetParam(6, 0);
    s.SetParam(7, 200);
    EXPECT_FLOAT_EQ(s.params[1], -1.0f);
    EXPECT_FLOAT_EQ(s.params[6], 1.0f);
    EXPECT_FLOAT_EQ(s.params[7], 100.0f);
}

TEST(PostProcessSettingsTable, GaussianWeightsSumToTheScaleAndStayFiniteAtSigmaZero) {
    KLPostProcess p;
    const float defaults[9] = {0.4f, 0, 0.9f, 9, 0.85f, 0.7f, 3, 0.29f, 0.5f};
    p.SetParams(defaults);
    Vec4 o[kPostGaussianMaxTaps], w[kPostGaussianMaxTaps];
    const int32_t taps = ComputeGaussianTaps(kPostGaussianV, p.gaussianTapCount, p.settings, 0.5f, 0.25f, o, w);
    ASSERT_EQ(taps, 4);
    float sum = w[0].x;
    for (int32_t t = 1; t < taps; ++t) sum += 2 * w[t].x;
    EXPECT_NEAR(sum, 0.4f, 1e-5f);
    EXPECT_FLOAT_EQ(o[3].y, 0.75f) << "vertical: t texels of y";
    EXPECT_FLOAT_EQ(o[3].x, 0.0f);
    for (int32_t t = 1; t < taps; ++t) EXPECT_LT(w[t].x, w[t - 1].x);
    // Sigma 0 (the settings admit it): finite weights, still summing to the scale.
    const float zero[9] = {0.4f, 0, 0, 9, 0.85f, 0.7f, 3, 0.29f, 0.5f};
    p.SetParams(zero);
    ComputeGaussianTaps(kPostGaussianH, p.gaussianTapCount, p.settings, 0.5f, 0.25f, o, w);
    sum = w[0].x;
    for (int32_t t = 0; t < 4; ++t) EXPECT_TRUE(std::isfinite(w[t].x)) << t;
    for (int32_t t = 1; t < 4; ++t) sum += 2 * w[t].x;
    EXPECT_NEAR(sum, 0.4f, 1e-5f);
}

TEST(PostEffectRegistry, FirstIdIs18AndTheTableRefusesPast27) {
    ResetPostProcessShared();
    QenPostProcess game;
    EXPECT_EQ(game.wetMapEffectId, 18);
    EXPECT_EQ(PostEffectNextId, 19);
    EXPECT_STREQ(PostEffectNameTable[18], "fullscreen_wetmap.frg");
    EXPECT_STREQ(PostEffectNameTable[16], "fullscreen_vignette.frg");
    int32_t last = 0;
    for (int32_t i = 0; i < 9; ++i) last = RegisterPostEffect("extra.frg");
    EXPECT_EQ(last, 27);
    EXPECT_EQ(RegisterPostEffect("eleventh.frg"), 0) << "the 11th registration";
    EXPECT_EQ(PostEffectNextId, 28);
    ResetPostProcessShared();
}

class PostProcessPasses : public LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(KLShaderBuilder::Initialise(), 1);
        ResetPostProcessShared();
        m_post = new KLPostProcess();
        m_post->Init();
        m_sceneTexture = KLTextureObject(Describe(kWidth, kHeight));
        m_scene.SetColourTexture(0, &m_sceneTexture, 0);
    }
    void TearDown() override {
        delete m_post;
        m_scene = KLRenderTarget();
        m_sceneTexture = KLTextureObject();
        ResetPostProcessShared();
        KLCheapEffectsSwitch = 0;
        LightingTest::TearDown();
    }
    void NewFrame() { MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr); }
    const std::vector<GfxDrawRecord>& Log() { return Inspection()->GetFrameLog(); }
    // The pixel shader the chain builds for an effect with its defines.
    static const void* Shader(int32_t id, std::initializer_list<std::pair<const char*, int32_t>> defines = {}) {
        ShaderKey key;
        key.AddFeature(uint32_t(GetPostEffectFragment(id)));
        for (const auto& d : defines) key.SetParam(KLShaderBuilder::GetDefineId(d.first), d.second);
        return KLShaderBuilder::FindOrCreateShader(key)->PixelShader();
    }
    int32_t Run(std::initializer_list<int32_t> ids) {
        std::vector<int32_t> list(ids);
        list.push_back(0);
        m_scene.Begin(KLClearRecord{});
        NewFrame();
        const int32_t r = m_post->Process(list.data(), &m_scene);
        EXPECT_EQ(m_scene.GetNesting(), 1u) << "the final target is begun again";
        m_scene.End(0);
        return r;
    }
    KLPostProcess* m_post = nullptr;
    KLTextureObject m_sceneTexture;
    KLRenderTarget m_scene;
};

TEST_F(PostProcessPasses, SharedTargetsAreFullHalfAndQuarterOfTheBackBuffer) {
    EXPECT_EQ(PostTextureFull.GetDescription().width, kWidth);
    EXPECT_EQ(PostTextureHalf.GetDescription().width, kWidth / 2);
    EXPECT_EQ(PostTextureHalf.GetDescription().height, kHeight / 2);
    EXPECT_EQ(PostTextureQuarter.GetDescription().width, kWidth / 4);
    EXPECT_EQ(PostTextureHistory.GetDescription().height, kHeight);
    EXPECT_EQ(PostTargetQuarter.GetColourTexture(0), &PostTextureQuarter);
    EXPECT_EQ(m_post->sceneCopy.GetDescription().poolKey, 0u);
}

TEST_F(PostProcessPasses, TheVignetteAloneSamplesTheSceneCopyAndDrawsIntoTheFinalTarget) {
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCW);
    ASSERT_EQ(Run({16}), 1);
    ASSERT_EQ(Log().size(), 1u);
    const GfxDrawRecord& d = Log()[0];
    EXPECT_EQ(d.pixelShader, Shader(16));
    EXPECT_EQ(d.renderTarget0, m_scene.GetColourSurface(0));
    EXPECT_EQ(d.zEnable, 0u);
    EXPECT_EQ(d.alphaBlendEnable, 0u);
    EXPECT_EQ(d.cullMode, kGfxCullNone);
    EXPECT_NE(PostSceneTextureHandle, 0);
    EXPECT_EQ(PostSceneTextureHandle, m_post->sceneCopy.GetTextureHandle());
    // The states the chain leaves.
    EXPECT_EQ(GetRenderStateCache(kGfxRsCullMode), kGfxCullCCW);
    EXPECT_EQ(GetRenderStateCache(kGfxRsZEnable), 1u);
    EXPECT_EQ(GetRenderStateCache(kGfxRsAlphaBlendEnable), 1u);
    EXPECT_EQ(GetRenderStateCache(kGfxRsAlphaTestEnable), 1u);
}

TEST_F(PostProcessPasses, TheMenuBlurRunsAtHalfScaleAndUpsamplesIntoTheFinalTarget) {
    const float menu[9] = {1, 0, 20, 13, 0.85f, 0.7f, 3, 0.29f, 0.5f};
    m_post->SetParams(menu);
    ASSERT_EQ(Run({9, 12, 13, 2}), 1);
    ASSERT_EQ(Log().size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Log()[i].renderTarget0, PostTargetHalf.GetColourSurface(0)) << i;
    EXPECT_EQ(Log()[3].renderTarget0, m_scene.GetColourSurface(0));
    EXPECT_EQ(Log()[0].pixelShader, Shader(9, {{"_NumSamples", 5}}));
    EXPECT_EQ(Log()[1].pixelShader, Shader(12, {{"_NumGaussianBlurSamples", 6}, {"_bLightMapRender", 0}}));
    EXPECT_EQ(Log()[3].pixelShader, Shader(2));
    GfxSurfaceDesc half;
    static_cast<GfxSurface*>(const_cast<void*>(Log()[0].renderTarget0))->GetDesc(&half);
    EXPECT_EQ(half.width, kWidth / 2);
}

TEST_F(PostProcessPasses, TheBloomListRunsInTheQuarterTargetAndCombinesAtFullScale) {
    const float defaults[9] = {0.4f, 0, 0.9f, 9, 0.85f, 0.7f, 3, 0.29f, 0.5f};
    m_post->SetParams(defaults);
    ASSERT_EQ(Run({6, 10, 13, 13, 13, 12, 12, 12, 8}), 1);
    ASSERT_EQ(Log().size(), 9u);
    EXPECT_EQ(Log()[0].renderTarget0, PostTargetFull.GetColourSurface(0));
    for (int i = 1; i < 8; ++i) EXPECT_EQ(Log()[i].renderTarget0, PostTargetQuarter.GetColourSurface(0)) << i;
    // Each blur reads what the pass before it wrote, into the other of the two quarter textures: never the one it
    // samples (which would be drawn elsewhere and copied back).
    ASSERT_NE(Log()[2].texture0, nullptr);
    for (int i = 3; i < 8; ++i) EXPECT_NE(Log()[i].texture0, Log()[i - 1].texture0) << i;
    for (int i = 4; i < 8; ++i) EXPECT_EQ(Log()[i].texture0, Log()[i - 2].texture0) << i;
    EXPECT_EQ(PostTargetQuarter.GetColourTexture(0), &PostTextureQuarter) << "the list's end gives it back";
    EXPECT_EQ(Log()[8].renderTarget0, m_scene.GetColourSurface(0));
    EXPECT_EQ(Log()[8].pixelShader, Shader(8, {{"_NumSamples", 9}}));
    // Effect 8's nine offsets at the full-size texel: the first (-1, -1) texel.
    const KLCompiledShader* hdr = nullptr;
    for (int32_t i = 0; i < KLShaderBuilder::GetCompiledShaderCount(); ++i)
        if (KLShaderBuilder::GetCompiledShader(i)->PixelShader() == Log()[8].pixelShader) hdr = KLShaderBuilder::GetCompiledShader(i);
    ASSERT_NE(hdr, nullptr);
    const int32_t offsetId = GetShaderConstantId("g_fFSSampleOffset");
    uint32_t set = 0;
    const uint32_t reg = uint32_t(hdr->pixelConstants.GetRegister(offsetId, &set));
    bool found = false;
    for (const GfxDrawRecord::Constant& c : Log()[8].pixelConstants)
        if (c.reg == reg) {
            found = true;
            EXPECT_FLOAT_EQ(c.value[0], -1.0f / kWidth);
            EXPECT_FLOAT_EQ(c.value[1], -1.0f / kHeight);
        }
    EXPECT_TRUE(found);
}

// The low preset's scene: the bloom's composite takes the centre tap of the blurred layer only, and the quarter
// downsample takes the cheap bright pass into its taps (one pass fewer than the full preset's nine).
class ScaledPostProcessPasses : public PostProcessPasses {
protected:
    void SetUp() override {
        SceneRenderScale = kLowPresetSceneScale;
        PostProcessPasses::SetUp();
    }
    void TearDown() override {
        PostProcessPasses::TearDown();
        SceneRenderScale = 1.0f;
    }
};

TEST_F(ScaledPostProcessPasses, TheBloomsCompositeReadsOneTapOfTheBlurredLayer) {
    ASSERT_TRUE(SceneIsScaled());
    const float defaults[9] = {0.4f, 0, 0.9f, 9, 0.85f, 0.7f, 3, 0.29f, 0.5f};
    m_post->SetParams(defaults);
    ASSERT_EQ(Run({6, 10, 13, 13, 13, 12, 12, 12, 8}), 1);
    ASSERT_EQ(Log().size(), 8u);
    EXPECT_EQ(Log()[0].renderTarget0, PostTargetQuarter.GetColourSurface(0));
    EXPECT_EQ(Log()[0].pixelShader, Shader(10, {{"_NumSamples", 16}, {"_BrightTaps", 1}}));
    EXPECT_EQ(Log()[7].renderTarget0, m_scene.GetColourSurface(0));
    EXPECT_EQ(Log()[7].pixelShader, Shader(8, {{"_NumSamples", 1}}));
    // A list without the downsample after it keeps its bright pass.
    ASSERT_EQ(Run({6, 13, 8}), 1);
    EXPECT_EQ(Log().size(), 3u);
    const KLCompiledShader* hdr = nullptr;
    ASSERT_EQ(Run({6, 10, 13, 13, 13, 12, 12, 12, 8}), 1);
    for (int32_t i = 0; i < KLShaderBuilder::GetCompiledShaderCount(); ++i)
        if (KLShaderBuilder::GetCompiledShader(i)->PixelShader() == Log()[7].pixelShader) hdr = KLShaderBuilder::GetCompiledShader(i);
    ASSERT_NE(hdr, nullptr);
    uint32_t set = 0;
    const uint32_t reg = uint32_t(hdr->pixelConstants.GetRegister(GetShaderConstantId("g_fFSSampleOffset"), &set));
    bool found = false;
    for (const GfxDrawRecord::Constant& c : Log()[7].pixelConstants)
        if (c.reg == reg) {
            found = true;
            EXPECT_EQ(c.value[0], 0.0f) << "the tap at the pixel";
            EXPECT_EQ(c.value[1], 0.0f);
        }
    EXPECT_TRUE(found);
    const uint32_t scale = uint32_t(hdr->pixelConstants.GetRegister(GetShaderConstantId("g_fFSBloomScale"), &set));
    for (const GfxDrawRecord::Constant& c : Log()[7].pixelConstants) {
        if (c.reg == scale) {
            EXPECT_FLOAT_EQ(c.value[0], 0.29f) << "the scale beside the one offset is the bloom's";
        }
    }
}

// The game's lists on the scaled scene: the bloom's composite is held for the vignette, which draws both in one pass
// into the scene's target. A list between them draws the composite first; without the vignette the composite is
// drawn at the end of the lists.
TEST_F(ScaledPostProcessPasses, TheBloomsCompositeGoesWithTheVignette) {
    ASSERT_TRUE(SceneIsScaled());
    QenPostProcess& game = GamePostProcess();
    game.Init();
    const float start[9] = {0.4f, 0, 0.9f, 9, 0.85f, 0.7f, 3, 0.29f, 0.5f};
    for (int32_t i = 0; i < 9; ++i) GamePostSettings.SetParam(i, start[i]);
    QenGameView view;
    view.viewFlags = kMainGameViewFlags;
    const void* hdr = Shader(8, {{"_NumSamples", 1}});
    struct Case {
        const char* name;
        Vec4 tint;            // a tint list between the bloom and the vignette
        int32_t suppress;     // no vignette list
        size_t passes;        // the frame's draws
        int32_t compositeAt;  // the plain composite's draw, -1 none
        const void* last;     // the last draw's shader
    };
    const Case cases[] = {
        {"bloom and vignette", {0, 0, 0, 0}, 0, 8, -1, Shader(16, {{"_BloomComposite", 1}})},
        {"a tint between", {0.2f, 0.1f, 0, 0}, 0, 11, 7, Shader(16)},
        {"no vignette", {0, 0, 0, 0}, 1, 8, 7, hdr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GamePostValues.tintColour = c.tint;
        GamePostValues.contrastSuppress[0] = c.suppress;
        BeginSceneTarget();
        KLRenderTargetBase* scene = GetSceneTarget();
        NewFrame();
        RenderGamePostEffects(view);
        const std::vector<GfxDrawRecord>& log = Log();
        ASSERT_EQ(log.size(), c.passes);
        for (size_t i = 0; i < 7; ++i) EXPECT_EQ(log[i].renderTarget0, PostTargetQuarter.GetColourSurface(0)) << i;
        for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].pixelShader == hdr, int32_t(i) == c.compositeAt) << i;
        const GfxDrawRecord& last = log.back();
        if (c.compositeAt >= 0) {
            EXPECT_EQ(log[size_t(c.compositeAt)].renderTarget0, scene->GetColourSurface(0));
        }
        EXPECT_EQ(last.pixelShader, c.last);
        EXPECT_EQ(last.renderTarget0, scene->GetColourSurface(0));
        EXPECT_EQ(GetSceneTarget(), scene);
        EXPECT_EQ(game.heldBloom, 0) << "nothing held past the lists";
        // The merged pass takes the held layer's scale (the bloom amount of the bloom list, not the settings').
        if (c.compositeAt < 0) {
            const KLCompiledShader* merged = nullptr;
            for (int32_t i = 0; i < KLShaderBuilder::GetCompiledShaderCount(); ++i)
                if (KLShaderBuilder::GetCompiledShader(i)->PixelShader() == last.pixelShader)
                    merged = KLShaderBuilder::GetCompiledShader(i);
            ASSERT_NE(merged, nullptr);
            uint32_t set = 0;
            const int32_t reg = merged->pixelConstants.GetRegister(GetShaderConstantId("g_fFSBloomScale"), &set);
            bool found = false;
            for (const GfxDrawRecord::Constant& k : last.pixelConstants)
                if (int32_t(k.reg) == reg) {
                    found = true;
                    EXPECT_FLOAT_EQ(k.value[0], GamePostValues.bloomAmount);
                }
            EXPECT_TRUE(found);
        }
        while (scene->GetNesting() > 0) scene->End(0);
        EndSceneTarget();
    }
    GamePostValues = GamePostEffectValues();
}

TEST_F(PostProcessPasses, TheBrightPassRunsCheapUnderTheSwitchAndPerturbNeedsAMap) {
    KLCheapEffectsSwitch = 1;
    ASSERT_EQ(Run({5, 1}), 1);
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].pixelShader, Shader(6));
    KLCheapEffectsSwitch = 0;
    Run({5, 1});
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].pixelShader, Shader(5, {{"_NumSamples", 9}}));
    // No perturbation map: the pass is skipped and the next reads the scene copy.
    Run({14, 1});
    EXPECT_EQ(Log().size(), 1u);
    // Handles 1, 2, 0, 4: the first two maps.
    m_post->perturbMaps[0] = 1, m_post->perturbMaps[1] = 2, m_post->perturbMaps[3] = 4;
    Run({14, 1});
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].pixelShader, Shader(14, {{"_NumNormalMaps", 2}}));
}

TEST_F(PostProcessPasses, NotEnabledOrNoListDoesNothing) {
    KLPostProcess fresh;
    m_scene.Begin(KLClearRecord{});
    NewFrame();
    const int32_t list[] = {16, 0};
    EXPECT_EQ(fresh.Process(list, &m_scene), 0);
    EXPECT_EQ(m_post->Process(nullptr, &m_scene), 0);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(m_scene.GetNesting(), 1u);
    m_scene.End(0);
}

TEST_F(PostProcessPasses, TheGamesListsAtRestAreTheBloomAndTheVignette) {
    QenPostProcess& game = GamePostProcess();
    game.Init();
    const float start[9] = {0.4f, 0, 0.9f, 9, 0.85f, 0.7f, 3, 0.29f, 0.5f};
    for (int32_t i = 0; i < 9; ++i) GamePostSettings.SetParam(i, start[i]);
    QenGameView view;
    view.viewFlags = kMainGameViewFlags;
    KLRenderTargetBase* scene = GetSceneTarget();
    scene->Begin(KLClearRecord{});
    NewFrame();
    RenderGamePostEffects(view);
    EXPECT_EQ(Log().size(), 10u) << "nine bloom passes and the vignette";
    // Post effects off by the console value or the view: nothing.
    GamePostConsoleValues().postProcess.value = 0;
    NewFrame();
    RenderGamePostEffects(view);
    EXPECT_TRUE(Log().empty());
    GamePostConsoleValues().postProcess.value = 1;
    view.viewFlags &= ~kGameViewPostEffects;
    RenderGamePostEffects(view);
    EXPECT_TRUE(Log().empty());
    // Forced depth of field adds its four passes.
    view.viewFlags = kMainGameViewFlags;
    GamePostConsoleValues().dof.value = 1;
    NewFrame();
    RenderGamePostEffects(view);
    EXPECT_EQ(Log().size(), 14u);
    EXPECT_FLOAT_EQ(game.focalPlane.z, 100.0f);
    EXPECT_FLOAT_EQ(game.focalPlane.w, 3000.0f);
    GamePostConsoleValues().dof.value = 0;
    // Ghosting: the first frame arms the history, the second combines.
    GamePostValues.ghostA = 0.5f;
    NewFrame();
    RenderGamePostEffects(view);
    EXPECT_EQ(Log().size(), 10u);
    NewFrame();
    RenderGamePostEffects(view);
    EXPECT_EQ(Log().size(), 12u);
    GamePostValues = GamePostEffectValues();
    GamePostHistoryArmed = 0;
    // The vignette carries the game's fear value, the one the fear sounds read.
    GlobalFearLevel = 0.6f;
    NewFrame();
    RenderGamePostEffects(view);
    EXPECT_FLOAT_EQ(game.vignetteColour.w, 0.6f);
    GlobalFearLevel = 0.0f;
    EXPECT_EQ(scene->GetNesting(), 1u);
    scene->End(0);
}

// On OpenGL: what the lists do to a known frame.
class PostProcessGl : public PostProcessPasses {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        if (HasFatalFailure()) return;
        StopRenderer();
        GfxSystem* gl = GfxCreateGlSystem(nullptr);
        if (!gl) {
            StartRenderer(nullptr);
            m_skip = true;
            return;
        }
        StartRenderer(gl);
        ASSERT_EQ(KLShaderBuilder::Initialise(), 1);
        ResetPostProcessShared();
        m_post = new KLPostProcess();
        m_post->Init();
        m_sceneTexture = KLTextureObject(Describe(kWidth, kHeight));
        m_scene.SetColourTexture(0, &m_sceneTexture, 0);
    }
    // Fills the scene target's surface, runs the list, reads the surface back.
    std::vector<uint32_t> Frame(std::initializer_list<int32_t> ids, uint32_t background, const GfxRect* spot,
                                uint32_t spotColour) {
        KLClearRecord clear;
        m_scene.Begin(clear);
        GfxSurface* s = m_scene.GetColourSurface(0);
        MainDevice.device->ColorFill(s, nullptr, background);
        if (spot) MainDevice.device->ColorFill(s, spot, spotColour);
        std::vector<int32_t> list(ids);
        list.push_back(0);
        m_post->Process(list.data(), &m_scene);
        std::vector<uint32_t> out = Read(s);
        m_scene.End(0);
        return out;
    }
    // The surface's pixels, rows top to bottom.
    static std::vector<uint32_t> Read(GfxSurface* s) {
        GfxSurfaceDesc d;
        s->GetDesc(&d);
        std::vector<uint32_t> out(size_t(d.width) * d.height);
        GfxSurface* copy = nullptr;
        MainDevice.device->CreateOffscreenPlainSurface(d.width, d.height, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &copy);
        if (copy && MainDevice.device->GetRenderTargetData(s, copy) == kGfxOk) {
            GfxLockedRect r;
            if (copy->LockRect(&r, nullptr, kGfxLockReadOnly) == kGfxOk) {
                for (uint32_t y = 0; y < d.height; ++y)
                    std::memcpy(&out[y * d.width], static_cast<const uint8_t*>(r.bits) + y * r.pitch, d.width * 4);
                copy->UnlockRect();
            }
        }
        if (copy) copy->Release();
        return out;
    }
    static int Green(uint32_t p) { return int((p >> 8) & 0xFF); }
    bool m_skip = false;
};

TEST_F(PostProcessGl, TheVignetteDarkensTheCornersAndKeepsTheCentre) {
    if (m_skip) GTEST_SKIP() << "no OpenGL context";
    m_post->colourVignetteRanges = {0.7f, 1.7f, 0, 0};
    m_post->scaleVignetteRanges = {0.4f, 1.0f, 0, 0};
    m_post->rippleVignetteRanges = {0.6f, 1.4f, 0, 0};
    const std::vector<uint32_t> px = Frame({16}, 0xFFC8C8C8u, nullptr, 0);
    const int centre = Green(px[(kHeight / 2) * kWidth + kWidth / 2]);
    const int corner = Green(px[0]);
    EXPECT_NEAR(centre, 200, 2);
    EXPECT_LT(corner, 185);
    EXPECT_GT(corner, 120) << "slightly, at fear 0";
}

TEST_F(PostProcessGl, TheBloomSpreadsABrightSpotIntoItsDarkSurroundings) {
    if (m_skip) GTEST_SKIP() << "no OpenGL context";
    const float defaults[9] = {0.4f, 0, 0.9f, 9, 0.85f, 0.7f, 3, 0.29f, 0.5f};
    m_post->SetParams(defaults);
    KLCheapEffectsSwitch = 1;
    const GfxRect spot{24, 16, 40, 32};
    const std::vector<uint32_t> plain = Frame({1}, 0xFF202020u, &spot, 0xFFFFFFFFu);
    const std::vector<uint32_t> bloomed = Frame({6, 10, 13, 13, 13, 12, 12, 12, 8}, 0xFF202020u, &spot, 0xFFFFFFFFu);
    // Beside the spot the dark floor gains light; far away it stays as it was.
    const uint32_t beside = 24 * kWidth + 42, far = 2 * kWidth + 2;
    EXPECT_EQ(Green(plain[beside]), 0x20);
    EXPECT_GT(Green(bloomed[beside]), 0x20 + 3);
    EXPECT_NEAR(Green(bloomed[far]), 0x20, 1);
    EXPECT_EQ(Green(bloomed[24 * kWidth + 32]), 0xFF);
}

TEST_F(PostProcessGl, FrameHistoryLeavesATrailOverTwoFrames) {
    if (m_skip) GTEST_SKIP() << "no OpenGL context";
    m_post->combineParams = {0.5f, 0.5f, 0.5f, 0.5f};
    m_post->combineTexture = 0;
    ASSERT_NE(SmallWhiteTexture(), 0);
    for (int i = 0; i < 3; ++i) FlushDeferredQueues(0, kVLNoBudget);
    const GfxRect left{0, 0, 16, kHeight};
    const std::vector<uint32_t> first = Frame({15, 1}, 0xFF000000u, &left, 0xFFFFFFFFu);
    // The history keeps half of each frame: the bar shows at half and, after it went, at a quarter.
    EXPECT_NEAR(Green(first[10 * kWidth + 4]), 0x80, 4);
    const std::vector<uint32_t> second = Frame({15, 1}, 0xFF000000u, nullptr, 0);
    EXPECT_NEAR(Green(second[10 * kWidth + 4]), 0x40, 4);
    EXPECT_EQ(Green(second[10 * kWidth + 40]), 0);
}

// The low preset's scene on OpenGL: the vignette drawing the held composite with it gives the picture the
// composite's pass and the vignette's pass give one after the other, up to the rounding between them.
class ScaledPostProcessGl : public PostProcessGl {
protected:
    void SetUp() override {
        SceneRenderScale = kLowPresetSceneScale;
        PostProcessGl::SetUp();
        if (HasFatalFailure() || m_skip) return;
        m_sceneTexture = KLTextureObject(Describe(SceneTargetWidth(), SceneTargetHeight()));
        m_scene = KLRenderTarget();
        m_scene.SetColourTexture(0, &m_sceneTexture, 0);
    }
    void TearDown() override {
        PostProcessGl::TearDown();
        SceneRenderScale = 1.0f;
    }
};

TEST_F(ScaledPostProcessGl, TheVignetteWithTheHeldCompositeDrawsWhatTheTwoPassesDraw) {
    if (m_skip) GTEST_SKIP() << "no OpenGL context";
    ASSERT_TRUE(SceneIsScaled());
    const float defaults[9] = {0.4f, 0, 0.9f, 9, 0.85f, 0.7f, 3, 0.29f, 0.5f};
    m_post->SetParams(defaults);
    m_post->colourVignetteRanges = {0.3f, 1.2f, 0, 0};
    KLCheapEffectsSwitch = 1;
    const int32_t bloom[] = {6, 10, 13, 13, 13, 12, 12, 12, 8, 0}, vignette[] = {16, 0};
    const GfxRect spot{10, 8, 18, 14};
    auto frame = [&](bool hold) {
        m_scene.Begin(KLClearRecord{});
        GfxSurface* s = m_scene.GetColourSurface(0);
        MainDevice.device->ColorFill(s, nullptr, 0xFF303030u);
        MainDevice.device->ColorFill(s, &spot, 0xFFFFFFFFu);
        m_post->holdComposite = hold;
        m_post->Process(bloom, &m_scene);
        m_post->holdComposite = false;
        EXPECT_EQ(m_post->heldBloom != 0, hold);
        m_post->Process(vignette, &m_scene);
        EXPECT_EQ(m_post->heldBloom, 0);
        std::vector<uint32_t> out = Read(s);
        m_scene.End(0);
        return out;
    };
    const std::vector<uint32_t> apart = frame(false), together = frame(true);
    ASSERT_EQ(apart.size(), together.size());
    int most = 0;
    for (size_t i = 0; i < apart.size(); ++i)
        for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int((apart[i] >> shift) & 0xFF) - int((together[i] >> shift) & 0xFF)));
    EXPECT_LE(most, 2) << "the one rounding to 8 bits between the two passes";
    // The bloom is there: beside the spot the floor is brighter than far from it, and the corners are darkened.
    const uint32_t w = SceneTargetWidth();
    EXPECT_GT(Green(together[11 * w + 19]), Green(together[11 * w + 28]) + 3);
    EXPECT_LT(Green(together[0]), Green(together[4 * w + w / 2]));
}

}  // namespace
