// One behaviour step of the player hanging in "Climb_Idle" under a lip (a grab body 1.125 above her root, 0.525
// ahead, as the hang holds her): the whole character step with the climbing nodes of the traversal set-up (the
// climb target sensor and its probes, the spring, the water force, the positioners and the hang predicates)
// against the same step of a player whose graphs were bound without the set-up. The ratio is what the climbing
// nodes add to the hanging step.
#include <benchmark/benchmark.h>

#include <chrono>

#include "tests/support/climb/ledge_scene.h"

namespace {

// A floor, a wall whose face is y = 0.525 and a grab body on its top edge, with the player caught on it: the lip
// at the hang's height, so the catch moves her neither up nor down.
struct HangScene : LedgeScene {
    explicit HangScene(bool traversal) {
        PhysicsWriteScope lock;
        FixedBox(MakeVec3(0, 0, -0.5f), MakeVec3(20, 20, 0.5f));
        FixedBox(MakeVec3(0, 1.025f, 0.5675f), MakeVec3(3, 0.5f, 0.5675f));
        Lip(MakeVec3(0.0f, 0.525f, 1.125f));
        CatchWithPlayer(Vec4{0.0f, 0.0f, 0.0f, 0.0f}, 1.125f, traversal);
    }
    // The character's step, timed; the world's step after it is not.
    double Step() {
        PhysicsWriteScope lock;
        const auto start = std::chrono::steady_clock::now();
        character->PhysicsStep(input);
        const auto end = std::chrono::steady_clock::now();
        world->Step(kStep);
        return std::chrono::duration<double>(end - start).count();
    }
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
