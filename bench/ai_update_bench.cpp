// One AIUpdate with 40 NPCs in 8 teams of 5 (each controller holding a character), against the same update with the
// 8 teams empty and no actors: the ratio is what the spine's passes cost for the actors over their fixed steps.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "character/character_controller.h"

namespace {

constexpr int kTeams = 8;
constexpr int kPerTeam = 5;

double SecondsPerUpdate(bool withActors, int rounds) {
    AIStart();
    for (int t = 0; t < kTeams; ++t) CreateTeamManager(2, t);
    AIBeginLevel();
    std::vector<std::unique_ptr<CharacterController>> characters;
    if (withActors)
        for (int t = 0; t < kTeams; ++t)
            for (int m = 0; m < kPerTeam; ++m) {
                CActor* a = CreateNpcActor(ActorType_Cindral, "Guard", t * kPerTeam + m);
                characters.push_back(std::make_unique<CharacterController>());
                a->m_pController->SetCharacter(characters.back().get());
                TeamManagerList(kTeamListCindral)[size_t(t)]->AddMember(a);
            }
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) AIUpdate(1.0f);
    const auto t1 = std::chrono::steady_clock::now();
    AIEndLevel();
    AIShutdown();
    return std::chrono::duration<double>(t1 - t0).count() / rounds;
}

void BM_AIUpdateFortyNpcsInEightTeams(benchmark::State& state) {
    double full = 0.0, empty = 0.0;
    for (auto _ : state) {
        full += SecondsPerUpdate(true, 2000);
        empty += SecondsPerUpdate(false, 2000);
    }
    state.counters["ratio_to_empty_teams"] = benchmark::Counter(empty > 0 ? full / empty : 0.0);
    state.counters["ns_per_actor"] =
        benchmark::Counter((full - empty) / double(state.iterations()) * 1e9 / (kTeams * kPerTeam));
}

}  // namespace

BENCHMARK(BM_AIUpdateFortyNpcsInEightTeams)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
