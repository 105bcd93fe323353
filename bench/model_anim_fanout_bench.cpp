// One frame of the model animation fan-out over node-animated instances (8 nodes each) and skinned instances (a
// 60-bone skeleton cross-fading two cycles) on four workers, against the same frame with every task run in order on
// the calling thread. The sizes: the demo's (about 100 node-animated instances and 2 posed ones a frame in the
// play-through), 4x that, and a crowd of 500 and 200. The speedup counter is the single-thread time over the
// fan-out's (above 1 is better); speedup_forced the same with every instance forced onto the workers.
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
    int nodeInstances = 0;
    BenchTable table;
    std::vector<std::unique_ptr<NodeModel>> nodeModels;
    KinCoreSkeleton* skeleton = nullptr;
    KinCoreModel core;
    KinCoreAnimation animations[2];
    std::vector<std::unique_ptr<KinModel>> skinned;
    float poseTime = 0.0f;

    Scene(int nodes, int skinnedCount) : nodeInstances(nodes) {
        for (int i = 0; i < nodes; ++i) {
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
        for (int i = 0; i < skinnedCount; ++i) {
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
        KinModel& m = *g_scene->skinned[size_t(handle - 1 - g_scene->nodeInstances)];
        m.mixer->time = g_scene->poseTime;
        m.mixer->poseSkeleton(false);
    };
}

void BM_AnimationFanOut(benchmark::State& state) {
    KSLTaskScheduler::StartWorkers(4);
    Scene scene(int(state.range(0)), int(state.range(1)));
    g_scene = &scene;
    InstallHooks();
    auto frame = [&](int onWorkers) {
        scene.poseTime = scene.poseTime > 1.9f ? 0.0f : scene.poseTime + 0.033f;
        for (auto& m : scene.nodeModels) m->state.time = 0;  // stay within the long key
        UpdateModelAnimations(1.0f, onWorkers);
    };
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(state, [&] { frame(1); }, [&] { frame(0); });
    int32_t tasks = 0;
    frame(1);
    tasks = GetModelAnimationFanOutStats().workerTasks;
    double forced = 0.0, alone = 0.0;
    for (int r = 0; r < 64; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        frame(kFanOutForcedOnWorkers);
        forced += SecondsSince(t0);
        auto t1 = std::chrono::steady_clock::now();
        frame(0);
        alone += SecondsSince(t1);
    }
    const double n = double(state.iterations());
    state.counters["us_per_frame"] = benchmark::Counter(s.path / n * 1e6);
    state.counters["one_thread_us_per_frame"] = benchmark::Counter(s.baseline / n * 1e6);
    state.counters["workers"] = benchmark::Counter(KSLTaskScheduler::WorkerCount());
    state.counters["tasks"] = benchmark::Counter(tasks);
    state.counters["speedup"] = benchmark::Counter(s.path > 0 ? s.baseline / s.path : 0.0);
    state.counters["speedup_forced"] = benchmark::Counter(forced > 0 ? alone / forced : 0.0);
    SetModelInstanceTable(nullptr);
    g_scene = nullptr;
}
BENCHMARK(BM_AnimationFanOut)->Args({100, 2})->Args({400, 8})->Args({500, 200})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
