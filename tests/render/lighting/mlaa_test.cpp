// Edge anti-aliasing: the passes, their stencil use and the saved states on the null device, a fragment that is
// missing, and on OpenGL what the run does to a hard diagonal edge.
#include "tests/render/lighting/lighting_fixture.h"

#include <cstring>

#include "app/registry.h"
#include "render/lighting/effects/mlaa.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/render_state_cache.h"

namespace {

class MlaaPasses : public LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        if (HasFatalFailure()) return;
        Start();
    }
    void Start() {
        ASSERT_EQ(KLShaderBuilder::Initialise(), 1);
        m_antiAliasing = g_StartupSettings.ANTIALIASING;
        g_StartupSettings.ANTIALIASING = 1;
        m_settings = &RendererSettings();
        m_mlaa = new KLMlaa();
        m_scene = GetSceneTarget();
        ASSERT_NE(m_scene, nullptr);
        ASSERT_NE(m_scene->GetColourTexture(0), nullptr);
    }
    void TearDown() override {
        delete m_mlaa;
        g_StartupSettings.ANTIALIASING = m_antiAliasing;
        RendererSettings().mlaa.value = 1;
        RendererSettings().mlaaStencilEdges.value = 1;
        RendererSettings().mlaaPropagation.value[0] = 1, RendererSettings().mlaaPropagation.value[1] = 2;
        RendererSettings().mlaaMarkedBlend.value = 1;
        LightingTest::TearDown();
    }
    void NewFrame() { MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr); }
    const std::vector<GfxDrawRecord>& Log() { return Inspection()->GetFrameLog(); }
    size_t RunFrame() {
        m_scene->Begin(KLClearRecord{});
        NewFrame();
        m_mlaa->Render();
        EXPECT_EQ(m_scene->GetNesting(), 1u) << "the scene target is begun again";
        m_scene->End(0);
        return Log().size();
    }
    KLMlaa* m_mlaa = nullptr;
    KLRenderTargetBase* m_scene = nullptr;
    LightingConsoleSettings* m_settings = nullptr;
    int32_t m_antiAliasing = 0;
};

TEST_F(MlaaPasses, ThePassesMarkTheEdgesAndTheLaterOnesKeepToTheMarks) {
    ASSERT_EQ(RunFrame(), 8u) << "edges, scan, three propagation steps, copy, blend, copy back";
    ASSERT_TRUE(m_mlaa->Created());
    const std::vector<GfxDrawRecord>& log = Log();
    const GfxDrawRecord& edges = log[0];
    EXPECT_EQ(edges.pixelShader, m_mlaa->shaders[KLMlaa::kEdgeColour]->PixelShader());
    EXPECT_EQ(edges.stencilEnable, 1u);
    EXPECT_EQ(edges.stencilFunc, kGfxCmpAlways);
    EXPECT_EQ(edges.stencilPass, kGfxStencilOpReplace);
    EXPECT_EQ(edges.stencilRef, 1u);
    EXPECT_EQ(edges.zWriteEnable, 1u);
    ASSERT_NE(edges.depthStencil, nullptr);
    GfxSurfaceDesc own;
    static_cast<GfxSurface*>(const_cast<void*>(edges.depthStencil))->GetDesc(&own);
    EXPECT_EQ(own.format, kGfxFmtD24S8);
    for (size_t i : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(6)}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].stencilEnable, 1u);
        EXPECT_EQ(log[i].stencilFunc, kGfxCmpEqual);
        EXPECT_EQ(log[i].stencilPass, kGfxStencilOpKeep);
        EXPECT_EQ(log[i].zWriteEnable, 0u);
        EXPECT_EQ(log[i].depthStencil, edges.depthStencil) << "the marks of the edge pass";
    }
    EXPECT_EQ(log[5].pixelShader, m_mlaa->shaders[KLMlaa::kBlendCopy]->PixelShader());
    EXPECT_EQ(log[5].stencilEnable, 0u);
    EXPECT_EQ(log[6].pixelShader, m_mlaa->shaders[KLMlaa::kBlend]->PixelShader());
    EXPECT_EQ(log[7].pixelShader, DepthRestoreShader[0]->PixelShader());
    EXPECT_EQ(log[7].renderTarget0, m_scene->GetColourSurface(0));
}

