#include "render/shader/screen_quads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "app/core/console.h"
#include "app/core/world_axes.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"
#include "render/scene/model_instance.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"
#include "render/view.h"

RibbonBuffer DebugRibbons;
OverlaySuppressSwitches OverlaySuppress;
int32_t ScreenQuadTexelSizeMode = 0;
float GlassCrackValue = 0.0f;
RendererEffectParameters EffectParameters;
void (*QueueDepthSortedSpriteHook)(const DepthSortedSprite& sprite) = nullptr;
float (*InstanceSpriteVisibilityHook)(const Vec3& viewPosition, uint32_t callbackWord, float* sizeFactor,
                                      int32_t* texture) = nullptr;

namespace {

// Device values the drawers use that the device layer names by number only.
constexpr uint32_t kRsLighting = 137, kRsSeparateAlphaBlend = 206;
constexpr uint32_t kBlendDestAlpha = 7, kBlendInvDestAlpha = 8;
constexpr uint32_t kBlendOpRevSubtract = 3;
constexpr uint32_t kTssColourOp = 1, kTssColourArg1 = 2, kTssColourArg2 = 3, kTssAlphaOp = 4, kTssAlphaArg1 = 5,
                   kTssAlphaArg2 = 6;
constexpr uint32_t kTopDisable = 1, kTopModulate = 4, kTopModulate2x = 5;
constexpr uint32_t kTaDiffuse = 0, kTaTexture = 2;
constexpr uint32_t kColourWriteRgb = 0x7, kColourWriteAll = 0xF;
constexpr uint32_t kTransformProjection = 3;

struct ScreenVertex {
    float x, y, z, w;
    uint32_t colour;
    float u, v;
};
struct ColourTexVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

bool Suppressed() {
    return OverlaySuppress.suppress ||
           ((OverlaySuppress.modeWords[0] || OverlaySuppress.modeWords[1]) && !OverlaySuppress.modeOverride);
}

void SetDeclaration(KLVertexFormat* format) {
    if (format && format->declaration) SetVertexDeclarationCached(format->declaration);
}

// Handle -1 binds the white texture (the default of untextured ribbons and coloured rectangles).
void BindSampler(const KLCompiledShader* shader, int32_t texture, bool wrap, bool mips) {
    if (!shader) {
        if (texture < 0) KLTextureManager::BindDeviceTexture(0, KLTextureManager::WhiteTexture());
        else KLTextureManager::BindMain(0, texture);
        return;
    }
    const KLShaderConstantTable& t = shader->pixelConstants;
    if (texture < 0) t.SetDeviceTexture(kConstDiffuseMapSampler, KLTextureManager::WhiteTexture());
    else t.SetTexture(texture, kConstDiffuseMapSampler, 0);
    const uint32_t address = wrap ? kGfxAddressWrap : kGfxAddressClamp;
    t.SetSamplerState(kConstDiffuseMapSampler, kGfxSampMipFilter, mips ? kGfxFilterLinearTex : kGfxFilterNoneTex, 0);
    t.SetSamplerState(kConstDiffuseMapSampler, kGfxSampMinFilter, kGfxFilterLinearTex, 0);
    t.SetSamplerState(kConstDiffuseMapSampler, kGfxSampMagFilter, kGfxFilterLinearTex, 0);
    t.SetSamplerState(kConstDiffuseMapSampler, kGfxSampAddressU, address, 0);
    t.SetSamplerState(kConstDiffuseMapSampler, kGfxSampAddressV, address, 0);
}

void Bind(const KLCompiledShader* shader) {
    if (shader && MainDevice.device) KLShaderBuilder::BindShader(MainDevice.device, shader);
}

// Blend of a screen quad by the first matching flag.
void ApplyQuadBlend(uint32_t flags) {
    if (flags & kQuadOpaque) {
        SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
        SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
        return;
    }
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 1);
    struct Mode {
        uint32_t flag, op, src, dst;
    };
    static const Mode kModes[] = {
        {kQuadReverseSubtract, kBlendOpRevSubtract, kGfxBlendSrcAlpha, kGfxBlendOne},
        {kQuadPremultiplied, kGfxBlendOpAdd, kGfxBlendOne, kGfxBlendInvSrcAlpha},
        {kQuadAdditive, kGfxBlendOpAdd, kGfxBlendSrcAlpha, kGfxBlendOne},
        {kQuadAddOne, kGfxBlendOpAdd, kGfxBlendOne, kGfxBlendOne},
        {kQuadGlassDamage, kGfxBlendOpAdd, kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha},
        {kQuadNormalFormat, kGfxBlendOpAdd, kGfxBlendOne, kGfxBlendZero},
        {kQuadDestAlpha, kGfxBlendOpAdd, kBlendDestAlpha, kBlendInvDestAlpha},
    };
    for (const Mode& m : kModes) {
        if (flags & m.flag) {
            SetRenderStateCached(kGfxRsBlendOp, m.op);
            SetRenderStateCached(kGfxRsSrcBlend, m.src);
            SetRenderStateCached(kGfxRsDestBlend, m.dst);
            return;
        }
    }
    if (flags & kQuadSeparateAlpha) {
        SetRenderStateCached(kRsSeparateAlphaBlend, 1);
        SetRenderStateCached(kGfxRsBlendOpAlpha, kGfxBlendOpAdd);
        SetRenderStateCached(kGfxRsSrcBlendAlpha, kBlendInvDestAlpha);
        SetRenderStateCached(kGfxRsDestBlendAlpha, kGfxBlendOne);
        SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
        return;
    }
    SetRenderStateCached(kGfxRsBlendOp, kGfxBlendOpAdd);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
}

