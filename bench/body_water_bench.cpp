// The game's whole fixed step (one and two sub-steps a request) over 50 floating content bodies in flat water,
// against the same world stepped with the water phase empty (counter "water_ratio": with the water's forces over
// without). The water answers every point from one flat column, as a flooded region does.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_timing.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/physics_characters.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "physics/water/body_water_forces.h"
#include "physics/water/water_forces.h"
#include "platform/physics/phys_body.h"
#include "world/map.h"

namespace {

constexpr int kBodies = 50;
constexpr int kStepsPerPass = 30;

struct FloatingScene {
    std::unique_ptr<ZWMap> map{new ZWMap};
    std::vector<PhysRigidBody*> bodies;
    std::vector<PhysTransform> starts;
    explicit FloatingScene(float ticks) {
        ResetPhysicsWorldForTests();
        map->SelectArea(0);
        StartPhysicsWorld(map.get());
        g_PhysicsWater = {};
        g_PhysicsWater.gridColumn = [](const Vec3&, PhysicsWaterColumn* out) {
            out->depth = 300.0f, out->floor = -300.0f, out->flat = 1, out->grid = 0;
            return 1;
        };
        g_BodyWaterModels.bounds = [](uint32_t, Vec3* lo, Vec3* hi) {
            *lo = MakeVec3(-30, -30, -30), *hi = MakeVec3(30, 30, 30);
            return 1;
        };
        g_BodyWaterModels.radius = [](uint32_t) { return 52.0f; };
        for (int i = 0; i < kBodies; ++i) {
            ContentBodyDesc d = {};
            d.base.motionMode = 1;
            d.base.modelHandle = uint32_t(100 + i);
            d.base.contentIndex = -1;
            d.base.position = {float(i % 10) * 100.0f, float(i / 10) * 100.0f, 150.0f, 0};  // under water
            d.base.forward = {1, 0, 0, 0}, d.base.up = {0, 0, -1, 0};
            d.uidKind = kUidKindContent;
            d.assetKind = kAssetKindNeverCached;
            d.shapeKind = kContentShapeBox;
            d.shape.size[0] = d.shape.size[1] = d.shape.size[2] = 0.3f;
            d.filterInfo = kLayerContentBody;
            d.mass = 20.0f;
            d.keepPivot = 1;
            if (PhysicsBodyRecord* r = CreateContentBody(d)) {
                r->body->SetProperty(kBodyWaterFloats, 1);
                bodies.push_back(r->body);
                starts.push_back(r->body->GetTransform());
            }
        }
        // The stored request the passes step: one tick (one sub-step) or two (two sub-steps).
        RequestPhysicsStep(ticks);
        WaitPhysicsStep();
    }
    ~FloatingScene() {
        g_PhysicsStepHooks.bodyWaterForces = nullptr;
        g_PhysicsWater = {};
        g_BodyWaterModels = {};
        ClearBodyRecords();
        ClearContentShapeCache();
        ResetPhysicsWorldForTests();
        map->ClearContents();
    }
    // Both passes start from the same place, still (without the water the bodies would fall away).
    void Pass(bool water) {
        for (size_t i = 0; i < bodies.size(); ++i) {
            bodies[i]->SetTransform(starts[i]);
            bodies[i]->SetLinearVelocity(MakeVec3(0, 0, 0));
            bodies[i]->SetAngularVelocity(MakeVec3(0, 0, 0));
            bodies[i]->Activate();
        }
        g_PhysicsStepHooks.bodyWaterForces = water ? UpdateBodyWaterForces : nullptr;
        for (int s = 0; s < kStepsPerPass; ++s) HavokWorldStep();
    }
};

void BM_FloatingBodiesStep(benchmark::State& state) {
    const float ticks = float(state.range(0));
    FloatingScene scene(ticks);
    const PathAndBaselineSeconds s =
        TimePathAgainstBaseline(state, [&] { scene.Pass(true); }, [&] { scene.Pass(false); });
    state.SetItemsProcessed(state.iterations() * kStepsPerPass);
    state.counters["sub_steps"] = ticks;
    state.counters["water_ratio"] = s.Ratio();
}
BENCHMARK(BM_FloatingBodiesStep)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
