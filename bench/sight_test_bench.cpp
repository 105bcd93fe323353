// CanSeeActor for 40 soldiers and one target, each a clone of the player's authored ragdoll, in room 2 of the demo
// act (the live map: regions, relations, the visibility score) and a physics world of its own: every soldier's test
// from its eye to the target's body probes, against the 240 raw Bullet rays of the same segments (each soldier's eye
// to the target's six probe bones, physics metres; the baseline cannot lose: no classification, no locks, no map).
// CanSeeActor stops at the first probe that reaches the target, so it casts fewer rays than the baseline where the
// torso is in the open; the ratio is of the whole work: 40 tests over 240 rays.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ai/actor_perception.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/los_cache.h"
#include "app/core/task.h"
#include "bench/bench_timing.h"
#include "character/character_controller.h"
#include "character/character_hooks.h"
#include "game/game_ray_cast.h"
#include "physics/physics_lock.h"
#include "physics/physics_queries.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_native.h"
#include "platform/physics/phys_world.h"
#include "tests/ai/sight_fixtures.h"
#include "tests/character/character_test_graphs.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

extern ZWMap* g_ZWLiveMap;

namespace {

constexpr int kSoldiers = 40;

struct Squad {
    BhvRef<BhvResource> file;
    ZWMap map;
    std::vector<std::unique_ptr<CharacterController>> characters;
    std::vector<CActor*> soldiers;
    CActor* target = nullptr;
    std::vector<std::pair<btVector3, btVector3>> rays;

    // A ragdoll clone standing at (x, y) on the floor (game units).
    CharacterController* Body(BhvRagdollInstance* pattern, float x, float y) {
        auto c = std::make_unique<CharacterController>();
        if (!GiveRagdollClone(*c, pattern)) {
            std::fprintf(stderr, "the ragdoll does not set up\n");
            std::exit(1);
        }
        MoveRagdollOver(*c, x, y);
        characters.push_back(std::move(c));
        return characters.back().get();
    }

    Squad() {
        InstallCharacterHooks();
        KSLTaskScheduler::StartWorkers();
        std::string error;
        BhvRagdollInstance* pattern = LoadPlayerRagdoll(file, error);
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        if (!pattern || !CreatePhysicsWorld() || ZWLoadActData(map, act.data(), act.size()).code != kZWMapDataOk) {
            std::fprintf(stderr, "no player ragdoll, physics world or demo act: %s\n", error.c_str());
            std::exit(1);
        }
        map.SelectArea(0);
        g_ZWLiveMap = &map;
        for (int r = 0; r < map.GetRegionCount(); ++r) map.GetRegion(r)->state = 1;
        SetGameRayCastHook(PhysicsGameRayCast);
        AIStart();
        AIBeginLevel();
        // The target at room 2's far side, the soldiers in five rows of eight before her, facing her (+y).
        target = GetActorManager()->CreateActor(ActorType_Player, "Marra");
        CAIController* marra = CreateController(ObjectType_PlayerController);
        marra->SetPawn(target);
        target->m_pController = marra;
        marra->SetCharacter(Body(pattern, 600, 380));
        target->SetPosition(MakeVec3(600, 380, 0), true);
        for (int i = 0; i < kSoldiers; ++i) {
            const float x = 430.0f + 48.0f * float(i % 8), y = 30.0f + 45.0f * float(i / 8);
            CActor* a = CreateNpcActor(ActorType_Cindral, "Guard", 20 + i);
            a->m_pController->SetCharacter(Body(pattern, x, y));
            a->SetPosition(MakeVec3(x, y, 0), true);
            soldiers.push_back(a);
        }
        const CharacterController& t = *target->GetCharacter();
        const CharacterController::RagdollBoneSet& b = t.ragdollBones;
        using Limb = CharacterController::RagdollBoneSet;
        const int32_t bones[6] = {b.spineCount > 0 ? b.spine[b.spineCount - 1] : b.pelvis, b.head,
                                  b.limbs[Limb::kUpperArm][0], b.limbs[Limb::kThigh][0],
                                  b.limbs[Limb::kUpperArm][1], b.limbs[Limb::kThigh][1]};
        for (CActor* s : soldiers) {
            const Vec4 eye = s->GetCharacter()->GetBoneBodyPosition(s->GetCharacter()->ragdollBones.head);
            for (int32_t bone : bones) {
                const Vec4 p = t.GetBoneBodyPosition(bone);
                rays.push_back({btVector3(eye.x, eye.y, eye.z + 0.15f), btVector3(p.x, p.y, p.z)});
            }
        }
    }
    ~Squad() {
        GetRaycastCache().Wait();
        GetActorManager()->Reset();
        ReleaseAllControllers();
        AIEndLevel();
        {
            PhysicsWriteScope write;
            for (auto& c : characters) c->RemoveFromWorld();
            characters.clear();
        }
        SetGameRayCastHook(nullptr);
        g_ZWLiveMap = nullptr;
    }
};

void BM_CanSeeActorFortySoldiersOneTarget(benchmark::State& state) {
    Squad squad;
    btDiscreteDynamicsWorld& world = GetPhysicsWorld()->Native()->world;
    int seen = 0;
    const SightCounters before = GetSightCounters();
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            for (CActor* a : squad.soldiers) {
                int32_t part = 0;
                CanSeeActor(a, squad.target, &part, true, false);
                seen += part != 0;
            }
        },
        [&] {
            for (const auto& r : squad.rays) {
                btCollisionWorld::ClosestRayResultCallback hit(r.first, r.second);
                world.rayTest(r.first, r.second, hit);
                benchmark::DoNotOptimize(hit.m_closestHitFraction);
            }
        });
    const SightCounters after = GetSightCounters();
    state.counters["ratio_to_bullet_rays"] = benchmark::Counter(s.Ratio());
    state.counters["us_per_40_tests"] = benchmark::Counter(s.path / double(state.iterations()) * 1e6);
    state.counters["rays_per_40_tests"] =
        benchmark::Counter(double(after.rays - before.rays) / double(state.iterations()));
    state.counters["reached_per_40"] = benchmark::Counter(double(seen) / double(state.iterations()));
}

}  // namespace

BENCHMARK(BM_CanSeeActorFortySoldiersOneTarget)->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK_MAIN();
