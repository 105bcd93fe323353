// Null backend: operations on memory: clears, copies between surfaces, fills and uploads.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfx/gfx_format.h"
#include "platform/gfx/null_device.h"

namespace gfx_null {

namespace {

// The part of a rectangle on an image; empty (right <= left or bottom <= top) when none.
GfxRect OnImage(const GfxRect& r, const Image& img) {
    return {std::max(0, r.left), std::max(0, r.top), std::min(r.right, int32_t(img.width)),
            std::min(r.bottom, int32_t(img.height))};
}

bool IsEmpty(const GfxRect& r) { return r.right <= r.left || r.bottom <= r.top; }

bool IsWhole(const GfxRect& r, const Image& img) {
    return r.left == 0 && r.top == 0 && r.right == int32_t(img.width) && r.bottom == int32_t(img.height);
}

// Copies a rectangle between images of one format; DXT rectangles in whole blocks.
bool CopyRect(Image& si, const GfxRect& sr, Image& di, int32_t dx, int32_t dy) {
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
        const uint8_t* in = si.ReadData();
        uint8_t* out = di.IsWhole({dx, dy, dx + w, dy + h}) ? di.Overwrite() : di.Data();
        for (uint32_t by = 0; by < bh; ++by)
            std::memcpy(out + size_t(dy / 4 + by) * di.pitch + size_t(dx / 4) * bb,
                        in + size_t(sr.top / 4 + by) * si.pitch + size_t(sr.left / 4) * bb, size_t(bw) * bb);
        di.Written({dx, dy, dx + w, dy + h});
        di.bytesWritten += size_t(bw) * bb * bh;
        return true;
    }
    uint32_t bpp = GfxGetFormatInfo(si.format).bitsPerPixel / 8;
    const uint8_t* in = si.ReadData();
    // A copy over the whole image needs no fill of the storage first.
    uint8_t* out = di.IsWhole({dx, dy, dx + w, dy + h}) ? di.Overwrite() : di.Data();
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(out + size_t(dy + y) * di.pitch + size_t(dx) * bpp,
                    in + size_t(sr.top + y) * si.pitch + size_t(sr.left) * bpp, size_t(w) * bpp);
    di.Written({dx, dy, dx + w, dy + h});
    di.bytesWritten += size_t(w) * bpp * size_t(h);
    return true;
}

}  // namespace

// Images.

void Image::Init(uint32_t f, uint32_t w, uint32_t h) {
    format = f; width = w; height = h;
    pitch = GfxFormatPitch(f, w);
    std::memset(fill, 0, sizeof fill);
    dirty = {};
    m_bits.reset();
}

uint32_t Image::BytesPerPixel() const { return GfxGetFormatInfo(format).bitsPerPixel / 8; }

size_t Image::Size() const { return GfxSurfaceSize(format, width, height); }

bool Image::IsWhole(const GfxRect& r) const { return gfx_null::IsWhole(r, *this); }

const uint8_t* Image::ReadData() {
    if (!HasStorage()) {
        m_bits = std::make_shared<Bytes>(Size());
        const uint32_t bpp = BytesPerPixel();
        if (GfxIsCompressedFormat(format) || std::all_of(fill + 1, fill + bpp, [&](uint8_t b) { return b == fill[0]; })) {
            std::memset(m_bits->data(), fill[0], m_bits->size());
            bytesWritten += m_bits->size();
        } else {
            RawFill({0, 0, int32_t(width), int32_t(height)}, fill, 0, bpp);
        }
    }
    return m_bits->data();
}

uint8_t* Image::Data() {
    ReadData();
    return Own(true);
}

uint8_t* Image::Own(bool keep) {
    if (m_bits && m_bits.use_count() == 1) return m_bits->data();
    auto own = std::make_shared<Bytes>(Size());
    if (keep && HasStorage()) {
        std::memcpy(own->data(), m_bits->data(), own->size());
        bytesWritten += own->size();
    }
    m_bits = std::move(own);
    return m_bits->data();
}

uint8_t* Image::Overwrite() {
    if (SharesStorage()) m_bits.reset();
    if (!m_bits) m_bits = std::make_shared<Bytes>(Size());
    else m_bits->resize(Size());
    dirty = {0, 0, int32_t(width), int32_t(height)};
    return m_bits->data();
}

