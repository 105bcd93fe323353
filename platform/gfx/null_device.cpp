// Null backend: device creation of resources, operations on memory, reset, present and draws.
#include "platform/gfx/null_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/shader_compiler.h"

namespace gfx_null {

void NullDevice::MakeBackBuffer(const GfxPresentParameters& ppIn) {
    m_pp = ppIn;
    if (m_pp.backBufferWidth == 0) m_pp.backBufferWidth = 640;
    if (m_pp.backBufferHeight == 0) m_pp.backBufferHeight = 480;
    if (m_pp.backBufferFormat == kGfxFmtUnknown) m_pp.backBufferFormat = kGfxFmtX8R8G8B8;
    m_pp.backBufferCount = 1;
    m_backBuffer = new NullSurface(this, &m_deviceLock, nullptr, nullptr, kGfxUsageRenderTarget, kGfxPoolDefault,
                                   (m_pp.flags & 1) != 0);
    m_backBuffer->image.Init(m_pp.backBufferFormat, m_pp.backBufferWidth, m_pp.backBufferHeight);
    m_backBuffer->multiSample = m_pp.multiSampleType;
    if (m_pp.enableAutoDepthStencil) {
        m_autoDepth = new NullSurface(this, &m_deviceLock, nullptr, nullptr, kGfxUsageDepthStencil, kGfxPoolDefault, false);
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
    for (auto& s : m_samplerStates) {
        std::fill(std::begin(s), std::end(s), 0u);
        s[kGfxSampAddressU] = s[kGfxSampAddressV] = s[kGfxSampAddressW] = kGfxAddressWrap;
        s[kGfxSampMagFilter] = s[kGfxSampMinFilter] = kGfxFilterPointTex;
        s[kGfxSampMaxAnisotropy] = 1;
    }
    for (auto& s : m_stageStates) std::fill(std::begin(s), std::end(s), 0u);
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
    m_log.clear();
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
    // The image is kept as presented and turned into RGBA only when read back.
    m_presented = m_backBuffer->image;
    ++m_presents;
    for (NullQuery* q : m_issued) if (q->state == NullQuery::kIssued) q->state = NullQuery::kDone;
    m_issued.clear();
    m_log.clear();
    m_stateChanges = m_frameStateChanges = 0;
    return kGfxOk;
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
    t->Build(t, w, h);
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
    auto* s = new NullSurface(this, &m_deviceLock, nullptr, nullptr, kGfxUsageRenderTarget, kGfxPoolDefault, lockable != 0);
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
    auto* s = new NullSurface(this, &m_deviceLock, nullptr, nullptr, kGfxUsageDepthStencil, kGfxPoolDefault, false);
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
    auto* s = new NullSurface(this, &m_deviceLock, nullptr, nullptr, 0, pool, true);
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

GfxRect NullDevice::ClipRect() const {
    GfxRect r{int32_t(m_viewport.x), int32_t(m_viewport.y), int32_t(m_viewport.x + m_viewport.width),
              int32_t(m_viewport.y + m_viewport.height)};
    if (m_renderStates[kGfxRsScissorTestEnable]) {
        r.left = std::max(r.left, m_scissor.left); r.top = std::max(r.top, m_scissor.top);
        r.right = std::min(r.right, m_scissor.right); r.bottom = std::min(r.bottom, m_scissor.bottom);
    }
    return r;
}

GfxResult NullDevice::Clear(uint32_t count, const GfxRect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    ScopedLock l(m_deviceLock);
    if ((flags & ~7u) || flags == 0) return Invalid("Clear flags");
    if (count && !rects) return Invalid("Clear with a rectangle count and no rectangles");
    if ((flags & (kGfxClearZBuffer | kGfxClearStencil)) && !m_depth) return Invalid("Clear of depth without a depth surface");
    if ((flags & kGfxClearStencil) && !(m_depth->image.format == kGfxFmtD24S8 || m_depth->image.format == kGfxFmtINTZ))
        return Invalid("Clear of stencil on a format without stencil");
    if (z < 0.0f || z > 1.0f) return Invalid("Clear depth outside 0..1");
    if (m_lost) return kGfxOk;
    GfxRect clip = ClipRect();
    std::vector<GfxRect> regions;
    if (count == 0) regions.push_back(clip);
    for (uint32_t i = 0; i < count; ++i) {
        GfxRect r = rects[i];
        r.left = std::max(r.left, clip.left); r.top = std::max(r.top, clip.top);
        r.right = std::min(r.right, clip.right); r.bottom = std::min(r.bottom, clip.bottom);
        regions.push_back(r);
    }
    float rgba[4];
    GfxColorToFloats(color, rgba);
    auto fill = [&](Image& img, const float* value, bool keepStencil) {
        uint32_t bpp = GfxGetFormatInfo(img.format).bitsPerPixel / 8;
        uint8_t px[16];
        GfxEncodePixel(img.format, value, px);
        for (const GfxRect& r : regions) {
            int32_t x1 = std::min(r.right, int32_t(img.width)), y1 = std::min(r.bottom, int32_t(img.height));
            for (int32_t y = std::max(0, r.top); y < y1; ++y)
                for (int32_t x = std::max(0, r.left); x < x1; ++x) {
                    uint8_t* d = img.bits.data() + size_t(y) * img.pitch + size_t(x) * bpp;
                    if (keepStencil && bpp == 4) {
                        uint8_t s = d[0];
                        std::memcpy(d, px, 4);
                        d[0] = s;
                    } else {
                        std::memcpy(d, px, bpp);
                    }
                }
        }
    };
    if (flags & kGfxClearTarget)
        for (NullSurface* rt : m_renderTargets)
            if (rt && !GfxIsCompressedFormat(rt->image.format)) fill(rt->image, rgba, false);
    if (flags & (kGfxClearZBuffer | kGfxClearStencil)) {
        Image& img = m_depth->image;
        if ((flags & kGfxClearZBuffer) && (flags & kGfxClearStencil)) {
            float v[4] = {z, float(stencil & 255), 0, 0};
            fill(img, v, false);
        } else if (flags & kGfxClearZBuffer) {
            float v[4] = {z, 0, 0, 0};
            fill(img, v, true);
        } else {
            for (const GfxRect& r : regions)
                for (int32_t y = std::max(0, r.top); y < std::min(r.bottom, int32_t(img.height)); ++y)
                    for (int32_t x = std::max(0, r.left); x < std::min(r.right, int32_t(img.width)); ++x)
                        img.Pixel(uint32_t(x), uint32_t(y))[0] = uint8_t(stencil);
        }
    }
    ++m_stateChanges;
    return kGfxOk;
}

static bool RectInside(const GfxRect& r, const Image& img) {
    return r.left >= 0 && r.top >= 0 && r.right <= int32_t(img.width) && r.bottom <= int32_t(img.height) &&
           r.left < r.right && r.top < r.bottom;
}

GfxResult NullDevice::StretchRect(GfxSurface* srcIface, const GfxRect* srcRect, GfxSurface* dstIface, const GfxRect* dstRect,
                                  uint32_t filter) {
    ScopedLock l(m_deviceLock);
    auto* src = static_cast<NullSurface*>(srcIface);
    auto* dst = static_cast<NullSurface*>(dstIface);
    if (!src || !dst || src == dst) return Invalid("StretchRect needs two different surfaces");
    if (filter > kGfxTexfLinear) return Invalid("StretchRect filter");
    if (src->Pool() != kGfxPoolDefault || dst->Pool() != kGfxPoolDefault) return Invalid("StretchRect needs default-pool surfaces");
    if (src->Locked() || dst->Locked()) return Invalid("StretchRect on a locked surface");
    Image& si = src->image;
    Image& di = dst->image;
    bool sd = GfxIsDepthFormat(si.format), dd = GfxIsDepthFormat(di.format);
    if (sd || dd) {
        if (!sd || !dd || si.format != di.format || si.width != di.width || si.height != di.height || srcRect || dstRect)
            return Invalid("StretchRect of depth needs whole surfaces of one shape");
        di.bits = si.bits;
        return kGfxOk;
    }
    if (!(dst->Usage() & kGfxUsageRenderTarget)) return Invalid("StretchRect destination is not a render target");
    if (GfxIsCompressedFormat(si.format) || GfxIsCompressedFormat(di.format)) return Invalid("StretchRect of compressed formats");
    GfxRect sr = srcRect ? *srcRect : GfxRect{0, 0, int32_t(si.width), int32_t(si.height)};
    GfxRect dr = dstRect ? *dstRect : GfxRect{0, 0, int32_t(di.width), int32_t(di.height)};
    if (!RectInside(sr, si) || !RectInside(dr, di)) return Invalid("StretchRect rectangle outside its surface");
    if (m_lost) return kGfxOk;
    float sw = float(sr.right - sr.left), sh = float(sr.bottom - sr.top);
    float dw = float(dr.right - dr.left), dh = float(dr.bottom - dr.top);
    uint32_t sbpp = GfxGetFormatInfo(si.format).bitsPerPixel / 8;
    auto fetch = [&](int32_t x, int32_t y, float c[4]) {
        x = std::clamp(x, sr.left, sr.right - 1);
        y = std::clamp(y, sr.top, sr.bottom - 1);
        GfxDecodePixel(si.format, si.bits.data() + size_t(y) * si.pitch + size_t(x) * sbpp, c);
    };
    bool sameShape = sw == dw && sh == dh && si.format == di.format;
    if (sameShape) {
        // A copy of one shape and format moves rows of bytes: the frame's present takes this road.
        size_t rowBytes = size_t(sr.right - sr.left) * sbpp;
        for (int32_t y = 0; y < sr.bottom - sr.top; ++y)
            std::memcpy(di.bits.data() + size_t(dr.top + y) * di.pitch + size_t(dr.left) * sbpp,
                        si.bits.data() + size_t(sr.top + y) * si.pitch + size_t(sr.left) * sbpp, rowBytes);
        return kGfxOk;
    }
    for (int32_t y = dr.top; y < dr.bottom; ++y)
        for (int32_t x = dr.left; x < dr.right; ++x) {
            float c[4];
            float u = (float(x - dr.left) + 0.5f) * sw / dw, v = (float(y - dr.top) + 0.5f) * sh / dh;
            if (sameShape || filter != kGfxTexfLinear) {
                fetch(sr.left + int32_t(std::floor(u)), sr.top + int32_t(std::floor(v)), c);
            } else {
                float fu = u - 0.5f, fv = v - 0.5f;
                int32_t x0 = int32_t(std::floor(fu)), y0 = int32_t(std::floor(fv));
                float ax = fu - float(x0), ay = fv - float(y0);
                float c00[4], c10[4], c01[4], c11[4];
                fetch(sr.left + x0, sr.top + y0, c00); fetch(sr.left + x0 + 1, sr.top + y0, c10);
                fetch(sr.left + x0, sr.top + y0 + 1, c01); fetch(sr.left + x0 + 1, sr.top + y0 + 1, c11);
                for (int k = 0; k < 4; ++k)
                    c[k] = (c00[k] * (1 - ax) + c10[k] * ax) * (1 - ay) + (c01[k] * (1 - ax) + c11[k] * ax) * ay;
            }
            GfxEncodePixel(di.format, c, di.Pixel(uint32_t(x), uint32_t(y)));
        }
    return kGfxOk;
}

GfxResult NullDevice::GetRenderTargetData(GfxSurface* rtIface, GfxSurface* dstIface) {
    ScopedLock l(m_deviceLock);
    auto* rt = static_cast<NullSurface*>(rtIface);
    auto* dst = static_cast<NullSurface*>(dstIface);
    if (!rt || !dst) return Invalid("GetRenderTargetData needs two surfaces");
    if (!(rt->Usage() & kGfxUsageRenderTarget) || rt->Pool() != kGfxPoolDefault || rt->multiSample)
        return Invalid("GetRenderTargetData source is not a plain render target");
    if (dst->Pool() != kGfxPoolSystemMem) return Invalid("GetRenderTargetData destination is not in system memory");
    if (rt->image.format != dst->image.format || rt->image.width != dst->image.width || rt->image.height != dst->image.height)
        return Invalid("GetRenderTargetData surfaces differ in size or format");
    if (dst->Locked()) return Invalid("GetRenderTargetData destination is locked");
    if (m_lost) return kGfxErrDeviceLost;
    dst->image.bits = rt->image.bits;
    return kGfxOk;
}

GfxResult NullDevice::ColorFill(GfxSurface* sIface, const GfxRect* rect, uint32_t color) {
    ScopedLock l(m_deviceLock);
    auto* s = static_cast<NullSurface*>(sIface);
    if (!s || s->Pool() != kGfxPoolDefault || (s->Usage() & kGfxUsageDepthStencil) || GfxIsCompressedFormat(s->image.format))
        return Invalid("ColorFill needs a default-pool colour surface");
    GfxRect r = rect ? *rect : GfxRect{0, 0, int32_t(s->image.width), int32_t(s->image.height)};
    if (!RectInside(r, s->image)) return Invalid("ColorFill rectangle outside the surface");
    float c[4];
    GfxColorToFloats(color, c);
    uint8_t px[16];
    GfxEncodePixel(s->image.format, c, px);
    uint32_t bpp = GfxGetFormatInfo(s->image.format).bitsPerPixel / 8;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) std::memcpy(s->image.Pixel(uint32_t(x), uint32_t(y)), px, bpp);
    return kGfxOk;
}

// Copies a rectangle between images of one format; DXT rectangles in whole blocks.
static bool CopyRect(const Image& si, const GfxRect& sr, Image& di, int32_t dx, int32_t dy) {
    if (si.format != di.format) return false;
    int32_t w = sr.right - sr.left, h = sr.bottom - sr.top;
    if (dx < 0 || dy < 0 || dx + w > int32_t(di.width) || dy + h > int32_t(di.height)) return false;
    if (GfxIsCompressedFormat(si.format)) {
        auto aligned = [](int32_t v, int32_t edge) { return (v & 3) == 0 || v == edge; };
        if (!aligned(sr.left, int32_t(si.width)) || !aligned(sr.top, int32_t(si.height)) || !aligned(dx, int32_t(di.width)) ||
            !aligned(dy, int32_t(di.height)) || !aligned(sr.right, int32_t(si.width)) || !aligned(sr.bottom, int32_t(si.height)))
            return false;
        uint32_t bb = GfxGetFormatInfo(si.format).blockBytes;
        uint32_t bw = uint32_t(w + 3) / 4, bh = uint32_t(h + 3) / 4;
        for (uint32_t by = 0; by < bh; ++by)
            std::memcpy(di.bits.data() + size_t(dy / 4 + by) * di.pitch + size_t(dx / 4) * bb,
                        si.bits.data() + size_t(sr.top / 4 + by) * si.pitch + size_t(sr.left / 4) * bb, size_t(bw) * bb);
        return true;
    }
    uint32_t bpp = GfxGetFormatInfo(si.format).bitsPerPixel / 8;
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(di.bits.data() + size_t(dy + y) * di.pitch + size_t(dx) * bpp,
                    si.bits.data() + size_t(sr.top + y) * si.pitch + size_t(sr.left) * bpp, size_t(w) * bpp);
    return true;
}

GfxResult NullDevice::UpdateSurface(GfxSurface* srcIface, const GfxRect* srcRect, GfxSurface* dstIface, const int32_t* dstPoint) {
    ScopedLock l(m_deviceLock);
    auto* src = static_cast<NullSurface*>(srcIface);
    auto* dst = static_cast<NullSurface*>(dstIface);
    if (!src || !dst) return Invalid("UpdateSurface needs two surfaces");
    if (src->Pool() != kGfxPoolSystemMem || dst->Pool() != kGfxPoolDefault) return Invalid("UpdateSurface pools");
    if (GfxIsDepthFormat(src->image.format) || src->Locked() || dst->Locked()) return Invalid("UpdateSurface on depth or locked surfaces");
    GfxRect sr = srcRect ? *srcRect : GfxRect{0, 0, int32_t(src->image.width), int32_t(src->image.height)};
    if (!RectInside(sr, src->image)) return Invalid("UpdateSurface source rectangle");
    int32_t dx = dstPoint ? dstPoint[0] : 0, dy = dstPoint ? dstPoint[1] : 0;
    if (!CopyRect(src->image, sr, dst->image, dx, dy)) return Invalid("UpdateSurface formats or destination");
    return kGfxOk;
}

GfxResult NullDevice::UpdateTexture(GfxBaseTexture* srcIface, GfxBaseTexture* dstIface) {
    ScopedLock l(m_deviceLock);
    NullTextureBase* src = AsTextureBase(srcIface);
    NullTextureBase* dst = AsTextureBase(dstIface);
    if (!src || !dst || srcIface->GetType() != dstIface->GetType()) return Invalid("UpdateTexture needs two textures of one type");
    if (src->pool != kGfxPoolSystemMem || dst->pool != kGfxPoolDefault || src->format != dst->format)
        return Invalid("UpdateTexture pools or formats");
    uint32_t first = 0;
    while (first < src->levels && GfxMipSize(src->width, first) > dst->width) ++first;
    if (first >= src->levels || GfxMipSize(src->width, first) != dst->width || GfxMipSize(src->height, first) != dst->height ||
        src->levels - first < dst->levels)
        return Invalid("UpdateTexture level shapes");
    for (uint32_t f = 0; f < dst->faces; ++f)
        for (uint32_t lv = 0; lv < dst->levels; ++lv)
            dst->Surface(f, lv)->image.bits = src->Surface(f, first + lv)->image.bits;
    return kGfxOk;
}

GfxResult NullDevice::SetRenderTarget(uint32_t index, GfxSurface* surface) {
    ScopedLock l(m_deviceLock);
    if (index >= kGfxMaxRenderTargets) return Invalid("SetRenderTarget index out of range");
    auto* s = static_cast<NullSurface*>(surface);
    if (index == 0 && !s) return Invalid("SetRenderTarget 0 cannot be null");
    if (s && !(s->Usage() & kGfxUsageRenderTarget)) return Invalid("SetRenderTarget with a surface that is not a render target");
    SetSurfaceBinding(m_renderTargets[index], s);
    if (index == 0) {
        m_viewport = {0, 0, s->image.width, s->image.height, 0.0f, 1.0f};
        m_scissor = {0, 0, int32_t(s->image.width), int32_t(s->image.height)};
    }
    ++m_stateChanges;
    return kGfxOk;
}

static uint32_t VerticesOf(uint32_t type, uint32_t prims) {
    switch (type) {
    case kGfxPtPointList: return prims;
    case kGfxPtLineList: return prims * 2;
    case kGfxPtLineStrip: return prims + 1;
    case kGfxPtTriangleList: return prims * 3;
    case kGfxPtTriangleStrip: case kGfxPtTriangleFan: return prims + 2;
    default: return 0;
    }
}

uint32_t NullDevice::CountPixels(const uint8_t* data, uint32_t stride, uint32_t posOffset, uint32_t first, uint32_t span,
                                 bool pretransformed) {
    GfxRect clip = ClipRect();
    if (pretransformed && data && span) {
        float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
        for (uint32_t v = first; v < first + span; ++v) {
            float xy[2];
            std::memcpy(xy, data + size_t(v) * stride + posOffset, 8);
            minX = std::min(minX, xy[0]); maxX = std::max(maxX, xy[0]);
            minY = std::min(minY, xy[1]); maxY = std::max(maxY, xy[1]);
        }
        auto toInt = [](float f) { return int32_t(std::clamp(std::floor(f + 0.5f), -1e8f, 1e8f)); };
        clip.left = std::max(clip.left, toInt(minX)); clip.right = std::min(clip.right, toInt(maxX));
        clip.top = std::max(clip.top, toInt(minY)); clip.bottom = std::min(clip.bottom, toInt(maxY));
    }
    if (clip.right <= clip.left || clip.bottom <= clip.top) return 0;
    return uint32_t(clip.right - clip.left) * uint32_t(clip.bottom - clip.top);
}

GfxResult NullDevice::Draw(uint32_t kind, uint32_t type, uint32_t count, uint32_t firstVertex, uint32_t span,
                           const std::vector<uint32_t>* indexList, int32_t base, const uint8_t* upVertices, uint32_t upStride) {
    if (count == 0 || VerticesOf(type, count) == 0) return Invalid("draw with no primitives or an unknown primitive type");
    if (count > m_caps.maxPrimitiveCount) return Invalid("draw above the primitive limit");
    if (!m_decl && !m_fvf) return Invalid("draw without a vertex declaration");
    uint32_t instances = 1;
    if (m_streams[0].freq & kGfxStreamIndexedData) instances = m_streams[0].freq & 0x3FFFFFFFu;
    // Element layout per stream, and the position element for the pixel count.
    uint32_t need[kGfxMaxStreams] = {};
    bool used[kGfxMaxStreams] = {};
    bool pretransformed = false;
    uint32_t posOffset = 0;
    if (m_decl) {
        for (const GfxVertexElement& e : m_decl->elements) {
            used[e.stream] = true;
            need[e.stream] = std::max(need[e.stream], uint32_t(e.offset) + GfxDeclTypeSize(e.type));
            if (e.stream == 0 && e.usage == kGfxUsagePositionT && e.usageIndex == 0 && e.type == kGfxDeclFloat4) {
                pretransformed = true;
                posOffset = e.offset;
            }
        }
    } else {
        used[0] = true;
        need[0] = 1;
    }
    if (kind == GfxDrawRecord::kDrawUp || kind == GfxDrawRecord::kDrawIndexedUp) {
        for (uint32_t s = 1; s < kGfxMaxStreams; ++s)
            if (used[s]) return Invalid("user-pointer draw with a declaration on several streams");
        if (need[0] > upStride) return Invalid("user-pointer draw stride below the declaration's size");
    } else {
        for (uint32_t s = 0; s < kGfxMaxStreams; ++s) {
            if (!used[s]) continue;
            const Stream& st = m_streams[s];
            if (!st.buffer) return Invalid("draw with an unbound stream");
            if (st.buffer->locked) return Invalid("draw from a locked vertex buffer");
            if (st.stride == 0 && !(st.freq & kGfxStreamInstanceData)) return Invalid("draw with a zero stride");
            uint64_t elements = (st.freq & kGfxStreamInstanceData) ? uint64_t(instances) : uint64_t(firstVertex) + span;
            if (elements == 0) continue;
            uint64_t end = uint64_t(st.offset) + (elements - 1) * st.stride + need[s];
            if (end > st.buffer->bytes.size()) return Invalid("draw reads past the end of a vertex buffer");
        }
    }
    (void)indexList;
    (void)base;
    uint32_t pixels;
    if (upVertices) pixels = CountPixels(upVertices, upStride, posOffset, firstVertex, span, pretransformed);
    else if (pretransformed && m_streams[0].buffer)
        pixels = CountPixels(m_streams[0].buffer->bytes.data() + m_streams[0].offset, m_streams[0].stride, posOffset,
                             firstVertex, span, true);
    else pixels = CountPixels(nullptr, 0, 0, 0, 0, false);
    if (m_lost) return kGfxOk;
    for (NullQuery* q : m_building) q->pixels += pixels;
    GfxDrawRecord rec;
    rec.kind = kind; rec.primitiveType = type; rec.primitiveCount = count; rec.vertexCount = span;
    rec.instanceCount = instances; rec.vertexShader = m_vs; rec.pixelShader = m_ps; rec.declaration = m_decl;
    rec.renderTarget0 = m_renderTargets[0]; rec.depthStencil = m_depth; rec.stateChangesBefore = m_stateChanges;
    rec.pixels = pixels;
    m_log.push_back(rec);
    m_frameStateChanges += m_stateChanges;
    m_stateChanges = 0;
    return kGfxOk;
}

GfxResult NullDevice::DrawPrimitive(uint32_t type, uint32_t start, uint32_t count) {
    ScopedLock l(m_deviceLock);
    return Draw(GfxDrawRecord::kDraw, type, count, start, VerticesOf(type, count), nullptr, 0, nullptr, 0);
}

// Reads the indices of a draw and finds the vertex range they touch.
static bool ReadIndices(const uint8_t* data, size_t bytes, uint32_t indexSize, uint32_t start, uint32_t n, uint32_t& lo, uint32_t& hi) {
    if (uint64_t(start + uint64_t(n)) * indexSize > bytes) return false;
    lo = 0xFFFFFFFFu;
    hi = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = data + size_t(start + i) * indexSize;
        uint32_t v = indexSize == 2 ? uint32_t(p[0] | (p[1] << 8)) : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return true;
}

GfxResult NullDevice::DrawIndexedPrimitive(uint32_t type, int32_t base, uint32_t minIndex, uint32_t numVertices,
                                           uint32_t startIndex, uint32_t count) {
    ScopedLock l(m_deviceLock);
    if (!m_indices) return Invalid("indexed draw without indices");
    if (m_indices->locked) return Invalid("indexed draw from a locked index buffer");
    uint32_t n = VerticesOf(type, count);
    if (n == 0 || count == 0) return Invalid("indexed draw with no primitives or an unknown primitive type");
    uint32_t isz = m_indices->format == kGfxFmtIndex32 ? 4 : 2;
    uint32_t lo, hi;
    if (!ReadIndices(m_indices->bytes.data(), m_indices->bytes.size(), isz, startIndex, n, lo, hi))
        return Invalid("indexed draw reads past the end of the index buffer");
    if (lo < minIndex || uint64_t(hi) >= uint64_t(minIndex) + numVertices)
        return Invalid("indexed draw has indices outside the vertex range given");
    int64_t first = int64_t(base) + lo;
    if (first < 0) return Invalid("indexed draw with a negative vertex index");
    return Draw(GfxDrawRecord::kDrawIndexed, type, count, uint32_t(first), hi - lo + 1, nullptr, base, nullptr, 0);
}

GfxResult NullDevice::DrawPrimitiveUP(uint32_t type, uint32_t count, const void* vertices, uint32_t stride) {
    ScopedLock l(m_deviceLock);
    if (!vertices || stride == 0) return Invalid("user-pointer draw without vertices");
    GfxResult r = Draw(GfxDrawRecord::kDrawUp, type, count, 0, VerticesOf(type, count), nullptr, 0,
                       static_cast<const uint8_t*>(vertices), stride);
    Bind(m_streams[0].buffer, static_cast<NullVertexBuffer*>(nullptr));
    m_streams[0].offset = m_streams[0].stride = 0;
    return r;
}

GfxResult NullDevice::DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices, uint32_t count,
                                             const void* indices, uint32_t indexFormat, const void* vertices, uint32_t stride) {
    ScopedLock l(m_deviceLock);
    if (!vertices || !indices || stride == 0) return Invalid("user-pointer draw without vertices or indices");
    if (indexFormat != kGfxFmtIndex16 && indexFormat != kGfxFmtIndex32) return Invalid("user-pointer draw index format");
    uint32_t n = VerticesOf(type, count);
    if (n == 0 || count == 0) return Invalid("user-pointer draw with no primitives or an unknown primitive type");
    uint32_t lo, hi;
    uint32_t isz = indexFormat == kGfxFmtIndex32 ? 4 : 2;
    ReadIndices(static_cast<const uint8_t*>(indices), size_t(n) * isz, isz, 0, n, lo, hi);
    if (lo < minIndex || uint64_t(hi) >= uint64_t(minIndex) + numVertices)
        return Invalid("user-pointer draw has indices outside the vertex range given");
    GfxResult r = Draw(GfxDrawRecord::kDrawIndexedUp, type, count, lo, hi - lo + 1, nullptr, 0,
                       static_cast<const uint8_t*>(vertices), stride);
    Bind(m_streams[0].buffer, static_cast<NullVertexBuffer*>(nullptr));
    m_streams[0].offset = m_streams[0].stride = 0;
    Bind(m_indices, static_cast<NullIndexBuffer*>(nullptr));
    return r;
}

} // namespace gfx_null