TEST_F(MlaaPasses, TheSwitchesChooseTheStepsAndTheMarks) {
    struct Case { float steps, scanMarks, propagateMarks, marked; size_t draws; uint32_t scanStencil, blendStencil; };
    for (const Case& c : {Case{0, 1, 1, 1, 6, 1, 1}, Case{1.5f, 1, 1, 1, 7, 1, 1}, Case{-1, 1, 1, 1, 5, 1, 1},
                          Case{2, 0, 1, 1, 8, 0, 1}, Case{2, 1, 1, 0.5f, 7, 1, 1}, Case{2, 1, 1, 0, 7, 1, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.steps << " " << c.scanMarks << " " << c.marked);
        m_settings->mlaaPropagation.value[1] = c.steps;
        m_settings->mlaaStencilEdges.value = c.scanMarks;
        m_settings->mlaaMarkedBlend.value = c.marked;
        ASSERT_EQ(RunFrame(), c.draws);
        EXPECT_EQ(Log()[1].stencilEnable, c.scanStencil);
        if (!c.scanStencil) { EXPECT_EQ(Log()[1].zEnable, 0u); }
        const GfxDrawRecord& blend = Log()[c.draws - 2];
        EXPECT_EQ(blend.pixelShader, m_mlaa->shaders[KLMlaa::kBlend]->PixelShader());
        EXPECT_EQ(blend.stencilEnable, c.blendStencil);
    }
}

TEST_F(MlaaPasses, SwitchedOffDrawsNothingAndTheSavedStatesComeBack) {
    m_settings->mlaa.value = 0;
    SetRenderStateCached(kGfxRsStencilEnable, 0);
    EXPECT_EQ(RunFrame(), 0u);
    EXPECT_FALSE(m_mlaa->Created()) << "nothing made either";
    m_settings->mlaa.value = 1;
    g_StartupSettings.ANTIALIASING = 0;
    EXPECT_EQ(RunFrame(), 0u);
    g_StartupSettings.ANTIALIASING = 1;
    // Every state of the list set to a value of its own but one never set.
    const uint32_t values[kMlaaStateCount] = {0, 1, kGfxCmpLessEqual, 1, 1, kGfxCmpGreater, 7, 5, 0, 3, kGfxCmpNever, 2};
    for (uint32_t i = 0; i < kMlaaStateCount; ++i) SetRenderStateCached(MlaaStateList[i], values[i]);
    SetRenderStateCache(kGfxRsAlphaRef, kRenderStateUnset);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCW);
    RunFrame();
    for (uint32_t i = 0; i < kMlaaStateCount; ++i) {
        if (MlaaStateList[i] == kGfxRsAlphaRef) continue;
        EXPECT_EQ(GetRenderStateCache(MlaaStateList[i]), values[i]) << MlaaStateList[i];
    }
    EXPECT_EQ(GetRenderStateCache(kGfxRsAlphaRef), kRenderStateUnset) << "never set: not written back";
}

TEST_F(MlaaPasses, AMissingFragmentLeavesItUncreatedForTheNextRun) {
    const std::filesystem::path file = m_dir / "fragments" / "windows" / "mlaa.frg";
    const std::filesystem::path kept = m_dir / "mlaa.frg.kept";
    std::filesystem::rename(file, kept);
    RunFrame();
    EXPECT_FALSE(m_mlaa->Created());
    for (KLCompiledShader* s : m_mlaa->shaders) EXPECT_EQ(s, nullptr);
    std::filesystem::rename(kept, file);
    EXPECT_EQ(RunFrame(), 8u);
    EXPECT_TRUE(m_mlaa->Created());
}

// On OpenGL: a hard diagonal edge, black below and white above, comes out with mixed colours only beside it.
class MlaaGl : public MlaaPasses {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        if (HasFatalFailure()) return;
        StopRenderer();
        GfxSystem* gl = GfxCreateGlSystem(nullptr);
        if (!gl) {
            StartRenderer(nullptr);
            m_skip = true;
            Start();
            return;
        }
        StartRenderer(gl);
        Start();
    }
    std::vector<uint32_t> Read(GfxSurface* s) {
        std::vector<uint32_t> out(kWidth * kHeight);
        GfxSurface* copy = nullptr;
        MainDevice.device->CreateOffscreenPlainSurface(kWidth, kHeight, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &copy);
        if (copy && MainDevice.device->GetRenderTargetData(s, copy) == kGfxOk) {
            GfxLockedRect r;
            if (copy->LockRect(&r, nullptr, kGfxLockReadOnly) == kGfxOk) {
                for (uint32_t y = 0; y < kHeight; ++y)
                    std::memcpy(&out[y * kWidth], static_cast<const uint8_t*>(r.bits) + y * r.pitch, kWidth * 4);
                copy->UnlockRect();
            }
        }
        if (copy) copy->Release();
        return out;
    }
    bool m_skip = false;
};

TEST_F(MlaaGl, AHardDiagonalEdgeIsSoftenedOnlyBesideIt) {
    if (m_skip) GTEST_SKIP() << "no OpenGL context";
    m_scene->Begin(KLClearRecord{});
    GfxSurface* s = m_scene->GetColourSurface(0);
    ASSERT_NE(s, nullptr);
    MainDevice.device->ColorFill(s, nullptr, 0xFF000000u);
    // A line of slope 1/2: white where x < 2y.
    for (uint32_t y = 0; y < kHeight; ++y) {
        const GfxRect row{0, int32_t(y), int32_t(std::min(2 * y, kWidth)), int32_t(y + 1)};
        if (row.right > 0) MainDevice.device->ColorFill(s, &row, 0xFFFFFFFFu);
    }
    const std::vector<uint32_t> before = Read(s);
    m_mlaa->Render();
    const std::vector<uint32_t> after = Read(m_scene->GetColourSurface(0));
    m_scene->End(0);
    int mixed = 0, changedAway = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint32_t i = y * kWidth + x;
            const int edge = int(x) - int(2 * y);  // 0: the first black pixel of the row
            const uint32_t g = (after[i] >> 8) & 0xFF;
            const bool beside = edge >= -2 && edge <= 1;
            if (!beside && (after[i] & 0xFFFFFFu) != (before[i] & 0xFFFFFFu)) ++changedAway;
            if (beside && g != 0 && g != 0xFF) ++mixed;
        }
    EXPECT_EQ(changedAway, 0) << "away from the edge the image is byte-identical";

    EXPECT_GT(mixed, int(kHeight) / 2) << "the edge has intermediate colours";
}

}  // namespace
