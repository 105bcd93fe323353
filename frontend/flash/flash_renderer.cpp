#include "frontend/flash/flash_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "app/core/console.h"
#include "frontend/flash/flash_movie.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/shader/draw_states.h"
#include "render/render_state_cache.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_key.h"
#include "render/texture_table.h"
#include "render/view.h"

using namespace vantalib;

namespace {

// Game-wide: the textures of kind-2 packs' bitmaps by id, and the texture hooks.
struct SharedBitmap {
    int32_t texture = 0;
    int32_t count = 0;
};
std::unordered_map<uint32_t, SharedBitmap>& SharedBitmaps() {
    static auto* table = new std::unordered_map<uint32_t, SharedBitmap>;  // lives to the process's end
    return *table;
}
struct TextureHook {
    int32_t id;
    FlashTextureHook hook;
};
TextureHook g_textureHooks[8];
int32_t g_textureHookCount = 0;

// A bitmap record's file data as a texture: the engine's container form, or a plain image file.
int32_t TextureFromRecord(const uint8_t* bytes, uint32_t count, const char* name) {
    if (!bytes || count == 0) return 0;
    return KLTextureManager::LoadContainerTexture(count, bytes, name, kTexHasAlpha);
}

uint8_t Unit(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// The "SWF.frg" shaders: 0 plain, 1 bordered; the constants; the declaration of (x, y) float points.
struct SwfShaders {
    int32_t fragment = 0;
    int32_t borderDefine = 0;
    uint32_t generation = 0;
    KLCompiledShader* variants[2] = {nullptr, nullptr};
    int32_t matrix = 0, texRot1 = 0, texRot2 = 0, colour = 0, colourAdd = 0, sampler = 0, invSize = 0;
    GfxVertexDeclaration* declaration = nullptr;
    uint64_t declarationDevice = 0;  // the serial of the device it was made on
};
SwfShaders g_swf;

void BuildSwfVariants() {
    g_swf.generation = ShaderBuilderGeneration.load();
    for (int v = 0; v < 2; ++v) {
        ShaderKey key;
        key.AddFeature(uint32_t(g_swf.fragment));
        key.SetParam(g_swf.borderDefine, v);
        g_swf.variants[v] = KLShaderBuilder::FindOrCreateShader(key);
    }
}

// The shaders of this display, rebuilt after a shader-builder rebuild; null when they cannot be had.
KLCompiledShader* SwfVariant(int32_t v) {
    if (g_swf.fragment <= 0 || !MainDevice.device) return nullptr;
    if (g_swf.generation != ShaderBuilderGeneration.load()) BuildSwfVariants();
    KLCompiledShader* shader = g_swf.variants[v & 1];
    return shader && shader->VertexShader() && shader->PixelShader() ? shader : nullptr;
}

GfxVertexDeclaration* PointDeclaration() {
    GfxDevice* device = MainDevice.device;
    if (!device) return nullptr;
    if (g_swf.declarationDevice != device->Serial()) {
        g_swf.declaration = nullptr;  // the old device took its objects with it
        const GfxVertexElement elements[] = {{0, 0, kGfxDeclFloat2, kGfxDeclMethodDefault, kGfxUsagePosition, 0},
                                             kGfxDeclEnd};
        if (device->CreateVertexDeclaration(elements, &g_swf.declaration) != kGfxOk) g_swf.declaration = nullptr;
        g_swf.declarationDevice = device->Serial();
    }
    return g_swf.declaration;
}

// Shared index lists: by hash, the lists compared, each with a count of its holders.
// Each list has its device index buffer (16-bit when every index fits, else 32-bit), made through the deferred
// queue; until the device holds it the shape is drawn from the memory copy.
struct SharedIndexList {
    uint32_t hash = 0;
    int32_t count = 0;
    uint32_t maxIndex = 0;
    std::vector<uint32_t> indices;
    std::vector<uint16_t> narrow;  // the 16-bit form when every index fits; empty otherwise (32-bit draws)
    VLIndexBuffer* buffer = nullptr;
    uint32_t format = 0;
    ~SharedIndexList() {
        if (buffer) buffer->Release();
    }
};

// A device buffer holding the bytes; null when it cannot be made or filled (the memory copy is drawn then).
VLVertexBuffer* MakeVertexBuffer(const float* xy, size_t floats) {
    VLVertexBuffer* b = nullptr;
    const uint32_t bytes = uint32_t(floats * sizeof(float));
    if (VLCreateVertexBuffer(bytes, kGfxUsageWriteOnly, 0, kGfxPoolManaged, &b) != kGfxOk || !b) return nullptr;
    void* data = nullptr;
    if (b->Lock(&data, 0) != kGfxOk || !data) {
        b->Release();
        return nullptr;
    }
    std::memcpy(data, xy, bytes);
    b->Unlock();
    return b;
}

VLIndexBuffer* MakeIndexBuffer(const void* indices, uint32_t bytes, uint32_t format) {
    VLIndexBuffer* b = nullptr;
    if (VLCreateIndexBuffer(bytes, kGfxUsageWriteOnly, format, kGfxPoolManaged, &b) != kGfxOk || !b) return nullptr;
    void* data = nullptr;
    if (b->Lock(&data, 0, 0) != kGfxOk || !data) {
        b->Release();
        return nullptr;
    }
    std::memcpy(data, indices, bytes);
    b->Unlock();
    return b;
}
std::unordered_multimap<uint32_t, SharedIndexList*>& SharedIndexLists() {
    static auto* table = new std::unordered_multimap<uint32_t, SharedIndexList*>;  // lives to the process's end
    return *table;
}

void ReleaseSharedIndexList(SharedIndexList* list) {
    if (!list || --list->count > 0) return;
    auto range = SharedIndexLists().equal_range(list->hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == list) {
            SharedIndexLists().erase(it);
            break;
        }
    delete list;
}

// Blend kinds: source factor, destination factor, operation.
constexpr uint32_t kBlendOpSubtract = 2, kBlendOpReverseSubtract = 3, kBlendOpMinimum = 4, kBlendOpMaximum = 5;
constexpr uint32_t kBlendKinds[6][3] = {
    {kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha, kGfxBlendOpAdd}, {kGfxBlendOne, kGfxBlendOne, kGfxBlendOpAdd},
    {kGfxBlendOne, kGfxBlendOne, kBlendOpSubtract},            {kGfxBlendOne, kGfxBlendOne, kBlendOpReverseSubtract},
    {kGfxBlendSrcAlpha, kGfxBlendOne, kBlendOpMaximum},        {kGfxBlendSrcAlpha, kGfxBlendOne, kBlendOpMinimum},
};
constexpr uint32_t kStencilIncrement = 7, kStencilDecrement = 8;

}  // namespace

int InitFlashRendering() {
    g_swf.matrix = GetShaderConstantId("g_SWFMatrix");
    g_swf.texRot1 = GetShaderConstantId("g_SWFTexRot1");
    g_swf.texRot2 = GetShaderConstantId("g_SWFTexRot2");
    g_swf.colour = GetShaderConstantId("g_SWFColour");
    g_swf.colourAdd = GetShaderConstantId("g_SWFColourAdd");
    g_swf.sampler = GetShaderConstantId("s_SWFTexture");
    g_swf.invSize = GetShaderConstantId("g_SWFInvTextureSize");
    g_swf.fragment = KLShaderBuilder::LoadFragment("SWF.frg");
    g_swf.variants[0] = g_swf.variants[1] = nullptr;
    if (g_swf.fragment <= 0) {
        g_swf.fragment = 0;
        ConsolePrint("Flash: no fragment \"SWF.frg\", the movies draw as screen triangles\n");
        return 0;
    }
    g_swf.borderDefine = KLShaderBuilder::GetDefineId("g_SWFBorder");
    BuildSwfVariants();
    PointDeclaration();
    return 1;
}

void ShutdownFlashRendering() {
    g_swf.fragment = 0;
    g_swf.variants[0] = g_swf.variants[1] = nullptr;
    if (g_swf.declaration && MainDevice.device && g_swf.declarationDevice == MainDevice.device->Serial())
        g_swf.declaration->Release();
    g_swf.declaration = nullptr;
    g_swf.declarationDevice = 0;
}

bool FlashRenderingReady() { return SwfVariant(0) && SwfVariant(1) && PointDeclaration(); }

KLCompiledShader* FlashShaderVariant(int32_t variant) { return SwfVariant(variant); }

uint32_t FlashIndexListHash(const uint32_t* indices, int32_t count) {
    uint32_t h = 5381;
    for (int32_t i = 0; i < count; ++i) h = (h * 33u) ^ indices[i];
    return h;
}

int32_t SharedFlashIndexListCount() { return int32_t(SharedIndexLists().size()); }

uint32_t FlashIndexBufferFormat(vantalib::RenderHandle indices) {
    for (const auto& entry : SharedIndexLists())
        if (RenderHandle(entry.second) == indices) return entry.second->buffer ? entry.second->format : 0;
    return 0;
}

bool MakeFlashImageTga(const CImageBase& image, std::vector<uint8_t>& out) {
    if ((image.kind != kImageRGB && image.kind != kImageRGBA) || image.width <= 0 || image.height <= 0 ||
        image.width > 0xFFFF || image.height > 0xFFFF || !image.pixels)
        return false;
    const int32_t bytes = image.kind == kImageRGB ? 3 : 4;
    if (image.pitch < image.width * bytes) return false;
    out.assign(18, 0);
    out[2] = 2;  // uncompressed true colour
    out[12] = uint8_t(image.width), out[13] = uint8_t(image.width >> 8);
    out[14] = uint8_t(image.height), out[15] = uint8_t(image.height >> 8);
    out[16] = uint8_t(bytes * 8);
    out[17] = bytes == 4 ? 8 : 0;  // alpha bits; bottom-up rows
    out.reserve(18 + size_t(image.width) * bytes * size_t(image.height));
    for (int32_t y = image.height - 1; y >= 0; --y) {
        const uint8_t* row = image.pixels + size_t(y) * size_t(image.pitch);
        out.insert(out.end(), row, row + size_t(image.width) * bytes);
    }
    return true;
}

int32_t AddFlashTextureHook(int32_t id, FlashTextureHook hook) {
    if (!hook || g_textureHookCount >= 8) return 0;
    g_textureHooks[g_textureHookCount++] = TextureHook{id, hook};
    return 1;
}

int32_t ReplaceFlashTextureHook(int32_t id, FlashTextureHook hook) {
    if (!hook) return 0;
    for (int32_t i = 0; i < g_textureHookCount; ++i)
        if (g_textureHooks[i].id == id) {
            g_textureHooks[i].hook = hook;
            return 1;
        }
    return AddFlashTextureHook(id, hook);
}

void ClearFlashTextureHooks() { g_textureHookCount = 0; }

int32_t SharedFlashBitmapCount(uint32_t id) {
    auto it = SharedBitmaps().find(id);
    return it == SharedBitmaps().end() ? 0 : it->second.count;
}

int32_t SharedFlashBitmapTexture(uint32_t id) {
    auto it = SharedBitmaps().find(id);
    return it == SharedBitmaps().end() ? 0 : it->second.texture;
}

FlashStageTransform MakeFlashStageTransform(float stageWidth, float stageHeight, float viewportX, float viewportY,
                                            float viewportWidth, float viewportHeight, bool stretch) {
    FlashStageTransform t;
    t.s = stageWidth > 0.0f ? viewportWidth / stageWidth : 1.0f;
    t.tx = viewportX;
    if (stretch) {
        t.sy = viewportHeight / std::max(stageHeight, 1.0f);
        t.ty = viewportY;
    } else {
        t.sy = t.s;
        t.ty = viewportY + (viewportHeight - stageHeight * t.s) * 0.5f;
    }
    return t;
}

QenFlashRenderer::QenFlashRenderer() {
    for (CRenderFillStyle*& fill : m_fillStyles) fill = new CRenderFillStyle;
}

QenFlashRenderer::~QenFlashRenderer() {
    for (CRenderFillStyle*& fill : m_fillStyles) {
        delete fill;
        fill = nullptr;
    }
    for (VertexList* v : m_vertexLists) delete v;
    for (IndexList* i : m_indexLists) ReleaseSharedIndexList(reinterpret_cast<SharedIndexList*>(i));
    for (int32_t t : m_imageTextures)
        if (t) KLTextureManager::Release(t);
    for (size_t i = 0; i < m_bitmapTextures.size(); ++i) {
        if (!m_bitmapShared[i]) {
            if (m_bitmapTextures[i]) KLTextureManager::Release(m_bitmapTextures[i]);
            continue;
        }
        auto it = SharedBitmaps().find(m_bitmapIds[i]);
        if (it == SharedBitmaps().end() || --it->second.count > 0) continue;
        if (it->second.texture) KLTextureManager::Release(it->second.texture);
        SharedBitmaps().erase(it);
    }
    if (m_savedColour) m_savedColour->Release();
    if (m_savedDepth) m_savedDepth->Release();
}

int QenFlashRenderer::Init(int32_t width, int32_t height, bool renderToTarget) {
    if (m_initialised) return 1;
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
    if (renderToTarget && MainDevice.device && !m_renderToTarget) {
        KLTextureDescription d;
        SetTextureDescription(&d, kTexSourceParameters, m_width, m_height, int32_t(kGfxFmtA8R8G8B8), 1, 0);
        m_targetTexture = KLTextureObject(d);
        if (m_targetTexture.GetTexture()) {
            m_target.SetColourTexture(0, &m_targetTexture, 0);
            m_target.UseOwnDepthSurface(kGfxFmtD24S8);
            m_renderToTarget = true;
        } else {
            ConsolePrint("Flash: no %d x %d render target, the movie draws on the frame\n", m_width, m_height);
        }
    }
    m_initialised = true;
    return 1;
}

int32_t QenFlashRenderer::TargetTexture() { return m_renderToTarget ? m_targetTexture.GetTextureHandle() : 0; }

void QenFlashRenderer::RetargetColour(KLTextureObjectBase* texture) {
    if (!m_renderToTarget) return;
    m_target.SetColourTexture(0, texture ? texture : &m_targetTexture, 0);
    m_retargeted = texture && texture != &m_targetTexture;
}

void QenFlashRenderer::SetViewportRect(bool use, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    m_customViewport = use && x1 > x0 && y1 > y0;
    m_custom[0] = x0, m_custom[1] = y0, m_custom[2] = x1, m_custom[3] = y1;
}

bool QenFlashRenderer::ViewportToStage(float fx, float fy, int32_t& x, int32_t& y) const {
    if (!m_displayed || m_transform.s == 0.0f || m_transform.sy == 0.0f) return false;
    const float vx = m_left + (m_right - m_left) * fx, vy = m_top + (m_bottom - m_top) * fy;
    x = int32_t((vx - m_transform.tx) / m_transform.s * 0.05f);
    y = int32_t((vy - m_transform.ty) / m_transform.sy * 0.05f);
    return true;
}

bool QenFlashRenderer::DrawnArea(float area[4]) const {
    if (!m_shownDrew) return false;
    std::copy(m_shownArea, m_shownArea + 4, area);
    return true;
}

void QenFlashRenderer::KeepDrawnArea() {
    // A display into another texture (a sign slot's) leaves what the own texture shows as it was.
    if (m_retargeted) return;
    m_shownDrew = false;
    const float w = m_right - m_left, h = m_bottom - m_top;
    const float W = float(std::max(m_viewport.width, 1u)), H = float(std::max(m_viewport.height, 1u));
    if (!m_drewColour || w <= 0.0f || h <= 0.0f) return;
    // Whole pixels with one of margin each side, so the texels a filtered read of the edge takes are inside.
    const float px0 = std::floor((m_drawn.x0 - m_left) / w * W) - 1.0f, px1 = std::ceil((m_drawn.x1 - m_left) / w * W) + 1.0f;
    const float py0 = std::floor((m_drawn.y0 - m_top) / h * H) - 1.0f, py1 = std::ceil((m_drawn.y1 - m_top) / h * H) + 1.0f;
    m_shownArea[0] = std::clamp(px0, 0.0f, W) / W, m_shownArea[1] = std::clamp(py0, 0.0f, H) / H;
    m_shownArea[2] = std::clamp(px1, 0.0f, W) / W, m_shownArea[3] = std::clamp(py1, 0.0f, H) / H;
    m_shownDrew = m_shownArea[2] > m_shownArea[0] && m_shownArea[3] > m_shownArea[1];
}

void QenFlashRenderer::AddDrawnBounds(const VertexList& v) {
    if (m_maskMode == 1) return;
    float x[4], y[4];
    m_matrix.Transform(v.x0, v.y0, x[0], y[0]);
    m_matrix.Transform(v.x1, v.y0, x[1], y[1]);
    m_matrix.Transform(v.x0, v.y1, x[2], y[2]);
    m_matrix.Transform(v.x1, v.y1, x[3], y[3]);
    Box b{*std::min_element(x, x + 4), *std::min_element(y, y + 4), *std::max_element(x, x + 4),
          *std::max_element(y, y + 4)};
    b = Box{b.x0 * m_transform.s + m_transform.tx, b.y0 * m_transform.sy + m_transform.ty,
            b.x1 * m_transform.s + m_transform.tx, b.y1 * m_transform.sy + m_transform.ty};
    if (!(b.x1 >= m_left && b.x0 <= m_right && b.y1 >= m_top && b.y0 <= m_bottom)) return;  // NaN too
    if (!m_drewColour) {
        m_drawn = b;
        m_drewColour = true;
        return;
    }
    m_drawn = Box{std::min(m_drawn.x0, b.x0), std::min(m_drawn.y0, b.y0), std::max(m_drawn.x1, b.x1),
                  std::max(m_drawn.y1, b.y1)};
}

void QenFlashRenderer::SetBlendMode(int32_t mode) {
    if (mode < 0 || mode > 5) return;
    m_blend = mode;  // the screen triangles set it again per batch
    SetRenderStateCached(kGfxRsSrcBlend, kBlendKinds[mode][0]);
    SetRenderStateCached(kGfxRsDestBlend, kBlendKinds[mode][1]);
    SetRenderStateCached(kGfxRsBlendOp, kBlendKinds[mode][2]);
}

void QenFlashRenderer::BeginDisplay(const CRGBA*, int32_t x, int32_t y, int32_t width, int32_t height,
                                    const CRect* frame) {
    if (frame) m_frameRect = *frame;
    if (!m_keep) m_pending.clear();
    m_maskMode = m_maskLevel = m_stencil = m_stencilRef = 0;
    m_maskBounds.clear();
    m_blend = 0;
    GfxDevice* device = MainDevice.device;
    m_direct = device && FlashRenderingReady();
    SetRenderStateCached(kGfxRsZEnable, 0);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    // The frame's viewport is kept and given back at the end.
    m_viewportSaved = device && device->GetViewport(&m_savedViewport) == kGfxOk;
    if (m_renderToTarget && device) {
        if (m_savedColour) m_savedColour->Release(), m_savedColour = nullptr;
        if (m_savedDepth) m_savedDepth->Release(), m_savedDepth = nullptr;
        if (device->GetRenderTarget(0, &m_savedColour) != kGfxOk) m_savedColour = nullptr;
        if (device->GetDepthStencilSurface(&m_savedDepth) != kGfxOk) m_savedDepth = nullptr;
        KLClearRecord clear;
        clear.flags = kClearColour | kClearDepth;  // colour 0, depth 1, stencil 0
        m_targetBegun = m_target.Begin(clear) == kGfxOk;
        if (!m_targetBegun) m_target.End(kEndNoResolve);
    } else {
        ClearStencil(0);
    }
    // The viewport in pixels: the target's, the custom rectangle, or the frame's.
    GfxViewport v;
    if (m_customViewport) {
        v.x = uint32_t(std::max(m_custom[0], 0)), v.y = uint32_t(std::max(m_custom[1], 0));
        v.width = uint32_t(m_custom[2] - m_custom[0]), v.height = uint32_t(m_custom[3] - m_custom[1]);
    } else if (m_targetBegun) {
        v.width = uint32_t(m_width), v.height = uint32_t(m_height);
    } else if (m_viewportSaved) {
        v = m_savedViewport;
    } else {
        v.width = uint32_t(m_width), v.height = uint32_t(m_height);
    }
    v.minZ = 0.0f, v.maxZ = 1.0f;
    m_viewport = v;
    if (device && (m_customViewport || m_targetBegun)) device->SetViewport(&v);
    // The engine projection, replaced by the viewport's orthographic one (left 0, right W, top 0, bottom H).
    const float W = float(std::max(v.width, 1u)), H = float(std::max(v.height, 1u));
    m_savedProjection = CurrentView.projection;
    m_projection = Matrix4{{{2.0f / W, 0, 0, 0}, {0, -2.0f / H, 0, 0}, {0, 0, 0.001001001f, 0}, {-1, 1, -0.001001001f, 1}}};
    CurrentView.projection = m_projection;
    // Twips to the viewport: through the shaders in pixels; as screen triangles on the virtual screen (the
    // caller's viewport arguments).
    if (m_direct)
        m_transform = MakeFlashStageTransform(m_frameRect.Width(), m_frameRect.Height(), 0, 0, W, H, m_stretch);
    else
        m_transform = MakeFlashStageTransform(m_frameRect.Width() / 20.0f, m_frameRect.Height() / 20.0f, float(x),
                                              float(y), float(width), float(height), m_stretch);
    if (!m_direct) m_transform.s /= 20.0f, m_transform.sy /= 20.0f;
    m_transform.tx -= m_frameRect.xmin * m_transform.s;
    m_transform.ty -= m_frameRect.ymin * m_transform.sy;
    m_left = m_direct ? 0.0f : float(x);
    m_top = m_direct ? 0.0f : float(y);
    m_right = m_direct ? W : float(x + width);
    m_bottom = m_direct ? H : float(y + height);
    m_displayed = true;
    m_drewColour = false;
    // Alpha over what is there; the alpha channel accumulates coverage (one, one).
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    SetRenderStateCached(kGfxRsBlendOp, kGfxBlendOpAdd);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsSeparateAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsSrcBlendAlpha, kGfxBlendOne);
    SetRenderStateCached(kGfxRsDestBlendAlpha, kGfxBlendOne);
    SetRenderStateCached(kGfxRsBlendOpAlpha, kGfxBlendOpAdd);
    SetRenderStateCached(kGfxRsColorWriteEnable, 0xFu);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    SetRenderStateCached(kGfxRsFillMode, 3);  // solid
    SetRenderStateCached(kGfxRsStencilEnable, 0);
    SetRenderStateCached(kGfxRsStencilMask, 0xFFFFFFFFu);
    SetRenderStateCached(kGfxRsStencilWriteMask, 0xFFFFFFFFu);
    SetRenderStateCached(kGfxRsStencilFunc, kGfxCmpEqual);
    SetRenderStateCached(kGfxRsStencilFail, kGfxStencilOpKeep);
    SetRenderStateCached(kGfxRsStencilZFail, kGfxStencilOpKeep);
    SetRenderStateCached(kGfxRsStencilPass, kGfxStencilOpKeep);
    if (m_direct) {
        SetMatrix(nullptr);
        m_matrix = CMatrix{};
        SetRenderStateCached(kGfxRsLighting, 0);
        SetVertexDeclarationCached(PointDeclaration());
    }
}

