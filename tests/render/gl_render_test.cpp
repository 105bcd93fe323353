// The renderer on the OpenGL backend (EGL surfaceless; skipped where no context can be made): the loading screen
// reaches the front buffer, a shader the builder makes from fragment files draws, and the demo's skinning
// fragment moves a skinned quad where its bone palette puts it.
#include "tests/render/shader/shader_fixture.h"

#include <cstring>
#include <filesystem>

#include "render/device_user.h"
#include "render/render_target.h"
#include "render/scene_targets.h"
#include "render/texture_table.h"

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
    // The 64 x 48 back buffer's pixels (A8R8G8B8), row by row; empty when it cannot be read.
    std::vector<uint32_t> ReadBackBuffer() {
        GfxDevice* device = MainDevice.device;
        GfxSurface* copy = nullptr;
        std::vector<uint32_t> pixels;
        if (device->CreateOffscreenPlainSurface(64, 48, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &copy) != kGfxOk) return pixels;
        GfxLockedRect r;
        if (device->GetRenderTargetData(MainDevice.savedBackBuffer, copy) == kGfxOk &&
            copy->LockRect(&r, nullptr, kGfxLockReadOnly) == kGfxOk) {
            pixels.resize(64 * 48);
            for (uint32_t y = 0; y < 48; ++y)
                std::memcpy(&pixels[y * 64], static_cast<uint8_t*>(r.bits) + size_t(y) * r.pitch, 64 * 4);
            copy->UnlockRect();
        }
        copy->Release();
        return pixels;
    }
};

// Texel (0, 0) of a render texture (A8R8G8B8), read back through a system-memory surface.
uint32_t GlTexel(KLTextureObjectBase& texture) {
    GfxDevice* device = MainDevice.device;
    GfxSurface* level = nullptr;
    GfxSurface* copy = nullptr;
    if (texture.GetSurface(0, &level) != kGfxOk) return 0xDEADu;
    const KLTextureDescription& d = texture.GetDescription();
    uint32_t v = 0xDEADu;
    GfxLockedRect rect;
    if (device->CreateOffscreenPlainSurface(d.width, d.height, d.format, kGfxPoolSystemMem, &copy) == kGfxOk &&
        device->GetRenderTargetData(level, copy) == kGfxOk && copy->LockRect(&rect, nullptr, kGfxLockReadOnly) == kGfxOk) {
        std::memcpy(&v, rect.bits, 4);
        copy->UnlockRect();
    }
    if (copy) copy->Release();
    level->Release();
    return v;
}

// The target's colour slot 0 draws into the texture's own level (no surface copied at the end).
bool DrawsIntoTexture(const KLRenderTargetBase& target, KLTextureObjectBase& texture) {
    GfxSurface* level = nullptr;
    if (texture.GetSurface(0, &level) != kGfxOk) return false;
    const bool same = level == target.GetColourSurface(0);
    level->Release();
    return same;
}

KLClearRecord ClearTo(uint32_t argb) {
    KLClearRecord clear;
    clear.flags = kClearColour;
    for (int i = 0; i < 3; ++i) clear.colour[i] = float((argb >> (16 - 8 * i)) & 0xFF) / 255.0f;
    clear.colour[3] = float(argb >> 24) / 255.0f;
    return clear;
}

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
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    ASSERT_EQ(pixels.size(), size_t(64 * 48));
    for (uint32_t y : {0u, 24u, 47u})
        for (uint32_t x : {0u, 31u, 63u}) EXPECT_EQ(pixels[y * 64 + x] & 0xFFFFFFu, 0xFF8040u) << x << "," << y;
}

// A skinned vertex as the skin vertex format lays it out: position, normal, four 16-bit bone indices, four weights.
struct SkinnedVertex {
    float pos[3];
    float normal[3];
    int16_t bones[4];
    float weights[4];
};
static_assert(sizeof(SkinnedVertex) == 48);

