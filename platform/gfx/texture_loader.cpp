#include "platform/gfx/texture_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "platform/gfx/dds_file.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/image_codecs.h"

namespace {

GfxResult Fail(GfxResult code, const char* what, const std::string& detail = std::string()) {
    ConsolePrint("gfx: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    return code;
}

bool IsDefault(uint32_t v) { return v == 0 || v == kGfxDefault; }

// Destination rows converted at a time (a multiple of the DXT block height): conversions hold a band of rows as
// floats, never a whole image.
constexpr uint32_t kBandRows = 16;

// Rows of linear RGBA floats.
struct Pixels {
    uint32_t width = 0, height = 0;
    std::vector<float> c;
    void Init(uint32_t w, uint32_t h) { width = w; height = h; c.assign(size_t(w) * h * 4, 0.0f); }
    float* At(uint32_t x, uint32_t y) { return &c[(size_t(y) * width + x) * 4]; }
    const float* At(uint32_t x, uint32_t y) const { return &c[(size_t(y) * width + x) * 4]; }
};

// NaN becomes 0, as in the pixel encoders.
uint8_t ToByte(float v) { return v > 0.0f ? uint8_t(std::min(v, 1.0f) * 255.0f + 0.5f) : 0; }

bool Decodable(uint32_t f) {
    GfxFormatInfo i = GfxGetFormatInfo(f);
    return i.known && !i.depth && f != kGfxFmtVertexData && f != kGfxFmtIndex16 && f != kGfxFmtIndex32;
}

// Texels to convert: rect of bits laid out in format with the given row pitch (of blocks, for DXT).
struct Source {
    uint32_t format = 0;
    const uint8_t* bits = nullptr;
    size_t pitch = 0;
    GfxRect rect;
    uint32_t Width() const { return uint32_t(rect.right - rect.left); }
    uint32_t Height() const { return uint32_t(rect.bottom - rect.top); }
};

// Decodes a source row by row; a DXT block row is decoded once for its four rows.
class RowDecoder {
public:
    explicit RowDecoder(const Source& s) : m_s(s), m_info(GfxGetFormatInfo(s.format)) {}
    // Row y of the rectangle (0-based) as Width() x 4 floats.
    void Row(uint32_t y, float* out) {
        const int32_t sy = m_s.rect.top + int32_t(y);
        if (!m_info.blockBytes) {
            const uint32_t bpp = m_info.bitsPerPixel / 8;
            const uint8_t* row = m_s.bits + size_t(sy) * m_s.pitch;
            for (int32_t x = m_s.rect.left; x < m_s.rect.right; ++x)
                GfxDecodePixel(m_s.format, row + size_t(x) * bpp, out + size_t(x - m_s.rect.left) * 4);
            return;
        }
        const int32_t firstBlock = m_s.rect.left / 4, lastBlock = (m_s.rect.right - 1) / 4;
        if (sy / 4 != m_blockRow) {
            m_blockRow = sy / 4;
            m_texels.resize(size_t(lastBlock - firstBlock + 1) * 64);
            const uint8_t* blocks = m_s.bits + size_t(m_blockRow) * m_s.pitch;
            for (int32_t bx = firstBlock; bx <= lastBlock; ++bx)
                GfxDecodeDxtBlock(m_s.format, blocks + size_t(bx) * m_info.blockBytes, &m_texels[size_t(bx - firstBlock) * 64]);
        }
        for (int32_t x = m_s.rect.left; x < m_s.rect.right; ++x) {
            const uint8_t* t = &m_texels[size_t(x / 4 - firstBlock) * 64 + size_t((sy % 4) * 4 + x % 4) * 4];
            for (int k = 0; k < 4; ++k) out[size_t(x - m_s.rect.left) * 4 + k] = float(t[k]) / 255.0f;
        }
    }

private:
    const Source& m_s;
    GfxFormatInfo m_info;
    int32_t m_blockRow = -1;
    std::vector<uint8_t> m_texels;
};

void ApplyColorKey(Pixels& p, uint32_t colorKey) {
    if (colorKey == 0) return;
    for (size_t i = 0; i < p.c.size(); i += 4) {
        uint32_t argb = (uint32_t(ToByte(p.c[i + 3])) << 24) | (uint32_t(ToByte(p.c[i])) << 16) |
                        (uint32_t(ToByte(p.c[i + 1])) << 8) | ToByte(p.c[i + 2]);
        if (argb == colorKey) std::fill(p.c.begin() + long(i), p.c.begin() + long(i) + 4, 0.0f);
    }
}

// The source span [first, last) that destination texel d of n takes from a source of m texels: point sampling
// for the point and none filters, else the whole footprint (averaged).
struct Span {
    uint32_t first, last;
};
Span Footprint(uint32_t d, uint32_t n, uint32_t m, bool point) {
    uint32_t first = uint32_t(uint64_t(d) * m / n);
    uint32_t last = point ? first + 1 : std::max(first + 1, uint32_t((uint64_t(d) + 1) * m / n));
    return {first, last};
}

// A lockable view of a surface: the surface itself, or for a render target a system-memory copy of it.
class ReadLock {
public:
    explicit ReadLock(GfxSurface* s) {
        if (!s || s->GetDesc(&desc) != kGfxOk) return;
        // A render target is read through a system-memory copy: locking it would be refused (and reported).
        if (!(desc.usage & kGfxUsageRenderTarget)) {
            if (s->LockRect(&locked, nullptr, kGfxLockReadOnly) == kGfxOk) m_locked = s;
            return;
        }
        GfxDevice* device = s->GetDevice();
        if (!device || device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, kGfxPoolSystemMem, &m_copy) != kGfxOk)
            return;
        if (device->GetRenderTargetData(s, m_copy) == kGfxOk && m_copy->LockRect(&locked, nullptr, kGfxLockReadOnly) == kGfxOk)
            m_locked = m_copy;
    }
    ~ReadLock() {
        if (m_locked) m_locked->UnlockRect();
        if (m_copy) m_copy->Release();
    }
    bool Ok() const { return m_locked != nullptr; }
    GfxSurfaceDesc desc;
    GfxLockedRect locked;

private:
    GfxSurface* m_locked = nullptr;
    GfxSurface* m_copy = nullptr;
};

bool RectIn(const GfxRect& r, uint32_t w, uint32_t h) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= int32_t(w) && r.bottom <= int32_t(h);
}

