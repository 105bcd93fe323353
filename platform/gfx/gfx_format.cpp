#include "platform/gfx/gfx_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <squish.h>

namespace {

uint32_t Load32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void Store32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void Store16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
float LoadF(const uint8_t* p) { uint32_t u = Load32(p); float f; std::memcpy(&f, &u, 4); return f; }
void StoreF(uint8_t* p, float f) { uint32_t u; std::memcpy(&u, &f, 4); Store32(p, u); }

// NaN clamps to 0: a float texel may hold anything, and a NaN cast to an integer is undefined.
float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
uint32_t Quant(float v, uint32_t maxv) { return uint32_t(Clamp01(v) * float(maxv) + 0.5f); }

float HalfToFloat(uint16_t h) {
    uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 31, man = h & 1023;
    float v;
    if (exp == 0) v = std::ldexp(float(man), -24);
    else if (exp == 31) v = man ? NAN : INFINITY;
    else v = std::ldexp(float(man | 1024), int(exp) - 25);
    return sign ? -v : v;
}

uint16_t FloatToHalf(float f) {
    uint32_t u; std::memcpy(&u, &f, 4);
    uint32_t sign = (u >> 16) & 0x8000;
    int32_t exp = int32_t((u >> 23) & 255) - 127 + 15;
    uint32_t man = u & 0x7FFFFF;
    if (((u >> 23) & 255) == 255) return uint16_t(sign | 0x7C00 | (man ? 0x200 : 0));
    if (exp >= 31) return uint16_t(sign | 0x7C00);
    if (exp <= 0) {
        if (exp < -10) return uint16_t(sign);
        man |= 0x800000;
        uint32_t shift = uint32_t(14 - exp);
        return uint16_t(sign | ((man + (1u << (shift - 1))) >> shift));
    }
    uint32_t h = sign | (uint32_t(exp) << 10) | (man >> 13);
    if (man & 0x1000) ++h; // round half up; carries into the exponent correctly
    return uint16_t(h);
}

bool IsD24Layout(uint32_t f) {
    return f == kGfxFmtD24S8 || f == kGfxFmtD24X8 || f == kGfxFmtINTZ || f == kGfxFmtRAWZ || f == kGfxFmtDF24;
}

} // namespace