void DrawUp(uint32_t type, uint32_t primitives, const void* vertices, uint32_t stride) {
    if (MainDevice.device && primitives) MainDevice.device->DrawPrimitiveUP(type, primitives, vertices, stride);
}

Matrix4 ViewProjectionTransposed() {
    Matrix4 vp, t;
    Matrix4Multiply(vp, CurrentView.view, CurrentView.projection);
    Matrix4Transpose(vp, t);
    return t;
}

void ColourFloats(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Depth remap of the projection: the view's depth terms moved by an offset while ribbons draw.
float g_savedDepthScale = 0.0f, g_savedDepthOffset = 0.0f;
bool g_depthRemapped = false;

void RemapDepth(float offset) {
    if (offset == 0.0f) return;
    g_savedDepthScale = CurrentView.projection.m[2][2];
    g_savedDepthOffset = CurrentView.projection.m[3][2];
    CurrentView.projection.m[3][2] += offset;
    g_depthRemapped = true;
}

void RestoreDepth() {
    if (!g_depthRemapped) return;
    CurrentView.projection.m[2][2] = g_savedDepthScale;
    CurrentView.projection.m[3][2] = g_savedDepthOffset;
    g_depthRemapped = false;
}

Vec3 g_points[kDebugPointBuffer];

struct InstanceSpriteNode {
    int32_t texture;
    Vec3 offset;
    Vec3 normal;
    float size;
    uint32_t colour;
    uint32_t flags;
    uint32_t callbackWord;
    float parameter;
    int32_t attachment;
    int32_t next;  // node index, -1 none
};
InstanceSpriteNode g_nodes[kInstanceSpriteNodes];
int32_t g_nodesHandedOut = 0;
std::unordered_map<uint32_t, int32_t> g_instanceHeads;

} // namespace

int DrawScreenQuad(float x, float y, float width, float height, float depth, int32_t texture, uint32_t colour,
                   float s0, float t0, float s1, float t1, uint32_t flags) {
    const KLCompiledShader* shader = SpriteShader;
    if (ScreenQuadTexelSizeMode) shader = SpriteClipAlphaEdgeShader;
    else if (flags & kQuadGlassDamage) shader = GlassDamageSpriteShader;
    else if (flags & kQuadNormalFormat) shader = SpriteNormalFormatShader;
    if (Suppressed()) return 1;
    depth = std::clamp(depth, 0.0f, 1.0f);
    const float x0 = x * 0.003125f - 1.0f, x1 = (x + width) * 0.003125f - 1.0f;
    const float y0 = 1.0f - y * 0.004166667f, y1 = 1.0f - (y + height) * 0.004166667f;
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    ApplyQuadBlend(flags);
    if (shader && ScreenQuadTexelSizeMode) {
        const KLTextureEntry* e = KLTextureManager::GetEntry(texture);
        const float texel[4] = {e && e->width ? 1.0f / e->width : 1.0f, e && e->height ? 1.0f / e->height : 1.0f, 0, 0};
        shader->pixelConstants.SetFloat(kConstTexelDimensions, 0, texel);
        shader->pixelConstants.SetTexture(texture, kConstNormalMapSampler, 0);
        shader->pixelConstants.SetSamplerState(kConstNormalMapSampler, kGfxSampMinFilter, kGfxFilterPointTex, 0);
        shader->pixelConstants.SetSamplerState(kConstNormalMapSampler, kGfxSampMagFilter, kGfxFilterPointTex, 0);
        shader->pixelConstants.SetSamplerState(kConstNormalMapSampler, kGfxSampAddressU, kGfxAddressClamp, 0);
        shader->pixelConstants.SetSamplerState(kConstNormalMapSampler, kGfxSampAddressV, kGfxAddressClamp, 0);
    } else if (shader && shader == GlassDamageSpriteShader) {
        const float crack[4] = {0, 0, 0, GlassCrackValue};
        shader->pixelConstants.SetFloat(kConstGlassCrackData, 0, crack);
    }
    const int32_t bound = (flags & kQuadDefaultTexture) ? -1 : texture;
    BindSampler(shader, bound, (flags & kQuadWrap) != 0, true);
    if (shader && !(flags & kQuadDefaultTexture)) shader->pixelConstants.SetTexture(texture, kConstNormalMapSampler, 0);
    const ScreenVertex quad[4] = {
        {x0, y0, depth, 1.0f, colour, s0, t0},
        {x1, y0, depth, 1.0f, colour, s1, t0},
        {x0, y1, depth, 1.0f, colour, s0, t1},
        {x1, y1, depth, 1.0f, colour, s1, t1},
    };
    SetDeclaration(ScreenVertexFormat);
    Bind(shader);
    // What this draw alone turns off comes back afterwards as the quad's blend left it.
    const uint32_t savedZWrite = GetRenderStateCache(kGfxRsZWriteEnable);
    const uint32_t savedColourWrite = GetRenderStateCache(kGfxRsColorWriteEnable);
    const uint32_t savedAlphaTest = GetRenderStateCache(kGfxRsAlphaTestEnable);
    if (flags & kQuadNoAlphaTest) SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    if (flags & (kQuadNoDepthWrite | kQuadNoWrites)) SetRenderStateCached(kGfxRsZWriteEnable, 0);
    if (flags & kQuadNoWrites) SetRenderStateCached(kGfxRsColorWriteEnable, 0);
    DrawUp(kGfxPtTriangleStrip, 2, quad, sizeof quad[0]);
    if (flags & kQuadNoAlphaTest) SetRenderStateCached(kGfxRsAlphaTestEnable, savedAlphaTest);
    if (flags & (kQuadNoDepthWrite | kQuadNoWrites)) SetRenderStateCached(kGfxRsZWriteEnable, savedZWrite);
    if (flags & kQuadNoWrites) SetRenderStateCached(kGfxRsColorWriteEnable, savedColourWrite);
    if (!(flags & kQuadOpaque)) {
        if (flags & kQuadReverseSubtract) {
            SetRenderStateCached(kGfxRsBlendOp, kGfxBlendOpAdd);
            SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
            SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
        } else if (flags & kQuadAdditive) {
            SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
        }
    }
    return 1;
}

