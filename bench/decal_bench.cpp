// The decal projection's crossing-list compaction over a pool of 10,000 points (a seen byte and a
// remap entry per point) against the same compaction through a hash map from old to new point.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "world/streaming/world_decals.h"

namespace {

constexpr int kPoints = kDecalScratch;
constexpr int kIndices = 9999;  // 3333 triangles over every point

void Fill(DecalProjectionBuffers& b, const std::vector<uint32_t>& list) {
    b.poolPointCount = kPoints;
    b.crossingIndexCount = int32_t(list.size());
    std::memcpy(b.crossingIndices, list.data(), list.size() * sizeof list[0]);
    for (int i = 0; i < kPoints; ++i)
        for (int c = 0; c < 3; ++c) b.poolPositions[i][c] = b.poolValues[i][c] = float(i + c);
}

// The same result through a hash map and a second pair of point arrays.
void CompactThroughHashMap(DecalProjectionBuffers& b) {
    std::unordered_map<uint32_t, uint32_t> remap;
    std::vector<float> positions, values;
    for (int32_t i = 0; i < b.crossingIndexCount; ++i) {
        uint32_t p = b.crossingIndices[i];
        auto [at, added] = remap.emplace(p, uint32_t(remap.size()));
        if (added) {
            positions.insert(positions.end(), b.poolPositions[p], b.poolPositions[p] + 3);
            values.insert(values.end(), b.poolValues[p], b.poolValues[p] + 3);
        }
        b.crossingIndices[i] = at->second;
    }
    std::memcpy(b.poolPositions, positions.data(), positions.size() * sizeof(float));
    std::memcpy(b.poolValues, values.data(), values.size() * sizeof(float));
    b.poolPointCount = int32_t(remap.size());
}

void BM_CrossingCompactionAgainstHashMap(benchmark::State& state) {
    std::unique_ptr<DecalProjectionBuffers> b(new DecalProjectionBuffers);
    std::vector<uint32_t> list(kIndices);
    uint32_t x = 12345;
    for (uint32_t& v : list) {
        x = x * 1103515245u + 12345u;
        v = (x >> 8) % uint32_t(kPoints);
    }
    double compact = 0, hashed = 0;
    for (auto _ : state) {
        Fill(*b, list);
        auto t0 = std::chrono::steady_clock::now();
        CompactCrossingTriangleList(*b);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(b->poolPointCount);
        Fill(*b, list);
        auto t2 = std::chrono::steady_clock::now();
        CompactThroughHashMap(*b);
        auto t3 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(b->poolPointCount);
        compact += std::chrono::duration<double>(t1 - t0).count();
        hashed += std::chrono::duration<double>(t3 - t2).count();
    }
    state.counters["ratio_to_hash_map"] = hashed > 0 ? compact / hashed : 0;
    FreeDecalScratch();
}
BENCHMARK(BM_CrossingCompactionAgainstHashMap);

}  // namespace

BENCHMARK_MAIN();
