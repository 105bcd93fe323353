#include "frontend/flash/flash_renderer.h"

#include <algorithm>

#include "frontend/flash/flash_movie.h"

using namespace vantalib;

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
    m_pending.clear();
}

void QenFlashRenderer::EndDisplay() {
    if (m_pending.size() >= 3) DrawScreenTriangles(m_pending.data(), int32_t(m_pending.size()));
    m_drawnTriangles += m_pending.size() / 3;
    m_pending.clear();
}

int32_t QenFlashRenderer::CreateBitmapTexture(const uint8_t*, uint32_t) { return m_textures++; }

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

CBITMAPINFO* QenFlashRenderer::CreateBitmapInfoAlpha(int32_t width, int32_t height, const uint8_t*) {
    return NewInfo(m_textures++, width, height);
}
CBITMAPINFO* QenFlashRenderer::CreateBitmapInfoRgb(CImageRGB* image) {
    return NewInfo(m_textures++, image ? image->width : 0, image ? image->height : 0);
}
CBITMAPINFO* QenFlashRenderer::CreateBitmapInfoRgba(CImageRGBA* image) {
    return NewInfo(m_textures++, image ? image->width : 0, image ? image->height : 0);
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

bool QenFlashRenderer::IsBoundsVisible() {
    float x0, y0, x1, y1;
    m_matrix.Transform(m_bounds.xmin, m_bounds.ymin, x0, y0);
    m_matrix.Transform(m_bounds.xmax, m_bounds.ymax, x1, y1);
    const float ax = std::min(x0, x1) * m_transform.s + m_transform.tx, bx = std::max(x0, x1) * m_transform.s + m_transform.tx;
    const float ay = std::min(y0, y1) * m_transform.s + m_transform.ty, by = std::max(y0, y1) * m_transform.s + m_transform.ty;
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
    // Solid fills only: bitmap fills (gradients and glyph pages too) wait for textured drawing.
    if (!fill || fill->mode != kFillSolid) return;
    const CRGBA c = fill->colour;
    const uint32_t argb = (uint32_t(c.a) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | uint32_t(c.b);
    const size_t count = vertices->xy.size() / 2;
    auto point = [&](uint32_t i) {
        float x = 0, y = 0;
        if (i < count) m_matrix.Transform(vertices->xy[2 * i], vertices->xy[2 * i + 1], x, y);
        return ScreenTriangleVertex{x * m_transform.s + m_transform.tx, y * m_transform.s + m_transform.ty, argb};
    };
    // The strip as a list.
    const std::vector<uint32_t>& idx = list->indices;
    for (size_t k = 2; k < idx.size(); ++k) {
        if (idx[k] >= count || idx[k - 1] >= count || idx[k - 2] >= count) continue;
        m_pending.push_back(point(idx[k - 2]));
        m_pending.push_back(point(idx[k - 1]));
        m_pending.push_back(point(idx[k]));
    }
}

namespace {

CRenderer* CreateGameRenderer(bool, int32_t, int32_t) { return new QenFlashRenderer; }
void DestroyGameRenderer(CRenderer* renderer) { delete renderer; }
int32_t AddBitmap(CRenderer* renderer, uint32_t, const uint8_t* bytes, uint32_t size) {
    return renderer->CreateBitmapTexture(bytes, size);
}
uint32_t NoTarget(CRenderer*) { return 0; }

}  // namespace

void InstallFlashRenderer() {
    g_FlashRendererFactory = FlashRendererFactory{CreateGameRenderer, DestroyGameRenderer, AddBitmap, NoTarget};
}
