// One suite of device-call sequences run on both backends. On the OpenGL backend (EGL surfaceless, Mesa's software
// rasteriser in CI) the pixels read back through the device are compared with values worked out from the inputs;
// the null backend, which computes clears and copies but rasterises nothing, is held to its recorded state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "app/core/console.h"
#include "platform/gfx/dds_file.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gfx_inspection.h"
#include "platform/gfx/shader_compiler.h"
#include "platform/gfx/texture_loader.h"

namespace {

constexpr uint32_t kSize = 32;

std::string g_console;
void CaptureConsole(int, const char* text, int) { g_console += text; }

// Clip-space quad corners as a strip, with texture coordinates: top-left, top-right, bottom-left, bottom-right.
struct QuadVertex {
    float x, y, z, w, u, v;
};
// Screen-space vertex (pretransformed) with a colour.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

const char kQuadVs[] =
    "struct VI { float4 p : POSITION; float2 uv : TEXCOORD0; };\n"
    "struct VO { float4 p : POSITION; float2 uv : TEXCOORD0; };\n"
    "VO main(VI i) { VO o; o.p = i.p; o.uv = i.uv; return o; }\n";
const char kColourPs[] = "float4 g_colour;\nfloat4 main() : COLOR0 { return g_colour; }\n";
const char kTexturePs[] =
    "sampler2D s_tex : register(s0);\nfloat4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s_tex, uv); }\n";

class Conformance : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (Gl()) {
            m_system = GfxCreateGlSystem(nullptr);
            if (!m_system) GTEST_SKIP() << "no OpenGL context can be made on this machine";
        } else {
            m_system = GfxCreateNullSystem();
        }
        GfxPresentParameters pp;
        pp.backBufferWidth = pp.backBufferHeight = kSize;
        pp.backBufferFormat = kGfxFmtA8R8G8B8;
        pp.enableAutoDepthStencil = 1;
        pp.autoDepthStencilFormat = kGfxFmtD24S8;
        ASSERT_EQ(m_system->CreateDevice(0, kGfxDevTypeHal, nullptr, 0, &pp, &m_device), kGfxOk);
        ASSERT_EQ(m_device->GetBackBuffer(0, 0, 0, &m_back), kGfxOk);
        EXPECT_EQ(m_device->GetInspection() == nullptr, Gl());
        const GfxVertexElement quad[] = {{0, 0, kGfxDeclFloat4, 0, kGfxUsagePosition, 0},
                                         {0, 16, kGfxDeclFloat2, 0, kGfxUsageTexCoord, 0}, kGfxDeclEnd};
        ASSERT_EQ(m_device->CreateVertexDeclaration(quad, &m_quadDecl), kGfxOk);
        m_device->SetRenderState(kGfxRsZEnable, 0);
        m_device->SetRenderState(kGfxRsCullMode, kGfxCullNone);
    }
    void TearDown() override {
        for (GfxUnknown* o : m_objects) o->Release();
        if (m_quadDecl) m_quadDecl->Release();
        if (m_back) m_back->Release();
        if (m_device) m_device->Release();
        if (m_system) m_system->Release();
        SetConsoleForwardHook(nullptr);
    }

    bool Gl() const { return GetParam(); }
    template <class T>
    T* Keep(T* o) {
        m_objects.push_back(o);
        return o;
    }
    const std::vector<GfxDrawRecord>& Log() { return m_device->GetInspection()->GetFrameLog(); }
    // A kSize x kSize default-pool texture of one level and that level's surface, both kept.
    GfxSurface* KeptTexture(uint32_t usage, uint32_t format, GfxTexture** texture) {
        *texture = nullptr;
        GfxSurface* surface = nullptr;
        EXPECT_EQ(m_device->CreateTexture(kSize, kSize, 1, usage, format, kGfxPoolDefault, texture), kGfxOk);
        if (!*texture) return nullptr;
        Keep(*texture);
        EXPECT_EQ((*texture)->GetSurfaceLevel(0, &surface), kGfxOk);
        return surface ? Keep(surface) : nullptr;
    }
    // Depth tested less-or-equal and written.
    void DepthWrites() {
        m_device->SetRenderState(kGfxRsZEnable, 1);
        m_device->SetRenderState(kGfxRsZWriteEnable, 1);
        m_device->SetRenderState(kGfxRsZFunc, kGfxCmpLessEqual);
    }

    GfxBlob* Compile(const char* src, const char* profile) {
        GfxBlob* code = nullptr;
        GfxBlob* errors = nullptr;
        EXPECT_EQ(D3DXCompileShader(src, uint32_t(std::strlen(src)), nullptr, nullptr, "main", profile, 0, &code,
                                    &errors, nullptr), kGfxOk)
            << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors) errors->Release();
        return code;
    }
    // A device shader from HLSL source, released with the fixture.
    template <class T>
    T* Shader(const char* src, const char* profile, GfxResult (GfxDevice::*create)(const uint32_t*, T**)) {
        GfxBlob* code = Compile(src, profile);
        T* s = nullptr;
        if (!code) return nullptr;
        EXPECT_EQ((m_device->*create)(static_cast<const uint32_t*>(code->GetBufferPointer()), &s), kGfxOk);
        code->Release();
        return s ? Keep(s) : nullptr;
    }
    GfxVertexShader* Vs(const char* src) { return Shader(src, "vs_3_0", &GfxDevice::CreateVertexShader); }
    GfxPixelShader* Ps(const char* src) { return Shader(src, "ps_3_0", &GfxDevice::CreatePixelShader); }
    void Colour(float r, float g, float b, float a) {
        const float c[4] = {r, g, b, a};
        m_device->SetPixelShaderConstantF(0, c, 1);
    }
    // A quad over ndc x0..x1, y0..y1 (y up), texture coordinates 0..1 from its top-left corner.
    void Quad(float x0 = -1, float y0 = -1, float x1 = 1, float y1 = 1, float z = 0.5f) {
        const QuadVertex v[4] = {{x0, y1, z, 1, 0, 0}, {x1, y1, z, 1, 1, 0}, {x0, y0, z, 1, 0, 1}, {x1, y0, z, 1, 1, 1}};
        m_device->SetVertexDeclaration(m_quadDecl);
        ASSERT_EQ(m_device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, v, sizeof v[0]), kGfxOk);
    }
    // A pixel-exact screen rectangle: pixels x0..x1-1, y0..y1-1 (centres strictly inside), through the fixed function.
    void ScreenRect(float x0, float y0, float x1, float y1, uint32_t colour, uint32_t type = kGfxPtTriangleFan) {
        const ScreenVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1, colour}, {x1 - 0.5f, y0 - 0.5f, 0.5f, 1, colour},
                                   {x1 - 0.5f, y1 - 0.5f, 0.5f, 1, colour}, {x0 - 0.5f, y1 - 0.5f, 0.5f, 1, colour}};
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
        m_device->SetFVF(0x44); // screen position and diffuse colour
        ASSERT_EQ(m_device->DrawPrimitiveUP(type, 2, v, sizeof v[0]), kGfxOk);
    }

    // The pixels of a render target as 0xAARRGGBB words, read through a system-memory copy.
    std::vector<uint32_t> Read(GfxSurface* target = nullptr) {
        if (!target) target = m_back;
        GfxSurfaceDesc d;
        target->GetDesc(&d);
        GfxSurface* copy = nullptr;
        std::vector<uint32_t> out;
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(d.width, d.height, d.format, kGfxPoolSystemMem, &copy), kGfxOk);
        if (!copy) return out;
        EXPECT_EQ(m_device->GetRenderTargetData(target, copy), kGfxOk);
        GfxLockedRect r;
        if (copy->LockRect(&r, nullptr, kGfxLockReadOnly) == kGfxOk) {
            for (uint32_t y = 0; y < d.height; ++y)
                for (uint32_t x = 0; x < d.width; ++x) {
                    uint32_t v;
                    std::memcpy(&v, static_cast<uint8_t*>(r.bits) + size_t(y) * r.pitch + x * 4, 4);
                    out.push_back(v);
                }
            copy->UnlockRect();
        }
        copy->Release();
        m_width = d.width;
        return out;
    }
    // Channel by channel within tolerance.
    static bool Near(uint32_t a, uint32_t b, int tolerance) {
        for (int s = 0; s < 32; s += 8)
            if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tolerance) return false;
        return true;
    }
    void ExpectPixels(const std::vector<uint32_t>& px, std::initializer_list<std::tuple<uint32_t, uint32_t, uint32_t>> want,
                      int tolerance = 2) {
        for (const auto& [x, y, argb] : want) {
            const uint32_t got = px.at(size_t(y) * m_width + x);
            EXPECT_TRUE(Near(got, argb, tolerance)) << std::hex << "pixel " << std::dec << x << "," << y << ": 0x"
                                                    << std::hex << got << " not 0x" << argb;
        }
    }

    GfxTexture* Texture(uint32_t w, uint32_t h, uint32_t format, const void* bytes, size_t size) {
        GfxTexture* t = nullptr;
        EXPECT_EQ(m_device->CreateTexture(w, h, 1, 0, format, kGfxPoolManaged, &t), kGfxOk);
        GfxLockedRect r;
        EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), kGfxOk);
        const uint32_t rows = GfxFormatRows(format, h), rowBytes = uint32_t(size / rows);
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(static_cast<uint8_t*>(r.bits) + size_t(y) * r.pitch, static_cast<const uint8_t*>(bytes) + y * rowBytes, rowBytes);
        t->UnlockRect(0);
        return Keep(t);
    }

    GfxSystem* m_system = nullptr;
    GfxDevice* m_device = nullptr;
    GfxSurface* m_back = nullptr;
    GfxVertexDeclaration* m_quadDecl = nullptr;
    std::vector<GfxUnknown*> m_objects;
    uint32_t m_width = kSize;
};

INSTANTIATE_TEST_SUITE_P(Backends, Conformance, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OpenGL" : "Null"; });

TEST_P(Conformance, ClearsKeepToViewportScissorAndRectangles) {
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFFFF0000u, 1.0f, 0);
    GfxViewport vp{4, 2, 8, 6, 0, 1};
    m_device->SetViewport(&vp);
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF00FF00u, 1.0f, 0);
    GfxViewport all{0, 0, kSize, kSize, 0, 1};
    m_device->SetViewport(&all);
    GfxRect scissor{16, 16, 24, 20};
    m_device->SetScissorRect(&scissor);
    m_device->SetRenderState(kGfxRsScissorTestEnable, 1);
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF0000FFu, 1.0f, 0);
    m_device->SetRenderState(kGfxRsScissorTestEnable, 0);
    const GfxRect rects[2] = {{0, 30, 2, 32}, {30, 0, 40, 1}};
    m_device->Clear(2, rects, kGfxClearTarget, 0xFFFFFFFFu, 1.0f, 0);
    ExpectPixels(Read(), {{0, 0, 0xFFFF0000u}, {4, 2, 0xFF00FF00u}, {11, 7, 0xFF00FF00u}, {12, 7, 0xFFFF0000u},
                          {11, 8, 0xFFFF0000u}, {16, 16, 0xFF0000FFu}, {23, 19, 0xFF0000FFu}, {24, 19, 0xFFFF0000u},
                          {16, 20, 0xFFFF0000u}, {1, 31, 0xFFFFFFFFu}, {31, 0, 0xFFFFFFFFu}, {29, 0, 0xFFFF0000u}}, 0);
}

