#pragma once
// Texture files: paletted ".p32" images, their mip-chain siblings, normal maps, ".tga" and any image the device's
// loader reads, optionally behind the 32-byte texture container header. The loader itself is a part of
// KLTextureManager (texture_table.h); this header holds its settings and the pieces the tests reach.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gfx/gfx.h"

// Conversion settings, set by the engine's start-up.
struct TexelSettingsRecord {
    uint32_t texelSize = 4;                   // 2 selects 16-bit textures
    uint32_t texelFormat = kGfxFmtA8R8G8B8;   // in 16-bit mode R5G6B5, A1R5G5B5 or A4R4G4B4
    // 16-bit format by alpha class: opaque, one-bit alpha, translucent.
    uint32_t alphaClassFormat[3] = {kGfxFmtR5G6B5, kGfxFmtA1R5G5B5, kGfxFmtA4R4G4B4};
    int32_t greyscale = 0;
    int32_t reducedMipFormat = 0;             // mip-chain files use reducedFormat
    uint32_t reducedFormat = kGfxFmtA8R8G8B8;
    uint32_t textureMemoryLimit = 0;          // bytes; 0 for none
};
extern TexelSettingsRecord TexelSettings;

constexpr uint32_t kTextureContainerMagic = 0x48113065u;
constexpr uint32_t kTextureContainerHeaderSize = 32;
constexpr uint32_t kP32PaletteOffset = 18;
constexpr uint32_t kP32PixelOffset = 1042;
constexpr uint16_t kMipChainMagic = 0xB00B;

// Mip-chain file loads counted by first-level size: above 512, 512, 256, 128, 64, 32 in either dimension.
struct TextureSizeStats {
    uint32_t counts[6] = {};
};
extern TextureSizeStats MipChainSizeStats;

// Refuses names from data that climb out of their folder or name a root: "..", a leading '\' or '/', or a drive
// letter. Prints the reason; true when the name may be used.
bool IsSafeTextureName(const char* name);
// "textures\" + folder part + file part padded with 'X' to five characters + "000.p32".
std::string ShortTextureName(const char* name);
// Alpha class of a paletted image (palette bytes in file order): 1 opaque, 2 one-bit transparent, 3 translucent.
int32_t PaletteAlphaClass(const uint8_t* palette, const uint8_t* pixels, size_t pixelCount);
