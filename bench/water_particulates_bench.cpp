// The drifting specks' build in a deep room seen through a wide parallel view (the 2,048 specks the build allows):
// the lattice walk, the hash and the quads, against a plain loop writing the same four vertices and six indices a
// speck from the specks the build found ("ratio_to_plain": build time over loop time).
#include <benchmark/benchmark.h>

#include <vector>

#include "app/core/random.h"
#include "bench_timing.h"
#include "water/water_frame.h"
#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "water/water_particulates.h"

namespace {

void BM_ParticulateBuild(benchmark::State& state) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 250.0f;
    const WaterRegionShape room{{{0.0f, 800.0f, 0.0f, 800.0f, 0.0f, 300.0f, 0}}, {}, {}, {}};
    m.AddRegionRecord(1, 1, room, 0);
    m.RebuildCellIndex();
    for (uint32_t i = 0; i < m.GridCount(); ++i) m.Grid(int(i))->enabled = 1;
    // One water frame: the grids' water tops and saved frames.
    m.StartJobs(nullptr, 1.0f / 30.0f);
    WaitForWaterAll();
    static WaterParticulates p;
    InitWaterParticulates(p);
    // Near plane 600 x 200 at y 110, the far one as wide.
    Vec3 view[8];
    const float s[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int c = 0; c < 4; ++c) {
        view[c] = MakeVec3(400.0f + 300.0f * s[c][0], 110.0f, -120.0f - 100.0f * s[c][1]);
        view[4 + c] = MakeVec3(400.0f + 300.0f * s[c][0], 1100.0f, -120.0f - 100.0f * s[c][1]);
    }
    BuildWaterParticulates(p, m, view, 0, 10.0f);
    PublishWaterParticulateFrame(p, m);
    BuildWaterParticulates(p, m, view, 0, 10.0f);
    std::vector<ParticulateVertex> vertices(kParticulateMaxVertices);
    std::vector<uint16_t> indices(kParticulateMaxIndices);
    auto build = [&] { BuildWaterParticulates(p, m, view, 0, 10.0f); };
    auto plain = [&] {
        size_t v = 0, i = 0;
        for (int32_t n = 0; n < p.count; ++n) {
            const ParticulateSpeck& sp = p.specks[n];
            const uint16_t q = uint16_t(v);
            for (int k = 0; k < 4; ++k)
                vertices[v++] = {sp.x + float(k & 1), sp.y, -sp.height + float(k >> 1), 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                 kParticulateColour};
            const uint16_t strip[6] = {uint16_t(q + 1), uint16_t(q + 1), q, uint16_t(q + 2), uint16_t(q + 3),
                                       uint16_t(q + 3)};
            for (uint16_t x : strip) indices[i++] = x;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    };
    const PathAndBaselineSeconds t = TimePathAgainstBaseline(state, build, plain);
    state.counters["ratio_to_plain"] = t.Ratio();
    state.counters["specks"] = double(p.count);
}
BENCHMARK(BM_ParticulateBuild)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