TEST_P(Conformance, ShaderQuadCoversTheTargetInItsConstantColour) {
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kColourPs));
    Colour(1.0f, 0.5f, 0.25f, 1.0f);
    Quad();
    if (!Gl()) {
        ASSERT_EQ(Log().size(), 1u);
        EXPECT_EQ(Log()[0].kind, uint32_t(GfxDrawRecord::kDrawUp));
        EXPECT_EQ(Log()[0].primitiveCount, 2u);
        return;
    }
    ExpectPixels(Read(), {{0, 0, 0xFFFF8040u}, {31, 31, 0xFFFF8040u}, {16, 9, 0xFFFF8040u}});
}

TEST_P(Conformance, TexturesSampleTopRowFirstWithPointAndLinearFilters) {
    // 2 x 2: red, green / blue, white.
    const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    GfxTexture* t = Texture(2, 2, kGfxFmtA8R8G8B8, texels, sizeof texels);
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kTexturePs));
    m_device->SetTexture(0, t);
    m_device->SetSamplerState(0, kGfxSampAddressU, kGfxAddressClamp);
    m_device->SetSamplerState(0, kGfxSampAddressV, kGfxAddressClamp);
    Quad();
    std::vector<uint32_t> point = Gl() ? Read() : std::vector<uint32_t>();
    // Linear: pixel centres sample u = x / 32, so pixel 8 lies on texel 0's centre and 16 halfway.
    m_device->SetSamplerState(0, kGfxSampMinFilter, kGfxFilterLinearTex);
    m_device->SetSamplerState(0, kGfxSampMagFilter, kGfxFilterLinearTex);
    Quad();
    if (!Gl()) {
        EXPECT_EQ(Log().size(), 2u);
        uint32_t v = 0;
        m_device->GetSamplerState(0, kGfxSampMagFilter, &v);
        EXPECT_EQ(v, kGfxFilterLinearTex);
        return;
    }
    ExpectPixels(point, {{4, 4, 0xFFFF0000u}, {28, 4, 0xFF00FF00u}, {4, 28, 0xFF0000FFu}, {28, 28, 0xFFFFFFFFu}}, 0);
    ExpectPixels(Read(), {{8, 8, 0xFFFF0000u}, {16, 16, 0xFF808080u}, {24, 8, 0xFF00FF00u}, {16, 8, 0xFF808000u}}, 3);
    // A texel written after the first draws reaches the next one.
    GfxLockedRect r;
    ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), kGfxOk);
    static_cast<uint32_t*>(r.bits)[0] = 0xFF00FFFFu;
    t->UnlockRect(0);
    m_device->SetSamplerState(0, kGfxSampMinFilter, kGfxFilterPointTex);
    m_device->SetSamplerState(0, kGfxSampMagFilter, kGfxFilterPointTex);
    Quad();
    ExpectPixels(Read(), {{4, 4, 0xFF00FFFFu}}, 0);
}

TEST_P(Conformance, CompressedAndCubeTexturesSample) {
    m_device->SetVertexShader(Vs(kQuadVs));
    struct Case { uint32_t format; uint32_t argb; };
    for (const Case& c : {Case{kGfxFmtDXT1, 0xFFFF0000u}, Case{kGfxFmtDXT5, 0x800000FFu}}) {
        uint8_t rgba[64], block[16];
        for (int i = 0; i < 16; ++i) {
            rgba[4 * i] = uint8_t(c.argb >> 16);
            rgba[4 * i + 1] = uint8_t(c.argb >> 8);
            rgba[4 * i + 2] = uint8_t(c.argb);
            rgba[4 * i + 3] = uint8_t(c.argb >> 24);
        }
        GfxEncodeDxtBlock(c.format, rgba, block);
        GfxTexture* t = Texture(4, 4, c.format, block, c.format == kGfxFmtDXT1 ? 8 : 16);
        m_device->SetPixelShader(Ps(kTexturePs));
        m_device->SetTexture(0, t);
        Quad();
        if (Gl()) ExpectPixels(Read(), {{10, 20, c.argb}}, 4);
    }
    GfxCubeTexture* cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(1, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &cube), kGfxOk);
    Keep(cube);
    const uint32_t faces[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    for (uint32_t f = 0; f < 6; ++f) {
        GfxLockedRect r;
        ASSERT_EQ(cube->LockRect(f, 0, &r, nullptr, 0), kGfxOk);
        std::memcpy(r.bits, &faces[f], 4);
        cube->UnlockRect(f, 0);
    }
    m_device->SetPixelShader(Ps("samplerCUBE s_env : register(s2);\n"
                                "float4 main(float2 uv : TEXCOORD0) : COLOR0 {\n"
                                "  return uv.x < 0.5 ? texCUBE(s_env, float3(-1, 0, 0)) : texCUBE(s_env, float3(0, 0, 1)); }\n"));
    m_device->SetTexture(2, cube);
    Quad();
    if (!Gl()) {
        EXPECT_EQ(Log().size(), 3u);
        return;
    }
    ExpectPixels(Read(), {{4, 16, faces[1]}, {28, 16, faces[4]}}, 0);
}

TEST_P(Conformance, AlphaBlendingWithAndWithoutSeparateAlpha) {
    m_device->Clear(0, nullptr, kGfxClearTarget, 0x400000FFu, 1.0f, 0);
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kColourPs));
    m_device->SetRenderState(kGfxRsAlphaBlendEnable, 1);
    m_device->SetRenderState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    m_device->SetRenderState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    Colour(1.0f, 0.0f, 0.0f, 0.5f);
    Quad(-1, -1, 0, 1);
    // Right half: the alpha written is the source's alone.
    m_device->SetRenderState(206, 1);
    m_device->SetRenderState(kGfxRsSrcBlendAlpha, kGfxBlendOne);
    m_device->SetRenderState(kGfxRsDestBlendAlpha, kGfxBlendZero);
    Quad(0, -1, 1, 1);
    if (!Gl()) {
        EXPECT_EQ(Log().size(), 2u);
        return;
    }
    // Colour: 0.5 red over blue; alpha: 0.5 * 0.5 + 0.25 * 0.5 without the separate factors, 0.5 with them.
    ExpectPixels(Read(), {{8, 16, 0x60800080u}, {24, 16, 0x80800080u}}, 2);
}

// The particle pass's blends, in four columns: reverse subtract takes the source from what lies behind, minimum and
// maximum keep the darker and the lighter of each channel (their factors unused), and a separate alpha blend with the
// inverse destination alpha as its source factor leaves a destination alpha of 1 at 1 and writes the source's over 0.
TEST_P(Conformance, ReverseSubtractMinimumMaximumAndInverseDestinationAlpha) {
    constexpr uint32_t kRevSubtract = 3, kMin = 4, kMax = 5, kInvDestAlpha = 8;
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFFBF8040u, 1.0f, 0);
    const GfxRect top = {24, 0, 32, 16}, bottom = {24, 16, 32, 32};
    m_device->Clear(1, &top, kGfxClearTarget, 0xFF0000FFu, 1.0f, 0);
    m_device->Clear(1, &bottom, kGfxClearTarget, 0x000000FFu, 1.0f, 0);
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kColourPs));
    m_device->SetRenderState(kGfxRsAlphaBlendEnable, 1);
    const struct {
        uint32_t op, src, dest;
        float colour[4];
    } columns[3] = {{kRevSubtract, kGfxBlendOne, kGfxBlendOne, {0.25f, 0.25f, 0.25f, 1.0f}},
                    {kMin, kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha, {0.25f, 1.0f, 0.5f, 0.5f}},
                    {kMax, kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha, {0.25f, 1.0f, 0.5f, 0.5f}}};
    for (int k = 0; k < 3; ++k) {
        m_device->SetRenderState(kGfxRsBlendOp, columns[k].op);
        m_device->SetRenderState(kGfxRsSrcBlend, columns[k].src);
        m_device->SetRenderState(kGfxRsDestBlend, columns[k].dest);
        Colour(columns[k].colour[0], columns[k].colour[1], columns[k].colour[2], columns[k].colour[3]);
        Quad(-1.0f + 0.5f * float(k), -1, -0.5f + 0.5f * float(k), 1);
    }
    m_device->SetRenderState(kGfxRsBlendOp, kGfxBlendOpAdd);
    m_device->SetRenderState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    m_device->SetRenderState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    m_device->SetRenderState(kGfxRsSeparateAlphaBlendEnable, 1);
    m_device->SetRenderState(kGfxRsSrcBlendAlpha, kInvDestAlpha);
    m_device->SetRenderState(kGfxRsDestBlendAlpha, kGfxBlendOne);
    m_device->SetRenderState(kGfxRsBlendOpAlpha, kGfxBlendOpAdd);
    Colour(1.0f, 0.0f, 0.0f, 0.5f);
    Quad(0.5f, -1, 1, 1);
    if (!Gl()) {
        ASSERT_EQ(Log().size(), 4u);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(Log()[size_t(k)].blendOp, columns[k].op) << k;
        EXPECT_EQ(Log()[3].separateAlphaBlend, 1u);
        EXPECT_EQ(Log()[3].srcBlendAlpha, kInvDestAlpha);
        EXPECT_EQ(Log()[3].destBlendAlpha, uint32_t(kGfxBlendOne));
        return;
    }
    // (0.75, 0.5, 0.25, 1) behind the first three columns; blue with alpha 1 above and 0 below behind the fourth.
    ExpectPixels(Read(), {{4, 16, 0x007F4000u}, {12, 16, 0x80408040u}, {20, 16, 0xFFBFFF80u}, {28, 4, 0xFF800080u},
                          {28, 28, 0x80800080u}}, 2);
}

TEST_P(Conformance, DepthAndStencilTestsDecideWhatIsDrawn) {
    m_device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer | kGfxClearStencil, 0xFF000000u, 1.0f, 0);
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kColourPs));
    m_device->SetRenderState(kGfxRsZEnable, 1);
    m_device->SetRenderState(kGfxRsStencilEnable, 1);
    m_device->SetRenderState(56, 8);  // always
    m_device->SetRenderState(57, 1);
    m_device->SetRenderState(55, 3);  // replace on pass
    Colour(0, 1, 0, 1);
    Quad(-1, -1, 0, 1, 0.5f);         // left half: depth 0.5, stencil 1
    m_device->SetRenderState(55, 1);
    Colour(1, 0, 0, 1);
    Quad(-1, -1, 1, 1, 0.7f);         // behind the left half: right half only
    m_device->SetRenderState(kGfxRsZEnable, 0);
    m_device->SetRenderState(56, 3);  // equal 1
    Colour(0, 0, 1, 1);
    Quad(-1, 0, 1, 1, 0.1f);          // top half, where the stencil holds 1
    if (!Gl()) {
        EXPECT_EQ(Log().size(), 3u);
        EXPECT_NE(Log()[0].depthStencil, nullptr);
        return;
    }
    ExpectPixels(Read(), {{4, 4, 0xFF0000FFu}, {4, 28, 0xFF00FF00u}, {28, 4, 0xFFFF0000u}, {28, 28, 0xFFFF0000u}}, 0);
}

