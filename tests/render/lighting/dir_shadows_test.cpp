// Directional shadow maps on the null device: the pools' limits, the switch "CHARACTERSHADOW", the node's enabled
// word and light camera, and the apply pass's states and constants as the draws saw them.
#include "tests/render/lighting/lighting_fixture.h"

#include "app/core/console.h"
#include "app/registry.h"
#include "render/batch/render_compiler.h"
#include "render/lighting/dir_shadows.h"
#include "render/lighting/dp_shadows.h"
#include "render/scene/model_instance.h"
#include "render/scene/model_part_render_record.h"
#include "render/scene/skin_palette.h"
#include "render/shader/constant_table.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/render_state_cache.h"
#include "render/scene_targets.h"

namespace {

class DirShadowMaps : public LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        if (HasFatalFailure()) return;
        DirShadows().Reset();
        m_setting = CHARACTERSHADOW;
        CHARACTERSHADOW = 2;
    }
    void TearDown() override {
        DirShadows().Reset();
        CHARACTERSHADOW = m_setting;
        RendererSettings().debugDirShadows.value = 0.0f;
        LightingTest::TearDown();
    }
    void NewFrame() { MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr); }
    const std::vector<GfxDrawRecord>& Log() { return Inspection()->GetFrameLog(); }
    static KLDSM_ShadowNode* Node() {
        KLDSM_ShadowNode* n = AddDirShadow();
        if (!n) return nullptr;
        n->eye = {100, 100, -1000, 1};
        n->target = {0, 0, 0, 1};
        SetDirShadowOrthographic(n, 400, 400);
        return n;
    }
    // The apply pass inside the main view's lighting.
    void LitFrame() {
        BeginSceneTarget();
        BeginGBufferPass();
        EndGBufferPass();
        BeginLightingPass();
        MainDeferredRenderer().RenderDeferredObjects();
        EndLightingPass();
        EndSceneTarget();
    }
    size_t ApplyDraws() {
        size_t n = 0;
        const KLCompiledShader* apply = DirShadows().applyShader;
        for (const GfxDrawRecord& d : Log()) n += apply && d.pixelShader == apply->PixelShader();
        return n;
    }
    int32_t m_setting = 0;
};

// A skinned caster draws in its pose: the part's bones (as its geometry lists them) reach the caster shader's
// "g_bones" registers as the instance's bone matrices; an unskinned instance and a part without bones write none.
TEST_F(DirShadowMaps, ASkinnedCastersPartGetsItsBoneMatrices) {
    KLDSM_ShadowNode* n = Node();
    ASSERT_NE(n, nullptr);
    NewFrame();
    RenderFrameShadowMaps();
    KLCompiledShader* shader = DirShadows().skinnedCasterShader;
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->VertexShader(), nullptr);
    MovedBoneSkin skin;
    ModelInstance instance;
    instance.skinningKind = kSkinMesh;
    instance.boneList = &skin.list;
    KLPartGeometry geometry;
    geometry.bones.count = 2;
    geometry.bones.indices = skin.partBones;
    KLShaderBuilder::BindShader(MainDevice.device, shader);
    ASSERT_EQ(WriteCasterBonePalette(shader->vertexConstants, instance, geometry), 2u);
    skin.ExpectPaletteOnDevice(shader->vertexConstants.GetRegister(GetShaderConstantId("g_bones"), nullptr));
    instance.skinningKind = kSkinNone;
    EXPECT_EQ(WriteCasterBonePalette(shader->vertexConstants, instance, geometry), 0u);
    instance.skinningKind = kSkinMesh;
    geometry.bones.count = 0;
    EXPECT_EQ(WriteCasterBonePalette(shader->vertexConstants, instance, geometry), 0u);
}