void Image::Written(const GfxRect& r) {
    const GfxRect c = OnImage(r, *this);
    if (GfxIsCompressedFormat(format)) dirty = {0, 0, int32_t(width), int32_t(height)};
    else if (IsEmpty(dirty)) dirty = c;
    else if (!IsEmpty(c))
        dirty = {std::min(dirty.left, c.left), std::min(dirty.top, c.top), std::max(dirty.right, c.right),
                 std::max(dirty.bottom, c.bottom)};
}

const uint8_t* Image::At(uint32_t x, uint32_t y) const {
    return !HasStorage() ? fill : m_bits->data() + size_t(y) * pitch + size_t(x) * BytesPerPixel();
}

uint8_t* Image::Pixel(uint32_t x, uint32_t y) { return Data() + size_t(y) * pitch + size_t(x) * BytesPerPixel(); }

// A pixel of one repeated byte is set row by row (or in one run for whole rows); any other pixel fills the first
// row by doubling, which the other rows copy. Part of each pixel is set pixel by pixel.
void Image::RawFill(const GfxRect& r, const uint8_t* px, uint32_t first, uint32_t count) {
    if (IsEmpty(r)) return;
    const uint32_t bpp = BytesPerPixel();
    const size_t rowBytes = size_t(r.right - r.left) * bpp;
    const size_t rows = size_t(r.bottom - r.top);
    uint8_t* top = m_bits->data() + size_t(r.top) * pitch + size_t(r.left) * bpp;
    bytesWritten += size_t(r.right - r.left) * rows * count;
    if (first != 0 || count != bpp) {
        for (size_t y = 0; y < rows; ++y)
            for (uint8_t *d = top + y * pitch, *end = d + rowBytes; d < end; d += bpp) std::memcpy(d + first, px + first, count);
        return;
    }
    if (std::all_of(px + 1, px + bpp, [&](uint8_t b) { return b == px[0]; })) {
        if (rowBytes == pitch) {
            std::memset(top, px[0], rowBytes * rows);
            return;
        }
        for (size_t y = 0; y < rows; ++y) std::memset(top + y * pitch, px[0], rowBytes);
        return;
    }
    std::memcpy(top, px, bpp);
    for (size_t done = bpp; done < rowBytes; done *= 2) std::memcpy(top + done, top, std::min(done, rowBytes - done));
    for (size_t y = 1; y < rows; ++y) std::memcpy(top + y * pitch, top, rowBytes);
}

void Image::FillBytes(const GfxRect& r, const uint8_t* px, uint32_t first, uint32_t count) {
    const GfxRect c = OnImage(r, *this);
    if (IsEmpty(c)) return;
    const uint32_t bpp = BytesPerPixel();
    uint8_t next[sizeof fill];
    std::memcpy(next, fill, sizeof fill);
    std::memcpy(next + first, px + first, count);
    const bool same = std::memcmp(next, fill, bpp) == 0;
    const bool allBytes = first == 0 && count == bpp;
    if (!IsWhole(c)) {
        // Pixels of c that held `fill` still do when the bytes set match it; the others may differ now.
        Data();
        RawFill(c, px, first, count);
        if (!same) Written(c);
        return;
    }
    // Outside `dirty` the image is `fill`: unchanged when the bytes set match it, else rewritten. Storage shared
    // with a copy is left to the copy when every byte is set: this image is one pixel again.
    if (HasStorage()) {
        if (SharesStorage() && allBytes) {
            m_bits.reset();
        } else {
            Own(true);
            RawFill(same ? dirty : c, px, first, count);
        }
    }
    std::memcpy(fill, next, sizeof fill);
    if (allBytes) dirty = {};
}

