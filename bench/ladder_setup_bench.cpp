// The player's ladder and teeter set-ups on the authored player graph, against the graph's load and binding alone
// (ratio_to_load: what the injections add to the graph's load).
#include "bench/bench_graph_setup.h"
#include "climb/ladder_setup.h"
#include "climb/teeter_setup.h"

namespace {

void BM_LadderSetup(benchmark::State& state) {
    RunGraphSetupBench(state, "ladder_setup_bench", [](CharacterController& c) {
        InjectLadderModifiers(c);
        SetupPlayerTeeter(c);
    });
}
BENCHMARK(BM_LadderSetup)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
