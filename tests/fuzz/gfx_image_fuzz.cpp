// The image loaders of the graphics stand-in (DDS, JPEG, PNG, TGA, BMP). Eight selector bytes come first:
// 0 the format to convert into, 1 the filter, 2 the mip levels, 3 the size asked for, 4-7 a colour key. The file
// is read for its information, made into a texture as it stands and converted as the selector asks, as a cube
// map when it is one; a texture made is saved as DDS and filtered again.
#include "app/core/byte_io.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/image_codecs.h"
#include "platform/gfx/texture_loader.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/null_device_support.h"

namespace {

GfxDevice* Device() {
    static GfxDevice* device = [] {
        GfxSystem* system = nullptr;
        GfxDevice* made = nullptr;
        if (CreateNullDevice(64, 64, kGfxFmtX8R8G8B8, kGfxCreateMultithreaded, &system, &made) != kGfxOk) std::abort();
        return made;
    }();
    return device;
}

const uint32_t kFormats[] = {kGfxFmtA8R8G8B8, kGfxFmtX8R8G8B8, kGfxFmtR5G6B5, kGfxFmtA1R5G5B5, kGfxFmtA4R4G4B4,
                             kGfxFmtL8, kGfxFmtA8, kGfxFmtDXT1, kGfxFmtDXT3, kGfxFmtDXT5, kGfxFmtA16B16G16R16F,
                             kGfxFmtR32F, kGfxFmtA2R10G10B10, kGfxFmtV8U8, kGfxFmtG32R32F, kGfxFmtA8B8G8R8};
const uint32_t kFilters[] = {kGfxDefault, kGfxFilterNone, kGfxFilterPoint, kGfxFilterBox};

void Exercise(GfxBaseTexture* t) {
    GfxBlob* saved = nullptr;
    if (D3DXSaveTextureToFileInMemory(&saved, kGfxFileDds, t, nullptr) == kGfxOk) saved->Release();
    D3DXFilterTexture(t, nullptr, 0, kGfxFilterBox);
    t->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    GfxDevice* device = Device();
    const uint8_t* file = data + 8;
    const uint32_t n = uint32_t(size - 8);
    const uint32_t format = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
    const uint32_t filter = kFilters[data[1] % 4];
    const uint32_t levels = data[2] % 4;
    const uint32_t edge = data[3] % 4 == 0 ? 0 : 1u << (data[3] % 8);
    const uint32_t colorKey = LoadLE32(data + 4);
    GfxImageInfo info;
    if (D3DXGetImageInfoFromFileInMemory(file, n, &info) != kGfxOk) return 0;
    GfxTexture* t = nullptr;
    if (D3DXCreateTextureFromFileInMemory(device, file, n, &t) == kGfxOk) Exercise(t);
    t = nullptr;
    if (D3DXCreateTextureFromFileInMemoryEx(device, file, n, edge, edge, levels, 0, format, kGfxPoolManaged, filter,
                                            filter, colorKey, nullptr, nullptr, &t) == kGfxOk)
        Exercise(t);
    GfxCubeTexture* cube = nullptr;
    if (info.resourceType == kGfxRtypeCubeTexture &&
        D3DXCreateCubeTextureFromFileInMemoryEx(device, file, n, edge, levels, 0, format, kGfxPoolDefault, filter, filter,
                                                colorKey, nullptr, nullptr, &cube) == kGfxOk)
        Exercise(cube);
    return 0;
}

namespace {

// An uncompressed 32-bit TGA or 24-bit BMP of a small ramp.
std::vector<uint8_t> RampTga(uint16_t w, uint16_t h) {
    ByteWriter out;
    out.Zeros(2);
    out.U8(2);
    out.Zeros(9);
    out.U16(w);
    out.U16(h);
    out.U8(32);
    out.U8(8);
    for (uint32_t i = 0; i < uint32_t(w) * h; ++i) out.U32(0x80000000u | (i * 0x10305u));
    return out.Bytes();
}

std::vector<uint8_t> RampBmp(int32_t w, int32_t h) {
    const uint32_t stride = (uint32_t(w) * 3 + 3) & ~3u;
    ByteWriter out;
    out.U8('B'); out.U8('M'); out.U32(54 + stride * uint32_t(h)); out.U32(0); out.U32(54);
    out.U32(40); out.I32(w); out.I32(h); out.U16(1); out.U16(24); out.U32(0); out.U32(stride * uint32_t(h));
    out.Zeros(16);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) { out.U8(uint8_t(x * 40)); out.U8(uint8_t(y * 60)); out.U8(200); }
        out.Zeros(stride - uint32_t(w) * 3);
    }
    return out.Bytes();
}

