// One creator layer of 1024 x 1024: the JPEG decoded and tinted, its mip chain built and every level uploaded into
// the layer's DXT5 work texture and swapped into its entry (on the null device), against compressing the same 11
// levels straight to DXT5 with libsquish (the compressor the graphics layer links). "ratio_to_squish" is the
// composition's time over the compression's.
#include <benchmark/benchmark.h>

#include <squish.h>

#include "app/core/engine_locks.h"
#include "bench/bench_timing.h"
#include "models/creator/creator_textures.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/texture_table.h"
#include "tests/models/images/jpeg_reference.h"
#include "tests/support/null_device_support.h"

namespace {

void BM_CreatorComposeLayer1024(benchmark::State& state) {
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
    GfxPresentParameters pp;
    if (CreateNullDevice(64, 64, kGfxFmtA8R8G8B8, 0, &system, &device, &pp) != kGfxOk) {
        state.SkipWithError("no null device");
        return;
    }
    MainDevice.device = device;
    const std::vector<uint8_t> jpeg = EncodeCorpusJpeg({"layer", 1024, 1024, 3, 1, 1, 85, false, false, 0});
    VLBaseTexture* work = CreateCreatorWorkTexture(1024);
    const int32_t entry = KLTextureManager::AllocateEntry();
    CreatorLayerImage image;
    image.colour = &jpeg;
    image.tint = true;
    image.colour1 = 0xC08040;
    std::vector<uint8_t> pixels, rgba, blocks(squish::GetStorageRequirements(1024, 1024, squish::kDxt5) * 2);
    ComposeLayerPixels(image, 1024, pixels);
    // The baseline's source: the same chain in the byte order libsquish reads.
    rgba = pixels;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    bool ok = true;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            const int32_t levels = ComposeLayerPixels(image, 1024, pixels);
            ok = ok && levels == 11 && UploadAndSwapCreatorLayer(entry, work, pixels.data(), 1024, levels);
        },
        [&] {
            const uint8_t* level = rgba.data();
            for (int side = 1024; side >= 1; side /= 2) {
                squish::CompressImage(level, side, side, blocks.data(), squish::kDxt5 | squish::kColourClusterFit);
                level += size_t(side) * size_t(side) * 4;
            }
            benchmark::DoNotOptimize(blocks.data());
        });
    if (!ok) state.SkipWithError("the composition or its upload failed");
    state.counters["ratio_to_squish"] = s.Ratio();
    KLTextureManager::Release(entry);
    if (work) work->Release();
    FlushDeferredQueues(0, kVLNoBudget);
    MainDevice.device = nullptr;
    ReleaseNullDevice(system, device);
}
BENCHMARK(BM_CreatorComposeLayer1024)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
