#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/texture_loader.h"
#include "tests/support/null_device_support.h"
#include "tests/support/regression_inputs.h"

namespace {

std::vector<uint8_t> ReadTextureBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Fixture(const char* name) { return ReadTextureBytes(std::string(GFX_TEST_DATA) + "/" + name); }

class TextureLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateNullDevice(32, 16, kGfxFmtX8R8G8B8, kGfxCreateMultithreaded, &system, &device), kGfxOk);
    }
    void TearDown() override { ReleaseNullDevice(system, device); }
    // A surface's pixels as 0xAARRGGBB, read through a conversion into a system-memory surface.
    std::vector<uint32_t> Argb(GfxSurface* s) {
        GfxSurfaceDesc d;
        s->GetDesc(&d);
        GfxSurface* copy = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(d.width, d.height, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &copy), kGfxOk);
        EXPECT_EQ(D3DXLoadSurfaceFromSurface(copy, nullptr, nullptr, s, nullptr, nullptr, kGfxFilterNone, 0), kGfxOk);
        GfxLockedRect lr;
        EXPECT_EQ(copy->LockRect(&lr, nullptr, kGfxLockReadOnly), kGfxOk);
        std::vector<uint32_t> out(size_t(d.width) * d.height);
        for (uint32_t y = 0; y < d.height; ++y)
            std::memcpy(&out[size_t(y) * d.width], static_cast<uint8_t*>(lr.bits) + size_t(y) * size_t(lr.pitch), d.width * 4);
        copy->UnlockRect();
        copy->Release();
        return out;
    }
    std::vector<uint32_t> Level(GfxTexture* t, uint32_t level) {
        GfxSurface* s = nullptr;
        EXPECT_EQ(t->GetSurfaceLevel(level, &s), kGfxOk);
        std::vector<uint32_t> out = Argb(s);
        s->Release();
        return out;
    }
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
};

int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 255); }

void ExpectNear(uint32_t got, uint32_t want, int tolerance, bool alpha = false) {
    for (int shift : {0, 8, 16, 24}) {
        if (shift == 24 && !alpha) continue;
        EXPECT_NEAR(Channel(got, shift), Channel(want, shift), tolerance) << std::hex << got << " vs " << want;
    }
}

// Fixtures (see data/make_fixtures.sh): 16 x 8, left half red, right half blue.
TEST_F(TextureLoaderTest, FixturesLoadWithTheirSizeFormatAndLevels) {
    struct Case { const char* file; uint32_t fileFormat, format, fileLevels, levels; uint32_t alpha; int tolerance; };
    const Case cases[] = {
        {"dxt1_16x8.dds", kGfxFileDds, kGfxFmtDXT1, 5, 5, 0xFF, 0},
        {"argb_16x8.dds", kGfxFileDds, kGfxFmtA8R8G8B8, 1, 1, 0x80, 1},
        {"rgba_16x8.tga", kGfxFileTga, kGfxFmtA8R8G8B8, 1, 5, 0x80, 1},
        {"rgb_16x8.jpg", kGfxFileJpg, kGfxFmtX8R8G8B8, 1, 5, 0xFF, 12},
        {"rgb_16x8.png", kGfxFilePng, kGfxFmtX8R8G8B8, 1, 5, 0xFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> bytes = Fixture(c.file);
        ASSERT_FALSE(bytes.empty());
        GfxImageInfo info;
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(bytes.size()), &info), kGfxOk);
        EXPECT_EQ(info.width, 16u);
        EXPECT_EQ(info.height, 8u);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.mipLevels, c.fileLevels);
        EXPECT_EQ(info.imageFileFormat, c.fileFormat);
        EXPECT_EQ(info.resourceType, kGfxRtypeTexture);
        GfxTexture* t = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, bytes.data(), uint32_t(bytes.size()), &t), kGfxOk);
        GfxSurfaceDesc d;
        t->GetLevelDesc(0, &d);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.pool, kGfxPoolManaged);
        EXPECT_EQ(t->GetLevelCount(), c.levels);
        std::vector<uint32_t> px = Level(t, 0);
        ExpectNear(px[3 * 16 + 2], (c.alpha << 24) | 0xFF0000, c.tolerance, c.format != kGfxFmtX8R8G8B8);
        ExpectNear(px[5 * 16 + 13], (c.alpha << 24) | 0x0000FF, c.tolerance, c.format != kGfxFmtX8R8G8B8);
        // The smallest level mixes both halves.
        std::vector<uint32_t> last = Level(t, c.levels - 1);
        if (c.levels > 1) ExpectNear(last[0], 0x800080, 16);
        t->Release();
    }
}

