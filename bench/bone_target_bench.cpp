// The bone-relative target of the game's behaviour nodes: 1,000 targets a step over modes 0-3, on the root and on
// the bones of a 20-bone chain, with the stick, camera and offset rules.
//   BoneTargets: the bones taken from the generated pose. "ratio_to_direct" is getTargetTransform's time over
//   that of computing the same bone positions, offsets and directions directly from the pose (parents walked, no
//   variable look-ups, no validity rules).
//   RagdollBoneTargets: the bones taken from the character's ragdoll bodies (one per bone, in a physics world).
//   "ratio_to_direct" as above, the direct form reading each body's transform less its centre offset.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <string>
#include <vector>

#include "hkAbi/behaviour_variables.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_bases.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "platform/behaviour/bhv_transform.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_world.h"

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
    ~Rig() {
        if (ragdoll) ragdoll->RemoveFromWorld();
        if (world) PhysWorld::Destroy(world);
    }
    // The chain's ragdoll: a fixed sphere body on every bone, in a world of its own; every target reads it.
    void UseRagdoll() {
        world = PhysWorld::Create(PhysWorldSettings{});
        ragdoll = BhvMake<BhvRagdollInstance>();
        ragdoll->skeleton = BhvMake<BhvSkeleton>();
        for (int32_t b = 0; b < kBones; ++b) {
            ragdoll->skeleton->boneNames.push_back(Name(b));
            ragdoll->skeleton->parentIndices.push_back(int16_t(b - 1));
            BhvQsTransform t;
            t.translation = Vec4{0.0f, 0.1f, 0.02f * float(b % 3), 0.0f};
            ragdoll->skeleton->referencePose.push_back(t);
            BhvRagdollBody body;
            body.shapeType = kBhvRagdollShapeSphere;
            body.radius = 0.03f;
            body.motionType = kPhysMotionFixed;
            ragdoll->bodies.push_back(body);
            ragdoll->boneToRigidBodyMap.push_back(b);
            if (b == 0) continue;
            BhvRagdollConstraint joint;
            joint.pivotB = Vec4{0.0f, -0.1f, 0.0f, 0.0f};
            joint.coneAngle = 1.0f;
            joint.minLimit = -1.0f;
            joint.maxLimit = 1.0f;
            ragdoll->constraints.push_back(joint);
        }
        if (ragdoll->Build() != 1 || ragdoll->AddToWorld(world) != 1) std::abort();
        driver.SetRagdoll(ragdoll.Get());
        character.ragdollDriver = &driver;
        context = character.MakeContext(world);
        for (hkABIBoneRelTarget& t : targets) t.useAnimatedPose = false;
    }
    BhvNameList names;
    PhysWorld* world = nullptr;
    BhvRef<BhvRagdollInstance> ragdoll;
    BhvRagdollDriver driver;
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

// The same from the ragdoll's bodies: each body's frame less its centre offset.
float DirectFromBodies(Rig& r) {
    const BhvQsTransform& world = r.output.WorldFromModel();
    const Vec4 forward = Of(BhvQuatRotate(world.rotation, MakeVec3(0, 1, 0)));
    const Vec4 up = Of(BhvQuatRotate(world.rotation, MakeVec3(0, 0, 1)));
    const Vec4 right = Of(BhvQuatRotate(world.rotation, MakeVec3(1, 0, 0)));
    float sum = 0.0f;
    for (const hkABIBoneRelTarget& t : r.targets) {
        Vec4 at = world.translation;
        if (t.bone >= 0) {
            const PhysTransform frame = r.ragdoll->RigidBody(t.bone)->GetTransform();
            at = Of(Vec3Sub(frame.position, PhysRotate(frame.rotation, r.ragdoll->BodyCentreOffset(t.bone))));
        }
        Vec4 p = Add(at, Add(Scale(forward, t.offset.x), Add(Scale(right, t.offset.y), Scale(up, t.offset.z))));
        if (t.useStickOffset) p = Add(p, Add(Scale(up, 0.6f), Scale(right, -0.3f)));
        const Vec4 d = t.mode == 2 ? Add(Scale(up, 0.6f), Scale(right, -0.3f))
                                   : Of(BhvQuatRotate(world.rotation, MakeVec3(t.axis.x, t.axis.y, t.axis.z)));
        sum += p.x + d.y;
    }
    return sum;
}

void Run(benchmark::State& state, Rig& rig, float (*direct)(Rig&)) {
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
        sink += direct(rig);
        directSeconds += Since(t1);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(sink);
    benchmark::DoNotOptimize(valid);
    state.counters["valid_share"] = state.iterations() ? double(valid) / double(state.iterations() * kTargets) : 0.0;
    state.counters["us_per_step"] = state.iterations() ? targetSeconds / double(state.iterations()) * 1e6 : 0.0;
    state.counters["ratio_to_direct"] = directSeconds > 0 ? targetSeconds / directSeconds : 0.0;
}

float DirectFromPose(Rig& r) { return Direct(r); }

void BM_BoneTargets(benchmark::State& state) {
    Rig rig;
    Run(state, rig, DirectFromPose);
}
BENCHMARK(BM_BoneTargets)->UseRealTime();

void BM_RagdollBoneTargets(benchmark::State& state) {
    Rig rig;
    rig.UseRagdoll();
    Run(state, rig, DirectFromBodies);
}
BENCHMARK(BM_RagdollBoneTargets)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
