// The sound system's per-frame update and its 3D rules, over the null engine layer (no device), on the demo act.
//
// SoundSystemUpdate: ZWSoundSystem::Update with every list full (32 cue instances, 64 script sounds, the voice
// streams with both music slots, 60 emitters in the listener's region), against a plain loop that reads back
// every voice's and stream's 3D parameters, tests its distance and writes them back. "ratio" is the update's time
// over the loop's.
// Compute3DParams: the 3D rules of a sound in another region (the path query, the evaluation of its obstacles and
// the portal walk) against one ZWQuerySoundTransmission per sound over the same scripted cast (which lists three
// obstacles: a wall, the door and a floor). "ratio" is the rules' time over the bare queries'.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "app/engine_frame.h"
#include "audio/engine/sound_stream.h"
#include "bench/sound_bench_lists.h"
#include "audio/soundsystem/sound_system.h"
#include "camera/camera_object.h"
#include "game/acts.h"
#include "tests/support/sound/null_sound_engine.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"
#include "world/sound_queries.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Bench {
    std::unique_ptr<ZWMap> map;
    std::unique_ptr<ZWSoundSystem> sys;
    ZWCameraView view = {};
    std::vector<uint32_t> voices;
};

// The demo act with 60 more emitters of the hum in room 1 and every list of the sound system filled.
Bench& Filled() {
    static std::unique_ptr<Bench> b;
    if (b) return *b;
    b.reset(new Bench);
    b->map.reset(new ZWMap);
    LoadBenchAct(*b->map);
    ZWMap& map = *b->map;
    const Vec3 eye = MakeVec3(200.0f, 200.0f, -150.0f);
    AddBenchEmitters(map, eye);
    b->sys.reset(new ZWSoundSystem);
    b->view.position = eye;
    b->view.target = Vec3Add(eye, MakeVec3(0.0f, 100.0f, 0.0f));
    b->view.up = MakeVec3(0.0f, 0.0f, -1.0f);
    FillSoundLists(*b->sys, map, b->view);
    b->voices.resize(256);
    b->voices.resize(size_t(NullSoundEngineVoiceHandles(b->voices.data(), 256)));
    return *b;
}

void SoundSystemUpdate(benchmark::State& state) {
    Bench& b = Filled();
    ZWSoundSystem& sys = *b.sys;
    double updates = 0, plain = 0;
    int64_t rounds = 0;
    const Vec3 at = b.view.position;
    for (auto _ : state) {
        TimerTickCount.fetch_add(1);
        GameTickCount.fetch_add(1);
        b.view.position.x = at.x + float(rounds % 2);
        auto t0 = std::chrono::steady_clock::now();
        sys.Update(&b.view, 0, 0, 0);
        updates += Seconds(t0);
        // The baseline: every voice and stream read, tested and written back.
        t0 = std::chrono::steady_clock::now();
        int moved = 0;
        for (uint32_t h : b.voices) {
            Sound3DParams p;
            if (!GetVoice3D(h, &p)) continue;
            if (Vec3DistanceSquared(p.position, b.view.position) < p.outerRadius * p.outerRadius) ++moved;
            SetVoice3D(h, p);
        }
        for (int slot = 1; slot <= kVoiceStreamSlots; ++slot) {
            const uint32_t h = sys.GetVoiceStreamHandle(slot);
            Sound3DParams p;
            if (!GetStream3D(h, &p)) continue;
            if (Vec3DistanceSquared(p.position, b.view.position) < p.outerRadius * p.outerRadius) ++moved;
            SetStream3D(h, p);
        }
        benchmark::DoNotOptimize(moved);
        plain += Seconds(t0);
        ++rounds;
    }
    state.counters["voices"] = NullSoundEngineVoices();
    state.counters["streams"] = NullSoundEngineStreams();
    state.counters["cues"] = sys.CueInstances().Count();
    state.counters["ratio"] = plain > 0 ? updates / plain : 0.0;
}
BENCHMARK(SoundSystemUpdate)->Unit(benchmark::kMicrosecond);

// The cast the map's queries run: three obstacles between the points, the door's leaf among them.
int32_t g_door = -1;
void ScriptedCast(SoundTransmissionRecord* r) {
    r->count = 3;
    const float d = Vec3DistanceSquared(MakeVec3(r->pointA.x, r->pointA.y, r->pointA.z), MakeVec3(r->pointB.x, r->pointB.y, r->pointB.z));
    r->obstacles[0] = {0, kSoundObstacleEdge, d * 0.1f, d * 0.9f};
    r->obstacles[1] = {g_door, kSoundObstacleEdge, d * 0.4f, d * 0.6f};
    r->obstacles[2] = {1, kSoundObstacleRect, d * 0.7f, d * 0.3f};
}

void Compute3DParams(benchmark::State& state) {
    Bench& b = Filled();
    ZWSoundSystem& sys = *b.sys;
    ZWMap& map = *b.map;
    for (int i = 0; i < map.GetEdgeCount() && g_door < 0; ++i)
        if (map.GetEdgeDesc(map.GetEdge(i))) g_door = i;
    const ZWSoundQueryHooks saved = g_ZWSoundQueryHooks;
    g_ZWSoundQueryHooks = {ScriptedCast, ScriptedCast};
    std::vector<Sound3DParams> sounds;
    for (int i = 0; i < 64; ++i) {
        Sound3DParams p = {};
        p.position = MakeVec3(450.0f + float(i % 8) * 90.0f, 40.0f + float(i / 8) * 40.0f, -150.0f);
        p.innerRadius = 100.0f;
        p.outerRadius = 3000.0f;
        sounds.push_back(p);
    }
    double rules = 0, bare = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (Sound3DParams p : sounds) {
            int changed = 0, culled = 0;
            sys.Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
            benchmark::DoNotOptimize(p);
        }
        rules += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        for (const Sound3DParams& p : sounds) {
            SoundTransmissionRecord r = {};
            r.pointA = Vec4{p.position.x, p.position.y, p.position.z, 0.0f};
            r.pointB = Vec4{b.view.position.x, b.view.position.y, b.view.position.z, 0.0f};
            ZWQuerySoundTransmission(r, 0);
            benchmark::DoNotOptimize(r);
        }
        bare += Seconds(t0);
    }
    g_ZWSoundQueryHooks = saved;
    state.counters["ratio"] = bare > 0 ? rules / bare : 0.0;
}
BENCHMARK(Compute3DParams)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
