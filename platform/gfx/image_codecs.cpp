#include "platform/gfx/image_codecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "app/core/byte_io.h"
#include "platform/gfx/gfx_types.h"

#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

constexpr uint32_t kMaxEdge = 16384;
// A progressive JPEG may carry any number of scans, each a pass over the whole image.
constexpr int kMaxJpegScans = 256;
constexpr long kMaxJpegMemory = 512l << 20;

bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

// ---- JPEG. libjpeg reports failures by calling error_exit, which must not return: it jumps back to the call.

struct JpegError {
    jpeg_error_mgr mgr;  // first, so that the library's pointer is this record's
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegErrorExit(j_common_ptr c) {
    JpegError* e = reinterpret_cast<JpegError*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

// A warning is data the decoder would paper over (a truncated or corrupt stream): it fails the file too.
void JpegEmitMessage(j_common_ptr c, int level) {
    if (level < 0) JpegErrorExit(c);
}

void JpegProgress(j_common_ptr c) {
    if (!c->is_decompressor || reinterpret_cast<j_decompress_ptr>(c)->input_scan_number <= kMaxJpegScans) return;
    JpegError* e = reinterpret_cast<JpegError*>(c->err);
    std::snprintf(e->message, sizeof e->message, "JPEG file has more than %d scans", kMaxJpegScans);
    std::longjmp(e->jump, 1);
}

void InitJpegError(JpegError& e, jpeg_common_struct& c) {
    c.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = JpegErrorExit;
    e.mgr.emit_message = JpegEmitMessage;
    e.message[0] = 0;
}

// Everything between setjmp and the jumps is C data: no destructor is skipped.
bool ReadJpeg(const uint8_t* data, size_t size, bool pixels, GfxRasterImage* image, std::string* error) {
    JpegError err;
    jpeg_decompress_struct cinfo;
    jpeg_progress_mgr progress;
    std::memset(&cinfo, 0, sizeof cinfo);
    InitJpegError(err, *reinterpret_cast<jpeg_common_struct*>(&cinfo));
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return Fail(error, err.message);
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxJpegMemory;
    progress.progress_monitor = JpegProgress;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space != JCS_GRAYSCALE && cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_RGB) {
        jpeg_destroy_decompress(&cinfo);
        return Fail(error, "JPEG colour space not supported");
    }
    image->width = cinfo.image_width;
    image->height = cinfo.image_height;
    image->channels = cinfo.num_components == 1 ? 1 : 3;
    if (!pixels) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * 4;
    image->rgba.assign(stride * cinfo.output_height, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image->rgba.data() + size_t(cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// pixels: RGBX rows, or one grey byte a pixel when grey is set.
bool WriteJpeg(const uint8_t* pixels, uint32_t width, uint32_t height, int quality, bool grey, unsigned char** bytes,
               unsigned long* size) {
    JpegError err;
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    InitJpegError(err, *reinterpret_cast<jpeg_common_struct*>(&cinfo));
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, bytes, size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = grey ? 1 : 4;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_RGBX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(cinfo.next_scanline) * width * (grey ? 1 : 4));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---- PNG, through libpng's simplified reader (it keeps its error jumps inside the library).

bool ReadPng(const uint8_t* data, size_t size, bool pixels, GfxRasterImage* image, std::string* error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) {
        std::string why = png.message;
        png_image_free(&png);
        if (error) *error = "PNG: " + why;
        return false;
    }
    image->width = png.width;
    image->height = png.height;
    image->channels = ((png.format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1) + ((png.format & PNG_FORMAT_FLAG_ALPHA) ? 1 : 0);
    if (!pixels || png.width == 0 || png.height == 0 || png.width > kMaxEdge || png.height > kMaxEdge) {
        png_image_free(&png);
        return pixels ? Fail(error, "PNG size out of range") : true;
    }
    png.format = PNG_FORMAT_RGBA;
    image->rgba.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image->rgba.data(), 0, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        image->rgba.clear();
        if (error) *error = "PNG: " + why;
        return false;
    }
    png_image_free(&png);
    return true;
}

// ---- TGA and BMP through stb_image, after their headers have been checked against the file's length:
// stb_image reads missing bytes as zeros, so a short file would decode to a whole image of them.

bool CheckTgaLength(const uint8_t* d, size_t size, std::string* error) {
    ByteReader r(d, size);
    uint8_t idLength = 0, mapType = 0, type = 0, mapBits = 0, bits = 0;
    uint16_t mapFirst = 0, mapLength = 0, width = 0, height = 0;
    r.U8(idLength); r.U8(mapType); r.U8(type); r.U16(mapFirst); r.U16(mapLength); r.U8(mapBits);
    r.Skip(4);
    r.U16(width); r.U16(height); r.U8(bits);
    r.Skip(1);
    if (r.Failed()) return Fail(error, "TGA file shorter than its header");
    const uint64_t header = 18 + uint64_t(idLength) + (mapType ? uint64_t(mapLength) * ((mapBits + 7u) / 8u) : 0);
    const uint64_t pixelCount = uint64_t(width) * height, pixelBytes = (bits + 7u) / 8u;
    uint64_t need = header;
    if (type >= 1 && type <= 3) need += pixelCount * pixelBytes;
    // Run-length data: a packet holds at most 128 pixels and takes a count byte and one pixel.
    else if (type >= 9 && type <= 11) need += (pixelCount + 127) / 128 * (1 + pixelBytes);
    if (need > size) return Fail(error, "TGA file shorter than its header says");
    return true;
}

bool CheckBmpLength(const uint8_t* d, size_t size, std::string* error) {
    ByteReader r(d, size);
    uint32_t offset = 0, headerSize = 0, compression = 0;
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    r.Skip(10);
    r.U32(offset);
    r.U32(headerSize);
    if (headerSize == 12) {
        uint16_t w = 0, h = 0;
        r.U16(w); r.U16(h); r.Skip(2); r.U16(bits);
        width = w;
        height = h;
    } else {
        r.I32(width); r.I32(height); r.Skip(2); r.U16(bits); r.U32(compression);
    }
    if (r.Failed()) return Fail(error, "BMP file shorter than its header");
    // Uncompressed and bit-field data: rows padded to 4 bytes.
    if (compression == 0 || compression == 3 || compression == 6) {
        const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
        const uint64_t stride = (uint64_t(width < 0 ? 0 : width) * bits + 31) / 32 * 4;
        if (uint64_t(offset) + stride * rows > size) return Fail(error, "BMP file shorter than its header says");
    }
    return true;
}

bool ReadStb(const uint8_t* data, size_t size, bool pixels, GfxRasterImage* image, std::string* error) {
    if (size > size_t(INT32_MAX)) return Fail(error, "image file too large");
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, int(size), &w, &h, &comp) || w <= 0 || h <= 0)
        return Fail(error, stbi_failure_reason() ? stbi_failure_reason() : "unknown image type");
    const bool bmp = image->fileFormat == kGfxFileBmp;
    if (!(bmp ? CheckBmpLength(data, size, error) : CheckTgaLength(data, size, error))) return false;
    image->width = uint32_t(w);
    image->height = uint32_t(h);
    image->channels = uint32_t(comp);
    if (!pixels) return true;
    stbi_uc* decoded = stbi_load_from_memory(data, int(size), &w, &h, &comp, 4);
    if (!decoded) return Fail(error, stbi_failure_reason() ? stbi_failure_reason() : "image data damaged");
    image->rgba.assign(decoded, decoded + size_t(w) * size_t(h) * 4);
    stbi_image_free(decoded);
    return true;
}

bool Read(const uint8_t* data, size_t size, bool pixels, GfxRasterImage* image, std::string* error) {
    if (!data || size == 0) return Fail(error, "no image data");
    image->fileFormat = GfxRasterKind(data, size);
    switch (image->fileFormat) {
    case kGfxFileJpg: return ReadJpeg(data, size, pixels, image, error);
    case kGfxFilePng: return ReadPng(data, size, pixels, image, error);
    default: return ReadStb(data, size, pixels, image, error);
    }
}

}  // namespace

