// The HUD overlay and the region water table.
//   BM_HudUpdateDraw: HudOverlay::Update + Draw with 64 damage markers, a prompt, the status line and the
//     letterbox bars, into a drawer that keeps the quads, against a plain loop that puts the same quads into the
//     same store ("ratio_to_plain").
//   BM_RegionWaterStep: StepRegionWaterLevels over a 200-region act with two openings a region, against a plain
//     loop over the same openings with the same flow, without the table ("ratio_to_plain").
#include "frontend/hud/hud_overlay.h"
#include "frontend/hud/region_water.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_timing.h"

namespace {

struct Quad {
    float x, y, w, h;
    int32_t texture;
    uint32_t colour;
};
std::vector<Quad> g_quads;
uint32_t g_tick = 1000;

int KeepQuad(float x, float y, float w, float h, float, int32_t t, uint32_t c, float, float, float, float, uint32_t) {
    g_quads.push_back({x, y, w, h, t, c});
    return 1;
}
int KeepRotated(uint32_t c, float x, float y, float w, float h, float, int32_t t, float, float, float, float, float,
                uint32_t) {
    g_quads.push_back({x, y, w, h, t, c});
    return 1;
}
int KeepParallelogram(uint32_t c, float x1, float y1, float x2, float y2, float, float, int32_t t) {
    g_quads.push_back({x1, y1, x2 - x1, y2 - y1, t, c});
    return 1;
}
int KeepText(const TextCommand&) { return 1; }
int KeepState(uint32_t, uint32_t) { return 1; }
uint32_t NoState(uint32_t) { return 0xF0E0D0C0u; }

int BenchCamera(HudCameraBasis* out) {
    out->position = MakeVec3(0, 0, 0);
    out->forward = MakeVec3(1, 0, 0);
    out->up = MakeVec3(0, 0, -1);
    return 1;
}

void BM_HudUpdateDraw(benchmark::State& state) {
    HudDrawer() = HudScreenDrawer{KeepQuad, KeepRotated, KeepParallelogram, KeepText, KeepState, NoState, nullptr,
                                  nullptr};
    g_HudClock = [] { return g_tick; };
    g_HudCamera = BenchCamera;
    HudOverlay hud;
    hud.SetCutsceneMode(1, 0);
    static int sources[64];
    const auto refill = [&] {
        hud.ClearMarkers();
        for (int i = 0; i < 64; ++i) {
            const float a = float(i) * 0.098f;
            hud.AddOrRefreshMarker(std::cos(a), std::sin(a), 5.0f, i % 4 == 0, i % 4 == 0 ? &sources[i] : nullptr);
        }
    };
    refill();
    hud.Update(0.0f);
    hud.SetCutsceneMode(0, 0);
    hud.ShowStatusMessage("Checkpoint save failed!");
    std::vector<Quad> plain;
    g_quads.reserve(256);
    plain.reserve(256);
    const auto s = TimePathAgainstBaseline(
        state,
        [&] {
            ++g_tick;
            hud.SetContext(66);
            hud.Update(0.0001f);
            g_quads.clear();
            hud.Draw();
            benchmark::DoNotOptimize(g_quads.data());
            if (hud.Markers().size() < 64) refill();
        },
        [&] {
            plain.clear();
            for (const Quad& q : g_quads) plain.push_back(q);
            benchmark::DoNotOptimize(plain.data());
        });
    state.counters["ratio_to_plain"] = s.Ratio();
    state.counters["quads"] = double(g_quads.size());
    ResetHudDrawer();
}

constexpr int kRegions = 200;

void BM_RegionWaterStep(benchmark::State& state) {
    std::vector<RegionWaterLevel> records(kRegions, RegionWaterLevel{0.0f, 10000.0f, 0.0f, 0, 0});
    std::vector<std::vector<RegionOpening>> openings(kRegions);
    for (int r = 0; r < kRegions; ++r) {
        RegionOpening in, out;
        in.flags = MakeOpeningFlags(0, kOpeningOpen);
        in.bottom = -200.0f - float(r % 7) * 10.0f;
        in.radius = 10.0f;
        out.flags = MakeOpeningFlags(0, kOpeningOpen | kOpeningOutflow);
        out.bottom = -50.0f;
        out.radius = 5.0f;
        openings[size_t(r)] = {in, out};
    }
    RegionWaterTable table;
    table.records = records;
    table.openings = openings;
    std::vector<float> levels(kRegions, 0.0f);
    const auto s = TimePathAgainstBaseline(
        state, [&] { StepRegionWaterLevels(table, 0.033f); benchmark::DoNotOptimize(table.records.data()); },
        [&] {
            for (int r = 0; r < kRegions; ++r) {
                float L = levels[size_t(r)];
                for (const RegionOpening& o : openings[size_t(r)]) {
                    const float target = o.topOffset - o.bottom;
                    if (!(o.flags & kOpeningOutflow)) {
                        if (L < target)
                            L += std::fmin(std::sqrt((target - L) * 980.0f) * o.radius * o.radius * 3.14159265f /
                                               10000.0f * 0.033f,
                                           target - L);
                    } else if (L > -o.bottom) {
                        L = std::fmax(L - std::sqrt((L + o.bottom) * 980.0f) * o.radius * o.radius * 3.14159265f /
                                              10000.0f * 0.033f,
                                      -o.bottom);
                    }
                }
                levels[size_t(r)] = L;
            }
            benchmark::DoNotOptimize(levels.data());
        });
    state.counters["ratio_to_plain"] = s.Ratio();
}

}  // namespace

BENCHMARK(BM_HudUpdateDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegionWaterStep)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