void QenFlashRenderer::EndDisplay() {
    GfxDevice* device = MainDevice.device;
    if (!m_direct && !m_keep) {
        bool stencil = false;
        for (const Batch& b : m_pending) stencil |= b.stencil != 0;
        for (const Batch& b : m_pending) {
            if (b.vertices.size() < 3) continue;
            if (stencil) {
                static const uint32_t kPass[4] = {kGfxStencilOpKeep, kStencilIncrement, kGfxStencilOpKeep,
                                                  kStencilDecrement};
                SetRenderStateCached(kGfxRsStencilEnable, b.stencil ? 1 : 0);
                SetRenderStateCached(kGfxRsStencilFunc, kGfxCmpEqual);
                SetRenderStateCached(kGfxRsStencilRef, uint32_t(b.stencilRef));
                SetRenderStateCached(kGfxRsStencilPass, kPass[b.stencil & 3]);
                SetRenderStateCached(kGfxRsColorWriteEnable, b.stencil == 1 || b.stencil == 3 ? 0u : 0xFu);
            }
            DrawScreenTrianglesTextured(b.vertices.data(), int32_t(b.vertices.size()), b.texture, b.wrap, b.blend);
            m_drawnTriangles += b.vertices.size() / 3;
        }
        m_pending.clear();
    }
    KeepDrawnArea();
    if (m_targetBegun) {
        m_target.End(0);  // resolves into the texture
        m_targetBegun = false;
        if (device && m_savedColour) device->SetRenderTarget(0, m_savedColour);
        if (device && m_savedDepth) device->SetDepthStencilSurface(m_savedDepth);
    }
    if (m_savedColour) m_savedColour->Release(), m_savedColour = nullptr;
    if (m_savedDepth) m_savedDepth->Release(), m_savedDepth = nullptr;
    if (device && m_viewportSaved) device->SetViewport(&m_savedViewport);
    m_viewportSaved = false;
    SetRenderStateCached(kGfxRsStencilEnable, 0);
    SetRenderStateCached(kGfxRsColorWriteEnable, 0xFu);
    SetRenderStateCached(kGfxRsSeparateAlphaBlendEnable, 0);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    SetRenderStateCached(kGfxRsBlendOp, kGfxBlendOpAdd);
    CurrentView.projection = m_savedProjection;
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsZFunc, kGfxCmpLessEqual);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    if (m_direct) SetRenderStateCached(kGfxRsLighting, 1);
    m_direct = false;
}

