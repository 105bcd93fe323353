#pragma once
// Raster image files (JPEG, PNG, TGA, BMP) to RGBA8 pixels, and RGBA8 pixels to JPEG. The file's own signature
// picks the decoder: JPEG through libjpeg-turbo, PNG through libpng, BMP ("BM") and, for anything else, TGA
// (which has no signature) through stb_image. Damaged files fail with the reason; a decoder never reads past
// the bytes it is given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GfxRasterImage {
    uint32_t fileFormat = 0;  // kGfxFileJpg, kGfxFilePng, kGfxFileBmp or kGfxFileTga
    uint32_t width = 0, height = 0;
    uint32_t channels = 0;    // 1 grey, 2 grey and alpha, 3 colour, 4 colour and alpha
    std::vector<uint8_t> rgba;  // rows top to bottom, after GfxDecodeRaster
};

// The file format a raster file's signature names.
uint32_t GfxRasterKind(const uint8_t* data, size_t size);
// Reads the header into *image (format, size, channels) without decoding. False with the reason for a damaged
// header, and for uncompressed (or run-length) pixel data shorter than the header's size needs.
bool GfxReadRasterHeader(const uint8_t* data, size_t size, GfxRasterImage* image, std::string* error);
// Decodes the pixels of a file whose header was read into *image. False with the reason.
bool GfxDecodeRaster(const uint8_t* data, size_t size, GfxRasterImage* image, std::string* error);
// RGBA8 pixels (alpha ignored) as a baseline JPEG file of the given quality (1-100).
bool GfxEncodeJpeg(const uint8_t* rgba, uint32_t width, uint32_t height, int quality, std::vector<uint8_t>* out);
// One grey byte a pixel as a one-component baseline JPEG.
bool GfxEncodeGreyJpeg(const uint8_t* grey, uint32_t width, uint32_t height, int quality, std::vector<uint8_t>* out);
