// One world step of a generated act with 10 ropes of 20 links and 20 movers carrying keyframed crates, against the
// same bodies without the links (no chains, no movers; counter "links_cost_ratio": with over without, the cost of
// StepRopes, StepMovers and the chains); and 100 ball-and-socket and 100 hinge joints made and stepped through our
// layer against the same joints made directly in Bullet (counter "overhead_ratio": ours over direct).
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "app/core/engine_heap.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/links/link_system.h"
#include "physics/links/ropes.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "platform/physics/phys_native.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/uid_table.h"

namespace {

constexpr int kRopes = 10, kRopeLinks = 20, kMovers = 20, kJoints = 100, kStepsPerPass = 30;
constexpr float kDt = 1.0f / 30.0f;

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The act: a generated map with its region collision, ten rope splines and twenty movers on one track each.
struct LinkScene {
    std::unique_ptr<ZWMap> map;
    explicit LinkScene(bool links) {
        map.reset(new ZWMap);
        ZWBuildRandomAct(*map, 3, 1, 24);
        map->SelectArea(0);
        map->RebuildEdges();
        map->m_constraints.count[0] = 0;
        map->m_splines.count[0] = 0;
        ResetPhysicsWorldForTests();
        StartPhysicsWorld(map.get());
        for (int r = -1; r < map->GetRegionCount(); ++r) BuildRegionCollisionFromSource(map.get(), r);
        g_QenLinkSystem.Clear();
        for (int i = 0; i < kRopes; ++i) AddRope(i);
        for (int i = 0; i < kMovers; ++i) AddMover(i);
        g_QenLinkSystem.ResetLinkRecords();
        for (int i = 0; i < map->m_constraints.count[0]; ++i) g_QenLinkSystem.QueueActivation(i);
        g_QenLinkSystem.ProcessActivations();
        if (!links) Unlink();
    }
    ~LinkScene() {
        g_QenLinkSystem.Clear();
        ClearBodyRecords();
        ResetPhysicsWorldForTests();
        map->ClearContents();
    }
    ZWConstraint* Record(uint32_t uid, uint32_t kind, const Vec4& at) {
        ++map->m_constraints.count[0];
        map->m_constraints.GrowToCount(0, 16);
        int i = map->m_constraints.count[0] - 1;
        ZWConstraint* c = map->m_constraints.At(0, i);
        std::memset(static_cast<void*>(c), 0, sizeof *c);
        c->uid = uid, c->kind = kind, c->position = at;
        for (int k = 0; k < 3; ++k) c->refUid[k] = 0xFFFFFFFFu;
        for (uint32_t& p : c->params) p = 0xFFFFFFFFu;
        UidTableAdd(kUidConstraint, uid, i);
        return c;
    }
    void AddRope(int i) {
        ++map->m_splines.count[0];
        map->m_splines.GrowToCount(0, 16);
        ZWSpline* s = map->m_splines.At(0, map->m_splines.count[0] - 1);
        std::memset(static_cast<void*>(s), 0, sizeof *s);
        s->uid = 9000 + uint32_t(i);
        s->knots = static_cast<ZWSplineKnot*>(EngineHeapAlloc(2 * sizeof(ZWSplineKnot)));
        s->knots[0].position = {float(i) * 300.0f, 100, -500, 0};
        s->knots[1].position = {float(i) * 300.0f + 150, 100, -200, 0};
        s->knotCount = 2;
        s->UpdateLengths();
        UidTableAdd(kUidSpline, s->uid, map->m_splines.count[0] - 1);
        ZWConstraint* c = Record(8000 + uint32_t(i), kLinkRope, s->knots[0].position);
        c->refTable[0] = kLinkTableSpline, c->refUid[0] = s->uid;
        c->flags = kLinkOption100;
        SetLinkParamInt(*c, 1, kRopeLinks);
        SetLinkParamInt(*c, 2, -1);
        SetLinkParamFloat(*c, 3, 1.0f);
        SetLinkParamFloat(*c, 5, 1.0f);
    }
    void AddMover(int i) {
        const Vec4 forward = {1, 0, 0, 0}, up = {0, 0, -1, 0}, at = {float(i) * 100.0f, 300, -100, 0};
        int c = map->AddContent(up, 0, 0, at, forward, 0);
        ZWContent* item = map->GetContent(c);
        item->uid = 7000 + uint32_t(i);
        item->modelInstance = 500 + uint32_t(i);
        UidTableAdd(kUidContent, item->uid, c);
        CreateBoxContentBody(c, 0.2f, 2, 10.0f);
        ZWConstraint* track = Record(8100 + uint32_t(i), kLinkTrack, at);
        track->axis1 = {0, 0, -1, 0}, track->axis2 = {0, -1, 0, 0};
        track->params[2] = Bits(0.0f), track->params[3] = Bits(200.0f);
        track->moveTime = 2.0f, track->accelTime = 0.5f, track->decelTime = 0.5f;
        ZWConstraint* mover = Record(8200 + uint32_t(i), kLinkTrackChain, at);
        mover->refTable[0] = kLinkTableContent, mover->refUid[0] = item->uid;
        mover->refTable[2] = kLinkTableLink, mover->refUid[2] = track->uid;
        mover->flags = kLinkOption100 | kLinkOption200;
    }
    // The same bodies, without their chains and movers.
    void Unlink() {
        PhysicsWriteScope write;
        for (QenRope* r : g_QenLinkSystem.ropes)
            if (r->chain && r->chain->World()) r->chain->World()->RemoveConstraint(r->chain);
        g_QenLinkSystem.movers.Clear();
    }
    void Pass() {
        for (int s = 0; s < kStepsPerPass; ++s) {
            PhysicsWriteScope write;
            g_QenLinkSystem.StepMovers(kDt);
            g_QenLinkSystem.StepRopes();
            StepBodyRecords(kDt);
            GetPhysicsWorld()->Step(kDt);
        }
    }
};

double TimeScene(bool links, int passes) {
    LinkScene scene(links);
    scene.Pass();
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i) scene.Pass();
    return Since(t);
}

