// Texture-handle lookup by name key against a scan of the names; cached binds against plain device binds, over a
// frame's worth of binds (many repeats per stage, as batches sorted by material produce); and loading many
// textures, whose cost per texture should not grow with the number already loaded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

#include "app/core/hash.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/texture_files.h"
#include "render/texture_table.h"

namespace {

constexpr int kTextures = 1500;

std::vector<std::string> Names() {
    std::vector<std::string> n;
    for (int i = 0; i < kTextures; ++i) n.push_back("models\\room1\\textures\\surface_" + std::to_string(i));
    return n;
}

struct Table {
    std::vector<std::string> names = Names();
    Table() {
        KLTextureManager::ResetTable();
        for (const std::string& n : names) {
            KLTextureManager::SetKey(KLTextureManager::AllocateEntry(), HashFileName(n.c_str()));
        }
    }
};

void BM_NameScan(benchmark::State& state) {
    static Table table;
    int i = 0;
    for (auto _ : state) {
        const std::string& want = table.names[size_t((i++ * 7919) % kTextures)];
        int found = 0;
        for (int k = 0; k < kTextures; ++k)
            if (strcasecmp(table.names[size_t(k)].c_str(), want.c_str()) == 0) { found = k + 1; break; }
        benchmark::DoNotOptimize(found);
    }
}

void BM_KeyLookup(benchmark::State& state) {
    static Table table;
    int i = 0;
    for (auto _ : state) {
        const std::string& want = table.names[size_t((i++ * 7919) % kTextures)];
        benchmark::DoNotOptimize(KLTextureManager::FindByKey(HashFileName(want.c_str())));
    }
}

struct Device {
    GfxSystem* system = GfxCreateNullSystem();
    GfxDevice* device = nullptr;
    std::vector<int32_t> handles;
    Device() {
        GfxPresentParameters pp;
        pp.backBufferWidth = pp.backBufferHeight = 64;
        system->CreateDevice(0, kGfxDevTypeHal, nullptr, 0, &pp, &device);
        MainDevice.device = device;
        KLTextureManager::ResetTable();
        KLTextureManager::CreateDefaultTextures();
        for (int i = 0; i < 64; ++i) {
            VLTexture* t = nullptr;
            VLCreateManagedTexture(4, 4, 1, kGfxFmtA8R8G8B8, &t);
            handles.push_back(KLTextureManager::RegisterTexture(t));
        }
        FlushDeferredQueues(0, kVLNoBudget);
    }
};

// 2000 binds: stage s changes texture every 8th batch.
template <bool cached>
void Frame(benchmark::State& state) {
    static Device d;
    for (auto _ : state) {
        for (int b = 0; b < 2000; ++b)
            for (uint32_t s = 0; s < 4; ++s) {
                int32_t h = d.handles[size_t((b / 8 + int(s) * 5) % 64)];
                if (cached) {
                    KLTextureManager::BindMain(s, h);
                } else {
                    d.device->SetTexture(s, KLTextureManager::GetEntry(h)->texture->GetDeviceBaseTexture());
                }
            }
    }
}

void BM_BindUncached(benchmark::State& state) { Frame<false>(state); }
void BM_BindCached(benchmark::State& state) { Frame<true>(state); }

// A 4 x 4 paletted image in memory, as the scene loader hands them over.
std::vector<uint8_t> SmallP32() {
    std::vector<uint8_t> image(kP32PixelOffset + 16, 0);
    image[4] = 4;
    image[6] = 4;
    for (int i = 0; i < 256; ++i) image[kP32PaletteOffset + size_t(i) * 4 + 3] = 255;
    return image;
}

// Seconds to register n differently named images into an empty table; the table is emptied again afterwards.
double LoadSeconds(int n, const std::vector<std::string>& names, const std::vector<uint8_t>& image) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        benchmark::DoNotOptimize(KLTextureManager::RegisterPalettedImage(0, image.data(), uint32_t(image.size()),
                                                                         names[size_t(i)].c_str(), 0));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    KLTextureManager::ResetTable();
    FlushDeferredQueues(0, kVLNoBudget);
    return seconds;
}

// Loads kLoaded textures an iteration. The counter "ratio" is the time per texture when loading kLoaded over the
// time per texture when loading kFew: about 1 when a load does not depend on how many are loaded already.
void BM_LoadTextures(benchmark::State& state) {
    constexpr int kFew = 100, kLoaded = 2000;
    static Device d;
    std::vector<std::string> names;
    for (int i = 0; i < kLoaded; ++i) names.push_back("models\\room1\\textures\\loaded_" + std::to_string(i));
    const std::vector<uint8_t> image = SmallP32();
    KLTextureManager::ResetTable();
    for (auto _ : state) state.SetIterationTime(LoadSeconds(kLoaded, names, image));
    double few = 1e9, many = 1e9;
    for (int round = 0; round < 5; ++round) {
        few = std::min(few, LoadSeconds(kFew, names, image) / kFew);
        many = std::min(many, LoadSeconds(kLoaded, names, image) / kLoaded);
    }
    state.counters["ratio"] = few > 0 ? many / few : 0;
}

}  // namespace

BENCHMARK(BM_NameScan);
BENCHMARK(BM_KeyLookup);
BENCHMARK(BM_BindUncached);
BENCHMARK(BM_BindCached);
BENCHMARK(BM_LoadTextures)->UseManualTime()->Unit(benchmark::kMillisecond);

// Prints the lookup's and the cached bind's time as a ratio to their baselines. Each repetition is divided by the
// same repetition of its baseline and each aggregate by the same aggregate (mean by mean, median by median); the
// spread rows have no ratio. BM_LoadTextures sets its own counter.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Ratio : benchmark::ConsoleReporter {
        std::map<std::pair<int, std::string>, double> base;
        void ReportRuns(const std::vector<Run>& runs) override {
            std::vector<Run> out = runs;
            for (Run& r : out) {
                const std::string& n = r.run_name.function_name;
                const bool baseline = n == "BM_NameScan" || n == "BM_BindUncached";
                if (!baseline && n != "BM_KeyLookup" && n != "BM_BindCached") continue;
                std::string which = std::to_string(r.repetition_index);
                if (r.run_type == Run::RT_Aggregate) {
                    if (r.aggregate_name != "mean" && r.aggregate_name != "median") continue;
                    which = r.aggregate_name;
                }
                const std::pair<int, std::string> key(n.find("Bind") != std::string::npos ? 1 : 0, which);
                if (baseline) base[key] = r.GetAdjustedRealTime();
                else if (base.count(key) && base[key] > 0)
                    r.counters["ratio_to_baseline"] = r.GetAdjustedRealTime() / base[key];
            }
            ConsoleReporter::ReportRuns(out);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
