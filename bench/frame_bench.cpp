// A headless frame of the renderer on the null device at 1280 x 960. The game's frame clears the scene target
// (colour and depth), copies it into the frame texture, copies that to the back buffer and presents. The drawn
// frame has every pixel of the scene target written first (a whole upload, as a rasteriser's output or a movie
// frame would be), so its resolve and present are copies of whole images; it is timed against the same upload,
// resolve and present done plainly with memcpy into three images of their own ("ratio_to_plain_copies", the
// same work plainly). The cleared frame and the loading screen (the scene target cleared, copied into the frame
// texture, the background copied over it, presented) write no pixels that need bytes: a cleared image is one
// pixel until it is read and a whole copy shares its source's, so they have no byte baseline and print their
// time alone ("us_per_frame").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "render/device_user.h"
#include "render/deferred_objects.h"
#include "render/engine_render.h"
#include "render/renderer_init.h"
#include "render/texture_table.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 960;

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

template <class Frame>
void Run(benchmark::State& state, Frame frame) {
    TheRenderer();
    frame();
    for (auto _ : state) frame();
    // The best of a few frames: free of the scheduler's noise.
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        auto start = std::chrono::steady_clock::now();
        frame();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["us_per_frame"] = best * 1e6;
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

// The scene target written whole from a system-memory image each frame, then resolved and presented.
void BM_DrawnFrame(benchmark::State& state) {
    TheRenderer();
    GfxDevice* device = MainDevice.device;
    EngineBeginScene();
    GfxSurface* target = nullptr;
    device->GetRenderTarget(0, &target);
    EnginePresentFrame();
    GfxSurfaceDesc desc{};
    if (!target || target->GetDesc(&desc) != kGfxOk) {
        state.SkipWithError("no scene target");
        return;
    }
    GfxSurface* drawn = nullptr;
    if (device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, kGfxPoolSystemMem, &drawn) != kGfxOk) {
        state.SkipWithError("no system-memory surface");
        return;
    }
    GfxLockedRect lr;
    drawn->LockRect(&lr, nullptr, 0);
    for (uint32_t y = 0; y < desc.height; ++y)
        for (uint32_t x = 0; x < desc.width; ++x) {
            const uint32_t v = 0xFF000000u | (x * 7 + y * 3) * 2654435761u >> 8;
            std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * size_t(lr.pitch) + size_t(x) * 4, &v, 4);
        }
    drawn->UnlockRect();
    const size_t bytes = size_t(desc.width) * desc.height * 4;
    auto frame = [&] {
        CheckDeviceLost();
        EngineBeginScene();
        GfxSurface* now = nullptr;
        device->GetRenderTarget(0, &now);
        device->UpdateSurface(drawn, nullptr, now, nullptr);
        if (now) now->Release();
        EnginePresentFrame();
    };
    // The same work plainly: the upload, the resolve and the present as three whole copies.
    std::vector<uint8_t> source(bytes, 0x5A);
    std::vector<std::vector<uint8_t>> images(3, std::vector<uint8_t>(bytes));
    auto plain = [&] {
        std::memcpy(images[0].data(), source.data(), bytes);
        std::memcpy(images[1].data(), images[0].data(), bytes);
        std::memcpy(images[2].data(), images[1].data(), bytes);
        benchmark::DoNotOptimize(images[2].data());
        benchmark::ClobberMemory();
    };
    frame();
    for (auto _ : state) frame();
    double best = 1e9, bestPlain = 1e9;
    for (int round = 0; round < 20; ++round) {
        auto start = std::chrono::steady_clock::now();
        frame();
        auto mid = std::chrono::steady_clock::now();
        plain();
        auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(mid - start).count());
        bestPlain = std::min(bestPlain, std::chrono::duration<double>(end - mid).count());
    }
    state.counters["ratio_to_plain_copies"] = bestPlain > 0 ? best / bestPlain : 0;
    state.counters["frame_ms"] = best * 1e3;
    state.counters["plain_ms"] = bestPlain * 1e3;
    drawn->Release();
    target->Release();
}

}  // namespace

BENCHMARK(BM_HeadlessFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawnFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadingScreenFrame)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