TEST_F(GlRendererTest, SkinningFragmentPlacesAQuadWhereItsPaletteMovesIt) {
    for (const char* name : {"blending.frg", "position_transform.frg", "write_colour.frg", "vertex_fragments_h.fx",
                             "pixel_fragments_h.fx"})
        std::filesystem::copy_file(std::filesystem::path(QENTARA_DEMO_DATA "/fragments/windows") / name,
                                   m_dir / "fragments" / "windows" / name,
                                   std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(KLShaderBuilder::LoadVertexHeader("vertex_fragments_h.fx"), 1);
    ASSERT_EQ(KLShaderBuilder::LoadPixelHeader("pixel_fragments_h.fx"), 1);
    ShaderKey key = Key({"blending.frg", "position_transform.frg", "write_colour.frg"});
    KLCompiledShader* shader = KLShaderBuilder::FindOrCreateShader(key);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->VertexShader(), nullptr);
    const int32_t bones = shader->vertexConstants.GetRegister(GetShaderConstantId("g_bones"), nullptr);
    const int32_t wvp = shader->vertexConstants.GetRegister(GetShaderConstantId("g_wvp"), nullptr);
    ASSERT_GE(bones, 0);
    ASSERT_GE(wvp, 0);

    GfxDevice* device = MainDevice.device;
    ASSERT_EQ(device->SetRenderTarget(0, MainDevice.savedBackBuffer), kGfxOk);
    device->SetDepthStencilSurface(nullptr);
    device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(KLShaderBuilder::BindShader(device, shader), 1);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device->SetVertexShaderConstantF(uint32_t(wvp), identity, 4);
    // Three palette bones, each three registers (the columns of its row-vector matrix): bone 0 throws a vertex
    // far off (it is named by the unused index slots, whose weights are 0), bones 1 and 2 move it right by 1.0
    // and 1.4 and down by 0.2 and 0.6, so a vertex shared half and half moves by (1.2, -0.4).
    const float shifts[3][2] = {{-5.0f, 5.0f}, {1.0f, -0.2f}, {1.4f, -0.6f}};
    for (int b = 0; b < 3; ++b) {
        const float rows[12] = {1, 0, 0, shifts[b][0], 0, 1, 0, shifts[b][1], 0, 0, 1, 0};
        device->SetVertexShaderConstantF(uint32_t(bones + 3 * b), rows, 3);
    }
    const GfxVertexElement elements[] = {{0, 0, kGfxDeclFloat3, 0, kGfxUsagePosition, 0},
                                         {0, 12, kGfxDeclFloat3, 0, kGfxUsageNormal, 0},
                                         {0, 24, kGfxDeclShort4, 0, kGfxUsageBlendIndices, 0},
                                         {0, 32, kGfxDeclFloat4, 0, kGfxUsageBlendWeight, 0},
                                         kGfxDeclEnd};
    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), kGfxOk);
    device->SetVertexDeclaration(decl);
    device->SetRenderState(kGfxRsZEnable, 0);
    device->SetRenderState(kGfxRsCullMode, kGfxCullNone);
    // The quad's bind place: x -0.9..-0.5, y 0.1..0.5 (clip space); moved: x 0.3..0.7, y -0.3..0.1.
    SkinnedVertex quad[4];
    const float corners[4][2] = {{-0.9f, 0.5f}, {-0.5f, 0.5f}, {-0.9f, 0.1f}, {-0.5f, 0.1f}};
    for (int i = 0; i < 4; ++i) quad[i] = {{corners[i][0], corners[i][1], 0.5f}, {0, 0, -1}, {1, 2, 0, 0}, {0.5f, 0.5f, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof quad[0]), kGfxOk);
    device->SetVertexDeclaration(nullptr);
    decl->Release();

    const std::vector<uint32_t> pixels = ReadBackBuffer();
    ASSERT_EQ(pixels.size(), size_t(64 * 48));
    // Clip x maps to column (x + 1) * 32, clip y to row (1 - y) * 24.
    auto at = [&](float x, float y) { return pixels[uint32_t((1 - y) * 24) * 64 + uint32_t((x + 1) * 32)] & 0xFFFFFFu; };
    EXPECT_EQ(at(0.5f, -0.1f), 0xFFFFFFu) << "the moved quad";
    EXPECT_EQ(at(-0.7f, 0.3f), 0u) << "the bind place";
    EXPECT_EQ(at(0.2f, -0.1f), 0u) << "left of the moved quad";
    EXPECT_EQ(at(0.5f, 0.2f), 0u) << "above the moved quad";
}

