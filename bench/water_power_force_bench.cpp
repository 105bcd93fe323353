// The powers' push for 500 bodies a step against 37 influence spheres (aura, shot ring, column and eight thrown
// bodies, the most the layout holds), against a plain loop that sums the same sphere pushes over the same points
// (counter "ratio": the push query over the plain sum).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_timing.h"
#include "water/water_powers.h"

namespace {

constexpr int kBodies = 500;

struct Scene {
    WaterPowerSystem p;
    std::vector<Vec3> points;
    Scene() {
        p.enabled_ = 1;
        p.power_ = 4;
        p.shapeSphereCount_ = 29;
        p.thrownBodyCount_ = 8;
        for (int i = 0; i < 4; ++i) p.boundRadius_[i] = 2000.0f;
        for (int i = 0; i < WaterPowerSystem::kSpheres; ++i) {
            p.sphereKind_[i] = i < 8 ? kShapeAura : i < 16 ? kShapeShotRing : i < 29 ? kShapeColumn : kShapeThrown;
            p.spheres_[i].centre = Vec4{float(i % 6) * 150.0f, float(i / 6) * 150.0f, -50.0f, 0.0f};
            p.spheres_[i].radius = 200.0f;
            p.spheres_[i].push = Vec4{300.0f, float(i) * 10.0f, 0.0f, 0.0f};
        }
        for (int i = 0; i < kBodies; ++i)
            points.push_back(MakeVec3(float(i % 25) * 0.4f, float(i / 25) * 0.4f, 0.5f));
    }
};

// The same sphere pushes summed directly.
Vec4 PlainSum(const WaterPowerSystem& p, const Vec3& point) {
    const float x = point.x * 100.0f, y = point.y * 100.0f, z = -point.z * 100.0f;
    Vec4 out{};
    for (int i = 0; i < p.shapeSphereCount_ + p.thrownBodyCount_; ++i) {
        const WaterInfluenceSphere& s = p.spheres_[i];
        const float dx = x - s.centre.x, dy = y - s.centre.y, dz = z - s.centre.z;
        const float d2 = dx * dx + dy * dy + dz * dz, r2 = s.radius * s.radius;
        if (!(r2 > d2) || d2 <= 0.0f) continue;
        const float w = (r2 - d2) / r2, k = std::sqrt(s.push.x * s.push.x + s.push.y * s.push.y) * w / std::sqrt(d2);
        out.x += dx * k, out.y += dy * k, out.z += dz * k;
    }
    return Vec4{out.x * 0.01f, out.y * 0.01f, out.z * -0.01f, 0.0f};
}

void BM_WaterPowerForce(benchmark::State& state) {
    Scene s;
    float sink = 0.0f;
    const PathAndBaselineSeconds t = TimePathAgainstBaseline(
        state,
        [&] {
            for (const Vec3& q : s.points) sink += s.p.ApplyWaterPowerForce(q, 1.0f / 30.0f, -1, 0, -1, 0).x;
        },
        [&] {
            for (const Vec3& q : s.points) sink += PlainSum(s.p, q).x;
        });
    benchmark::DoNotOptimize(sink);
    state.counters["ratio"] = t.Ratio();
}
BENCHMARK(BM_WaterPowerForce);

}  // namespace

BENCHMARK_MAIN();
