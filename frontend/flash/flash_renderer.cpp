#include "frontend/flash/flash_renderer.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "app/core/console.h"
#include "frontend/flash/flash_movie.h"
#include "render/render_state_cache.h"
#include "render/texture_table.h"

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

}  // namespace

int32_t AddFlashTextureHook(int32_t id, FlashTextureHook hook) {
    if (!hook || g_textureHookCount >= 8) return 0;
    g_textureHooks[g_textureHookCount++] = TextureHook{id, hook};
    return 1;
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
                                            float viewportWidth, float viewportHeight) {
    FlashStageTransform t;
    t.s = stageWidth > 0.0f ? viewportWidth / stageWidth : 1.0f;
    t.tx = viewportX;
    t.ty = viewportY + (viewportHeight - stageHeight * t.s) * 0.5f;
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
    for (IndexList* i : m_indexLists) delete i;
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
}

void QenFlashRenderer::BeginDisplay(const CRGBA*, int32_t x, int32_t y, int32_t width, int32_t height,
                                    const CRect* frame) {
    if (frame) m_frameRect = *frame;
    // Twips to pixels, then the stage fitted to the viewport.
    m_transform = MakeFlashStageTransform(m_frameRect.Width() / 20.0f, m_frameRect.Height() / 20.0f, float(x),
                                          float(y), float(width), float(height));
    m_transform.s /= 20.0f;
    m_transform.tx -= m_frameRect.xmin * m_transform.s;
    m_transform.ty -= m_frameRect.ymin * m_transform.s;
    m_left = float(x);
    m_top = float(y);
    m_right = float(x + width);
    m_bottom = float(y + height);
    if (!m_keep) m_pending.clear();
    m_maskMode = m_maskLevel = m_stencil = m_stencilRef = 0;
    m_maskBounds.clear();
}

void QenFlashRenderer::EndDisplay() {
    if (m_keep) return;
    bool stencil = false;
    for (const Batch& b : m_pending) stencil |= b.stencil != 0;
    if (stencil) ClearStencil(0);
    for (const Batch& b : m_pending) {
        if (b.vertices.size() < 3) continue;
        if (stencil) {
            // Stencil operations: keep 1, increment 7, decrement 8 (wrapping).
            static const uint32_t kPass[4] = {1, 7, 1, 8};
            SetRenderStateCached(kGfxRsStencilEnable, b.stencil ? 1 : 0);
            SetRenderStateCached(kGfxRsStencilFunc, kGfxCmpEqual);
            SetRenderStateCached(kGfxRsStencilRef, uint32_t(b.stencilRef));
            SetRenderStateCached(kGfxRsStencilMask, 0xFFFFFFFFu);
            SetRenderStateCached(kGfxRsStencilWriteMask, 0xFFFFFFFFu);
            SetRenderStateCached(kGfxRsStencilFail, kGfxStencilOpKeep);
            SetRenderStateCached(kGfxRsStencilZFail, kGfxStencilOpKeep);
            SetRenderStateCached(kGfxRsStencilPass, kPass[b.stencil & 3]);
            SetRenderStateCached(kGfxRsColorWriteEnable, b.stencil == 1 || b.stencil == 3 ? 0u : 0xFu);
        }
        DrawScreenTrianglesTextured(b.vertices.data(), int32_t(b.vertices.size()), b.texture, b.wrap, b.blend);
        m_drawnTriangles += b.vertices.size() / 3;
    }
    if (stencil) {
        SetRenderStateCached(kGfxRsStencilEnable, 0);
        SetRenderStateCached(kGfxRsColorWriteEnable, 0xFu);
    }
    m_pending.clear();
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

// Infos made from decoded images index an image list of their own; the movies of this game make none, and their
// fills draw on the white texture.
CBITMAPINFO* QenFlashRenderer::CreateBitmapInfoAlpha(int32_t width, int32_t height, const uint8_t*) {
    return NewInfo((1 << 30) | m_images++, width, height);
}
CBITMAPINFO* QenFlashRenderer::CreateBitmapInfoRgb(CImageRGB* image) {
    return NewInfo((1 << 30) | m_images++, image ? image->width : 0, image ? image->height : 0);
}
CBITMAPINFO* QenFlashRenderer::CreateBitmapInfoRgba(CImageRGBA* image) {
    return NewInfo((1 << 30) | m_images++, image ? image->width : 0, image ? image->height : 0);
}
CBITMAPINFO* QenFlashRenderer::CreateBitmapInfoEmpty() { return NewInfo(0, 0, 0); }

RenderHandle QenFlashRenderer::CreateVertexBuffer(const float* xy, int32_t vertexCount) {
    if (!xy || vertexCount <= 0) return 0;
    auto* v = new VertexList;
    v->xy.assign(xy, xy + size_t(vertexCount) * 2);
    m_vertexLists.push_back(v);
    return RenderHandle(v);
}

RenderHandle QenFlashRenderer::CreateTriangleIndices(const uint32_t* indices, int32_t indexCount) {
    if (!indices || indexCount <= 0) return 0;
    auto* list = new IndexList;
    list->indices.assign(indices, indices + indexCount);
    m_indexLists.push_back(list);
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
    delete *it;
    m_indexLists.erase(it);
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
                               std::min(y0, y1) * m_transform.s + m_transform.ty,
                               std::max(x0, x1) * m_transform.s + m_transform.tx,
                               std::max(y0, y1) * m_transform.s + m_transform.ty});
}

