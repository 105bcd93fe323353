// One physics step's character pass for the player and sixteen soldiers standing on a floor: each
// character's PhysicsStep (inputs, graph update and generate, ragdoll drive, proxy integration,
// state update). The baseline does for the same characters what a bare animated capsule would:
// samples one bound clip of the character's graph on its skeleton and sweeps its proxy shape once
// through the same world. The ratio is what the whole character step costs over that.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "app/core/file_layer.h"
#include "character/character_controller.h"
#include "physics/physics_lock.h"
#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_object.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"

namespace {

constexpr float kStep = 1.0f / 30.0f;
constexpr int kSoldiers = 16;
constexpr int32_t kSoldierPool = 2;

struct Character {
    std::unique_ptr<CharacterController> controller;
    CharacterStepInput input{};
    const BhvAnimationBinding* clip = nullptr;
    const BhvSkeleton* skeleton = nullptr;
    std::vector<BhvQsTransform> pose;
};

struct Scene {
    Scene() {
        BhvRegisterBuiltInClasses();
        SetDataRoot(QENTARA_DEMO_DIR);
        world = PhysWorld::Create(PhysWorldSettings{});
        PhysicsWriteScope lock;
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(40.0f, 40.0f, 0.5f), 0.0f);
        d.position = MakeVec3(0.0f, 0.0f, -0.5f);
        d.motion = kPhysMotionFixed;
        floor = PhysRigidBody::Create(d);
        d.shape->Release();
        world->AddBody(floor);
        SetAnimationPoolFolder("havokbehaviour\\animationpool\\marra_dovra", 0);
        Add("havokbehaviour\\marra_m", "Qenta_Main.hkx", "characters\\Marra06_Skeleton.hkx",
            "characters\\Marra06_Ragdoll.hkx", kGraphSetPlayer, 0, Vec4{0.0f, 0.0f, 0.0f, 0.0f});
        SetAnimationPoolFolder("havokbehaviour\\animationpool\\cindr_eng_shotgun", kSoldierPool);
        for (int i = 0; i < kSoldiers; ++i)
            Add("havokbehaviour\\Terrorist_SG", "Terrorist", "characters\\Terrorist_Ragdoll_v02.hkx",
                "characters\\Terrorist_Ragdoll_v02.hkx", kGraphSetTerrorist, kSoldierPool,
                Vec4{float(i % 4) * 4.0f - 6.0f, float(i / 4) * 4.0f + 4.0f, 0.0f, 0.0f});
    }
    ~Scene() {
        {
            PhysicsWriteScope lock;
            for (Character& c : characters) c.controller->RemoveFromWorld();
            characters.clear();
            world->RemoveBody(floor);
            floor->Release();
        }
        PhysWorld::Destroy(world);
    }

    void Add(const char* folder, const char* file, const char* skeletonFile, const char* ragdollFile, int32_t set,
             int32_t pool, const Vec4& at) {
        Character c;
        c.controller = std::make_unique<CharacterController>(world, folder, file, skeletonFile, ragdollFile, 3, nullptr,
                                                             set, pool, at);
        if (!c.controller->IsSetUp()) return;
        c.controller->AddToWorld();
        c.controller->Reset(0.0f, at);
        c.input.cameraForward[1] = 1.0f;
        c.input.cameraRight[0] = 1.0f;
        c.input.getUpRequest = 1;
        const BhvCharacterSetup* setup = c.controller->behaviourCharacter.Setup();
        c.skeleton = setup ? setup->animationSkeleton.Get() : nullptr;
        std::vector<BhvClipGenerator*> clips;
        if (BhvGraph* g = c.controller->behaviourGraph; g && g->RootGenerator())
            BhvGraph::CollectNodesOfClass(g->RootGenerator(), clips);
        for (BhvClipGenerator* clip : clips)
            if (clip->animationControl && clip->animationControl->binding) {
                c.clip = clip->animationControl->binding.Get();
                break;
            }
        if (!c.skeleton || !c.clip) return;
        c.pose.resize(size_t(c.skeleton->BoneCount()));
        characters.push_back(std::move(c));
    }

    // The character pass of one step; the world's step after it is not timed.
    double StepCharacters(int64_t& stepped) {
        PhysicsWriteScope lock;
        const auto start = std::chrono::steady_clock::now();
        for (Character& c : characters) stepped += c.controller->PhysicsStep(c.input);
        const auto end = std::chrono::steady_clock::now();
        world->Step(kStep);
        return std::chrono::duration<double>(end - start).count();
    }

    // One clip sampled on each character's skeleton and one sweep of its proxy shape.
    double SampleAndSweep(int64_t& hits) {
        PhysicsReadScope lock;
        time += kStep;
        const auto start = std::chrono::steady_clock::now();
        for (Character& c : characters) {
            BhvSampleBinding(*c.clip, *c.skeleton, time, c.pose.data());
            PhysSimpleShapePhantom* phantom = c.controller->proxyPhantom;
            const PhysTransform from = phantom->GetTransform();
            const Vec3 to = MakeVec3(from.position.x + 0.05f, from.position.y, from.position.z - 0.02f);
            PhysCastHit hit{};
            hits += world->LinearCast(phantom->Shape(), from, to, phantom->GetCollisionFilterInfo(), &hit);
        }
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(characters.front().pose.data());
        return std::chrono::duration<double>(end - start).count();
    }

    PhysWorld* world = nullptr;
    PhysRigidBody* floor = nullptr;
    std::vector<Character> characters;
    float time = 0.0f;
};

void BM_CharacterStepPlayerAndSixteenSoldiers(benchmark::State& state) {
    static Scene scene;
    const int64_t count = int64_t(scene.characters.size());
    if (count != kSoldiers + 1 || !scene.characters.front().controller->proxyPhantom) {
        state.SkipWithError("the characters' files are not in the build's behaviour data");
        return;
    }
    double stepSeconds = 0.0, baseSeconds = 0.0;
    int64_t stepped = 0, hits = 0, rounds = 0;
    for (auto _ : state) {
        stepSeconds += scene.StepCharacters(stepped);
        baseSeconds += scene.SampleAndSweep(hits);
        ++rounds;
    }
    if (stepped != rounds * count) {
        state.SkipWithError("a character's step did not run");
        return;
    }
    benchmark::DoNotOptimize(hits);
    const double per = 1e6 / double(rounds * count);
    state.counters["us_per_character_step"] = benchmark::Counter(stepSeconds * per);
    state.counters["us_per_character_clip_and_sweep"] = benchmark::Counter(baseSeconds * per);
    state.counters["ratio_to_clip_and_sweep"] = benchmark::Counter(baseSeconds > 0 ? stepSeconds / baseSeconds : 0.0);
}
BENCHMARK(BM_CharacterStepPlayerAndSixteenSoldiers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