int DrawScreenQuadFull(uint32_t flags, uint32_t colour, float x, float y, float width, float height, float depth,
                       int32_t texture) {
    return DrawScreenQuad(x, y, width, height, depth, texture, colour, 0.0f, 0.0f, 1.0f, 1.0f, flags);
}

int DrawScreenQuadRotated(uint32_t colour, float x, float y, float width, float height, float depth,
                          int32_t texture, float angleDegrees, float s0, float t0, float s1, float t1,
                          uint32_t flags) {
    if (Suppressed()) return 1;
    depth = std::min(depth, 1.0f);
    const float a = (angleDegrees - 90.0f) * 0.017453292f, ca = std::cos(a), sa = std::sin(a);
    const float cx = x + width * 0.5f, cy = y + height * 0.5f;
    const float hx[4] = {-width * 0.5f, width * 0.5f, -width * 0.5f, width * 0.5f};
    const float hy[4] = {-height * 0.5f, -height * 0.5f, height * 0.5f, height * 0.5f};
    const float us[4] = {s0, s1, s0, s1}, vs[4] = {t0, t0, t1, t1};
    ScreenVertex quad[4];
    for (int k = 0; k < 4; ++k) {
        const float px = cx + hx[k] * ca - hy[k] * sa, py = cy + hx[k] * sa + hy[k] * ca;
        quad[k] = {px * 0.003125f - 1.0f, 1.0f - py * 0.004166667f, depth, 1.0f, colour, us[k], vs[k]};
    }
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    if (flags & kQuadOpaque) {
        SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
        SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    } else if (flags & kQuadSeparateAlpha) {
        ApplyQuadBlend(kQuadSeparateAlpha);
    } else {
        SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
        SetRenderStateCached(kGfxRsBlendOp, kGfxBlendOpAdd);
        SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
        SetRenderStateCached(kGfxRsDestBlend, (flags & kQuadAdditive) ? kGfxBlendOne : kGfxBlendInvSrcAlpha);
    }
    BindSampler(SpriteShader, texture, false, false);
    KLTextureManager::BindMain(1, 0);
    SetDeclaration(ScreenVertexFormat);
    Bind(SpriteShader);
    DrawUp(kGfxPtTriangleStrip, 2, quad, sizeof quad[0]);
    SetRenderStateCached(kRsLighting, 1);
    return 1;
}

int DrawScreenIcon(int32_t texture, float x, float y, float angleDegrees, uint32_t colour) {
    return DrawScreenQuadRotated(colour, x, y, 27.2f, 27.2f, 0.0f, texture, angleDegrees, 0.0f, 0.0f, 1.0f, 1.0f,
                                 kQuadAdditive);
}

