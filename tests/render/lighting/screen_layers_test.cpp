// The off-screen particle layers, the depth restore and the texture-object operations on the null device: layer
// sizes, the saved and restored states, the flags of the depth restore as the draws saw them, and the texture
// objects' handles and descriptions.
#include "tests/render/lighting/lighting_fixture.h"

#include "app/registry.h"
#include "render/lighting/effects/screen_layers.h"
#include "render/render_state_cache.h"
#include "render/shader/constant_table.h"
#include "render/shader/screen_quads.h"

namespace {

class ScreenLayerPasses : public LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(KLShaderBuilder::Initialise(), 1);
        ASSERT_NE(DepthRestoreShader[0], nullptr);
        ASSERT_NE(DepthRestoreShader[0]->PixelShader(), nullptr);
        ASSERT_NE(DepthRestoreShader[1]->PixelShader(), nullptr);
        ResetScreenLayers();
        ScreenLayerDrawCallbacks = ScreenLayerCallbacks();  // the particle systems' install fills them
    }
    void TearDown() override {
        ResetScreenLayers();
        ScreenLayerDrawCallbacks = ScreenLayerCallbacks();
        LightingTest::TearDown();
    }
    static KLTextureDescription Describe(uint32_t w, uint32_t h, uint32_t format) {
        KLTextureDescription d;
        SetTextureDescription(&d, kTexSourceParameters, int32_t(w), int32_t(h), int32_t(format), 1, 0);
        return d;
    }
    void NewFrame() { MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr); }
    const std::vector<GfxDrawRecord>& Log() { return Inspection()->GetFrameLog(); }
    // The device stage of s_diffuseMapSampler plus the offset in a depth-restore shader.
    static uint32_t Stage(int mode, uint32_t offset) {
        return uint32_t(DepthRestoreShader[mode]->pixelConstants.GetSamplerIndex(GetShaderConstantId("s_diffuseMapSampler"),
                                                                              offset));
    }
    uint32_t Sampler(uint32_t stage, uint32_t type) {
        uint32_t v = 0;
        MainDevice.device->GetSamplerState(stage, type, &v);
        return v;
    }
};

TEST_F(ScreenLayerPasses, LayersAreAQuarterOfTheFirstBackBufferSize) {
    struct Case { uint32_t w, h, layerW, layerH; };
    for (const Case& c : {Case{1280, 720, 320, 180}, Case{1366, 768, 341, 192}}) {
        ResetScreenLayers();
        MainDevice.presentParameters.backBufferWidth = c.w;
        MainDevice.presentParameters.backBufferHeight = c.h;
        CreateScreenLayers();
        EXPECT_EQ(ScreenLayersCreated, 1);
        for (ScreenLayer& layer : ScreenLayers) {
            const KLTextureDescription& d = layer.texture.GetDescription();
            EXPECT_EQ(d.width, c.layerW);
            EXPECT_EQ(d.height, c.layerH);
            EXPECT_EQ(d.format, kGfxFmtA8R8G8B8);
            EXPECT_EQ(d.levels, 1u);
            EXPECT_EQ(d.poolKey, kTexturePoolKeyOwn);
            EXPECT_NE(layer.texture.GetTexture(), nullptr);
        }
        EXPECT_NE(ScreenLayers[0].texture.GetTexture(), ScreenLayers[1].texture.GetTexture());
        // The back buffer grows: the layers keep their first size.
        MainDevice.presentParameters.backBufferWidth = 1920;
        MainDevice.presentParameters.backBufferHeight = 1080;
        CreateScreenLayers();
        EXPECT_EQ(ScreenLayers[0].texture.GetDescription().width, c.layerW);
    }
}

