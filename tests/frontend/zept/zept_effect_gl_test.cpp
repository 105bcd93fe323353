// The device's 2D layer on the OpenGL backend (EGL surfaceless; skipped where no context can be made): with the
// layers forced on, the data build's "flash\zept2dlayer" is drawn into the effect's screen-sized layer, which then
// holds the movie's title band and reticle over transparent black.
#include "../flash/flash_gl_fixture.h"

#include "frontend/zept/zept_effect.h"
#include "frontend/zept/zept_state.h"
#include "render/deferred_objects.h"
#include "render/render_target.h"
#include "render/shader/constant_table.h"
#include "render/shader/screen_quads.h"
#include "render/shader/vertex_format.h"
#include "tests/frontend/zept/zept_screen_chain.h"
#include "tests/render/read_texture.h"
#include "app/core/console.h"

using namespace flash_test;

namespace {

std::string g_glLines;
void KeepLine(int, const char* text, int) { g_glLines += text; }

class ZeptLayerGl : public FlashGlFixture {
protected:
    void TearDown() override {
        ReleaseZeptEffect();
        FlashGlFixture::TearDown();
    }
};

TEST_F(ZeptLayerGl, TheForcedLayersHoldTheTwoDeeLayerMoviesPixels) {
    std::string error;
    ASSERT_TRUE(WriteDataMovie("zept2dlayer", 1, error)) << error;

    g_ZeptState.Reset();
    QenZeptEffect effect;
    effect.CreateResources();
    ASSERT_TRUE(effect.ResourcesCreated());
    ASSERT_TRUE(effect.OverlayMovie().HasRoot()) << Joined();
    FlushDeferredQueues(0, kVLNoBudget);
    // Closed, nothing is drawn; forced, both layers are.
    effect.RenderLayers();
    EXPECT_EQ(effect.layerFrames, 0);
    effect.forceLayers = 1;
    GfxDevice* device = MainDevice.device;
    device->BeginScene();
    effect.RenderLayers();
    device->EndScene();
    EXPECT_EQ(effect.layerFrames, 1);
    auto* texture = static_cast<KLTextureObject*>(effect.OverlayTextureObject());
    ASSERT_NE(texture, nullptr);
    const std::vector<uint32_t> pixels = ReadTexturePixels(*texture, 640, 480);
    ASSERT_EQ(pixels.size(), size_t(640) * 480);
    int32_t band = 0, reticle = 0, clear = 0;
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            const uint32_t p = pixels[size_t(y) * 640 + size_t(x)];
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF, a = p >> 24;
            if (a == 0) ++clear;
            // The band (0, 40, 48) at alpha 160, blended over the layer's transparent black.
            else if (a > 140 && a < 180 && r < 10 && g > 15 && g < 35 && b > 20 && b < 40) ++band;
            else if (g > 200 && b > 200 && r > 80 && r < 160) ++reticle;
        }
    EXPECT_GT(band, 640 * 25) << "the title band across the top";
    EXPECT_GT(reticle, 4 * 40 * 2) << "the reticle's four bars";
    EXPECT_GT(clear, 640 * 300) << "the rest stays transparent";
}

TEST_F(ZeptLayerGl, TheFullScreenViewDrawsTheSceneEdgesInTheSiteScanColour) {
    g_ZeptState.Reset();
    g_ZeptState.deviceOpen = 1;
    QenZeptEffect effect;
    effect.CreateResources();
    ASSERT_TRUE(effect.ResourcesCreated());
    FlushDeferredQueues(0, kVLNoBudget);  // the white texture reaches the device
    // A scene of a white left half on black: one vertical edge down the middle.
    KLTextureDescription d;
    SetTextureDescription(&d, kTexSourceParameters, 640, 480, int32_t(kGfxFmtA8R8G8B8), 1, 0);
    KLTextureObject sceneColour(d);
    KLRenderTarget scene;
    scene.SetColourTexture(0, &sceneColour, 0);
    GfxDevice* device = MainDevice.device;
    device->BeginScene();
    KLClearRecord black;
    black.flags = kClearColour;
    black.colour[3] = 1.0f;
    ASSERT_EQ(scene.Begin(black), kGfxOk);
    DrawScreenQuad(0, 0, 320, 480, 0, -1, 0xFFFFFFFFu, 0, 0, 1, 1, kQuadOpaque | kQuadNoAlphaTest | kQuadNoDepthWrite);
    effect.RenderScreenPass(nullptr, &scene, 6);
    scene.End(0);
    device->EndScene();
    EXPECT_EQ(effect.screenPasses, 1);
    const std::vector<uint32_t> pixels = ReadTexturePixels(sceneColour, 640, 480);
    ASSERT_EQ(pixels.size(), size_t(640) * 480);
    auto cyan = [](uint32_t p) { return ((p >> 16) & 0xFF) < 60 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200; };
    int32_t edgeRows = 0, inside = 0, far = 0;
    for (int32_t y = 40; y < 440; ++y) {
        bool edge = false;
        for (int32_t x = 316; x < 324; ++x) edge |= cyan(pixels[size_t(y) * 640 + size_t(x)]);
        edgeRows += edge;
        inside += cyan(pixels[size_t(y) * 640 + 100]);
        far += cyan(pixels[size_t(y) * 640 + 540]);
    }
    EXPECT_GT(edgeRows, 380) << "the edge in cyan down the whole screen";
    EXPECT_EQ(inside, 0) << "the lit half is the dimmed scene, no edge";
    EXPECT_EQ(far, 0);
    // The white half shows dimmed and tinted by the edge colour: no red left.
    const uint32_t lit = pixels[240 * 640 + 100];
    EXPECT_LT((lit >> 16) & 0xFF, 20u);
    EXPECT_GT((lit >> 8) & 0xFF, 30u);
    EXPECT_LT((lit >> 8) & 0xFF, 120u);
    g_ZeptState.Reset();
}

