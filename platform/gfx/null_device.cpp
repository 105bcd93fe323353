// Null backend: the device's life, resource creation, reset, present and inspection.
#include "platform/gfx/null_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/shader_compiler.h"

namespace gfx_null {

NullDevice::NullDevice(GfxSystem* system, const GfxPresentParameters& pp, const GfxCaps& caps)
    : m_system(system), m_caps(caps) {
    m_lock = &m_deviceLock;
    m_swapChain = new NullSwapChain(this, &m_deviceLock);
    MakeBackBuffer(pp);
    ResetState();
}

NullDevice::~NullDevice() {
    ClearBindings();
    if (m_backBuffer) m_backBuffer->PublicRelease();
    if (m_autoDepth) m_autoDepth->PublicRelease();
    m_swapChain->PublicRelease();
}

uint32_t NullDevice::AddRef() {
    ScopedLock l(m_deviceLock);
    return PublicAdd();
}

uint32_t NullDevice::Release() {
    return PublicRelease();
}

GfxResult NullDevice::TestCooperativeLevel() {
    ScopedLock l(m_deviceLock);
    return m_lost == 0 ? kGfxOk : (m_lost == 1 ? kGfxErrDeviceLost : kGfxErrDeviceNotReset);
}

GfxResult NullDevice::GetDeviceCaps(GfxCaps* caps) {
    if (!caps) return Invalid("GetDeviceCaps without a record");
    *caps = m_caps;
    return kGfxOk;
}

GfxResult NullDevice::GetSwapChain(uint32_t index, GfxSwapChain** chain) {
    ScopedLock l(m_deviceLock);
    if (!chain) return Invalid("GetSwapChain without an out pointer");
    *chain = nullptr;
    if (index != 0) return Invalid("GetSwapChain index out of range");
    m_swapChain->PublicAdd();
    *chain = m_swapChain;
    return kGfxOk;
}

GfxResult NullDevice::GetBackBuffer(uint32_t chain, uint32_t index, uint32_t, GfxSurface** surface) {
    ScopedLock l(m_deviceLock);
    if (!surface) return Invalid("GetBackBuffer without an out pointer");
    *surface = nullptr;
    if (chain != 0 || index != 0) return Invalid("GetBackBuffer index out of range");
    m_backBuffer->PublicAdd();
    *surface = m_backBuffer;
    return kGfxOk;
}

GfxResult NullDevice::BeginScene() {
    ScopedLock l(m_deviceLock);
    if (m_inScene) return Invalid("BeginScene inside a scene");
    m_inScene = true;
    return kGfxOk;
}

GfxResult NullDevice::EndScene() {
    ScopedLock l(m_deviceLock);
    if (!m_inScene) return Invalid("EndScene outside a scene");
    m_inScene = false;
    return kGfxOk;
}

void NullDevice::MakeBackBuffer(const GfxPresentParameters& ppIn) {
    m_pp = ppIn;
    if (m_pp.backBufferWidth == 0) m_pp.backBufferWidth = 640;
    if (m_pp.backBufferHeight == 0) m_pp.backBufferHeight = 480;
    if (m_pp.backBufferFormat == kGfxFmtUnknown) m_pp.backBufferFormat = kGfxFmtX8R8G8B8;
    m_pp.backBufferCount = 1;
    m_backBuffer = new NullSurface(this, &m_deviceLock, nullptr, kGfxUsageRenderTarget, kGfxPoolDefault,
                                   (m_pp.flags & 1) != 0);
    m_backBuffer->image.Init(m_pp.backBufferFormat, m_pp.backBufferWidth, m_pp.backBufferHeight);
    m_backBuffer->multiSample = m_pp.multiSampleType;
    if (m_pp.enableAutoDepthStencil) {
        m_autoDepth = new NullSurface(this, &m_deviceLock, nullptr, kGfxUsageDepthStencil, kGfxPoolDefault, false);
        m_autoDepth->image.Init(m_pp.autoDepthStencilFormat, m_pp.backBufferWidth, m_pp.backBufferHeight);
    }
}

void NullDevice::ClearBindings() {
    for (uint32_t i = 0; i < kGfxMaxRenderTargets; ++i) SetSurfaceBinding(m_renderTargets[i], nullptr);
    SetSurfaceBinding(m_depth, nullptr);
    for (uint32_t s = 0; s < kGfxPixelSamplers + kGfxVertexSamplers; ++s) {
        if (m_textureBases[s]) m_textureBases[s]->InternalRelease();
        m_textureBases[s] = nullptr;
        m_textures[s] = nullptr;
    }
    Bind(m_vs, static_cast<NullShader<GfxVertexShader>*>(nullptr));
    Bind(m_ps, static_cast<NullShader<GfxPixelShader>*>(nullptr));
    Bind(m_decl, static_cast<NullDeclaration*>(nullptr));
    for (Stream& st : m_streams) { Bind(st.buffer, static_cast<NullVertexBuffer*>(nullptr)); st = Stream(); }
    Bind(m_indices, static_cast<NullIndexBuffer*>(nullptr));
}

void NullDevice::ResetState() {
    ClearBindings();
    std::fill(std::begin(m_renderStates), std::end(m_renderStates), 0u);
    m_renderStates[kGfxRsZEnable] = m_pp.enableAutoDepthStencil ? 1 : 0;
    m_renderStates[kGfxRsFillMode] = 3;
    m_renderStates[kGfxRsZWriteEnable] = 1;
    m_renderStates[kGfxRsSrcBlend] = kGfxBlendOne;
    m_renderStates[kGfxRsDestBlend] = kGfxBlendZero;
    m_renderStates[kGfxRsCullMode] = kGfxCullCCW;
    m_renderStates[kGfxRsZFunc] = 4;
    m_renderStates[kGfxRsAlphaFunc] = 8;
    m_renderStates[kGfxRsLighting] = 1;
    m_renderStates[kGfxRsTextureFactor] = 0xFFFFFFFFu;
    m_renderStates[kGfxRsColorWriteEnable] = m_renderStates[kGfxRsColorWriteEnable1] =
        m_renderStates[kGfxRsColorWriteEnable2] = m_renderStates[kGfxRsColorWriteEnable3] = 15;
    m_renderStates[kGfxRsBlendOp] = m_renderStates[kGfxRsBlendOpAlpha] = kGfxBlendOpAdd;
    m_renderStates[kGfxRsSrcBlendAlpha] = kGfxBlendOne;
    m_renderStates[kGfxRsDestBlendAlpha] = kGfxBlendZero;
    // Stencil: operations keep, function always, full masks (both faces); point size 1.0, blend factor white.
    for (uint32_t op : {53u, 54u, 55u, 186u, 187u, 188u}) m_renderStates[op] = 1;
    m_renderStates[56] = m_renderStates[189] = 8;
    m_renderStates[58] = m_renderStates[59] = 0xFFFFFFFFu;
    m_renderStates[154] = 0x3F800000u;
    m_renderStates[193] = 0xFFFFFFFFu;
    for (auto& s : m_samplerStates) {
        std::fill(std::begin(s), std::end(s), 0u);
        s[kGfxSampAddressU] = s[kGfxSampAddressV] = s[kGfxSampAddressW] = kGfxAddressWrap;
        s[kGfxSampMagFilter] = s[kGfxSampMinFilter] = kGfxFilterPointTex;
        s[kGfxSampMaxAnisotropy] = 1;
    }
    // Texture stages: stage 0 modulates the texture with the diffuse colour and takes the texture's alpha; the
    // others are off. Arguments: texture 2, current 1.
    for (uint32_t stage = 0; stage < kGfxTextureStages; ++stage) {
        auto& s = m_stageStates[stage];
        std::fill(std::begin(s), std::end(s), 0u);
        s[1] = stage == 0 ? 4 : 1;
        s[4] = stage == 0 ? 2 : 1;
        s[2] = s[5] = 2;
        s[3] = s[6] = 1;
        s[11] = stage;
    }
    for (GfxMatrix& m : m_transforms) m = GfxMatrix();
    std::memset(m_clipPlanes, 0, sizeof(m_clipPlanes));
    std::memset(m_vsF, 0, sizeof(m_vsF)); std::memset(m_psF, 0, sizeof(m_psF));
    std::memset(m_vsI, 0, sizeof(m_vsI)); std::memset(m_psI, 0, sizeof(m_psI));
    std::memset(m_vsB, 0, sizeof(m_vsB)); std::memset(m_psB, 0, sizeof(m_psB));
    m_fvf = 0;
    m_gamma = GfxGammaRamp();
    for (int i = 0; i < 256; ++i) m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = uint16_t(i * 257);
    SetSurfaceBinding(m_renderTargets[0], m_backBuffer);
    SetSurfaceBinding(m_depth, m_autoDepth);
    m_viewport = {0, 0, m_backBuffer->image.width, m_backBuffer->image.height, 0.0f, 1.0f};
    m_scissor = {0, 0, int32_t(m_backBuffer->image.width), int32_t(m_backBuffer->image.height)};
    m_dirty = kDirtyAll;
    m_log.clear();
    m_pixelConstantsSet.clear();
    m_stateChanges = m_frameStateChanges = 0;
}

GfxResult NullDevice::Reset(GfxPresentParameters* pp) {
    ScopedLock l(m_deviceLock);
    if (!pp) return Invalid("Reset without present parameters");
    if (m_lost == 1) return kGfxErrDeviceLost;
    if (m_liveDefault > 0 || m_backBuffer->PublicCount() > 1 || m_swapChain->PublicCount() > 1 ||
        (m_autoDepth && m_autoDepth->PublicCount() > 1)) {
        ConsolePrint("gfx: Reset refused: %d default-pool resources are still referenced\n", m_liveDefault);
        m_lost = 2;
        return kGfxErrInvalidCall;
    }
    ClearBindings();
    for (NullQuery* q : m_issued) q->state = NullQuery::kFresh;
    m_building.clear();
    m_issued.clear();
    if (m_presentedInBackBuffer) m_presented = m_backBuffer->image;
    m_presentedInBackBuffer = false;
    m_backBuffer->PublicRelease();
    m_backBuffer = nullptr;
    if (m_autoDepth) { m_autoDepth->PublicRelease(); m_autoDepth = nullptr; }
    MakeBackBuffer(*pp);
    *pp = m_pp;
    ResetState();
    m_inScene = false;
    m_lost = 0;
    return kGfxOk;
}

GfxResult NullDevice::Present(const GfxRect* src, const GfxRect* dst, void* window, const void* dirty) {
    ScopedLock l(m_deviceLock);
    if (src || dst || window || dirty) return Invalid("Present takes no rectangles, window or region");
    if (m_lost) return kGfxErrDeviceLost;
    // The presented image stays in the back buffer until the back buffer is written again (KeepPresented), and is
    // turned into RGBA only when read back. A locked back buffer may be written at any time, so it is copied now.
    m_presentedInBackBuffer = !m_backBuffer->Locked();
    if (!m_presentedInBackBuffer) m_presented = m_backBuffer->image;
    FinishPresent();
    return kGfxOk;
}

void NullDevice::FinishPresent() {
    ++m_presents;
    for (NullQuery* q : m_issued) if (q->state == NullQuery::kIssued) q->state = NullQuery::kDone;
    m_issued.clear();
    m_log.clear();
    m_pixelConstantsSet.clear();
    m_stateChanges = m_frameStateChanges = 0;
}

bool NullDevice::QueryAnswer(NullQuery* q, bool flush, uint32_t* value) {
    if (q->state == NullQuery::kIssued && flush) q->state = NullQuery::kDone;
    if (q->state != NullQuery::kDone) return false;
    *value = q->type == kGfxQueryOcclusion ? q->pixels : 1;
    return true;
}

GfxResult NullDevice::CheckNewTexture(uint32_t w, uint32_t h, uint32_t& levels, uint32_t usage, uint32_t format, uint32_t pool) {
    GfxFormatInfo fi = GfxGetFormatInfo(format);
    if (!fi.known || format == kGfxFmtVertexData || format == kGfxFmtIndex16 || format == kGfxFmtIndex32)
        return Invalid("texture format unknown");
    if (w == 0 || h == 0 || w > m_caps.maxTextureWidth || h > m_caps.maxTextureHeight) return Invalid("texture size");
    if (pool > kGfxPoolScratch) return Invalid("texture pool unknown");
    if (usage & ~(kGfxUsageRenderTarget | kGfxUsageDepthStencil | kGfxUsageDynamic)) return Invalid("texture usage unknown");
    if ((usage & kGfxUsageRenderTarget) && (usage & kGfxUsageDepthStencil)) return Invalid("texture both render target and depth");
    if ((usage & (kGfxUsageRenderTarget | kGfxUsageDepthStencil | kGfxUsageDynamic)) && pool != kGfxPoolDefault &&
        !((usage & kGfxUsageDynamic) && pool == kGfxPoolSystemMem))
        return Invalid("render-target, depth and dynamic textures need the default pool");
    if ((usage & kGfxUsageRenderTarget) && (fi.depth || fi.blockBytes)) return Invalid("render-target texture format");
    if (fi.depth != ((usage & kGfxUsageDepthStencil) != 0)) return Invalid("depth formats need depth-stencil usage");
    uint32_t full = GfxFullMipCount(w, h);
    if (levels == 0) levels = full;
    if (levels > full) return Invalid("texture level count above the full chain");
    return kGfxOk;
}

template <class T, class Iface>
GfxResult NullDevice::NewTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                 uint32_t faces, Iface** out) {
    GfxResult r = CheckNewTexture(w, h, levels, usage, format, pool);
    if (r != kGfxOk) return r;
    auto* t = new T(this, &m_deviceLock);
    t->width = w; t->height = h; t->levels = levels; t->usage = usage; t->format = format; t->pool = pool;
    t->faces = faces;
    t->Build(w, h);
    if (pool == kGfxPoolDefault) { t->countsForReset = true; ++m_liveDefault; }
    *out = t;
    return kGfxOk;
}