TEST_F(ScreenLayerPasses, CompositeDrawsTheLayerOnlyInModesZeroAndOne) {
    CreateScreenLayers();
    struct Case { int32_t mode; bool drawn; uint32_t src, dest; };
    for (const Case& c : {Case{0, true, kGfxBlendOne, kGfxBlendInvSrcAlpha}, Case{1, true, kGfxBlendOne, kGfxBlendOne},
                          Case{2, false, 0, 0}, Case{-1, false, 0, 0}}) {
        SCOPED_TRACE(c.mode);
        NewFrame();
        SetRenderStateCached(kGfxRsColorWriteEnable, 5);
        CompositeScreenLayer(c.mode, ScreenLayers[0]);
        if (!c.drawn) {
            EXPECT_TRUE(Log().empty());
            EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable), 5u) << "not even the mask changes";
            continue;
        }
        ASSERT_EQ(Log().size(), 1u);
        EXPECT_EQ(Log()[0].colourWriteEnable[0], 7u) << "destination alpha is not written";
        EXPECT_EQ(Log()[0].alphaBlendEnable, 1u);
        EXPECT_EQ(Log()[0].srcBlend, c.src);
        EXPECT_EQ(Log()[0].destBlend, c.dest);
        EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable), 15u);
    }
}

// Each flag word as the draw saw it: the shader's mode, the colour mask, the depth writes; the states come back.
TEST_F(ScreenLayerPasses, DepthRestoreFlagsChooseWhatIsCopied) {
    KLTextureObject colour(Describe(64, 48, kGfxFmtA8R8G8B8));
    KLTextureObject depth(Describe(64, 48, kGfxFmtD24S8));
    struct Case { int32_t flags; int mode; uint32_t colourWrite, zWrite; };
    for (const Case& c : {Case{1, 0, 15, 0}, Case{2, 1, 0, 1}, Case{3, 0, 15, 1}, Case{9, 0, 15, 0}}) {
        SCOPED_TRACE(c.flags);
        NewFrame();
        SetRenderStateCached(kGfxRsZFunc, kGfxCmpLess);
        SetRenderStateCached(kGfxRsZWriteEnable, 0);
        SetRenderStateCached(kGfxRsColorWriteEnable, 3);
        SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
        MainDevice.device->SetSamplerState(Stage(0, 1), kGfxSampMinFilter, kGfxFilterNoneTex);
        DepthRestorePass(c.flags, &colour, &depth, 1);
        ASSERT_EQ(Log().size(), 1u);
        const GfxDrawRecord& d = Log()[0];
        EXPECT_EQ(d.pixelShader, DepthRestoreShader[c.mode]->PixelShader());
        EXPECT_EQ(d.zFunc, kGfxCmpAlways);
        EXPECT_EQ(d.zEnable, 1u);
        EXPECT_EQ(d.colourWriteEnable[0], c.colourWrite);
        EXPECT_EQ(d.zWriteEnable, c.zWrite);
        EXPECT_EQ(d.alphaBlendEnable, 0u);
        EXPECT_EQ(d.kind, uint32_t(GfxDrawRecord::kDrawUp));
        EXPECT_EQ(d.primitiveCount, 2u);
        // Half a texel of the colour texture off: x by -1/64, y by +1/48.
        ASSERT_EQ(d.upVertices.size(), 80u);
        float first[2];
        std::memcpy(first, d.upVertices.data(), 8);
        EXPECT_FLOAT_EQ(first[0], -1 - 1.0f / 64);
        EXPECT_FLOAT_EQ(first[1], -1 + 1.0f / 48);
        if (c.flags & kRestoreColour) {
            EXPECT_EQ(Sampler(Stage(c.mode, 1), kGfxSampMinFilter), c.flags & kRestoreLinear ? kGfxFilterLinearTex : kGfxFilterPointTex);
        }
        EXPECT_EQ(GetRenderStateCache(kGfxRsZFunc), kGfxCmpLess);
        EXPECT_EQ(GetRenderStateCache(kGfxRsZWriteEnable), 0u);
        EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable), 3u);
        EXPECT_EQ(GetRenderStateCache(kGfxRsAlphaBlendEnable), 1u);
    }
    // A required texture missing: nothing at all.
    NewFrame();
    DepthRestorePass(kRestoreDepth, &colour, nullptr, 1);
    DepthRestorePass(kRestoreColour, nullptr, &depth, 1);
    EXPECT_TRUE(Log().empty());
}

