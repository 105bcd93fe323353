// 64 character proxies walking a meshed generated act (every region's floors and walls) for 300
// steps, each step a support check and an integration, against the same number of plain Bullet
// capsule convex sweeps in the same world with the same wanted velocities, each moved to its first
// hit (counter "ratio_to_bullet_sweep": ours over the sweeps; "us_per_proxy_step"). The sweeps
// cannot lose: they do no contact query, no sliding, no re-solves and no listener work.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "app/core/world_axes.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "physics/wall_pieces.h"
#include "platform/physics/phys_native.h"
#include "platform/physics/phys_proxy.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

constexpr int kProxies = 64;
constexpr int kSteps = 300;
constexpr float kDt = 1.0f / 30.0f;
constexpr float kRadius = 0.35f;
constexpr float kHeight = 1.8f;
constexpr float kSpeed = 1.5f;

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct NullCollector : PhysCdPointCollector {
    void AddCdPoint(const PhysCdPoint&) override { ++count; }
    int count = 0;
};

struct Scene {
    std::unique_ptr<ZWMap> map{new ZWMap};
    std::vector<PhysCharacterProxy*> proxies;
    std::vector<Vec3> starts, wanted;
    Scene() {
        ResetPhysicsWorldForTests();
        ZWBuildRandomAct(*map, 3, 1, 24);
        map->SelectArea(0);
        map->RebuildEdges();
        StartPhysicsWorld(map.get());
        SetRegionPieceSource(FillRegionPiecesWithWalls);
        for (int r = -1; r < map->GetRegionCount(); ++r) BuildRegionCollisionFromSource(map.get(), r);
        SetRegionPieceSource(FillRegionPiecesFromRects);
        PhysWorld* world = GetPhysicsWorld();
        PhysShape* capsule = PhysCreateCapsule(MakeVec3(0, 0, kRadius), MakeVec3(0, 0, kHeight - kRadius), kRadius);
        for (int i = 0; i < kProxies; ++i) {
            ZWRect* r = map->GetRect(i % map->GetRectCount());
            Vec3 p = GameToPhysics(MakeVec3((r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, r->base));
            p.z += 0.3f;
            starts.push_back(p);
            float a = 2.39996f * float(i);  // the golden angle spreads the headings
            wanted.push_back(MakeVec3(kSpeed * std::cos(a), kSpeed * std::sin(a), 0));
            PhysSimpleShapePhantom* phantom = PhysSimpleShapePhantom::Create(capsule, {p, PhysIdentityRotation()}, 2);
            world->AddPhantom(phantom);
            PhysCharacterProxyDesc d;
            d.position = p;
            d.shapePhantom = phantom;
            d.characterStrength = 110.0f;
            d.maxSlope = 1.2217305f;
            d.penetrationRecoverySpeed = 5.0f;
            d.dynamicFriction = 1.0f;
            proxies.push_back(PhysCharacterProxy::Create(d));
            phantom->Release();
        }
        capsule->Release();
    }
    ~Scene() {
        for (PhysCharacterProxy* p : proxies) p->Release();
        ResetPhysicsWorldForTests();
        map->ClearContents();
    }
    // One pass of our proxies, as the game drives them: gravity only while unsupported.
    void Pass() {
        for (int i = 0; i < kProxies; ++i) {
            proxies[size_t(i)]->SetPosition(starts[size_t(i)]);
            proxies[size_t(i)]->SetLinearVelocity(MakeVec3(0, 0, 0));
        }
        Vec3 gravity = GetPhysicsWorld()->GetGravity();
        for (int s = 0; s < kSteps; ++s)
            for (int i = 0; i < kProxies; ++i) {
                PhysCharacterProxy* p = proxies[size_t(i)];
                PhysSurfaceInfo surface;
                p->CheckSupport(MakeVec3(0, 0, -1), surface);
                float vz = surface.state == kPhysSupportSupported ? 0.0f : p->GetLinearVelocity().z + gravity.z * kDt;
                p->SetLinearVelocity(MakeVec3(wanted[size_t(i)].x, wanted[size_t(i)].y, vz));
                NullCollector start, cast;
                p->Integrate({0, kDt, kDt, 1 / kDt}, gravity, start, cast);
            }
    }
};

// The same walkers as plain sweeps of a Bullet capsule through the same world.
struct Sweeps {
    btCapsuleShapeZ capsule{kRadius, kHeight - 2 * kRadius};
    std::vector<btVector3> at;
    void Pass(const Scene& scene) {
        btCollisionWorld& world = GetPhysicsWorld()->Native()->world;
        at.assign(kProxies, btVector3(0, 0, 0));
        for (int i = 0; i < kProxies; ++i) at[size_t(i)] = ToBt(scene.starts[size_t(i)]) + btVector3(0, 0, kHeight * 0.5f);
        for (int s = 0; s < kSteps; ++s)
            for (int i = 0; i < kProxies; ++i) {
                btVector3 v = ToBt(scene.wanted[size_t(i)]) + btVector3(0, 0, -2.0f);
                btTransform from(btQuaternion::getIdentity(), at[size_t(i)]);
                btTransform to(btQuaternion::getIdentity(), at[size_t(i)] + v * kDt);
                btCollisionWorld::ClosestConvexResultCallback cb(from.getOrigin(), to.getOrigin());
                world.convexSweepTest(&capsule, from, to, cb);
                at[size_t(i)] = from.getOrigin().lerp(to.getOrigin(), cb.hasHit() ? cb.m_closestHitFraction : 1.0f);
            }
    }
};

void BM_ProxiesWalkingAnAct(benchmark::State& state) {
    Scene scene;
    Sweeps sweeps;
    double oursSeconds = 0, sweepSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        scene.Pass();
        oursSeconds += Since(t0);
        auto t1 = std::chrono::steady_clock::now();
        sweeps.Pass(scene);
        sweepSeconds += Since(t1);
    }
    double steps = double(state.iterations()) * kSteps * kProxies;
    state.SetItemsProcessed(int64_t(steps));
    state.counters["us_per_proxy_step"] = steps > 0 ? oursSeconds / steps * 1e6 : 0;
    state.counters["ratio_to_bullet_sweep"] = sweepSeconds > 0 ? oursSeconds / sweepSeconds : 0;
    int refused = 0;
    for (PhysCharacterProxy* p : scene.proxies) refused += p->RefusedIntegrations();
    state.counters["refused"] = refused;
}
BENCHMARK(BM_ProxiesWalkingAnAct)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
