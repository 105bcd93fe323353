// The finish of a 1280 x 720 frame on the OpenGL backend: the bloom list, the fear vignette and the edge
// anti-aliasing, against a baseline that draws the same post passes each into a target and texture allocated for
// that pass (what the shared full, half and quarter targets save), with the same anti-aliasing. Each frame ends with
// the scene's pixels read back so that both sides wait for the drawing. Counters: time a frame of each, their ratio
// ("ratio_to_fresh_targets") and the engine heap's live blocks gained over the timed frames of the chain
// ("chain_heap_blocks", 0 when a frame allocates nothing it keeps).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/engine_heap.h"
#include "app/core/file_layer.h"
#include "app/registry.h"
#include "render/lighting/deferred_renderer.h"
#include "render/lighting/effects/mlaa.h"
#include "render/lighting/effects/post_process.h"
#include "render/lighting/full_screen_pass.h"
#include "render/renderer_init.h"
#include "render/scene_targets.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"
#include "render/view.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;
const int32_t kBloom[] = {6, 10, 13, 13, 13, 12, 12, 12, 8, 0};
const int32_t kVignette[] = {16, 0};

// The build folder: the bench runs from build/bench, the compiled fragments are in build/fragments.
std::string BuildFolder() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    return std::filesystem::path(std::string(path, size_t(n))).parent_path().parent_path().string();
}

struct Frame {
    bool ready = false;
    KLPostProcess post;
    KLRenderTargetBase* scene = nullptr;
    GfxSurface* readBack = nullptr;
};

Frame* TheFrame() {
    static Frame* frame = nullptr;
    if (frame) return frame->ready ? frame : nullptr;
    frame = new Frame;
    GfxSystem* gl = GfxCreateGlSystem(nullptr);
    if (!gl) return nullptr;
    SetDataRoot(BuildFolder().c_str());
    RendererSystem = gl;
    InstallDeferredRendererHooks();
    RendererSettings s;
    s.width = kWidth;
    s.height = kHeight;
    s.windowed = 1;
    s.backBufferFormat = kGfxFmtX8R8G8B8;
    s.depthFormat = kGfxFmtD24S8;
    s.flags = kRendererReadableDepth | kRendererDeferred;
    if (InitRenderer(s) != 1 || KLTextureManager::CreateDefaultTextures() != 1) return nullptr;
    KLShaderBuilder::Shutdown();
    if (KLShaderBuilder::LoadVertexHeader("vertex_fragments_h.fx") != 1) return nullptr;
    KLShaderBuilder::LoadPixelHeader("pixel_fragments_h.fx");
    InitStandardVertexFormats();
    if (KLShaderBuilder::Initialise() != 1) return nullptr;
    for (int i = 0; i < 3; ++i) FlushDeferredQueues(0, kVLNoBudget);
    SetViewCamera(MakeVec3(0, 0, 0), MakeVec3(1, 0, 0), MakeVec3(0, 0, -1));
    g_StartupSettings.ANTIALIASING = 1;
    KLCheapEffectsSwitch = 1;
    frame->post.Init();
    const float settings[9] = {0.4f, 0, 0.9f, 9, 0.85f, 0.7f, 3, 0.29f, 0.5f};
    frame->post.SetParams(settings);
    frame->post.colourVignetteRanges = {0.7f, 1.7f, 0, 0};
    frame->scene = GetSceneTarget();
    if (!frame->scene || !frame->scene->GetColourTexture(0)) return nullptr;
    MainDevice.device->CreateOffscreenPlainSurface(kWidth, kHeight, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &frame->readBack);
    frame->ready = frame->readBack != nullptr;
    return frame->ready ? frame : nullptr;
}

// A lit scene stand-in: a dark room with a bright patch and a hard-edged block.
void FillScene(Frame& f) {
    GfxSurface* s = f.scene->GetColourSurface(0);
    MainDevice.device->ColorFill(s, nullptr, 0xFF302820u);
    const GfxRect lamp{500, 200, 700, 320}, block{300, 400, 560, 640};
    MainDevice.device->ColorFill(s, &lamp, 0xFFFFF0D0u);
    MainDevice.device->ColorFill(s, &block, 0xFF806040u);
}

