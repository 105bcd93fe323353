// One world step with 50 dynamic bodies over a meshed generated act through our physics layer,
// against the same scene stepped directly in Bullet (counter "overhead_ratio": ours over direct);
// the game's whole fixed step (its phases, the world step, the probes) over the demo act's world
// as play starts it, against raw Bullet stepping the very same shapes with the same bodies and
// settings (counter "ratio_to_bullet": ours over raw); and closest-hit ray casts per second into a
// 500-rectangle act's region collision on one thread and on six (counter "scaling_ratio":
// six-thread rate over one-thread rate).
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "physics/physics_lock.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "physics/wall_pieces.h"
#include "platform/physics/phys_native.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

constexpr int kBodies = 50;
constexpr int kStepsPerPass = 30;
constexpr float kDt = 1.0f / 30.0f;

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

ZWMap* ActMap() {
    static std::unique_ptr<ZWMap> map;
    if (map) return map.get();
    map.reset(new ZWMap);
    ZWBuildRandomAct(*map, 3, 1, 24);
    map->SelectArea(0);
    map->RebuildEdges();
    return map.get();
}

Vec3 StartOf(int i) {
    ZWMap* map = ActMap();
    ZWRect* r = map->GetRect(i % map->GetRectCount());
    Vec3 c = MakeVec3((r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, r->base);
    Vec3 p = GameToPhysics(c);
    p.z += 1.0f + 0.6f * float(i / map->GetRectCount());
    return p;
}

// Raw Bullet over the very shapes of a world of ours: each body's shape, transform, mass and inertia,
// friction, restitution, damping, flags and activation, the world's gravity, solver settings and
// bounds upkeep, and the game's layer filter on the broad phase.
struct RawCopy {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    struct Layers : btOverlapFilterCallback {
        const PhysGroupFilter* filter = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
            if (!(a->m_collisionFilterGroup & b->m_collisionFilterMask) || !(b->m_collisionFilterGroup & a->m_collisionFilterMask))
                return false;
            auto* oa = static_cast<const btCollisionObject*>(a->m_clientObject);
            auto* ob = static_cast<const btCollisionObject*>(b->m_clientObject);
            return !filter || filter->IsCollisionEnabled(uint32_t(oa->getUserIndex()), uint32_t(ob->getUserIndex()));
        }
    } layers;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    explicit RawCopy(const PhysWorld& ours) {
        const PhysWorldSettings& s = ours.Settings();
        world.setGravity(btVector3(s.gravity.x, s.gravity.y, s.gravity.z));
        world.setForceUpdateAllAabbs(false);
        btContactSolverInfo& info = world.getSolverInfo();
        info.m_numIterations = s.solverIterations;
        info.m_tau = s.solverTau;
        info.m_damping = s.solverDamping;
        layers.filter = ours.GetCollisionFilter();
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&layers);
        for (int i = 0; i < ours.BodyCount(); ++i) {
            const btRigidBody* src = ours.BodyAt(i)->Native()->body;
            btRigidBody::btRigidBodyConstructionInfo ci(src->getMass(), nullptr,
                                                        const_cast<btCollisionShape*>(src->getCollisionShape()),
                                                        src->getLocalInertia());
            ci.m_startWorldTransform = src->getWorldTransform();
            ci.m_friction = src->getFriction();
            ci.m_restitution = src->getRestitution();
            ci.m_linearDamping = src->getLinearDamping();
            ci.m_angularDamping = src->getAngularDamping();
            ci.m_linearSleepingThreshold = src->getLinearSleepingThreshold();
            ci.m_angularSleepingThreshold = src->getAngularSleepingThreshold();
            auto b = std::make_unique<btRigidBody>(ci);
            b->setCollisionFlags(src->getCollisionFlags());
            b->setUserIndex(int(ours.BodyAt(i)->GetCollisionFilterInfo()));
            world.addRigidBody(b.get());
            b->forceActivationState(src->getActivationState());
            bodies.push_back(std::move(b));
        }
    }
    ~RawCopy() {
        for (auto& b : bodies) world.removeRigidBody(b.get());
    }
    btRigidBody* Body(int i) { return bodies[size_t(i)].get(); }
    void Pass() {
        for (int s = 0; s < kStepsPerPass; ++s) world.stepSimulation(kDt, 0, kDt);
    }
};