template <class T, class Iface>
GfxResult NullDevice::NewBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool, Iface** out) {
    if ((usage & kGfxUsageDynamic) && pool == kGfxPoolManaged) return Invalid("dynamic buffers cannot be managed");
    auto* b = new T(this, &m_deviceLock);
    b->bytes.assign(length, 0);
    b->usage = usage; b->format = format; b->pool = pool;
    if (pool == kGfxPoolDefault) { b->countsForReset = true; ++m_liveDefault; }
    *out = b;
    return kGfxOk;
}

GfxResult NullDevice::CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                    GfxTexture** out) {
    ScopedLock l(m_deviceLock);
    if (!out) return Invalid("CreateTexture without an out pointer");
    *out = nullptr;
    return NewTexture<NullTexture>(w, h, levels, usage, format, pool, 1, out);
}

GfxResult NullDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                        GfxCubeTexture** out) {
    ScopedLock l(m_deviceLock);
    if (!out) return Invalid("CreateCubeTexture without an out pointer");
    *out = nullptr;
    return NewTexture<NullCubeTexture>(edge, edge, levels, usage, format, pool, kGfxCubeFaces, out);
}

GfxResult NullDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool, GfxVertexBuffer** out) {
    ScopedLock l(m_deviceLock);
    if (!out) return Invalid("CreateVertexBuffer without an out pointer");
    *out = nullptr;
    if (length == 0 || pool > kGfxPoolScratch) return Invalid("CreateVertexBuffer length or pool");
    return NewBuffer<NullVertexBuffer>(length, usage, fvf, pool, out);
}