int DrawScreenQuadFixedFunction(uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3,
                                int32_t texture) {
    GfxDevice* device = MainDevice.device;
    if (!device) return 1;
    const float x4 = x2 + x3 - x1, y4 = y2 + y3 - y1;
    auto clip = [&](float x, float y, float u, float v) {
        return ScreenVertex{x * 0.003125f - 1.0f, 1.0f - y * 0.004166667f, 0.01f, 1.0f, colour, u, v};
    };
    const ScreenVertex quad[4] = {clip(x1, y1, 0, 0), clip(x2, y2, 1, 0), clip(x3, y3, 0, 1), clip(x4, y4, 1, 1)};
    device->SetTextureStageState(0, kTssColourOp, kTopModulate);
    device->SetTextureStageState(0, kTssColourArg1, kTaTexture);
    device->SetTextureStageState(0, kTssColourArg2, kTaDiffuse);
    device->SetTextureStageState(0, kTssAlphaOp, kTopModulate);
    device->SetTextureStageState(0, kTssAlphaArg1, kTaTexture);
    device->SetTextureStageState(0, kTssAlphaArg2, kTaDiffuse);
    device->SetTextureStageState(1, kTssColourOp, kTopDisable);
    device->SetSamplerState(0, kGfxSampMipFilter, kGfxFilterNoneTex);
    device->SetSamplerState(0, kGfxSampAddressU, kGfxAddressClamp);
    device->SetSamplerState(0, kGfxSampAddressV, kGfxAddressClamp);
    KLTextureManager::BindMain(0, texture);
    SetRenderStateCached(kRsLighting, 0);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsBlendOp, kGfxBlendOpAdd);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kRsSeparateAlphaBlend, 1);
    SetRenderStateCached(kGfxRsBlendOpAlpha, kGfxBlendOpAdd);
    SetRenderStateCached(kGfxRsSrcBlendAlpha, kBlendInvDestAlpha);
    SetRenderStateCached(kGfxRsDestBlendAlpha, kGfxBlendOne);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    SetDeclaration(ScreenVertexFormat);
    DrawUp(kGfxPtTriangleStrip, 2, quad, sizeof quad[0]);
    SetRenderStateCached(kRsLighting, 1);
    return 1;
}

int DrawScreenTrianglesTextured(const ScreenTexturedVertex* vertices, int32_t count, int32_t texture, bool wrap,
                                int32_t blend, const float* depths, float depthBias) {
    GfxDevice* device = MainDevice.device;
    if (!device || !vertices || count < 3 || Suppressed()) return 1;
    constexpr int32_t kBatch = 3 * 256;
    ScreenVertex batch[kBatch];
    // The screen quads' sprite shader; without it (no shader builder) the fixed-function stages modulate the
    // texture by the vertex colour.
    const KLCompiledShader* shader = SpriteShader;
    if (!shader) {
        device->SetTextureStageState(0, kTssColourOp, kTopModulate);
        device->SetTextureStageState(0, kTssColourArg1, kTaTexture);
        device->SetTextureStageState(0, kTssColourArg2, kTaDiffuse);
        device->SetTextureStageState(0, kTssAlphaOp, kTopModulate);
        device->SetTextureStageState(0, kTssAlphaArg1, kTaTexture);
        device->SetTextureStageState(0, kTssAlphaArg2, kTaDiffuse);
        device->SetTextureStageState(1, kTssColourOp, kTopDisable);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
    // Source factor, destination factor and operation of each blend kind.
    static const uint32_t kBlends[6][3] = {
        {kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha, kGfxBlendOpAdd},
        {kGfxBlendOne, kGfxBlendOne, kGfxBlendOpAdd},
        {kGfxBlendOne, kGfxBlendOne, 2},
        {kGfxBlendOne, kGfxBlendOne, kBlendOpRevSubtract},
        {kGfxBlendSrcAlpha, kGfxBlendOne, 5},
        {kGfxBlendSrcAlpha, kGfxBlendOne, 4},
    };
    SetRenderStateCached(kRsLighting, 0);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    const uint32_t savedZ = GetRenderStateCache(kGfxRsZEnable);
    const uint32_t savedAlphaTest = GetRenderStateCache(kGfxRsAlphaTestEnable);
    const uint32_t savedZWrite = GetRenderStateCache(kGfxRsZWriteEnable), savedZFunc = GetRenderStateCache(kGfxRsZFunc);
    const uint32_t savedBias = GetRenderStateCache(kGfxRsDepthBias);
    SetRenderStateCached(kGfxRsZEnable, depths ? 1 : 0);
    if (depths) {
        uint32_t bias = 0;
        std::memcpy(&bias, &depthBias, sizeof bias);
        SetRenderStateCached(kGfxRsZWriteEnable, 1);
        SetRenderStateCached(kGfxRsZFunc, kGfxCmpLessEqual);
        SetRenderStateCached(kGfxRsDepthBias, bias);
    }
    if (blend != -1) {
        const uint32_t* b = kBlends[blend >= 0 && blend < 6 ? blend : 0];
        SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
        SetRenderStateCached(kGfxRsBlendOp, b[2]);
        SetRenderStateCached(kGfxRsSrcBlend, b[0]);
        SetRenderStateCached(kGfxRsDestBlend, b[1]);
    }
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    BindSampler(shader, texture > 0 ? texture : -1, wrap, false);
    SetDeclaration(ScreenVertexFormat);
    Bind(shader);
    count -= count % 3;
    for (int32_t at = 0; at < count; at += kBatch) {
        const int32_t n = std::min(kBatch, count - at);
        for (int32_t i = 0; i < n; ++i) {
            const ScreenTexturedVertex& v = vertices[at + i];
            const float z = depths ? std::clamp(depths[at + i], 0.0f, 1.0f) : 0.0f;
            batch[i] = ScreenVertex{v.x * 0.003125f - 1.0f, 1.0f - v.y * 0.004166667f, z, 1.0f, v.colour, v.u, v.v};
        }
        DrawUp(kGfxPtTriangleList, uint32_t(n / 3), batch, sizeof batch[0]);
    }
    SetRenderStateCached(kGfxRsBlendOp, kGfxBlendOpAdd);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    SetRenderStateCached(kGfxRsZEnable, savedZ);
    SetRenderStateCached(kGfxRsAlphaTestEnable, savedAlphaTest);
    if (depths) {
        SetRenderStateCached(kGfxRsZWriteEnable, savedZWrite);
        SetRenderStateCached(kGfxRsZFunc, savedZFunc);
        SetRenderStateCached(kGfxRsDepthBias, savedBias);
    }
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    SetRenderStateCached(kRsLighting, 1);
    return 1;
}

int DrawBillboard(const Vec3& c, float halfWidth, float halfHeight, int32_t texture, uint32_t colour,
                  float depthOffset, uint32_t flags) {
    if (OverlaySuppress.suppress) return 1;
    const ColourTexVertex quad[4] = {
        {c.x - halfWidth, c.y + halfHeight, c.z, colour, 0, 0},
        {c.x + halfWidth, c.y + halfHeight, c.z, colour, 1, 0},
        {c.x - halfWidth, c.y - halfHeight, c.z, colour, 0, 1},
        {c.x + halfWidth, c.y - halfHeight, c.z, colour, 1, 1},
    };
    SetRenderStateCached(kRsLighting, 0);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    RemapDepth(depthOffset);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsBlendOp, kGfxBlendOpAdd);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, (flags & 0x1) ? kGfxBlendOne : kGfxBlendInvSrcAlpha);
    if (MainDevice.device && (flags & 0x2)) MainDevice.device->SetTextureStageState(0, kTssColourOp, kTopModulate2x);
    if (flags & 0x8) SetRenderStateCached(kGfxRsZWriteEnable, 0);
    SetRenderStateCached(kGfxRsColorWriteEnable, (flags & 0x10) ? 0 : kColourWriteRgb);
    const KLCompiledShader* shader = Sprite3DMaterialColourShader;
    if (shader) {
        Matrix4 projection;
        Matrix4Transpose(CurrentView.projection, projection);
        shader->vertexConstants.SetMatrix(kConstWvp, &projection.m[0][0]);
        float rgba[4];
        ColourFloats(colour, rgba);
        shader->pixelConstants.SetFloat(kConstDiffuseColour, 0, rgba);
    }
    BindSampler(shader, texture, false, true);
    SetDeclaration(ColourTexVertexFormat);
    Bind(shader);
    DrawUp(kGfxPtTriangleStrip, 2, quad, sizeof quad[0]);
    SetRenderStateCached(kRsLighting, 1);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    if (MainDevice.device && (flags & 0x2)) MainDevice.device->SetTextureStageState(0, kTssColourOp, kTopModulate);
    RestoreDepth();
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    SetRenderStateCached(kGfxRsColorWriteEnable, kColourWriteAll);
    return 1;
}

