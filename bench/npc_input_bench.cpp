// The physics step's input pass of 40 NPCs: each soldier's step input built from its actor's request (walking,
// aiming at a seen target, crouching, cowering, swimming in turn) under the physics world lock as writer, taken once
// per soldier as the step takes it, against the least-form standing input of the same characters under the same
// lock (the cost of the drive). Prints the time per NPC and the longest time the lock was held for one build.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/npc_character_input.h"
#include "ai/target_list.h"
#include "bench/bench_timing.h"
#include "character/character_controller.h"
#include "character/character_loader.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"

namespace {

constexpr int kNpcs = 40;

struct NpcSquad {
    std::vector<std::unique_ptr<CharacterController>> characters;
    std::vector<CActor*> soldiers;
    CActor* target = nullptr;
    NpcSquad() {
        GetActorManager()->Reset();
        target = CreateNpcActor(ActorType_Cindral, "Target", kNpcs);
        target->m_eType = ActorType_Player;
        target->SetPosition(MakeVec3(2000, 0, 0), true);
        const int32_t requests[] = {AN_Walk2, AN_StandTarget, AN_CrouchIdle, AN_Cower, AN_Swim, AN_Run, AN_Stand};
        for (int i = 0; i < kNpcs; ++i) {
            CActor* a = CreateNpcActor(ActorType_Cindral, "Soldier", i);
            auto c = std::make_unique<CharacterController>();
            c->forwardAxis = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
            c->currentState = i % 3 == 0 ? 1 : 0;
            a->m_pController->m_pCharacter = c.get();
            a->m_pController->m_bHasCharacter = 1;
            a->SetPosition(MakeVec3(float(i % 8) * 100.0f, float(i / 8) * 100.0f, 0.0f), true);
            a->m_vFacing = MakeVec3(0, 1, 0);
            a->m_eAnimation = requests[i % 7];
            a->m_vMoveDirection = Vec3Normalise(MakeVec3(1.0f, float(i % 5) - 2.0f, 0.0f));
            a->m_pController->m_aPath.push_back(Vec4{1000, 0, 0, 0});
            a->m_pController->m_pTargets->UpdateTarget(target, true, 0, nullptr, nullptr, nullptr, true);
            soldiers.push_back(a);
            characters.push_back(std::move(c));
        }
    }
    ~NpcSquad() {
        for (CActor* a : soldiers) a->m_pController->m_pCharacter = nullptr;
        ReleaseAllControllers();
        GetActorManager()->Reset();
    }
};

void BM_NpcInputPassFortySoldiers(benchmark::State& state) {
    AIFrameTime = 1.0f / 30.0f;
    NpcSquad squad;
    ResetNpcInputStats();
    CharacterStepInput in{};
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            for (CActor* a : squad.soldiers) {
                PhysicsWriteScope write;
                BuildNpcCharacterStepInput(*a, in);
                benchmark::DoNotOptimize(in.stickUp);
            }
        },
        [&] {
            for (auto& c : squad.characters) {
                PhysicsWriteScope write;
                BuildNpcStepInput(*c, in);
                benchmark::DoNotOptimize(in.stickUp);
            }
        });
    const NpcInputStats stats = GetNpcInputStats();
    state.counters["ratio_to_standing_input"] = benchmark::Counter(s.Ratio());
    state.counters["us_per_npc"] = benchmark::Counter(s.path / double(state.iterations()) / kNpcs * 1e6);
    state.counters["lock_us_per_build_mean"] =
        benchmark::Counter(stats.builds ? double(stats.totalNanoseconds) / double(stats.builds) * 1e-3 : 0.0);
    state.counters["lock_us_longest_build"] = benchmark::Counter(double(stats.longestNanoseconds) * 1e-3);
}

}  // namespace

BENCHMARK(BM_NpcInputPassFortySoldiers)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK_MAIN();
