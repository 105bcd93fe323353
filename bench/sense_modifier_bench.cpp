// One behaviour step of a body sensor (hkABIRBSenseModifier) among 200 grab bodies of the grab-point
// layer, each tagged as a ladder rung: its closest-points query, the property filter, the range, height,
// box and angle tests nearest first (most rungs stand behind or beside the character, so the box and the
// angle turn them away), and the write of the accepted rung into its target.
//   SenseStep: "ratio_to_plain_query" is the step's time over that of the same closest-points query (the
//   same sphere, tolerance, filter and sorted collector) followed by a plain loop over its hits testing
//   one property: what the sensor costs on top of its query (cannot lose).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "hkAbi/behaviour_variables.h"
#include "hkAbi/sense_modifiers.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"

namespace {

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

constexpr int kBodies = 200;
constexpr uint32_t kGrabFilter = 9;
constexpr uint32_t kSensorFilter = 7;
constexpr uint32_t kRung = 112;
constexpr float kRange = 2.0f;

struct Scene {
    Scene() {
        world = PhysWorld::Create(PhysWorldSettings{});
        CreateCollisionFilter(world)->Release();
        // A ring of rungs round the sense point, most outside the box ahead.
        for (int i = 0; i < kBodies; ++i) {
            const float angle = 6.2831853f * float(i) / float(kBodies);
            const float r = 0.4f + 1.4f * float(i % 10) / 10.0f;
            PhysShape* box = PhysCreateBox(MakeVec3(0.0375f, 0.0375f, 0.0375f), 0.01f);
            PhysBodyDesc d;
            d.shape = box;
            d.position = MakeVec3(r * std::cos(angle), r * std::sin(angle), 1.0f + 0.1f * float(i % 5));
            d.filterInfo = kGrabFilter;
            PhysRigidBody* body = PhysRigidBody::Create(d);
            box->Release();
            body->SetProperty(kRung, PhysPropertyValue(1));
            body->SetProperty(104, PhysPropertyValue(1));
            world->AddBody(body);
            body->Release();
        }
        graph = BhvMake<BhvGraph>();
        for (int32_t index : {kBhvVarStickX, kBhvVarStickY, kBhvVarControlBits})
            graph->Data().AddVariable(("v" + std::to_string(index)).c_str(),
                                      index == kBhvVarControlBits ? kBhvVariableInt32 : kBhvVariableFloat);
        for (int32_t i = 0; i < 200; ++i) names.Append("v" + std::to_string(i));
        graph->Link(nullptr, &names, nullptr);
        character.SetBehavior(graph.Get());
        character.setup = BhvMake<BhvCharacterSetup>();
        character.setup->characterData = BhvMake<BhvCharacterData>();
        target = BhvMake<hkABICustomTarget>();
        sensor.setTarget(target.Get());
        sensor.offset = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
        sensor.senseRange = kRange;
        sensor.requiredProperties = {110, kRung};
        sensor.maxAngle = 0.6f;
        sensor.boxMin = Vec4{-0.5f, 0.2f, -1.0f, 0.0f};
        sensor.boxMax = Vec4{0.5f, 2.0f, 1.0f, 0.0f};
        sphere = PhysCreateSphere(0.1f * kRange);
    }
    ~Scene() {
        sphere->Release();
        PhysWorld::Destroy(world);
    }
    BhvContext Context() const { return character.MakeContext(world); }

    PhysWorld* world = nullptr;
    BhvNameList names;
    BhvRef<BhvGraph> graph;
    BhvCharacter character;
    BhvRef<hkABICustomTarget> target;
    hkABIRBSenseModifier sensor;
    PhysShape* sphere = nullptr;
    PhysAllCdPointCollector points;
    BhvGeneratorOutput output{1, 0, 0, 0, 0, 0};
};

void BM_SenseStep(benchmark::State& state) {
    Scene s;
    const BhvContext context = s.Context();
    s.sensor.Activate(context);
    double senseSeconds = 0, plainSeconds = 0;
    int64_t sensed = 0, tagged = 0, hits = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        s.sensor.Update(context, 1.0f / 30.0f);
        s.sensor.Modify(context, s.output);
        senseSeconds += Since(t0);
        sensed += s.target->rigidBody != nullptr;
        state.PauseTiming();
        auto t1 = std::chrono::steady_clock::now();
        s.points.Reset();
        s.world->GetClosestPoints(s.sphere, PhysTransform{MakeVec3(0, 0, 1), PhysIdentityRotation()}, kSensorFilter,
                                  0.9f * kRange, s.points);
        s.points.SortByDistance();
        for (int i = 0; i < s.points.Count(); ++i) tagged += s.points.At(i).body->HasProperty(kRung);
        plainSeconds += Since(t1);
        hits += s.points.Count();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(tagged);
    if (sensed != int64_t(state.iterations())) state.SkipWithError("the sensor missed its rung");
    state.counters["hits_per_query"] = state.iterations() ? double(hits) / double(state.iterations()) : 0.0;
    state.counters["us_per_step"] = state.iterations() ? senseSeconds / double(state.iterations()) * 1e6 : 0.0;
    state.counters["ratio_to_plain_query"] = plainSeconds > 0 ? senseSeconds / plainSeconds : 0.0;
}
BENCHMARK(BM_SenseStep)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
