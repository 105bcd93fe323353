// One update frame of the chase camera following a figure that walks a circle in a room of a meshed generated
// act (its 64 rooms' floors and walls as region collision, a movable crate between the figure and the camera
// that the camera's casts pass through, since it is ditherable), with the camera's real casts through the
// cameras' cast hooks. The act stands in for the demo act: the bench needs the physics world only, not the
// demo's streamed models.
//   ChaseCameraFrame: "overhead_ratio" is the frame's time over that of the same number of bare casts through
//   the hooks along the frame's own segments (what the camera's own work costs on top of its casts).
//   ChaseCameraFrameUnderContention: "contention_ratio" is the frame's time while six workers cast rays through
//   the physics world lock over its time alone (the sphere cast takes the writer side).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/bench_walled_act.h"
#include "camera/chase_camera.h"
#include "physics/camera_casts.h"
#include "physics/physics_lock.h"

namespace {

struct Walk {
    Vec3 centre;
    float radius = 60.0f;
    float angle = 0.0f;
    ChaseTargetState actor = {};

    void Step() {
        angle += 0.05f;
        float c = std::cos(angle), s = std::sin(angle);
        actor.position = MakeVec3(centre.x + c * radius, centre.y + s * radius, centre.z);
        actor.facing = MakeVec3(-s, c, 0.0f);
        actor.velocity = MakeVec3(-s * 3.0f, c * 3.0f, 0.0f);
    }
};
Walk g_walk;

// The walking figure as the camera's actor; no water, no input.
class WalkWorld : public ChaseWorld {
public:
    bool Actor(int32_t, ChaseTargetState* out) override {
        *out = g_walk.actor;
        return true;
    }
    float WaterSurface(ZWMap*, const Vec3&) override { return -100000000.0f; }
    Vec3 Look() override { return MakeVec3(0.0f, 0.0f, 0.0f); }
    Vec3 Move() override { return MakeVec3(0.0f, 0.0f, 0.0f); }
    int ControlScheme() override { return 0; }
};
WalkWorld g_walkWorld;

ZWMap* ActMap() {
    static std::unique_ptr<ZWMap> map;
    if (map) return map.get();
    map.reset(new ZWMap);
    StartWalledActPhysics(*map, 11, 64);
    InstallCameraCasts();
    const ZWRect* room = WidestRoom(*map);
    g_walk.radius = std::fmin(std::fabs(room->x2 - room->x1), std::fabs(room->y2 - room->y1)) * 0.1f;
    g_walk.centre = MakeVec3((room->x1 + room->x2) * 0.5f, (room->y1 + room->y2) * 0.5f, room->base);
    g_walk.actor.region = room->region;
    g_walk.Step();
    // A crate in the middle of the room, at the height of the camera's line.
    AddBenchCrate(MakeVec3(g_walk.centre.x, g_walk.centre.y, g_walk.centre.z - 60.0f), 9001);
    return map.get();
}

struct Rig {
    ZWCameraObject camera;
    Qen3rdPersonChaseCamera* chase = nullptr;
    int sphereCasts = 0, rayCasts = 0;  // per frame

