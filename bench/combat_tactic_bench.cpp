// One combat-tactic update for a team of 6 (each with a character) against 2 targets on the demo act's area, per
// member, against the plain upkeep of the same team: each member's current target read and its cover and fire
// orders given through its task list, as the tactic's least work per update. The ratio and the nanoseconds per
// member are what the tactic's choice, sharing, engagement and stages add.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/tactics/tactic_combat.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/team_manager.h"
#include "ai/target_list.h"
#include "bench/bench_demo_act_map.h"
#include "character/character_controller.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

extern ZWMap* g_ZWLiveMap;

namespace {

constexpr int kMembers = 6;

struct Fight {
    CCindralTeamManager team;
    std::vector<std::unique_ptr<CharacterController>> bodies;
    CActor* members[kMembers] = {};
    CActor* targets[2] = {};
    CTacticCombat* tactic = nullptr;

    Fight() {
        g_ZWLiveMap = &BenchDemoActMap();
        GetActorManager()->Reset();
        ReleaseAllControllers();
        CTacticManager::ReleaseAll();
        targets[0] = GetActorManager()->CreateActor(ActorType_Player, "Marra");
        targets[0]->SetPosition(MakeVec3(420, 200, 0), true);
        targets[1] = GetActorManager()->CreateActor(ActorType_Engineer, "Raider");
        targets[1]->SetPosition(MakeVec3(450, 320, 0), true);
        team.m_bActivation = CTeamManager::kTeamActive;
        for (int i = 0; i < kMembers; ++i) {
            CActor* a = CreateNpcActor(ActorType_Cindral, ("Guard " + std::to_string(i)).c_str(), 100 + i);
            bodies.push_back(std::make_unique<CharacterController>());
            a->m_pController->SetCharacter(bodies.back().get());
            a->m_pController->m_iCharacterIndex = i;
            a->m_pController->SetTeam(&team);
            a->SetPosition(MakeVec3(600.0f + 30.0f * float(i), 150.0f + 20.0f * float(i), 0), true);
            team.AddMember(a);
            for (CActor* t : targets) {
                const Vec3 at = t->GetPosition();
                a->m_pController->m_pTargets->UpdateTarget(t, true, 0, &at, nullptr, nullptr, false);
            }
            members[i] = a;
        }
        tactic = static_cast<CTacticCombat*>(CTacticManager::CreateTactic(Tactic_Combat, &team));
        team.m_pTactic = tactic;
        for (CActor* m : members) tactic->AddMember(m);
    }
    ~Fight() {
        CTacticManager::ReleaseAll();
        team.m_pTactic = nullptr;
        team.m_iMemberCount = 0;
        GetActorManager()->Reset();
        ReleaseAllControllers();
        g_ZWLiveMap = nullptr;
    }
};

// The plain upkeep: per member, the current target and two orders at it.
void PlainUpkeep(Fight& f) {
    for (CActor* m : f.members) {
        CAIController* c = m->m_pController;
        const ActorSlotEntry* e = c->m_pTargets->GetCurrent();
        if (!e) continue;
        AITask cover = {}, fire = {};
        MakeAITask(&cover, 10, Task_TakeCover, &e->seenPosition, 0.0f, nullptr, e->actor, 0, false, 10,
                   kAITaskKeepAnimation, f.tactic);
        MakeAITask(&fire, 80, Task_Fire, &e->seenPosition, 0.0f, nullptr, e->actor, 0, true, 5, kAITaskKeepAnimation,
                   f.tactic);
        c->AddTask(cover, false);
        c->AddTask(fire, false);
    }
}

template <class Step>
double SecondsPerUpdate(int rounds, Step step) {
    Fight f;
    AIFrameTime = 1.0f / 30.0f;
    for (int i = 0; i < 16; ++i) step(f, i);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) step(f, i);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count() / rounds;
}

void BM_CombatTacticUpdateSixMembersTwoTargets(benchmark::State& state) {
    double tactic = 0.0, plain = 0.0;
    for (auto _ : state) {
        tactic += SecondsPerUpdate(20000, [](Fight& f, int i) {
            AITime += AIFrameTime;
            AIFramePhase = i % 8;
            f.tactic->Update();
        });
        plain += SecondsPerUpdate(20000, [](Fight& f, int) { PlainUpkeep(f); });
    }
    state.counters["ratio_to_plain_upkeep"] = benchmark::Counter(plain > 0 ? tactic / plain : 0.0);
    state.counters["ns_per_member"] = benchmark::Counter(tactic / double(state.iterations()) * 1e9 / kMembers);
}

}  // namespace

BENCHMARK(BM_CombatTacticUpdateSixMembersTwoTargets)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