int DrawWorldBillboard(const Vec3& p, float halfWidth, float halfHeight, int32_t texture, uint32_t colour) {
    const Matrix4& v = CurrentView.view;
    const Vec3 view = MakeVec3(p.x * v.m[0][0] + p.y * v.m[1][0] + p.z * v.m[2][0] + v.m[3][0],
                               p.x * v.m[0][1] + p.y * v.m[1][1] + p.z * v.m[2][1] + v.m[3][1],
                               p.x * v.m[0][2] + p.y * v.m[1][2] + p.z * v.m[2][2] + v.m[3][2]);
    return DrawBillboard(view, halfWidth, halfHeight, texture, colour, 0.0f, 0);
}

// ---- ribbons

void BeginDebugRibbons(int32_t texture, uint32_t colour, int32_t noDepthWrite, int32_t additive, float depthOffset) {
    RemapDepth(depthOffset);
    const KLCompiledShader* shader = Sprite3DMaterialColourShader;
    BindSampler(shader, texture ? texture : -1, false, false);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsBlendOp, kGfxBlendOpAdd);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, additive ? kGfxBlendOne : kGfxBlendInvSrcAlpha);
    if (noDepthWrite) SetRenderStateCached(kGfxRsZWriteEnable, 0);
    SetDeclaration(RibbonVertexFormat);
    if (shader) {
        const Matrix4 wvp = ViewProjectionTransposed();
        shader->vertexConstants.SetMatrix(kConstWvp, &wvp.m[0][0]);
        float rgba[4];
        ColourFloats(colour, rgba);
        shader->pixelConstants.SetFloat(kConstDiffuseColour, 0, rgba);
    }
    Bind(shader);
}

void EndDebugRibbons() {
    SetDeclaration(ScreenVertexFormat);
    Bind(SpriteShader);
    if (MainDevice.device) MainDevice.device->SetTextureStageState(0, kTssColourOp, kTopModulate);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    RestoreDepth();
}

void BeginRibbonBatch(int32_t texture, uint32_t colour) {
    BeginDebugRibbons(texture, colour, 0, 0, 0.0f);
    DebugRibbons.count = 0;
    DebugRibbons.stripStart = 1;
}

