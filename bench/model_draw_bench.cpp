// One frame of model drawing for 4,000 loaded model instances of three parts on the null device: submission and
// culling, each part's draw decision and render item, the shader selection through the part shader caches, the
// compile on the "ModelRender" workers and the lists drawn. Counters: the part shader caches' hit rate, and
// "ratio", the frame's time over the time of the same frame with the caches bypassed (every selection asks the
// shader builder), each the best of a few frames.
//
// The shader fragments are the demo set the build writes next to the program's folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "models/drawing/model_part_drawing.h"
#include "models/drawing/model_submission.h"
#include "models/files/model_loading.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "render/batch/batch_lists.h"
#include "render/batch/scene_submission.h"
#include "render/deferred_objects.h"
#include "render/renderer_init.h"
#include "render/shader/shader_builder.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "tests/render/small_renderer_settings.h"
#include "tools/qentara-model/model_shapes.h"

namespace {

constexpr int32_t kInstances = 4000;

struct Scene {
    Scene() {
        const std::filesystem::path work = std::filesystem::temp_directory_path() / "qentara_model_draw_bench";
        std::filesystem::create_directories(work);
        std::filesystem::current_path(work);
        SetDataRoot(std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().c_str());
        InitRenderer(SmallRendererSettings());
        KLTextureManager::CreateDefaultTextures();
        InitShaderBuilder();
        ShaderLookupModeFlag = 0;
        InitModelInstanceTable(kInstances + 16);
        InitModelVertexDeclarations();
        FullShaderKeyCompare = 0;
        ShapeOptions o;
        o.strip = true;
        const std::vector<uint8_t> bytes = WritePackedModelFile(MakeBoxModel(o));
        // A grid of 80 x 50 boxes, 100 units apart, seen whole from above.
        for (int32_t i = 0; i < kInstances; ++i) {
            ModelLoadRequest q;
            q.data = bytes.data();
            q.size = bytes.size();
            q.name = "box";
            q.force = 1;  // each with parts of its own, as the game's loads clone them
            const ModelInstanceHandle h = CreateModelInstanceFromModel(q);
            SetModelInstancePosition(h, Vec4{float(i % 80) * 100.0f, float(i / 80) * 100.0f, 0, 0});
            SetModelInstanceOrientation(h, 1, 0, 0, 0, 0, 0, 1, 0);
            // Every fourth instance seen through glass: its parts take a second key.
            if (i % 4 == 0) SetModelInstanceOpacity(h, 0.5f);
        }
        FlushDeferredQueues(0, kVLNoBudget);
        SetViewCamera(MakeVec3(4000, -3000, 6000), MakeVec3(4000, 2500, 0), MakeVec3(0, 0, 1));
    }

    // Submitted in rounds of 500, each round's lists drawn, as the lists hold 2,048 batches each.
    void Frame() {
        ModelStats = EngineModelStats();
        ++ModelViewFrame;
        BeginSceneSubmission();
        for (uint32_t slot = 0; slot < g_ModelInstanceTable.highWater; ++slot) {
            SubmitModelInstance(ModelInstanceHandleFromRecord(&g_ModelInstanceTable.records[slot + 1]));
            if (slot % 500 == 499) RenderSubmittedBatchLists();
        }
        RenderSubmittedBatchLists();
        MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    // The main thread's part of it alone: culling, render items and shader selection.
    void Select() {
        for (uint32_t slot = 0; slot < g_ModelInstanceTable.highWater; ++slot) {
            ModelInstanceRecord* r = &g_ModelInstanceTable.records[slot + 1];
            if (!IsModelInstanceInView(ModelInstanceHandleFromRecord(r))) continue;
            for (int32_t p = 0; p < r->partCount; ++p) {
                ModelPartDrawing& d = r->modelParts[p].drawing;
                BuildPartRenderItem(*r, *r, *r, p, d.item);
                benchmark::DoNotOptimize(SelectMaterialShader(d.item, &d.shaders));
            }
        }
    }
    template <class Step>
    double Best(int32_t bypass, Step step) {
        PartShaderCacheBypass = bypass;
        double best = 1e9;
        for (int round = 0; round < 5; ++round) {
            const auto start = std::chrono::steady_clock::now();
            step();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        PartShaderCacheBypass = 0;
        return best;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_ModelDrawFrame(benchmark::State& state) {
    Scene& scene = TheScene();
    scene.Frame();  // compiles: the frames measured find their shaders
    ResetPartShaderCacheCounts();
    for (auto _ : state) scene.Frame();
    const PartShaderCacheCounts c = GetPartShaderCacheCounts();
    state.counters["drawn"] = double(ModelStats.drawn);
    state.counters["cache_hit_rate"] = c.hits + c.misses ? double(c.hits) / double(c.hits + c.misses) : 0.0;
    state.counters["selections"] = double(c.hits + c.misses);
    auto frame = [&] { scene.Frame(); };
    const double cached = scene.Best(0, frame), bypassed = scene.Best(1, frame);
    state.counters["ratio"] = bypassed > 0 ? cached / bypassed : 0;
}

void BM_PartShaderSelection(benchmark::State& state) {
    Scene& scene = TheScene();
    scene.Frame();
    ResetPartShaderCacheCounts();
    for (auto _ : state) scene.Select();
    const PartShaderCacheCounts c = GetPartShaderCacheCounts();
    state.counters["cache_hit_rate"] = c.hits + c.misses ? double(c.hits) / double(c.hits + c.misses) : 0.0;
    state.counters["selections"] = double(c.hits + c.misses);
    auto select = [&] { scene.Select(); };
    const double cached = scene.Best(0, select), bypassed = scene.Best(1, select);
    state.counters["ratio"] = bypassed > 0 ? cached / bypassed : 0;
}

}  // namespace

BENCHMARK(BM_ModelDrawFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartShaderSelection)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