TEST_P(Conformance, RenderTargetStretchAndReadBack) {
    GfxSurface* rt = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(16, 16, kGfxFmtA8R8G8B8, 0, 0, 0, &rt), kGfxOk);
    Keep(rt);
    ASSERT_EQ(m_device->ColorFill(rt, nullptr, 0xFF102030u), kGfxOk);
    const GfxRect half{8, 0, 16, 16};
    ASSERT_EQ(m_device->ColorFill(rt, &half, 0xFFF0E0D0u), kGfxOk);
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
    const GfxRect dst{0, 0, 32, 16};
    ASSERT_EQ(m_device->StretchRect(rt, nullptr, m_back, &dst, kGfxTexfPoint), kGfxOk);
    ExpectPixels(Read(rt), {{0, 0, 0xFF102030u}, {15, 15, 0xFFF0E0D0u}}, 0);
    ExpectPixels(Read(), {{0, 0, 0xFF102030u}, {15, 15, 0xFF102030u}, {16, 0, 0xFFF0E0D0u}, {31, 15, 0xFFF0E0D0u},
                          {0, 16, 0xFF000000u}}, 0);
    // Drawing into the target, then copying it whole.
    m_device->SetRenderTarget(0, rt);
    m_device->SetDepthStencilSurface(nullptr);
    ScreenRect(0, 0, 4, 4, 0xFF00FF00u);
    m_device->SetRenderTarget(0, m_back);
    ASSERT_EQ(m_device->StretchRect(rt, nullptr, m_back, nullptr, kGfxTexfNone), kGfxOk);
    if (Gl()) ExpectPixels(Read(), {{0, 0, 0xFF00FF00u}, {7, 7, 0xFF00FF00u}, {8, 8, 0xFF102030u}, {31, 31, 0xFFF0E0D0u}}, 0);
}

// One draw into four targets: each gets its own output, and the fourth is an A2R10G10B10 target read back at its
// ten bits a channel.
TEST_P(Conformance, OneDrawWritesFourTargetsWithAnA2R10G10B10One) {
    const uint32_t formats[4] = {kGfxFmtA8R8G8B8, kGfxFmtA2R10G10B10, kGfxFmtA8R8G8B8, kGfxFmtA8R8G8B8};
    GfxSurface* targets[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        GfxTexture* t = nullptr;
        ASSERT_EQ(m_device->CreateTexture(kSize, kSize, 1, kGfxUsageRenderTarget, formats[i], kGfxPoolDefault, &t), kGfxOk);
        Keep(t);
        ASSERT_EQ(t->GetSurfaceLevel(0, &targets[i]), kGfxOk);
        Keep(targets[i]);
        ASSERT_EQ(m_device->SetRenderTarget(i, targets[i]), kGfxOk);
    }
    m_device->SetDepthStencilSurface(nullptr);
    m_device->Clear(0, nullptr, kGfxClearTarget, 0x00000000u, 1.0f, 0);
    for (uint32_t state : {kGfxRsColorWriteEnable, kGfxRsColorWriteEnable1, kGfxRsColorWriteEnable2, kGfxRsColorWriteEnable3})
        m_device->SetRenderState(state, 15);
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps("struct PO { float4 c0 : COLOR0; float4 c1 : COLOR1; float4 c2 : COLOR2; float4 c3 : COLOR3; };\n"
                                "PO main() { PO o; o.c0 = float4(1, 0, 0, 1); o.c1 = float4(0.25, 0.5, 0.75, 1);\n"
                                "o.c2 = float4(0, 1, 0, 1); o.c3 = float4(0, 0, 1, 0.5); return o; }\n"));
    Quad();
    if (!Gl()) {
        ASSERT_EQ(Log().size(), 1u);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_NE(Log()[0].renderTargets[i], nullptr) << i;
        EXPECT_EQ(Log()[0].colourWriteEnable[3], 15u);
        for (uint32_t i = 1; i < 4; ++i) m_device->SetRenderTarget(i, nullptr);
        return;
    }
    for (uint32_t i = 1; i < 4; ++i) m_device->SetRenderTarget(i, nullptr);
    ExpectPixels(Read(targets[0]), {{5, 5, 0xFFFF0000u}});
    ExpectPixels(Read(targets[2]), {{5, 5, 0xFF00FF00u}});
    ExpectPixels(Read(targets[3]), {{5, 5, 0x800000FFu}});
    // The A2R10G10B10 word: alpha in bits 30-31, red 20-29, green 10-19, blue 0-9.
    const std::vector<uint32_t> ten = Read(targets[1]);
    ASSERT_FALSE(ten.empty());
    const uint32_t w = ten[5 * kSize + 5];
    EXPECT_NEAR(double((w >> 20) & 1023) / 1023.0, 0.25, 0.002);
    EXPECT_NEAR(double((w >> 10) & 1023) / 1023.0, 0.5, 0.002);
    EXPECT_NEAR(double(w & 1023) / 1023.0, 0.75, 0.002);
    EXPECT_EQ(w >> 30, 3u);
}

// A depth texture written by one pass is sampled by a later one: its depth reads back as the colour.
TEST_P(Conformance, ADepthTextureWrittenEarlierIsSampledLater) {
    GfxTexture* depth = nullptr;
    GfxSurface* depthSurface = KeptTexture(kGfxUsageDepthStencil, kGfxFmtINTZ, &depth);
    ASSERT_NE(depthSurface, nullptr);
    ASSERT_EQ(m_device->SetDepthStencilSurface(depthSurface), kGfxOk);
    m_device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
    DepthWrites();
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kColourPs));
    Colour(0, 0, 0, 1);
    Quad(-1, -1, 0, 1, 0.25f);  // the left half at depth 0.25
    m_device->SetDepthStencilSurface(nullptr);
    m_device->SetRenderState(kGfxRsZEnable, 0);
    m_device->SetPixelShader(Ps("sampler2D s_depth : register(s0);\n"
                                "float4 main(float2 uv : TEXCOORD0) : COLOR0 { float d = tex2D(s_depth, uv).r;\n"
                                "return float4(d, d, d, 1); }\n"));
    m_device->SetTexture(0, depth);
    m_device->SetSamplerState(0, kGfxSampMinFilter, kGfxFilterPointTex);
    m_device->SetSamplerState(0, kGfxSampMagFilter, kGfxFilterPointTex);
    Quad();
    if (!Gl()) {
        ASSERT_EQ(Log().size(), 2u);
        EXPECT_EQ(Log()[0].depthStencil, depthSurface);
        EXPECT_EQ(Log()[0].zWriteEnable, 1u);
        EXPECT_EQ(Log()[1].depthStencil, nullptr);
        EXPECT_EQ(Log()[1].texture0, depth);
        m_device->SetTexture(0, nullptr);
        return;
    }
    m_device->SetTexture(0, nullptr);
    ExpectPixels(Read(), {{4, 16, 0xFF404040u}, {28, 16, 0xFFFFFFFFu}}, 2);
}

// The water refraction's mask target: a multisampled colour target drawn together with a D24S8 depth texture of
// the same size. The draw writes the depth texture itself, which a later pass samples; the colour resolves into a
// texture by a copy.
TEST_P(Conformance, AMultisampledTargetDrawsIntoADepthTextureAndResolvesItsColour) {
    GfxSurface* rt = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(kSize, kSize, kGfxFmtA8R8G8B8, 4, 0, 0, &rt), kGfxOk);
    Keep(rt);
    GfxTexture *depth = nullptr, *colour = nullptr;
    GfxSurface* depthSurface = KeptTexture(kGfxUsageDepthStencil, kGfxFmtD24S8, &depth);
    GfxSurface* colourSurface = KeptTexture(kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, &colour);
    ASSERT_NE(depthSurface, nullptr);
    ASSERT_NE(colourSurface, nullptr);
    ASSERT_EQ(m_device->SetRenderTarget(0, rt), kGfxOk);
    ASSERT_EQ(m_device->SetDepthStencilSurface(depthSurface), kGfxOk);
    m_device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer | kGfxClearStencil, 0xFFFFFFFFu, 1.0f, 0);
    DepthWrites();
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kColourPs));
    Colour(0, 0, 0, 1);
    Quad(-1, -1, 0, 1, 0.25f);  // the left half, black, at depth 0.25
    ASSERT_EQ(m_device->StretchRect(rt, nullptr, colourSurface, nullptr, kGfxTexfNone), kGfxOk);
    m_device->SetRenderTarget(0, m_back);
    m_device->SetDepthStencilSurface(nullptr);
    m_device->SetRenderState(kGfxRsZEnable, 0);
    // The depth at stage 3, as the refraction's clip reads it, in red; the resolved colour in green.
    m_device->SetPixelShader(Ps("sampler2D s_colour : register(s0);\n"
                                "sampler2D s_depth : register(s3);\n"
                                "float4 main(float2 uv : TEXCOORD0) : COLOR0 {\n"
                                "return float4(tex2D(s_depth, uv).r, tex2D(s_colour, uv).g, 0, 1); }\n"));
    m_device->SetTexture(0, colour);
    m_device->SetTexture(3, depth);
    for (uint32_t stage : {0u, 3u}) {
        m_device->SetSamplerState(stage, kGfxSampMinFilter, kGfxFilterPointTex);
        m_device->SetSamplerState(stage, kGfxSampMagFilter, kGfxFilterPointTex);
    }
    Quad();
    m_device->SetTexture(0, nullptr);
    m_device->SetTexture(3, nullptr);
    if (!Gl()) {
        ASSERT_EQ(Log().size(), 2u);
        EXPECT_EQ(Log()[0].renderTarget0, rt);
        EXPECT_EQ(Log()[0].depthStencil, depthSurface) << "the draw writes the texture's own surface";
        EXPECT_EQ(Log()[1].texture0, colour);
        return;
    }
    ExpectPixels(Read(), {{4, 16, 0xFF400000u}, {28, 16, 0xFFFFFF00u}}, 2);
}

TEST_P(Conformance, ManagedTexturesCopyOntoTargets) {
    // The loading screen's road: a managed image copied onto a render-target texture, that onto the back buffer.
    const uint32_t texels[4] = {0xFF202838u, 0xFF202838u, 0xFF30A0E0u, 0xFF30A0E0u};
    GfxTexture* image = Texture(2, 2, kGfxFmtA8R8G8B8, texels, sizeof texels);
    GfxTexture* frame = nullptr;
    ASSERT_EQ(m_device->CreateTexture(kSize, kSize, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &frame), kGfxOk);
    Keep(frame);
    GfxSurface* from = nullptr;
    GfxSurface* to = nullptr;
    ASSERT_EQ(image->GetSurfaceLevel(0, &from), kGfxOk);
    ASSERT_EQ(frame->GetSurfaceLevel(0, &to), kGfxOk);
    Keep(from);
    Keep(to);
    ASSERT_EQ(m_device->StretchRect(from, nullptr, to, nullptr, kGfxTexfNone), kGfxOk);
    ASSERT_EQ(m_device->StretchRect(to, nullptr, m_back, nullptr, kGfxTexfNone), kGfxOk);
    ExpectPixels(Read(), {{3, 3, 0xFF202838u}, {28, 28, 0xFF30A0E0u}}, 0);
}

