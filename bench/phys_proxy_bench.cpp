// 16, 64 and 256 character proxies walking a meshed generated act (every region's floors and walls)
// of 24 rooms, and 256 in one of 96 rooms, for 300 steps, each step a support check and an integration, against two baselines in the same
// world with the same wanted velocities and starts:
// - Bullet's own kinematic character controller, one per proxy (counter "ratio_to_bullet_kcc": ours
//   over the controllers). A peer library doing the same work: a capsule that steps, slides and
//   falls; it does not meet the other characters (its ghosts do not collide with each other), ours do.
// - plain Bullet capsule convex sweeps, each moved to its first hit ("ratio_to_bullet_sweep"): an
//   upper bound that cannot lose, with no contact query, no sliding, no re-solves and no listener work.
// "us_per_proxy_step" and "us_per_kcc_step" are each side's cost per character step; the first should
// stay flat in the number of proxies.
#include <benchmark/benchmark.h>

#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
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

constexpr int kSteps = 300;
constexpr float kDt = 1.0f / 30.0f;
constexpr float kRadius = 0.35f;
constexpr float kHeight = 1.8f;
constexpr float kSpeed = 1.5f;
constexpr float kMaxSlope = 1.2217305f;

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct NullCollector : PhysCdPointCollector {
    void AddCdPoint(const PhysCdPoint&) override { ++count; }
    int count = 0;
};