int32_t QenFlashRenderer::CreateBitmapTexture(const uint8_t* bytes, uint32_t count) {
    const int32_t texture = TextureFromRecord(bytes, count, "FlashTex");
    if (!texture && bytes && count) ConsolePrint("Flash: a bitmap record of %u bytes is no texture\n", count);
    m_bitmapTextures.push_back(texture);
    m_bitmapIds.push_back(0);
    m_bitmapShared.push_back(false);
    return int32_t(m_bitmapTextures.size()) - 1;
}

int32_t QenFlashRenderer::AddSharedBitmap(const uint8_t* bytes, uint32_t count, uint32_t id) {
    auto it = SharedBitmaps().find(id);
    if (it == SharedBitmaps().end()) {
        char name[32];
        std::snprintf(name, sizeof name, "FlashTex_%x", id);
        SharedBitmap entry;
        entry.texture = TextureFromRecord(bytes, count, name);
        if (!entry.texture && bytes && count) ConsolePrint("Flash: bitmap %s is no texture\n", name);
        it = SharedBitmaps().emplace(id, entry).first;
    }
    ++it->second.count;
    m_bitmapTextures.push_back(it->second.texture);
    m_bitmapIds.push_back(id);
    m_bitmapShared.push_back(true);
    return int32_t(m_bitmapTextures.size()) - 1;
}

