// Probe cube files through LoadEnvProbeTexture: the file is written where the probe reads it and loaded into a
// cube probe on the null device; what loads is a texture with a handle, what is damaged leaves none.
#include <filesystem>
#include <string>

#include "app/core/file_layer.h"
#include "platform/gfx/dds_file.h"
#include "platform/gfx/gfx_format.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/lighting/env_probes.h"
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
    std::filesystem::create_directories(FuzzScratchFolder() + "/textures/EnvMaps");
    SetDataRoot(FuzzScratchFolder().c_str());
    return true;
}

// A cube of edge 16 with its mip chain, each face one colour (grey for the default probe's neutral cube).
std::vector<uint8_t> Cube(uint32_t format, bool grey, uint32_t faces = 6, uint32_t levels = 5) {
    static const uint32_t kColours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    std::vector<std::vector<uint8_t>> surfaces;
    for (uint32_t f = 0; f < faces; ++f) {
        const uint32_t c = grey ? 0xFF808080u : kColours[f];
        uint8_t rgba[64];
        for (int i = 0; i < 16; ++i) {
            rgba[4 * i] = uint8_t(c >> 16);
            rgba[4 * i + 1] = uint8_t(c >> 8);
            rgba[4 * i + 2] = uint8_t(c);
            rgba[4 * i + 3] = 255;
        }
        for (uint32_t l = 0; l < levels; ++l) {
            const uint32_t e = GfxMipSize(16, l);
            std::vector<uint8_t> s(GfxSurfaceSize(format, e, e));
            if (format == kGfxFmtDXT1) {
                uint8_t block[8];
                GfxEncodeDxtBlock(format, rgba, block);
                for (size_t at = 0; at + 8 <= s.size(); at += 8) std::memcpy(s.data() + at, block, 8);
            } else {
                for (size_t at = 0; at + 4 <= s.size(); at += 4) std::memcpy(s.data() + at, &c, 4);
            }
            surfaces.push_back(s);
        }
    }
    return GfxWriteDds(format, 16, 16, levels, faces, surfaces);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    FuzzWriteFile(FuzzScratchFolder() + "/textures/EnvMaps/fuzz.dds", data, size);
    KLCubeEnvProbe probe;
    if (LoadEnvProbeTexture(&probe, "textures\\EnvMaps\\fuzz.dds") == 1 && (!probe.textureObject || !probe.textureHandle))
        std::abort();
    FlushDeferredQueues(0, kVLNoBudget);
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const std::vector<uint8_t> room = Cube(kGfxFmtDXT1, false), neutral = Cube(kGfxFmtDXT1, true);
    seeds.Add("room-probe", room);
    seeds.Add("default-probe", neutral);
    seeds.Add("argb-cube", Cube(kGfxFmtA8R8G8B8, false, 6, 1));
    seeds.Add("truncated", std::vector<uint8_t>(room.begin(), room.end() - 9));
    seeds.Add("one-face", Cube(kGfxFmtDXT1, false, 1, 5));
    std::vector<uint8_t> mips = Cube(kGfxFmtDXT1, false, 6, 1);
    mips[28] = 5;     // five levels named, one held
    mips[10] |= 0x02; // the mip-count flag
    seeds.Add("mips-past-the-end", mips);
}
