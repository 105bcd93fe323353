// The player's traversal set-up on the authored player graph, against the graph's load and binding alone
// (ratio_to_load: what the set-up adds to the graph's load).
#include "bench/bench_graph_setup.h"
#include "climb/traversal_setup.h"

namespace {

void BM_TraversalSetup(benchmark::State& state) {
    RunGraphSetupBench(state, "traversal_setup_bench", [](CharacterController& c) { SetupPlayerTraversalGraphs(c); });
}
BENCHMARK(BM_TraversalSetup)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
