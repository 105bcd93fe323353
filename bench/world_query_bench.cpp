// The map's rectangle and uid lookups against plain structures doing the same work over the same
// records, both timed over the same batches of keys. Rectangles: a plain uniform grid of 200-unit
// cells, each with its rectangles sorted by ascending area, answering the smallest rectangle that
// holds the point (at a point height, or within a height window) as the map does; uids: a hash
// map from uid to index. Counters "ratio_to_grid" and "ratio_to_hash": the map's time over the
// baseline's (below 1: the map is faster). Each checks that both give the same answers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "world/map.h"

namespace {

constexpr float kCell = 200.0f;

// Rooms of 200 units on a grid, and halls of 600 units over every 3 x 3 block of rooms, so that
// most cells hold two rectangles, the room smaller than its hall.
std::unique_ptr<ZWMap> MakeMap(int side) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectArea(1);
    map->EnableRectGrid();
    auto add = [&](float x, float y, float size) {
        int i = map->AddRect();
        ZWRect* r = map->GetRect(i);
        r->x1 = x, r->y1 = y, r->x2 = x + size, r->y2 = y + size;
        r->base = 0.0f, r->top = 200.0f, r->uid = uint32_t(i + 1);
        UidTableAdd(kUidRect, r->uid, i);
    };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) add(kCell * float(x), kCell * float(y), kCell);
    for (int y = 0; y + 3 <= side; y += 3)
        for (int x = 0; x + 3 <= side; x += 3) add(kCell * float(x), kCell * float(y), 3 * kCell);
    map->BuildRectGrid();
    return map;
}

// The plain grid: every cell a rectangle's box touches lists it, smallest area first (ties in
// index order).
class PlainGrid {
public:
    explicit PlainGrid(ZWMap& map) : m_map(map) {
        float x1 = -1e30f, y1 = -1e30f;
        m_x0 = m_y0 = 1e30f;
        for (int i = 0; i < map.GetRectCount(); ++i) {
            const ZWRect* r = map.GetRect(i);
            m_x0 = std::min(m_x0, r->MinX()), m_y0 = std::min(m_y0, r->MinY());
            x1 = std::max(x1, r->MaxX()), y1 = std::max(y1, r->MaxY());
        }
        m_width = int((x1 - m_x0) / kCell) + 1, m_height = int((y1 - m_y0) / kCell) + 1;
        m_cells.resize(size_t(m_width) * size_t(m_height));
        for (int i = 0; i < map.GetRectCount(); ++i) {
            const ZWRect* r = map.GetRect(i);
            int cx0 = int((r->MinX() - m_x0) / kCell), cx1 = std::min(m_width - 1, int(std::ceil((r->MaxX() - m_x0) / kCell)) - 1);
            int cy0 = int((r->MinY() - m_y0) / kCell), cy1 = std::min(m_height - 1, int(std::ceil((r->MaxY() - m_y0) / kCell)) - 1);
            for (int cy = cy0; cy <= cy1; ++cy)
                for (int cx = cx0; cx <= cx1; ++cx) m_cells[size_t(cy * m_width + cx)].push_back(i);
        }
        for (std::vector<int>& list : m_cells)
            std::stable_sort(list.begin(), list.end(), [&](int a, int b) { return Area(a) < Area(b); });
    }
    // The smallest rectangle holding the point; a height window (low < high) as the map takes it.
    int Find(const Vec3& p, float low, float high) const {
        if (!std::isfinite(p.x + p.y + p.z)) return -1;
        float fx = (p.x - m_x0) / kCell, fy = (p.y - m_y0) / kCell;
        if (!(fx >= 0.0f) || !(fy >= 0.0f) || !(fx < float(m_width)) || !(fy < float(m_height))) return -1;
        for (int i : m_cells[size_t(int(fy) * m_width + int(fx))]) {
            const ZWRect* r = m_map.GetRect(i);
            if (low == high ? r->ContainsPoint(p) : InBoxAndWindow(*r, p, low, high)) return i;
        }
        return -1;
    }

private:
    float Area(int i) const {
        const ZWRect* r = m_map.GetRect(i);
        return std::fabs((r->x2 - r->x1) * (r->y2 - r->y1));
    }
    static bool InBoxAndWindow(const ZWRect& r, const Vec3& p, float low, float high) {
        if ((p.x - r.x2) * (p.x - r.x1) > 0.0f || (p.y - r.y2) * (p.y - r.y1) > 0.0f) return false;
        return (r.base <= low && low <= r.top) || (low < r.base && r.base <= high);
    }
    ZWMap& m_map;
    float m_x0, m_y0;
    int m_width = 0, m_height = 0;
    std::vector<std::vector<int>> m_cells;
};

