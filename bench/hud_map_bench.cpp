// The HUD map on a floor near its draw buffer's size: 50 x 50 rooms, each a floor and one wall (30000 vertices).
// BM_HudMapBuild times an opening's build (selection, geometry, camera, draw buffer); BM_HudMapPanFrame the
// re-shade and quad sort of every pan or zoom frame. Both print "ratio_to_copy": their time over a plain copy of
// the same vertices into the draw buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_timing.h"
#include "frontend/hudmap/hud_map.h"

namespace {

constexpr int kSide = 50;
constexpr float kRoom = 100.0f;

MiniMapRect GridRect(int i) {
    const float x = float(i % kSide) * kRoom, y = float(i / kSide) * kRoom;
    return MiniMapRect{uint32_t(i + 1), 1u, i, x, y, x + kRoom, y + kRoom, -300.0f, 0.0f, 1};
}

void InstallGrid() {
    MiniMapServicesTable& s = g_MiniMapServices;
    s = {};
    s.rectCount = []() { return int32_t(kSide * kSide); };
    s.rect = [](int32_t i, MiniMapRect& out) {
        if (i < 0 || i >= kSide * kSide) return 0;
        out = GridRect(i);
        return 1;
    };
    s.findRect = [](const Vec3& p) {
        const int x = int(p.x / kRoom), y = int(p.y / kRoom);
        return x >= 0 && y >= 0 && x < kSide && y < kSide && p.z >= -300.0f && p.z <= 0.0f ? int32_t(y * kSide + x) : -1;
    };
    s.regionCount = []() { return int32_t(kSide * kSide); };
    s.regionRects = [](int32_t r, int32_t* out, int32_t max) {
        if (max < 1) return int32_t(0);
        out[0] = r;
        return int32_t(1);
    };
    s.regionEdges = [](int32_t r, int32_t* out, int32_t max) {
        if (max < 1) return int32_t(0);
        out[0] = r;
        return int32_t(1);
    };
    s.edgeCount = []() { return int32_t(kSide * kSide); };
    s.edge = [](int32_t i, MiniMapEdge& out) {
        if (i < 0 || i >= kSide * kSide) return 0;
        const MiniMapRect r = GridRect(i);
        const int side = i % 4;
        out = MiniMapEdge{i, -1, side, 0, -1, -1, -1, {}, {}, 0.0f, -300.0f};
        const float x = side == 0 ? r.x1 : r.x2, y = side == 1 ? r.y1 : r.y2;
        if (side % 2 == 0) out.start = MakeVec3(x, r.y1, 0), out.end = MakeVec3(x, r.y2, 0);
        else out.start = MakeVec3(r.x1, y, 0), out.end = MakeVec3(r.x2, y, 0);
        return 1;
    };
}

QenMiniMap& OpenedMap() {
    static QenMiniMap map;
    map = QenMiniMap{};
    map.Init();
    map.RequestOpen(MakeVec3(2500, 2500, -100), MakeVec3(1, 0, 0));
    map.Update();
    return map;
}

void CopyBaseline(const QenMiniMap& map, std::vector<MiniMapVertex>& buffer) {
    std::memcpy(buffer.data(), map.m_triangles.data(), map.m_triangles.size() * sizeof(MiniMapVertex));
    benchmark::DoNotOptimize(buffer.data());
}

void BM_HudMapBuild(benchmark::State& state) {
    InstallGrid();
    QenMiniMap& map = OpenedMap();
    std::vector<MiniMapVertex> buffer(kMiniMapDrawVertices);
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            map.Build();
            map.PlaceCamera();
            map.RefreshDrawBuffer();
        },
        [&] { CopyBaseline(map, buffer); });
    state.counters["vertices"] = double(map.m_triangles.size());
    state.counters["ratio_to_copy"] = s.Ratio();
}
BENCHMARK(BM_HudMapBuild)->Unit(benchmark::kMicrosecond);

void BM_HudMapPanFrame(benchmark::State& state) {
    InstallGrid();
    QenMiniMap& map = OpenedMap();
    map.m_3d = 1;
    std::vector<MiniMapVertex> buffer(kMiniMapDrawVertices);
    float yaw = 0.0f;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            map.m_yaw = yaw = yaw > 350.0f ? 0.0f : yaw + 7.0f;
            map.PlaceCamera();
            map.RefreshDrawBuffer();
        },
        [&] { CopyBaseline(map, buffer); });
    state.counters["vertices"] = double(map.m_drawCount);
    state.counters["ratio_to_copy"] = s.Ratio();
}
BENCHMARK(BM_HudMapPanFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
