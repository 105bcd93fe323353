// One behaviour step of the player hanging in "Climb_Idle" under a lip (a grab body 1.125 above her root, 0.525
// ahead, as the hang holds her): the whole character step with the climbing nodes of the traversal set-up (the
// climb target sensor and its probes, the spring, the water force, the positioners and the hang predicates)
// against the same step of a player whose graphs were bound without the set-up. The ratio is what the climbing
// nodes add to the hanging step.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "app/core/file_layer.h"
#include "camera/camera_maths.h"
#include "character/behaviour_node_hooks.h"
#include "character/character_controller.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "climb/traversal_setup.h"
#include "platform/behaviour/bhv_object.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"

namespace {

constexpr float kStep = 1.0f / 30.0f;
constexpr int32_t kClimbIdle = 214;
constexpr int32_t kEventClimb = 205;
constexpr int32_t kVarClimbHeight = 113;  // the catch height (the game's variable 114)

void WithTraversal(CharacterController& c) { SetupPlayerTraversalGraphs(c); }

PhysRigidBody* FixedBox(PhysWorld* world, const Vec3& at, const Vec3& half, uint32_t filter) {
    PhysBodyDesc d;
    d.shape = PhysCreateBox(half, 0.0f);
    d.position = at;
    d.motion = kPhysMotionFixed;
    d.filterInfo = filter;
    PhysRigidBody* body = PhysRigidBody::Create(d);
    d.shape->Release();
    world->AddBody(body);
    return body;
}

// A floor, a wall whose face is y = 0.525 and a grab body on its top edge, with the player caught on it.
struct HangScene {
    explicit HangScene(bool traversal) {
        BhvRegisterBuiltInClasses();
        SetDataRoot(QENTARA_DEMO_DIR);
        CharacterController::SmoothCriticallyDamped = SmoothCD;
        world = PhysWorld::Create(PhysWorldSettings{});
        CreateCollisionFilter(world)->Release();
        PhysicsWriteScope lock;
        floor = FixedBox(world, MakeVec3(0, 0, -0.5f), MakeVec3(20, 20, 0.5f), 0);
        wall = FixedBox(world, MakeVec3(0, 1.025f, 0.5675f), MakeVec3(3, 0.5f, 0.5675f), 0);
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(0.02f, 0.02f, 0.02f), 0.0f);
        d.motion = kPhysMotionFixed;
        d.position = MakeVec3(0.0f, 0.525f, 1.125f);
        d.rotation = Vec4{0.0f, -0.7071068f, 0.0f, 0.7071068f};
        d.filterInfo = 9;
        lip = PhysRigidBody::Create(d);
        d.shape->Release();
        for (uint32_t key : {102u, 104u, 106u}) lip->AddProperty(key, PhysPropertyValue(1));
        world->AddBody(lip);

        auto& hook = g_CharacterBehaviourHooks.traversalSetUp;
        auto* const saved = hook;
        hook = traversal ? WithTraversal : nullptr;
        SetAnimationPoolFolder("havokbehaviour\\animationpool\\marra_dovra", 0);
        const Vec4 at{0.0f, 0.0f, 0.0f, 0.0f};
        character = std::make_unique<CharacterController>(world, "havokbehaviour\\marra_m", "Qenta_Main.hkx",
                                                          "characters\\Marra06_Skeleton.hkx",
                                                          "characters\\Marra06_Ragdoll.hkx", 3, nullptr,
                                                          kGraphSetPlayer, 0, at);
        hook = saved;
        if (!character->IsSetUp()) return;
        character->AddToWorld();
        character->Reset(0.0f, at);
        input.cameraForward[1] = 1.0f;
        input.cameraRight[0] = 1.0f;
        // Caught with the lip at the hang's height: the catch moves her neither up nor down.
        for (int i = 0; i < 10; ++i) Step();
        character->SetVariableFloat(kVarClimbHeight, 1.125f);
        character->RequestEvent(kEventClimb);
        for (int i = 0; i < 60; ++i) Step();
    }
    ~HangScene() {
        {
            PhysicsWriteScope lock;
            if (character) character->RemoveFromWorld();
            character.reset();
            for (PhysRigidBody* b : {floor, wall, lip}) {
                world->RemoveBody(b);
                b->Release();
            }
        }
        PhysWorld::Destroy(world);
    }
    HangScene(const HangScene&) = delete;
    HangScene& operator=(const HangScene&) = delete;

    bool Hanging() const { return character && character->IsSetUp() && character->currentState == kClimbIdle; }
    // The character's step, timed; the world's step after it is not.
    double Step() {
        PhysicsWriteScope lock;
        const auto start = std::chrono::steady_clock::now();
        character->PhysicsStep(input);
        const auto end = std::chrono::steady_clock::now();
        world->Step(kStep);
        return std::chrono::duration<double>(end - start).count();
    }

    PhysWorld* world = nullptr;
    PhysRigidBody* floor = nullptr;
    PhysRigidBody* wall = nullptr;
    PhysRigidBody* lip = nullptr;
    std::unique_ptr<CharacterController> character;
    CharacterStepInput input{};
};

void BM_ClimbIdleStep(benchmark::State& state) {
    static HangScene climbing(true);
    static HangScene bare(false);
    if (!climbing.Hanging() || !bare.Hanging()) {
        state.SkipWithError("the player does not hang in Climb_Idle (no behaviour data, or the hang let go)");
        return;
    }
    double climbSeconds = 0.0, bareSeconds = 0.0;
    int64_t steps = 0;
    for (auto _ : state) {
        climbSeconds += climbing.Step();
        bareSeconds += bare.Step();
        ++steps;
    }
    if (!climbing.Hanging() || !bare.Hanging()) {
        state.SkipWithError("the hang let go during the run");
        return;
    }
    state.counters["us_per_hanging_step"] = benchmark::Counter(climbSeconds * 1e6 / double(steps));
    state.counters["us_per_bare_step"] = benchmark::Counter(bareSeconds * 1e6 / double(steps));
    state.counters["ratio_to_bare"] = benchmark::Counter(bareSeconds > 0 ? climbSeconds / bareSeconds : 0.0);
}
BENCHMARK(BM_ClimbIdleStep)->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