void Image::CopyFrom(const Image& src) {
    if (&src == this) return;
    if (GfxIsCompressedFormat(format) || (src.HasStorage() && src.IsWhole(src.dirty))) {
        // Every byte would be copied: the storage is shared instead, until one of the two is written in part.
        if (!src.HasStorage()) {
            Init(format, width, height);
            return;
        }
        m_bits = src.m_bits;
        dirty = {0, 0, int32_t(width), int32_t(height)};
        std::memcpy(fill, src.fill, sizeof fill);
        return;
    }
    // Made equal to src outside src's dirty rectangle, then that rectangle copied.
    Fill({0, 0, int32_t(width), int32_t(height)}, src.fill);
    if (!src.HasStorage() || IsEmpty(src.dirty)) return;
    const GfxRect& d = src.dirty;
    const size_t offset = size_t(d.left) * BytesPerPixel(), rowBytes = size_t(d.right - d.left) * BytesPerPixel();
    const uint8_t* in = src.m_bits->data();
    uint8_t* out = Data();
    for (int32_t y = d.top; y < d.bottom; ++y)
        std::memcpy(out + size_t(y) * pitch + offset, in + size_t(y) * pitch + offset, rowBytes);
    bytesWritten += rowBytes * size_t(d.bottom - d.top);
    dirty = d;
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
    if (flags & kGfxClearZBuffer)
        m_depthRects.erase(std::remove_if(m_depthRects.begin(), m_depthRects.end(),
                                          [&](const DepthRect& d) { return d.surface == m_depth; }),
                           m_depthRects.end());
    ApplyClear(count, rects, flags, color, z, stencil);
    ++m_stateChanges;
    return kGfxOk;
}

void NullDevice::ApplyClear(uint32_t count, const GfxRect* rects, uint32_t flags, uint32_t color, float z,
                            uint32_t stencil) {
    // The regions: the clip rectangle, or each rectangle given within it.
    const GfxRect clip = ClipRect();
    const uint32_t regions = count ? count : 1;
    auto region = [&](uint32_t i, const Image& img) {
        GfxRect r = clip;
        if (count) {
            r = rects[i];
            r.left = std::max(r.left, clip.left); r.top = std::max(r.top, clip.top);
            r.right = std::min(r.right, clip.right); r.bottom = std::min(r.bottom, clip.bottom);
        }
        return OnImage(r, img);
    };
    // count bytes of each pixel from first (count 0: the whole pixel); the stencil is byte 0 of 4.
    auto fill = [&](NullSurface* surface, const float* value, uint32_t first, uint32_t count) {
        Image& img = surface->image;
        uint8_t px[16];
        GfxEncodePixel(img.format, value, px);
        KeepPresented(surface, regions == 1 && IsWhole(region(0, img), img));
        if (count == 0 || img.BytesPerPixel() != 4) first = 0, count = img.BytesPerPixel();
        for (uint32_t i = 0; i < regions; ++i) img.FillBytes(region(i, img), px, first, count);
    };
    float rgba[4];
    GfxColorToFloats(color, rgba);
    if (flags & kGfxClearTarget)
        for (NullSurface* rt : m_renderTargets)
            if (rt && !GfxIsCompressedFormat(rt->image.format)) fill(rt, rgba, 0, 0);
    if (flags & (kGfxClearZBuffer | kGfxClearStencil)) {
        if ((flags & kGfxClearZBuffer) && (flags & kGfxClearStencil)) {
            float v[4] = {z, float(stencil & 255), 0, 0};
            fill(m_depth, v, 0, 0);
        } else if (flags & kGfxClearZBuffer) {
            float v[4] = {z, 0, 0, 0};
            fill(m_depth, v, 1, 3);
        } else {
            const uint8_t px[16] = {uint8_t(stencil)};
            for (uint32_t i = 0; i < regions; ++i) m_depth->image.FillBytes(region(i, m_depth->image), px, 0, 1);
        }
    }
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
    // A managed source is read from its device copy (the loading screen copies its managed images this way).
    if ((src->Pool() != kGfxPoolDefault && src->Pool() != kGfxPoolManaged) || dst->Pool() != kGfxPoolDefault)
        return Invalid("StretchRect needs default-pool surfaces");
    if (src->Locked() || dst->Locked()) return Invalid("StretchRect on a locked surface");
    Image& si = src->image;
    Image& di = dst->image;
    bool sd = GfxIsDepthFormat(si.format), dd = GfxIsDepthFormat(di.format);
    if (sd || dd) {
        if (!sd || !dd || si.format != di.format || si.width != di.width || si.height != di.height || srcRect || dstRect)
            return Invalid("StretchRect of depth needs whole surfaces of one shape");
        ApplyDepthCopy(src, dst);
        return kGfxOk;
    }
    if (!(dst->Usage() & kGfxUsageRenderTarget)) return Invalid("StretchRect destination is not a render target");
    if (GfxIsCompressedFormat(si.format) || GfxIsCompressedFormat(di.format)) return Invalid("StretchRect of compressed formats");
    GfxRect sr = srcRect ? *srcRect : GfxRect{0, 0, int32_t(si.width), int32_t(si.height)};
    GfxRect dr = dstRect ? *dstRect : GfxRect{0, 0, int32_t(di.width), int32_t(di.height)};
    if (!RectInside(sr, si) || !RectInside(dr, di)) return Invalid("StretchRect rectangle outside its surface");
    if (m_lost) return kGfxOk;
    ApplyStretch(src, sr, dst, dr, filter);
    return kGfxOk;
}

