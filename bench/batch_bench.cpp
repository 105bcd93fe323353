// One frame of the batch path on the null device, cached: 2,000 model instances of 5 parts (ten meshes, five
// materials, each part of a model in a material of its own) submitted in five rounds of 400, each built on the
// "ModelRender" workers and drawn as the frame draws its lists. Counters: the device calls of a frame (state
// sets and draws), the state sets per draw, and "ratio", the frame's time over the time of the same frame with
// the state elision off (every batch sets its states in full), each the best of a few frames.
//
// The shader fragments are the demo set the build writes next to the program's folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/core/file_layer.h"
#include "platform/gfx/gfx_inspection.h"
#include "render/batch/batch_lists.h"
#include "render/batch/render_batch.h"
#include "render/batch/render_compiler.h"
#include "render/batch/scene_submission.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/renderer_init.h"
#include "render/scene/model_instance.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_key.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "tests/render/small_renderer_settings.h"

namespace {

constexpr uint32_t kInstances = 2000, kParts = 5, kMeshes = 10, kMaterials = 5, kRounds = 5;
constexpr int32_t kPass = 5;

// The model runtime's table as the batch path sees it: instance h at index h - 1, all live and in view.
class Models final : public ModelInstanceTable {
public:
    ModelInstance* Resolve(uint32_t h) override { return h >= 1 && h <= kInstances ? &instances[h - 1] : &sentinel; }
    int IsInView(uint32_t) override { return 1; }
    void ComputeMatrix(const ModelInstance& instance, Matrix4& out) override {
        Matrix4Identity(out);
        out.m[3][0] = float(&instance - instances.data());
    }
    int GetPartQualityClass(const ModelInstancePart&) override { return 0; }
    int IsAlive(uint32_t h) override { return h >= 1 && h <= kInstances; }
    uint32_t GetRuntimeValue(const ModelInstance&) override { return 0; }
    void ForEachLive(void (*visit)(ModelInstance&, void*), void* user) override {
        for (ModelInstance& i : instances) visit(i, user);
    }

    std::vector<ModelInstance> instances = std::vector<ModelInstance>(kInstances);
    std::vector<std::unique_ptr<ModelInstancePart[]>> parts;
    ModelInstance sentinel;
};

struct Scene {
    Scene() {
        // The shader caches are written in the working folder, also by the compiles of the first frame.
        const std::filesystem::path work = std::filesystem::temp_directory_path() / "qentara_batch_bench";
        std::filesystem::create_directories(work);
        std::filesystem::current_path(work);
        SetDataRoot(std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().c_str());
        InitRenderer(SmallRendererSettings());
        KLTextureManager::CreateDefaultTextures();
        InitShaderBuilder();
        ShaderLookupModeFlag = 0;
        SetViewCamera(MakeVec3(1000, -800, 300), MakeVec3(1000, 0, 0), MakeVec3(0, 0, 1));

        int32_t textures[kMaterials];
        for (int32_t& t : textures) {
            VLTexture* texture = nullptr;
            VLCreateManagedTexture(4, 4, 1, kGfxFmtA8R8G8B8, &texture);
            t = KLTextureManager::RegisterTexture(texture);
        }
        for (uint32_t m = 0; m < kMeshes; ++m) {
            VLVertexBuffer* vertices = nullptr;
            VLIndexBuffer* indices = nullptr;
            VLCreateVertexBuffer(64 * 24, 0, 0, kGfxPoolManaged, &vertices);
            VLCreateIndexBuffer(kParts * 64 * 2, 0, kGfxFmtIndex16, kGfxPoolManaged, &indices);
            void* data = nullptr;
            vertices->Lock(&data, 0);
            std::memset(data, 0, 64 * 24);
            vertices->Unlock();
            indices->Lock(&data, 0, 0);
            for (uint32_t i = 0; i < kParts * 64; ++i) static_cast<uint16_t*>(data)[i] = uint16_t(i % 64);
            indices->Unlock();
            for (uint32_t p = 0; p < kParts; ++p) {
                const KLPartGeometry& g = geometry.emplace_back(
                    KLPartGeometry{.vertexFormat = StandardVertexFormats[15], .vertexBuffer = vertices,
                                   .indexBuffer = indices, .stride = 24, .vertexCount = 64, .startIndex = p * 64,
                                   .indexCount = 64, .bones = {}});
                ModelPartRecord& part = partData.emplace_back();
                part.diffuseTexture = textures[p % kMaterials];
                part.blendMode = 1;
                part.colourWords[0] = 0x80000000u * (p & 1);
                part.geometry = &g;
            }
        }
        FlushDeferredQueues(0, kVLNoBudget);
        for (uint32_t i = 0; i < kInstances; ++i) {
            ModelInstance& instance = models.instances[i];
            instance.flags = kInstanceRenderable;
            instance.partCount = kParts;
            instance.parts = models.parts.emplace_back(std::make_unique<ModelInstancePart[]>(kParts)).get();
            for (uint32_t p = 0; p < kParts; ++p) instance.parts[p].data = &partData[(i % kMeshes) * kParts + p];
        }
        SetModelInstanceTable(&models);
        inspection = MainDevice.device->GetInspection();
    }

    struct Count {
        uint32_t draws, stateSets;
    };
    Count Frame() {
        BeginSceneSubmission();
        for (uint32_t round = 0; round < kRounds; ++round) {
            const uint32_t first = round * (kInstances / kRounds) + 1;
            for (uint32_t h = first; h < first + kInstances / kRounds; ++h)
                SubmitModelForRender(h, &StandardRenderCompiler, kPass, kSubmitNoVisibilityTest);
            RenderSubmittedBatchLists();
        }
        const Count c{uint32_t(inspection->GetFrameLog().size()), inspection->GetFrameStateChanges()};
        MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
        return c;
    }
    // The best of a few frames, in seconds, with the elision as given.
    double Best(int32_t elision, Count* count) {
        BatchStateElision = elision;
        double best = 1e9;
        for (int round = 0; round < 5; ++round) {
            const auto start = std::chrono::steady_clock::now();
            const Count c = Frame();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (count) *count = c;
        }
        BatchStateElision = 1;
        return best;
    }

    Models models;
    std::deque<KLPartGeometry> geometry;
    std::deque<ModelPartRecord> partData;
    GfxInspection* inspection = nullptr;
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void Report(benchmark::State& state, const Scene::Count& c) {
    state.counters["device_calls"] = double(c.draws + c.stateSets);
    state.counters["draws"] = double(c.draws);
    state.counters["state_changes_per_draw"] = c.draws ? double(c.stateSets) / c.draws : 0;
}

void BM_BatchFrame(benchmark::State& state) {
    Scene& scene = TheScene();
    scene.Frame();  // compiles: the frames measured are cached
    Scene::Count count{};
    for (auto _ : state) count = scene.Frame();
    Scene::Count elided{}, full{};
    const double on = scene.Best(1, &elided), off = scene.Best(0, &full);
    Report(state, count);
    state.counters["baseline_state_changes_per_draw"] = full.draws ? double(full.stateSets) / full.draws : 0;
    state.counters["ratio"] = off > 0 ? on / off : 0;
}

// The baseline on its own: every batch sets its states in full.
void BM_BatchFrameNoElision(benchmark::State& state) {
    Scene& scene = TheScene();
    scene.Frame();
    BatchStateElision = 0;
    Scene::Count count{};
    for (auto _ : state) count = scene.Frame();
    BatchStateElision = 1;
    Report(state, count);
}

}  // namespace

BENCHMARK(BM_BatchFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchFrameNoElision)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
