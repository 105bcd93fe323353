// A headless frame of the renderer on the null device at 1280 x 960, against a plain fill of the bytes of the
// images it writes. The game's frame clears the scene target (colour and depth), copies it into the frame
// texture, copies that to the back buffer and presents: four images. The loading screen clears the scene
// target, copies it into the frame texture, copies the background over it and presents: also four. The counter
// "ratio" is frame time over the time of the fill.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "render/deferred_objects.h"
#include "render/engine_render.h"
#include "render/renderer_init.h"
#include "render/texture_table.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 960;
constexpr int kImagesWritten = 4;

struct Renderer {
    Renderer() {
        RendererSettings s;
        s.width = kWidth;
        s.height = kHeight;
        s.windowed = 1;
        s.backBufferFormat = kGfxFmtX8R8G8B8;
        s.depthFormat = kGfxFmtD24S8;
        s.flags = kRendererReadableDepth;
        InitRenderer(s);
        KLTextureManager::CreateDefaultTextures();
        FlushDeferredQueues(0, kVLNoBudget);
    }
};

Renderer& TheRenderer() {
    static Renderer renderer;
    return renderer;
}

// Seconds of one memset over kImagesWritten images of the frame's size, the best of a few rounds.
double FillSeconds() {
    static std::vector<std::vector<uint8_t>> images(kImagesWritten, std::vector<uint8_t>(size_t(kWidth) * kHeight * 4));
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (std::vector<uint8_t>& image : images) {
            std::memset(image.data(), 0x40 + round, image.size());
            benchmark::DoNotOptimize(image.data());
        }
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

template <class Frame>
void Run(benchmark::State& state, Frame frame) {
    TheRenderer();
    frame();
    for (auto _ : state) frame();
    // The best of a few frames against the best fill: both free of the scheduler's noise.
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        auto start = std::chrono::steady_clock::now();
        frame();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    double fill = FillSeconds();
    state.counters["ratio"] = fill > 0 ? best / fill : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * kImagesWritten * kWidth * kHeight * 4);
}

void BM_HeadlessFrame(benchmark::State& state) {
    Run(state, [] {
        CheckDeviceLost();
        EngineBeginScene();
        EnginePresentFrame();
    });
}

void BM_LoadingScreenFrame(benchmark::State& state) {
    Run(state, [] { DrawLoadingScreen(0, 0); });
}

// The fill itself, for reference.
void BM_PlainFill(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> images(kImagesWritten, std::vector<uint8_t>(size_t(kWidth) * kHeight * 4));
    int value = 0;
    for (auto _ : state) {
        for (std::vector<uint8_t>& image : images) {
            std::memset(image.data(), ++value & 0xFF, image.size());
            benchmark::DoNotOptimize(image.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kImagesWritten * kWidth * kHeight * 4);
}

}  // namespace

BENCHMARK(BM_HeadlessFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadingScreenFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFill)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
