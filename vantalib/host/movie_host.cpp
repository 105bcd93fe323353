#include "vantalib/host/movie_host.h"

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "vantalib/characters/shape.h"
#include "vantalib/characters/text.h"
#include "vantalib/movie/sprite_instance.h"

namespace vantalib {

CriticalSection GlobalFlashLock;

// --- Null renderer ---------------------------------------------------------------------------

CNullRenderer::CNullRenderer() {
    for (CRenderFillStyle*& fill : m_fillStyles) fill = new CRenderFillStyle;
}

CNullRenderer::~CNullRenderer() {
    for (CRenderFillStyle*& fill : m_fillStyles) {
        delete fill;
        fill = nullptr;
    }
}

void CNullRenderer::BeginDisplay(const CRGBA* background, int32_t x, int32_t y, int32_t width, int32_t height,
                                 const CRect* frame) {
    (void)background, (void)x, (void)y, (void)width, (void)height;
    if (frame) m_frameRect = *frame;
}

int32_t CNullRenderer::CreateBitmapTexture(const uint8_t* bytes, uint32_t count) {
    (void)bytes, (void)count;
    return m_textures++;
}

namespace {

CBITMAPINFO* NewBitmapInfo(int32_t index, int32_t width, int32_t height) {
    auto* info = new CBITMAPINFO;
    info->textureIndex = index;
    info->width = uint16_t(width);
    info->height = uint16_t(height);
    info->AddRef();  // the caller's reference
    return info;
}

}  // namespace

CBITMAPINFO* CNullRenderer::CreateBitmapInfoAlpha(int32_t width, int32_t height, const uint8_t* alpha) {
    (void)alpha;
    return NewBitmapInfo(m_textures++, width, height);
}

CBITMAPINFO* CNullRenderer::CreateBitmapInfoRgb(CImageRGB* image) {
    return NewBitmapInfo(m_textures++, image ? image->width : 0, image ? image->height : 0);
}

CBITMAPINFO* CNullRenderer::CreateBitmapInfoRgba(CImageRGBA* image) {
    return NewBitmapInfo(m_textures++, image ? image->width : 0, image ? image->height : 0);
}

CBITMAPINFO* CNullRenderer::CreateBitmapInfoEmpty() { return NewBitmapInfo(0, 0, 0); }

void CNullRenderer::DrawTriangles(RenderHandle indices) {
    CRenderer::DrawTriangles(indices);
    ++m_drawCalls;
}

RenderHandle CNullRenderer::CreateVertexBuffer(const float* xy, int32_t vertexCount) {
    (void)xy, (void)vertexCount;
    return m_nextHandle++;
}

RenderHandle CNullRenderer::CreateTriangleIndices(const uint32_t* indices, int32_t indexCount) {
    (void)indices, (void)indexCount;
    return m_nextHandle++;
}

RenderHandle CNullRenderer::CreateLineIndices(const uint32_t* indices, int32_t indexCount) {
    (void)indices, (void)indexCount;
    return m_nextHandle++;
}

}  // namespace vantalib
