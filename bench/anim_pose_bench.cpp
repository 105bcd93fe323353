// Posing 512 instances of a 60-bone skeleton from two cross-fading cycles, per instance, against
// sampling the same keys into a plain array of bone poses (the ratio counter). The sampling is part of posing,
// so the baseline cannot lose: the ratio is what blending and the pose tree cost on top.
#include "anim/anim_file_writer.h"
#include "anim/coremodel.h"
#include "anim/coreskeleton.h"
#include "anim/loader.h"
#include "anim/mixer.h"
#include "anim/model.h"
#include "anim/skeleton.h"
#include "app/core/byte_io.h"
#include "bench/bench_anim_figure.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kBones = 60;
constexpr int kInstances = 512;
constexpr int kKeys = 31;

struct Scene {
    KinCoreSkeleton* skeleton = nullptr;
    KinCoreModel core;
    KinCoreAnimation animations[2];
    std::vector<std::unique_ptr<KinModel>> models;

    Scene() {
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
        for (int i = 0; i < kInstances; ++i) {
            auto model = std::make_unique<KinModel>();
            model->create(&core);
            model->mixer->startCycle(0, 0.0f);
            model->mixer->startCycle(1, 0.0f);
            model->update(0.0f, false);
            model->mixer->stopCycle(0, 10.0f);
            models.push_back(std::move(model));
        }
    }
    ~Scene() {
        models.clear();
        for (auto& a : animations) a.releaseTracks();
        core.dropSkeleton();
        delete skeleton;
    }
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

// The baseline: the same keys sampled into a plain array, no hierarchy and no blending.
double SampleIntoArray(Scene& scene, float t, std::vector<KinVector>& positions, std::vector<KinQuaternion>& rotations) {
    double sum = 0.0;
    for (int i = 0; i < kInstances; ++i)
        for (const KinCoreAnimation& a : scene.animations)
            for (KinCoreBaseTrack* track = a.firstTrack; track; track = track->next) {
                track->sampleAt(t * a.duration * 0.5f, positions[size_t(track->bone)], rotations[size_t(track->bone)]);
                sum += double(rotations[size_t(track->bone)].w);
            }
    return sum;
}

void BM_PoseInstances(benchmark::State& state) {
    Scene& scene = GetScene();
    std::vector<KinVector> positions(kBones);
    std::vector<KinQuaternion> rotations(kBones);
    double baselineSeconds = 0.0, poseSeconds = 0.0;
    float t = 0.0f;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (auto& model : scene.models) {
            model->mixer->time = t;
            model->mixer->poseSkeleton(false);
        }
        auto mid = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(SampleIntoArray(scene, t, positions, rotations));
        auto end = std::chrono::steady_clock::now();
        poseSeconds += std::chrono::duration<double>(mid - start).count();
        baselineSeconds += std::chrono::duration<double>(end - mid).count();
        t = t > 1.9f ? 0.0f : t + 0.033f;
        benchmark::DoNotOptimize(scene.models[0]->skeleton->bones[kBones - 1]->translationAbsolute);
    }
    const double iterations = double(state.iterations());
    state.counters["us_per_instance"] = benchmark::Counter(poseSeconds / iterations / kInstances * 1e6);
    state.counters["baseline_us_per_instance"] = benchmark::Counter(baselineSeconds / iterations / kInstances * 1e6);
    state.counters["ratio_to_sampling"] = benchmark::Counter(baselineSeconds > 0 ? poseSeconds / baselineSeconds : 0.0);
}
BENCHMARK(BM_PoseInstances)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
