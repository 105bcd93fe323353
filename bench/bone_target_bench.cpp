// The bone-relative target of the game's behaviour nodes: 1,000 targets a step over modes 0-3, on the root and on
// the bones of a 20-bone chain taken from the generated pose, with the stick, camera and offset rules.
//   BoneTargets: "ratio_to_direct" is getTargetTransform's time over that of computing the same bone positions,
//   offsets and directions directly from the pose (parents walked, no variable look-ups, no validity rules).
//   Ragdoll-body bones are not in this bench: it has no physics world.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "hkAbi/behaviour_variables.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_bases.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "platform/behaviour/bhv_transform.h"

namespace {

constexpr int32_t kBones = 20;
constexpr int32_t kTargets = 1000;

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string Name(int32_t index) { return "Var_" + std::to_string(index); }

// A character whose graph holds the stick and camera variables, over a chain skeleton.
struct Rig {
    Rig() : output(kBones, 0, 0, 0, 0, 0) {
        graph = BhvMake<BhvGraph>();
        for (int32_t id : {kBhvVarStickX, kBhvVarStickY, kBhvVarCameraX, kBhvVarCameraX + 1, kBhvVarCameraX + 2})
            graph->Data().AddVariable(Name(id).c_str(), kBhvVariableFloat, 0);
        for (int32_t i = 0; i < 200; ++i) names.Append(Name(i));
        graph->Link(nullptr, &names, nullptr);
        character.SetBehavior(graph.Get());
        character.setup = BhvMake<BhvCharacterSetup>();
        character.setup->characterData = BhvMake<BhvCharacterData>();
        BhvRef<BhvSkeleton> skeleton = BhvMake<BhvSkeleton>();
        for (int32_t i = 0; i < kBones; ++i) {
            skeleton->boneNames.push_back(Name(i));
            skeleton->parentIndices.push_back(int16_t(i - 1));
        }
        skeleton->referencePose.resize(kBones);
        character.setup->animationSkeleton = skeleton;
        output.ClearForStep();
        const float h = std::sqrt(0.5f);
        for (int32_t b = 0; b < kBones; ++b) {
            output.Pose()[b].translation = Vec4{0.0f, 0.1f, 0.02f * float(b % 3), 0.0f};
            output.Pose()[b].rotation = b % 5 == 0 ? Vec4{0.0f, 0.0f, 0.0998f, 0.995f} : Vec4{0, 0, 0, 1};
        }
        output.MarkWritten(BhvGeneratorOutput::kTrackPose);
        output.WorldFromModel().translation = Vec4{3.0f, -2.0f, 0.5f, 0.0f};
        output.WorldFromModel().rotation = Vec4{0.0f, 0.0f, h, h};
        context = character.MakeContext(nullptr);
        hkABIBehavUtils::setVariableFloat(kBhvVarStickX, context, 0.6f);
        hkABIBehavUtils::setVariableFloat(kBhvVarStickY, context, -0.3f);
        hkABIBehavUtils::setVariableFloat(kBhvVarCameraX + 1, context, 1.0f);
        for (int32_t i = 0; i < kTargets; ++i) {
            hkABIBoneRelTarget t;
            t.mode = uint8_t(i % 4);
            t.bone = int16_t(i % (kBones + 1) - 1);
            t.useAnimatedPose = true;
            t.offset = Vec4{0.1f, 0.0f, 0.3f, 0.0f};
            t.useStickOffset = i % 3 == 0;
            targets.push_back(t);
        }
    }
    BhvNameList names;
    BhvRef<BhvGraph> graph;
    BhvCharacter character;
    BhvGeneratorOutput output;
    BhvContext context;
    std::vector<hkABIBoneRelTarget> targets;
};

Vec4 Add(const Vec4& a, const Vec4& b) { return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
Vec4 Scale(const Vec4& a, float s) { return Vec4{a.x * s, a.y * s, a.z * s, 0.0f}; }
Vec4 Of(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }

// The same bone positions, offsets and directions straight from the pose.
float Direct(const Rig& r) {
    const BhvQsTransform& world = r.output.WorldFromModel();
    const Vec4 forward = Of(BhvQuatRotate(world.rotation, MakeVec3(0, 1, 0)));
    const Vec4 up = Of(BhvQuatRotate(world.rotation, MakeVec3(0, 0, 1)));
    const Vec4 right = Of(BhvQuatRotate(world.rotation, MakeVec3(1, 0, 0)));
    float sum = 0.0f;
    for (const hkABIBoneRelTarget& t : r.targets) {
        BhvQsTransform bone = world;
        if (t.bone >= 0) {
            BhvQsTransform model = r.output.Pose()[t.bone];
            for (int32_t b = t.bone - 1; b >= 0; --b) model = BhvCompose(r.output.Pose()[b], model);
            bone = BhvCompose(world, model);
        }
        Vec4 p = Add(bone.translation, Add(Scale(forward, t.offset.x), Add(Scale(right, t.offset.y), Scale(up, t.offset.z))));
        if (t.useStickOffset) p = Add(p, Add(Scale(up, 0.6f), Scale(right, -0.3f)));
        const Vec4 d = t.mode == 2 ? Add(Scale(up, 0.6f), Scale(right, -0.3f))
                                   : Of(BhvQuatRotate(world.rotation, MakeVec3(t.axis.x, t.axis.y, t.axis.z)));
        sum += p.x + d.y;
    }
    return sum;
}

void BM_BoneTargets(benchmark::State& state) {
    Rig rig;
    double targetSeconds = 0, directSeconds = 0;
    float sink = 0.0f;
    int64_t valid = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (const hkABIBoneRelTarget& t : rig.targets) {
            const hkABIBoneRelTarget::Result res = t.getTargetTransform(rig.context, rig.output);
            valid += res.valid;
            sink += res.position.x + res.direction.y;
        }
        targetSeconds += Since(t0);
        state.PauseTiming();
        auto t1 = std::chrono::steady_clock::now();
        sink += Direct(rig);
        directSeconds += Since(t1);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(sink);
    benchmark::DoNotOptimize(valid);
    state.counters["valid_share"] = state.iterations() ? double(valid) / double(state.iterations() * kTargets) : 0.0;
    state.counters["us_per_step"] = state.iterations() ? targetSeconds / double(state.iterations()) * 1e6 : 0.0;
    state.counters["ratio_to_direct"] = directSeconds > 0 ? targetSeconds / directSeconds : 0.0;
}
BENCHMARK(BM_BoneTargets)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