int32_t QenFlashRenderer::CreateImageTexture(CImageBase* image) {
    std::vector<uint8_t> tga;
    if (!image || !MakeFlashImageTga(*image, tga)) return -1;
    char name[40];
    std::snprintf(name, sizeof name, "FlashImage_%p_%zu", static_cast<void*>(this), m_imageTextures.size());
    const int32_t texture = KLTextureManager::LoadContainerTexture(uint32_t(tga.size()), tga.data(), name, kTexHasAlpha);
    m_imageTextures.push_back(texture);
    return int32_t(m_imageTextures.size()) - 1;
}

int32_t QenFlashRenderer::BitmapTexture(const CBITMAPINFO* info) const {
    if (!info) return 0;
    if (info->overrideTexture) return int32_t(info->overrideTexture);
    const int32_t index = info->textureIndex;
    if (index < 0) {
        for (int32_t i = 0; i < g_textureHookCount; ++i)
            if (g_textureHooks[i].id == index) return g_textureHooks[i].hook();
        return 0;
    }
    return size_t(index) < m_bitmapTextures.size() ? m_bitmapTextures[size_t(index)] : 0;
}

namespace {

CBITMAPINFO* NewInfo(int32_t index, int32_t width, int32_t height) {
    auto* info = new CBITMAPINFO;
    info->textureIndex = index;
    info->width = uint16_t(width);
    info->height = uint16_t(height);
    info->AddRef();
    return info;
}

}  // namespace

