// Texture-handle lookup by name key against a scan of the names, and cached binds against plain device binds,
// over a frame's worth of binds (many repeats per stage, as batches sorted by material produce).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "app/core/hash.h"
#include "render/device_user.h"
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
            int32_t h = KLTextureManager::AllocateEntry();
            KLTextureManager::GetEntry(h)->key = HashFileName(n.c_str());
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

}  // namespace

BENCHMARK(BM_NameScan);
BENCHMARK(BM_KeyLookup);
BENCHMARK(BM_BindUncached);
BENCHMARK(BM_BindCached);

// Prints each measured case's time as a ratio to its baseline.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Ratio : benchmark::ConsoleReporter {
        double base[2] = {0, 0};
        void ReportRuns(const std::vector<Run>& runs) override {
            std::vector<Run> out = runs;
            for (Run& r : out) {
                const std::string n = r.benchmark_name();
                int slot = n.find("Bind") != std::string::npos ? 1 : 0;
                if (n.find("NameScan") != std::string::npos || n.find("Uncached") != std::string::npos)
                    base[slot] = r.GetAdjustedRealTime();
                else if (base[slot] > 0)
                    r.counters["ratio_to_baseline"] = r.GetAdjustedRealTime() / base[slot];
            }
            ConsoleReporter::ReportRuns(out);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