void Finish(Frame& f) {
    MainDevice.device->GetRenderTargetData(f.scene->GetColourSurface(0), f.readBack);
    GfxLockedRect r;
    if (f.readBack->LockRect(&r, nullptr, kGfxLockReadOnly) == kGfxOk) {
        benchmark::DoNotOptimize(*static_cast<const uint32_t*>(r.bits));
        f.readBack->UnlockRect();
    }
}

void ChainFrame(Frame& f) {
    f.scene->Begin(KLClearRecord{});
    FillScene(f);
    f.post.Process(kBloom, f.scene);
    f.post.Process(kVignette, f.scene);
    GameMlaa().Render();
    Finish(f);
    f.scene->End(0);
}

// The same passes, each into a target and texture made for it and dropped at the end of the frame.
void FreshTargetsFrame(Frame& f) {
    f.scene->Begin(KLClearRecord{});
    FillScene(f);
    std::vector<std::unique_ptr<KLTextureObject>> textures;
    std::vector<std::unique_ptr<KLRenderTarget>> targets;
    for (const int32_t* list : {kBloom, kVignette}) {
        f.post.CaptureScene(f.scene);
        int32_t source = f.post.sceneCopy.GetTextureHandle();
        PostSceneTextureHandle = source;
        float texelX = 1.0f / kWidth, texelY = 1.0f / kHeight, w = float(kWidth), h = float(kHeight);
        uint32_t scaleW = kWidth, scaleH = kHeight;
        int32_t n = 0;
        while (list[n]) ++n;
        for (int32_t k = 0; k < n; ++k) {
            int32_t id = list[k];
            if (id == kPostDownsampleQuarter) scaleW = kWidth / 4, scaleH = kHeight / 4, texelX = 4.0f / kWidth, texelY = 4.0f / kHeight;
            const bool last = k == n - 1;
            KLRenderTargetBase* target = f.scene;
            if (last) {
                f.scene->Begin(KLClearRecord{});
                texelX = 1.0f / kWidth, texelY = 1.0f / kHeight;
            } else {
                KLTextureDescription d;
                SetTextureDescription(&d, kTexSourceParameters, int32_t(scaleW), int32_t(scaleH), int32_t(kGfxFmtA8R8G8B8), 1, 0);
                textures.push_back(std::make_unique<KLTextureObject>(d));
                targets.push_back(std::make_unique<KLRenderTarget>());
                targets.back()->SetColourTexture(0, textures.back().get(), 0);
                target = targets.back().get();
            }
            if (f.post.PrepareEffect(id, source, texelX, texelY, w, h)) DrawFullScreenPass(*target, RenderClearParams{});
            if (!last) source = textures.back()->GetTextureHandle(), w = float(scaleW), h = float(scaleH);
        }
    }
    GameMlaa().Render();
    Finish(f);
    f.scene->End(0);
}

template <typename F>
double Seconds(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_FinishTheFrame(benchmark::State& state) {
    Frame* f = TheFrame();
    if (!f) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    // Warm: the shaders, the shared targets, the anti-aliasing's textures and the pools.
    for (int i = 0; i < 3; ++i) ChainFrame(*f), FreshTargetsFrame(*f);
    double chain = 0, fresh = 0;
    int64_t frames = 0, blocks = 0;
    for (auto _ : state) {
        const int64_t before = EngineGetAllocStats().liveBlocks;
        chain += Seconds([&] { ChainFrame(*f); });
        blocks += EngineGetAllocStats().liveBlocks - before;
        fresh += Seconds([&] { FreshTargetsFrame(*f); });
        ++frames;
    }
    state.counters["chain_ms"] = chain / double(frames) * 1e3;
    state.counters["fresh_targets_ms"] = fresh / double(frames) * 1e3;
    state.counters["ratio_to_fresh_targets"] = fresh > 0 ? chain / fresh : 0;
    state.counters["chain_heap_blocks"] = double(blocks);
}
BENCHMARK(BM_FinishTheFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