// A target draws straight into its texture; a pass that reads the texture while the target draws (bound before the
// begin, bound after it, or resolved into) gets what the texture held, and the target's end copies the rest in.
TEST_F(GlRendererTest, RenderTargetsDrawIntoTheirTexturesAndAReadSeesWhatWasDrawnBeforeIt) {
    constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;
    GfxDevice* device = MainDevice.device;
    KLTextureDescription d;
    d.width = 16;
    d.height = 8;
    d.format = kGfxFmtA8R8G8B8;
    d.levels = 1;
    d.source = kTexSourceParameters;
    KLTextureObject texture(d);
    KLRenderTarget target;
    target.SetColourTexture(0, &texture, 0);
    const uint32_t pooled = RenderSurfacePool().GetCount();

    ASSERT_EQ(target.Begin(ClearTo(kRed)), kGfxOk);
    EXPECT_TRUE(DrawsIntoTexture(target, texture));
    EXPECT_EQ(GlTexel(texture), kRed) << "drawn straight into the texture";
    target.End(0);
    EXPECT_EQ(GlTexel(texture), kRed);
    EXPECT_EQ(RenderSurfacePool().GetCount(), pooled) << "no pooled surface";

    enum Read { kBoundBeforeBegin, kBoundAfterBegin, kResolvedIntoItself };
    for (Read read : {kBoundBeforeBegin, kBoundAfterBegin, kResolvedIntoItself}) {
        SCOPED_TRACE(int(read));
        KLRenderTarget pass;  // a target of its own: a read while it drew stays with it
        pass.SetColourTexture(0, &texture, 0);
        // Red before the pass; the pass clears green, the read comes, then it clears blue.
        if (read == kBoundBeforeBegin) KLTextureManager::BindDeviceTexture(0, texture.GetTexture());
        ASSERT_EQ(pass.Begin(ClearTo(kGreen)), kGfxOk);
        EXPECT_EQ(DrawsIntoTexture(pass, texture), read != kBoundBeforeBegin);
        GfxViewport viewport{0, 0, 8, 4, 0.0f, 1.0f};  // the clear below fills it, texel (0, 0) included
        device->SetViewport(&viewport);
        if (read == kBoundAfterBegin) KLTextureManager::BindDeviceTexture(0, texture.GetTexture());
        if (read == kResolvedIntoItself) {
            KLTextureObjectBase* slots[4] = {&texture, nullptr, nullptr, nullptr};
            pass.ResolveSurfaces(slots, nullptr);
        }
        EXPECT_FALSE(DrawsIntoTexture(pass, texture));
        EXPECT_EQ(GlTexel(texture), read == kBoundBeforeBegin ? kRed : kGreen) << "what the read sees";
        GfxViewport kept;
        ASSERT_EQ(device->GetViewport(&kept), kGfxOk);
        EXPECT_EQ(kept.width, 8u) << "the pass keeps its viewport";
        EXPECT_EQ(kept.height, 4u);
        device->Clear(0, nullptr, kGfxClearTarget, kBlue, 1.0f, 0);
        EXPECT_EQ(GlTexel(texture), read == kBoundBeforeBegin ? kRed : kGreen) << "until the end";
        pass.End(0);
        EXPECT_EQ(GlTexel(texture), kBlue) << "the end copies the rest in";
        ASSERT_EQ(pass.Begin(ClearTo(kRed)), kGfxOk);
        EXPECT_EQ(DrawsIntoTexture(pass, texture), read != kBoundAfterBegin)
            << "the next pass draws into the texture again, unless a read came while it drew there";
        pass.End(0);
        EXPECT_EQ(GlTexel(texture), kRed);
    }

    // Two begun targets drawing into one texture move to one surface together when it is read.
    KLRenderTarget first, second;
    first.SetColourTexture(0, &texture, 0);
    second.SetColourTexture(0, &texture, 0);
    ASSERT_EQ(first.Begin(ClearTo(kGreen)), kGfxOk);
    ASSERT_EQ(second.Begin(KLClearRecord{}), kGfxOk);
    EXPECT_TRUE(DrawsIntoTexture(first, texture));
    EXPECT_TRUE(DrawsIntoTexture(second, texture));
    KLTextureManager::BindDeviceTexture(0, texture.GetTexture());
    EXPECT_NE(second.GetColourSurface(0), nullptr);
    EXPECT_EQ(second.GetColourSurface(0), first.GetColourSurface(0));
    device->Clear(0, nullptr, kGfxClearTarget, kBlue, 1.0f, 0);
    second.End(0);
    EXPECT_EQ(GlTexel(texture), kBlue);
    first.End(0);
    KLTextureManager::BindDeviceTexture(0, nullptr);

    // A read while another target is bound leaves a begun target drawing into its texture; bound again while the
    // texture is still bound for reading, it draws elsewhere from then on.
    KLTextureDescription od = d;
    KLTextureObject otherTexture(od);
    KLRenderTarget other, later;  // later: no read has come while it drew
    later.SetColourTexture(0, &texture, 0);
    other.SetColourTexture(0, &otherTexture, 0);
    ASSERT_EQ(later.Begin(ClearTo(kGreen)), kGfxOk);
    ASSERT_EQ(other.Begin(ClearTo(kRed)), kGfxOk);
    other.End(0);  // its end unbinds what it read; the device keeps its surface
    KLTextureManager::BindDeviceTexture(0, texture.GetTexture());
    EXPECT_TRUE(DrawsIntoTexture(later, texture)) << "read while another target's surface was bound";
    ASSERT_EQ(later.Begin(KLClearRecord{}), kGfxOk);  // an inner begin binds it again
    EXPECT_FALSE(DrawsIntoTexture(later, texture)) << "its texture is still bound for reading";
    EXPECT_EQ(GlTexel(texture), kGreen) << "what it drew before";
    device->Clear(0, nullptr, kGfxClearTarget, kBlue, 1.0f, 0);
    EXPECT_EQ(GlTexel(texture), kGreen);
    later.End(0);
    later.End(0);
    EXPECT_EQ(GlTexel(texture), kBlue) << "the end copies the rest in";
    KLTextureManager::BindDeviceTexture(0, nullptr);

    // The scene behind a pass is a copy of its own: the target keeps drawing into its texture. Taken once a frame,
    // a later call sees the first copy.
    ASSERT_EQ(target.Begin(ClearTo(kGreen)), kGfxOk);
    const uint32_t copies = SceneBehindCopies();
    KLTextureObjectBase* behind = CopySceneBehind(target, true);
    ASSERT_NE(behind, nullptr);
    EXPECT_NE(behind, static_cast<KLTextureObjectBase*>(&texture));
    EXPECT_EQ(GlTexel(*behind), kGreen);
    KLTextureManager::BindDeviceTexture(0, behind->GetTexture());
    EXPECT_TRUE(DrawsIntoTexture(target, texture)) << "reading the copy moves nothing";
    device->Clear(0, nullptr, kGfxClearTarget, kBlue, 1.0f, 0);
    EXPECT_EQ(CopySceneBehind(target, true), behind);
    EXPECT_EQ(GlTexel(*behind), kGreen) << "once a frame: the first copy";
    EXPECT_EQ(SceneBehindCopies(), copies + 1);
    EXPECT_EQ(CopySceneBehind(target, false), behind);
    EXPECT_EQ(GlTexel(*behind), kBlue) << "every call: a new copy";
    EXPECT_TRUE(DrawsIntoTexture(target, texture));
    KLTextureManager::BindDeviceTexture(0, nullptr);
    target.End(0);
    ReleaseScaledScene();
    other.ReleaseDeviceObjects(1);
    later.ReleaseDeviceObjects(1);
    target.ReleaseDeviceObjects(1);
    first.ReleaseDeviceObjects(1);
    second.ReleaseDeviceObjects(1);
    RenderSurfacePool().ReleaseDeviceObjects(1);
}

} // namespace
