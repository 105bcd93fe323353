#pragma once
// Image-loader stand-in: image information, textures and cube textures from image files (DDS, and TGA, JPEG, PNG,
// BMP through image_codecs.h), loading surfaces from memory and from other surfaces with format conversion and
// filtering, box-filtered mip chains, and saving surfaces as JPEG and textures as DDS. Works through the device
// interface only, so every backend gets it. Failures print their reason through ConsolePrint. A file larger than
// the device's largest texture is refused before it is decoded.
#include <cstdint>
#include <vector>

#include "platform/gfx/gfx_device.h"
#include "platform/gfx/shader_compiler.h"

struct GfxImageInfo {
    uint32_t width = 0, height = 0, depth = 1, mipLevels = 1, format = 0;
    uint32_t resourceType = 0;    // kGfxRtypeTexture or kGfxRtypeCubeTexture
    uint32_t imageFileFormat = 0; // kGfxFileBmp ... kGfxFileDds
};

// kGfxErrInvalidData for a damaged or unsupported file.
GfxResult D3DXGetImageInfoFromFileInMemory(const void* data, uint32_t size, GfxImageInfo* info);
// Files are read through the engine file layer.
GfxResult D3DXGetImageInfoFromFile(const char* path, GfxImageInfo* info);

// Size 0 or kGfxDefault: from the file. Mip levels 0 or kGfxDefault: the file's levels for a DDS, a full chain
// for the other formats. Format kGfxFmtUnknown or kGfxDefault: the file's. Filters: kGfxFilter*, kGfxDefault is box.
// A colour key other than 0 turns texels of exactly that 0xAARRGGBB colour into transparent black.
// Palettes are not supported and must be null.
GfxResult D3DXCreateTextureFromFileInMemoryEx(GfxDevice* device, const void* data, uint32_t size, uint32_t width,
                                              uint32_t height, uint32_t mipLevels, uint32_t usage, uint32_t format,
                                              uint32_t pool, uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                              GfxImageInfo* srcInfo, void* palette, GfxTexture** texture);
// Defaults everywhere, usage 0, managed pool.
GfxResult D3DXCreateTextureFromFileInMemory(GfxDevice* device, const void* data, uint32_t size, GfxTexture** texture);
GfxResult D3DXCreateTextureFromFile(GfxDevice* device, const char* path, GfxTexture** texture);
// The file must be a DDS cube map.
GfxResult D3DXCreateCubeTextureFromFileInMemoryEx(GfxDevice* device, const void* data, uint32_t size, uint32_t edge,
                                                  uint32_t mipLevels, uint32_t usage, uint32_t format, uint32_t pool,
                                                  uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                                  GfxImageInfo* srcInfo, void* palette, GfxCubeTexture** texture);
GfxResult D3DXCreateCubeTextureFromFileInMemory(GfxDevice* device, const void* data, uint32_t size,
                                                GfxCubeTexture** texture);
GfxResult D3DXCreateCubeTextureFromFile(GfxDevice* device, const char* path, GfxCubeTexture** texture);

// Converts srcRect of the source (srcPitch bytes a row, or a row of blocks for DXT) into dstRect of the surface,
// scaled by the filter when the sizes differ. Null rectangles mean whole surfaces; a DXT destination rectangle
// must lie on block edges. The source must hold the whole of srcRect.
GfxResult D3DXLoadSurfaceFromMemory(GfxSurface* dst, const void* dstPalette, const GfxRect* dstRect, const void* src,
                                    uint32_t srcFormat, uint32_t srcPitch, const void* srcPalette, const GfxRect* srcRect,
                                    uint32_t filter, uint32_t colorKey);
// The source may be a render target (read back through a system-memory copy); the destination may be DXT.
GfxResult D3DXLoadSurfaceFromSurface(GfxSurface* dst, const void* dstPalette, const GfxRect* dstRect, GfxSurface* src,
                                     const void* srcPalette, const GfxRect* srcRect, uint32_t filter, uint32_t colorKey);
// Rebuilds every level below srcLevel (every face of a cube) by box-filtering the level above it.
GfxResult D3DXFilterTexture(GfxBaseTexture* texture, const void* palette, uint32_t srcLevel, uint32_t filter);

// JPEG only. Backslashes in the path are folder separators.
GfxResult D3DXSaveSurfaceToFile(const char* path, uint32_t fileFormat, GfxSurface* src, const void* palette,
                                const GfxRect* srcRect);
// DDS only: every face and level in the texture's format.
GfxResult D3DXSaveTextureToFileInMemory(GfxBlob** out, uint32_t fileFormat, GfxBaseTexture* src, const void* palette);
GfxResult D3DXSaveTextureToFileA(const char* path, uint32_t fileFormat, GfxBaseTexture* src, const void* palette);

// Writes RGBA8 pixels (rows top to bottom, alpha ignored) as a JPEG file; kGfxOk or kGfxErrInvalidCall.
GfxResult GfxWriteJpegFile(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height);
// The last presented image as RGBA8 (alpha 255), rows top to bottom, read back through the device's front buffer.
// kGfxErrNotAvailable, without a message, before the first present.
GfxResult GfxReadFrontBuffer(GfxDevice* device, std::vector<uint8_t>* rgba, uint32_t* width, uint32_t* height);
// Saves the last presented back buffer as a JPEG file (screenshots, movie capture). kGfxErrNotAvailable before
// the first present.
GfxResult GfxSaveScreenshot(GfxDevice* device, const char* path);