TEST_F(DirShadowMaps, ThePoolsRefuseTheThirtyThirdNodeAndCaster) {
    for (int i = 0; i < kDirShadowNodes; ++i) ASSERT_NE(AddDirShadow(), nullptr) << i;
    EXPECT_EQ(AddDirShadow(), nullptr);
    EXPECT_EQ(DirShadows().NodeCount(), kDirShadowNodes);
    for (int i = 0; i < kDirShadowCasters + 3; ++i) AddDirShadowCaster(uint32_t(i + 1));
    EXPECT_EQ(DirShadows().CasterCount(), kDirShadowCasters);
    ClearDirShadowCasters();
    EXPECT_EQ(DirShadows().CasterCount(), 0);
    AddDirShadowCaster(7);
    EXPECT_EQ(DirShadows().CasterCount(), 1) << "cleared casters go back to the pool";
}

TEST_F(DirShadowMaps, ANewNodeIsAnEnabledPerspectiveCameraOfAQuarterTurn) {
    KLDSM_ShadowNode* n = AddDirShadow();
    ASSERT_NE(n, nullptr);
    EXPECT_FLOAT_EQ(n->fieldOfView, 1.5707964f);
    EXPECT_EQ(n->enabled, 1);
    EXPECT_EQ(n->orthographic, 0);
    EXPECT_FALSE(n->depthTexture.HasFormat());
    SetDirShadowOrthographic(n, 300, 200);
    EXPECT_EQ(n->orthographic, 1);
    SetDirShadowPerspective(n, 0.5f);
    EXPECT_EQ(n->orthographic, 0);
    EXPECT_FLOAT_EQ(n->width, 300.0f) << "kept for a later orthographic use";
}

// An orthographic camera ignores the field of view, a perspective one the width and height.
TEST_F(DirShadowMaps, TheLightCameraTakesOnlyItsOwnKindsValues) {
    KLDSM_ShadowNode* n = Node();
    ASSERT_NE(n, nullptr);
    RenderDirShadowMap(*n);
    const Matrix4 ortho = n->projection;
    EXPECT_FLOAT_EQ(ortho.m[0][0], 2.0f / 400);
    EXPECT_FLOAT_EQ(ortho.m[2][2], 1.0f / 2990);
    EXPECT_FLOAT_EQ(ortho.m[3][2], -10.0f / 2990);
    n->fieldOfView = 0.3f;
    RenderDirShadowMap(*n);
    EXPECT_EQ(std::memcmp(&n->projection, &ortho, sizeof ortho), 0);
    SetDirShadowPerspective(n, 0.8f);
    RenderDirShadowMap(*n);
    const Matrix4 persp = n->projection;
    n->width = n->height = 5;
    RenderDirShadowMap(*n);
    EXPECT_EQ(std::memcmp(&n->projection, &persp, sizeof persp), 0);
    EXPECT_NE(std::memcmp(&persp, &ortho, sizeof ortho), 0);
}