// The bytes of a render target through a system-memory copy of its own format, row by row (pitch dropped).
std::vector<uint8_t> ReadBytes(GfxDevice* device, GfxSurface* target) {
    GfxSurfaceDesc d;
    target->GetDesc(&d);
    GfxSurface* copy = nullptr;
    std::vector<uint8_t> out;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(d.width, d.height, d.format, kGfxPoolSystemMem, &copy), kGfxOk);
    if (!copy) return out;
    EXPECT_EQ(device->GetRenderTargetData(target, copy), kGfxOk);
    const uint32_t row = GfxFormatPitch(d.format, d.width);
    GfxLockedRect r;
    if (copy->LockRect(&r, nullptr, kGfxLockReadOnly) == kGfxOk) {
        for (uint32_t y = 0; y < d.height; ++y)
            out.insert(out.end(), static_cast<uint8_t*>(r.bits) + size_t(y) * r.pitch,
                       static_cast<uint8_t*>(r.bits) + size_t(y) * r.pitch + row);
        copy->UnlockRect();
    }
    copy->Release();
    return out;
}

// Channel c of pixel (x, y) of a float target read with ReadBytes.
float FloatAt(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t channels, uint32_t x, uint32_t y, uint32_t c) {
    float v = -12345.0f;
    const size_t at = (size_t(y) * width + x) * channels + c;
    if (at * 4 + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at * 4, 4);
    return v;
}

// Shadow and moment maps: a clear and a drawn constant read back bit for bit from R32F and G32R32F targets, and a
// float texture filtered linearly between its texels.
TEST_P(Conformance, FloatTargetsReadBackExactlyAndSampleLinearly) {
    struct Case { uint32_t format, channels; };
    for (const Case& c : {Case{kGfxFmtR32F, 1}, Case{kGfxFmtG32R32F, 2}}) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        GfxTexture* t = nullptr;
        ASSERT_EQ(m_device->CreateTexture(kSize, kSize, 1, kGfxUsageRenderTarget, c.format, kGfxPoolDefault, &t), kGfxOk);
        Keep(t);
        GfxSurface* target = nullptr;
        ASSERT_EQ(t->GetSurfaceLevel(0, &target), kGfxOk);
        Keep(target);
        ASSERT_EQ(m_device->SetRenderTarget(0, target), kGfxOk);
        m_device->SetDepthStencilSurface(nullptr);
        // Depth targets of the shadow maps clear to (1, 1, 1, 1).
        m_device->Clear(0, nullptr, kGfxClearTarget, 0xFFFFFFFFu, 1.0f, 0);
        std::vector<uint8_t> bytes = ReadBytes(m_device, target);
        for (uint32_t ch = 0; ch < c.channels; ++ch) EXPECT_EQ(FloatAt(bytes, kSize, c.channels, 7, 9, ch), 1.0f);
        // Values no 8-bit or half-float target keeps: a linear depth and its square.
        const float depth = 1234.5678f, square = depth * depth;
        m_device->SetVertexShader(Vs(kQuadVs));
        m_device->SetPixelShader(Ps(kColourPs));
        Colour(depth, square, 0.0f, 1.0f);
        Quad(-1, -1, 0, 1);
        m_device->SetRenderTarget(0, m_back);
        if (!Gl()) {
            ASSERT_FALSE(Log().empty());
            EXPECT_EQ(Log().back().renderTarget0, target);
            continue;
        }
        bytes = ReadBytes(m_device, target);
        EXPECT_EQ(FloatAt(bytes, kSize, c.channels, 3, 3, 0), depth);
        EXPECT_EQ(FloatAt(bytes, kSize, c.channels, 28, 3, 0), 1.0f);
        if (c.channels == 2) {
            EXPECT_EQ(FloatAt(bytes, kSize, c.channels, 3, 3, 1), square);
        }
        // A 2 x 1 texture of (0, 10) and (2, 30): pixel 8 lies on texel 0's centre, 12 a quarter of the way, 16 halfway.
        const float texels[4] = {0.0f, 10.0f, 2.0f, 30.0f};
        std::vector<float> packed;
        for (uint32_t i = 0; i < 2; ++i)
            for (uint32_t ch = 0; ch < c.channels; ++ch) packed.push_back(texels[2 * i + ch]);
        GfxTexture* source = Texture(2, 1, c.format, packed.data(), packed.size() * 4);
        ASSERT_EQ(m_device->SetRenderTarget(0, target), kGfxOk);
        m_device->SetPixelShader(Ps("sampler2D s_tex : register(s0);\n"
                                    "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return float4(tex2D(s_tex, uv).rg, 0, 1); }\n"));
        m_device->SetTexture(0, source);
        m_device->SetSamplerState(0, kGfxSampAddressU, kGfxAddressClamp);
        m_device->SetSamplerState(0, kGfxSampAddressV, kGfxAddressClamp);
        m_device->SetSamplerState(0, kGfxSampMinFilter, kGfxFilterLinearTex);
        m_device->SetSamplerState(0, kGfxSampMagFilter, kGfxFilterLinearTex);
        Quad();
        m_device->SetTexture(0, nullptr);
        m_device->SetRenderTarget(0, m_back);
        bytes = ReadBytes(m_device, target);
        EXPECT_NEAR(FloatAt(bytes, kSize, c.channels, 8, 0, 0), 0.0f, 1e-3);
        EXPECT_NEAR(FloatAt(bytes, kSize, c.channels, 12, 0, 0), 0.5f, 1e-2);
        EXPECT_NEAR(FloatAt(bytes, kSize, c.channels, 16, 0, 0), 1.0f, 1e-2);
        EXPECT_NEAR(FloatAt(bytes, kSize, c.channels, 24, 0, 0), 2.0f, 1e-3);
        if (c.channels == 2) {
            EXPECT_NEAR(FloatAt(bytes, kSize, c.channels, 16, 0, 1), 20.0f, 0.1);
        }
        m_device->SetSamplerState(0, kGfxSampMinFilter, kGfxFilterPointTex);
        m_device->SetSamplerState(0, kGfxSampMagFilter, kGfxFilterPointTex);
    }
}

// The shadow map's road: a D24S8 depth texture drawn by one pass and sampled by the next, with border addressing
// giving the white border outside it (no shadow) and clamping the edge texels.
TEST_P(Conformance, AD24S8DepthTextureIsSampledWithAWhiteBorder) {
    GfxTexture* depth = nullptr;
    GfxSurface* depthSurface = KeptTexture(kGfxUsageDepthStencil, kGfxFmtD24S8, &depth);
    ASSERT_NE(depthSurface, nullptr);
    ASSERT_EQ(m_device->SetDepthStencilSurface(depthSurface), kGfxOk);
    m_device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer | kGfxClearStencil, 0xFF000000u, 1.0f, 0);
    DepthWrites();
    m_device->SetRenderState(kGfxRsColorWriteEnable, 0);
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kColourPs));
    Quad(-1, -1, 1, 1, 0.5f);
    m_device->SetRenderState(kGfxRsColorWriteEnable, 15);
    m_device->SetDepthStencilSurface(nullptr);
    m_device->SetRenderState(kGfxRsZEnable, 0);
    // The map read at twice its scale about its centre: the outer quarter on each side lies outside it.
    m_device->SetPixelShader(Ps("sampler2D s_depth : register(s1);\n"
                                "float4 main(float2 uv : TEXCOORD0) : COLOR0 { float d = tex2D(s_depth, uv * 2 - 0.5).r;\n"
                                "return float4(d, d, d, 1); }\n"));
    m_device->SetTexture(1, depth);
    m_device->SetSamplerState(1, kGfxSampMinFilter, kGfxFilterPointTex);
    m_device->SetSamplerState(1, kGfxSampMagFilter, kGfxFilterPointTex);
    m_device->SetSamplerState(1, kGfxSampMipFilter, kGfxFilterNoneTex);
    m_device->SetSamplerState(1, kGfxSampBorderColor, 0xFFFFFFFFu);
    for (uint32_t address : {kGfxAddressBorder, kGfxAddressClamp}) {
        m_device->SetSamplerState(1, kGfxSampAddressU, address);
        m_device->SetSamplerState(1, kGfxSampAddressV, address);
        m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
        Quad();
        if (!Gl()) {
            ASSERT_EQ(Log().size(), address == kGfxAddressBorder ? 2u : 3u);
            EXPECT_EQ(Log()[0].depthStencil, depthSurface);
            EXPECT_EQ(Log()[0].colourWriteEnable[0], 0u);
            uint32_t v = 0;
            m_device->GetSamplerState(1, kGfxSampBorderColor, &v);
            EXPECT_EQ(v, 0xFFFFFFFFu);
            continue;
        }
        const uint32_t outside = address == kGfxAddressBorder ? 0xFFFFFFFFu : 0xFF808080u;
        ExpectPixels(Read(), {{16, 16, 0xFF808080u}, {9, 9, 0xFF808080u}, {4, 16, outside}, {28, 16, outside},
                              {16, 4, outside}, {16, 28, outside}}, 2);
    }
    m_device->SetTexture(1, nullptr);
}

// Cube probes draw one face at a time: a draw into a face of a cube render target reaches that face alone.
TEST_P(Conformance, ADrawReachesOneFaceOfACubeTarget) {
    GfxCubeTexture* cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(16, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &cube), kGfxOk);
    Keep(cube);
    GfxSurface* faces[6] = {};
    for (uint32_t f = 0; f < 6; ++f) {
        ASSERT_EQ(cube->GetCubeMapSurface(f, 0, &faces[f]), kGfxOk);
        Keep(faces[f]);
        ASSERT_EQ(m_device->SetRenderTarget(0, faces[f]), kGfxOk);
        m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF000010u * (f + 1), 1.0f, 0);
    }
    m_device->SetDepthStencilSurface(nullptr);
    ASSERT_EQ(m_device->SetRenderTarget(0, faces[3]), kGfxOk);
    GfxViewport vp;
    m_device->GetViewport(&vp);
    EXPECT_EQ(vp.width, 16u);
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kColourPs));
    Colour(0, 1, 0, 1);
    Quad(-1, 0, 1, 1);  // the face's top half
    m_device->SetRenderTarget(0, m_back);
    if (!Gl()) {
        ASSERT_EQ(Log().size(), 1u);
        EXPECT_EQ(Log()[0].renderTarget0, faces[3]);
    }
    for (uint32_t f = 0; f < 6; ++f) {
        SCOPED_TRACE(testing::Message() << "face " << f);
        const uint32_t cleared = 0xFF000010u * (f + 1);
        const uint32_t top = f == 3 && Gl() ? 0xFF00FF00u : cleared;
        ExpectPixels(Read(faces[f]), {{2, 2, top}, {13, 6, top}, {2, 9, cleared}, {13, 14, cleared}}, 0);
    }
}

// The depth restore: a pixel shader's depth output is what the depth test compares later draws with.
TEST_P(Conformance, APixelShaderWritesTheDepth) {
    m_device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
    m_device->SetRenderState(kGfxRsZEnable, 1);
    m_device->SetRenderState(kGfxRsZWriteEnable, 1);
    m_device->SetRenderState(kGfxRsZFunc, kGfxCmpAlways);
    m_device->SetVertexShader(Vs(kQuadVs));
    // Depth from the left edge (0) to the right (1), whatever the quad's own depth.
    m_device->SetPixelShader(Ps("struct PO { float4 c : COLOR0; float d : DEPTH; };\n"
                                "PO main(float2 uv : TEXCOORD0) { PO o; o.c = float4(1, 0, 0, 1); o.d = uv.x; return o; }\n"));
    Quad(-1, -1, 1, 1, 0.9f);
    m_device->SetRenderState(kGfxRsZFunc, kGfxCmpLess);
    m_device->SetRenderState(kGfxRsZWriteEnable, 0);
    m_device->SetPixelShader(Ps(kColourPs));
    Colour(0, 0, 1, 1);
    Quad(-1, -1, 1, 1, 0.5f);  // in front where the written depth is above 0.5: the right half
    if (!Gl()) {
        ASSERT_EQ(Log().size(), 2u);
        EXPECT_EQ(Log()[0].zFunc, kGfxCmpAlways);
        EXPECT_EQ(Log()[0].zWriteEnable, 1u);
        EXPECT_EQ(Log()[1].zFunc, kGfxCmpLess);
        return;
    }
    ExpectPixels(Read(), {{4, 16, 0xFFFF0000u}, {14, 16, 0xFFFF0000u}, {18, 16, 0xFF0000FFu}, {28, 16, 0xFF0000FFu}}, 0);
}

