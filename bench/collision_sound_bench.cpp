// The collision sounds' cost, on the demo act over the null engine layer (no device).
//
// ListenerStep: one kit step of 200 boxes resting and sliding on a floor, each with a collision sound listener
// (floor pieces of room 1, so every contact classifies, finds its region and its surfaces and files), against the
// same step of the same boxes without listeners. "ratio" is the step with listeners over the one without:
// what the listener adds per contact; "requests" the requests filed per step.
//
// RequestConsumer: RunSoundRequests over 256 pending impact requests (of a pair no record sounds, so the work is the
// consumer's own and the impact rule's), against a plain loop that reads the same table's 256 entries.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "app/engine_frame.h"
#include "audio/game/collision_listener.h"
#include "audio/game/qen_sound_system.h"
#include "audio/game/sound_requests.h"
#include "bench/sound_bench_lists.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "tests/support/sound/null_sound_engine.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

constexpr int kBoxes = 200;
RegionBodyRecord g_floorPiece = {1, kPieceSourceRect, 1, -1, 0};

struct BoxWorld {
    PhysWorld* world = nullptr;
    std::vector<PhysRigidBody*> bodies;
    explicit BoxWorld(bool listeners) {
        world = PhysWorld::Create(PhysWorldSettings());
        Add(MakeVec3(2.0f, 2.0f, -0.5f), MakeVec3(2.0f, 2.0f, 0.5f), kPhysMotionFixed, listeners);
        // Room 1 spans 4 x 4 m: a 14 x 15 grid of 0.1-m boxes resting on the floor.
        for (int i = 0; i < kBoxes; ++i)
            Add(MakeVec3(0.3f + 0.25f * float(i % 14), 0.3f + 0.25f * float(i / 14), 0.1f), MakeVec3(0.1f, 0.1f, 0.1f),
                kPhysMotionBoxInertia, listeners);
        for (int i = 0; i < 30; ++i) world->Step(1.0f / 60.0f);
    }
    ~BoxWorld() {
        for (PhysRigidBody* b : bodies) {
            world->RemoveBody(b);
            b->Release();
        }
        PhysWorld::Destroy(world);
    }
    void Add(const Vec3& at, const Vec3& half, int32_t motion, bool listener) {
        PhysBodyDesc d;
        d.shape = PhysCreateBox(half, 0.001f);
        d.motion = motion;
        d.position = at;
        d.mass = 2.0f;
        d.userData = &g_floorPiece;
        PhysRigidBody* b = PhysRigidBody::Create(d);
        d.shape->Release();
        b->SetProperty(kBodyKeyRegionStatic, 1);
        if (listener) AttachImpactSoundListener(b, kBodyKeyRegionStatic);
        world->AddBody(b);
        bodies.push_back(b);
    }
    // Every other box slides; then one step.
    void Step(int frame) {
        for (size_t i = 1; i < bodies.size(); i += 2) {
            bodies[i]->SetLinearVelocity(MakeVec3((frame & 1) ? 0.3f : -0.3f, 0.0f, 0.0f));
            bodies[i]->Activate();
        }
        world->Step(1.0f / 60.0f);
    }
};

void ListenerStep(benchmark::State& state) {
    std::unique_ptr<QenMap> map(new QenMap);
    LoadBenchAct(*map);
    SetCollisionSoundMap(map.get());
    ClearSoundRequests();
    // The consumer of a sound system without a map: every request starts nothing and a kept one is done at once,
    // so the pairs file again at their next process callback.
    QenSoundSystem silent;
    BoxWorld with(true), without(false);
    double ours = 0, theirs = 0;
    int frame = 0;
    int64_t filed = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        with.Step(frame);
        ours += Seconds(t0);
        filed += PendingSoundRequestCount();
        RunSoundRequests(silent);
        const auto t1 = std::chrono::steady_clock::now();
        without.Step(frame);
        theirs += Seconds(t1);
        ++frame;
    }
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0.0;
    state.counters["requests"] = frame ? double(filed) / frame : 0.0;
    state.counters["pairs"] = CollisionSoundPairCount();
    SetCollisionSoundMap(nullptr);
}
BENCHMARK(ListenerStep)->Unit(benchmark::kMicrosecond);

void RequestConsumer(benchmark::State& state) {
    std::unique_ptr<QenMap> map(new QenMap);
    LoadBenchAct(*map);
    std::unique_ptr<QenSoundSystem> game(new QenSoundSystem);
    ResetNullSoundEngine();
    game->Init(map.get());
    game->SetState(kSoundRunning);
    game->SetUpLevelLists();
    const Vec4 at = {150.0f, 250.0f, -50.0f, 0.0f};
    double ours = 0, theirs = 0;
    double sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ClearSoundRequests();
        for (int i = 0; i < kSoundRequests; ++i) QueueImpactSound(at, "Wood Crate", "soft shoes", 6.0f, 1.0f);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        RunSoundRequests(*game);
        ours += Seconds(t0);
        const auto t1 = std::chrono::steady_clock::now();
        for (int id = 1; id <= kSoundRequests; ++id) {
            const SoundRequest* r = GetSoundRequest(id);
            sum += r->p1 + r->p2 + float(r->kind) + float(r->cueName[0]);
        }
        theirs += Seconds(t1);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0.0;
    ClearSoundRequests();
}
BENCHMARK(RequestConsumer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
