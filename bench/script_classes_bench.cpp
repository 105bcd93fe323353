// The ship shake of the effects class ("FX_ShakeShip") over 500 dynamic bodies against a plain loop
// that hands the same bodies the same impulses through the physics kit: the ratio is the cost of
// the body-record walk and the world's writer lock.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_timing.h"
#include "physics/body_records.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"

namespace {

std::vector<PhysRigidBody*> g_bodies;

int CreateBody(PhysicsBodyRecord* r, const PhysicsObjectDesc* d) {
    r->modelHandle = d->modelHandle;
    r->contentIndex = d->contentIndex;
    r->motionMode = d->motionMode;
    PhysBodyDesc b;
    b.shape = PhysCreateSphere(0.2f);
    b.motion = kPhysMotionBoxInertia;
    b.position = MakeVec3(float(d->contentIndex % 25), float(d->contentIndex / 25), 1);
    r->body = PhysRigidBody::Create(b);
    b.shape->Release();
    GetPhysicsWorld()->AddBody(r->body);
    g_bodies.push_back(r->body);
    return 1;
}
void ReleaseBody(PhysicsBodyRecord* r) {
    GetPhysicsWorld()->RemoveBody(r->body);
    r->body->Release();
}

void BM_ShakeShip(benchmark::State& state) {
    ResetPhysicsWorldForTests();
    auto map = std::make_unique<ZWMap>();
    map->SelectArea(0);
    StartPhysicsWorld(map.get());
    g_bodies.clear();
    {
        PhysicsWriteScope write;
        for (int i = 0; i < 500; ++i) {
            PhysicsObjectDesc d = {};
            d.modelHandle = uint32_t(100 + i);
            d.contentIndex = i;
            d.motionMode = 1;
            CreatePhysicsBodyRecord(kBodyRecordKindContent, CreateBody, nullptr, nullptr, ReleaseBody, &d);
        }
    }
    const Vec3 impulse = MakeVec3(0.01f, 0.0f, 0.002f);
    PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state, [&] { ShakeShipBodies(impulse); },
        [&] {
            for (PhysRigidBody* b : g_bodies) {
                b->Activate();
                b->ApplyPointImpulse(impulse, b->GetCenterOfMassWorld());
            }
        });
    state.counters["bodies"] = double(g_bodies.size());
    state.counters["ratio"] = s.Ratio();
    ResetPhysicsWorldForTests();
    g_bodies.clear();
}
BENCHMARK(BM_ShakeShip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
