// One frame of the model animation fan-out over 500 node-animated instances (8 nodes each) and 200 skinned
// instances (a 60-bone skeleton cross-fading two cycles) on four workers, against the same frame with every task
// run in order on the calling thread. The ratio counter is the single-thread time over the fan-out's (a speed-up:
// above 1 is better).
#include "anim/coremodel.h"
#include "anim/coreskeleton.h"
#include "anim/loader.h"
#include "anim/mixer.h"
#include "anim/model.h"
#include "anim/skeleton.h"
#include "app/core/task.h"
#include "bench/bench_anim_figure.h"
#include "bench/bench_timing.h"
#include "render/scene/model_instance.h"
#include "render/services/model_animation.h"
#include "render/services/model_animation_fanout.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kNodeInstances = 500;
constexpr int kSkinned = 200;
constexpr int kNodes = 8;
constexpr int kBones = 60;
constexpr int kKeys = 31;

struct NodeModel {
    std::vector<NodeTrack> tracks = std::vector<NodeTrack>(kNodes);
    std::vector<NodeKey> keys;
    std::vector<Matrix4> matrices = std::vector<Matrix4>(kNodes);
    std::vector<NodeClip> clips = {NodeClip{1, 0}};
    std::vector<NodeKeyTiming> timings = {{0, 200}};  // one long key: the pose is evaluated every frame
    NodeAnimationState state;
    explicit NodeModel(int seed) {
        for (int n = 0; n < kNodes; ++n) {
            const float a = 0.05f * float((seed + n) % 23);
            for (int k = 0; k < 16; ++k)
                keys.push_back(NodeKey{k, MakeVec3(float(n + k), float(k), 0), Vec4{0, std::sin(a * k), 0, std::cos(a * k)}});
            Matrix4Identity(tracks[size_t(n)].bind);
            tracks[size_t(n)] = NodeTrack{tracks[size_t(n)].bind, n - 1, 16 * n, 16};
        }
        state.clipCount = 1;
        state.speed = 1;
        state.nodeCount = kNodes;
        state.tracks = tracks.data();
        state.matrices = matrices.data();
        state.clips = clips.data();
        state.timings = timings.data();
        state.keys = keys.data();
        state.timingCount = int32_t(timings.size());
        state.keyCount = int32_t(keys.size());
        Matrix4Identity(state.base);
    }
};

class BenchTable final : public ModelInstanceTable {
public:
    std::vector<std::unique_ptr<ModelInstance>> instances;
    ModelInstance sentinel;
    ModelInstance* Resolve(uint32_t h) override {
        return h >= 1 && h <= instances.size() ? instances[h - 1].get() : &sentinel;
    }
    int IsInView(uint32_t) override { return 1; }
    void ComputeMatrix(const ModelInstance&, Matrix4& out) override { Matrix4Identity(out); }
    int GetPartQualityClass(const ModelInstancePart&) override { return 0; }
    int IsAlive(uint32_t h) override { return h >= 1 && h <= instances.size(); }
    uint32_t GetRuntimeValue(const ModelInstance&) override { return 0; }
    void ForEachLive(void (*visit)(ModelInstance&, void*), void* user) override {
        for (auto& i : instances) visit(*i, user);
    }
};

struct Scene {
    BenchTable table;
    std::vector<std::unique_ptr<NodeModel>> nodeModels;
    KinCoreSkeleton* skeleton = nullptr;
    KinCoreModel core;
    KinCoreAnimation animations[2];
    std::vector<std::unique_ptr<KinModel>> skinned;
    float poseTime = 0.0f;

    Scene() {
        for (int i = 0; i < kNodeInstances; ++i) {
            nodeModels.push_back(std::make_unique<NodeModel>(i));
            auto inst = std::make_unique<ModelInstance>();
            inst->nodeAnimation = &nodeModels.back()->state;
            inst->flags = kAnimFlagAnimating | kAnimFlagNodeHierarchy;
            table.instances.push_back(std::move(inst));
        }
        const std::vector<uint8_t> image = BenchSkeletonFile(kBones);
        KinLoader loader;
        skeleton = loader.buildSkeletonFromImage(image.data(), image.size());
        core.initialise();
        core.setSkeleton(skeleton);
        for (int a = 0; a < 2; ++a) {
            const std::vector<uint8_t> file = BenchCycleFile(a, kBones, kKeys);
            auto* block = new uint8_t[kAnimationArenaBytes + file.size()];
            std::memcpy(block + kAnimationArenaBytes, file.data(), file.size());
            animations[a].buildFromBlock(block, kAnimationArenaBytes + file.size(), true, true);
            core.registerAnimation(&animations[a]);
        }
        for (int i = 0; i < kSkinned; ++i) {
            auto model = std::make_unique<KinModel>();
            model->create(&core);
            model->mixer->startCycle(0, 0.0f);
            model->mixer->startCycle(1, 0.0f);
            model->update(0.0f, false);
            model->mixer->stopCycle(0, 10.0f);
            skinned.push_back(std::move(model));
            auto inst = std::make_unique<ModelInstance>();
            // The classification only asks whether a pose link exists; the hook poses the bench's own model.
            inst->animationLink = reinterpret_cast<KLSkeletonPose*>(&poseTime);
            table.instances.push_back(std::move(inst));
        }
        SetModelInstanceTable(&table);
    }
    ~Scene() {
        SetModelInstanceTable(nullptr);
        skinned.clear();
        for (auto& a : animations) a.releaseTracks();
        core.dropSkeleton();
        delete skeleton;
    }
};

Scene* g_scene = nullptr;

void InstallHooks() {
    ModelAnimationFanOutHooks& h = g_ModelAnimationFanOutHooks;
    h.instanceCount = [] { return int32_t(g_scene->table.instances.size()); };
    h.hasAnimation = [](int32_t) { return 1; };
    h.classify = [](int32_t i, int32_t ticks, int allowed) {
        return ClassifyModelInstanceAnimation(uint32_t(i) + 1, ticks, allowed);
    };
    h.pass = [](int32_t) { return 0; };
    h.updateKeyframes = [](int32_t handle, float t) { UpdateNodeAnimation(uint32_t(handle), t); };
    h.updatePose = [](int32_t handle, float) {
        KinModel& m = *g_scene->skinned[size_t(handle - 1 - kNodeInstances)];
        m.mixer->time = g_scene->poseTime;
        m.mixer->poseSkeleton(false);
    };
}

void BM_AnimationFanOut(benchmark::State& state) {
    KSLTaskScheduler::StartWorkers(4);
    static Scene scene;
    g_scene = &scene;
    InstallHooks();
    auto frame = [&](int onWorkers) {
        scene.poseTime = scene.poseTime > 1.9f ? 0.0f : scene.poseTime + 0.033f;
        for (auto& m : scene.nodeModels) m->state.time = 0;  // stay within the long key
        UpdateModelAnimations(1.0f, onWorkers);
    };
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(state, [&] { frame(1); }, [&] { frame(0); });
    const double n = double(state.iterations());
    state.counters["ms_per_frame"] = benchmark::Counter(s.path / n * 1e3);
    state.counters["one_thread_ms_per_frame"] = benchmark::Counter(s.baseline / n * 1e3);
    state.counters["workers"] = benchmark::Counter(KSLTaskScheduler::WorkerCount());
    state.counters["speedup"] = benchmark::Counter(s.path > 0 ? s.baseline / s.path : 0.0);
}
BENCHMARK(BM_AnimationFanOut)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