// The probe bake: a cube render target saved as a DDS image in memory, compressed to DXT1, saved again and loaded
// back as a cube whose faces keep their colours within DXT1's error.
TEST_P(Conformance, ACubeTargetBakesToADxt1CubeFile) {
    GfxCubeTexture* cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(8, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &cube), kGfxOk);
    Keep(cube);
    const uint32_t colours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFF808080u};
    for (uint32_t f = 0; f < 6; ++f) {
        GfxSurface* s = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface(f, 0, &s), kGfxOk);
        m_device->SetRenderTarget(0, s);
        m_device->SetDepthStencilSurface(nullptr);
        if (Gl()) {
            m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
            m_device->SetVertexShader(Vs(kQuadVs));
            m_device->SetPixelShader(Ps(kColourPs));
            float rgba[4];
            GfxColorToFloats(colours[f], rgba);
            Colour(rgba[0], rgba[1], rgba[2], rgba[3]);
            Quad();
        } else {
            m_device->Clear(0, nullptr, kGfxClearTarget, colours[f], 1.0f, 0);
        }
        s->Release();
    }
    m_device->SetRenderTarget(0, m_back);
    GfxBlob* raw = nullptr;
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&raw, kGfxFileDds, cube, nullptr), kGfxOk);
    GfxCubeTexture* compressed = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(m_device, raw->GetBufferPointer(), raw->GetBufferSize(), 0, 1, 0,
                                                      kGfxFmtDXT1, kGfxPoolSystemMem, kGfxFilterNone, kGfxFilterNone, 0,
                                                      nullptr, nullptr, &compressed), kGfxOk);
    raw->Release();
    Keep(compressed);
    GfxBlob* file = nullptr;
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&file, kGfxFileDds, compressed, nullptr), kGfxOk);
    GfxDdsImage image;
    std::string error;
    ASSERT_TRUE(GfxReadDds(static_cast<const uint8_t*>(file->GetBufferPointer()), file->GetBufferSize(), &image, &error)) << error;
    EXPECT_EQ(image.format, kGfxFmtDXT1);
    EXPECT_EQ(image.faces, 6u);
    EXPECT_EQ(file->GetBufferSize(), 128u + 6 * 4 * 8);
    GfxCubeTexture* loaded = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemory(m_device, file->GetBufferPointer(), file->GetBufferSize(), &loaded), kGfxOk);
    file->Release();
    Keep(loaded);
    GfxSurfaceDesc desc;
    loaded->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.format, kGfxFmtDXT1);
    EXPECT_EQ(desc.width, 8u);
    for (uint32_t f = 0; f < 6; ++f) {
        GfxLockedRect r;
        ASSERT_EQ(loaded->LockRect(f, 0, &r, nullptr, kGfxLockReadOnly), kGfxOk);
        uint8_t rgba[64];
        GfxDecodeDxtBlock(kGfxFmtDXT1, static_cast<const uint8_t*>(r.bits) + r.pitch + 8, rgba);  // block (1, 1)
        loaded->UnlockRect(f, 0);
        const uint32_t got = 0xFF000000u | uint32_t(rgba[20]) << 16 | uint32_t(rgba[21]) << 8 | rgba[22];
        EXPECT_TRUE(Near(got, colours[f], 8)) << "face " << f << std::hex << ": 0x" << got;
    }
}

TEST_P(Conformance, ColourWriteMasksKeepTheirChannels) {
    m_device->Clear(0, nullptr, kGfxClearTarget, 0x00000000u, 1.0f, 0);
    m_device->SetRenderState(kGfxRsColorWriteEnable, 1 | 8); // red and alpha
    ScreenRect(0, 0, 32, 32, 0xFFFFFFFFu);
    uint32_t v = 0;
    m_device->GetRenderState(kGfxRsColorWriteEnable, &v);
    EXPECT_EQ(v, 9u);
    if (Gl()) ExpectPixels(Read(), {{3, 3, 0xFFFF0000u}}, 0);
}

TEST_P(Conformance, InstancedStreamsRepeatTheGeometry) {
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
    // A quarter-pixel-exact square of 4 x 4 pixels at the top-left; each instance moves it right by 8 pixels.
    const float h = 1.0f / 32; // half a pixel: the edges lie between pixel centres
    const float square[4][2] = {{-1 - h, 1 + h}, {-0.75f - h, 1 + h}, {-1 - h, 0.75f + h}, {-0.75f - h, 0.75f + h}};
    const float offsets[3][2] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {1.0f, -0.5f}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    GfxVertexBuffer* vb0 = nullptr;
    GfxVertexBuffer* vb1 = nullptr;
    GfxIndexBuffer* ib = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof square, 0, 0, kGfxPoolManaged, &vb0), kGfxOk);
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof offsets, 0, 0, kGfxPoolManaged, &vb1), kGfxOk);
    ASSERT_EQ(m_device->CreateIndexBuffer(sizeof indices, 0, kGfxFmtIndex16, kGfxPoolManaged, &ib), kGfxOk);
    Keep(vb0); Keep(vb1); Keep(ib);
    void* p = nullptr;
    vb0->Lock(0, 0, &p, 0); std::memcpy(p, square, sizeof square); vb0->Unlock();
    vb1->Lock(0, 0, &p, 0); std::memcpy(p, offsets, sizeof offsets); vb1->Unlock();
    ib->Lock(0, 0, &p, 0); std::memcpy(p, indices, sizeof indices); ib->Unlock();
    const GfxVertexElement e[] = {{0, 0, kGfxDeclFloat2, 0, kGfxUsagePosition, 0},
                                  {1, 0, kGfxDeclFloat2, 0, kGfxUsageTexCoord, 1}, kGfxDeclEnd};
    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(e, &decl), kGfxOk);
    Keep(decl);
    m_device->SetVertexDeclaration(decl);
    m_device->SetVertexShader(Vs("float4 main(float2 p : POSITION, float2 o : TEXCOORD1) : POSITION {\n"
                                 "  return float4(p + o, 0.5, 1); }\n"));
    m_device->SetPixelShader(Ps(kColourPs));
    Colour(1, 1, 1, 1);
    m_device->SetStreamSource(0, vb0, 0, 8);
    m_device->SetStreamSource(1, vb1, 0, 8);
    m_device->SetStreamSourceFreq(0, kGfxStreamIndexedData | 3);
    m_device->SetStreamSourceFreq(1, kGfxStreamInstanceData | 1);
    m_device->SetIndices(ib);
    ASSERT_EQ(m_device->DrawIndexedPrimitive(kGfxPtTriangleList, 0, 0, 4, 0, 2), kGfxOk);
    m_device->SetStreamSourceFreq(0, 1);
    m_device->SetStreamSourceFreq(1, 1);
    if (!Gl()) {
        ASSERT_EQ(Log().size(), 1u);
        EXPECT_EQ(Log()[0].instanceCount, 3u);
        return;
    }
    ExpectPixels(Read(), {{0, 0, 0xFFFFFFFFu}, {3, 3, 0xFFFFFFFFu}, {4, 4, 0xFF000000u}, {8, 0, 0xFFFFFFFFu},
                          {11, 3, 0xFFFFFFFFu}, {16, 8, 0xFFFFFFFFu}, {19, 11, 0xFFFFFFFFu}, {16, 0, 0xFF000000u}}, 0);
}

TEST_P(Conformance, UserPointerDrawsAndFans) {
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
    ScreenRect(2, 2, 10, 6, 0xFFFF0000u, kGfxPtTriangleFan);
    const ScreenVertex v[4] = {{19.5f, 19.5f, 0.5f, 1, 0xFF00FF00u}, {29.5f, 19.5f, 0.5f, 1, 0xFF00FF00u},
                               {19.5f, 29.5f, 0.5f, 1, 0xFF00FF00u}, {29.5f, 29.5f, 0.5f, 1, 0xFF00FF00u}};
    const uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(m_device->DrawIndexedPrimitiveUP(kGfxPtTriangleList, 0, 4, 2, indices, kGfxFmtIndex32, v, sizeof v[0]), kGfxOk);
    GfxVertexBuffer* stream = nullptr;
    uint32_t offset = 1, stride = 1;
    m_device->GetStreamSource(0, &stream, &offset, &stride);
    EXPECT_EQ(stream, nullptr) << "user-pointer draws leave stream 0 unbound";
    if (!Gl()) {
        ASSERT_EQ(Log().size(), 2u);
        EXPECT_EQ(Log()[0].pixels, 32u) << "8 x 4 pixels";
        return;
    }
    ExpectPixels(Read(), {{2, 2, 0xFFFF0000u}, {9, 5, 0xFFFF0000u}, {10, 5, 0xFF000000u}, {9, 6, 0xFF000000u},
                          {20, 20, 0xFF00FF00u}, {29, 29, 0xFF00FF00u}, {30, 29, 0xFF000000u}}, 0);
}

TEST_P(Conformance, OcclusionQueriesCountThePixelsDrawn) {
    GfxQuery* q = nullptr;
    ASSERT_EQ(m_device->CreateQuery(kGfxQueryOcclusion, &q), kGfxOk);
    Keep(q);
    ASSERT_EQ(q->Issue(kGfxIssueBegin), kGfxOk);
    ScreenRect(8, 8, 24, 24, 0xFFFFFFFFu);
    ASSERT_EQ(q->Issue(kGfxIssueEnd), kGfxOk);
    uint32_t pixels = 0;
    ASSERT_EQ(q->GetData(&pixels, 4, kGfxGetDataFlush), kGfxOk);
    EXPECT_EQ(pixels, 256u);
    // Answered once a present followed the end, without a flush.
    ASSERT_EQ(q->Issue(kGfxIssueBegin), kGfxOk);
    ScreenRect(0, 0, 4, 2, 0xFFFFFFFFu);
    ASSERT_EQ(q->Issue(kGfxIssueEnd), kGfxOk);
    EXPECT_EQ(q->GetData(&pixels, 4, 0), kGfxFalse);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
    ASSERT_EQ(q->GetData(&pixels, 4, 0), kGfxOk);
    EXPECT_EQ(pixels, 8u);
}

