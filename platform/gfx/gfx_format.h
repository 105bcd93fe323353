#pragma once
// Size and pitch rules of the formats, and conversion of single pixels to and from linear RGBA floats.
#include <cstddef>
#include <cstdint>

#include "platform/gfx/gfx_types.h"

struct GfxFormatInfo {
    uint32_t bitsPerPixel = 0; // per texel; 4 for DXT1, 8 for DXT3/5
    uint32_t blockBytes = 0;   // bytes of one 4x4 block for DXT formats, else 0
    bool depth = false;
    bool hasAlpha = false;
    bool known = false;
};

GfxFormatInfo GfxGetFormatInfo(uint32_t format);
bool GfxIsCompressedFormat(uint32_t format);
bool GfxIsDepthFormat(uint32_t format);
// Bytes of one row (of blocks, for DXT); 0 for an unknown format.
uint32_t GfxFormatPitch(uint32_t format, uint32_t width);
// Rows (of blocks, for DXT) of a surface of this height.
uint32_t GfxFormatRows(uint32_t format, uint32_t height);
size_t GfxSurfaceSize(uint32_t format, uint32_t width, uint32_t height);
// Edge of mip level `level` of a base edge, never below 1.
uint32_t GfxMipSize(uint32_t base, uint32_t level);
// Levels of a full chain down to 1 x 1.
uint32_t GfxFullMipCount(uint32_t width, uint32_t height);
size_t GfxTextureSize(uint32_t format, uint32_t width, uint32_t height, uint32_t levels);

// Pixel codecs of the uncompressed formats; rgba is red, green, blue, alpha in 0..1 (depth in r, stencil in g).
bool GfxDecodePixel(uint32_t format, const uint8_t* src, float rgba[4]);
bool GfxEncodePixel(uint32_t format, const float rgba[4], uint8_t* dst);
// A packed 0xAARRGGBB colour as floats.
void GfxColorToFloats(uint32_t argb, float rgba[4]);

// DXT blocks: 16 RGBA8 texels in row order.
void GfxDecodeDxtBlock(uint32_t format, const uint8_t* block, uint8_t rgba[64]);
void GfxEncodeDxtBlock(uint32_t format, const uint8_t rgba[64], uint8_t* block);
