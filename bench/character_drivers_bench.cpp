// The behaviour drivers of the player's graph set over 10,000 recorded step inputs: the player on a floor takes one
// whole character step per input, as the physics step runs it, with the drivers' part timed apart. The baseline is
// the same step with the drivers left out (feed, graph update and generate, ragdoll, motion, events, state); the
// ratio is what the whole step costs over it, and the share is the drivers' part of the whole.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/core/file_layer.h"
#include "bench/bench_marra_on_floor.h"
#include "camera/camera_maths.h"
#include "character/character_controller.h"
#include "character/character_loader.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_object.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"

namespace {

constexpr float kStep = 1.0f / 30.0f;
constexpr int kRecordedInputs = 10000;

// A recorded session of stick and button input: stretches of walking, jogging, turning about, crouching, rolling
// and standing, each a few seconds long, from a fixed seed.
std::vector<CharacterStepInput> RecordInputs() {
    std::vector<CharacterStepInput> inputs(kRecordedInputs);
    uint32_t seed = 180673u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    float up = 0.0f, right = 0.0f;
    int32_t left = 0;
    for (CharacterStepInput& in : inputs) {
        in.cameraForward[1] = 1.0f;
        in.cameraRight[0] = 1.0f;
        in.aimDirection = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        in.getUpRequest = 1;
        if (left-- <= 0) {
            left = 30 + int32_t(next() % 90);
            switch (next() % 5) {
            case 0: up = 0.0f, right = 0.0f; break;              // stand
            case 1: up = 0.5f, right = 0.0f; break;              // walk
            case 2: up = 1.0f, right = 0.0f; break;              // jog
            case 3: up = -up, right = -right; break;             // turn about
            default: up = 0.6f, right = up > 0.0f ? 0.6f : -0.6f;  // a diagonal
            }
        }
        in.stickUp = up;
        in.stickRight = right;
        in.crouchInput = next() % 200 == 0 ? 1 : 0;
        in.rollInput = next() % 300 == 0 ? 1 : 0;
        in.sneakInput = next() % 250 == 0 ? 1 : 0;
    }
    return inputs;
}

struct Scene : MarraOnFloor {
    Scene() {
        if (Made()) inputs = RecordInputs();
    }

    // One character step on the next recorded input, as PhysicsStep runs it, with the drivers timed apart (or
    // left out); the world's step after it is not timed.
    void Step(bool drivers, double& whole, double& driving) {
        CharacterController& c = *character;
        CharacterStepInput in = inputs[next];
        next = (next + 1) % inputs.size();
        PhysicsWriteScope lock;
        WriteNoWaterInput(c, in);
        const auto t0 = std::chrono::steady_clock::now();
        in.stepTime = kStep;
        c.FeedBehaviourInputs(in);
        c.UpdateLookAtTarget();
        const auto t1 = std::chrono::steady_clock::now();
        if (drivers) c.RunBehaviourDrivers(in, kStep);
        const auto t2 = std::chrono::steady_clock::now();
        c.previousWorldFromModel = c.behaviourCharacter.worldFromModel;
        c.UpdateBehaviourGraph(kStep);  // makes the generator output on the first step
        if (BhvRagdollDriver* driver = c.behaviourCharacter.ragdollDriver) driver->PreGenerate(*c.behaviourContext);
        c.behaviourGraph->Generate(*c.behaviourContext, *c.generatorOutput, true, 0.0f, false);
        c.FinishPhysicsStep(kStep, in);
        const auto t3 = std::chrono::steady_clock::now();
        world->Step(kStep);
        whole += std::chrono::duration<double>(t3 - t0).count();
        driving += std::chrono::duration<double>(t2 - t1).count();
    }

    std::vector<CharacterStepInput> inputs;
    size_t next = 0;
};

void BM_PlayerDriversOverRecordedInputs(benchmark::State& state) {
    static Scene scene;
    if (!scene.Made()) {
        state.SkipWithError("the player's files are not in the build's behaviour data");
        return;
    }
    double whole = 0.0, driving = 0.0, bare = 0.0, unused = 0.0;
    int64_t steps = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRecordedInputs; ++i) scene.Step(true, whole, driving);
        for (int i = 0; i < kRecordedInputs; ++i) scene.Step(false, bare, unused);
        steps += kRecordedInputs;
    }
    const double per = 1e6 / double(steps);
    state.counters["us_per_step"] = benchmark::Counter(whole * per);
    state.counters["us_of_drivers_per_step"] = benchmark::Counter(driving * per);
    state.counters["us_per_step_without_drivers"] = benchmark::Counter(bare * per);
    state.counters["ratio_to_step_without_drivers"] = benchmark::Counter(bare > 0.0 ? whole / bare : 0.0);
    state.counters["drivers_share_of_step"] = benchmark::Counter(whole > 0.0 ? driving / whole : 0.0);
}
BENCHMARK(BM_PlayerDriversOverRecordedInputs)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
