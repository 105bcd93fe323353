// One world step with 50 dynamic bodies over a meshed generated act through our physics layer,
// against the same scene stepped directly in Bullet (counter "overhead_ratio": ours over direct);
// and closest-hit ray casts per second into a 500-rectangle act's region collision on one thread
// and on six (counter "scaling_ratio": six-thread rate over one-thread rate).
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"
#include "world/sections/demo_act.h"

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

// Our layer: the game's world with every region's collision and 50 bodies.
struct OurScene {
    std::vector<PhysRigidBody*> bodies;
    OurScene() {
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

// The same floors and bodies in a plain Bullet world.
struct DirectScene {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btTriangleMesh>> meshes;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> statics, bodies;
    btBoxShape box{btVector3(0.2f, 0.2f, 0.2f)};
    DirectScene() {
        world.setGravity(btVector3(0, 0, -9.8f));
        world.getSolverInfo().m_numIterations = 4;
        ZWMap* map = ActMap();
        for (int i = 0; i < map->GetRectCount(); ++i) {
            ZWRect* r = map->GetRect(i);
            float hx = (r->MaxX() - r->MinX()) * 0.005f, hy = (r->MaxY() - r->MinY()) * 0.005f;
            auto mesh = std::make_unique<btTriangleMesh>();
            mesh->addTriangle(btVector3(-hx, -hy, 0), btVector3(hx, -hy, 0), btVector3(-hx, hy, 0));
            mesh->addTriangle(btVector3(hx, -hy, 0), btVector3(hx, hy, 0), btVector3(-hx, hy, 0));
            auto shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
            Vec3 p = GameToPhysics(MakeVec3((r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, r->base));
            btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shape.get());
            info.m_startWorldTransform.setOrigin(btVector3(p.x, p.y, p.z));
            auto body = std::make_unique<btRigidBody>(info);
            world.addRigidBody(body.get());
            meshes.push_back(std::move(mesh));
            shapes.push_back(std::move(shape));
            statics.push_back(std::move(body));
        }
        btVector3 inertia;
        box.calculateLocalInertia(8.0f, inertia);
        for (int i = 0; i < kBodies; ++i) {
            btRigidBody::btRigidBodyConstructionInfo info(8.0f, nullptr, &box, inertia);
            Vec3 p = StartOf(i);
            info.m_startWorldTransform.setOrigin(btVector3(p.x, p.y, p.z));
            auto body = std::make_unique<btRigidBody>(info);
            world.addRigidBody(body.get());
            bodies.push_back(std::move(body));
        }
    }
    ~DirectScene() {
        for (auto& b : bodies) world.removeRigidBody(b.get());
        for (auto& b : statics) world.removeRigidBody(b.get());
    }
    void Reset() {
        for (int i = 0; i < kBodies; ++i) {
            Vec3 p = StartOf(i);
            btTransform t(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
            btRigidBody* b = bodies[size_t(i)].get();
            b->setWorldTransform(t);
            b->setInterpolationWorldTransform(t);
            b->setLinearVelocity(btVector3(0, 0, 0));
            b->setAngularVelocity(btVector3(0, 0, 0));
            b->activate(true);
        }
    }
    void Pass() {
        for (int s = 0; s < kStepsPerPass; ++s) world.stepSimulation(kDt, 0, kDt);
    }
};

void BM_WorldStep(benchmark::State& state) {
    static OurScene ours;
    DirectScene direct;
    double oursSeconds = 0, directSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ours.Reset();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        ours.Pass();
        oursSeconds += Since(t0);
        state.PauseTiming();
        direct.Reset();
        auto t1 = std::chrono::steady_clock::now();
        direct.Pass();
        directSeconds += Since(t1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStepsPerPass);
    state.counters["overhead_ratio"] = directSeconds > 0 ? oursSeconds / directSeconds : 0;
}
BENCHMARK(BM_WorldStep)->Unit(benchmark::kMillisecond);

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