// The locked surface (held by lock) as a source.
GfxResult SurfaceSource(ReadLock& lock, const GfxRect* rect, Source& out) {
    if (!lock.Ok()) return Fail(kGfxErrInvalidCall, "surface cannot be read");
    if (!Decodable(lock.desc.format)) return Fail(kGfxErrInvalidCall, "surface format cannot be converted");
    GfxRect r = rect ? *rect : GfxRect{0, 0, int32_t(lock.desc.width), int32_t(lock.desc.height)};
    if (!RectIn(r, lock.desc.width, lock.desc.height)) return Fail(kGfxErrInvalidCall, "source rectangle outside the surface");
    out = Source{lock.desc.format, static_cast<const uint8_t*>(lock.locked.bits), size_t(lock.locked.pitch), r};
    return kGfxOk;
}

// Writes p (already of the rectangle's size) into rect r of the surface.
GfxResult WriteSurface(GfxSurface* s, const GfxRect* rect, const Pixels& p) {
    GfxSurfaceDesc d;
    if (!s || s->GetDesc(&d) != kGfxOk) return Fail(kGfxErrInvalidCall, "no destination surface");
    if (!Decodable(d.format)) return Fail(kGfxErrInvalidCall, "destination format cannot be converted");
    GfxRect r = rect ? *rect : GfxRect{0, 0, int32_t(d.width), int32_t(d.height)};
    if (!RectIn(r, d.width, d.height)) return Fail(kGfxErrInvalidCall, "destination rectangle outside the surface");
    GfxFormatInfo fi = GfxGetFormatInfo(d.format);
    if (fi.blockBytes) {
        auto edge = [](int32_t v, uint32_t size) { return (v & 3) == 0 || v == int32_t(size); };
        if (!edge(r.left, d.width) || !edge(r.top, d.height) || !edge(r.right, d.width) || !edge(r.bottom, d.height))
            return Fail(kGfxErrInvalidCall, "DXT destination rectangle not on block edges");
    }
    GfxLockedRect locked;
    if (s->LockRect(&locked, nullptr, 0) != kGfxOk) return Fail(kGfxErrInvalidCall, "destination surface cannot be locked");
    uint8_t* bits = static_cast<uint8_t*>(locked.bits);
    if (fi.blockBytes) {
        uint8_t texels[64];
        for (int32_t by = r.top / 4; by < (r.bottom + 3) / 4; ++by)
            for (int32_t bx = r.left / 4; bx < (r.right + 3) / 4; ++bx) {
                // Texels past the surface edge repeat the last row and column.
                for (int32_t t = 0; t < 16; ++t) {
                    int32_t x = std::min(bx * 4 + t % 4, r.right - 1), y = std::min(by * 4 + t / 4, r.bottom - 1);
                    const float* c = p.At(uint32_t(x - r.left), uint32_t(y - r.top));
                    for (int k = 0; k < 4; ++k) texels[4 * t + k] = ToByte(c[k]);
                }
                GfxEncodeDxtBlock(d.format, texels, bits + size_t(by) * size_t(locked.pitch) + size_t(bx) * fi.blockBytes);
            }
    } else {
        uint32_t bpp = fi.bitsPerPixel / 8;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                GfxEncodePixel(d.format, p.At(uint32_t(x - r.left), uint32_t(y - r.top)),
                               bits + size_t(y) * size_t(locked.pitch) + size_t(x) * bpp);
    }
    s->UnlockRect();
    return kGfxOk;
}

