// Engine services beside the renderer. ShallowWaterStep: one step of a 256 x 256 water grid against a plain copy of
// the grid's arrays (every field the step reads and writes, once); "ratio_to_copy" is step time over copy time, the
// memory-bandwidth bound. IsModelInstanceOccluded: 4,000 instances tested against a room box and two walls (one with
// a window); "ratio_to_frustum" is its time over the frustum box test of the same instances. Both baselines do
// part of the path's work (the copy is its memory traffic, the box test its first step) and cannot lose.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "render/scene/model_instance.h"
#include "render/services/occluders.h"
#include "render/services/shallow_water.h"
#include "render/view.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_ShallowWaterStep(benchmark::State& state) {
    WaterSolverRecord r;
    CreateWaterSolverGrid(r, 256, 256);
    r.cellSize = 10.0f;
    r.grid.active = 1;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            r.grid.depth[0][WaterCellIndex(r, x, y)] = 5.0f + float((x * 7 + y * 3) % 11);
            r.grid.bed[WaterCellIndex(r, x, y)] = float((x + y) % 5) * 0.2f;
        }
    const size_t cells = size_t(WaterGridStride(r)) * size_t(r.rows + 4);
    // The fields one step touches: depth and momenta of both buffers, velocities, wave speed, bed and wall.
    std::vector<float*> fields = {r.grid.depth[0], r.grid.depth[1], r.grid.momentumX[0], r.grid.momentumX[1],
                                  r.grid.momentumY[0], r.grid.momentumY[1], r.grid.velocityX, r.grid.velocityY,
                                  r.grid.waveSpeed, r.grid.bed, r.grid.wall};
    std::vector<float> copy(cells);
    double stepSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ShallowWaterStep(r, 1.0f));
        stepSeconds += Seconds(t0);
        auto t1 = std::chrono::steady_clock::now();
        for (float* f : fields) std::memcpy(copy.data(), f, cells * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
        copySeconds += Seconds(t1);
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
    state.counters["ratio_to_copy"] = copySeconds > 0 ? stepSeconds / copySeconds : 0;
    ReleaseWaterSolverGrid(r);
}
BENCHMARK(BM_ShallowWaterStep)->Unit(benchmark::kMicrosecond);

class BenchTable final : public ModelInstanceTable {
public:
    std::vector<ModelInstance> instances;
    std::vector<Matrix4> matrices;
    ModelInstance sentinel;
    ModelInstance* Resolve(uint32_t h) override { return h >= 1 && h <= instances.size() ? &instances[h - 1] : &sentinel; }
    int IsInView(uint32_t) override { return 1; }
    void ComputeMatrix(const ModelInstance& i, Matrix4& out) override {
        const size_t k = size_t(&i - instances.data());
        if (k < matrices.size()) out = matrices[k];
        else Matrix4Identity(out);
    }
    int GetPartQualityClass(const ModelInstancePart&) override { return 0; }
    int IsAlive(uint32_t h) override { return h >= 1 && h <= instances.size(); }
    uint32_t GetRuntimeValue(const ModelInstance&) override { return 0; }
    void ForEachLive(void (*)(ModelInstance&, void*), void*) override {}
};

std::vector<uint8_t> Occluder(uint32_t flags, int32_t parent, const std::vector<Vec3>& points) {
    ByteWriter w;
    w.I32(int32_t(points.size()));
    for (const Vec3& p : points) {
        w.F32(p.x);
        w.F32(p.y);
        w.F32(p.z);
        w.U32(0);
    }
    std::vector<uint8_t> b = w.Bytes();
    b.resize(kSceneOccluderRecordSize, 0);
    std::memcpy(&b[kSceneOccluderFlagsOffset], &flags, 4);
    std::memcpy(&b[kSceneOccluderParentOffset], &parent, 4);
    return b;
}

void BM_IsModelInstanceOccluded(benchmark::State& state) {
    BenchTable table;
    table.instances.resize(4000);
    table.matrices.resize(4000);
    for (int i = 0; i < 4000; ++i) {
        ModelInstance& m = table.instances[size_t(i)];
        for (int a = 0; a < 3; ++a) {
            m.boxMin[a] = -1.0f;
            m.boxMax[a] = 1.0f;
        }
        m.opacity = 1.0f;
        Matrix4Identity(table.matrices[size_t(i)]);
        table.matrices[size_t(i)].m[3][0] = float(i % 80 - 40) * 3.0f;
        table.matrices[size_t(i)].m[3][1] = 5.0f + float(i / 80) * 4.0f;
        table.matrices[size_t(i)].m[3][2] = float((i * 7) % 9 - 4);
    }
    SetModelInstanceTable(&table);
    BuildPerspectiveMatrix(CurrentView.projection, 1.2f, 1.3f, 1.0f, 10000.0f);
    SetViewCamera(MakeVec3(0, 0, 0), MakeVec3(0, 1, 0), MakeVec3(0, 0, 1));
    InitOccluderTable(kDefaultOccluderCapacity);
    const SceneLoadPlacement placement;
    auto add = [&](const std::vector<uint8_t>& b) { CreateOccluder(b.data(), b.size(), placement); };
    add(Occluder(2, 0, {MakeVec3(60, 120, 0), MakeVec3(30, 0, 0), MakeVec3(0, 30, 0), MakeVec3(0, 0, 10)}));
    add(Occluder(4, 0, {MakeVec3(-60, 40, -10), MakeVec3(0, 40, -10), MakeVec3(0, 40, 10), MakeVec3(-60, 40, 10)}));
    add(Occluder(4, 2, {MakeVec3(-30, 40, -3), MakeVec3(-20, 40, -3), MakeVec3(-20, 40, 3), MakeVec3(-30, 40, 3)}));
    add(Occluder(4, 0, {MakeVec3(5, 60, -10), MakeVec3(50, 60, -10), MakeVec3(50, 60, 10), MakeVec3(5, 60, 10)}));
    double occludedSeconds = 0, frustumSeconds = 0;
    int64_t hidden = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int n = 0;
        for (uint32_t h = 1; h <= 4000; ++h) n += IsModelInstanceOccluded(h);
        hidden = n;
        benchmark::DoNotOptimize(n);
        occludedSeconds += Seconds(t0);
        auto t1 = std::chrono::steady_clock::now();
        int v = 0;
        for (uint32_t h = 1; h <= 4000; ++h) {
            const Matrix4& m = table.matrices[h - 1];
            const Vec3 c = MakeVec3(m.m[3][0], m.m[3][1], m.m[3][2]);
            v += IsBoxInViewFrustum(Vec3Sub(c, MakeVec3(1, 1, 1)), Vec3Add(c, MakeVec3(1, 1, 1)));
        }
        benchmark::DoNotOptimize(v);
        frustumSeconds += Seconds(t1);
    }
    state.SetItemsProcessed(state.iterations() * 4000);
    state.counters["hidden"] = double(hidden);
    state.counters["ratio_to_frustum"] = frustumSeconds > 0 ? occludedSeconds / frustumSeconds : 0;
    InitOccluderTable(0);
    SetModelInstanceTable(nullptr);
}
BENCHMARK(BM_IsModelInstanceOccluded)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
