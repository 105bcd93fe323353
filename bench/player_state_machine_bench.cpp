// The player state machine's search with every request pending, in a state of 23 transitions with three guards
// each: the 22 first fail on their last guard, the 23rd is taken into a state without transitions, then the machine
// is put back. The baseline evaluates the same guards of the same 23 lists in a plain loop and stops at the first
// list that passes, so the ratio is what the request scan, the transition walk, the callbacks' bookkeeping, the
// history and the settle loop's second search cost over the guards themselves.
//
// The second bench is a frame's settle on the game's own rows in StoodWeaponIsDrawn, the state of the longest list
// (23 transitions, 12 of them automatic): the player's character stands with the pistol drawn, so every automatic
// list runs its guards and none passes. The baseline walks the same rows copied into a plain array and calls the
// same guards of the automatic ones; it leaves out the context check and the history upkeep (cannot lose).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "player/player_record.h"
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

// Each iteration runs the path 256 times, then the baseline 256 times; the counters give each one's time a run and
// the path's ratio to the baseline.
template <class Path, class Baseline>
void TimeAgainstBaseline(benchmark::State& state, const std::string& what, const char* ratioName, Path path,
                         Baseline baseline) {
    constexpr int kSpan = 256;
    double pathSeconds = 0.0, baselineSeconds = 0.0;
    int64_t runs = 0, sum = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSpan; ++i) sum += path();
        const auto mid = std::chrono::steady_clock::now();
        for (int i = 0; i < kSpan; ++i) sum += baseline();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sum);
        pathSeconds += std::chrono::duration<double>(mid - start).count();
        baselineSeconds += std::chrono::duration<double>(end - mid).count();
        runs += kSpan;
    }
    state.counters["ns_per_" + what] = benchmark::Counter(pathSeconds / double(runs) * 1e9);
    state.counters["loop_ns_per_" + what] = benchmark::Counter(baselineSeconds / double(runs) * 1e9);
    state.counters[ratioName] = benchmark::Counter(baselineSeconds > 0 ? pathSeconds / baselineSeconds : 0.0);
}

void BM_SearchWithEveryRequestPending(benchmark::State& state) {
    static Machine m;
    PlayerStateMachine& machine = *m.machine;
    const PlayerTransitionGuard* guards = Guards();
    TimeAgainstBaseline(
        state, "search", "ratio_to_loop",
        [&] {
            machine.SetState(10);
            machine.requests = kPlayerRequestMask;
            machine.GetPlayerNextState();
            machine.history.Clear();
            return machine.GetState();
        },
        [&] {
            int taken = -1;
            for (int t = 0; t < kTransitions && taken < 0; ++t) {
                int pass = 1;
                for (int g = 0; g < kGuards; ++g)
                    if (!guards[t * kGuards + g]()) pass = 0;
                if (pass) taken = t;
            }
            return taken;
        });
}
BENCHMARK(BM_SearchWithEveryRequestPending);

void BM_SettleOnTheRowsOfStoodWeaponIsDrawn(benchmark::State& state) {
    // The player actor with a behaviour character standing still (437: the pistol drawn, nothing else).
    static CharacterController character;
    static ActorCharacterRecord record{&character};
    character.currentState = 437;
    GetActorManager()->Reset();
    CActor* actor = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    actor->character = &record;
    g_Player.actor = actor;
    static PlayerStateMachine machine;
    // The plain array: the state's rows as the tables give them.
    struct PlainRow {
        int32_t key;
        int32_t guardCount;
        PlayerTransitionGuard guards[kPlayerMaxRowGuards];
    };
    std::vector<PlainRow> plain;
    const PlayerTables& tables = GamePlayerTables();
    for (int32_t i = 0; i < tables.transitionCount; ++i) {
        const PlayerTransitionRow& r = tables.transitions[i];
        if (r.from != kStateStoodWeaponIsDrawn) continue;
        PlainRow p{r.key, 0, {}};
        while (p.guardCount < kPlayerMaxRowGuards && r.guards[p.guardCount]) {
            p.guards[p.guardCount] = r.guards[p.guardCount];
            ++p.guardCount;
        }
        plain.push_back(p);
    }
    TimeAgainstBaseline(
        state, "settle", "ratio_to_plain_walk",
        [&] {
            machine.SetState(kStateStoodWeaponIsDrawn);
            machine.GetPlayerNextState();
            return machine.GetState();
        },
        [&] {
            int taken = -1;
            for (size_t t = 0; t < plain.size() && taken < 0; ++t) {
                if (plain[t].key != kPlayerAutomatic) continue;
                int pass = 1;
                for (int32_t g = 0; g < plain[t].guardCount; ++g)
                    if (!plain[t].guards[g]()) pass = 0;
                if (pass) taken = int(t);
            }
            return taken;
        });
    if (machine.GetState() != kStateStoodWeaponIsDrawn) state.SkipWithError("the settle left StoodWeaponIsDrawn");
    g_Player.actor = nullptr;
    GetActorManager()->Reset();
}
BENCHMARK(BM_SettleOnTheRowsOfStoodWeaponIsDrawn);

}  // namespace

BENCHMARK_MAIN();