struct Scene {
    int count;
    std::unique_ptr<ZWMap> map{new ZWMap};
    std::vector<PhysCharacterProxy*> proxies;
    std::vector<Vec3> starts, wanted;
    Scene(int n, int rooms) : count(n) {
        ResetPhysicsWorldForTests();
        ZWBuildRandomAct(*map, 3, 1, rooms);
        map->SelectArea(0);
        map->RebuildEdges();
        StartPhysicsWorld(map.get());
        SetRegionPieceSource(FillRegionPiecesWithWalls);
        for (int r = -1; r < map->GetRegionCount(); ++r) BuildRegionCollisionFromSource(map.get(), r);
        SetRegionPieceSource(FillRegionPiecesFromRects);
        PhysWorld* world = GetPhysicsWorld();
        PhysShape* capsule = PhysCreateCapsule(MakeVec3(0, 0, kRadius), MakeVec3(0, 0, kHeight - kRadius), kRadius);
        for (int i = 0; i < n; ++i) {
            // Several proxies share a rect when there are more proxies than rects: spread them over it.
            ZWRect* r = map->GetRect(i % map->GetRectCount());
            int lap = i / map->GetRectCount();
            float fx = 0.5f + 0.3f * std::cos(1.7f * float(lap)) * float(lap > 0);
            float fy = 0.5f + 0.3f * std::sin(1.7f * float(lap)) * float(lap > 0);
            Vec3 p = GameToPhysics(MakeVec3(r->x1 + (r->x2 - r->x1) * fx, r->y1 + (r->y2 - r->y1) * fy, r->base));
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
            d.maxSlope = kMaxSlope;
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
        for (int i = 0; i < count; ++i) {
            proxies[size_t(i)]->SetPosition(starts[size_t(i)]);
            proxies[size_t(i)]->SetLinearVelocity(MakeVec3(0, 0, 0));
        }
        Vec3 gravity = GetPhysicsWorld()->GetGravity();
        for (int s = 0; s < kSteps; ++s)
            for (int i = 0; i < count; ++i) {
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

// The same walkers as Bullet's kinematic character controllers in the same world.
struct Controllers {
    btCapsuleShapeZ capsule{kRadius, kHeight - 2 * kRadius};
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> controllers;
    const Scene& scene;
    explicit Controllers(const Scene& s) : scene(s) {
        btDiscreteDynamicsWorld& world = GetPhysicsWorld()->Native()->world;
        Vec3 g = GetPhysicsWorld()->GetGravity();
        for (int i = 0; i < s.count; ++i) {
            auto ghost = std::make_unique<btPairCachingGhostObject>();
            ghost->setCollisionShape(&capsule);
            ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            ghost->setUserIndex(2);  // the proxies' filter info, which the world's pair filter reads
            ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(), Centre(i)));
            world.addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                                     btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
            auto c = std::make_unique<btKinematicCharacterController>(ghost.get(), &capsule, 0.3f, btVector3(0, 0, 1));
            c->setGravity(ToBt(g));
            c->setMaxSlope(kMaxSlope);
            ghosts.push_back(std::move(ghost));
            controllers.push_back(std::move(c));
        }
    }
    ~Controllers() {
        btDiscreteDynamicsWorld& world = GetPhysicsWorld()->Native()->world;
        controllers.clear();
        for (auto& g : ghosts) world.removeCollisionObject(g.get());
    }
    btVector3 Centre(int i) const { return ToBt(scene.starts[size_t(i)]) + btVector3(0, 0, kHeight * 0.5f); }
    void Pass() {
        PhysWorldNative& n = *GetPhysicsWorld()->Native();
        // The controllers resolve penetrations from their ghosts' pairs, which the world's own
        // near callback leaves to the kit's queries.
        btNearCallback ours = n.dispatcher.getNearCallback();
        n.dispatcher.setNearCallback(btCollisionDispatcher::defaultNearCallback);
        for (size_t i = 0; i < controllers.size(); ++i) {
            controllers[i]->reset(&n.world);
            controllers[i]->warp(Centre(int(i)));
        }
        for (int s = 0; s < kSteps; ++s) {
            // What the world's step does before it runs the controllers as its actions.
            n.broadphase.calculateOverlappingPairs(&n.dispatcher);
            for (size_t i = 0; i < controllers.size(); ++i) {
                controllers[i]->setWalkDirection(ToBt(scene.wanted[i]) * kDt);
                controllers[i]->updateAction(&n.world, kDt);
            }
        }
        n.dispatcher.setNearCallback(ours);
    }
};

// The same walkers as plain sweeps of a Bullet capsule through the same world.
struct Sweeps {
    btCapsuleShapeZ capsule{kRadius, kHeight - 2 * kRadius};
    std::vector<btVector3> at;
    void Pass(const Scene& scene) {
        btCollisionWorld& world = GetPhysicsWorld()->Native()->world;
        at.assign(size_t(scene.count), btVector3(0, 0, 0));
        for (int i = 0; i < scene.count; ++i) at[size_t(i)] = ToBt(scene.starts[size_t(i)]) + btVector3(0, 0, kHeight * 0.5f);
        for (int s = 0; s < kSteps; ++s)
            for (int i = 0; i < scene.count; ++i) {
                btVector3 v = ToBt(scene.wanted[size_t(i)]) + btVector3(0, 0, -2.0f);
                btTransform from(btQuaternion::getIdentity(), at[size_t(i)]);
                btTransform to(btQuaternion::getIdentity(), at[size_t(i)] + v * kDt);
                btCollisionWorld::ClosestConvexResultCallback cb(from.getOrigin(), to.getOrigin());
                world.convexSweepTest(&capsule, from, to, cb);
                at[size_t(i)] = from.getOrigin().lerp(to.getOrigin(), cb.hasHit() ? cb.m_closestHitFraction : 1.0f);
            }
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Each iteration runs a pass of ours, of the controllers and of the sweeps in turn; the ratios are
// the medians of the iterations' ratios.
void BM_ProxiesWalkingAnAct(benchmark::State& state) {
    Scene scene(int(state.range(0)), int(state.range(1)));
    Controllers kcc(scene);
    Sweeps sweeps;
    std::vector<double> ours, peer, sweep, toPeer, toSweep;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        scene.Pass();
        ours.push_back(Since(t0));
        state.PauseTiming();
        auto t1 = std::chrono::steady_clock::now();
        kcc.Pass();
        peer.push_back(Since(t1));
        auto t2 = std::chrono::steady_clock::now();
        sweeps.Pass(scene);
        sweep.push_back(Since(t2));
        toPeer.push_back(ours.back() / peer.back());
        toSweep.push_back(ours.back() / sweep.back());
        state.ResumeTiming();
    }
    double steps = double(kSteps) * scene.count;
    state.SetItemsProcessed(int64_t(steps * double(state.iterations())));
    state.counters["us_per_proxy_step"] = Median(ours) / steps * 1e6;
    state.counters["us_per_kcc_step"] = Median(peer) / steps * 1e6;
    state.counters["ratio_to_bullet_kcc"] = Median(toPeer);
    state.counters["ratio_to_bullet_sweep"] = Median(toSweep);
    int refused = 0;
    for (PhysCharacterProxy* p : scene.proxies) refused += p->RefusedIntegrations();
    state.counters["refused"] = refused;
}
// Arguments: proxies, rooms of the act. 256 in the 24 rooms is a crowd (about ten a room, each proxy
// meeting more neighbours); in 96 rooms they are as dense as 64 in 24.
BENCHMARK(BM_ProxiesWalkingAnAct)
    ->Args({16, 24})
    ->Args({64, 24})
    ->Args({256, 24})
    ->Args({256, 96})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