// Converts the source into rect dstRect of dst, scaled by the filter, a band of destination rows at a time: each
// source row is decoded once and added into the destination texels whose footprint holds it.
GfxResult LoadInto(GfxSurface* dst, const GfxRect* dstRect, const Source& src, uint32_t filter, uint32_t colorKey) {
    GfxSurfaceDesc d;
    if (!dst || dst->GetDesc(&d) != kGfxOk) return Fail(kGfxErrInvalidCall, "no destination surface");
    GfxRect r = dstRect ? *dstRect : GfxRect{0, 0, int32_t(d.width), int32_t(d.height)};
    if (!RectIn(r, d.width, d.height)) return Fail(kGfxErrInvalidCall, "destination rectangle outside the surface");
    const uint32_t f = filter == kGfxDefault ? kGfxFilterBox : (filter & 0xFF);
    const bool point = f == kGfxFilterPoint || f == kGfxFilterNone;
    const uint32_t dw = uint32_t(r.right - r.left), dh = uint32_t(r.bottom - r.top);
    const uint32_t sw = src.Width(), sh = src.Height();
    std::vector<Span> columns(dw);
    for (uint32_t x = 0; x < dw; ++x) columns[x] = Footprint(x, dw, sw, point);
    RowDecoder decoder(src);
    std::vector<float> row(size_t(sw) * 4);
    for (uint32_t band = 0; band < dh; band += kBandRows) {
        const uint32_t rows = std::min(kBandRows, dh - band);
        Pixels out;
        out.Init(dw, rows);
        const Span first = Footprint(band, dh, sh, point), last = Footprint(band + rows - 1, dh, sh, point);
        for (uint32_t sy = first.first; sy < last.last; ++sy) {
            bool used = false;
            for (uint32_t y = 0; y < rows && !used; ++y) {
                const Span v = Footprint(band + y, dh, sh, point);
                used = sy >= v.first && sy < v.last;
            }
            if (!used) continue;
            decoder.Row(sy, row.data());
            for (uint32_t y = 0; y < rows; ++y) {
                const Span v = Footprint(band + y, dh, sh, point);
                if (sy < v.first || sy >= v.last) continue;
                for (uint32_t x = 0; x < dw; ++x) {
                    float* o = out.At(x, y);
                    for (uint32_t sx = columns[x].first; sx < columns[x].last; ++sx)
                        for (int k = 0; k < 4; ++k) o[k] += row[size_t(sx) * 4 + k];
                }
            }
        }
        for (uint32_t y = 0; y < rows; ++y) {
            const Span v = Footprint(band + y, dh, sh, point);
            for (uint32_t x = 0; x < dw; ++x) {
                const float n = float((columns[x].last - columns[x].first) * (v.last - v.first));
                float* o = out.At(x, y);
                if (n != 1.0f)
                    for (int k = 0; k < 4; ++k) o[k] /= n;
            }
        }
        ApplyColorKey(out, colorKey);
        GfxRect piece{r.left, r.top + int32_t(band), r.right, r.top + int32_t(band + rows)};
        GfxResult result = WriteSurface(dst, &piece, out);
        if (result != kGfxOk) return result;
    }
    return kGfxOk;
}

// The source as RGBA8, rows top to bottom.
std::vector<uint8_t> ToRgba8(const Source& src) {
    const uint32_t w = src.Width(), h = src.Height();
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    // 8-bit colour (every captured frame) is reordered byte for byte: the same bytes the decode through floats gives.
    const bool argb = src.format == kGfxFmtA8R8G8B8 || src.format == kGfxFmtX8R8G8B8;
    if (argb || src.format == kGfxFmtA8B8G8R8) {
        const bool opaque = src.format == kGfxFmtX8R8G8B8;
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* in = src.bits + size_t(src.rect.top + int32_t(y)) * src.pitch + size_t(src.rect.left) * 4;
            uint8_t* out = rgba.data() + size_t(y) * w * 4;
            for (uint32_t x = 0; x < w; ++x, in += 4, out += 4) {
                out[0] = argb ? in[2] : in[0];  // stored little-endian: B G R A, or R G B A
                out[1] = in[1];
                out[2] = argb ? in[0] : in[2];
                out[3] = opaque ? 255 : in[3];
            }
        }
        return rgba;
    }
    std::vector<float> row(size_t(w) * 4);
    RowDecoder decoder(src);
    for (uint32_t y = 0; y < h; ++y) {
        decoder.Row(y, row.data());
        for (size_t i = 0; i < row.size(); ++i) rgba[size_t(y) * w * 4 + i] = ToByte(row[i]);
    }
    return rgba;
}

