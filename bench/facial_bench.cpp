// The facial step of three faces on the demo's facial files: each face's graph is stepped and its 74 face bones
// move the body's (a body carrying all 74 below its head). The path is FacialBehaviour::update, whose bone pairs
// are found once and whose poses come from the thread's scratch; the baseline steps the same graphs with no body
// and then transfers the face by a plain loop that finds every body bone by case-blind name and allocates its
// poses from the heap at every step. The bodies both make are checked equal before timing.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/core/file_layer.h"
#include "bench/bench_timing.h"
#include "character/facial_behaviour.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_object.h"
#include "platform/behaviour/bhv_skeleton.h"

namespace {

constexpr int kFaces = 3;
constexpr float kDt = 1.0f / 30.0f;
constexpr char kFolder[] = "havokbehaviour\\Marra_Facial";

bool SameCaseBlind(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The biped of the player's body file with every face bone of the facial skeleton (not yet in it) below its head.
BhvSkeleton BodyWithEveryFaceBone(const BhvSkeleton& body, const BhvSkeleton& face) {
    BhvSkeleton s = body;
    const int16_t head = s.FindBone("Bip01 Head");
    for (int32_t i = 0; i < face.BoneCount(); ++i) {
        const std::string& name = face.boneNames[size_t(i)];
        if (!IsFaceBoneName(name.c_str()) || s.FindBone(name.c_str()) >= 0) continue;
        s.boneNames.push_back(name);
        s.parentIndices.push_back(head);
        s.referencePose.push_back(face.referencePose[size_t(i)]);
    }
    return s;
}

// The plain transfer: names searched and poses allocated every step.
void PlainTransfer(const FacialBehaviour& f, const BhvSkeleton& body, std::vector<BhvQsTransform>& P) {
    const BhvSkeleton& face = *f.skeleton();
    const int32_t n = face.BoneCount();
    int32_t faceSpine = 0, bodySpine = 0;
    for (int32_t i = 0; i < n; ++i)
        if (SameCaseBlind(face.boneNames[size_t(i)], "Bip01 Spine2")) faceSpine = i;
    for (int32_t j = 0; j < body.BoneCount(); ++j)
        if (SameCaseBlind(body.boneNames[size_t(j)], "Bip01 Spine2")) bodySpine = j;
    std::vector<BhvQsTransform> F(static_cast<size_t>(n)), R(static_cast<size_t>(n));
    const BhvQsTransform* local = f.output->Pose();
    for (int32_t i = 0; i < n; ++i) {
        const int16_t p = face.parentIndices[size_t(i)];
        BhvQsTransform l = local[i];
        l.rotation = BhvQuatNormalize(l.rotation);
        F[size_t(i)] = i == faceSpine ? P[size_t(bodySpine)] : p < 0 ? l : BhvCompose(F[size_t(p)], l);
        const BhvQsTransform& r = face.referencePose[size_t(i)];
        R[size_t(i)] = i == faceSpine ? P[size_t(bodySpine)] : p < 0 ? r : BhvCompose(R[size_t(p)], r);
    }
    for (int32_t i = 0; i < n; ++i) {
        if (i == faceSpine || !IsFaceBoneName(face.boneNames[size_t(i)].c_str())) continue;
        for (int32_t j = 0; j < body.BoneCount(); ++j)
            if (SameCaseBlind(body.boneNames[size_t(j)], face.boneNames[size_t(i)]))
                P[size_t(j)] = BhvCompose(P[size_t(j)], BhvComposeInverse(R[size_t(i)], F[size_t(i)]));
    }
}

struct Faces {
    FacialBehaviour path[kFaces], baseline[kFaces];
    std::vector<BhvQsTransform> reference, pathPose[kFaces], basePose[kFaces];
};

void BM_FacialUpdateOfThreeFaces(benchmark::State& state) {
    BhvRegisterBuiltInClasses();
    SetDataRoot(QENTARA_DEMO_DIR);
    SetFacialAnimationDirectory("havokbehaviour\\animationpool\\marra_dovra_facial", 0);
    BhvRef<BhvResource> bodyFile = BhvLoader::Get().Load("havokbehaviour\\marra_m\\characters\\marra06_skeleton_WN.hkx");
    auto faces = std::make_unique<Faces>();
    for (int k = 0; k < kFaces; ++k)
        for (FacialBehaviour* f : {&faces->path[k], &faces->baseline[k]}) {
            f->kind = 0;
            f->setup(kFolder, "Marra_Facial.hkx", "Characters\\Marra_Skeleton_Facial.hkx", Vec4{0, 0, 1, 0});
            SendBehaviourEventOnce(*f, k == 0 ? kFacialEventTest : k, nullptr);
            f->dispatchEvents();
        }
    if (!bodyFile || !faces->path[0].graph) {
        state.SkipWithError("the demo's facial and body files did not load");
        return;
    }
    const BhvSkeleton body = BodyWithEveryFaceBone(*bodyFile->FindObject<BhvSkeleton>(), *faces->path[0].skeleton());
    const BhvPose reference(&body);
    faces->reference = reference.ModelPose();
    const auto path = [&] {
        for (int k = 0; k < kFaces; ++k) {
            faces->pathPose[k] = faces->reference;
            faces->path[k].update(&body, faces->pathPose[k].data(), body.BoneCount(), kDt);
            faces->path[k].dispatchEvents();
        }
    };
    const auto baseline = [&] {
        for (int k = 0; k < kFaces; ++k) {
            faces->basePose[k] = faces->reference;
            faces->baseline[k].update(nullptr, nullptr, 0, kDt);
            faces->baseline[k].dispatchEvents();
            PlainTransfer(faces->baseline[k], body, faces->basePose[k]);
        }
    };
    // Pairs found by the first update; then both move the same bones the same way.
    path();
    baseline();
    path();
    baseline();
    for (int k = 0; k < kFaces; ++k)
        for (size_t b = 0; b < faces->reference.size(); ++b)
            for (const float* p : {&faces->pathPose[k][b].translation.x, &faces->pathPose[k][b].rotation.x}) {
                const float* q = p == &faces->pathPose[k][b].translation.x ? &faces->basePose[k][b].translation.x
                                                                            : &faces->basePose[k][b].rotation.x;
                for (int c = 0; c < 3; ++c)
                    if (std::fabs(p[c] - q[c]) > 1e-4f) {
                        state.SkipWithError("the plain transfer moved the body differently");
                        return;
                    }
            }
    state.counters["pairs"] = double(faces->path[0].pairCount);
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(state, path, baseline);
    state.counters["ratio_to_plain_transfer"] = s.Ratio();
    std::printf("facial update of %d faces, %u face bones each: ratio to the plain transfer %.3f\n", kFaces,
                unsigned(faces->path[0].pairCount), s.Ratio());
}
BENCHMARK(BM_FacialUpdateOfThreeFaces)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