TEST_F(TextureLoaderTest, DamagedImageFilesFailCleanly) {
    std::vector<uint8_t> dds = Fixture("dxt1_16x8.dds"), jpg = Fixture("rgb_16x8.jpg"), png = Fixture("rgb_16x8.png");
    ASSERT_FALSE(dds.empty() || jpg.empty() || png.empty());
    auto patched = [](std::vector<uint8_t> b, size_t at, uint32_t v) { StoreLE32(b.data() + at, v); return b; };
    auto cut = [](std::vector<uint8_t> b, size_t n) { b.resize(n); return b; };
    // infoMayPass: the header may be whole (then the information reads, and only the pixels fail).
    struct Case { std::vector<uint8_t> bytes; bool infoMayPass; };
    const Case damaged[] = {
        {cut(dds, dds.size() - 1), false},         // last mip level short by a byte
        {cut(dds, 100), false},                    // inside the header
        {patched(dds, 28, 40), false},             // more mip levels than a full chain
        {patched(dds, 16, 0x7FFFFFFF), false},     // huge width
        {patched(dds, 84, 0x31545844 + 1), false}, // unknown FourCC
        {patched(dds, 112, 0x200), false},         // cube map without its faces
        {cut(jpg, jpg.size() / 2), true},
        {cut(jpg, 40), true},
        {cut(png, 30), true},
        {cut(png, 18), false},
        {std::vector<uint8_t>(64, 0xAB), false},
    };
    for (const Case& c : damaged) {
        const std::vector<uint8_t>& b = c.bytes;
        GfxImageInfo info;
        GfxTexture* t = reinterpret_cast<GfxTexture*>(1);
        GfxResult r = D3DXGetImageInfoFromFileInMemory(b.data(), uint32_t(b.size()), &info);
        if (!c.infoMayPass || r != kGfxOk) {
            EXPECT_EQ(r, kGfxErrInvalidData) << b.size();
        }
        EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, b.data(), uint32_t(b.size()), &t), kGfxErrInvalidData);
        EXPECT_EQ(t, nullptr);
    }
    GfxTexture* t = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, dds.data(), 0, &t), kGfxErrInvalidCall);
}

// An uncompressed 32-bit TGA header for width x height, followed by dataBytes of pixels.
std::vector<uint8_t> TgaFile(uint16_t width, uint16_t height, size_t dataBytes, uint8_t type = 2) {
    std::vector<uint8_t> b(18 + dataBytes, 0x40);
    std::memset(b.data(), 0, 18);
    b[2] = type;
    b[12] = uint8_t(width); b[13] = uint8_t(width >> 8);
    b[14] = uint8_t(height); b[15] = uint8_t(height >> 8);
    b[16] = 32;
    b[17] = 8;
    return b;
}

// Files that claim more than they hold, or more than the device takes, are refused from their header alone; the
// JPEG whose Huffman tables overflow goes to the JPEG decoder (its signature says so), which refuses it.
TEST_F(TextureLoaderTest, HeadersClaimingMoreThanTheFileOrTheDeviceAreRefusedBeforeDecoding) {
    struct Case { const char* what; std::vector<uint8_t> bytes; const char* message; };
    const Case cases[] = {
        {"TGA of 8192 x 2320 in 25 bytes", RegressionInput("gfx_image", "gfx_image-tga-25B-8192x2320.bin", 8), "shorter than its header says"},
        {"JPEG with Huffman counts past 256", RegressionInput("gfx_image", "gfx_image-jpeg-dht-oob-write.bin", 8), "Corrupt JPEG data"},
        {"TGA one row short", TgaFile(16, 8, 16 * 7 * 4), "shorter than its header says"},
        {"run-length TGA of 4096 x 4096 in 40 bytes", TgaFile(4096, 4096, 22, 10), "shorter than its header says"},
        {"TGA wider than the device", TgaFile(8193, 1, 8193 * 4), "8193 x 1, the device takes at most 8192 x 8192"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.bytes.size(), 8u);
        ConsoleCapture console;
        GfxTexture* t = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, c.bytes.data(), uint32_t(c.bytes.size()), &t), kGfxErrInvalidData);
        EXPECT_EQ(t, nullptr);
        EXPECT_TRUE(console.Saw(c.message)) << console.Take();
    }
    GfxTexture* t = nullptr;
    std::vector<uint8_t> widest = TgaFile(8192, 1, 8192 * 4);
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, widest.data(), uint32_t(widest.size()), &t), kGfxOk);
    t->Release();
}