GfxSurface* LevelSurface(GfxBaseTexture* t, uint32_t face, uint32_t level) {
    GfxSurface* s = nullptr;
    if (t->GetType() == kGfxRtypeTexture) static_cast<GfxTexture*>(t)->GetSurfaceLevel(level, &s);
    else if (t->GetType() == kGfxRtypeCubeTexture) static_cast<GfxCubeTexture*>(t)->GetCubeMapSurface(face, level, &s);
    return s;
}

uint32_t Faces(GfxBaseTexture* t) { return t->GetType() == kGfxRtypeCubeTexture ? kGfxCubeFaces : 1; }

// Levels from..count-1 of every face, each from the level above.
GfxResult FilterLevels(GfxBaseTexture* t, uint32_t from, uint32_t filter) {
    uint32_t f = filter == kGfxDefault ? kGfxFilterBox : filter;
    for (uint32_t face = 0; face < Faces(t); ++face)
        for (uint32_t l = std::max(from, 1u); l < t->GetLevelCount(); ++l) {
            GfxSurface* above = LevelSurface(t, face, l - 1);
            GfxSurface* level = LevelSurface(t, face, l);
            GfxResult r = kGfxErrInvalidCall;
            if (above && level) {
                ReadLock lock(above);
                Source s;
                r = SurfaceSource(lock, nullptr, s);
                if (r == kGfxOk) r = LoadInto(level, nullptr, s, f, 0);
            }
            if (above) above->Release();
            if (level) level->Release();
            if (r != kGfxOk) return r;
        }
    return kGfxOk;
}

// A parsed image file: a DDS (surfaces in the file) or a raster image decoded to RGBA8.
struct ImageFile {
    GfxImageInfo info;
    GfxDdsImage dds;
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    GfxRasterImage raster;
};

// Reads the header, and the pixels of a raster image when pixels is set. maxWidth and maxHeight (0 for none)
// refuse a larger image before anything is decoded.
GfxResult ParseImage(const void* data, uint32_t size, bool pixels, ImageFile& out, uint32_t maxWidth = 0,
                     uint32_t maxHeight = 0) {
    if (!data || size == 0) return Fail(kGfxErrInvalidCall, "image file without data");
    const uint8_t* b = static_cast<const uint8_t*>(data);
    out.bytes = b;
    out.size = size;
    std::string why;
    if (GfxIsDds(b, size)) {
        if (!GfxReadDds(b, size, &out.dds, &why)) return Fail(kGfxErrInvalidData, "damaged image file", why);
        out.info = {out.dds.width, out.dds.height, 1, out.dds.levels, out.dds.format,
                    out.dds.faces == 6 ? kGfxRtypeCubeTexture : kGfxRtypeTexture, kGfxFileDds};
    } else {
        if (!GfxReadRasterHeader(b, size, &out.raster, &why)) return Fail(kGfxErrInvalidData, "damaged image file", why);
        const uint32_t c = out.raster.channels;
        uint32_t format = c == 1 ? kGfxFmtL8 : (c == 3 ? kGfxFmtX8R8G8B8 : kGfxFmtA8R8G8B8);
        out.info = {out.raster.width, out.raster.height, 1, 1, format, kGfxRtypeTexture, out.raster.fileFormat};
    }
    if ((maxWidth && out.info.width > maxWidth) || (maxHeight && out.info.height > maxHeight)) {
        char text[96];
        std::snprintf(text, sizeof text, "%u x %u, the device takes at most %u x %u", out.info.width, out.info.height,
                      maxWidth, maxHeight);
        return Fail(kGfxErrInvalidData, "image file too large", text);
    }
    if (!pixels || out.info.imageFileFormat == kGfxFileDds) return kGfxOk;
    if (!GfxDecodeRaster(b, size, &out.raster, &why)) return Fail(kGfxErrInvalidData, "damaged image file", why);
    if (out.raster.width != out.info.width || out.raster.height != out.info.height)
        return Fail(kGfxErrInvalidData, "damaged image file", "decoded size differs from the header");
    return kGfxOk;
}

