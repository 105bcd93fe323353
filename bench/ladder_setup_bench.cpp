// The player's ladder and teeter set-ups on the authored player graph: loading and binding the graph with both
// set-ups against the same load and binding without them, so the ratio is what the injections add to the graph's
// load (the part of a start of play the player waits for).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/core/console.h"
#include "character/character_controller.h"
#include "climb/ladder_setup.h"
#include "climb/teeter_setup.h"
#include "tests/character/character_test_graphs.h"

namespace {

double LoadSeconds(bool withSetup, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    AuthoredGraph g;
    std::string error;
    ok = LoadAuthoredGraph(kPlayerGraphFile, g, error);
    if (!ok) {
        std::fprintf(stderr, "ladder_setup_bench: %s (build the behaviour data first)\n", error.c_str());
        return 0.0;
    }
    CharacterController c;
    BindAuthoredGraph(c, kGraphSetPlayer, g);
    if (withSetup) {
        InjectLadderModifiers(c);
        SetupPlayerTeeter(c);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LadderSetup(benchmark::State& state) {
    double setupSeconds = 0.0, loadSeconds = 0.0;
    bool ok = true;
    for (auto _ : state) {
        setupSeconds += LoadSeconds(true, ok);
        loadSeconds += LoadSeconds(false, ok);
        if (!ok) {
            state.SkipWithError("no behaviour data");
            return;
        }
    }
    state.counters["ratio_to_load"] = benchmark::Counter(loadSeconds > 0 ? setupSeconds / loadSeconds : 0.0);
}
BENCHMARK(BM_LadderSetup)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