// An invisible probe: a 2 x 2 quad drawn with colour and depth writes off counts the pixels that pass the depth
// test against what was drawn before, and its count is read a frame later without a flush.
TEST_P(Conformance, OcclusionProbeBehindANearerQuadCountsNothing) {
    m_device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
    m_device->SetRenderState(kGfxRsZEnable, 1);
    m_device->SetRenderState(kGfxRsZWriteEnable, 1);
    ScreenRect(0, 0, float(kSize), float(kSize), 0xFF00FF00u);  // the nearer quad over the whole target, depth 0.5
    m_device->SetRenderState(kGfxRsZWriteEnable, 0);
    m_device->SetRenderState(kGfxRsColorWriteEnable, 0);
    auto probe = [&](float depth) {
        const ScreenVertex v[4] = {{9.5f, 9.5f, depth, 1, 0xFFFF0000u}, {11.5f, 9.5f, depth, 1, 0xFFFF0000u},
                                   {11.5f, 11.5f, depth, 1, 0xFFFF0000u}, {9.5f, 11.5f, depth, 1, 0xFFFF0000u}};
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
        m_device->SetFVF(0x44);
        ASSERT_EQ(m_device->DrawPrimitiveUP(kGfxPtTriangleFan, 2, v, sizeof v[0]), kGfxOk);
    };
    GfxQuery* behind = nullptr;
    GfxQuery* front = nullptr;
    ASSERT_EQ(m_device->CreateQuery(kGfxQueryOcclusion, &behind), kGfxOk);
    Keep(behind);
    ASSERT_EQ(m_device->CreateQuery(kGfxQueryOcclusion, &front), kGfxOk);
    Keep(front);
    ASSERT_EQ(behind->Issue(kGfxIssueBegin), kGfxOk);
    probe(0.75f);
    ASSERT_EQ(behind->Issue(kGfxIssueEnd), kGfxOk);
    ASSERT_EQ(front->Issue(kGfxIssueBegin), kGfxOk);
    probe(0.25f);
    ASSERT_EQ(front->Issue(kGfxIssueEnd), kGfxOk);
    m_device->SetRenderState(kGfxRsColorWriteEnable, 15);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
    uint32_t pixels = 99;
    ASSERT_EQ(behind->GetData(&pixels, 4, 0), kGfxOk);
    EXPECT_EQ(pixels, 0u);
    ASSERT_EQ(front->GetData(&pixels, 4, 0), kGfxOk);
    EXPECT_EQ(pixels, 4u);
    if (!Gl()) return;
    ExpectPixels(Read(), {{10, 10, 0xFF00FF00u}}, 0);
}

TEST_P(Conformance, ConstantsFollowTheRegisterFile) {
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
    // Column-major matrix: register k is column k of the matrix, x' = 0.5 x + 0.25.
    m_device->SetVertexShader(Vs("float4x4 g_m : register(c4);\n"
                                 "float4 main(float4 p : POSITION) : POSITION { return mul(p, g_m); }\n"));
    const float m[16] = {0.5f, 0, 0, 0.25f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m_device->SetVertexShaderConstantF(4, m, 4);
    m_device->SetPixelShader(Ps("float4 g_a : register(c2);\nfloat4 g_b[2] : register(c5);\nbool g_on : register(b3);\n"
                                "int4 g_n : register(i1);\n"
                                "float4 main() : COLOR0 { float4 c = float4(0, 0, 0, 1);\n"
                                "  if (g_on) c = g_b[1] + g_a;\n"
                                "  for (int k = 0; k < g_n.x; ++k) c.b += 0.25;\n  return c; }\n"));
    const float a[4] = {0.25f, 0, 0, 0}, b1[4] = {0.5f, 0.5f, 0, 1};
    const int32_t on[1] = {1}, n[4] = {2, 0, 0, 0};
    m_device->SetPixelShaderConstantF(2, a, 1);
    m_device->SetPixelShaderConstantF(6, b1, 1);
    m_device->SetPixelShaderConstantB(3, on, 1);
    m_device->SetPixelShaderConstantI(1, n, 1);
    Quad();
    float back[16] = {};
    m_device->GetVertexShaderConstantF(4, back, 4);
    EXPECT_EQ(std::memcmp(back, m, sizeof m), 0);
    if (!Gl()) return;
    // The quad spans ndc x -0.25..0.75: pixels 12..27.
    ExpectPixels(Read(), {{10, 16, 0xFF000000u}, {13, 16, 0xFFBF807Fu}, {26, 16, 0xFFBF807Fu}, {29, 16, 0xFF000000u}}, 2);
}

// Thousands of draws that change only the vertex constants, each block 3 KB: the constant stream starts over
// (new storage) more than once, and the pixel constants, set once before the first draw, still colour every pixel.
TEST_P(Conformance, ConstantsSetOnceOutlastTheStreamStartingOver) {
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
    m_device->SetVertexShader(Vs("float4 g_at : register(c4);\nfloat4 g_far[200] : register(c8);\n"
                                 "float4 main(float4 p : POSITION) : POSITION {\n"
                                 "  return float4(p.xy + g_at.xy + g_far[199].xy, p.z, 1); }\n"));
    m_device->SetPixelShader(Ps(kColourPs));
    const float zero[4] = {};
    m_device->SetVertexShaderConstantF(8 + 199, zero, 1);
    Colour(1.0f, 0.5f, 0.25f, 1.0f);
    constexpr float kPixel = 2.0f / kSize;
    for (uint32_t k = 0; k < 3 * kSize * kSize; ++k) {
        const uint32_t x = k % kSize, y = k / kSize % kSize;
        const float at[4] = {x * kPixel, -(y * kPixel), 0, 0};
        m_device->SetVertexShaderConstantF(4, at, 1);
        Quad(-1, 1 - kPixel, -1 + kPixel, 1);
    }
    if (!Gl()) return;
    const std::vector<uint32_t> px = Read();
    ASSERT_EQ(px.size(), size_t(kSize) * kSize);
    int wrong = 0;
    for (uint32_t i = 0; i < px.size(); ++i) wrong += !Near(px[i], 0xFFFF8040u, 2);
    EXPECT_EQ(wrong, 0) << "pixel 0: 0x" << std::hex << px[0] << ", the last pixel: 0x" << px.back();
}

TEST_P(Conformance, AlphaTestClipPlaneAndFaceRegisters) {
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kColourPs));
    m_device->SetRenderState(kGfxRsAlphaTestEnable, 1);
    m_device->SetRenderState(kGfxRsAlphaRef, 128);
    m_device->SetRenderState(kGfxRsAlphaFunc, 5); // greater
    Colour(1, 0, 0, 0.25f);
    Quad(-1, 0, 1, 1);          // top half: discarded
    Colour(1, 0, 0, 0.75f);
    Quad(-1, -1, 1, 0);         // bottom half: drawn
    m_device->SetRenderState(kGfxRsAlphaTestEnable, 0);
    // Clip plane 0 in clip space keeps x >= 0: only the right half of the top quad.
    const float plane[4] = {1, 0, 0, 0};
    m_device->SetClipPlane(0, plane);
    m_device->SetRenderState(152, 1);
    Colour(0, 1, 0, 1);
    Quad(-1, 0, 1, 1);
    m_device->SetRenderState(152, 0);
    std::vector<uint32_t> first = Gl() ? Read() : std::vector<uint32_t>();
    // VPOS gives pixel positions, VFACE the side: the quad's strip is clockwise, its mirror counter-clockwise.
    m_device->SetPixelShader(Ps("float4 main(float2 vpos : VPOS, float face : VFACE) : COLOR0 {\n"
                                "  return float4(vpos.x / 32, vpos.y / 32, face > 0 ? 1 : 0, 1); }\n"));
    Quad(-1, -1, 0, 1);
    Quad(1, -1, 0, 1);
    if (!Gl()) {
        EXPECT_EQ(Log().size(), 5u);
        float back[4] = {};
        m_device->GetClipPlane(0, back);
        EXPECT_EQ(back[0], 1.0f);
        return;
    }
    ExpectPixels(first, {{4, 4, 0xFF000000u}, {4, 20, 0xBFFF0000u}, {20, 4, 0xFF00FF00u}, {12, 4, 0xFF000000u}}, 0);
    ExpectPixels(Read(), {{8, 24, 0xFF40C0FFu}, {24, 8, 0xFFC04000u}}, 2);
}

TEST_P(Conformance, CullingFollowsDirect3DWinding) {
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kColourPs));
    m_device->SetRenderState(kGfxRsCullMode, kGfxCullCCW);
    Colour(1, 1, 1, 1);
    Quad(-1, -1, 0, 1); // clockwise on screen: kept
    Quad(1, -1, 0, 1);  // mirrored, counter-clockwise: culled
    if (Gl()) ExpectPixels(Read(), {{8, 8, 0xFFFFFFFFu}, {24, 8, 0xFF000000u}}, 0);
}

// Each cull mode against a quad wound clockwise on screen and its mirror, drawn in clip space and through a
// clip-transform constant at a register of its own: what OpenGL shows, the null device counts.
TEST_P(Conformance, CullModesDropTheWindingTheyNameOnScreen) {
    static const char kClipVs[] =
        "float4x4 g_clip : register(c4);\n"
        "struct VI { float4 p : POSITION; float2 uv : TEXCOORD0; };\n"
        "struct VO { float4 p : POSITION; float2 uv : TEXCOORD0; };\n"
        "VO main(VI i) { VO o; o.p = mul(i.p, g_clip); o.uv = i.uv; return o; }\n";
    GfxVertexShader* plain = Vs(kQuadVs);
    GfxVertexShader* through = Vs(kClipVs);
    m_device->SetPixelShader(Ps(kColourPs));
    if (!Gl()) m_device->GetInspection()->TestSetClipTransform("g_clip");
    struct Case {
        uint32_t cull;
        bool mirrored, kept;
    };
    const Case cases[] = {{kGfxCullCCW, false, true}, {kGfxCullCCW, true, false}, {kGfxCullCW, false, false},
                          {kGfxCullCW, true, true},   {kGfxCullNone, false, true}, {kGfxCullNone, true, true}};
    for (bool viaConstant : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "cull " << c.cull << " mirrored " << c.mirrored << " constant " << viaConstant);
            m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
            if (!Gl()) m_device->Present(nullptr, nullptr, nullptr, nullptr);
            m_device->SetRenderState(kGfxRsCullMode, c.cull);
            m_device->SetVertexShader(viaConstant ? through : plain);
            Colour(1, 1, 1, 1);
            // The mirror: the left-half quad's x negated, in its corners or by the constant.
            const float mirror[16] = {c.mirrored ? -1.0f : 1.0f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            m_device->SetVertexShaderConstantF(4, mirror, 4);
            if (viaConstant || !c.mirrored) Quad(-1, -1, 0, 1);
            else Quad(1, -1, 0, 1);
            if (Gl()) {
                ExpectPixels(Read(), {{c.mirrored ? 24u : 8u, 8u, c.kept ? 0xFFFFFFFFu : 0xFF000000u}}, 0);
                continue;
            }
            ASSERT_EQ(Log().size(), 1u);
            EXPECT_EQ(Log()[0].cullMode, c.cull);
            EXPECT_EQ(Log()[0].trianglesKept, c.kept ? 2u : 0u);
            EXPECT_EQ(Log()[0].trianglesCulled, c.kept ? 0u : 2u);
            EXPECT_EQ(Log()[0].trianglesUnplaced, 0u);
            EXPECT_EQ(Log()[0].trianglesFront, c.mirrored ? 0u : 2u);
        }
    if (Gl()) return;
    // Screen positions (y down) and the fixed function's transforms are placed without a name; a shader's
    // positions without one are not. Clockwise on screen is kept under the default cull mode.
    m_device->GetInspection()->TestSetClipTransform(nullptr);
    m_device->SetRenderState(kGfxRsCullMode, kGfxCullCCW);
    m_device->Present(nullptr, nullptr, nullptr, nullptr);
    ScreenRect(0, 0, 16, 16, 0xFFFFFFFFu);             // fan: top-left, top-right, bottom-right, bottom-left
    ScreenRect(16, 0, 0, 16, 0xFFFFFFFFu);             // its mirror
    m_device->SetVertexShader(through);
    Quad(-1, -1, 0, 1);
    m_device->SetVertexShader(nullptr);
    m_device->SetFVF(0x2 | 0x100);                     // position and one texture coordinate pair
    GfxMatrix mirrorX;
    mirrorX.m[0][0] = -1.0f;
    m_device->SetTransform(kGfxTsWorld, &mirrorX);
    const float tri[3][5] = {{-1, 1, 0.5f, 0, 0}, {0, 1, 0.5f, 0, 0}, {-1, -1, 0.5f, 0, 0}};
    ASSERT_EQ(m_device->DrawPrimitiveUP(kGfxPtTriangleList, 1, tri, sizeof tri[0]), kGfxOk);
    ASSERT_EQ(Log().size(), 4u);
    EXPECT_EQ(Log()[0].trianglesKept, 2u);
    EXPECT_EQ(Log()[1].trianglesCulled, 2u);
    EXPECT_EQ(Log()[2].trianglesUnplaced, 2u);
    EXPECT_EQ(Log()[3].trianglesCulled, 1u);  // clockwise in its corners, mirrored by the world transform
}

