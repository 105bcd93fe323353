// A frame of animated model instances (100 and 512): each one's pose update (mixer of two fading cycles,
// sampling, blending, the absolute tree, root motion), its 60-matrix skin palette and its posed bounds, as tasks
// on the workers, against the same work in order on one thread (the scaling ratio counter).
#include "anim/anim_file_writer.h"
#include "anim/coremodel.h"
#include "anim/coreskeleton.h"
#include "anim/mixer.h"
#include "anim/model_anim_accessors.h"
#include "anim/model_anim_states.h"
#include "anim/model_bone_queries.h"
#include "anim/skeleton_cache.h"
#include "app/core/byte_io.h"
#include "bench/bench_anim_figure.h"
#include "app/core/task.h"
#include "models/instances/model_instance_table.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kBones = 60;
constexpr int kKeys = 31;

std::vector<uint8_t> SkeletonFile() { return BenchSkeletonFile(kBones); }

KinCoreAnimation* Cycle(int a) {
    const std::vector<uint8_t> file = BenchCycleFile(a, kBones, kKeys);
    auto* block = new uint8_t[file.size()];
    std::memcpy(block, file.data(), file.size());
    return LoadAnimationFromData(block, uint32_t(file.size()), 1);
}

struct Frame {
    std::vector<uint8_t> skeleton = SkeletonFile();
    std::vector<int32_t> handles;
    std::vector<uint32_t> palette = std::vector<uint32_t>(kBones);

    explicit Frame(int count) {
        InitModelInstanceTable(count + 8);
        for (int b = 0; b < kBones; ++b) palette[size_t(b)] = uint32_t(b);
        for (int i = 0; i < count; ++i) {
            const int32_t h = CreateModelInstance();
            ModelInstanceRecord* r = ResolveModelInstance(h);
            StoreModelFlags(r, 0);
            r->scale = {1, 1, 1, 1};
            r->forward = {1, 0, 0, 0};
            r->up = {0, 1, 0, 0};
            r->animation.boneNamesSize = kSkinBindingHeadBytes + kBones * kSkinBoneEntryBytes;
            r->animation.boneNames = new uint8_t[r->animation.boneNamesSize]();
            StoreLE32(r->animation.boneNames + 4, kBones);
            for (int b = 0; b < kBones; ++b) {
                const std::string name = "bone" + std::to_string(b);
                std::memcpy(r->animation.boneNames + kSkinBindingHeadBytes + b * kSkinBoneEntryBytes, name.data(),
                            name.size());
            }
            PublishModelInstance(h);
            if (i == 0) {
                const ModelAnimIndex index =
                    CreateSceneAnimState(skeleton.data(), uint32_t(skeleton.size()), "bench.csf", 1);
                SetAnimationInstanceWord(index, h);
                StoreLE32(r->animation.boneNames, uint32_t(index));
                InitModelInstanceAnimation(h);
                AddModelAnimation(h, Cycle(0));
                AddModelAnimation(h, Cycle(1));
            } else {
                CloneModelAnimState(h, handles[0]);
            }
            handles.push_back(h);
        }
        for (size_t i = 0; i < handles.size(); ++i) {
            PlayModelAnimation(handles[i], 1, 0.0f);
            KinMixer* mixer = GetModelAnimationPlayer(handles[i]);
            mixer->startCycle(1, 0.0f);
            mixer->advance(0.0f);
            mixer->stopCycle(0, 10.0f);  // a long cross-fade: both cycles blend every frame
            mixer->time = 0.01f * float(i % 100);
        }
    }
    ~Frame() {
        DestroyModelAnimTable();
        ResetSkeletonCache();
        FreeModelInstanceTable();
    }
};

Frame* g_frame = nullptr;

// One instance's frame: pose, palette and bounds.
void AnimateOne(int32_t handle) {
    UpdateModelInstancePose(handle, 1.0f);
    Matrix4 matrices[kBones];
    uint32_t bytes = 0;
    const uint8_t* binding = GetModelSkinBinding(handle, &bytes);
    FillSkinPaletteFromList(binding, bytes, kBones, g_frame->palette.data(), matrices);
    Vec4 sphere, rectangle;
    GetModelAnimBounds(sphere, handle, rectangle);
    benchmark::DoNotOptimize(matrices[kBones - 1]);
    benchmark::DoNotOptimize(sphere);
}

void AnimateTask(int, uintptr_t user) { AnimateOne(int32_t(user)); }

KSLTaskList& BenchList() {
    static KSLTaskList list("AnimStateBench", kModelAnimStateCount, 0, 1);
    return list;
}

void Rewind(Frame& frame) {
    for (int32_t h : frame.handles) {
        KinMixer* mixer = GetModelAnimationPlayer(h);
        if (mixer->time >= mixer->duration - 0.05f) mixer->time = 0.0f;
    }
}

void BM_UpdateModelInstancePose(benchmark::State& state) {
    const int count = int(state.range(0));
    KSLTaskScheduler::StartWorkers();
    Frame frame(count);
    g_frame = &frame;
    double workerSeconds = 0.0, oneSeconds = 0.0;
    for (auto _ : state) {
        Rewind(frame);
        auto start = std::chrono::steady_clock::now();
        for (int32_t h : frame.handles) BenchList().Push(AnimateTask, uintptr_t(uint32_t(h)));
        BenchList().Wait();
        auto mid = std::chrono::steady_clock::now();
        Rewind(frame);
        for (int32_t h : frame.handles) AnimateOne(h);
        auto end = std::chrono::steady_clock::now();
        workerSeconds += std::chrono::duration<double>(mid - start).count();
        oneSeconds += std::chrono::duration<double>(end - mid).count();
    }
    g_frame = nullptr;
    const double frames = double(state.iterations());
    state.counters["workers"] = benchmark::Counter(KSLTaskScheduler::WorkerCount());
    state.counters["us_per_instance"] = benchmark::Counter(workerSeconds / frames / count * 1e6);
    state.counters["ms_per_frame"] = benchmark::Counter(workerSeconds / frames * 1e3);
    state.counters["one_thread_ms_per_frame"] = benchmark::Counter(oneSeconds / frames * 1e3);
    state.counters["scaling_ratio"] = benchmark::Counter(workerSeconds > 0 ? oneSeconds / workerSeconds : 0.0);
}
BENCHMARK(BM_UpdateModelInstancePose)->Arg(100)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