// The surface (face, level) of the file as a source; false when the file has no such level.
bool FileSurface(const ImageFile& img, uint32_t face, uint32_t level, Source& out) {
    if (img.info.imageFileFormat != kGfxFileDds) {
        if (face != 0 || level != 0) return false;
        out = Source{kGfxFmtA8B8G8R8, img.raster.rgba.data(), size_t(img.info.width) * 4,
                     GfxRect{0, 0, int32_t(img.info.width), int32_t(img.info.height)}};
        return true;
    }
    if (face >= img.dds.faces || level >= img.dds.levels) return false;
    uint32_t w = GfxMipSize(img.dds.width, level), h = GfxMipSize(img.dds.height, level);
    out = Source{img.dds.format, img.bytes + img.dds.offsets[face * img.dds.levels + level], GfxFormatPitch(img.dds.format, w),
                 GfxRect{0, 0, int32_t(w), int32_t(h)}};
    return true;
}

// Copies a DDS surface as it stands into a surface of the same format and size.
GfxResult CopyFileSurface(const ImageFile& img, uint32_t face, uint32_t level, GfxSurface* dst) {
    GfxLockedRect locked;
    if (dst->LockRect(&locked, nullptr, 0) != kGfxOk) return Fail(kGfxErrInvalidCall, "texture level cannot be locked");
    uint32_t h = GfxMipSize(img.dds.height, level);
    uint32_t rowBytes = GfxFormatPitch(img.dds.format, GfxMipSize(img.dds.width, level));
    const uint8_t* src = img.bytes + img.dds.offsets[face * img.dds.levels + level];
    for (uint32_t y = 0; y < GfxFormatRows(img.dds.format, h); ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch), src + size_t(y) * rowBytes, rowBytes);
    dst->UnlockRect();
    return kGfxOk;
}

// Fills every face and level of t from the file; levels the file lacks are filtered from the ones above.
GfxResult FillTexture(GfxBaseTexture* t, const ImageFile& img, uint32_t filter, uint32_t mipFilter, uint32_t colorKey) {
    uint32_t missingFrom = t->GetLevelCount();
    for (uint32_t face = 0; face < Faces(t); ++face)
        for (uint32_t l = 0; l < t->GetLevelCount(); ++l) {
            GfxSurface* s = LevelSurface(t, face, l);
            if (!s) return Fail(kGfxErrInvalidCall, "texture level missing");
            GfxSurfaceDesc d;
            s->GetDesc(&d);
            GfxResult r = kGfxOk;
            Source source;
            bool asStored = img.info.imageFileFormat == kGfxFileDds && d.format == img.dds.format && colorKey == 0 &&
                            l < img.dds.levels && d.width == GfxMipSize(img.dds.width, l) && d.height == GfxMipSize(img.dds.height, l);
            if (asStored) r = CopyFileSurface(img, face, l, s);
            else if (FileSurface(img, face, l, source)) r = LoadInto(s, nullptr, source, filter, colorKey);
            else missingFrom = std::min(missingFrom, l);
            s->Release();
            if (r != kGfxOk) return r;
        }
    return missingFrom < t->GetLevelCount() ? FilterLevels(t, missingFrom, mipFilter) : kGfxOk;
}

template <class Tex>
GfxResult CreateFromImage(GfxDevice* device, const void* data, uint32_t size, uint32_t width, uint32_t height,
                          uint32_t mipLevels, uint32_t usage, uint32_t format, uint32_t pool, uint32_t filter,
                          uint32_t mipFilter, uint32_t colorKey, GfxImageInfo* srcInfo, void* palette, Tex** out) {
    constexpr bool kCube = std::is_same_v<Tex, GfxCubeTexture>;
    if (!out) return Fail(kGfxErrInvalidCall, "texture from file without an out pointer");
    *out = nullptr;
    if (!device || palette) return Fail(kGfxErrInvalidCall, "texture from file without a device, or with a palette");
    GfxCaps caps;
    if (device->GetDeviceCaps(&caps) != kGfxOk) return Fail(kGfxErrInvalidCall, "texture from file: no device caps");
    ImageFile img;
    GfxResult r = ParseImage(data, size, true, img, caps.maxTextureWidth, caps.maxTextureHeight);
    if (r != kGfxOk) return r;
    if (srcInfo) *srcInfo = img.info;
    if (kCube != (img.info.resourceType == kGfxRtypeCubeTexture))
        return Fail(kGfxErrInvalidData, kCube ? "image file is not a cube map" : "image file is a cube map");
    uint32_t w = IsDefault(width) ? img.info.width : width;
    uint32_t h = kCube ? w : (IsDefault(height) ? img.info.height : height);
    uint32_t levels = IsDefault(mipLevels) ? (img.info.imageFileFormat == kGfxFileDds ? img.info.mipLevels : 0) : mipLevels;
    levels = levels == 0 ? GfxFullMipCount(w, h) : std::min(levels, GfxFullMipCount(w, h));
    uint32_t fmt = IsDefault(format) ? img.info.format : format;
    // Default-pool textures cannot be locked: they are filled through a system-memory twin.
    bool twin = pool == kGfxPoolDefault && !(usage & kGfxUsageDynamic);
    Tex* made = nullptr;
    Tex* fill = nullptr;
    auto create = [&](uint32_t u, uint32_t p, Tex** t) {
        if constexpr (kCube) return device->CreateCubeTexture(w, levels, u, fmt, p, t);
        else return device->CreateTexture(w, h, levels, u, fmt, p, t);
    };
    r = create(usage, pool, &made);
    if (r != kGfxOk) return r;
    if (twin) r = create(0, kGfxPoolSystemMem, &fill);
    else { fill = made; fill->AddRef(); }
    if (r == kGfxOk) r = FillTexture(fill, img, filter, mipFilter, colorKey);
    if (r == kGfxOk && twin) r = device->UpdateTexture(fill, made);
    if (fill) fill->Release();
    if (r != kGfxOk) { made->Release(); return r; }
    *out = made;
    return kGfxOk;
}