// Infos made from decoded images carry their texture as the override, so their fills reach it directly.
CBITMAPINFO* QenFlashRenderer::CreateBitmapInfoAlpha(int32_t width, int32_t height, const uint8_t* alpha) {
    if (width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000) return NewInfo(0, 0, 0);
    CImageRGBA image(width, height);
    for (int32_t i = 0; i < width * height; ++i) {
        uint8_t* p = image.pixels + size_t(i) * 4;
        p[0] = p[1] = p[2] = 255;
        p[3] = alpha ? alpha[i] : 255;
    }
    return CreateBitmapInfoRgba(&image);
}
CBITMAPINFO* QenFlashRenderer::CreateBitmapInfoRgb(CImageRGB* image) {
    const int32_t index = CreateImageTexture(image);
    CBITMAPINFO* info = NewInfo(index < 0 ? 0 : index, image ? image->width : 0, image ? image->height : 0);
    info->overrideTexture = uint32_t(ImageTexture(index));
    return info;
}
CBITMAPINFO* QenFlashRenderer::CreateBitmapInfoRgba(CImageRGBA* image) {
    const int32_t index = CreateImageTexture(image);
    CBITMAPINFO* info = NewInfo(index < 0 ? 0 : index, image ? image->width : 0, image ? image->height : 0);
    info->overrideTexture = uint32_t(ImageTexture(index));
    return info;
}
CBITMAPINFO* QenFlashRenderer::CreateBitmapInfoEmpty() { return NewInfo(0, 0, 0); }

RenderHandle QenFlashRenderer::CreateVertexBuffer(const float* xy, int32_t vertexCount) {
    if (!xy || vertexCount <= 0) return 0;
    auto* v = new VertexList;
    v->xy.assign(xy, xy + size_t(vertexCount) * 2);
    v->x0 = v->x1 = xy[0], v->y0 = v->y1 = xy[1];
    for (int32_t i = 1; i < vertexCount; ++i) {
        v->x0 = std::min(v->x0, xy[2 * i]), v->x1 = std::max(v->x1, xy[2 * i]);
        v->y0 = std::min(v->y0, xy[2 * i + 1]), v->y1 = std::max(v->y1, xy[2 * i + 1]);
    }
    v->buffer = MakeVertexBuffer(v->xy.data(), v->xy.size());
    m_vertexLists.push_back(v);
    return RenderHandle(v);
}

