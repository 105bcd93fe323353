// One update frame of the gun camera over the shoulder of a figure that walks a circle in a room of a meshed
// generated act (its rooms' floors and walls as region collision), aiming round with the look stick, with the
// camera's real sphere sweeps through the cameras' cast hooks. The act stands in for the demo act, as for the
// chase camera: the bench needs the physics world only.
//   GunCameraFrame: "overhead_ratio" is the frame's time (pose choice, aim step, sweeps, water rule) over that of
//   the same bare sphere sweeps through the hooks along the frame's own segment.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "bench/bench_timing.h"
#include "bench/bench_walled_act.h"
#include "camera/gun_camera.h"
#include "physics/camera_casts.h"

namespace {

struct Walk {
    Vec3 centre;
    float radius = 60.0f;
    float angle = 0.0f;
    ChaseTargetState actor = {};
    ChaseControllerState controller = {};

    void Step() {
        angle += 0.05f;
        const float c = std::cos(angle), s = std::sin(angle);
        actor.position = MakeVec3(centre.x + c * radius, centre.y + s * radius, centre.z);
        actor.facing = MakeVec3(-s, c, 0.0f);
        controller.behaviourState = 1;  // walking
        controller.rootPosition = controller.position = actor.position;
        controller.secondaryBone = MakeVec3(actor.position.x, actor.position.y, actor.position.z - 150.0f);
        controller.facing = actor.facing;
        controller.motion = MakeVec3(-s * 3.0f, c * 3.0f, 0.0f);
    }
};
Walk g_walk;

// The walking figure as the camera's actor, the look stick held right and the move stick forward; no water.
class WalkWorld : public ChaseWorld {
public:
    bool Actor(int32_t, ChaseTargetState* out) override {
        *out = g_walk.actor;
        return true;
    }
    float WaterSurface(ZWMap*, const Vec3&) override { return -100000000.0f; }
    Vec3 Look() override { return MakeVec3(0.6f, 0.1f, 0.0f); }
    Vec3 Move() override { return MakeVec3(0.0f, 1.0f, 0.0f); }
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
    g_ChaseControllerHooks.readController = [](int32_t, ChaseControllerState* out) {
        *out = g_walk.controller;
        return 1;
    };
    return map.get();
}

struct Rig {
    ZWCameraObject camera;
    Qen3rdPersonGunCam* gun = nullptr;
    Vec3 pivot = {}, eye = {};

    Rig() {
        ZWMap* map = ActMap();
        camera.Reset();
        gun = new Qen3rdPersonGunCam(map);
        gun->world = &g_walkWorld;
        gun->SetTargetActorId(1);
        camera.AddFragment(gun);
        for (int i = 0; i < 30; ++i) Frame();
    }
    void Frame() {
        g_walk.Step();
        camera.Update(1.0f);
        pivot = Vec3Add(g_walk.controller.rootPosition, MakeVec3(0.0f, 0.0f, gun->height));
        eye = gun->eyePosition;
    }
    // The frame's sweep (two for the poses with a second probe) without the camera.
    void BareSweeps() {
        float f = 1.0f;
        CameraCastHit hit;
        const int sweeps = Qen3rdPersonGunCam::IsSecondProbePose(gun->GetPose()) ? 2 : 1;
        for (int i = 0; i < sweeps; ++i) {
            g_CameraCastHooks.sphereCast(pivot, &gun->sphereCast.caster, eye, &f, &hit);
            benchmark::DoNotOptimize(f);
        }
    }
};

void BM_GunCameraFrame(benchmark::State& state) {
    Rig rig;
    constexpr int kBatch = 64;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state, [&] { for (int i = 0; i < kBatch; ++i) rig.Frame(); },
        [&] { for (int i = 0; i < kBatch; ++i) rig.BareSweeps(); });
    const double frames = double(state.iterations()) * kBatch;
    state.counters["us_per_frame"] = frames > 0 ? s.path / frames * 1e6 : 0.0;
    state.counters["pose"] = rig.gun->GetPose();
    state.counters["overhead_ratio"] = s.Ratio();
}
BENCHMARK(BM_GunCameraFrame)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