TEST_P(Conformance, PresentAppliesTheGammaRampToTheFrontBuffer) {
    // The back buffer's alpha is not opaque: the front image's is. A ramp that keeps every value leaves the colours.
    struct Case {
        bool inverted;
        uint32_t glFront;
    } cases[] = {{true, 0xFF00FFBFu}, {false, 0xFFFF0040u}};
    GfxSurface* front = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(kSize, kSize, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &front), kGfxOk);
    Keep(front);
    EXPECT_EQ(m_device->GetFrontBufferData(0, front), kGfxErrNotAvailable);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inverted ? "inverted ramp" : "identity ramp");
        m_device->Clear(0, nullptr, kGfxClearTarget, 0x40FF0040u, 1.0f, 0);
        GfxGammaRamp ramp;
        for (int i = 0; i < 256; ++i)
            ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t((c.inverted ? 255 - i : i) * 257);
        m_device->SetGammaRamp(0, 0, &ramp);
        ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
        // The next frame's drawing does not reach the presented image.
        m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF123456u, 1.0f, 0);
        ASSERT_EQ(m_device->GetFrontBufferData(0, front), kGfxOk);
        GfxLockedRect r;
        ASSERT_EQ(front->LockRect(&r, nullptr, kGfxLockReadOnly), kGfxOk);
        uint32_t px = 0;
        std::memcpy(&px, static_cast<uint8_t*>(r.bits) + 5 * r.pitch + 20, 4);
        front->UnlockRect();
        GfxGammaRamp back;
        m_device->GetGammaRamp(0, &back);
        EXPECT_EQ(back.red[0], c.inverted ? 255 * 257 : 0);
        // What a person sees: through the ramp on OpenGL; the null backend keeps the presented back buffer as it was.
        EXPECT_EQ(px, Gl() ? c.glFront : 0xFFFF0040u);
    }
}

TEST_P(Conformance, UntranslatableShaderDrawsMagentaWithTheMessage) {
    GfxBlob* code = Compile(kColourPs, "ps_3_0");
    ASSERT_NE(code, nullptr);
    std::vector<uint32_t> words(code->GetBufferSize() / 4);
    std::memcpy(words.data(), code->GetBufferPointer(), code->GetBufferSize());
    code->Release();
    // Damage the SPIR-V past its header: an unknown opcode where the first instruction stands.
    words[words[7] / 4 + 5] = 0x0001FFFFu;
    g_console.clear();
    SetConsoleForwardHook(CaptureConsole);
    GfxPixelShader* ps = nullptr;
    ASSERT_EQ(m_device->CreatePixelShader(words.data(), &ps), kGfxOk);
    Keep(ps);
    SetConsoleForwardHook(nullptr);
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(ps);
    Quad();
    if (!Gl()) {
        EXPECT_EQ(Log().size(), 1u);
        return;
    }
    EXPECT_NE(g_console.find("cannot be translated"), std::string::npos) << g_console;
    EXPECT_NE(g_console.find("invalid SPIR-V"), std::string::npos) << g_console;
    ExpectPixels(Read(), {{16, 16, 0xFFFF00FFu}}, 0);
}

} // namespace

namespace {

// A render-target texture of that size and its level-0 surface, both released with the fixture.
struct TargetTexture {
    GfxTexture* texture = nullptr;
    GfxSurface* surface = nullptr;
};

}  // namespace

// Clears of the depth alone, of the stencil alone and of parts of them after draws that marked the stencil: each
// keeps or drops the marks as asked, whatever the device knows of the stencil's values before it.
TEST_P(Conformance, StencilClearsKeepOrDropTheMarksAsAsked) {
    const GfxRect right{kSize / 2, 0, kSize, kSize}, left{0, 0, kSize / 2, kSize};
    enum Step { kMarkLeft, kDepthFar, kClearDepth, kClearStencil0, kClearAll2, kClearStencil0Right, kClearStencil1Left };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        uint32_t left, right;  // what the probes draw: blue where the stencil holds 1, green where 0
    };
    const uint32_t kOne = 0xFF0000FFu, kZero = 0xFF00FF00u;
    const Case cases[] = {
        {"a depth clear keeps the marks", {kMarkLeft, kClearDepth}, kOne, kZero},
        {"a stencil clear to 0 drops them", {kMarkLeft, kClearStencil0}, kZero, kZero},
        {"a clear to 2, then of the stencil alone to 0", {kClearAll2, kClearStencil0}, kZero, kZero},
        {"a stencil clear to 0 of the right half, then a depth clear", {kMarkLeft, kClearStencil0Right, kClearDepth}, kOne, kZero},
        {"a stencil clear to 0, a mark, another clear to 0", {kClearStencil0, kMarkLeft, kClearStencil0}, kZero, kZero},
        {"a stencil clear to 0, one to 1 of the left half, a depth clear", {kClearStencil0, kClearStencil1Left, kClearDepth}, kOne, kZero},
        {"depth written at 0.2 over a clear stencil, then a depth clear", {kClearStencil0, kDepthFar, kClearDepth}, kZero, kZero},
    };
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kColourPs));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer | kGfxClearStencil, 0xFF000000u, 1.0f, 0);
        m_device->SetRenderState(kGfxRsZEnable, 0);
        m_device->SetRenderState(kGfxRsZWriteEnable, 0);
        m_device->SetRenderState(kGfxRsStencilEnable, 0);
        for (Step step : c.steps) {
            switch (step) {
            case kMarkLeft:
                m_device->SetRenderState(kGfxRsStencilEnable, 1);
                m_device->SetRenderState(kGfxRsStencilFunc, kGfxCmpAlways);
                m_device->SetRenderState(kGfxRsStencilRef, 1);
                m_device->SetRenderState(kGfxRsStencilPass, kGfxStencilOpReplace);
                Colour(1, 0, 0, 1);
                Quad(-1, -1, 0, 1);
                m_device->SetRenderState(kGfxRsStencilEnable, 0);
                m_device->SetRenderState(kGfxRsStencilPass, kGfxStencilOpKeep);
                break;
            case kDepthFar:
                DepthWrites();
                m_device->SetRenderState(kGfxRsZFunc, kGfxCmpAlways);
                Quad(-1, -1, 1, 1, 0.2f);
                m_device->SetRenderState(kGfxRsZEnable, 0);
                m_device->SetRenderState(kGfxRsZWriteEnable, 0);
                break;
            case kClearDepth: m_device->Clear(0, nullptr, kGfxClearZBuffer, 0, 1.0f, 0); break;
            case kClearStencil0: m_device->Clear(0, nullptr, kGfxClearStencil, 0, 1.0f, 0); break;
            case kClearAll2: m_device->Clear(0, nullptr, kGfxClearZBuffer | kGfxClearStencil, 0, 1.0f, 2); break;
            case kClearStencil0Right: m_device->Clear(1, &right, kGfxClearStencil, 0, 1.0f, 0); break;
            case kClearStencil1Left: m_device->Clear(1, &left, kGfxClearStencil, 0, 1.0f, 1); break;
            }
        }
        // The probes: depth-tested at 0.5, where the stencil equals 1 and where it equals 0.
        m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
        m_device->SetRenderState(kGfxRsZEnable, 1);
        m_device->SetRenderState(kGfxRsZFunc, kGfxCmpLess);
        m_device->SetRenderState(kGfxRsStencilEnable, 1);
        m_device->SetRenderState(kGfxRsStencilFunc, kGfxCmpEqual);
        for (uint32_t value : {1u, 0u}) {
            m_device->SetRenderState(kGfxRsStencilRef, value);
            Colour(0, value ? 0.0f : 1.0f, value ? 1.0f : 0.0f, 1);
            Quad(-1, -1, 1, 1, 0.5f);
        }
        m_device->SetRenderState(kGfxRsStencilEnable, 0);
        if (Gl()) ExpectPixels(Read(), {{4, 16, c.left}, {28, 16, c.right}}, 0);
    }
}

// Marks written with REPLACE while the colour went to one target limit a later full-screen pass with EQUAL into
// another target that shares the depth-stencil surface.
TEST_P(Conformance, StencilMarksOfAnEarlierPassLimitALaterPassIntoAnotherTarget) {
    GfxSurface* a = nullptr;
    GfxSurface* b = nullptr;
    GfxSurface* ds = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(kSize, kSize, kGfxFmtA8R8G8B8, 0, 0, 0, &a), kGfxOk);
    Keep(a);
    ASSERT_EQ(m_device->CreateRenderTarget(kSize, kSize, kGfxFmtA8R8G8B8, 0, 0, 0, &b), kGfxOk);
    Keep(b);
    ASSERT_EQ(m_device->CreateDepthStencilSurface(kSize, kSize, kGfxFmtD24S8, 0, 0, 0, &ds), kGfxOk);
    Keep(ds);
    m_device->SetRenderTarget(0, a);
    m_device->SetDepthStencilSurface(ds);
    m_device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer | kGfxClearStencil, 0xFF000000u, 0.0f, 0);
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kColourPs));
    m_device->SetRenderState(kGfxRsZEnable, 1);
    m_device->SetRenderState(kGfxRsZFunc, kGfxCmpAlways);
    m_device->SetRenderState(kGfxRsStencilEnable, 1);
    m_device->SetRenderState(kGfxRsStencilFunc, kGfxCmpAlways);
    m_device->SetRenderState(kGfxRsStencilRef, 1);
    m_device->SetRenderState(kGfxRsStencilPass, kGfxStencilOpReplace);
    Colour(0, 1, 0, 1);
    Quad(-1, -1, 0, 1, 0.1f);  // the left half marked
    m_device->SetRenderTarget(0, b);
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
    m_device->SetRenderState(kGfxRsStencilFunc, kGfxCmpEqual);
    m_device->SetRenderState(kGfxRsStencilPass, kGfxStencilOpKeep);
    m_device->SetRenderState(kGfxRsStencilFail, kGfxStencilOpKeep);
    m_device->SetRenderState(kGfxRsZWriteEnable, 0);
    Colour(0, 0, 1, 1);
    Quad(-1, -1, 1, 1, 0.05f);
    m_device->SetRenderState(kGfxRsStencilEnable, 0);
    m_device->SetRenderTarget(0, m_back);
    m_device->SetDepthStencilSurface(nullptr);
    if (!Gl()) {
        ASSERT_EQ(Log().size(), 2u);
        EXPECT_EQ(Log()[0].renderTarget0, a);
        EXPECT_EQ(Log()[1].renderTarget0, b);
        EXPECT_EQ(Log()[1].depthStencil, ds);
        EXPECT_EQ(Log()[1].stencilFunc, kGfxCmpEqual);
        return;
    }
    ExpectPixels(Read(b), {{4, 16, 0xFF0000FFu}, {28, 16, 0xFF000000u}}, 0);
    ExpectPixels(Read(a), {{4, 16, 0xFF00FF00u}, {28, 16, 0xFF000000u}}, 0);
}