void QenFlashRenderer::BeginSubmitMask() {
    if (m_maskMode == 1) return;
    m_maskMode = 1;
    m_stencil = 1;
    m_stencilRef = m_maskLevel++;
}

void QenFlashRenderer::EndSubmitMask() {
    if (m_maskMode != 1) return;
    m_maskMode = 2;
    m_stencil = 2;
    m_stencilRef = m_maskLevel;
}

void QenFlashRenderer::EndMask() {
    if (m_maskLevel <= 0) return;
    // The innermost mask's bounds lower the stencil back where the mask raised it.
    m_stencil = 3;
    m_stencilRef = m_maskLevel;
    if (!m_maskBounds.empty()) {
        const Box b = m_maskBounds.back();
        m_maskBounds.pop_back();
        std::vector<ScreenTexturedVertex>& out = BatchFor(-1, false).vertices;
        const ScreenTexturedVertex c[4] = {{b.x0, b.y0, 0xFFFFFFFFu, 0.5f, 0.5f}, {b.x1, b.y0, 0xFFFFFFFFu, 0.5f, 0.5f},
                                           {b.x0, b.y1, 0xFFFFFFFFu, 0.5f, 0.5f}, {b.x1, b.y1, 0xFFFFFFFFu, 0.5f, 0.5f}};
        for (int i : {0, 1, 2, 2, 1, 3}) out.push_back(c[i]);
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
}

bool QenFlashRenderer::IsBoundsVisible() {
    float x0, y0, x1, y1;
    m_matrix.Transform(m_bounds.xmin, m_bounds.ymin, x0, y0);
    m_matrix.Transform(m_bounds.xmax, m_bounds.ymax, x1, y1);
    const float ax = std::min(x0, x1) * m_transform.s + m_transform.tx, bx = std::max(x0, x1) * m_transform.s + m_transform.tx;
    const float ay = std::min(y0, y1) * m_transform.s + m_transform.ty, by = std::max(y0, y1) * m_transform.s + m_transform.ty;
    if (m_maskMode == 2 && !m_maskBounds.empty()) {
        const Box& c = m_maskBounds.back();
        return bx >= c.x0 && ax <= c.x1 && by >= c.y0 && ay <= c.y1;
    }
    return bx >= m_left && ax <= m_right && by >= m_top && ay <= m_bottom;
}

void QenFlashRenderer::DrawTriangles(RenderHandle indices) {
    CRenderer::DrawTriangles(indices);
    auto* list = reinterpret_cast<IndexList*>(indices);
    auto* vertices = reinterpret_cast<VertexList*>(m_current);
    if (!list || !vertices || std::find(m_indexLists.begin(), m_indexLists.end(), list) == m_indexLists.end() ||
        std::find(m_vertexLists.begin(), m_vertexLists.end(), vertices) == m_vertexLists.end())
        return;
    const CRenderFillStyle* fill = GetFillStyle(0);
    if (!fill || fill->mode == kFillNone) return;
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
    std::vector<ScreenTexturedVertex>& out = BatchFor(texture, wrap).vertices;
    const size_t count = vertices->xy.size() / 2;
    auto point = [&](uint32_t i) {
        const float sx = vertices->xy[2 * i], sy = vertices->xy[2 * i + 1];
        float x = 0, y = 0, u = 0.5f, v = 0.5f;
        m_matrix.Transform(sx, sy, x, y);
        if (textured) fill->bitmapMatrix.Transform(sx, sy, u, v);
        return ScreenTexturedVertex{x * m_transform.s + m_transform.tx, y * m_transform.s + m_transform.ty, argb, u, v};
    };
    // The strip as a list.
    const std::vector<uint32_t>& idx = list->indices;
    for (size_t k = 2; k < idx.size(); ++k) {
        if (idx[k] >= count || idx[k - 1] >= count || idx[k - 2] >= count) continue;
        out.push_back(point(idx[k - 2]));
        out.push_back(point(idx[k - 1]));
        out.push_back(point(idx[k]));
    }
}

namespace {

CRenderer* CreateGameRenderer(bool, int32_t, int32_t) { return new QenFlashRenderer; }
void DestroyGameRenderer(CRenderer* renderer) { delete renderer; }
int32_t AddBitmap(CRenderer* renderer, uint32_t id, const uint8_t* bytes, uint32_t size) {
    if (auto* game = dynamic_cast<QenFlashRenderer*>(renderer)) return game->AddSharedBitmap(bytes, size, id);
    return renderer->CreateBitmapTexture(bytes, size);
}
uint32_t NoTarget(CRenderer*) { return 0; }

}  // namespace

void InstallFlashRenderer() {
    g_FlashRendererFactory = FlashRendererFactory{CreateGameRenderer, DestroyGameRenderer, AddBitmap, NoTarget};
}
