// The renderer on the OpenGL backend (EGL surfaceless; skipped where no context can be made): the loading screen
// reaches the front buffer, and a shader the builder makes from fragment files draws.
#include "tests/render/shader/shader_fixture.h"

#include <cstring>

#include "render/device_user.h"

namespace {

class GlRendererTest : public ShaderBuilderTest {
protected:
    void SetUp() override {
        RendererSystem = GfxCreateGlSystem(nullptr);
        if (!RendererSystem) GTEST_SKIP() << "no OpenGL context can be made on this machine";
        ShaderBuilderTest::SetUp();
    }
    void TearDown() override {
        if (!RendererSystem) return;
        ShaderBuilderTest::TearDown();
        RendererSystem->Release();
        RendererSystem = nullptr;
    }
};

uint32_t Rgb(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
    const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

TEST_F(GlRendererTest, LoadingScreenReachesTheFrontBuffer) {
    EXPECT_EQ(MainDevice.device->GetInspection(), nullptr);
    DrawLoadingScreen(3, 6);
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(GfxReadFrontBuffer(MainDevice.device, &rgba, &w, &h), kGfxOk);
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 48u);
    // 64 x 48: the background's band covers rows 20..28; progress frame 3 lies at 8..13 x 22..25.
    EXPECT_EQ(Rgb(rgba, w, 2, 2), 0x101018u);
    EXPECT_EQ(Rgb(rgba, w, 40, 24), 0x202838u);
    EXPECT_EQ(Rgb(rgba, w, 9, 23), 0x30A0E0u);
    ReleaseLoadingScreen();
}

TEST_F(GlRendererTest, BuilderShaderDrawsAFullScreenQuad) {
    WriteFragmentFile("pass.frg", FragmentImage({"Pass",
                                                 {{kEntryInput, "pos", "pos", "float4", "", "", "POSITION"},
                                                  {kEntryOutput, "hPos", "hPos", "float4", "", "", "POSITION"}},
                                                 "void Pass( float4 p, out float4 h ) { h = p; }"},
                                                {}));
    WriteFragmentFile("tint.frg", FragmentImage({}, {"Tint",
                                                     {{kEntryLocal, "colour", "", "float4", "", " = float4( 1.0f, 0.5f, 0.25f, 1.0f )", "", 0},
                                                      {kEntryOutput, "colour", "colour", "float4", "", "", "COLOR0"}},
                                                     "void Tint( inout float4 c ) { c = saturate( c ); }"}));
    ShaderKey key = Key({"pass.frg", "tint.frg"});
    KLCompiledShader* shader = KLShaderBuilder::FindOrCreateShader(key);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->VertexShader(), nullptr);
    ASSERT_NE(shader->PixelShader(), nullptr);
    GfxDevice* device = MainDevice.device;
    GfxSurface* back = MainDevice.savedBackBuffer;
    ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
    device->SetDepthStencilSurface(nullptr);
    device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(KLShaderBuilder::BindShader(device, shader), 1);
    const GfxVertexElement elements[] = {{0, 0, kGfxDeclFloat4, 0, kGfxUsagePosition, 0}, kGfxDeclEnd};
    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), kGfxOk);
    device->SetVertexDeclaration(decl);
    device->SetRenderState(kGfxRsZEnable, 0);
    device->SetRenderState(kGfxRsCullMode, kGfxCullNone);
    const float quad[4][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}, {1, -1, 0, 1}};
    ASSERT_EQ(device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof quad[0]), kGfxOk);
    device->SetVertexDeclaration(nullptr);
    decl->Release();
    GfxSurface* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 48, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &copy), kGfxOk);
    ASSERT_EQ(device->GetRenderTargetData(back, copy), kGfxOk);
    GfxLockedRect r;
    ASSERT_EQ(copy->LockRect(&r, nullptr, kGfxLockReadOnly), kGfxOk);
    for (uint32_t y : {0u, 24u, 47u})
        for (uint32_t x : {0u, 31u, 63u}) {
            uint32_t px;
            std::memcpy(&px, static_cast<uint8_t*>(r.bits) + size_t(y) * r.pitch + x * 4, 4);
            EXPECT_EQ(px & 0xFFFFFFu, 0xFF8040u) << x << "," << y;
        }
    copy->UnlockRect();
    copy->Release();
}

} // namespace
