// CActor::CanSeePoint across room 1 of the demo act (its walls and door slabs as collision): the eye point from the
// body, the game ray cast with its hit classification and the reader share of the physics world lock, against one
// raw Bullet rayTest of the same ray (closest hit, physics units), which cannot lose.
#include <benchmark/benchmark.h>

#include <memory>

#include "ai/actors/actor.h"
#include "bench/bench_demo_room.h"
#include "bench/bench_timing.h"
#include "character/character_controller.h"
#include "game/game_ray_cast.h"
#include "physics/physics_queries.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_native.h"
#include "tests/physics/decal_demo_world.h"

namespace {

constexpr int kRays = 4096;

void BM_CanSeePointAcrossARoom(benchmark::State& state) {
    std::unique_ptr<ZWMap> map = StartDemoRoomPhysics();
    if (!map) {
        state.SkipWithError("the demo act did not load");
        return;
    }
    CharacterController character;
    CAIController controller;
    controller.m_pCharacter = &character;
    CCindralPawn soldier;
    soldier.Init(101);
    soldier.m_eType = ActorType_Cindral;
    soldier.m_pController = &controller;
    soldier.SetPosition(MakeVec3(60, 200, 0), true);
    const Vec3 target = MakeVec3(350, 210, -150);
    const Vec3 eye = soldier.GetEyePoint();
    btDiscreteDynamicsWorld& world = GetPhysicsWorld()->Native()->world;
    const btVector3 from = ToBt(GameToPhysics(eye)), to = ToBt(GameToPhysics(target));
    int seen = 0, hits = 0;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            for (int i = 0; i < kRays; ++i) seen += soldier.CanSeePoint(false, nullptr, target);
        },
        [&] {
            for (int i = 0; i < kRays; ++i) {
                btCollisionWorld::ClosestRayResultCallback hit(from, to);
                world.rayTest(from, to, hit);
                hits += hit.hasHit();
            }
        });
    benchmark::DoNotOptimize(seen + hits);
    state.counters["ns_per_sight"] = benchmark::Counter(s.path / (double(state.iterations()) * kRays) * 1e9);
    state.counters["ratio_to_bullet_ray"] = benchmark::Counter(s.Ratio());
    SetGameRayCastHook(nullptr);
    ResetPhysicsWorldForTests();
    map->ClearContents();
}
BENCHMARK(BM_CanSeePointAcrossARoom)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