GfxResult NullDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool, GfxIndexBuffer** out) {
    ScopedLock l(m_deviceLock);
    if (!out) return Invalid("CreateIndexBuffer without an out pointer");
    *out = nullptr;
    if (length == 0 || pool > kGfxPoolScratch) return Invalid("CreateIndexBuffer length or pool");
    if (format != kGfxFmtIndex16 && format != kGfxFmtIndex32) return Invalid("CreateIndexBuffer format");
    return NewBuffer<NullIndexBuffer>(length, usage, format, pool, out);
}

GfxResult NullDevice::CreateRenderTarget(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t, int32_t lockable,
                                         GfxSurface** out) {
    ScopedLock l(m_deviceLock);
    if (!out) return Invalid("CreateRenderTarget without an out pointer");
    *out = nullptr;
    GfxFormatInfo fi = GfxGetFormatInfo(format);
    if (!fi.known || fi.depth || fi.blockBytes || w == 0 || h == 0 || w > m_caps.maxTextureWidth || h > m_caps.maxTextureHeight)
        return Invalid("CreateRenderTarget size or format");
    auto* s = new NullSurface(this, &m_deviceLock, nullptr, kGfxUsageRenderTarget, kGfxPoolDefault, lockable != 0);
    s->image.Init(format, w, h);
    s->multiSample = ms;
    s->countsForReset = true;
    ++m_liveDefault;
    *out = s;
    return kGfxOk;
}