// Each timed batch runs kBatch lookups, so the clock calls around it cost little against it.
constexpr int kBatch = 256;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Times the map's lookup and the baseline over the same batches, alternating; key(k) gives the
// k-th key. "same_answers" is 1 when every answer of the two agreed.
template <class Key, class Ours, class Base>
void CompareBatches(benchmark::State& state, const char* counter, Key key, Ours ours, Base base) {
    uint32_t k = 0;
    double oursSeconds = 0, baseSeconds = 0;
    bool same = true;
    int answers[kBatch], baseAnswers[kBatch];
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) answers[i] = ours(key(k + uint32_t(i)));
        oursSeconds += Seconds(t0);
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) baseAnswers[i] = base(key(k + uint32_t(i)));
        baseSeconds += Seconds(t1);
        benchmark::DoNotOptimize(answers);
        benchmark::DoNotOptimize(baseAnswers);
        for (int i = 0; i < kBatch; ++i) same &= answers[i] == baseAnswers[i];
        k += kBatch;
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters[counter] = baseSeconds > 0 ? oursSeconds / baseSeconds : 0;
    state.counters["same_answers"] = same ? 1 : 0;
}

// Points over the whole map, kept 5 units off the cell lines: the map's height-window query starts
// its cell range a unit past the point, so a point that close to the cell line below it is not
// compared.
Vec3 Point(uint32_t k) {
    return MakeVec3(kCell * float(k * 37 % 23) + float(k * 13 % 190) + 5.5f,
                    kCell * float(k * 91 % 23) + float(k * 29 % 190) + 5.5f, 100.0f);
}

// The map's FindRectAtPoint against the plain grid with the same height arguments.
void CompareRectFinds(benchmark::State& state, float low, float high) {
    auto map = MakeMap(23);
    PlainGrid grid(*map);
    CompareBatches(
        state, "ratio_to_grid", Point, [&](const Vec3& p) { return map->FindRectAtPoint(p, low, high); },
        [&](const Vec3& p) { return grid.Find(p, low, high); });
    map->ClearContents();
}

void BM_FindRectAtPoint(benchmark::State& state) { CompareRectFinds(state, 100.0f, 100.0f); }
BENCHMARK(BM_FindRectAtPoint);

void BM_FindRectInHeightWindow(benchmark::State& state) { CompareRectFinds(state, 50.0f, 150.0f); }
BENCHMARK(BM_FindRectInHeightWindow);

void BM_UidTableFind(benchmark::State& state) {
    auto map = MakeMap(23);
    const uint32_t count = uint32_t(map->GetRectCount());
    std::unordered_map<uint32_t, int> byUid;
    for (int i = 0; i < map->GetRectCount(); ++i) byUid.emplace(map->GetRect(i)->uid, i);
    CompareBatches(
        state, "ratio_to_hash", [&](uint32_t k) { return k % count + 1; },
        [](uint32_t uid) { return UidTableFind(kUidRect, 1, uid); },
        [&](uint32_t uid) {
            auto it = byUid.find(uid);
            return it == byUid.end() ? -1 : it->second;
        });
    map->ClearContents();
}
BENCHMARK(BM_UidTableFind);

}  // namespace

BENCHMARK_MAIN();