// NaN texels of float formats become 0 wherever they are turned into integers: packed formats, DXT blocks and
// the colour-key test. The two DDS files fuzzing found this with load as well.
TEST_F(TextureLoaderTest, NaNTexelsConvertToZero) {
    const float nan = std::nanf(""), inf = INFINITY;
    const float texels[4] = {nan, inf, -inf, 0.5f};
    struct Case { uint32_t format; uint32_t colorKey; };
    for (const Case& c : {Case{kGfxFmtA8R8G8B8, 0}, Case{kGfxFmtA8R8G8B8, 0xFF00FF00u}, Case{kGfxFmtR5G6B5, 0}, Case{kGfxFmtDXT1, 0}}) {
        SCOPED_TRACE(c.format);
        GfxTexture* t = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, c.format, kGfxPoolManaged, &t), kGfxOk);
        GfxSurface* s = nullptr;
        ASSERT_EQ(t->GetSurfaceLevel(0, &s), kGfxOk);
        float image[4 * 4];
        for (int i = 0; i < 16; ++i) image[i] = texels[i % 4];
        GfxRect all{0, 0, 4, 4};
        ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, image, kGfxFmtR32F, 16, nullptr, &all, kGfxFilterNone, c.colorKey), kGfxOk);
        if (c.format == kGfxFmtA8R8G8B8) {
            std::vector<uint32_t> px = Argb(s);
            EXPECT_EQ(Channel(px[0], 16), 0);    // NaN
            EXPECT_EQ(Channel(px[1], 16), 255);  // +infinity
            EXPECT_EQ(Channel(px[2], 16), 0);    // -infinity
        }
        s->Release();
        t->Release();
    }
    for (const char* file : {"gfx_image-f16-nan-tobyte-ub.bin", "gfx_image-nan-quant-ub.bin"}) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> dds = RegressionInput("gfx_image", file, 8);
        ASSERT_FALSE(dds.empty());
        GfxTexture* t = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, dds.data(), uint32_t(dds.size()), 0, 0, 0, 0, kGfxFmtA8R8G8B8,
                                                      kGfxPoolManaged, kGfxDefault, kGfxDefault, 0x205, nullptr, nullptr, &t), kGfxOk);
        t->Release();
    }
}

// A smooth 16 x 16 image (a diagonal ramp: each block's colours on one line) through a DXT1 texture and back.
TEST_F(TextureLoaderTest, Dxt1RoundTripStaysWithinSmallError) {
    std::vector<uint32_t> image(16 * 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) image[y * 16 + x] = 0xFF000040u | ((8 * (x + y)) << 16) | ((255 - 8 * (x + y)) << 8);
    GfxTexture* t = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, kGfxFmtDXT1, kGfxPoolManaged, &t), kGfxOk);
    GfxSurface* s = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &s), kGfxOk);
    GfxRect all{0, 0, 16, 16};
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, image.data(), kGfxFmtA8R8G8B8, 64, nullptr, &all, kGfxFilterNone, 0), kGfxOk);
    std::vector<uint32_t> back = Argb(s);
    for (size_t i = 0; i < image.size(); ++i) ExpectNear(back[i], image[i], 12, true);
    s->Release();
    t->Release();
}