GfxResult NullDevice::CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t, int32_t,
                                                GfxSurface** out) {
    ScopedLock l(m_deviceLock);
    if (!out) return Invalid("CreateDepthStencilSurface without an out pointer");
    *out = nullptr;
    if (!GfxIsDepthFormat(format) || w == 0 || h == 0 || w > m_caps.maxTextureWidth || h > m_caps.maxTextureHeight)
        return Invalid("CreateDepthStencilSurface size or format");
    auto* s = new NullSurface(this, &m_deviceLock, nullptr, kGfxUsageDepthStencil, kGfxPoolDefault, false);
    s->image.Init(format, w, h);
    s->multiSample = ms;
    s->countsForReset = true;
    ++m_liveDefault;
    *out = s;
    return kGfxOk;
}

GfxResult NullDevice::CreateOffscreenPlainSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t pool, GfxSurface** out) {
    ScopedLock l(m_deviceLock);
    if (!out) return Invalid("CreateOffscreenPlainSurface without an out pointer");
    *out = nullptr;
    GfxFormatInfo fi = GfxGetFormatInfo(format);
    if (!fi.known || fi.depth || w == 0 || h == 0 || w > m_caps.maxTextureWidth || h > m_caps.maxTextureHeight ||
        pool == kGfxPoolManaged || pool > kGfxPoolScratch)
        return Invalid("CreateOffscreenPlainSurface size, format or pool");
    auto* s = new NullSurface(this, &m_deviceLock, nullptr, 0, pool, true);
    s->image.Init(format, w, h);
    if (pool == kGfxPoolDefault) { s->countsForReset = true; ++m_liveDefault; }
    *out = s;
    return kGfxOk;
}

