// Posing 512 instances of a 60-bone skeleton from two cross-fading cycles, per instance, against
// sampling the same keys into a plain array of bone poses (the ratio counter).
#include "anim/anim_file_writer.h"
#include "anim/coremodel.h"
#include "anim/coreskeleton.h"
#include "anim/loader.h"
#include "anim/mixer.h"
#include "anim/model.h"
#include "anim/skeleton.h"
#include "app/core/byte_io.h"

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

KinQuaternion Turn(float a) { return KinQuaternion{std::sin(a * 0.5f), 0.0f, 0.0f, std::cos(a * 0.5f)}; }

struct Scene {
    KinCoreSkeleton* skeleton = nullptr;
    KinCoreModel core;
    KinCoreAnimation animations[2];
    std::vector<std::unique_ptr<KinModel>> models;

    Scene() {
        std::vector<KinBoneSource> bones;
        for (int i = 0; i < kBones; ++i)
            bones.push_back({"bone" + std::to_string(i), i ? (i - 1) / 2 : -1, MakeVec3(0, 0, 0.1f), QuaternionIdentity()});
        KinCoreSkeleton built;
        BuildSkeletonFromSources(bones, built);
        ByteWriter image;
        WriteSkeletonFile(built, 0, image);
        KinLoader loader;
        skeleton = loader.buildSkeletonFromImage(image.Bytes().data(), image.Size());
        core.initialise();
        core.setSkeleton(skeleton);
        for (int a = 0; a < 2; ++a) {
            KinAnimationSource source;
            source.duration = 1.0f + float(a);
            for (int b = 0; b < kBones; ++b) {
                KinTrackSource track;
                track.type = a ? kTrackCompressed : kTrackPlain;
                track.bone = b;
                for (int k = 0; k < kKeys; ++k) {
                    float t = source.duration * float(k) / float(kKeys - 1);
                    track.keys.push_back(TrackKey{t, MakeVec3(0.01f * k, 0, 0.1f), Turn(0.05f * float(k + b))});
                }
                source.tracks.push_back(track);
            }
            ByteWriter file;
            WriteAnimationFile(source, kAnimationLayoutBlock, file);
            auto* block = new uint8_t[kAnimationArenaBytes + file.Size()];
            std::memcpy(block + kAnimationArenaBytes, file.Bytes().data(), file.Size());
            animations[a].buildFromBlock(block, kAnimationArenaBytes + file.Size(), true, true);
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