void BM_WorldStepWithLinks(benchmark::State& state) {
    double with = 0, without = 0;
    int passes = 0;
    for (auto _ : state) {
        with += TimeScene(true, 4);
        without += TimeScene(false, 4);
        passes += 4;
    }
    state.counters["links_cost_ratio"] = without > 0 ? with / without : 0.0;
    state.counters["step_ms"] = passes ? 1000.0 * with / (passes * kStepsPerPass) : 0.0;
}
BENCHMARK(BM_WorldStepWithLinks)->Unit(benchmark::kMillisecond)->Iterations(3);

// A row of pendulums (ball-and-socket) and doors (hinges) hung from fixed posts.
double OurJoints(int steps) {
    PhysWorld* world = PhysWorld::Create(PhysWorldSettings());
    PhysShape* box = PhysCreateBox(MakeVec3(0.1f, 0.1f, 0.1f), 0.001f);
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < 2 * kJoints; ++i) {
        PhysBodyDesc post, bob;
        post.shape = bob.shape = box;
        post.position = MakeVec3(float(i), 0, 5);
        bob.position = MakeVec3(float(i) + 0.5f, 0, 5);
        bob.motion = kPhysMotionBoxInertia;
        bob.mass = 1.0f;
        PhysRigidBody* a = PhysRigidBody::Create(post);
        PhysRigidBody* b = PhysRigidBody::Create(bob);
        world->AddBody(a), world->AddBody(b);
        PhysConstraint* c = i < kJoints ? PhysConstraint::CreateBallAndSocket() : PhysConstraint::CreateHinge();
        c->SetInWorldSpace(a->GetTransform(), b->GetTransform(), post.position, MakeVec3(0, 1, 0));
        PhysConstraintInstance* j = PhysConstraintInstance::Create(a, b, c);
        world->AddConstraint(j);
        j->Release(), c->Release(), a->Release(), b->Release();
    }
    for (int s = 0; s < steps; ++s) world->Step(kDt);
    double seconds = Since(t);
    PhysWorld::Destroy(world);
    box->Release();
    return seconds;
}

double DirectJoints(int steps) {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, 0, -9.81f));
    world.getSolverInfo().m_numIterations = PhysWorldSettings().solverIterations;
    btBoxShape box(btVector3(0.1f, 0.1f, 0.1f));
    box.setMargin(0.001f);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> joints;
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < 2 * kJoints; ++i) {
        btVector3 inertia;
        box.calculateLocalInertia(1.0f, inertia);
        btRigidBody::btRigidBodyConstructionInfo fixed(0.0f, nullptr, &box), moving(1.0f, nullptr, &box, inertia);
        fixed.m_startWorldTransform.setOrigin(btVector3(float(i), 0, 5));
        moving.m_startWorldTransform.setOrigin(btVector3(float(i) + 0.5f, 0, 5));
        bodies.push_back(std::make_unique<btRigidBody>(fixed));
        btRigidBody* a = bodies.back().get();
        bodies.push_back(std::make_unique<btRigidBody>(moving));
        btRigidBody* b = bodies.back().get();
        world.addRigidBody(a), world.addRigidBody(b);
        if (i < kJoints) {
            joints.push_back(std::make_unique<btPoint2PointConstraint>(*a, *b, btVector3(0, 0, 0), btVector3(-0.5f, 0, 0)));
        } else {
            btTransform fa, fb;
            fa.setIdentity(), fb.setIdentity();
            fa.getBasis().setEulerZYX(1.5707964f, 0, 0), fb.getBasis().setEulerZYX(1.5707964f, 0, 0);
            fb.setOrigin(btVector3(-0.5f, 0, 0));
            joints.push_back(std::make_unique<btHingeConstraint>(*a, *b, fa, fb));
        }
        world.addConstraint(joints.back().get());
    }
    for (int s = 0; s < steps; ++s) world.stepSimulation(kDt, 0, kDt);
    double seconds = Since(t);
    for (auto& j : joints) world.removeConstraint(j.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
    return seconds;
}

void BM_JointsThroughOurLayer(benchmark::State& state) {
    double ours = 0, direct = 0;
    for (auto _ : state) {
        ours += OurJoints(120);
        direct += DirectJoints(120);
    }
    state.counters["overhead_ratio"] = direct > 0 ? ours / direct : 0.0;
}
BENCHMARK(BM_JointsThroughOurLayer)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