GfxResult NullDevice::CreateVertexDeclaration(const GfxVertexElement* e, GfxVertexDeclaration** out) {
    ScopedLock l(m_deviceLock);
    if (!out || !e) return Invalid("CreateVertexDeclaration without elements");
    *out = nullptr;
    std::vector<GfxVertexElement> list;
    for (uint32_t i = 0;; ++i) {
        if (e[i].stream == 0xFF) break;
        if (i >= kGfxMaxDeclElements) return Invalid("CreateVertexDeclaration without an end element in 64");
        if (e[i].stream >= kGfxMaxStreams || e[i].type >= kGfxDeclUnused || e[i].usage > kGfxUsageSample)
            return Invalid("CreateVertexDeclaration element stream, type or usage");
        for (const GfxVertexElement& o : list)
            if (o.usage == e[i].usage && o.usageIndex == e[i].usageIndex)
                return Invalid("CreateVertexDeclaration with a usage twice");
        list.push_back(e[i]);
    }
    auto* d = new NullDeclaration(&m_deviceLock);
    d->elements = std::move(list);
    *out = d;
    return kGfxOk;
}

template <class Iface>
GfxResult NullDevice::CreateShader(const uint32_t* function, uint32_t stage, Iface** out) {
    ScopedLock l(m_deviceLock);
    if (!out) return Invalid("CreateShader without an out pointer");
    *out = nullptr;
    uint32_t size = 0, blobStage = 0;
    if (!function || !GfxShaderBlobInfo(function, kGfxShaderBlobHeaderBytes, &size, &blobStage))
        return Invalid("CreateShader with code that is not a compiled shader");
    if (blobStage != stage) return Invalid("CreateShader with code of the other stage");
    auto* s = new NullShader<Iface>(&m_deviceLock);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(function);
    s->code.assign(p, p + size);
    *out = s;
    return kGfxOk;
}

GfxResult NullDevice::CreateVertexShader(const uint32_t* function, GfxVertexShader** out) {
    return CreateShader<GfxVertexShader>(function, 0, out);
}

GfxResult NullDevice::CreatePixelShader(const uint32_t* function, GfxPixelShader** out) {
    return CreateShader<GfxPixelShader>(function, 1, out);
}

GfxResult NullDevice::CreateQuery(uint32_t type, GfxQuery** out) {
    ScopedLock l(m_deviceLock);
    if (type != kGfxQueryEvent && type != kGfxQueryOcclusion) return kGfxErrNotAvailable;
    // A null out pointer asks whether the type is supported.
    if (!out) return kGfxOk;
    auto* q = new NullQuery(this, &m_deviceLock, type);
    ++m_liveDefault;
    *out = q;
    return kGfxOk;
}

// The presented image and inspection.