// Reads a whole file through the engine file layer.
bool ReadFile(const char* path, std::vector<uint8_t>& bytes) {
    if (!path) return false;
    uint32_t size = EngineFileOpen(path);
    if (size == 0) return false;
    bytes.resize(size);
    uint32_t got = EngineFileRead(bytes.data(), size);
    EngineFileClose();
    return got == size;
}

// Reads the file at path and makes the texture from its bytes with fromMemory.
template <class Tex>
GfxResult CreateFromFile(GfxDevice* device, const char* path, Tex** texture,
                         GfxResult (*fromMemory)(GfxDevice*, const void*, uint32_t, Tex**)) {
    if (texture) *texture = nullptr;
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, bytes)) return Fail(kGfxErrNotAvailable, "image file not found", path ? path : "");
    return fromMemory(device, bytes.data(), uint32_t(bytes.size()), texture);
}

bool WriteFile(const char* path, const void* data, size_t size) {
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// The bytes of one surface tightly packed, in its own format.
GfxResult ReadRaw(GfxSurface* s, std::vector<uint8_t>& out) {
    ReadLock lock(s);
    if (!lock.Ok()) return Fail(kGfxErrInvalidCall, "texture level cannot be read");
    uint32_t rowBytes = GfxFormatPitch(lock.desc.format, lock.desc.width);
    uint32_t rows = GfxFormatRows(lock.desc.format, lock.desc.height);
    out.resize(size_t(rowBytes) * rows);
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(out.data() + size_t(y) * rowBytes, static_cast<const uint8_t*>(lock.locked.bits) + size_t(y) * size_t(lock.locked.pitch), rowBytes);
    return kGfxOk;
}

} // namespace

GfxResult D3DXGetImageInfoFromFileInMemory(const void* data, uint32_t size, GfxImageInfo* info) {
    if (!info) return Fail(kGfxErrInvalidCall, "image information without a record");
    ImageFile img;
    GfxResult r = ParseImage(data, size, false, img);
    if (r == kGfxOk) *info = img.info;
    return r;
}

GfxResult D3DXGetImageInfoFromFile(const char* path, GfxImageInfo* info) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, bytes)) return Fail(kGfxErrNotAvailable, "image file not found", path ? path : "");
    return D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(bytes.size()), info);
}

GfxResult D3DXCreateTextureFromFileInMemoryEx(GfxDevice* device, const void* data, uint32_t size, uint32_t width,
                                              uint32_t height, uint32_t mipLevels, uint32_t usage, uint32_t format,
                                              uint32_t pool, uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                              GfxImageInfo* srcInfo, void* palette, GfxTexture** texture) {
    return CreateFromImage(device, data, size, width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey,
                           srcInfo, palette, texture);
}

GfxResult D3DXCreateTextureFromFileInMemory(GfxDevice* device, const void* data, uint32_t size, GfxTexture** texture) {
    return D3DXCreateTextureFromFileInMemoryEx(device, data, size, kGfxDefault, kGfxDefault, kGfxDefault, 0, kGfxFmtUnknown,
                                               kGfxPoolManaged, kGfxDefault, kGfxDefault, 0, nullptr, nullptr, texture);
}

