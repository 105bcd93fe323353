#include "vantalib/characters/renderer.h"

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"

#include <cstdio>
#include <vector>

namespace vantalib {

namespace {

CRenderer* g_renderer = nullptr;
CSoundHandler* g_soundHandler = nullptr;

}  // namespace

CRenderer* SetCurrentRenderer(CRenderer* renderer) { return g_renderer = renderer; }
CSoundHandler* SetCurrentSoundHandler(CSoundHandler* handler) { return g_soundHandler = handler; }
CRenderer* GetCurrentRenderer() { return g_renderer; }
CSoundHandler* GetCurrentSoundHandler() { return g_soundHandler; }

bool CBITMAPINFO::Read(CStream& stream) {
    stream.ReadS32(textureIndex);
    stream.ReadU16(width);
    stream.ReadU16(height);
    return !stream.HadShortRead();
}

void WriteBitmapInfo(CRAMStream& stream, const CBITMAPINFO& info) {
    stream.WriteS32(info.textureIndex);
    stream.WriteU16(info.width);
    stream.WriteU16(info.height);
}

CRef<CBITMAPINFO> ReadBitmapInfo(CStream& stream) {
    CRef<CBITMAPINFO> info;
    if (CBITMAPINFO* made = g_renderer ? g_renderer->CreateBitmapInfoEmpty() : nullptr) {
        info = made;
        made->DropRef();  // the renderer handed over one reference; info holds it now
    } else {
        info = new CBITMAPINFO;
    }
    if (!info->Read(stream)) info.Reset();
    return info;
}

CImageBase::CImageBase(int32_t kind_, int32_t width_, int32_t height_, int32_t pitch_)
    : width(width_), height(height_), pitch(pitch_), kind(kind_),
      pixels(new uint8_t[size_t(pitch_ > 0 ? pitch_ : 0) * size_t(height_ > 0 ? height_ : 0) + 1]()) {}

CImageBase::~CImageBase() { delete[] pixels; }

void CRenderer::SetFillColour(int32_t slot, const CRGBA* colour) {
    CRenderFillStyle* fill = GetFillStyle(slot);
    if (!fill || !colour) return;
    fill->mode = kFillSolid;
    fill->colour = ApplyColourTransform(m_cxform, *colour);
}

void CRenderer::SetFillBitmap(int32_t slot, CBITMAPINFO* info, const CMatrix* matrix, bool clamp, int32_t extra) {
    CRenderFillStyle* fill = GetFillStyle(slot);
    if (!fill) return;
    fill->mode = clamp ? kFillBitmapClamp : kFillBitmapRepeat;
    fill->colour = CRGBA{0, 0, 0, 0};
    fill->bitmap = info;
    fill->bitmapMatrix = matrix ? *matrix : CMatrix{};
    fill->cxform = m_cxform;
    fill->extra = extra;
}

void CRenderer::SetMatrix(const CMatrix* matrix) {
    if (matrix) m_matrix = *matrix;
}

void CRenderer::SetColourTransform(const CCxform* cxform) {
    if (cxform) m_cxform = *cxform;
}

void CRenderer::DrawTriangles(RenderHandle indices) {
    (void)indices;
    if (m_fillStyles[0]) m_fillStyles[0]->Apply();
}

void CRenderer::DrawLines(RenderHandle indices) {
    (void)indices;
    if (m_fillStyles[2]) m_fillStyles[2]->Apply();
}

void CRenderer::SetBounds(const CRect* bounds) {
    if (bounds) m_bounds = *bounds;
}

void CRenderer::LoadExternalImages(const char* folder) {
    for (int32_t i = 0; i < m_externalImageCount; ++i) {
        char path[1024];
        std::snprintf(path, sizeof path, "%s\\ID_%05d.tga", folder ? folder : "", i);
        const uint32_t size = EngineFileOpen(path);
        if (size == 0) continue;
        std::vector<uint8_t> bytes(size);
        const uint32_t got = EngineFileRead(bytes.data(), size);
        EngineFileClose();
        // An uncompressed image without identification field or colour map.
        ByteReader reader(bytes.data(), got);
        uint16_t width = 0, height = 0;
        uint8_t bits = 0, descriptor = 0;
        reader.Seek(12);
        reader.U16(width);
        reader.U16(height);
        reader.U8(bits);
        reader.U8(descriptor);
        const size_t pixelBytes = bits == 24 ? 3 : 4;
        if (reader.Failed() || size_t(width) * height * pixelBytes > reader.Remaining()) {
            ConsolePrint("vantalib: external image \"%s\" is shorter than its %ux%u pixels\n", path, width, height);
            continue;
        }
        CImageBase* image = bits == 24 ? static_cast<CImageBase*>(new CImageRGB(width, height))
                                       : static_cast<CImageBase*>(new CImageRGBA(width, height));
        // Rows are stored bottom row first; no channel is swapped.
        for (int32_t row = 0; row < int32_t(height); ++row) {
            uint8_t* dst = image->pixels + size_t(height - 1 - row) * size_t(image->pitch);
            reader.ReadBytes(dst, size_t(width) * pixelBytes);
        }
        CreateImageTexture(image);
        delete image;
    }
}

}  // namespace vantalib
