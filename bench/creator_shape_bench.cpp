// A creator's shape rebuild on the vertex side with all 56 face morphs and the tone's base morph weighted (a head of
// 6000 vertices, each morph touching a quarter of them) against a plain weighted sum of the same deltas
// into a copy of the same base. "ratio_to_sum" is the rebuild's time over the sum's.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/bench_timing.h"
#include "models/creator/morph_targets.h"

namespace {

constexpr int kHeadVertices = 6000;

MorphTarget RandomTarget(std::mt19937& rng, int vertices) {
    MorphTarget t;
    std::uniform_real_distribution<float> d(-0.2f, 0.2f);
    for (int i = 0; i < vertices; i += 4) t.push_back({d(rng), d(rng), d(rng), i + int(rng() % 4)});
    t.push_back({0, 0, 0, -1});
    return t;
}

void BM_CreatorRebuildShapeAllMorphs(benchmark::State& state) {
    std::mt19937 rng(5);
    CreatorMorphSet set;
    set.head.base.resize(kHeadVertices, CreatorWorkVertex{});
    for (int j = 0; j < kCreatorMorphs; ++j) set.head.morphs[1][j] = RandomTarget(rng, kHeadVertices);
    set.head.baseMorph[1] = RandomTarget(rng, kHeadVertices);
    float w[kCreatorMorphs];
    for (int j = 0; j < kCreatorMorphs; ++j) w[j] = 0.01f * float(j + 1);
    CreatorShapeInput in;
    in.tone = 1;
    in.bodyType = 2;
    CreatorShapeVertices out;
    CreatorVertices sum;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state, [&] { RebuildShapeVertices(set, in, w, out); benchmark::DoNotOptimize(out.head.data()); },
        [&] {
            sum = set.head.base;
            for (const MorphDelta& d : set.head.baseMorph[1])
                if (d.index >= 0) { sum[size_t(d.index)].position[0] += d.dx; sum[size_t(d.index)].position[1] += d.dy; sum[size_t(d.index)].position[2] += d.dz; }
            for (int j = 0; j < kCreatorMorphs; ++j)
                for (const MorphDelta& d : set.head.morphs[1][j]) {
                    if (d.index < 0) break;
                    float* p = sum[size_t(d.index)].position;
                    p[0] += w[j] * d.dx;
                    p[1] += w[j] * d.dy;
                    p[2] += w[j] * d.dz;
                }
            benchmark::DoNotOptimize(sum.data());
        });
    state.counters["ratio_to_sum"] = s.Ratio();
}
BENCHMARK(BM_CreatorRebuildShapeAllMorphs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
