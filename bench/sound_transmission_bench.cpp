// SoundTransmissionRayCast per second on a meshed generated act (the floors and walls of its 64 rooms, a
// crate body in every second room), the way the sound system asks for every voice, against a plain
// closest-hit ray cast over the same segments. The counter "ratio_to_plain" is the transmission cast's
// time over the plain cast's (what listing every obstacle costs over finding the first).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench/bench_walled_act.h"
#include "physics/physics_queries.h"
#include "physics/sound_transmission.h"

namespace {

struct Segment {
    Vec4 a, b;
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

ZWMap* ActMap() {
    static std::unique_ptr<ZWMap> map;
    if (map) return map.get();
    map.reset(new ZWMap);
    StartWalledActPhysics(*map, 11, 64);
    for (int i = 0; i < map->GetRectCount(); i += 2) {
        const ZWRect* r = map->GetRect(i);
        AddBenchCrate(MakeVec3((r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, (r->base + r->top) * 0.5f),
                      uint32_t(5000 + i));
    }
    return map.get();
}

// From one room's middle to another's, at the rooms' mid heights.
std::vector<Segment> Segments() {
    ZWMap* map = ActMap();
    std::vector<Segment> out;
    const int n = map->GetRectCount();
    for (int i = 0; i < 256; ++i) {
        const ZWRect* a = map->GetRect((i * 7) % n);
        const ZWRect* b = map->GetRect((i * 13 + 5) % n);
        out.push_back({{(a->x1 + a->x2) * 0.5f, (a->y1 + a->y2) * 0.5f + 3.0f, (a->base + a->top) * 0.5f, 0},
                       {(b->x1 + b->x2) * 0.5f, (b->y1 + b->y2) * 0.5f + 3.0f, (b->base + b->top) * 0.5f, 0}});
    }
    return out;
}

void BM_SoundTransmissionRayCast(benchmark::State& state) {
    static const std::vector<Segment> segments = Segments();
    PhysWorld* world = GetPhysicsWorld();
    const PhysicsCaster plain = {world, kSoundTransmissionFilter};
    size_t k = 0;
    int64_t obstacles = 0, batches = 0;
    double castSeconds = 0, plainSeconds = 0;
    constexpr int kBatch = 32;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            const Segment& s = segments[(k + size_t(i)) % segments.size()];
            SoundTransmissionRecord r = {};
            r.pointA = s.a, r.pointB = s.b;
            SoundTransmissionRayCast(world, &r);
            obstacles += r.count;
        }
        castSeconds += Seconds(t0);
        state.PauseTiming();
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            const Segment& s = segments[(k + size_t(i)) % segments.size()];
            int hit = 0;
            float fraction = 1.0f;
            Vec4 normal = {};
            CastRayClosest(GameToPhysics(MakeVec3(s.b.x, s.b.y, s.b.z)), plain, &hit,
                           GameToPhysics(MakeVec3(s.a.x, s.a.y, s.a.z)), &fraction, &normal);
            benchmark::DoNotOptimize(fraction);
        }
        plainSeconds += Seconds(t1);
        state.ResumeTiming();
        k += kBatch;
        ++batches;
    }
    state.counters["casts_per_second"] = benchmark::Counter(double(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
    state.counters["obstacles_per_cast"] = batches ? double(obstacles) / double(batches * kBatch) : 0.0;
    state.counters["ratio_to_plain"] = plainSeconds > 0 ? castSeconds / plainSeconds : 0.0;
}
BENCHMARK(BM_SoundTransmissionRayCast)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
