// One AIUpdate with 40 NPCs in 8 teams of 5 (each controller holding a character) on the demo act's area, the teams
// active and their members in the tactic their faction chose, against the spine-only update: the same 40 NPCs with
// no team code and no tactic manager installed (no team managers, so the team pass finds none and no tactic runs).
// The ratio and the nanoseconds per NPC are what the teams and tactics add.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/ai_tactic.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/team_manager.h"
#include "bench/bench_demo_act_map.h"
#include "character/character_controller.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

extern ZWMap* g_ZWLiveMap;

namespace {

constexpr int kTeams = 8;
constexpr int kPerTeam = 5;

bool AllTeamsActive() {
    for (const CTeamManager* t : TeamManagerList(kTeamListCindral))
        if (!t || t->Activation() != CTeamManager::kTeamActive) return false;
    return true;
}

double SecondsPerUpdate(bool teams, int rounds) {
    g_ZWLiveMap = &BenchDemoActMap();
    if (teams) {
        InstallTeamManagers();
        InstallTacticManager();
    } else {
        g_TeamManagerFactory = {};
        g_AITacticManagerHooks = {};
    }
    AIStart();
    for (int t = 0; t < kTeams; ++t) CreateTeamManager(NpcKind_Cindral, t);
    AIBeginLevel();
    std::vector<std::unique_ptr<CharacterController>> characters;
    for (int t = 0; t < kTeams; ++t)
        for (int m = 0; m < kPerTeam; ++m) {
            const int n = t * kPerTeam + m;
            CActor* a = CreateNpcActor(ActorType_Cindral, ("Guard " + std::to_string(n)).c_str(), 100 + n);
            characters.push_back(std::make_unique<CharacterController>());
            a->m_pController->SetCharacter(characters.back().get());
            if (teams) TeamManagerList(kTeamListCindral)[size_t(t)]->AddMember(a);
        }
    // The teams' meshes built and their first tactics chosen before the timed updates.
    for (int i = 0; teams && i < 10000 && !AllTeamsActive(); ++i) {
        AIUpdate(1.0f);
        std::this_thread::yield();
    }
    for (int i = 0; i < 16; ++i) AIUpdate(1.0f);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) AIUpdate(1.0f);
    const auto t1 = std::chrono::steady_clock::now();
    AIEndLevel();
    AIShutdown();
    g_ZWLiveMap = nullptr;
    return std::chrono::duration<double>(t1 - t0).count() / rounds;
}

void BM_AIUpdateFortyNpcsInEightTeams(benchmark::State& state) {
    double full = 0.0, spine = 0.0;
    for (auto _ : state) {
        full += SecondsPerUpdate(true, 2000);
        spine += SecondsPerUpdate(false, 2000);
    }
    state.counters["ratio_to_spine_only"] = benchmark::Counter(spine > 0 ? full / spine : 0.0);
    state.counters["ns_per_npc_added"] =
        benchmark::Counter((full - spine) / double(state.iterations()) * 1e9 / (kTeams * kPerTeam));
}

}  // namespace

BENCHMARK(BM_AIUpdateFortyNpcsInEightTeams)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