void FillRamp(GfxSurface* s) {
    GfxSurfaceDesc d;
    s->GetDesc(&d);
    std::vector<uint32_t> argb(size_t(d.width) * d.height);
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | uint32_t(i * 0x0B0705u);
    GfxRect all{0, 0, int32_t(d.width), int32_t(d.height)};
    if (D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, argb.data(), kGfxFmtA8R8G8B8, d.width * 4, nullptr, &all,
                                  kGfxFilterNone, 0) != kGfxOk)
        std::abort();
}

std::vector<uint8_t> SavedDds(GfxBaseTexture* t) {
    GfxBlob* blob = nullptr;
    if (D3DXSaveTextureToFileInMemory(&blob, kGfxFileDds, t, nullptr) != kGfxOk) std::abort();
    const uint8_t* p = static_cast<const uint8_t*>(blob->GetBufferPointer());
    std::vector<uint8_t> bytes(p, p + blob->GetBufferSize());
    blob->Release();
    t->Release();
    return bytes;
}

}  // namespace

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    GfxDevice* device = Device();
    const std::vector<uint8_t> asStored(8, 0), toDxt1 = {7, 3, 0, 0, 0, 0, 0, 0}, keyed = {0, 2, 1, 2, 0x05, 0x07, 0x0B, 0xFF};
    const struct { uint32_t format; const char* name; } formats[] = {
        {kGfxFmtA8R8G8B8, "argb"}, {kGfxFmtDXT1, "dxt1"}, {kGfxFmtDXT5, "dxt5"}, {kGfxFmtA16B16G16R16F, "half"},
        {kGfxFmtR32F, "float"}, {kGfxFmtR5G6B5, "565"}};
    for (const auto& f : formats) {
        GfxTexture* t = nullptr;
        if (device->CreateTexture(8, 8, 0, 0, f.format, kGfxPoolManaged, &t) != kGfxOk) std::abort();
        GfxSurface* s = nullptr;
        t->GetSurfaceLevel(0, &s);
        FillRamp(s);
        s->Release();
        D3DXFilterTexture(t, nullptr, 0, kGfxFilterBox);
        std::vector<uint8_t> dds = SavedDds(t);
        seeds.Add(std::string("dds-") + f.name, asStored, dds);
        seeds.Add(std::string("dds-") + f.name + "-converted", keyed, dds);
    }
    GfxCubeTexture* cube = nullptr;
    if (device->CreateCubeTexture(4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &cube) != kGfxOk) std::abort();
    for (uint32_t face = 0; face < kGfxCubeFaces; ++face) {
        GfxSurface* s = nullptr;
        cube->GetCubeMapSurface(face, 0, &s);
        FillRamp(s);
        s->Release();
    }
    seeds.Add("dds-cube", toDxt1, SavedDds(cube));
    std::vector<uint8_t> rgba(16 * 8 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7);
    std::vector<uint8_t> jpeg;
    if (!GfxEncodeJpeg(rgba.data(), 16, 8, 90, &jpeg)) std::abort();
    seeds.Add("jpeg", asStored, jpeg);
    seeds.Add("jpeg-dxt1", toDxt1, jpeg);
    seeds.Add("tga", keyed, RampTga(8, 4));
    seeds.Add("bmp", toDxt1, RampBmp(5, 3));
    // PNG has no writer in the project: the test fixture made with ImageMagick (tests/platform/gfx/data).
    seeds.Add("png", asStored, FuzzReadFile(std::string(QENTARA_SOURCE_DIR) + "/tests/platform/gfx/data/rgb_16x8.png"));
}