uint32_t GfxDeclTypeSize(uint32_t type) {
    static const uint8_t sizes[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < 17 ? sizes[type] : 0;
}

GfxFormatInfo GfxGetFormatInfo(uint32_t f) {
    GfxFormatInfo i;
    i.known = true;
    switch (f) {
    case kGfxFmtA8R8G8B8: case kGfxFmtA8B8G8R8: case kGfxFmtA2R10G10B10: i.bitsPerPixel = 32; i.hasAlpha = true; break;
    case kGfxFmtX8R8G8B8: case kGfxFmtR32F: i.bitsPerPixel = 32; break;
    case kGfxFmtR5G6B5: case kGfxFmtX1R5G5B5: case kGfxFmtV8U8: i.bitsPerPixel = 16; break;
    case kGfxFmtA1R5G5B5: case kGfxFmtA4R4G4B4: i.bitsPerPixel = 16; i.hasAlpha = true; break;
    case kGfxFmtA8: i.bitsPerPixel = 8; i.hasAlpha = true; break;
    case kGfxFmtL8: i.bitsPerPixel = 8; break;
    case kGfxFmtG32R32F: i.bitsPerPixel = 64; break;
    case kGfxFmtA16B16G16R16F: i.bitsPerPixel = 64; i.hasAlpha = true; break;
    case kGfxFmtA32B32G32R32F: i.bitsPerPixel = 128; i.hasAlpha = true; break;
    case kGfxFmtD24S8: case kGfxFmtD24X8: case kGfxFmtINTZ: case kGfxFmtRAWZ: case kGfxFmtDF24:
        i.bitsPerPixel = 32; i.depth = true; break;
    case kGfxFmtD16: case kGfxFmtDF16: i.bitsPerPixel = 16; i.depth = true; break;
    case kGfxFmtDXT1: i.bitsPerPixel = 4; i.blockBytes = 8; i.hasAlpha = true; break;
    case kGfxFmtDXT3: case kGfxFmtDXT5: i.bitsPerPixel = 8; i.blockBytes = 16; i.hasAlpha = true; break;
    default: i = GfxFormatInfo(); break;
    }
    return i;
}

bool GfxIsCompressedFormat(uint32_t f) { return GfxGetFormatInfo(f).blockBytes != 0; }
bool GfxIsDepthFormat(uint32_t f) { return GfxGetFormatInfo(f).depth; }

uint32_t GfxFormatPitch(uint32_t f, uint32_t width) {
    GfxFormatInfo i = GfxGetFormatInfo(f);
    if (!i.known) return 0;
    if (i.blockBytes) return std::max(1u, (width + 3) / 4) * i.blockBytes;
    return width * i.bitsPerPixel / 8;
}

uint32_t GfxFormatRows(uint32_t f, uint32_t height) {
    return GfxIsCompressedFormat(f) ? std::max(1u, (height + 3) / 4) : height;
}

size_t GfxSurfaceSize(uint32_t f, uint32_t width, uint32_t height) {
    return size_t(GfxFormatPitch(f, width)) * GfxFormatRows(f, height);
}

uint32_t GfxMipSize(uint32_t base, uint32_t level) {
    if (level >= 32) return 1;
    return std::max(1u, base >> level);
}

uint32_t GfxFullMipCount(uint32_t width, uint32_t height) {
    uint32_t n = 1, m = std::max(width, height);
    while (m > 1) { m >>= 1; ++n; }
    return n;
}

size_t GfxTextureSize(uint32_t f, uint32_t width, uint32_t height, uint32_t levels) {
    size_t total = 0;
    for (uint32_t l = 0; l < levels; ++l) total += GfxSurfaceSize(f, GfxMipSize(width, l), GfxMipSize(height, l));
    return total;
}

void GfxColorToFloats(uint32_t c, float rgba[4]) {
    rgba[0] = float((c >> 16) & 255) / 255.0f;
    rgba[1] = float((c >> 8) & 255) / 255.0f;
    rgba[2] = float(c & 255) / 255.0f;
    rgba[3] = float(c >> 24) / 255.0f;
}

bool GfxDecodePixel(uint32_t f, const uint8_t* s, float c[4]) {
    c[0] = c[1] = c[2] = 0.0f;
    c[3] = 1.0f;
    switch (f) {
    case kGfxFmtA8R8G8B8: case kGfxFmtX8R8G8B8: {
        uint32_t v = Load32(s);
        GfxColorToFloats(v, c);
        if (f == kGfxFmtX8R8G8B8) c[3] = 1.0f;
        return true;
    }
    case kGfxFmtA8B8G8R8: {
        uint32_t v = Load32(s);
        c[0] = float(v & 255) / 255.0f; c[1] = float((v >> 8) & 255) / 255.0f;
        c[2] = float((v >> 16) & 255) / 255.0f; c[3] = float(v >> 24) / 255.0f;
        return true;
    }
    case kGfxFmtA2R10G10B10: {
        uint32_t v = Load32(s);
        c[0] = float((v >> 20) & 1023) / 1023.0f; c[1] = float((v >> 10) & 1023) / 1023.0f;
        c[2] = float(v & 1023) / 1023.0f; c[3] = float(v >> 30) / 3.0f;
        return true;
    }
    case kGfxFmtR5G6B5: {
        uint16_t v = Load16(s);
        c[0] = float(v >> 11) / 31.0f; c[1] = float((v >> 5) & 63) / 63.0f; c[2] = float(v & 31) / 31.0f;
        return true;
    }
    case kGfxFmtX1R5G5B5: case kGfxFmtA1R5G5B5: {
        uint16_t v = Load16(s);
        c[0] = float((v >> 10) & 31) / 31.0f; c[1] = float((v >> 5) & 31) / 31.0f; c[2] = float(v & 31) / 31.0f;
        c[3] = f == kGfxFmtA1R5G5B5 ? float(v >> 15) : 1.0f;
        return true;
    }
    case kGfxFmtA4R4G4B4: {
        uint16_t v = Load16(s);
        c[0] = float((v >> 8) & 15) / 15.0f; c[1] = float((v >> 4) & 15) / 15.0f; c[2] = float(v & 15) / 15.0f;
        c[3] = float(v >> 12) / 15.0f;
        return true;
    }
    case kGfxFmtA8: c[3] = float(s[0]) / 255.0f; return true;
    case kGfxFmtL8: c[0] = c[1] = c[2] = float(s[0]) / 255.0f; return true;
    case kGfxFmtV8U8:
        c[0] = float(int8_t(s[0])) / 127.0f; c[1] = float(int8_t(s[1])) / 127.0f; c[2] = 1.0f;
        return true;
    case kGfxFmtR32F: c[0] = LoadF(s); c[1] = c[2] = 1.0f; return true;
    case kGfxFmtG32R32F: c[0] = LoadF(s); c[1] = LoadF(s + 4); c[2] = 1.0f; return true;
    case kGfxFmtA32B32G32R32F: for (int i = 0; i < 4; ++i) c[i] = LoadF(s + 4 * i); return true;
    case kGfxFmtA16B16G16R16F: for (int i = 0; i < 4; ++i) c[i] = HalfToFloat(Load16(s + 2 * i)); return true;
    default: break;
    }
    if (IsD24Layout(f)) {
        uint32_t v = Load32(s);
        c[0] = float(v >> 8) / 16777215.0f;
        c[1] = float(v & 255);
        return true;
    }
    if (f == kGfxFmtD16 || f == kGfxFmtDF16) { c[0] = float(Load16(s)) / 65535.0f; c[1] = 0.0f; return true; }
    return false;
}

bool GfxEncodePixel(uint32_t f, const float c[4], uint8_t* d) {
    switch (f) {
    case kGfxFmtA8R8G8B8: case kGfxFmtX8R8G8B8: {
        uint32_t a = f == kGfxFmtX8R8G8B8 ? 255 : Quant(c[3], 255);
        Store32(d, (a << 24) | (Quant(c[0], 255) << 16) | (Quant(c[1], 255) << 8) | Quant(c[2], 255));
        return true;
    }
    case kGfxFmtA8B8G8R8:
        Store32(d, (Quant(c[3], 255) << 24) | (Quant(c[2], 255) << 16) | (Quant(c[1], 255) << 8) | Quant(c[0], 255));
        return true;
    case kGfxFmtA2R10G10B10:
        Store32(d, (Quant(c[3], 3) << 30) | (Quant(c[0], 1023) << 20) | (Quant(c[1], 1023) << 10) | Quant(c[2], 1023));
        return true;
    case kGfxFmtR5G6B5: Store16(d, uint16_t((Quant(c[0], 31) << 11) | (Quant(c[1], 63) << 5) | Quant(c[2], 31))); return true;
    case kGfxFmtX1R5G5B5: case kGfxFmtA1R5G5B5: {
        uint32_t a = f == kGfxFmtX1R5G5B5 ? 1 : (c[3] >= 0.5f ? 1 : 0);
        Store16(d, uint16_t((a << 15) | (Quant(c[0], 31) << 10) | (Quant(c[1], 31) << 5) | Quant(c[2], 31)));
        return true;
    }
    case kGfxFmtA4R4G4B4:
        Store16(d, uint16_t((Quant(c[3], 15) << 12) | (Quant(c[0], 15) << 8) | (Quant(c[1], 15) << 4) | Quant(c[2], 15)));
        return true;
    case kGfxFmtA8: d[0] = uint8_t(Quant(c[3], 255)); return true;
    case kGfxFmtL8: d[0] = uint8_t(Quant(0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2], 255)); return true;
    case kGfxFmtV8U8:
        for (int i = 0; i < 2; ++i) {
            float v = c[i] == c[i] ? std::clamp(c[i], -1.0f, 1.0f) : 0.0f;
            d[i] = uint8_t(int8_t(std::lround(v * 127.0f)));
        }
        return true;
    case kGfxFmtR32F: StoreF(d, c[0]); return true;
    case kGfxFmtG32R32F: StoreF(d, c[0]); StoreF(d + 4, c[1]); return true;
    case kGfxFmtA32B32G32R32F: for (int i = 0; i < 4; ++i) StoreF(d + 4 * i, c[i]); return true;
    case kGfxFmtA16B16G16R16F: for (int i = 0; i < 4; ++i) Store16(d + 2 * i, FloatToHalf(c[i])); return true;
    default: break;
    }
    if (IsD24Layout(f)) {
        uint32_t stencil = c[1] > 0.0f ? uint32_t(std::min(c[1], 255.0f)) : 0;
        Store32(d, (Quant(c[0], 16777215) << 8) | stencil);
        return true;
    }
    if (f == kGfxFmtD16 || f == kGfxFmtDF16) { Store16(d, uint16_t(Quant(c[0], 65535))); return true; }
    return false;
}

// DXT blocks go through libsquish; transparent DXT1 texels are those with alpha below 128.
namespace {

int SquishFlags(uint32_t f) {
    return f == kGfxFmtDXT1 ? squish::kDxt1 : f == kGfxFmtDXT3 ? squish::kDxt3 : squish::kDxt5;
}

} // namespace

void GfxDecodeDxtBlock(uint32_t f, const uint8_t* block, uint8_t rgba[64]) {
    squish::Decompress(rgba, block, SquishFlags(f));
}

void GfxEncodeDxtBlock(uint32_t f, const uint8_t rgba[64], uint8_t* block) {
    squish::Compress(rgba, block, SquishFlags(f) | squish::kColourClusterFit);
}