// The held screen part's two shaders as the model chain makes them (the game model compiler's composite, the
// effect's edge pass after the light accumulation), forward and into the g-buffer, rigid and skinned: each compiles,
// keeps the model's own position and links in OpenGL. A pixel stage with two outputs to the first target (a
// fragment's own colour output beside the material's writer) is refused there, and the part draws magenta.
TEST_F(ZeptLayerGl, TheHeldScreenPartsShadersLinkInOpenGL) {
    RegisterModelShading();
    ZeptScreenPartChain chain;
    GfxDevice* device = MainDevice.device;
    const GfxVertexElement elements[] = {{0, 0, kGfxDeclFloat3, kGfxDeclMethodDefault, kGfxUsagePosition, 0},
                                         {0, 12, kGfxDeclFloat3, kGfxDeclMethodDefault, kGfxUsageNormal, 0},
                                         {0, 24, kGfxDeclFloat2, kGfxDeclMethodDefault, kGfxUsageTexCoord, 0},
                                         {0, 32, kGfxDeclFloat4, kGfxDeclMethodDefault, kGfxUsageBlendIndices, 0},
                                         {0, 48, kGfxDeclFloat4, kGfxDeclMethodDefault, kGfxUsageBlendWeight, 0},
                                         kGfxDeclEnd};
    GfxVertexDeclaration* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), kGfxOk);
    const float vertices[3][16] = {};
    const ConsoleForwardHook before = SetConsoleForwardHook(KeepLine);
    for (const ZeptScreenPartChain::Kind& k : ZeptScreenPartChain::kKinds)
        for (KLModelRenderCompiler* compiler : {static_cast<KLModelRenderCompiler*>(&GameModelRenderCompiler),
                                                static_cast<KLModelRenderCompiler*>(&GameZeptEffect())}) {
            KLCompiledShader* shader = chain.Shader(ZeptScreenPartChain::Item(k), *compiler);
            ASSERT_NE(shader, nullptr) << k.name;
            g_glLines.clear();
            device->BeginScene();
            KLShaderBuilder::BindShader(device, shader);
            device->SetVertexDeclaration(declaration);
            device->DrawPrimitiveUP(kGfxPtTriangleList, 1, vertices, sizeof vertices[0]);
            device->EndScene();
            const char* what = compiler == &GameModelRenderCompiler ? " composite" : " edge pass";
            EXPECT_EQ(shader->cacheFlag, 1) << k.name << what;
            EXPECT_EQ(g_glLines.find("does not build in OpenGL"), std::string::npos) << k.name << what << ": " << g_glLines;
            // A pass that wrote its own position over the model's would leave the transform unread.
            EXPECT_EQ(shader->vertexConstants.IsPresent(GetShaderConstantId("g_wvp")), 1) << k.name << what;
            if (compiler != &GameModelRenderCompiler)
                for (const char* name : {"s_diffuseMapSampler", "g_objectFlashParams", "g_fFSTexelOffset"})
                    EXPECT_EQ(shader->pixelConstants.IsPresent(GetShaderConstantId(name)), 1) << k.name << what << ": " << name;
        }
    SetConsoleForwardHook(before);
    declaration->Release();
    ForgetModelShading();
}

}  // namespace