// Our layer: the game's world with every region's collision of a generated act and 50 boxes.
struct OurScene {
    std::vector<PhysRigidBody*> bodies;
    OurScene() {
        ResetPhysicsWorldForTests();
        ZWMap* map = ActMap();
        StartPhysicsWorld(map);
        for (int r = -1; r < map->GetRegionCount(); ++r) BuildRegionCollisionFromSource(map, r);
        PhysShape* box = PhysCreateBox(MakeVec3(0.2f, 0.2f, 0.2f), 0.001f);
        for (int i = 0; i < kBodies; ++i) {
            PhysBodyDesc d;
            d.shape = box;
            d.motion = kPhysMotionBoxInertia;
            d.position = StartOf(i);
            d.filterInfo = 0;
            PhysRigidBody* b = PhysRigidBody::Create(d);
            GetPhysicsWorld()->AddBody(b);
            bodies.push_back(b);
        }
        box->Release();
    }
    ~OurScene() {
        ResetPhysicsWorldForTests();
        for (PhysRigidBody* b : bodies) b->Release();
    }
    void Reset() {
        for (int i = 0; i < kBodies; ++i) {
            bodies[size_t(i)]->SetTransform({StartOf(i), PhysIdentityRotation()});
            bodies[size_t(i)]->SetLinearVelocity(MakeVec3(0, 0, 0));
            bodies[size_t(i)]->SetAngularVelocity(MakeVec3(0, 0, 0));
            bodies[size_t(i)]->Activate();
        }
    }
    void Pass() {
        for (int s = 0; s < kStepsPerPass; ++s) {
            PhysicsWriteScope write;
            GetPhysicsWorld()->Step(kDt);
        }
    }
};

// The boxes of a raw copy of OurScene's world (its last bodies), back at their starts.
void ResetBoxes(RawCopy& raw) {
    int first = GetPhysicsWorld()->BodyCount() - kBodies;
    for (int k = 0; k < kBodies; ++k) {
        btRigidBody* b = raw.Body(first + k);
        btTransform t(btQuaternion::getIdentity(), ToBt(StartOf(k)));
        b->setWorldTransform(t);
        b->setInterpolationWorldTransform(t);
        b->setLinearVelocity(btVector3(0, 0, 0));
        b->setAngularVelocity(btVector3(0, 0, 0));
        b->activate(true);
    }
}

void BM_WorldStep(benchmark::State& state) {
    OurScene ours;
    RawCopy direct(*GetPhysicsWorld());
    double oursSeconds = 0, directSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ours.Reset();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        ours.Pass();
        oursSeconds += Since(t0);
        state.PauseTiming();
        ResetBoxes(direct);
        auto t1 = std::chrono::steady_clock::now();
        direct.Pass();
        directSeconds += Since(t1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStepsPerPass);
    state.counters["overhead_ratio"] = directSeconds > 0 ? oursSeconds / directSeconds : 0;
    // The boxes end where the raw copy's do: the baseline did the same work.
    PhysWorld* w = GetPhysicsWorld();
    bool same = true;
    for (int i = w->BodyCount() - kBodies; i < w->BodyCount(); ++i)
        same &= (w->BodyAt(i)->Native()->body->getWorldTransform().getOrigin() - direct.Body(i)->getWorldTransform().getOrigin()).length() < 1e-4f;
    state.counters["same_motion"] = same ? 1 : 0;
}
BENCHMARK(BM_WorldStep)->Unit(benchmark::kMillisecond);

