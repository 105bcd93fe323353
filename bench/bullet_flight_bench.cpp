// 1,000 bullets in flight for one second across room 1 of the demo act (its walls and door slabs as collision): each
// update of a 30th of a second moves every bullet along its path and tests the stretch through the game ray cast
// (hit classification, the physics world lock's reader share), against raw Bullet rayTests of the same stretches.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "ai/actors/actor_bullets.h"
#include "bench/bench_demo_room.h"
#include "bench/bench_timing.h"
#include "game/game_ray_cast.h"
#include "physics/physics_queries.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_native.h"
#include "tests/physics/decal_demo_world.h"

namespace {

constexpr int kBullets = 1000, kUpdates = 30;
constexpr float kStep = 1.0f / 30.0f;

// The k-th shot: from the middle of room 1 towards a point on its walls, timed to take one second.
void Aim(CBullet& b, int k, CActor& shooter) {
    const Vec3 from = MakeVec3(200.0f, 150.0f, -120.0f);
    const Vec3 to = MakeVec3(float(k * 37 % 400) - 50.0f, float(k * 91 % 400) - 50.0f, -float(k * 13 % 200));
    const Vec3 d = Vec3Normalise(Vec3Sub(to, from));
    b.Init(1000 + k);
    b.m_vPosition = from;
    b.m_vFacing = d;
    b.m_pShooter = &shooter;
    GameRayHit hit{};
    GameRayCast(from, d, 2000.0f, 11, &hit);
    const float path = Vec3Length(Vec3Sub(hit.point, from));
    b.SetFlightLimits(path > 1.0f ? path : 1.0f, 0.0f, 0.0f);
    b.Launch(hit, from, hit.kind != kGameRayHitNone, 1);
}

void BM_BulletsInFlight(benchmark::State& state) {
    std::unique_ptr<ZWMap> map = StartDemoRoomPhysics();
    if (!map) {
        state.SkipWithError("the demo act did not load");
        return;
    }
    CCindralPawn shooter;
    shooter.Init(101);
    shooter.m_eType = ActorType_Cindral;
    std::vector<CBullet> bullets(kBullets);
    btDiscreteDynamicsWorld& world = GetPhysicsWorld()->Native()->world;
    int ended = 0, hits = 0;
    double flight = 0.0, rays = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < kBullets; ++k) Aim(bullets[size_t(k)], k, shooter);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        for (int u = 0; u < kUpdates; ++u)
            for (CBullet& b : bullets) b.Fly(kStep);
        flight += SecondsSince(t0);
        state.PauseTiming();
        for (const CBullet& b : bullets) ended += b.IsExpired();
        for (int k = 0; k < kBullets; ++k) Aim(bullets[size_t(k)], k, shooter);
        // The same stretches: each bullet's path cut in its thirty updates.
        auto t1 = std::chrono::steady_clock::now();
        for (int u = 0; u < kUpdates; ++u)
            for (const CBullet& b : bullets) {
                const Vec3 p = Vec3Sub(b.m_vHitPoint, b.m_vStart);
                const Vec3 a = Vec3Add(b.m_vStart, Vec3Scale(p, float(u) / kUpdates));
                const Vec3 c = Vec3Add(b.m_vStart, Vec3Scale(p, float(u + 1) / kUpdates));
                const btVector3 from = ToBt(GameToPhysics(a)), to = ToBt(GameToPhysics(c));
                btCollisionWorld::ClosestRayResultCallback hit(from, to);
                world.rayTest(from, to, hit);
                hits += hit.hasHit();
            }
        rays += SecondsSince(t1);
        state.ResumeTiming();
    }
    const PathAndBaselineSeconds s{flight, rays};
    benchmark::DoNotOptimize(ended + hits);
    state.counters["bullets_ended"] = benchmark::Counter(double(ended) / double(state.iterations()));
    state.counters["ratio_to_bullet_rays"] = benchmark::Counter(s.Ratio());
    SetGameRayCastHook(nullptr);
    ResetPhysicsWorldForTests();
    map->ClearContents();
}
BENCHMARK(BM_BulletsInFlight)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