void FlushRibbons() {
    if (DebugRibbons.count > 2)
        DrawUp(kGfxPtTriangleStrip, uint32_t(DebugRibbons.count - 2), DebugRibbons.vertices, sizeof(RibbonVertex));
    DebugRibbons.count = 0;
}

// Appends one vertex; a full buffer is drawn and the strip goes on from its last two vertices, so strips of any
// length are drawn whole.
static void PutRibbonVertex(const RibbonVertex& vertex) {
    RibbonBuffer& b = DebugRibbons;
    if (b.count >= kRibbonBufferVertices) {
        const RibbonVertex a = b.vertices[b.count - 2], c = b.vertices[b.count - 1];
        FlushRibbons();
        b.vertices[0] = a;
        b.vertices[1] = c;
        b.count = 2;
    }
    b.vertices[b.count++] = vertex;
}

void AddRibbonVertex(const RibbonVertex& vertex) {
    RibbonBuffer& b = DebugRibbons;
    PutRibbonVertex(vertex);
    if (b.stripStart) {
        PutRibbonVertex(vertex);
        b.stripStart = 0;
    }
}

void BreakRibbonStrip() {
    RibbonBuffer& b = DebugRibbons;
    if (b.count > 0) PutRibbonVertex(b.vertices[b.count - 1]);
    b.stripStart = 1;
}

void EndRibbonBatch() {
    FlushRibbons();
    EndDebugRibbons();
}

int DrawScreenStripFromBuffer(VLVertexBuffer* vertices, uint32_t firstVertex, uint32_t primitives, int32_t texture) {
    GfxDevice* device = MainDevice.device;
    const KLCompiledShader* shader = SpriteShader;
    if (!device || !shader || !vertices || !vertices->GetDeviceBuffer() || primitives == 0 || Suppressed()) return 0;
    SetRenderStateCached(kRsLighting, 0);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    const uint32_t savedZ = GetRenderStateCache(kGfxRsZEnable);
    SetRenderStateCached(kGfxRsZEnable, 0);
    BindSampler(shader, texture > 0 ? texture : -1, false, true);
    SetDeclaration(ScreenVertexFormat);
    Bind(shader);
    device->SetStreamSource(0, vertices->GetDeviceBuffer(), 0, sizeof(ScreenVertex));
    device->DrawPrimitive(kGfxPtTriangleStrip, firstVertex, primitives);
    SetRenderStateCached(kGfxRsZEnable, savedZ);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    SetRenderStateCached(kRsLighting, 1);
    return 1;
}

int DrawColouredRibbonTriangles(int32_t texture, const ColouredRibbonVertex* vertices, int32_t count) {
    const KLCompiledShader* shader = Sprite3DShader;
    if (!shader) return 0;
    if (count < 3 || !vertices) return 1;
    BindSampler(shader, texture ? texture : -1, false, false);
    SetDeclaration(ColourTexVertexFormat);
    const Matrix4 wvp = ViewProjectionTransposed();
    shader->vertexConstants.SetMatrix(kConstWvp, &wvp.m[0][0]);
    Bind(shader);
    DrawUp(kGfxPtTriangleList, uint32_t(count / 3), vertices, sizeof(ColouredRibbonVertex));
    return 1;
}

int DrawDebugLineStrip(const Vec3& eye, int32_t count, const Vec3* points, float width, int32_t texture,
                       uint32_t colour, uint32_t flags) {
    if (count < 2 || !points) return 1;
    const bool closed = flags & kRibbonClosed;
    if (!(flags & kRibbonCurrentState))
        BeginDebugRibbons(texture, colour, (flags & kRibbonNoDepthWrite) ? 1 : 0, (flags & kRibbonAdditive) ? 1 : 0,
                          -0.001f);
    DebugRibbons.count = 0;
    DebugRibbons.stripStart = 1;
    auto pair = [&](int32_t i) {
        const Vec3& p = points[i];
        Vec3 prev = i > 0 ? points[i - 1] : (closed ? points[count - 1] : p);
        Vec3 next = i < count - 1 ? points[i + 1] : (closed ? points[0] : p);
        const Vec3 dir = Vec3Sub(next, prev);
        Vec3 side = Vec3Cross(eye, dir);
        const float len = Vec3Length(side);
        float w = width;
        const float dirLen = Vec3Length(dir);
        const float deviation = dirLen > 0.0f ? len / (Vec3Length(eye) * dirLen + 1e-20f) : 0.0f;
        if (deviation < 0.001f) w = width * (deviation <= 0.0001f ? 10.0f : 1.0f / (1000.0f * deviation));
        side = len > 0.0f ? Vec3Scale(side, w / len) : MakeVec3(0, 0, 0);
        const float u = (flags & kRibbonSpreadU) ? float(i) / float(count) : float(i & 1);
        const Vec3 a = Vec3Add(p, side), b = Vec3Sub(p, side);
        PutRibbonVertex({a.x, a.y, a.z, eye.x, eye.y, eye.z, u, 0.0f});
        PutRibbonVertex({b.x, b.y, b.z, eye.x, eye.y, eye.z, u, 1.0f});
    };
    for (int32_t i = 0; i < count; ++i) pair(i);
    if (closed) pair(0);
    FlushRibbons();
    if (!(flags & kRibbonCurrentState)) EndDebugRibbons();
    return 1;
}