TEST_F(TextureLoaderTest, FilterTextureBuildsABoxFilteredChain) {
    GfxTexture* t = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 2, 0, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t), kGfxOk);
    ASSERT_EQ(t->GetLevelCount(), 3u);
    const uint32_t top[8] = {0xFF000000, 0xFF000040, 0xFF100000, 0xFF300000,
                             0xFF000080, 0xFF0000C0, 0xFF500000, 0xFF700000};
    GfxLockedRect lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), kGfxOk);
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, top + 4 * y, 16);
    t->UnlockRect(0);
    ASSERT_EQ(D3DXFilterTexture(t, nullptr, 0, kGfxFilterBox), kGfxOk);
    std::vector<uint32_t> l1 = Level(t, 1), l2 = Level(t, 2);
    ASSERT_EQ(l1.size(), 2u);
    ExpectNear(l1[0], 0xFF000060, 1, true);
    ExpectNear(l1[1], 0xFF400000, 1, true);
    ExpectNear(l2[0], 0xFF200030, 1, true);
    EXPECT_EQ(D3DXFilterTexture(t, nullptr, 3, kGfxFilterBox), kGfxErrInvalidCall);
    t->Release();
}

// A render-target cube map saved as DDS in memory and made again as a managed DXT1 cube map.
TEST_F(TextureLoaderTest, CubeMapsRoundTripThroughDds) {
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFFFFFF};
    GfxCubeTexture* rt = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(8, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &rt), kGfxOk);
    for (uint32_t f = 0; f < 6; ++f) {
        GfxSurface* s = nullptr;
        ASSERT_EQ(rt->GetCubeMapSurface(f, 0, &s), kGfxOk);
        ASSERT_EQ(device->ColorFill(s, nullptr, colours[f]), kGfxOk);
        s->Release();
    }
    GfxBlob* file = nullptr;
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&file, kGfxFileDds, rt, nullptr), kGfxOk);
    GfxImageInfo info;
    GfxCubeTexture* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device, file->GetBufferPointer(), file->GetBufferSize(), kGfxDefault,
                                                      kGfxDefault, 0, kGfxFmtDXT1, kGfxPoolManaged, kGfxDefault, kGfxDefault,
                                                      0, &info, nullptr, &cube), kGfxOk);
    EXPECT_EQ(info.resourceType, kGfxRtypeCubeTexture);
    EXPECT_EQ(info.width, 8u);
    EXPECT_EQ(info.format, kGfxFmtA8R8G8B8);
    GfxSurfaceDesc d;
    cube->GetLevelDesc(0, &d);
    EXPECT_EQ(d.format, kGfxFmtDXT1);
    EXPECT_EQ(cube->GetLevelCount(), 1u);
    for (uint32_t f = 0; f < 6; ++f) {
        GfxSurface* s = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface(f, 0, &s), kGfxOk);
        ExpectNear(Argb(s)[9], colours[f], 4, true);
        s->Release();
    }
    // A cube map is not a plain texture, and the other way round.
    GfxTexture* flat = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, file->GetBufferPointer(), file->GetBufferSize(), &flat), kGfxErrInvalidData);
    std::vector<uint8_t> png = Fixture("rgb_16x8.png");
    GfxCubeTexture* notCube = nullptr;
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(device, png.data(), uint32_t(png.size()), &notCube), kGfxErrInvalidData);
    cube->Release();
    file->Release();
    rt->Release();
}