// The demo act's world as play starts it: every region's floors and walls (the game's region
// collision source), stepped by the game's fixed step, one tick a request as at 30 frames a second.
// No step hooks are installed (the act has no characters; a hook's own work is its own).
struct DemoActScene {
    std::unique_ptr<ZWMap> map{new ZWMap};
    PhysWorld* world = nullptr;
    DemoActScene() {
        ResetPhysicsWorldForTests();
        std::vector<uint8_t> bytes = ZWMakeDemoActFile();
        ZWLoadActData(*map, bytes.data(), bytes.size());
        map->SelectArea(0);
        StartPhysicsWorld(map.get());
        SetRegionPieceSource(FillRegionPiecesWithWalls);
        for (int r = -1; r < map->GetRegionCount(); ++r) BuildRegionCollisionFromSource(map.get(), r);
        SetRegionPieceSource(FillRegionPiecesFromRects);
        RequestPhysicsStep(1.0f);
        WaitPhysicsStep();
        world = GetPhysicsWorld();
    }
    ~DemoActScene() {
        ResetPhysicsWorldForTests();
        map->ClearContents();
    }
    void Pass() {
        for (int s = 0; s < kStepsPerPass; ++s) HavokWorldStep();
    }
};

void BM_DemoActStep(benchmark::State& state) {
    DemoActScene ours;
    RawCopy raw(*ours.world);
    double oursSeconds = 0, rawSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ours.Pass();
        oursSeconds += Since(t0);
        auto t1 = std::chrono::steady_clock::now();
        raw.Pass();
        rawSeconds += Since(t1);
    }
    state.SetItemsProcessed(state.iterations() * kStepsPerPass);
    state.counters["collision_objects"] = ours.world->BodyCount() + ours.world->PhantomCount();
    state.counters["ratio_to_bullet"] = rawSeconds > 0 ? oursSeconds / rawSeconds : 0;
}
BENCHMARK(BM_DemoActStep)->Unit(benchmark::kMicrosecond);

// 500 rectangles of 2 m in one area, meshed into region collision.
PhysWorld* RayWorld() {
    static bool built = false;
    static std::unique_ptr<ZWMap> map;
    if (built) return GetPhysicsWorld();
    built = true;
    ResetPhysicsWorldForTests();
    map.reset(new ZWMap);
    map->SelectArea(1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 25; ++x) {
            int i = map->AddRect();
            ZWRect* r = map->GetRect(i);
            r->x1 = 200.0f * x, r->y1 = 200.0f * y, r->x2 = r->x1 + 200.0f, r->y2 = r->y1 + 200.0f;
            r->base = float((x + y) % 3) * 10.0f, r->top = r->base - 200.0f, r->uid = uint32_t(i + 1);
        }
    map->SetRegionCount(1);
    for (int i = 0; i < map->GetRectCount(); ++i) map->GetRegion(0)->rects.PushBack(i);
    StartPhysicsWorld(map.get());
    BuildRegionCollisionFromSource(map.get(), 0);
    return GetPhysicsWorld();
}

int CastMany(PhysWorld* w, uint32_t seed, int n) {
    int hits = 0;
    uint32_t k = seed;
    for (int i = 0; i < n; ++i) {
        ++k;
        float x0 = float(k * 37 % 4900) * 0.01f + 0.5f, y0 = float(k * 91 % 3900) * 0.01f + 0.5f;
        float x1 = float(k * 53 % 4900) * 0.01f + 0.5f, y1 = float(k * 17 % 3900) * 0.01f + 0.5f;
        PhysicsReadScope read;
        PhysClosestRayCollector c;
        w->CastRay(PhysRayInput{MakeVec3(x0, y0, 2.0f), MakeVec3(x1, y1, -2.0f), 0}, c);
        hits += c.HasHit();
    }
    return hits;
}

void BM_RayCasts(benchmark::State& state) {
    PhysWorld* w = RayWorld();
    constexpr int kCasts = 20000;
    double rate1 = 0, rate6 = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(CastMany(w, 1, kCasts));
        rate1 += kCasts / Since(t0);
        std::vector<std::thread> threads;
        auto t1 = std::chrono::steady_clock::now();
        for (int t = 0; t < 6; ++t) threads.emplace_back([w, t] { benchmark::DoNotOptimize(CastMany(w, uint32_t(t) * 7919u, kCasts)); });
        for (std::thread& t : threads) t.join();
        rate6 += 6.0 * kCasts / Since(t1);
    }
    double n = double(state.iterations());
    state.counters["casts_per_second_1"] = rate1 / n;
    state.counters["casts_per_second_6"] = rate6 / n;
    state.counters["scaling_ratio"] = rate1 > 0 ? rate6 / rate1 : 0;
}
BENCHMARK(BM_RayCasts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