    Rig() {
        ZWMap* map = ActMap();
        camera.Reset();
        AddChaseCameraFragment(camera, map);
        chase = FindChaseCamera(&camera);
        chase->world = &g_walkWorld;
        chase->SetTargetActorId(1);
        chase->ResetBehindTarget(true);
        for (int i = 0; i < 30; ++i) Frame();
        // The casts of one frame, counted once.
        static Rig* counting = nullptr;
        static CameraCastHooks real;
        real = g_CameraCastHooks;
        counting = this;
        g_CameraCastHooks.sphereCast = [](const Vec3& a, CameraCaster* c, const Vec3& b, float* f, CameraCastHit* h) {
            ++counting->sphereCasts;
            return real.sphereCast(a, c, b, f, h);
        };
        g_CameraCastHooks.rayCast = [](const Vec3& a, CameraCaster* c, int* hit, const Vec3& b, float* f, Vec3* n) {
            ++counting->rayCasts;
            real.rayCast(a, c, hit, b, f, n);
        };
        Frame();
        g_CameraCastHooks = real;
    }
    void Frame() {
        g_walk.Step();
        camera.Update(1.0f);
    }
    // The frame's casts without the camera: the orbit's sphere, the side probes' rays.
    void BareCasts() {
        const Qen3rdPersonChaseCamera& c = *chase;
        float f = 1.0f;
        CameraCastHit hit;
        for (int i = 0; i < sphereCasts; ++i) {
            g_CameraCastHooks.sphereCast(c.focus, const_cast<CameraCaster*>(&c.sphereCast.caster), c.orbitPoint, &f,
                                         &hit);
            benchmark::DoNotOptimize(f);
        }
        for (int i = 0; i < rayCasts; ++i) {
            int h = 0;
            Vec3 n;
            const auto& probe = c.sideProbes[i & 1];
            g_CameraCastHooks.rayCast(probe.start, const_cast<CameraCaster*>(&c.rayCast.caster), &h, probe.end, &f, &n);
            benchmark::DoNotOptimize(h);
        }
    }
};

void BM_ChaseCameraFrame(benchmark::State& state) {
    Rig rig;
    constexpr int kBatch = 64;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state, [&] { for (int i = 0; i < kBatch; ++i) rig.Frame(); },
        [&] { for (int i = 0; i < kBatch; ++i) rig.BareCasts(); });
    const double frames = double(state.iterations()) * kBatch;
    state.counters["casts_per_frame"] = rig.sphereCasts + rig.rayCasts;
    state.counters["us_per_frame"] = frames > 0 ? s.path / frames * 1e6 : 0.0;
    state.counters["collision_fraction"] = rig.chase->collisionFraction;
    state.counters["overhead_ratio"] = s.Ratio();
}
BENCHMARK(BM_ChaseCameraFrame)->UseRealTime();

// Rays across the act under the reader side, as other threads' queries do.
void CastRays(PhysWorld* w, uint32_t seed, const std::atomic<bool>* stop) {
    uint32_t k = seed;
    while (!stop->load(std::memory_order_relaxed)) {
        ++k;
        Vec3 a = GameToPhysics(MakeVec3(g_walk.centre.x + float(k * 37 % 2000) - 1000.0f,
                                        g_walk.centre.y + float(k * 91 % 2000) - 1000.0f, g_walk.centre.z - 100.0f));
        Vec3 b = GameToPhysics(MakeVec3(g_walk.centre.x + float(k * 53 % 2000) - 1000.0f,
                                        g_walk.centre.y + float(k * 17 % 2000) - 1000.0f, g_walk.centre.z - 20.0f));
        PhysicsReadScope read;
        PhysClosestRayCollector c;
        w->CastRay(PhysRayInput{a, b, kLayerCameraCast}, c);
        benchmark::DoNotOptimize(c.HasHit());
    }
}

void BM_ChaseCameraFrameUnderContention(benchmark::State& state) {
    Rig rig;
    PhysWorld* w = GetPhysicsWorld();
    double aloneSeconds = 0, sharedSeconds = 0;
    constexpr int kBatch = 64;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) rig.Frame();
        aloneSeconds += SecondsSince(t0);
        std::atomic<bool> stop{false};
        std::vector<std::thread> workers;
        for (int t = 0; t < 6; ++t) workers.emplace_back(CastRays, w, uint32_t(t) * 7919u, &stop);
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) rig.Frame();
        sharedSeconds += SecondsSince(t1);
        stop = true;
        for (std::thread& t : workers) t.join();
    }
    const double frames = double(state.iterations()) * kBatch;
    state.counters["us_per_frame_alone"] = frames > 0 ? aloneSeconds / frames * 1e6 : 0.0;
    state.counters["us_per_frame_shared"] = frames > 0 ? sharedSeconds / frames * 1e6 : 0.0;
    state.counters["contention_ratio"] = aloneSeconds > 0 ? sharedSeconds / aloneSeconds : 0.0;
}
BENCHMARK(BM_ChaseCameraFrameUnderContention)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