void NullDevice::ApplyDepthCopy(NullSurface* src, NullSurface* dst) { dst->image.CopyFrom(src->image); }

void NullDevice::ApplyStretch(NullSurface* src, const GfxRect& sr, NullSurface* dst, const GfxRect& dr, uint32_t filter) {
    Image& si = src->image;
    Image& di = dst->image;
    float sw = float(sr.right - sr.left), sh = float(sr.bottom - sr.top);
    float dw = float(dr.right - dr.left), dh = float(dr.bottom - dr.top);
    auto fetch = [&](int32_t x, int32_t y, float c[4]) {
        x = std::clamp(x, sr.left, sr.right - 1);
        y = std::clamp(y, sr.top, sr.bottom - 1);
        GfxDecodePixel(si.format, si.At(uint32_t(x), uint32_t(y)), c);
    };
    bool sameShape = sw == dw && sh == dh && si.format == di.format;
    KeepPresented(dst, IsWhole(dr, di));
    if (sameShape) {
        // A copy of one shape and format moves rows of bytes (whole surfaces in one run): the frame's present
        // takes this road.
        if (IsWhole(sr, si) && IsWhole(dr, di)) {
            di.CopyFrom(si);
            return;
        }
        CopyRect(si, sr, di, dr.left, dr.top);
        return;
    }
    di.Data();
    di.Written(dr);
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
    return ApplyReadTarget(rt, dst);
}

GfxResult NullDevice::ApplyReadTarget(NullSurface* rt, NullSurface* dst) {
    dst->image.CopyFrom(rt->image);
    return kGfxOk;
}

GfxResult NullDevice::ColorFill(GfxSurface* sIface, const GfxRect* rect, uint32_t color) {
    ScopedLock l(m_deviceLock);
    auto* s = static_cast<NullSurface*>(sIface);
    if (!s || s->Pool() != kGfxPoolDefault || (s->Usage() & kGfxUsageDepthStencil) || GfxIsCompressedFormat(s->image.format))
        return Invalid("ColorFill needs a default-pool colour surface");
    GfxRect r = rect ? *rect : GfxRect{0, 0, int32_t(s->image.width), int32_t(s->image.height)};
    if (!RectInside(r, s->image)) return Invalid("ColorFill rectangle outside the surface");
    ApplyColorFill(s, r, color);
    return kGfxOk;
}

void NullDevice::ApplyColorFill(NullSurface* s, const GfxRect& r, uint32_t color) {
    float c[4];
    GfxColorToFloats(color, c);
    uint8_t px[16];
    GfxEncodePixel(s->image.format, c, px);
    KeepPresented(s, IsWhole(r, s->image));
    s->image.Fill(r, px);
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
    KeepPresented(dst, false);
    if (!CopyRect(src->image, sr, dst->image, dx, dy)) return Invalid("UpdateSurface formats or destination");
    SurfaceWritten(dst);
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
            dst->Surface(f, lv)->image.CopyFrom(src->Surface(f, first + lv)->image);
    for (uint32_t f = 0; f < dst->faces; ++f)
        for (uint32_t lv = 0; lv < dst->levels; ++lv) SurfaceWritten(dst->Surface(f, lv));
    return kGfxOk;
}

} // namespace gfx_null
