// The particle manager's frame: one update pass plus the vertex build of 1,024 systems holding 10,922 quads in all
// (682 of 11 particles, 342 of 10), against a plain baseline doing the same work: each system's particles in a
// growing std::vector, the same ageing, drag and pull, each quad turned with the maths library's sine and cosine
// into a vertex array allocated each frame (the counter "ratio_to_plain" is manager time over baseline time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/core/random.h"
#include "bench/bench_timing.h"
#include "render/lighting/particles/psys.h"

using namespace psysdesc;

namespace {

constexpr int kSystems = kPSysSlots;
constexpr int kQuads = kPSysMaxVertices / 6;  // 10,922

int CountOf(int system) { return system < kQuads - 10 * kSystems ? 11 : 10; }

const PSysClipPlane kAll = {{-1e7f, 0, 0, 0}, {1, 0, 0, 0}};

PSysDesc Desc(int system) {
    PSysDesc d;
    d.SetI32(kCount, CountOf(system));
    d.SetF32(kRate, 1000.0f);  // every particle born in the first passes
    d.SetI32(kTexture1, -1), d.SetI32(kTexture2, -1);
    d.SetI32(kLifeMin, 10000000), d.SetI32(kLifeMax, 10000000);
    d.SetF32(kSizeMin, 2.0f), d.SetF32(kSizeMax, 4.0f), d.SetF32(kSpeedMin, 1.0f), d.SetF32(kSpeedMax, 2.0f);
    d.SetF32(kRotBirth, 0.5f), d.SetF32(kRotDeath, 3.0f);
    d.SetF32(kScale, 1.0f), d.SetF32(kDrag, 0.1f);
    d.SetV3(kPosition, {100.0f + float(system % 32) * 50.0f, float(system / 32) * 50.0f, -100.0f, 0});
    d.SetV3(kAxisA, {1, 0, 0, 0}), d.SetV3(kAxisB, {0, 1, 0, 0});
    d.SetV4(kSpread, {30, 30, 30, 30});
    d.SetV3(kAcceleration, {0, 0, 5, 0});
    d.SetI32(kViewMask, 3);
    d.SetI32(kColourCount, 2), d.SetF32(kColourTimes + 4, 1.0f);
    d.SetV4(kColourValues, {1, 1, 1, 1});
    d.SetI32(kSheetColumns, 1), d.SetI32(kSheetRows, 1), d.SetI32(kAnimMin, 100), d.SetI32(kAnimMax, 200);
    return d;
}

void ManagerPass() {
    KLPSysMgr::Update(0.033f, {0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, 1, &kAll, nullptr, 0);
    KLPSysMgr::WaitForUpdate();
}

void StartManager() {
    KLPSysMgr::Shutdown();
    KLPSysMgr::Start();
    KLPSysMgr::cameraPosition = {-1e6f, 0, 0, 0};
    RandomState = 1;
    for (int s = 0; s < kSystems; ++s) {
        PSysDesc d = Desc(s);
        KLPSysMgr::CreateSystem(d);
    }
    for (int i = 0; i < 8; ++i) ManagerPass();
}

// The baseline's particle and system.
struct Plain {
    float position[3], velocity[3];
    float age, lifetime, size, rotation, rotationRate;
};

struct PlainSystem {
    std::vector<Plain> particles;
    float origin[3];
    int count;
};

std::vector<PlainSystem> MakePlain() {
    std::vector<PlainSystem> all(kSystems);
    for (int s = 0; s < kSystems; ++s) {
        PlainSystem& p = all[size_t(s)];
        p.origin[0] = 100.0f + float(s % 32) * 50.0f, p.origin[1] = float(s / 32) * 50.0f, p.origin[2] = -100.0f;
        p.count = CountOf(s);
        for (int i = 0; i < p.count; ++i) {
            Plain q = {};
            std::memcpy(q.position, p.origin, sizeof q.position);
            q.velocity[0] = 1.0f, q.velocity[1] = 0.5f, q.velocity[2] = 1.5f;
            q.lifetime = 10000.0f, q.size = 3.0f, q.rotationRate = 0.1f * float(i);
            p.particles.push_back(q);  // grows as it is born
        }
    }
    return all;
}

size_t PlainFrame(std::vector<PlainSystem>& all, float seconds) {
    const float right[3] = {0, 1, 0}, up[3] = {0, 0, -1};
    std::vector<PSysVertex> vertices;  // the frame's one allocation
    vertices.reserve(size_t(kQuads) * 6);
    for (PlainSystem& s : all)
        for (Plain& q : s.particles) {
            q.age += seconds * 1000.0f;
            const float drag = 1.0f - 0.1f * seconds;
            for (int k = 0; k < 3; ++k) q.velocity[k] *= drag;
            q.velocity[2] += 5.0f * seconds;
            for (int k = 0; k < 3; ++k) q.position[k] += q.velocity[k] * seconds;
            q.rotation += q.rotationRate * seconds;
            const float t = q.age / q.lifetime;
            const float size = q.size * (1.0f + t);
            const float c = std::cos(q.rotation) * size, sn = std::sin(q.rotation) * size;
            const uint32_t colour = 0xFFFFFF00u | uint32_t(255.0f * (1.0f - t));
            static const float corners[6][2] = {{-1, -1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}, {1, 1}};
            for (const auto& k : corners) {
                PSysVertex v = {};
                const float a = k[0] * c - k[1] * sn, b = k[0] * sn + k[1] * c;
                for (int i = 0; i < 3; ++i) v.position[i] = q.position[i] + a * right[i] + b * up[i];
                v.colour = colour;
                v.uv0[0] = k[0] * 0.5f + 0.5f, v.uv0[1] = k[1] * 0.5f + 0.5f;
                vertices.push_back(v);
            }
        }
    return vertices.size();
}

void BM_ParticleFrame(benchmark::State& state) {
    StartManager();
    std::vector<PlainSystem> plain = MakePlain();
    size_t sink = 0;
    const PathAndBaselineSeconds s =
        TimePathAgainstBaseline(state, ManagerPass, [&] { sink += PlainFrame(plain, 0.033f); });
    benchmark::DoNotOptimize(sink);
    state.counters["ratio_to_plain"] = s.Ratio();
    state.counters["quads"] = double(KLPSysMgr::Lists().totalVertices / 6);
    state.counters["systems"] = double(KLPSysMgr::LiveCount());
    state.SetItemsProcessed(state.iterations() * kQuads);
    KLPSysMgr::Shutdown();
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