TEST_F(ScreenLayerPasses, StatesNeverSetAreNotWrittenBackAndTheZFunctionComesBackLessEqual) {
    KLTextureObject colour(Describe(16, 16, kGfxFmtA8R8G8B8));
    KLTextureObject depth(Describe(16, 16, kGfxFmtD24S8));
    SetRenderStateCache(kGfxRsZFunc, kRenderStateUnset);
    SetRenderStateCache(kGfxRsZWriteEnable, kRenderStateUnset);
    DepthRestorePass(kRestoreColour | kRestoreDepth, &colour, &depth, 0);
    EXPECT_EQ(GetRenderStateCache(kGfxRsZWriteEnable), 1u) << "keeps what the pass set";
    EXPECT_EQ(GetRenderStateCache(kGfxRsZFunc), 4u);
}

TEST_F(ScreenLayerPasses, ALayerBeginsOverTheSceneDepthAndNotWithoutASceneColour) {
    CreateScreenLayers();
    KLRenderTarget bare;
    NewFrame();
    SetRenderStateCached(kGfxRsColorWriteEnable, 15);
    BeginScreenLayer(bare, ScreenLayers[0]);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(ScreenLayers[0].target.GetNesting(), 0u);

    KLTextureObject sceneColour(Describe(64, 48, kGfxFmtA8R8G8B8));
    KLTextureObject sceneDepth(Describe(64, 48, kGfxFmtD24S8));
    KLRenderTarget scene;
    scene.SetColourTexture(0, &sceneColour, 0);
    scene.SetDepthTexture(sceneDepth);
    SetRenderStateCached(kGfxRsZFunc, kGfxCmpLessEqual);
    BeginScreenLayer(scene, ScreenLayers[0]);
    ASSERT_EQ(Log().size(), 1u);
    const GfxDrawRecord& d = Log()[0];
    EXPECT_EQ(d.pixelShader, DepthRestoreShader[1]->PixelShader());
    EXPECT_EQ(d.colourWriteEnable[0], 0u);
    EXPECT_EQ(d.zFunc, kGfxCmpAlways);
    EXPECT_EQ(d.zWriteEnable, 1u);
    EXPECT_EQ(d.renderTarget0, ScreenLayers[0].target.GetColourSurface(0));
    ASSERT_NE(d.depthStencil, nullptr);
    GfxSurfaceDesc own;
    static_cast<GfxSurface*>(const_cast<void*>(d.depthStencil))->GetDesc(&own);
    EXPECT_EQ(own.format, kGfxFmtD24S8);
    EXPECT_EQ(own.width, ScreenLayers[0].texture.GetDescription().width);
    EXPECT_EQ(Sampler(Stage(1, 0), kGfxSampMagFilter), kGfxFilterPointTex);
    EXPECT_EQ(Sampler(Stage(1, 1), kGfxSampMagFilter), kGfxFilterLinearTex);
    EXPECT_EQ(ScreenLayers[0].target.GetNesting(), 1u) << "the caller ends the layer";
    EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable), 15u);
    EXPECT_EQ(GetRenderStateCache(kGfxRsZFunc), kGfxCmpLessEqual);
    ScreenLayers[0].target.End(0);
}

TEST_F(ScreenLayerPasses, TextureObjectAssignmentAndDescriptions) {
    KLTextureObject a(Describe(8, 8, kGfxFmtA8R8G8B8));
    const int32_t handle = a.GetTextureHandle();
    ASSERT_NE(handle, 0);
    KLTextureObject& self = a;
    a = self;
    EXPECT_EQ(a.GetTextureHandle(), handle) << "self-assignment keeps the handle";
    // Assigned another texture: the next handle is registered afresh and names that texture.
    KLTextureObject b(Describe(4, 4, kGfxFmtA8R8G8B8));
    a = b;
    EXPECT_EQ(a.GetTexture(), b.GetTexture());
    EXPECT_EQ(a.GetDescription().width, 4u);
    EXPECT_EQ(a.GetDeviceUserId(), b.GetDeviceUserId());
    const int32_t again = a.GetTextureHandle();
    ASSERT_NE(again, 0);
    EXPECT_EQ(KLTextureManager::GetEntry(again)->texture, b.GetTexture());

    KLTextureDescription d;
    std::strcpy(d.nameBuffer, "old");
    d.fileName = d.nameBuffer;
    d.reserved = 9;
    struct Case { int32_t source; uint32_t stored; };
    for (const Case& c : {Case{5, 0}, Case{2, 0}, Case{1, 1}, Case{0, 0}}) {
        SetTextureDescription(&d, c.source, 32, 16, int32_t(kGfxFmtR32F), 1, 7);
        EXPECT_EQ(d.source, c.stored) << c.source;
    }
    EXPECT_EQ(d.poolKey, kTexturePoolKeyOwn);
    EXPECT_EQ(d.reserved, 0u);
    EXPECT_EQ(d.multiSample, 7u);
    EXPECT_EQ(d.fileName, nullptr);
    EXPECT_EQ(d.nameBuffer[0], 0);
    SetTextureDescription(&d, 0, 32, 16, int32_t(kGfxFmtR32F), 1, 7);
    KLTextureObject made(d);
    EXPECT_EQ(made.GetDescription().multiSample, 0u) << "creation clears the spare word";
    EXPECT_NE(made.GetTexture(), nullptr);
    KLTextureObject empty;
    EXPECT_EQ(empty.GetDescription().source, uint32_t(kTexSourceNone));
    EXPECT_EQ(empty.GetDescription().poolKey, kTexturePoolKeyOwn);
    KLDualTextureTarget dual;
    EXPECT_EQ(dual.lastSource, nullptr);
    EXPECT_FALSE(dual.textures[0].HasFormat());
}

