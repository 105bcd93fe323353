// The player state machine's search with every request pending, in a state of 23 transitions with three guards
// each: the 22 first fail on their last guard, the 23rd is taken into a state without transitions, then the machine
// is put back. The baseline evaluates the same guards of the same 23 lists in a plain loop and stops at the first
// list that passes, so the ratio is what the request scan, the transition walk, the callbacks' bookkeeping, the
// history and the settle loop's second search cost over the guards themselves.
#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>
#include <vector>

#include "player/player_state_machine.h"

namespace {

constexpr int kTransitions = 23;
constexpr int kGuards = 3;

// What the guards read: one word each, so that a guard is a load and a compare.
volatile int g_words[kTransitions * kGuards];

template <int N>
int Guard() {
    return g_words[N] != 0;
}

template <int... N>
constexpr PlayerTransitionGuard kAllGuards[] = {Guard<N>...};

template <int... N>
constexpr auto MakeGuards(std::integer_sequence<int, N...>) {
    return kAllGuards<N...>;
}

const auto& Guards() {
    static const PlayerTransitionGuard* guards = MakeGuards(std::make_integer_sequence<int, kTransitions * kGuards>{});
    return guards;
}

struct Machine {
    std::vector<PlayerTransitionRow> rows;
    PlayerStateRow states[2] = {{10, 0, 0, nullptr, nullptr}, {20, 0, 0, nullptr, nullptr}};
    PlayerTables tables{};
    PlayerStateMachine* machine = nullptr;

    Machine() {
        for (int t = 0; t < kTransitions; ++t) {
            PlayerTransitionRow r{10, kActionForceCancelChargedShot, 20, {}};
            for (int g = 0; g < kGuards; ++g) r.guards[g] = Guards()[t * kGuards + g];
            rows.push_back(r);
            // Every list passes but for its last guard, the last list passes whole.
            for (int g = 0; g < kGuards; ++g) g_words[t * kGuards + g] = (g < kGuards - 1 || t == kTransitions - 1);
        }
        tables = PlayerTables{states, 2, rows.data(), int32_t(rows.size())};
        machine = new PlayerStateMachine(&tables);
    }
    ~Machine() { delete machine; }
};

void BM_SearchWithEveryRequestPending(benchmark::State& state) {
    static Machine m;
    PlayerStateMachine& machine = *m.machine;
    const PlayerTransitionGuard* guards = Guards();
    constexpr int kSpan = 256;
    double searchSeconds = 0.0, loopSeconds = 0.0;
    int64_t searches = 0, sum = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSpan; ++i) {
            machine.SetState(10);
            machine.requests = kPlayerRequestMask;
            machine.GetPlayerNextState();
            sum += machine.GetState();
            machine.history.Clear();
        }
        const auto mid = std::chrono::steady_clock::now();
        for (int i = 0; i < kSpan; ++i) {
            int taken = -1;
            for (int t = 0; t < kTransitions && taken < 0; ++t) {
                int pass = 1;
                for (int g = 0; g < kGuards; ++g)
                    if (!guards[t * kGuards + g]()) pass = 0;
                if (pass) taken = t;
            }
            sum += taken;
        }
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sum);
        searchSeconds += std::chrono::duration<double>(mid - start).count();
        loopSeconds += std::chrono::duration<double>(end - mid).count();
        searches += kSpan;
    }
    state.counters["ns_per_search"] = benchmark::Counter(searchSeconds / double(searches) * 1e9);
    state.counters["loop_ns_per_search"] = benchmark::Counter(loopSeconds / double(searches) * 1e9);
    state.counters["ratio_to_loop"] = benchmark::Counter(loopSeconds > 0 ? searchSeconds / loopSeconds : 0.0);
}
BENCHMARK(BM_SearchWithEveryRequestPending);

}  // namespace

BENCHMARK_MAIN();