int DrawDebugFan(const Vec3& centre, const Vec3* points, int32_t count, int32_t texture, uint32_t colour,
                 uint32_t flags, const Vec3& normal) {
    if (count < 2 || !points) return 1;
    BeginDebugRibbons(texture, colour, (flags & kRibbonNoDepthWrite) ? 1 : 0, 0, -0.01f);
    static RibbonVertex fan[kDebugPointBuffer + 2];
    const int32_t n = std::min(count, kDebugPointBuffer);
    int32_t k = 0;
    fan[k++] = {centre.x, centre.y, centre.z, normal.x, normal.y, normal.z, 0.5f, 0.5f};
    for (int32_t i = 0; i < n; ++i)
        fan[k++] = {points[i].x, points[i].y, points[i].z, normal.x, normal.y, normal.z, 0.5f, 1.0f};
    if (flags & kRibbonClosed) fan[k++] = fan[1];
    DrawUp(kGfxPtTriangleFan, uint32_t(k - 2), fan, sizeof(RibbonVertex));
    EndDebugRibbons();
    return 1;
}

int DrawDebugCircle(const Vec3& centre, const Vec3& normal, float radius1, float radius2, float width,
                    int32_t segments, int32_t texture, uint32_t colour, uint32_t flags) {
    // The point buffer holds 512 points: more segments are drawn as 512.
    segments = std::clamp(segments, 2, kDebugPointBuffer);
    Vec3 axis1 = Vec3Cross(normal, MakeVec3(0, 0, 1));
    if (Vec3LengthSquared(axis1) < 0.01f) axis1 = Vec3Cross(normal, MakeVec3(1, 0, 0));
    axis1 = Vec3Normalise(axis1);
    const Vec3 axis2 = Vec3Normalise(Vec3Cross(normal, axis1));
    const bool closed = flags & kRibbonClosed;
    const float step = 6.2831853f / float(closed ? segments : segments - 1);
    const float r1 = radius1 - width * 0.5f, r2 = radius2 - width * 0.5f;
    for (int32_t i = 0; i < segments; ++i) {
        const float t = step * float(i);
        g_points[i] = Vec3Add(centre, Vec3Add(Vec3Scale(axis1, std::sin(t) * r1), Vec3Scale(axis2, std::cos(t) * r2)));
    }
    if (width > 0.0f) {
        const Vec3 eye = Vec3Sub(centre, GetCameraPosition());
        return DrawDebugLineStrip(eye, segments, g_points, width, texture, colour, flags);
    }
    return DrawDebugFan(centre, g_points, segments, texture, colour, flags, normal);
}

int DrawDebugArc(const Vec3& centre, float startDegrees, float sweepDegrees, float radiusX, float radiusY,
                 float width, int32_t segments, int32_t texture, uint32_t colour, uint32_t flags) {
    segments = std::clamp(segments, 2, kDebugPointBuffer);
    const bool closed = flags & kRibbonClosed;
    const float step = sweepDegrees / float(closed ? segments : segments - 1);
    const float rx = radiusX - width * 0.5f, ry = radiusY - width * 0.5f;
    for (int32_t i = 0; i < segments; ++i) {
        const float t = (startDegrees + step * float(i)) * 0.017453292f;
        g_points[i] = MakeVec3(centre.x + std::sin(t) * rx, centre.y + std::cos(t) * ry, centre.z);
    }
    if (width > 0.0f) {
        const Vec3 eye = Vec3Sub(centre, GetCameraPosition());
        return DrawDebugLineStrip(eye, segments, g_points, width, texture, colour, flags);
    }
    // The arc lies in the ground plane: its vertices carry the game's up as their normal.
    return DrawDebugFan(centre, g_points, segments, texture, colour, flags, WorldUp());
}

// ---- instance sprites

int32_t AddInstanceSprite(uint32_t instance, const Vec3& normal, const Vec3& offset, float size, int32_t texture,
                          uint32_t colour, uint32_t flags, uint32_t callbackWord, float parameter) {
    if (!instance) return 0;
    const int32_t n = g_nodesHandedOut++;
    if (n >= kInstanceSpriteNodes) return 0;
    GetModelInstanceTable().Resolve(instance);
    InstanceSpriteNode& node = g_nodes[n];
    node = {texture, offset, normal, size, colour, flags, callbackWord, parameter, 0, -1};
    auto it = g_instanceHeads.find(instance);
    node.next = it == g_instanceHeads.end() ? -1 : it->second;
    g_instanceHeads[instance] = n;
    return n + 1;
}

int32_t InstanceSpriteCount() { return g_nodesHandedOut; }

void ResetInstanceSprites() {
    g_nodesHandedOut = 0;
    g_instanceHeads.clear();
}