GfxResult D3DXCreateTextureFromFile(GfxDevice* device, const char* path, GfxTexture** texture) {
    return CreateFromFile(device, path, texture, D3DXCreateTextureFromFileInMemory);
}

GfxResult D3DXCreateCubeTextureFromFileInMemoryEx(GfxDevice* device, const void* data, uint32_t size, uint32_t edge,
                                                  uint32_t mipLevels, uint32_t usage, uint32_t format, uint32_t pool,
                                                  uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                                  GfxImageInfo* srcInfo, void* palette, GfxCubeTexture** texture) {
    return CreateFromImage(device, data, size, edge, edge, mipLevels, usage, format, pool, filter, mipFilter, colorKey,
                           srcInfo, palette, texture);
}

GfxResult D3DXCreateCubeTextureFromFileInMemory(GfxDevice* device, const void* data, uint32_t size, GfxCubeTexture** texture) {
    return D3DXCreateCubeTextureFromFileInMemoryEx(device, data, size, kGfxDefault, kGfxDefault, 0, kGfxFmtUnknown,
                                                   kGfxPoolManaged, kGfxDefault, kGfxDefault, 0, nullptr, nullptr, texture);
}

GfxResult D3DXCreateCubeTextureFromFile(GfxDevice* device, const char* path, GfxCubeTexture** texture) {
    return CreateFromFile(device, path, texture, D3DXCreateCubeTextureFromFileInMemory);
}

GfxResult D3DXLoadSurfaceFromMemory(GfxSurface* dst, const void* dstPalette, const GfxRect* dstRect, const void* src,
                                    uint32_t srcFormat, uint32_t srcPitch, const void* srcPalette, const GfxRect* srcRect,
                                    uint32_t filter, uint32_t colorKey) {
    if (!dst || !src || !srcRect || dstPalette || srcPalette) return Fail(kGfxErrInvalidCall, "LoadSurfaceFromMemory arguments");
    if (!Decodable(srcFormat)) return Fail(kGfxErrInvalidCall, "LoadSurfaceFromMemory source format");
    const GfxRect& r = *srcRect;
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom) return Fail(kGfxErrInvalidCall, "LoadSurfaceFromMemory source rectangle");
    if (srcPitch < GfxFormatPitch(srcFormat, uint32_t(r.right))) return Fail(kGfxErrInvalidCall, "LoadSurfaceFromMemory pitch shorter than a row");
    return LoadInto(dst, dstRect, Source{srcFormat, static_cast<const uint8_t*>(src), srcPitch, r}, filter, colorKey);
}

GfxResult D3DXLoadSurfaceFromSurface(GfxSurface* dst, const void* dstPalette, const GfxRect* dstRect, GfxSurface* src,
                                     const void* srcPalette, const GfxRect* srcRect, uint32_t filter, uint32_t colorKey) {
    if (!dst || !src || dstPalette || srcPalette) return Fail(kGfxErrInvalidCall, "LoadSurfaceFromSurface arguments");
    if (dst == src) return Fail(kGfxErrInvalidCall, "LoadSurfaceFromSurface needs two surfaces");
    ReadLock lock(src);
    Source s;
    GfxResult r = SurfaceSource(lock, srcRect, s);
    return r == kGfxOk ? LoadInto(dst, dstRect, s, filter, colorKey) : r;
}

GfxResult D3DXFilterTexture(GfxBaseTexture* texture, const void* palette, uint32_t srcLevel, uint32_t filter) {
    if (!texture || palette) return Fail(kGfxErrInvalidCall, "FilterTexture arguments");
    uint32_t from = srcLevel == kGfxDefault ? 1 : srcLevel + 1;
    if (from > texture->GetLevelCount()) return Fail(kGfxErrInvalidCall, "FilterTexture source level out of range");
    return FilterLevels(texture, from, filter);
}

GfxResult D3DXSaveSurfaceToFile(const char* path, uint32_t fileFormat, GfxSurface* src, const void* palette,
                                const GfxRect* srcRect) {
    if (!path || !src || palette) return Fail(kGfxErrInvalidCall, "SaveSurfaceToFile arguments");
    if (fileFormat != kGfxFileJpg) return Fail(kGfxErrInvalidCall, "SaveSurfaceToFile writes JPEG files only");
    ReadLock lock(src);
    Source s;
    GfxResult r = SurfaceSource(lock, srcRect, s);
    if (r != kGfxOk) return r;
    std::vector<uint8_t> rgba = ToRgba8(s);
    return GfxWriteJpegFile(path, rgba.data(), s.Width(), s.Height());
}