// Equal lists are one list game-wide: the hash finds the candidates, the lists are compared.
RenderHandle QenFlashRenderer::CreateTriangleIndices(const uint32_t* indices, int32_t indexCount) {
    if (!indices || indexCount <= 0) return 0;
    const uint32_t hash = FlashIndexListHash(indices, indexCount);
    SharedIndexList* list = nullptr;
    auto range = SharedIndexLists().equal_range(hash);
    for (auto it = range.first; it != range.second && !list; ++it)
        if (it->second->indices.size() == size_t(indexCount) &&
            std::equal(indices, indices + indexCount, it->second->indices.begin()))
            list = it->second;
    if (!list) {
        list = new SharedIndexList;
        list->hash = hash;
        list->indices.assign(indices, indices + indexCount);
        list->maxIndex = *std::max_element(indices, indices + indexCount);
        if (list->maxIndex <= 0xFFFFu) {
            list->narrow.assign(indices, indices + indexCount);
            list->format = kGfxFmtIndex16;
            list->buffer = MakeIndexBuffer(list->narrow.data(), uint32_t(indexCount) * 2u, kGfxFmtIndex16);
        } else {
            list->format = kGfxFmtIndex32;
            list->buffer = MakeIndexBuffer(list->indices.data(), uint32_t(indexCount) * 4u, kGfxFmtIndex32);
        }
        SharedIndexLists().emplace(hash, list);
    }
    ++list->count;
    m_indexLists.push_back(reinterpret_cast<IndexList*>(list));
    return RenderHandle(list);
}

RenderHandle QenFlashRenderer::CreateLineIndices(const uint32_t* indices, int32_t indexCount) {
    return CreateTriangleIndices(indices, indexCount);
}

void QenFlashRenderer::ReleaseVertexBuffer(RenderHandle vertices) {
    auto it = std::find(m_vertexLists.begin(), m_vertexLists.end(), reinterpret_cast<VertexList*>(vertices));
    if (it == m_vertexLists.end()) return;
    delete *it;
    m_vertexLists.erase(it);
    if (m_current == vertices) m_current = 0;
}

void QenFlashRenderer::ReleaseTriangleIndices(RenderHandle indices) {
    auto it = std::find(m_indexLists.begin(), m_indexLists.end(), reinterpret_cast<IndexList*>(indices));
    if (it == m_indexLists.end()) return;
    m_indexLists.erase(it);
    ReleaseSharedIndexList(reinterpret_cast<SharedIndexList*>(indices));
}

void QenFlashRenderer::ReleaseLineIndices(RenderHandle indices) { ReleaseTriangleIndices(indices); }

QenFlashRenderer::Batch& QenFlashRenderer::BatchFor(int32_t texture, bool wrap) {
    if (m_pending.empty() || m_pending.back().texture != texture || m_pending.back().wrap != wrap ||
        m_pending.back().blend != m_blend || m_pending.back().stencil != m_stencil ||
        m_pending.back().stencilRef != m_stencilRef)
        m_pending.push_back(Batch{texture, wrap, m_blend, m_stencil, m_stencilRef, {}});
    return m_pending.back();
}

void QenFlashRenderer::SetBounds(const CRect* bounds) {
    CRenderer::SetBounds(bounds);
    if (m_maskMode != 1 || !bounds) return;
    float x0, y0, x1, y1;
    m_matrix.Transform(m_bounds.xmin, m_bounds.ymin, x0, y0);
    m_matrix.Transform(m_bounds.xmax, m_bounds.ymax, x1, y1);
    m_maskBounds.push_back(Box{std::min(x0, x1) * m_transform.s + m_transform.tx,
                               std::min(y0, y1) * m_transform.sy + m_transform.ty,
                               std::max(x0, x1) * m_transform.s + m_transform.tx,
                               std::max(y0, y1) * m_transform.sy + m_transform.ty});
}

void QenFlashRenderer::BeginSubmitMask() {
    if (m_maskMode == 1) return;
    m_maskMode = 1;
    m_stencil = 1;
    m_stencilRef = m_maskLevel++;
    if (!m_direct) return;
    SetRenderStateCached(kGfxRsStencilEnable, 1);
    SetRenderStateCached(kGfxRsStencilRef, uint32_t(m_stencilRef));
    SetRenderStateCached(kGfxRsStencilPass, kStencilIncrement);
    SetRenderStateCached(kGfxRsColorWriteEnable, 0);
}

void QenFlashRenderer::EndSubmitMask() {
    if (m_maskMode != 1) return;
    m_maskMode = 2;
    m_stencil = 2;
    m_stencilRef = m_maskLevel;
    if (!m_direct) return;
    SetRenderStateCached(kGfxRsStencilRef, uint32_t(m_stencilRef));
    SetRenderStateCached(kGfxRsStencilPass, kGfxStencilOpKeep);
    SetRenderStateCached(kGfxRsColorWriteEnable, 0xFu);
}

void QenFlashRenderer::DrawMaskBox(const Box& b) {
    if (!m_direct) {
        std::vector<ScreenTexturedVertex>& out = BatchFor(-1, false).vertices;
        const ScreenTexturedVertex c[4] = {{b.x0, b.y0, 0xFFFFFFFFu, 0.5f, 0.5f}, {b.x1, b.y0, 0xFFFFFFFFu, 0.5f, 0.5f},
                                           {b.x0, b.y1, 0xFFFFFFFFu, 0.5f, 0.5f}, {b.x1, b.y1, 0xFFFFFFFFu, 0.5f, 0.5f}};
        for (int i : {0, 1, 2, 2, 1, 3}) out.push_back(c[i]);
        return;
    }
    // Viewport pixels through the projection alone, plain shader, white.
    KLCompiledShader* shader = SwfVariant(0);
    GfxDevice* device = MainDevice.device;
    if (!shader || !device) return;
    Matrix4 t;
    Matrix4Transpose(m_projection, t);
    shader->vertexConstants.SetMatrix(g_swf.matrix, &t.m[0][0]);
    const float zero[4] = {0, 0, 0, 0}, one[4] = {1, 1, 1, 1};
    shader->vertexConstants.SetFloat(g_swf.texRot1, 0, zero);
    shader->vertexConstants.SetFloat(g_swf.texRot2, 0, zero);
    shader->pixelConstants.SetFloat(g_swf.colour, 0, one);
    shader->pixelConstants.SetFloat(g_swf.colourAdd, 0, zero);
    shader->pixelConstants.SetDeviceTexture(g_swf.sampler, KLTextureManager::WhiteTexture());
    KLShaderBuilder::BindShader(device, shader);
    SetVertexDeclarationCached(PointDeclaration());
    const float quad[8] = {b.x0, b.y0, b.x1, b.y0, b.x0, b.y1, b.x1, b.y1};
    device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, 8);
}