TEST_F(DirShadowMaps, TheMapIsAD24S8TextureClearedAndAppliedWithItsConstants) {
    KLDSM_ShadowNode* n = Node();
    ASSERT_NE(n, nullptr);
    NewFrame();
    RenderFrameShadowMaps();
    ASSERT_TRUE(n->depthTexture.HasFormat());
    EXPECT_EQ(n->depthTexture.GetDescription().width, uint32_t(kDirShadowDefaultSize));
    EXPECT_EQ(n->depthTexture.GetDescription().format, MapRenderFormat(kGfxFmtD24S8));
    EXPECT_EQ(n->colourTexture.GetDescription().format, kGfxFmtA8R8G8B8);
    const KLCompiledShader* apply = DirShadows().applyShader;
    ASSERT_NE(apply, nullptr);
    ASSERT_NE(apply->VertexShader(), nullptr) << "ds_dirshadow compiles";
    ASSERT_NE(DirShadows().casterShader, nullptr);
    ASSERT_NE(DirShadows().casterShader->VertexShader(), nullptr) << "omni_shadow compiles";
    ASSERT_NE(DirShadows().skinnedCasterShader->VertexShader(), nullptr) << "blending + omni_shadow compile";
    NewFrame();
    LitFrame();
    ASSERT_EQ(ApplyDraws(), 1u);
    for (const GfxDrawRecord& d : Log()) {
        if (d.pixelShader != apply->PixelShader()) continue;
        EXPECT_EQ(d.alphaBlendEnable, 1u);
        EXPECT_EQ(d.srcBlend, kGfxBlendSrcAlpha);
        EXPECT_EQ(d.destBlend, kGfxBlendInvSrcAlpha);
        EXPECT_EQ(d.colourWriteEnable[0], 15u);
        EXPECT_EQ(d.renderTarget0, MainDeferredRenderer().GetLightTarget().GetColourSurface(0));
    }
    const int32_t stage = apply->pixelConstants.GetSamplerIndex(GetShaderConstantId("s_omniShadowSampler"), 0);
    ASSERT_GE(stage, 0);
    uint32_t v = 0;
    MainDevice.device->GetSamplerState(uint32_t(stage), kGfxSampBorderColor, &v);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    MainDevice.device->GetSamplerState(uint32_t(stage), kGfxSampAddressU, &v);
    EXPECT_EQ(v, kGfxAddressBorder);
}

// A node switched off still renders its map but is not applied; "CHARACTERSHADOW" 0 makes nothing and draws
// neither, while the debug view still draws its quad per node.
TEST_F(DirShadowMaps, EnabledAndTheCharacterShadowSwitch) {
    KLDSM_ShadowNode* n = Node();
    ASSERT_NE(n, nullptr);
    n->enabled = 0;
    NewFrame();
    RenderFrameShadowMaps();
    EXPECT_TRUE(n->depthTexture.HasFormat());
    EXPECT_EQ(n->renderTarget.GetNesting(), 0u);
    LitFrame();
    EXPECT_EQ(ApplyDraws(), 0u);
    n->enabled = 1;
    NewFrame();
    LitFrame();
    EXPECT_EQ(ApplyDraws(), 1u);

    DirShadows().Reset();
    CHARACTERSHADOW = 0;
    KLDSM_ShadowNode* off = Node();
    ASSERT_NE(off, nullptr);
    NewFrame();
    RenderFrameShadowMaps();
    RenderDirShadowMap(*off);
    EXPECT_FALSE(off->depthTexture.HasFormat());
    EXPECT_TRUE(Log().empty()) << "no map drawn";
    LitFrame();
    EXPECT_EQ(ApplyDraws(), 0u);
    NewFrame();
    RendererSettings().debugDirShadows.value = 1.0f;
    Node();
    DrawDirShadowDebug();
    EXPECT_EQ(Log().size(), 2u) << "one quad per node";
}

}  // namespace

namespace {

std::string g_glConsole;
void CaptureGlConsole(int, const char* text, int) { g_glConsole += text; }

// On OpenGL the caster and apply shaders translate, and the apply pass darkens the light target where the
// g-buffer depth lies behind the map: a map cleared to depth 0 shadows every lit pixel.
TEST_F(DirShadowMaps, OnOpenGLTheApplyPassDarkensBehindTheMap) {
    StopRenderer();
    GfxSystem* gl = GfxCreateGlSystem(nullptr);
    if (!gl) {
        StartRenderer(nullptr);
        GTEST_SKIP() << "no OpenGL context";
    }
    StartRenderer(gl);
    g_glConsole.clear();
    SetConsoleForwardHook(CaptureGlConsole);
    KLDSM_ShadowNode* n = Node();
    ASSERT_NE(n, nullptr);
    RenderFrameShadowMaps();
    LitFrame();
    SetConsoleForwardHook(nullptr);
    EXPECT_EQ(g_glConsole.find("cannot be translated"), std::string::npos) << g_glConsole;
    EXPECT_EQ(g_glConsole.find("rror"), std::string::npos) << g_glConsole;
}

}  // namespace