// The game's scene-target passes: nothing while the layers have no draw callback; with one, the layer is drawn
// over the scene depth, ended, and composited back.
TEST_F(ScreenLayerPasses, SceneTargetPassesDriveTheLayersThroughTheirCallbacks) {
    NewFrame();
    BeginSceneTargetPass(1);
    ApplySceneTargetPass(1);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(ScreenLayersCreated, 0);

    static int calls[2];
    calls[0] = calls[1] = 0;
    ScreenLayerDrawCallbacks.drawLayer1 = [](void* layer, int32_t pass, int32_t) {
        ++calls[pass == 2 ? 0 : 1];
        if (pass == 2) {
            EXPECT_EQ(layer, &ScreenLayers[1]);
        }
        EXPECT_EQ(CurrentScreenLayer, pass == 2 ? 1 : 2);
    };
    const int32_t quality = PARTICLEQUALITY;
    PARTICLEQUALITY = 1;
    BeginSceneTarget();
    BeginSceneTargetPass(1);
    EXPECT_EQ(ScreenLayersCreated, 1);
    EXPECT_EQ(CurrentScreenLayer, 2);
    EXPECT_EQ(ScreenLayers[1].target.GetNesting(), 0u);
    ApplySceneTargetPass(1);
    EndSceneTarget();
    PARTICLEQUALITY = quality;
    EXPECT_EQ(calls[0], 1);
    EXPECT_EQ(calls[1], 1) << "the full-size pass";
}

}  // namespace

namespace {

// On OpenGL: what the depth restore leaves in the colour of its target for each flag word, the depth it writes
// taken from the later draw that the depth test lets through.
class DepthRestoreGl : public LightingTest {
protected:
    static KLTextureDescription Describe(uint32_t w, uint32_t h, uint32_t format) {
        KLTextureDescription d;
        SetTextureDescription(&d, kTexSourceParameters, int32_t(w), int32_t(h), int32_t(format), 1, 0);
        return d;
    }
    static std::vector<uint32_t> Pixels(KLTextureObjectBase& t) {
        std::vector<uint32_t> out;
        GfxSurface* s = nullptr;
        if (t.GetSurface(0, &s) != kGfxOk) return out;
        GfxSurfaceDesc d;
        s->GetDesc(&d);
        GfxSurface* copy = nullptr;
        MainDevice.device->CreateOffscreenPlainSurface(d.width, d.height, d.format, kGfxPoolSystemMem, &copy);
        if (copy && MainDevice.device->GetRenderTargetData(s, copy) == kGfxOk) {
            GfxLockedRect r;
            if (copy->LockRect(&r, nullptr, kGfxLockReadOnly) == kGfxOk) {
                for (uint32_t y = 0; y < d.height; ++y)
                    for (uint32_t x = 0; x < d.width; ++x)
                        out.push_back(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(r.bits) + y * r.pitch)[x]);
                copy->UnlockRect();
            }
        }
        if (copy) copy->Release();
        s->Release();
        return out;
    }
};

