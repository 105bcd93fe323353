// The renderer's texture files. Two selector bytes come first: byte 0 picks the reader (0 a ".p32" file found by
// name, 1 a ".tga" or any image behind the optional container header, 2 a mip-chain file, 3 a normal-map mip chain,
// 4 a paletted image); byte 1 the conversion settings (bit 0 16-bit texels, bit 1 reduced mip-chain format, bit 3
// that format block-compressed, bit 2 greyscale) and flags (bit 4 a full mip chain, bit 5 a normal map, bits 6-7
// the paletted image's kind). Whatever loads is made on the device and released.
#include <filesystem>
#include <string>

#include "app/core/byte_io.h"
#include "app/core/file_layer.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/texture_files.h"
#include "render/texture_table.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/null_device_support.h"

namespace {

bool Start() {
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
    GfxPresentParameters pp;
    if (CreateNullDevice(64, 64, kGfxFmtA8R8G8B8, 0, &system, &device, &pp) != kGfxOk) std::abort();
    MainDevice.device = device;
    MainDevice.presentParameters = pp;
    device->GetRenderTarget(0, &MainDevice.savedBackBuffer);
    if (KLTextureManager::CreateDefaultTextures() != 1) std::abort();
    FlushDeferredQueues(0, kVLNoBudget);
    std::filesystem::create_directories(FuzzScratchFolder() + "/models/room1/textures");
    SetDataRoot(FuzzScratchFolder().c_str());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size < 2) return 0;
    const uint8_t settings = data[1];
    TexelSettings = TexelSettingsRecord();
    if (settings & 1) { TexelSettings.texelSize = 2; TexelSettings.texelFormat = kGfxFmtR5G6B5; }
    if (settings & 2) {
        TexelSettings.reducedMipFormat = 1;
        TexelSettings.reducedFormat = (settings & 8) ? kGfxFmtDXT1 : kGfxFmtR5G6B5;
    }
    TexelSettings.greyscale = (settings & 4) ? 1 : 0;
    const uint32_t flags = ((settings & 0x10) ? kTexFullMipChain : 0) | ((settings & 0x20) ? kTexNormalMap : 0);
    const uint8_t* image = data + 2;
    const uint32_t n = uint32_t(size - 2);
    int32_t handle = 0;
    switch (data[0] % 5) {
    case 0: {
        const std::string path = FuzzScratchFolder() + "/models/room1/textures/fuzz.p32";
        FuzzWriteFile(path, image, n);
        handle = KLTextureManager::LoadTexture("fuzz", nullptr, flags);
        std::remove(path.c_str());
        break;
    }
    case 1: handle = KLTextureManager::LoadContainerTexture(n, image, "fuzz", flags); break;
    case 2: handle = KLTextureManager::LoadMipChain(flags, image, n, "fuzz", 0); break;
    case 3: handle = KLTextureManager::LoadMipChain(flags, image, n, "fuzz", 2); break;
    default: handle = KLTextureManager::RegisterPalettedImage(flags, image, n, "fuzz", settings >> 6); break;
    }
    FlushDeferredQueues(0, kVLNoBudget);
    if (handle) KLTextureManager::Release(handle);
    KLTextureManager::ResetTable();
    FlushDeferredQueues(0, kVLNoBudget);
    return 0;
}

namespace {

// A ".p32" image: header (width and height at 4 and 6), 256 palette entries (red, green, blue, alpha), one index
// per pixel.
std::vector<uint8_t> P32(uint16_t w, uint16_t h) {
    ByteWriter out;
    out.U32(0); out.U16(w); out.U16(h); out.Zeros(kP32PaletteOffset - 8);
    for (int i = 0; i < 256; ++i) { out.U8(uint8_t(i)); out.U8(uint8_t(255 - i)); out.U8(uint8_t(i * 3)); out.U8(i == 2 ? 0 : 255); }
    for (uint32_t i = 0; i < uint32_t(w) * h; ++i) out.U8(uint8_t(i % 3));
    return out.Bytes();
}

// A mip-chain file: levels halving from w x h; a palette (blue, green, red, alpha) on the first level only, or two
// bytes per pixel without one for a normal map.
std::vector<uint8_t> MipChain(uint32_t w, uint32_t h, uint16_t levels, bool normal) {
    ByteWriter out;
    out.U16(kMipChainMagic); out.U16(levels); out.U32(0);
    for (uint16_t l = 0; l < levels; ++l) {
        const bool palette = !normal && l == 0;
        out.U16(0); out.U16(palette ? 256 : 0); out.U32(w); out.U32(h);
        if (palette)
            for (int i = 0; i < 256; ++i) { out.U8(uint8_t(i)); out.U8(40); out.U8(uint8_t(200 - i)); out.U8(255); }
        for (uint32_t i = 0; i < w * h * (normal ? 2 : 1); ++i) out.U8(uint8_t(i * 5));
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return out.Bytes();
}

// An uncompressed 32-bit TGA behind the 32-byte container header.
std::vector<uint8_t> ContainedTga(uint16_t w, uint16_t h) {
    ByteWriter out;
    out.U32(kTextureContainerMagic); out.U32(0); out.U32(kTextureContainerHeaderSize); out.U32(0);
    out.U8(0x10); out.Zeros(3); out.U32(0); out.U32(0); out.U32(128);
    out.Zeros(2); out.U8(2); out.Zeros(9); out.U16(w); out.U16(h); out.U8(32); out.U8(8);
    for (uint32_t i = 0; i < uint32_t(w) * h; ++i) out.U32(0x7F000000u | i * 0x030507u);
    return out.Bytes();
}

}  // namespace

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.Add("p32", {0, 0x10}, P32(8, 4));
    seeds.Add("p32-16bit", {0, 0x01}, P32(4, 4));
    seeds.Add("container-tga", {1, 0}, ContainedTga(4, 4));
    seeds.Add("mip-chain", {2, 0}, MipChain(8, 8, 4, false));
    seeds.Add("mip-chain-dxt1", {2, 0x0A}, MipChain(16, 8, 3, false));
    seeds.Add("normal-chain", {3, 0x20}, MipChain(4, 4, 3, true));
    seeds.Add("paletted", {4, 0}, P32(4, 2));
}
