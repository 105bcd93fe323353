// State tests of 32 characters per step (16 players and 16 soldiers over the authored graphs),
// each against reading the same answers from an array; the baseline cannot lose (it does no
// search), so each ratio is what the test costs over a plain read.
// - The global behaviour state lookup: each character asks FindGlobalState for the state its
//   machine is in, cycling through every graph state its set names; the cost is the scan of the
//   set's 528-entry row.
// - The get-up state list with all three options (in a get-up state, or a running transition
//   entering or leaving one): the characters stand still, blend into "Get_Up", stand in it and
//   blend back out in turn; the cost is the scan of the running transitions and the state table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "character/character_controller.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/character/character_test_graphs.h"
#include "tests/character/character_test_support.h"

namespace {

constexpr int kCharacters = 32;

struct Query {
    int32_t machine, stateId;
};

struct Crowd {
    AuthoredGraph player, soldier;
    std::vector<CharacterController> characters = std::vector<CharacterController>(kCharacters);
    std::vector<std::vector<Query>> queries;   // per character, the graph states it cycles through
    std::vector<std::vector<int32_t>> answers; // the same queries' global states
    bool ok = false;

    Crowd() {
        std::string error;
        if (!LoadAuthoredGraph(kPlayerGraphFile, player, error) || !LoadAuthoredGraph(kSoldierGraphFile, soldier, error)) {
            std::fprintf(stderr, "character_state_bench: %s (build the behaviour data first)\n", error.c_str());
            return;
        }
        for (int i = 0; i < kCharacters; ++i) {
            CharacterController& c = characters[size_t(i)];
            const bool isPlayer = i % 2 == 0;
            BindAuthoredGraph(c, isPlayer ? kGraphSetPlayer : kGraphSetTerrorist, isPlayer ? player : soldier);
            std::vector<Query> q;
            for (int32_t s = 0; s < kGlobalStateCount; ++s) {
                const uint32_t word = CharacterController::StateTableWord(c.graphSet, s);
                if (word != kNoStateWord) q.push_back({int32_t(word >> 24), int32_t(word & 0xffffffu)});
            }
            // Characters start at different places of their lists.
            std::vector<Query> rotated(q.begin() + (i * 7) % int(q.size()), q.end());
            rotated.insert(rotated.end(), q.begin(), q.begin() + (i * 7) % int(q.size()));
            std::vector<int32_t> a;
            for (const Query& k : rotated) a.push_back(c.FindGlobalState(k.machine, k.stateId));
            queries.push_back(rotated);
            answers.push_back(a);
        }
        ok = true;
    }
};

Crowd& TheCrowd() {
    static Crowd crowd;
    return crowd;
}

void BM_FindGlobalStateOf32Characters(benchmark::State& state) {
    Crowd& crowd = TheCrowd();
    if (!crowd.ok) {
        state.SkipWithError("the authored behaviour graphs are not built");
        return;
    }
    double findSeconds = 0.0, lookupSeconds = 0.0;
    int64_t steps = 0, calls = 0;
    int64_t sum = 0;
    // Each timed span is 64 steps, so the clock's own cost stays out of the ratio.
    constexpr int kStepsPerSpan = 64;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < kStepsPerSpan; ++s)
            for (int i = 0; i < kCharacters; ++i) {
                const std::vector<Query>& q = crowd.queries[size_t(i)];
                const Query& k = q[size_t((steps + s) % int64_t(q.size()))];
                sum += crowd.characters[size_t(i)].FindGlobalState(k.machine, k.stateId);
            }
        const auto mid = std::chrono::steady_clock::now();
        for (int s = 0; s < kStepsPerSpan; ++s)
            for (int i = 0; i < kCharacters; ++i) {
                const std::vector<int32_t>& a = crowd.answers[size_t(i)];
                sum += a[size_t((steps + s) % int64_t(a.size()))];
            }
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sum);
        findSeconds += std::chrono::duration<double>(mid - start).count();
        lookupSeconds += std::chrono::duration<double>(end - mid).count();
        steps += kStepsPerSpan;
        calls += int64_t(kStepsPerSpan) * kCharacters;
    }
    state.counters["ns_per_call"] = benchmark::Counter(findSeconds / double(calls) * 1e9);
    state.counters["lookup_ns_per_call"] = benchmark::Counter(lookupSeconds / double(calls) * 1e9);
    state.counters["ratio_to_lookup"] = benchmark::Counter(lookupSeconds > 0 ? findSeconds / lookupSeconds : 0.0);
}
BENCHMARK(BM_FindGlobalStateOf32Characters);

// Characters with graphs of their own, active, in the four get-up motions by turn.
struct StepCrowd {
    std::vector<std::unique_ptr<AuthoredCharacter>> characters;
    std::vector<uint8_t> answers;  // each character's answer
    bool ok = false;

    StepCrowd() {
        for (int i = 0; i < kCharacters; ++i) {
            auto c = std::make_unique<AuthoredCharacter>();
            const bool isPlayer = i % 2 == 0;
            std::string error;
            const char* file = isPlayer ? kPlayerGraphFile : kSoldierGraphFile;
            if (!c->Load(isPlayer ? kGraphSetPlayer : kGraphSetTerrorist, file, error)) {
                std::fprintf(stderr, "character_state_bench: %s (build the behaviour data first)\n", error.c_str());
                return;
            }
            c->Activate();
            const int motion = (i / 2) % 4;
            if (motion >= 1) c->Send("Into_Getup");
            if (motion >= 2) c->Update(0.5f);
            if (motion == 3) c->Send("Back_To_Idle");
            answers.push_back(c->controller.IsInFixedStateList(true, true, true));
            characters.push_back(std::move(c));
        }
        ok = true;
    }
};

StepCrowd& TheStepCrowd() {
    static StepCrowd crowd;
    return crowd;
}

void BM_IsInFixedStateListOf32Characters(benchmark::State& state) {
    StepCrowd& crowd = TheStepCrowd();
    if (!crowd.ok) {
        state.SkipWithError("the authored behaviour graphs are not built");
        return;
    }
    double testSeconds = 0.0, lookupSeconds = 0.0;
    int64_t calls = 0, sum = 0;
    constexpr int kStepsPerSpan = 64;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < kStepsPerSpan; ++s)
            for (const auto& c : crowd.characters) sum += c->controller.IsInFixedStateList(true, true, true);
        const auto mid = std::chrono::steady_clock::now();
        for (int s = 0; s < kStepsPerSpan; ++s)
            for (int i = 0; i < kCharacters; ++i) {
                benchmark::DoNotOptimize(crowd.answers.data());
                sum += crowd.answers[size_t(i)];
            }
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sum);
        testSeconds += std::chrono::duration<double>(mid - start).count();
        lookupSeconds += std::chrono::duration<double>(end - mid).count();
        calls += int64_t(kStepsPerSpan) * kCharacters;
    }
    state.counters["ns_per_call"] = benchmark::Counter(testSeconds / double(calls) * 1e9);
    state.counters["lookup_ns_per_call"] = benchmark::Counter(lookupSeconds / double(calls) * 1e9);
    state.counters["ratio_to_lookup"] = benchmark::Counter(lookupSeconds > 0 ? testSeconds / lookupSeconds : 0.0);
}
BENCHMARK(BM_IsInFixedStateListOf32Characters);

}  // namespace

BENCHMARK_MAIN();