TEST_F(DepthRestoreGl, ColourOnlyDepthOnlyBothAndLinear) {
    StopRenderer();
    GfxSystem* gl = GfxCreateGlSystem(nullptr);
    if (!gl) {
        StartRenderer(nullptr);
        GTEST_SKIP() << "no OpenGL context";
    }
    StartRenderer(gl);
    ASSERT_EQ(KLShaderBuilder::Initialise(), 1);
    ASSERT_NE(DepthRestoreShader[0], nullptr);
    constexpr uint32_t kEdge = 8;
    // The colour source: a 4 x 4 texture, red on the left half, blue on the right.
    KLTextureObject colour(Describe(4, 4, kGfxFmtA8R8G8B8));
    GfxSurface* s = nullptr;
    ASSERT_EQ(colour.GetSurface(0, &s), kGfxOk);
    const GfxRect left{0, 0, 2, 4}, right{2, 0, 4, 4};
    MainDevice.device->ColorFill(s, &left, 0xFFFF0000u);
    MainDevice.device->ColorFill(s, &right, 0xFF0000FFu);
    s->Release();
    // The depth source: cleared to 0.25 through a target of its own.
    KLTextureObject depth(Describe(kEdge, kEdge, kGfxFmtD24S8));
    KLTextureObject scratch(Describe(kEdge, kEdge, kGfxFmtA8R8G8B8));
    {
        KLRenderTarget t;
        t.SetColourTexture(0, &scratch, 0);
        t.SetDepthTexture(depth);
        KLClearRecord clear;
        clear.flags = kClearDepth;
        clear.depth = 0.25f;
        t.Begin(clear);
        t.End(0);
    }
    struct Case { int32_t flags; bool colourCopied; bool depthCopied; };
    for (const Case& c : {Case{1, true, false}, Case{2, false, true}, Case{3, true, true}, Case{9, true, false}}) {
        SCOPED_TRACE(c.flags);
        KLTextureObject out(Describe(kEdge, kEdge, kGfxFmtA8R8G8B8));
        KLTextureObject outDepth(Describe(kEdge, kEdge, kGfxFmtD24S8));
        KLRenderTarget target;
        target.SetColourTexture(0, &out, 0);
        target.SetDepthTexture(outDepth);
        KLClearRecord clear;
        clear.flags = kClearColour | kClearDepth;
        clear.colour[3] = 1.0f;
        target.Begin(clear);
        DepthRestorePass(c.flags, &colour, &depth, 1);
        // A white quad at depth 0.5 under less-equal: drawn only where the depth stayed 1.
        SetRenderStateCached(kGfxRsZEnable, 1);
        SetRenderStateCached(kGfxRsZFunc, kGfxCmpLessEqual);
        SetRenderStateCached(kGfxRsColorWriteEnable, 15);
        KLShaderBuilder::BindShader(MainDevice.device, SpriteShader);
        DrawScreenQuad(0, 0, 640, 240, 0.5f, 0, 0xFFFFFFFFu, 0, 0, 1, 1, kQuadOpaque | kQuadDefaultTexture);
        target.End(0);
        const std::vector<uint32_t> px = Pixels(out);
        ASSERT_EQ(px.size(), size_t(kEdge * kEdge));
        // Bottom half: the copied colour or black.
        const uint32_t bottomLeft = px[6 * kEdge + 1] & 0xFFFFFFu, bottomRight = px[6 * kEdge + 6] & 0xFFFFFFu;
        EXPECT_EQ(bottomLeft, c.colourCopied ? 0xFF0000u : 0u);
        EXPECT_EQ(bottomRight, c.colourCopied ? 0x0000FFu : 0u);
        // Top half: white where the depth stayed 1, the restore's colour where the copied 0.25 held the quad off.
        const uint32_t top = px[1 * kEdge + 1] & 0xFFFFFFu;
        EXPECT_EQ(top == 0xFFFFFFu, !c.depthCopied) << std::hex << top;
        // Point filtering gives only the two colours; the linear copy mixes them at the seam.
        bool mixed = false;
        for (uint32_t x = 0; x < kEdge; ++x) {
            const uint32_t p = px[6 * kEdge + x] & 0xFFFFFFu;
            mixed |= p != 0xFF0000u && p != 0x0000FFu && p != 0u;
        }
        EXPECT_EQ(mixed, c.flags == 9);
    }
}

}  // namespace
