#include "vantalib/host/movie_host.h"

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "vantalib/characters/shape.h"
#include "vantalib/characters/text.h"
#include "vantalib/movie/sprite_instance.h"

namespace vantalib {

CriticalSection GlobalFlashLock;
CMovieHostHooks MovieHostHooks = {};

namespace {

constexpr float kMaxStep = 1.0f / 30.0f;
constexpr uint32_t kImageBlockKind = 2;

}  // namespace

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

// --- Hosted movie ----------------------------------------------------------------------------

void CHostMovie::MakeCurrent() {
    SetCurrentRenderer(m_renderer);
    SetCurrentSoundHandler(&m_sound);
}

int CHostMovie::Load(const char* name, const uint8_t* block, size_t size, int32_t width, int32_t height,
                     int32_t language) {
    ScopedLock lock(GlobalFlashLock);
    Unload();
    m_name = name ? name : "";
    ByteReader reader(block, size);
    uint32_t kind = 0, movieSize = 0;
    reader.U32(kind);
    reader.U32(movieSize);
    const uint8_t* movie = reader.Take(movieSize);
    if (!movie) {
        ConsolePrint("vantalib: movie \"%s\" is shorter than its %u movie bytes\n", m_name.c_str(), movieSize);
        return 0;
    }
    m_ownsRenderer = !MovieHostHooks.createRenderer;
    m_renderer = m_ownsRenderer ? new CNullRenderer : MovieHostHooks.createRenderer();
    if (!m_renderer) {
        ConsolePrint("vantalib: no renderer for movie \"%s\"\n", m_name.c_str());
        return 0;
    }
    MakeCurrent();
    m_movieBytes.assign(movie, movie + movieSize);
    m_stream = new CRAMStream(m_movieBytes.data(), uint32_t(m_movieBytes.size()));
    m_definition = CreateMovieDefinition(*m_stream);
    if (m_definition) m_definition->DropRef();  // CreateMovieDefinition's reference; m_definition holds one
    CMovieRoot* root = m_definition ? m_definition->CreateInstance() : nullptr;
    if (!root) {
        ConsolePrint("vantalib: movie \"%s\" could not be loaded\n", m_name.c_str());
        Unload();
        return 0;
    }
    m_root = root;
    root->DropRef();
    m_root->SetViewport(0, 0, width, height);
    m_root->SetLanguage(language);
    uint32_t imageCount = 0;
    reader.U32(imageCount);
    for (uint32_t i = 0; i < imageCount && !reader.Failed(); ++i) {
        uint32_t id = 0, bytes = 0;
        if (kind == kImageBlockKind) reader.U32(id);
        reader.U32(bytes);
        const uint8_t* image = reader.Take(bytes);
        if (!image) {
            ConsolePrint("vantalib: image %u of movie \"%s\" is cut short\n", i, m_name.c_str());
            break;
        }
        m_renderer->CreateBitmapTexture(image, bytes);
    }
    return 1;
}

void CHostMovie::Update(float seconds) {
    ScopedLock lock(GlobalFlashLock);
    if (!m_root) return;
    MakeCurrent();
    while (seconds > 0.0f) {
        const float step = seconds < kMaxStep ? seconds : kMaxStep;
        m_root->Advance(step);
        seconds -= step;
    }
}

void CHostMovie::Display() {
    ScopedLock lock(GlobalFlashLock);
    if (!m_root) return;
    MakeCurrent();
    const uint64_t lists = g_drawnTriangleLists, glyphs = CTextRenderer::DrawnGlyphs();
    m_root->Display();
    const uint64_t drewLists = g_drawnTriangleLists - lists, drewGlyphs = CTextRenderer::DrawnGlyphs() - glyphs;
    if (drewLists > 0 && m_drawnLists == 0)
        ConsolePrint("vantalib: movie \"%s\" frame %d drew %llu triangle lists (%llu glyphs)\n", m_name.c_str(),
                     m_root->GetRootSprite()->GetCurrentFrame() + 1, static_cast<unsigned long long>(drewLists),
                     static_cast<unsigned long long>(drewGlyphs));
    m_drawnLists += drewLists;
    m_drawnGlyphs += drewGlyphs;
}

void CHostMovie::Unload() {
    ScopedLock lock(GlobalFlashLock);
    if (m_renderer) MakeCurrent();
    // The root goes before its definition, and the renderer after both.
    m_root.Reset();
    m_definition.Reset();
    delete m_stream;
    m_stream = nullptr;
    m_movieBytes.clear();
    m_drawnLists = m_drawnGlyphs = 0;
    if (m_renderer) {
        if (GetCurrentRenderer() == m_renderer) SetCurrentRenderer(nullptr);
        if (m_ownsRenderer) delete m_renderer;
        else if (MovieHostHooks.destroyRenderer) MovieHostHooks.destroyRenderer(m_renderer);
        m_renderer = nullptr;
    }
    if (GetCurrentSoundHandler() == &m_sound) SetCurrentSoundHandler(nullptr);
}

std::vector<uint8_t> MakeMovieBlock(const uint8_t* movie, size_t size, const std::vector<std::vector<uint8_t>>& images) {
    ByteWriter w;
    w.U32(1);
    w.U32(uint32_t(size));
    w.Bytes(movie, size);
    w.U32(uint32_t(images.size()));
    for (const std::vector<uint8_t>& image : images) {
        w.U32(uint32_t(image.size()));
        w.Bytes(image.data(), image.size());
    }
    return std::move(w.Bytes());
}

}  // namespace vantalib
