#include "platform/gfx/dds_file.h"

#include "app/core/byte_io.h"
#include "platform/gfx/gfx_format.h"

namespace {

constexpr uint32_t kMagic = 0x20534444; // "DDS "
constexpr uint32_t kHeaderBytes = 124, kPixelFormatBytes = 32;
constexpr uint32_t kFlagCaps = 0x1, kFlagHeight = 0x2, kFlagWidth = 0x4, kFlagPitch = 0x8, kFlagPixelFormat = 0x1000,
                   kFlagMipCount = 0x20000, kFlagLinearSize = 0x80000;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCC = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000;
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipmap = 0x400000;
constexpr uint32_t kCaps2Cubemap = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;
constexpr uint32_t kMaxEdge = 16384;

// Pixel formats a DDS names by bit count and channel masks.
struct MaskFormat {
    uint32_t format, flags, bits, r, g, b, a;
};
constexpr MaskFormat kMaskFormats[] = {
    {kGfxFmtA8R8G8B8, kPfRgb | kPfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {kGfxFmtX8R8G8B8, kPfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {kGfxFmtA8B8G8R8, kPfRgb | kPfAlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {kGfxFmtA2R10G10B10, kPfRgb | kPfAlphaPixels, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {kGfxFmtR5G6B5, kPfRgb, 16, 0xF800, 0x7E0, 0x1F, 0},
    {kGfxFmtX1R5G5B5, kPfRgb, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {kGfxFmtA1R5G5B5, kPfRgb | kPfAlphaPixels, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {kGfxFmtA4R4G4B4, kPfRgb | kPfAlphaPixels, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {kGfxFmtL8, kPfLuminance, 8, 0xFF, 0, 0, 0},
    {kGfxFmtA8, kPfAlpha, 8, 0, 0, 0, 0xFF},
};

// Formats a DDS names by FourCC: the DXT blocks and the numbered formats that have no masks.
bool FourCCFormat(uint32_t fourCC) {
    switch (fourCC) {
    case kGfxFmtDXT1: case kGfxFmtDXT3: case kGfxFmtDXT5: case kGfxFmtA16B16G16R16F: case kGfxFmtR32F:
    case kGfxFmtG32R32F: case kGfxFmtA32B32G32R32F: case kGfxFmtV8U8:
        return true;
    default:
        return false;
    }
}

bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

} // namespace

bool GfxIsDds(const uint8_t* data, size_t size) { return size >= 4 && LoadLE32(data) == kMagic; }

bool GfxReadDds(const uint8_t* data, size_t size, GfxDdsImage* image, std::string* error) {
    ByteReader r(data, size);
    uint32_t magic = 0, headerSize = 0, flags = 0, height = 0, width = 0, pitch = 0, depth = 0, mips = 0;
    r.U32(magic); r.U32(headerSize); r.U32(flags); r.U32(height); r.U32(width); r.U32(pitch); r.U32(depth); r.U32(mips);
    r.Skip(44);
    uint32_t pfSize = 0, pfFlags = 0, fourCC = 0, bits = 0, rMask = 0, gMask = 0, bMask = 0, aMask = 0;
    r.U32(pfSize); r.U32(pfFlags); r.U32(fourCC); r.U32(bits); r.U32(rMask); r.U32(gMask); r.U32(bMask); r.U32(aMask);
    uint32_t caps = 0, caps2 = 0;
    r.U32(caps); r.U32(caps2);
    r.Skip(12);
    if (r.Failed()) return Fail(error, "DDS file shorter than its header");
    if (magic != kMagic || headerSize != kHeaderBytes || pfSize != kPixelFormatBytes) return Fail(error, "not a DDS file");
    if (caps2 & kCaps2Volume) return Fail(error, "DDS volume textures are not supported");
    if (width == 0 || height == 0 || width > kMaxEdge || height > kMaxEdge) return Fail(error, "DDS size out of range");
    uint32_t format = 0;
    if (pfFlags & kPfFourCC) {
        if (!FourCCFormat(fourCC)) return Fail(error, "DDS pixel format not supported");
        format = fourCC;
    } else {
        for (const MaskFormat& m : kMaskFormats) {
            uint32_t kind = pfFlags & (kPfRgb | kPfLuminance | kPfAlpha);
            uint32_t alpha = (pfFlags & kPfAlphaPixels) || kind == kPfAlpha ? aMask : 0;
            if (kind == (m.flags & ~kPfAlphaPixels) && bits == m.bits && (m.flags & kPfLuminance ? rMask == m.r : true) &&
                (kind == kPfRgb ? rMask == m.r && gMask == m.g && bMask == m.b : true) && alpha == m.a) {
                format = m.format;
                break;
            }
        }
        if (!format) return Fail(error, "DDS pixel format not supported");
    }
    uint32_t levels = (flags & kFlagMipCount) && mips ? mips : 1;
    if (levels > GfxFullMipCount(width, height)) return Fail(error, "DDS mip count larger than the full chain");
    uint32_t faces = 1;
    if (caps2 & kCaps2Cubemap) {
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces) return Fail(error, "DDS cube map without all six faces");
        if (width != height) return Fail(error, "DDS cube map faces are not square");
        faces = 6;
    }
    image->width = width;
    image->height = height;
    image->levels = levels;
    image->faces = faces;
    image->format = format;
    image->offsets.clear();
    uint64_t at = 4 + kHeaderBytes;
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t l = 0; l < levels; ++l) {
            image->offsets.push_back(size_t(at));
            at += GfxSurfaceSize(format, GfxMipSize(width, l), GfxMipSize(height, l));
        }
    if (at > size) return Fail(error, "DDS file shorter than its surfaces");
    return true;
}

std::vector<uint8_t> GfxWriteDds(uint32_t format, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces,
                                 const std::vector<std::vector<uint8_t>>& surfaces) {
    const MaskFormat* mask = nullptr;
    for (const MaskFormat& m : kMaskFormats) if (m.format == format) mask = &m;
    if ((!mask && !FourCCFormat(format)) || surfaces.size() != size_t(levels) * faces || (faces != 1 && faces != 6))
        return {};
    bool compressed = GfxIsCompressedFormat(format);
    ByteWriter w;
    w.U32(kMagic);
    w.U32(kHeaderBytes);
    w.U32(kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat | (levels > 1 ? kFlagMipCount : 0) |
          (compressed ? kFlagLinearSize : kFlagPitch));
    w.U32(height);
    w.U32(width);
    w.U32(compressed ? uint32_t(GfxSurfaceSize(format, width, height)) : GfxFormatPitch(format, width));
    w.U32(0);
    w.U32(levels);
    w.Zeros(44);
    w.U32(kPixelFormatBytes);
    if (mask) {
        w.U32(mask->flags); w.U32(0); w.U32(mask->bits); w.U32(mask->r); w.U32(mask->g); w.U32(mask->b); w.U32(mask->a);
    } else {
        w.U32(kPfFourCC); w.U32(format); w.Zeros(20);
    }
    w.U32(kCapsTexture | (levels > 1 || faces > 1 ? kCapsComplex : 0) | (levels > 1 ? kCapsMipmap : 0));
    w.U32(faces == 6 ? kCaps2Cubemap | kCaps2AllFaces : 0);
    w.Zeros(12);
    for (const auto& s : surfaces) w.Bytes(s.data(), s.size());
    return w.Bytes();
}