void DrawInstanceSprites(uint32_t instance) {
    auto it = g_instanceHeads.find(instance);
    if (it == g_instanceHeads.end()) return;
    ModelInstanceTable& table = GetModelInstanceTable();
    const ModelInstance* model = table.Resolve(instance);
    Matrix4 world;
    table.ComputeMatrix(*model, world);
    const Vec3 camera = GetCameraPosition();
    const Matrix4& v = CurrentView.view;
    for (int32_t i = it->second; i >= 0; i = g_nodes[i].next) {
        const InstanceSpriteNode& node = g_nodes[i];
        const Vec3& o = node.offset;
        const Vec3 pos = MakeVec3(o.x * world.m[0][0] + o.y * world.m[1][0] + o.z * world.m[2][0] + world.m[3][0],
                                  o.x * world.m[0][1] + o.y * world.m[1][1] + o.z * world.m[2][1] + world.m[3][1],
                                  o.x * world.m[0][2] + o.y * world.m[1][2] + o.z * world.m[2][2] + world.m[3][2]);
        const Vec3& nn = node.normal;
        const Vec3 normal = MakeVec3(nn.x * world.m[0][0] + nn.y * world.m[1][0] + nn.z * world.m[2][0],
                                     nn.x * world.m[0][1] + nn.y * world.m[1][1] + nn.z * world.m[2][1],
                                     nn.x * world.m[0][2] + nn.y * world.m[1][2] + nn.z * world.m[2][2]);
        const Vec3 view = MakeVec3(pos.x * v.m[0][0] + pos.y * v.m[1][0] + pos.z * v.m[2][0] + v.m[3][0],
                                   pos.x * v.m[0][1] + pos.y * v.m[1][1] + pos.z * v.m[2][1] + v.m[3][1],
                                   pos.x * v.m[0][2] + pos.y * v.m[1][2] + pos.z * v.m[2][2] + v.m[3][2]);
        float factor = 1.0f;
        if (node.flags & 0x1) {
            const Vec3 toSprite = Vec3Normalise(Vec3Sub(pos, camera));
            const float cosine = Vec3Dot(Vec3Normalise(normal), toSprite);
            if (!(cosine > 0.0f)) continue;
            factor = cosine;
        }
        float sizeFactor = 1.0f;
        int32_t texture = node.texture;
        if (InstanceSpriteVisibilityHook) factor *= InstanceSpriteVisibilityHook(view, node.callbackWord, &sizeFactor, &texture);
        if (!QueueDepthSortedSpriteHook) continue;
        DepthSortedSprite s;
        s.position = view;
        s.size = node.size * sizeFactor * factor;
        s.texture = texture;
        const uint32_t alpha = uint32_t(std::clamp(float(node.colour >> 24) * factor, 0.0f, 255.0f));
        s.colour = (alpha << 24) | (node.colour & 0xFFFFFFu);
        s.parameter = node.parameter;
        s.blendMode = (node.flags >> 1) & 3;
        s.distanceSquared = Vec3DistanceSquared(camera, pos);
        QueueDepthSortedSpriteHook(s);
    }
}

// ---- projection and parameters

void MakeOrthoProjection(Matrix4& out, float width, float height, float nearDistance, float farDistance) {
    out = Matrix4{};
    out.m[0][0] = 2.0f / width;
    out.m[1][1] = 2.0f / height;
    out.m[2][2] = 1.0f / (farDistance - nearDistance);
    out.m[3][2] = nearDistance / (nearDistance - farDistance);
    out.m[3][3] = 1.0f;
}

void SetDepthRange(float a, float b) {
    if (a == b) {
        if (a < 0.99999f) a += 1e-5f;
        else b -= 1e-5f;
    }
    CurrentView.projection.m[2][2] = (a - b) * CurrentView.depthScale + b;
    CurrentView.projection.m[3][2] = (a - b) * CurrentView.depthOffset;
    ++RenderChangeCounter;
    CurrentView.changeStamp = RenderChangeCounter;
}

void SetEffectVector(const float v[4]) { std::copy(v, v + 4, EffectParameters.vector); }
void GetEffectVector(float v[4]) { std::copy(EffectParameters.vector, EffectParameters.vector + 4, v); }
void SetEffectValue(float value, int32_t enable) {
    EffectParameters.value = value;
    EffectParameters.enable = enable;
}
float GetEffectValue() { return EffectParameters.value; }
int32_t GetEffectEnable() { return EffectParameters.enable; }
void SetEffectPair(float a, float b) {
    EffectParameters.pair[0] = a;
    EffectParameters.pair[1] = b;
}

Vec3 GetCameraPosition() {
    const Matrix4& inv = CurrentView.inverseView;
    return MakeVec3(inv.m[3][0], inv.m[3][1], inv.m[3][2]);
}

void DrawDebugPolyline(int n, const Vec3* points, float width, uint32_t colour, uint32_t flags) {
    if (n < 2 || !points) return;
    const Matrix4& inv = CurrentView.inverseView;
    const Vec3 forward = MakeVec3(inv.m[2][0], inv.m[2][1], inv.m[2][2]);
    DrawDebugLineStrip(forward, n, points, width, 0, colour, flags & (kRibbonClosed | kRibbonAdditive));
}