// A target's texture is read while drawing into targets of half and a quarter of its size, through point and
// linear clamped samplers.
TEST_P(Conformance, ATargetsTextureIsSampledIntoHalfAndQuarterTargets) {
    TargetTexture full, half, quarter;
    for (auto [t, size] : {std::pair{&full, kSize}, std::pair{&half, kSize / 2}, std::pair{&quarter, kSize / 4}}) {
        ASSERT_EQ(m_device->CreateTexture(size, size, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &t->texture), kGfxOk);
        Keep(t->texture);
        ASSERT_EQ(t->texture->GetSurfaceLevel(0, &t->surface), kGfxOk);
        Keep(t->surface);
    }
    const GfxRect left{0, 0, kSize / 2, kSize}, right{kSize / 2, 0, kSize, kSize};
    m_device->ColorFill(full.surface, &left, 0xFFFF0000u);
    m_device->ColorFill(full.surface, &right, 0xFF0000FFu);
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kTexturePs));
    m_device->SetDepthStencilSurface(nullptr);
    m_device->SetSamplerState(0, kGfxSampAddressU, kGfxAddressClamp);
    m_device->SetSamplerState(0, kGfxSampAddressV, kGfxAddressClamp);
    struct Pass { TargetTexture* to; uint32_t filter; };
    for (const Pass& p : {Pass{&half, kGfxFilterPointTex}, Pass{&quarter, kGfxFilterLinearTex}}) {
        m_device->SetRenderTarget(0, p.to->surface);
        m_device->SetTexture(0, full.texture);
        m_device->SetSamplerState(0, kGfxSampMinFilter, p.filter);
        m_device->SetSamplerState(0, kGfxSampMagFilter, p.filter);
        Quad();
    }
    m_device->SetTexture(0, nullptr);
    m_device->SetRenderTarget(0, m_back);
    if (!Gl()) {
        ASSERT_EQ(Log().size(), 2u);
        EXPECT_EQ(Log()[0].renderTarget0, half.surface);
        EXPECT_EQ(Log()[1].renderTarget0, quarter.surface);
        EXPECT_EQ(Log()[1].texture0, full.texture);
        return;
    }
    // Half: each pixel one texel of the source. Quarter, the quad not shifted by half a texel: pixel 4 samples the
    // seam between the halves and mixes them; its neighbours keep their side's colour.
    ExpectPixels(Read(half.surface), {{0, 8, 0xFFFF0000u}, {7, 8, 0xFFFF0000u}, {8, 8, 0xFF0000FFu}, {15, 8, 0xFF0000FFu}}, 0);
    ExpectPixels(Read(quarter.surface), {{0, 4, 0xFFFF0000u}, {3, 4, 0xFFFF0000u}, {4, 4, 0xFF800080u}, {5, 4, 0xFF0000FFu},
                                         {7, 4, 0xFF0000FFu}}, 2);
}

// The back buffer is copied into a texture of its size twice in one frame: each copy holds what was there then.
TEST_P(Conformance, TheBackBufferResolvesIntoSameSizeTexturesTwiceInAFrame) {
    TargetTexture first, second;
    for (TargetTexture* t : {&first, &second}) {
        ASSERT_EQ(m_device->CreateTexture(kSize, kSize, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &t->texture), kGfxOk);
        Keep(t->texture);
        ASSERT_EQ(t->texture->GetSurfaceLevel(0, &t->surface), kGfxOk);
        Keep(t->surface);
    }
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF00FF00u, 1.0f, 0);
    ASSERT_EQ(m_device->StretchRect(m_back, nullptr, first.surface, nullptr, kGfxTexfNone), kGfxOk);
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFFFF00FFu, 1.0f, 0);
    ASSERT_EQ(m_device->StretchRect(m_back, nullptr, second.surface, nullptr, kGfxTexfNone), kGfxOk);
    ASSERT_EQ(m_device->StretchRect(m_back, nullptr, first.surface, nullptr, kGfxTexfNone), kGfxOk);
    m_device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
    if (!Gl()) return;
    ExpectPixels(Read(first.surface), {{0, 0, 0xFFFF00FFu}, {31, 31, 0xFFFF00FFu}}, 0);
    ExpectPixels(Read(second.surface), {{16, 16, 0xFFFF00FFu}}, 0);
    // The copies sample as textures.
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kTexturePs));
    m_device->SetTexture(0, first.texture);
    Quad();
    m_device->SetTexture(0, nullptr);
    ExpectPixels(Read(), {{8, 8, 0xFFFF00FFu}}, 0);
}

// A composition into a 512 x 512 target: a triangle strip blended by its source alpha over the cleared colour, then
// the target's surface copied into its own texture, which samples what was drawn.
TEST_P(Conformance, AStripBlendedIntoABigTargetIsCopiedIntoItsTexture) {
    constexpr uint32_t kEdge = 512;
    GfxSurface* target = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(kEdge, kEdge, kGfxFmtA8R8G8B8, 0, 0, 0, &target), kGfxOk);
    Keep(target);
    TargetTexture copy;
    ASSERT_EQ(m_device->CreateTexture(kEdge, kEdge, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault,
                                      &copy.texture), kGfxOk);
    Keep(copy.texture);
    ASSERT_EQ(copy.texture->GetSurfaceLevel(0, &copy.surface), kGfxOk);
    Keep(copy.surface);
    m_device->SetRenderTarget(0, target);
    m_device->SetDepthStencilSurface(nullptr);
    m_device->Clear(0, nullptr, kGfxClearTarget, 0x00808000u, 1.0f, 0);  // (0.5, 0.5, 0, 0), as a pane starts
    m_device->SetVertexShader(Vs(kQuadVs));
    m_device->SetPixelShader(Ps(kColourPs));
    m_device->SetRenderState(kGfxRsAlphaBlendEnable, 1);
    m_device->SetRenderState(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    m_device->SetRenderState(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    Colour(0.0f, 0.0f, 1.0f, 0.25f);
    Quad(-1, -1, 0, 1);  // the left half, as one strip of two triangles
    m_device->SetRenderState(kGfxRsAlphaBlendEnable, 0);
    ASSERT_EQ(m_device->StretchRect(target, nullptr, copy.surface, nullptr, kGfxTexfNone), kGfxOk);
    m_device->SetRenderTarget(0, m_back);
    if (!Gl()) {
        ASSERT_EQ(Log().size(), 1u);
        EXPECT_EQ(Log()[0].renderTarget0, target);
        EXPECT_EQ(Log()[0].alphaBlendEnable, 1u);
        return;
    }
    // Left: a quarter of blue over (0.5, 0.5, 0): (0.375, 0.375, 0.25), alpha 0.25 x 0.25 + 0 x 0.75.
    const uint32_t blended = 0x10606040u, cleared = 0x00808000u;
    ExpectPixels(Read(copy.surface), {{0, 0, blended}, {255, 511, blended}, {256, 0, cleared}, {511, 511, cleared}}, 2);
    // The texture samples it: drawn over the back buffer's left and right.
    m_device->SetPixelShader(Ps(kTexturePs));
    m_device->SetTexture(0, copy.texture);
    Quad();
    m_device->SetTexture(0, nullptr);
    ExpectPixels(Read(), {{4, 16, blended}, {28, 16, cleared}}, 2);
}

// With the frame-events measure on, each present names what its frame did for the first time: a shader pair's
// link, a texture made and its upload. A frame that draws as the one before it names nothing, so the programs and
// uploads are kept between frames. The null device has no such measure and prints nothing.
class FrameEvents : public Conformance {
protected:
    void SetUp() override {
        // A threshold no draw reaches, so the slow draws of a busy machine stay out of the lines.
        setenv("QENTARA_GL_FRAME_EVENTS", "100000", 1);
        Conformance::SetUp();
        unsetenv("QENTARA_GL_FRAME_EVENTS");
    }
    // The "gfx: frame N events" lines printed by one present.
    std::vector<std::string> Present() {
        g_console.clear();
        EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
        std::vector<std::string> lines;
        size_t at = 0;
        while ((at = g_console.find("gfx: frame ", at)) != std::string::npos) {
            const size_t end = g_console.find('\n', at);
            lines.push_back(g_console.substr(at, end - at));
            at = end;
        }
        return lines;
    }
};

TEST_P(FrameEvents, AFrameNamesItsFirstLinksAndUploadsAndARepeatedFrameNothing) {
    SetConsoleForwardHook(CaptureConsole);
    std::vector<uint32_t> texels(kSize * kSize, 0xFF204080u);
    GfxTexture* t = Texture(kSize, kSize, kGfxFmtA8R8G8B8, texels.data(), texels.size() * 4);
    GfxVertexShader* vs = Vs(kQuadVs);
    GfxPixelShader* textured = Ps(kTexturePs);
    GfxPixelShader* coloured = Ps(kColourPs);
    // A frame before the steps makes the window's and the depth's images and the fixed function's pair.
    ScreenRect(0, 0, 4, 4, 0xFF000000u);
    Present();
    const auto draw = [&](GfxPixelShader* ps) {
        m_device->SetVertexShader(vs);
        m_device->SetPixelShader(ps);
        m_device->SetTexture(0, t);
        Quad();
    };
    struct Step {
        const char* what;
        GfxPixelShader* ps;
        const char* line;  // the whole line after "gfx: frame N events: ", null: no line
    } steps[] = {
        {"the first draw", textured,
         "links 1 *, textures made 1, uploads 1 4096 bytes *, buffers made 0 0 bytes, slow draws 0 0.00 ms"},
        {"the same draw again", textured, nullptr},
        {"a new pair over the texture already up", coloured,
         "links 1 *, textures made 0, uploads 0 0 bytes *, buffers made 0 0 bytes, slow draws 0 0.00 ms"},
        {"both pairs again", nullptr, nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.ps) draw(s.ps);
        else {
            draw(textured);
            draw(coloured);
        }
        const std::vector<std::string> lines = Present();
        if (!Gl() || !s.line) {
            EXPECT_TRUE(lines.empty()) << lines.front();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        // The times vary: "*" stands for the links' and the uploads' "N.NN ms".
        const std::string got = std::regex_replace(lines[0].substr(lines[0].find("events: ") + 8),
                                                   std::regex("(links [0-9]+|bytes) [0-9]+\\.[0-9]+ ms"), "$1 *");
        const std::string want = s.line;
        EXPECT_EQ(got, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, FrameEvents, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OpenGL" : "Null"; });