void QenFlashRenderer::EndMask() {
    if (m_maskLevel <= 0) return;
    // The innermost mask's bounds lower the stencil back where the mask raised it.
    m_stencil = 3;
    m_stencilRef = m_maskLevel;
    if (m_direct) {
        SetRenderStateCached(kGfxRsStencilEnable, 1);
        SetRenderStateCached(kGfxRsStencilRef, uint32_t(m_stencilRef));
        SetRenderStateCached(kGfxRsStencilPass, kStencilDecrement);
        SetRenderStateCached(kGfxRsColorWriteEnable, 0);
    }
    if (!m_maskBounds.empty()) {
        const Box b = m_maskBounds.back();
        m_maskBounds.pop_back();
        DrawMaskBox(b);
    }
    --m_maskLevel;
    if (m_maskLevel > 0) {
        m_maskMode = 2;
        m_stencil = 2;
        m_stencilRef = m_maskLevel;
    } else {
        m_maskMode = 0;
        m_stencil = 0;
        m_stencilRef = 0;
    }
    if (!m_direct) return;
    SetRenderStateCached(kGfxRsColorWriteEnable, 0xFu);
    SetRenderStateCached(kGfxRsStencilPass, kGfxStencilOpKeep);
    SetRenderStateCached(kGfxRsStencilRef, uint32_t(m_stencilRef));
    SetRenderStateCached(kGfxRsStencilEnable, m_maskLevel > 0 ? 1 : 0);
}

bool QenFlashRenderer::IsBoundsVisible() {
    float x0, y0, x1, y1;
    m_matrix.Transform(m_bounds.xmin, m_bounds.ymin, x0, y0);
    m_matrix.Transform(m_bounds.xmax, m_bounds.ymax, x1, y1);
    const float ax = std::min(x0, x1) * m_transform.s + m_transform.tx, bx = std::max(x0, x1) * m_transform.s + m_transform.tx;
    const float ay = std::min(y0, y1) * m_transform.sy + m_transform.ty, by = std::max(y0, y1) * m_transform.sy + m_transform.ty;
    if (m_maskMode == 2 && !m_maskBounds.empty()) {
        const Box& c = m_maskBounds.back();
        return bx >= c.x0 && ax <= c.x1 && by >= c.y0 && ay <= c.y1;
    }
    return bx >= m_left && ax <= m_right && by >= m_top && ay <= m_bottom;
}

// The current fill (style 0) on a shader variant: colour multiplier and addend, texture, address mode, the
// texture mapping rows, and the shape matrix through the stage transform and the projection.
void QenFlashRenderer::SetShapeConstants(int32_t variant) {
    KLCompiledShader* shader = SwfVariant(variant);
    if (!shader) return;
    const CRenderFillStyle* fill = GetFillStyle(0);
    const KLShaderConstantTable& vc = shader->vertexConstants;
    const KLShaderConstantTable& pc = shader->pixelConstants;
    // R = S M as rows (a, c, 0, 0), (b, d, 0, 0), (0, 0, 1, 0), (tx, ty, 0, 1), then the projection, transposed.
    const FlashStageTransform& S = m_transform;
    const CMatrix& M = m_matrix;
    const Matrix4 r{{{S.s * M.a, S.sy * M.c, 0, 0},
                     {S.s * M.b, S.sy * M.d, 0, 0},
                     {0, 0, 1, 0},
                     {S.s * M.tx + S.tx, S.sy * M.ty + S.ty, 0, 1}}};
    Matrix4 rp, t;
    Matrix4Multiply(rp, r, m_projection);
    Matrix4Transpose(rp, t);
    vc.SetMatrix(g_swf.matrix, &t.m[0][0]);
    float colour[4] = {1, 1, 1, 1}, add[4] = {0, 0, 0, 0}, rot1[4] = {0, 0, 0, 0}, rot2[4] = {0, 0, 0, 0};
    int32_t texture = -1;
    bool wrap = false;
    const bool bitmap = fill->mode != kFillSolid && fill->bitmap;
    if (!bitmap) {
        const CRGBA c = fill->mode == kFillSolid ? fill->colour : CRGBA{255, 255, 255, 255};
        colour[0] = c.r / 255.0f, colour[1] = c.g / 255.0f, colour[2] = c.b / 255.0f, colour[3] = c.a / 255.0f;
    } else {
        const CCxform& cx = fill->cxform;
        colour[0] = cx.rm, colour[1] = cx.gm, colour[2] = cx.bm, colour[3] = cx.am;
        add[0] = cx.ra / 255.0f, add[1] = cx.ga / 255.0f, add[2] = cx.ba / 255.0f, add[3] = cx.aa / 255.0f;
        texture = BitmapTexture(fill->bitmap);
        if (texture == 0) texture = -1;
        wrap = fill->mode == kFillBitmapRepeat;
        // The fill's matrix already maps shape units to 0..1 across the bitmap.
        const CMatrix& b = fill->bitmapMatrix;
        rot1[0] = b.a, rot1[1] = b.b, rot1[3] = b.tx;
        rot2[0] = b.c, rot2[1] = b.d, rot2[3] = b.ty;
        if (variant == 1) {
            const float w = fill->bitmap->width ? float(fill->bitmap->width) : 1.0f;
            const float h = fill->bitmap->height ? float(fill->bitmap->height) : 1.0f;
            const float inv[4] = {1.0f / w, 1.0f / h, 0, 0};
            pc.SetFloat(g_swf.invSize, 0, inv);
        }
    }
    vc.SetFloat(g_swf.texRot1, 0, rot1);
    vc.SetFloat(g_swf.texRot2, 0, rot2);
    pc.SetFloat(g_swf.colour, 0, colour);
    pc.SetFloat(g_swf.colourAdd, 0, add);
    if (texture < 0) pc.SetDeviceTexture(g_swf.sampler, KLTextureManager::WhiteTexture());
    else pc.SetTexture(texture, g_swf.sampler, 0);
    const uint32_t address = wrap ? kGfxAddressWrap : kGfxAddressClamp;
    const SamplerStatePair states[6] = {{kGfxSampAddressU, address},
                                        {kGfxSampAddressV, address},
                                        {kGfxSampMagFilter, kGfxFilterLinearTex},
                                        {kGfxSampMinFilter, bitmap ? kGfxFilterAnisoTex : kGfxFilterLinearTex},
                                        {kGfxSampMipFilter, bitmap ? kGfxFilterLinearTex : kGfxFilterPointTex},
                                        {kGfxSampMaxAnisotropy, 8}};
    pc.SetSamplerStates(g_swf.sampler, states, 6, 0);
    KLShaderBuilder::BindShader(MainDevice.device, shader);
}