// A saved 8-bit colour surface is written from its bytes reordered to R G B A (alpha 255 without one), the part a
// rectangle asks for: the file is the one its RGBA pixels make, every channel value through every channel.
TEST_F(TextureLoaderTest, SavedColourSurfacesWriteTheirBytesInRgbaOrder) {
    constexpr uint32_t kW = 256, kH = 4;
    const GfxRect part{3, 1, 251, 4};
    struct Case {
        uint32_t format;
        int r, g, b, a;  // byte of each channel in a stored pixel; a -1 without alpha
    };
    for (const Case& c : {Case{kGfxFmtA8R8G8B8, 2, 1, 0, 3}, Case{kGfxFmtX8R8G8B8, 2, 1, 0, -1},
                          Case{kGfxFmtA8B8G8R8, 0, 1, 2, 3}}) {
        SCOPED_TRACE(c.format);
        GfxSurface* s = nullptr;
        ASSERT_EQ(device->CreateOffscreenPlainSurface(kW, kH, c.format, kGfxPoolSystemMem, &s), kGfxOk);
        GfxLockedRect locked;
        ASSERT_EQ(s->LockRect(&locked, nullptr, 0), kGfxOk);
        std::vector<uint8_t> rgba;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                uint8_t* p = static_cast<uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch) + x * 4;
                const uint8_t v[4] = {uint8_t(x), uint8_t(255 - x), uint8_t(x * 7 + y), uint8_t(x ^ 0x5A)};
                p[c.r] = v[0], p[c.g] = v[1], p[c.b] = v[2];
                p[c.a < 0 ? 3 : c.a] = c.a < 0 ? uint8_t(y * 40) : v[3];
                if (int32_t(x) >= part.left && int32_t(x) < part.right && int32_t(y) >= part.top)
                    rgba.insert(rgba.end(), {v[0], v[1], v[2], c.a < 0 ? uint8_t(255) : v[3]});
            }
        ASSERT_EQ(s->UnlockRect(), kGfxOk);
        const std::string saved = ::testing::TempDir() + "gfx_saved_rgba.jpg";
        const std::string made = ::testing::TempDir() + "gfx_made_rgba.jpg";
        ASSERT_EQ(D3DXSaveSurfaceToFile(saved.c_str(), kGfxFileJpg, s, nullptr, &part), kGfxOk);
        ASSERT_EQ(GfxWriteJpegFile(made.c_str(), rgba.data(), uint32_t(part.right - part.left),
                                   uint32_t(part.bottom - part.top)), kGfxOk);
        EXPECT_EQ(ReadTextureBytes(saved), ReadTextureBytes(made));
        s->Release();
    }
}

// JPEG files written from the presented back buffer and from a render target decode to what was drawn.
TEST_F(TextureLoaderTest, ScreenshotsAndSavedSurfacesDecodeToThePresentedColours) {
    std::string shot = ::testing::TempDir() + "gfx_screenshot.jpg";
    std::string saved = ::testing::TempDir() + "gfx_surface.jpg";
    EXPECT_EQ(GfxSaveScreenshot(device, shot.c_str()), kGfxErrNotAvailable);
    GfxRect left{0, 0, 16, 16};
    ASSERT_EQ(device->Clear(0, nullptr, kGfxClearTarget, 0xFF2060A0, 1.0f, 0), kGfxOk);
    ASSERT_EQ(device->Clear(1, &left, kGfxClearTarget, 0xFFE0C020, 1.0f, 0), kGfxOk);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
    ASSERT_EQ(GfxSaveScreenshot(device, shot.c_str()), kGfxOk);

    GfxTexture* frame = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 16, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &frame), kGfxOk);
    GfxSurface* fs = nullptr;
    ASSERT_EQ(frame->GetSurfaceLevel(0, &fs), kGfxOk);
    ASSERT_EQ(device->ColorFill(fs, nullptr, 0xFF2060A0), kGfxOk);
    ASSERT_EQ(device->ColorFill(fs, &left, 0xFFE0C020), kGfxOk);
    ASSERT_EQ(D3DXSaveSurfaceToFile(saved.c_str(), kGfxFileJpg, fs, nullptr, nullptr), kGfxOk);
    EXPECT_EQ(D3DXSaveSurfaceToFile(saved.c_str(), kGfxFilePng, fs, nullptr, nullptr), kGfxErrInvalidCall);
    fs->Release();
    frame->Release();

    for (const std::string& path : {shot, saved}) {
        std::vector<uint8_t> bytes = ReadTextureBytes(path);
        ASSERT_GT(bytes.size(), 2u);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8);
        GfxTexture* t = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), uint32_t(bytes.size()), 0, 0, 1, 0, 0,
                                                      kGfxPoolManaged, kGfxDefault, kGfxDefault, 0, nullptr, nullptr, &t), kGfxOk);
        std::vector<uint32_t> px = Level(t, 0);
        ASSERT_EQ(px.size(), 32u * 16u);
        ExpectNear(px[8 * 32 + 4], 0xE0C020, 10);
        ExpectNear(px[8 * 32 + 27], 0x2060A0, 10);
        t->Release();
        std::remove(path.c_str());
    }
}

} // namespace
