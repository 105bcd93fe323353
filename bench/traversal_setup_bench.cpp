// The player's traversal set-up on the authored player graph: loading and binding the graph with the set-up
// against the same load and binding without it, so the ratio is what the set-up adds to the graph's load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/core/console.h"
#include "character/character_controller.h"
#include "climb/traversal_setup.h"
#include "tests/character/character_test_graphs.h"

namespace {

double LoadSeconds(bool withSetup, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    AuthoredGraph g;
    std::string error;
    ok = LoadAuthoredGraph(kPlayerGraphFile, g, error);
    if (!ok) {
        std::fprintf(stderr, "traversal_setup_bench: %s (build the behaviour data first)\n", error.c_str());
        return 0.0;
    }
    CharacterController c;
    BindAuthoredGraph(c, kGraphSetPlayer, g);
    if (withSetup) SetupPlayerTraversalGraphs(c);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TraversalSetup(benchmark::State& state) {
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
BENCHMARK(BM_TraversalSetup)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