namespace {

// An image as 8-bit red, green, blue (or blue, green, red for bgra) and an alpha of 255, rows pitch bytes apart.
void ConvertPresented(const Image& im, uint8_t* out, size_t pitch, bool bgra) {
    for (uint32_t y = 0; y < im.height; ++y)
        for (uint32_t x = 0; x < im.width; ++x) {
            float c[4];
            GfxDecodePixel(im.format, im.At(x, y), c);
            uint8_t* o = out + size_t(y) * pitch + size_t(x) * 4;
            for (int k = 0; k < 3; ++k) o[bgra ? 2 - k : k] = uint8_t(std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f);
            o[3] = 255;
        }
}

}  // namespace

const Image& NullDevice::PresentedImage() const { return m_presentedInBackBuffer ? m_backBuffer->image : m_presented; }

void NullDevice::KeepPresented(NullSurface* surface, bool wholeSurface) {
    if (surface != m_backBuffer || !m_presentedInBackBuffer) return;
    m_presentedInBackBuffer = false;
    Image& back = m_backBuffer->image;
    if (!wholeSurface) {
        m_presented = back;
        return;
    }
    // The buffers swap: the back buffer takes the image presented before, whose pixels it is about to replace.
    if (m_presented.format != back.format || m_presented.width != back.width || m_presented.height != back.height)
        m_presented.Init(back.format, back.width, back.height);
    std::swap(m_presented, back);
}

GfxResult NullDevice::GetFrontBufferData(uint32_t chain, GfxSurface* dstIface) {
    ScopedLock l(m_deviceLock);
    auto* dst = static_cast<NullSurface*>(dstIface);
    if (chain != 0 || !dst) return Invalid("GetFrontBufferData needs swap chain 0 and a surface");
    if (m_presents == 0) return kGfxErrNotAvailable;
    const Image& im = PresentedImage();
    if (dst->Pool() != kGfxPoolSystemMem || dst->image.format != kGfxFmtA8R8G8B8 || dst->image.width != im.width ||
        dst->image.height != im.height)
        return Invalid("GetFrontBufferData needs a system-memory A8R8G8B8 surface of the presented size");
    if (dst->Locked()) return Invalid("GetFrontBufferData destination is locked");
    ConvertPresented(im, dst->image.Overwrite(), dst->image.pitch, true);
    return kGfxOk;
}

GfxInspection* NullDevice::GetInspection() {
    m_logFrames.store(true, std::memory_order_relaxed);
    return this;
}

void NullDevice::LogFramesOnceInspected() { m_logFrames.store(false, std::memory_order_relaxed); }

uint32_t NullDevice::GetPresentCount() {
    ScopedLock l(m_deviceLock);
    return m_presents;
}

const std::vector<GfxDrawRecord>& NullDevice::GetFrameLog() {
    return m_log;
}

uint32_t NullDevice::GetFrameStateChanges() {
    ScopedLock l(m_deviceLock);
    return m_frameStateChanges + m_stateChanges;
}

GfxResult NullDevice::ReadPresentedImage(std::vector<uint8_t>* rgba, uint32_t* w, uint32_t* h) {
    ScopedLock l(m_deviceLock);
    if (!rgba || !w || !h) return Invalid("ReadPresentedImage without out pointers");
    if (m_presents == 0) return kGfxErrNotAvailable;
    const Image& im = PresentedImage();
    rgba->resize(size_t(im.width) * im.height * 4);
    ConvertPresented(im, rgba->data(), size_t(im.width) * 4, false);
    *w = im.width;
    *h = im.height;
    return kGfxOk;
}

void NullDevice::TestSetLost(int32_t state) {
    ScopedLock l(m_deviceLock);
    m_lost = state < 0 ? 0 : (state > 2 ? 2 : state);
}

void NullDevice::TestSetClipTransform(const char* vertexConstant) {
    ScopedLock l(m_deviceLock);
    m_clipTransform = vertexConstant ? vertexConstant : "";
}

// Queries in flight.

void NullDevice::BeginOcclusion(NullQuery* q) {
    if (std::find(m_building.begin(), m_building.end(), q) == m_building.end()) m_building.push_back(q);
}

void NullDevice::EndOcclusion(NullQuery* q) {
    m_building.erase(std::remove(m_building.begin(), m_building.end(), q), m_building.end());
}

void NullDevice::Forget(NullQuery* q) {
    EndOcclusion(q);
    m_issued.erase(std::remove(m_issued.begin(), m_issued.end(), q), m_issued.end());
}

void NullDevice::Issued(NullQuery* q) {
    if (std::find(m_issued.begin(), m_issued.end(), q) == m_issued.end()) m_issued.push_back(q);
}

} // namespace gfx_null