uint32_t GfxRasterKind(const uint8_t* data, size_t size) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return kGfxFileJpg;
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) return kGfxFilePng;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return kGfxFileBmp;
    return kGfxFileTga;  // TGA has no signature
}

bool GfxReadRasterHeader(const uint8_t* data, size_t size, GfxRasterImage* image, std::string* error) {
    return Read(data, size, false, image, error);
}

bool GfxDecodeRaster(const uint8_t* data, size_t size, GfxRasterImage* image, std::string* error) {
    return Read(data, size, true, image, error);
}

bool GfxEncodeJpeg(const uint8_t* rgba, uint32_t width, uint32_t height, int quality, std::vector<uint8_t>* out) {
    if (!rgba || !out || width == 0 || height == 0 || width > 65500 || height > 65500) return false;
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    const bool ok = WriteJpeg(rgba, width, height, quality, false, &bytes, &size);
    if (ok) out->assign(bytes, bytes + size);
    std::free(bytes);
    return ok;
}

bool GfxEncodeGreyJpeg(const uint8_t* grey, uint32_t width, uint32_t height, int quality, std::vector<uint8_t>* out) {
    if (!grey || !out || width == 0 || height == 0 || width > 65500 || height > 65500) return false;
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    const bool ok = WriteJpeg(grey, width, height, quality, true, &bytes, &size);
    if (ok) out->assign(bytes, bytes + size);
    std::free(bytes);
    return ok;
}