GfxResult D3DXSaveTextureToFileInMemory(GfxBlob** out, uint32_t fileFormat, GfxBaseTexture* src, const void* palette) {
    if (!out) return Fail(kGfxErrInvalidCall, "SaveTextureToFileInMemory without an out pointer");
    *out = nullptr;
    if (!src || palette) return Fail(kGfxErrInvalidCall, "SaveTextureToFileInMemory arguments");
    if (fileFormat != kGfxFileDds) return Fail(kGfxErrInvalidCall, "textures are saved as DDS files only");
    std::vector<std::vector<uint8_t>> surfaces;
    GfxSurfaceDesc top;
    for (uint32_t face = 0; face < Faces(src); ++face)
        for (uint32_t l = 0; l < src->GetLevelCount(); ++l) {
            GfxSurface* s = LevelSurface(src, face, l);
            if (!s) return Fail(kGfxErrInvalidCall, "texture level missing");
            if (face == 0 && l == 0) s->GetDesc(&top);
            surfaces.emplace_back();
            GfxResult r = ReadRaw(s, surfaces.back());
            s->Release();
            if (r != kGfxOk) return r;
        }
    std::vector<uint8_t> file = GfxWriteDds(top.format, top.width, top.height, src->GetLevelCount(), Faces(src), surfaces);
    if (file.empty()) return Fail(kGfxErrInvalidCall, "texture format cannot be saved as DDS");
    *out = GfxCreateBlob(file.data(), uint32_t(file.size()));
    return kGfxOk;
}

GfxResult D3DXSaveTextureToFileA(const char* path, uint32_t fileFormat, GfxBaseTexture* src, const void* palette) {
    if (!path) return Fail(kGfxErrInvalidCall, "SaveTextureToFile without a path");
    GfxBlob* blob = nullptr;
    GfxResult r = D3DXSaveTextureToFileInMemory(&blob, fileFormat, src, palette);
    if (r != kGfxOk) return r;
    bool ok = WriteFile(path, blob->GetBufferPointer(), blob->GetBufferSize());
    blob->Release();
    return ok ? kGfxOk : Fail(kGfxErrInvalidCall, "cannot write file", path);
}

GfxResult GfxWriteJpegFile(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height) {
    if (!path || !rgba || width == 0 || height == 0) return Fail(kGfxErrInvalidCall, "JPEG save arguments");
    std::vector<uint8_t> file;
    if (!GfxEncodeJpeg(rgba, width, height, 90, &file)) return Fail(kGfxErrInvalidCall, "JPEG encoding failed", path);
    if (!WriteFile(path, file.data(), file.size())) return Fail(kGfxErrInvalidCall, "cannot write file", path);
    return kGfxOk;
}

GfxResult GfxReadFrontBuffer(GfxDevice* device, std::vector<uint8_t>* rgba, uint32_t* width, uint32_t* height) {
    if (!device || !rgba || !width || !height) return Fail(kGfxErrInvalidCall, "front-buffer read without a device");
    GfxSurface* back = nullptr;
    GfxSurfaceDesc desc;
    GfxResult r = device->GetBackBuffer(0, 0, 0, &back);
    if (r != kGfxOk) return r;
    back->GetDesc(&desc);
    back->Release();
    GfxSurface* copy = nullptr;
    r = device->CreateOffscreenPlainSurface(desc.width, desc.height, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &copy);
    if (r != kGfxOk) return r;
    r = device->GetFrontBufferData(0, copy);
    GfxLockedRect locked;
    if (r == kGfxOk) r = copy->LockRect(&locked, nullptr, kGfxLockReadOnly);
    if (r == kGfxOk) {
        rgba->resize(size_t(desc.width) * desc.height * 4);
        for (uint32_t y = 0; y < desc.height; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch);
            uint8_t* out = rgba->data() + size_t(y) * desc.width * 4;
            for (uint32_t x = 0; x < desc.width; ++x) {
                out[x * 4] = row[x * 4 + 2];
                out[x * 4 + 1] = row[x * 4 + 1];
                out[x * 4 + 2] = row[x * 4];
                out[x * 4 + 3] = row[x * 4 + 3];
            }
        }
        copy->UnlockRect();
        *width = desc.width;
        *height = desc.height;
    }
    copy->Release();
    return r;
}

GfxResult GfxSaveScreenshot(GfxDevice* device, const char* path) {
    if (!device || !path) return Fail(kGfxErrInvalidCall, "screenshot without a device or path");
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    GfxResult r = GfxReadFrontBuffer(device, &rgba, &w, &h);
    if (r != kGfxOk) return r == kGfxErrNotAvailable ? Fail(r, "screenshot before the first present") : r;
    return GfxWriteJpegFile(path, rgba.data(), w, h);
}