void QenFlashRenderer::DrawTriangles(RenderHandle indices) {
    CRenderer::DrawTriangles(indices);
    auto* list = reinterpret_cast<SharedIndexList*>(indices);
    auto* vertices = reinterpret_cast<VertexList*>(m_current);
    if (!list || !vertices ||
        std::find(m_indexLists.begin(), m_indexLists.end(), reinterpret_cast<IndexList*>(list)) == m_indexLists.end() ||
        std::find(m_vertexLists.begin(), m_vertexLists.end(), vertices) == m_vertexLists.end())
        return;
    const CRenderFillStyle* fill = GetFillStyle(0);
    if (!fill || fill->mode == kFillNone) return;
    const size_t count = vertices->xy.size() / 2;
    const std::vector<uint32_t>& idx = list->indices;
    if (m_direct) {
        // One indexed strip from the shape's own points; an index past the points draws nothing.
        if (idx.size() < 3 || list->maxIndex >= count) return;
        AddDrawnBounds(*vertices);
        const bool bordered = fill->mode != kFillSolid && fill->bitmap && fill->extra != 0;
        SetShapeConstants(bordered ? 1 : 0);
        SetVertexDeclarationCached(PointDeclaration());
        GfxDevice* device = MainDevice.device;
        GfxIndexBuffer* ib = list->buffer ? list->buffer->GetDeviceBuffer() : nullptr;
        if (vertices->buffer && vertices->buffer->GetDeviceBuffer() && ib) {
            SetVertexStream0(vertices->buffer, 8);
            device->SetIndices(ib);
            device->DrawIndexedPrimitive(kGfxPtTriangleStrip, 0, 0, uint32_t(count), 0, uint32_t(idx.size() - 2));
            ++m_bufferDraws;
            if (m_record) m_record->push_back({vertices->buffer, ib, uint32_t(count), uint32_t(idx.size() - 2)});
        } else {
            // Until the deferred queue has made the buffers (or when they could not be made): from memory.
            const bool narrow = !list->narrow.empty();
            device->DrawIndexedPrimitiveUP(kGfxPtTriangleStrip, 0, uint32_t(count), uint32_t(idx.size() - 2),
                                           narrow ? static_cast<const void*>(list->narrow.data()) : idx.data(),
                                           narrow ? kGfxFmtIndex16 : kGfxFmtIndex32, vertices->xy.data(), 8);
        }
        m_drawnTriangles += idx.size() - 2;
        return;
    }
    // Solid fills on the white texture with their colour; bitmap fills on their texture, modulated by the colour
    // transform's multipliers (a fill without a bitmap draws white under them).
    int32_t texture = -1;
    bool wrap = false;
    uint32_t argb;
    const bool textured = fill->mode != kFillSolid;
    if (!textured) {
        const CRGBA c = fill->colour;
        argb = (uint32_t(c.a) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | uint32_t(c.b);
    } else {
        const CCxform& cx = fill->cxform;
        argb = (uint32_t(Unit(cx.am)) << 24) | (uint32_t(Unit(cx.rm)) << 16) |
               (uint32_t(Unit(cx.gm)) << 8) | uint32_t(Unit(cx.bm));
        if (fill->bitmap) {
            texture = BitmapTexture(fill->bitmap);
            if (texture == 0) texture = -1;
        }
        wrap = fill->mode == kFillBitmapRepeat;
    }
    if (idx.size() >= 3) AddDrawnBounds(*vertices);
    std::vector<ScreenTexturedVertex>& out = BatchFor(texture, wrap).vertices;
    auto point = [&](uint32_t i) {
        const float sx = vertices->xy[2 * i], sy = vertices->xy[2 * i + 1];
        float x = 0, y = 0, u = 0.5f, v = 0.5f;
        m_matrix.Transform(sx, sy, x, y);
        if (textured) fill->bitmapMatrix.Transform(sx, sy, u, v);
        return ScreenTexturedVertex{x * m_transform.s + m_transform.tx, y * m_transform.sy + m_transform.ty, argb, u, v};
    };
    // The strip as a list.
    for (size_t k = 2; k < idx.size(); ++k) {
        if (idx[k] >= count || idx[k - 1] >= count || idx[k - 2] >= count) continue;
        out.push_back(point(idx[k - 2]));
        out.push_back(point(idx[k - 1]));
        out.push_back(point(idx[k]));
    }
}

namespace {

CRenderer* CreateGameRenderer(bool renderToTarget, int32_t width, int32_t height) {
    auto* renderer = new QenFlashRenderer;
    renderer->Init(width, height, renderToTarget);
    return renderer;
}
void DestroyGameRenderer(CRenderer* renderer) { delete renderer; }
int32_t AddBitmap(CRenderer* renderer, uint32_t id, const uint8_t* bytes, uint32_t size) {
    if (auto* game = dynamic_cast<QenFlashRenderer*>(renderer)) return game->AddSharedBitmap(bytes, size, id);
    return renderer->CreateBitmapTexture(bytes, size);
}
uint32_t TargetTextureOf(CRenderer* renderer) {
    auto* game = dynamic_cast<QenFlashRenderer*>(renderer);
    return game ? uint32_t(game->TargetTexture()) : 0;
}
void SetStretchOf(CRenderer* renderer, bool stretch) {
    if (auto* game = dynamic_cast<QenFlashRenderer*>(renderer)) game->SetStretch(stretch);
}
bool ViewportToStageOf(CRenderer* renderer, float fx, float fy, int32_t& x, int32_t& y) {
    auto* game = dynamic_cast<QenFlashRenderer*>(renderer);
    return game && game->ViewportToStage(fx, fy, x, y);
}
int DrawnAreaOf(CRenderer* renderer, float area[4]) {
    auto* game = dynamic_cast<QenFlashRenderer*>(renderer);
    if (!game) return -1;
    return game->DrawnArea(area) ? 1 : 0;
}

}  // namespace

void InstallFlashRenderer() {
    g_FlashRendererFactory = FlashRendererFactory{CreateGameRenderer, DestroyGameRenderer, AddBitmap, TargetTextureOf,
                                                  SetStretchOf, ViewportToStageOf, DrawnAreaOf};
}
