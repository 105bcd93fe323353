// Which rectangle of the current area holds a point: scans, and lookups over the 200-unit
// rectangle grid. Called from the main thread and task threads without a lock.
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "app/core/console.h"
#include "world/map.h"

namespace {

constexpr int kScratchSlots = 4;
constexpr int kScratchBuckets = 64;
constexpr int kScratchBucketSize = 64;
constexpr int kPointQueryCandidates = 256;

struct ScratchSlot {
    std::atomic<int32_t> busy;
    int32_t counts[kScratchBuckets];
    uint32_t entries[kScratchBuckets][kScratchBucketSize];
};

ScratchSlot g_scratch[kScratchSlots];

// Claims a slot by compare-exchange, yielding between rounds so that a query that finds all
// four slots taken lets their owners finish.
ScratchSlot& ClaimScratch() {
    for (;;) {
        for (ScratchSlot& slot : g_scratch)
            if (InterlockedCompareExchange(slot.busy, 1, 0) == 0) return slot;
        std::this_thread::yield();
    }
}

struct ScratchGuard {
    ScratchSlot& slot;
    ~ScratchGuard() { slot.busy.store(0); }
};

bool InBox(const ZWRect& r, float x, float y) {
    return (x - r.x2) * (x - r.x1) <= 0.0f && (y - r.y2) * (y - r.y1) <= 0.0f;
}

// The rectangle spans from its top (the ceiling, the smaller z) to its base (the floor); the window
// [low, high] of z meets it when low lies in that span or the span's upper end lies in the window.
bool PassesHeight(const ZWRect& r, float z, float low, float high, bool pointMode) {
    const float upper = r.top < r.base ? r.top : r.base, lower = r.top < r.base ? r.base : r.top;
    if (pointMode) return upper <= z && z <= lower;
    return (upper <= low && low <= lower) || (low < upper && upper <= high);
}

float Abs(float v) { return v < 0.0f ? -v : v; }

}  // namespace

namespace {

// Grid words of the current area, or null when the grid is not usable.
struct GridView {
    const uint32_t* words;
    int count;
    int width, height;
    uint32_t listStart;
};

bool ReadGrid(const ZWRectGrid& grid, GridView& view) {
    int n = grid.words.Count();
    if (n < 4 || !grid.words.data) return false;
    view.words = static_cast<const uint32_t*>(grid.words.data);
    view.count = n;
    view.width = int32_t(view.words[0]);
    view.height = int32_t(view.words[1]);
    view.listStart = view.words[2];
    if (view.width <= 0 || view.height <= 0 || int64_t(view.width) * view.height > n - 4) return false;
    return true;
}

// Calls fn(rectIndex) for every entry of a cell; list entries outside the grid words are skipped.
template <class Fn>
bool ForEachInCell(const GridView& g, uint32_t cell, Fn fn) {
    if (cell == 0) return true;
    if (cell <= 0xFFFFFFu) return fn(cell - 1);
    uint32_t entries = cell >> 24, position = cell & 0xFFFFFFu;
    uint64_t totalHalves = uint64_t(g.count) * 2;
    uint64_t first = uint64_t(g.listStart) * 2 + position;
    for (uint32_t e = 0; e < entries; ++e) {
        uint64_t half = first + e;
        if (half >= totalHalves) break;
        uint32_t word = g.words[half / 2];
        if (!fn((half & 1) ? (word >> 16) : (word & 0xFFFFu))) return false;
    }
    return true;
}

// Returns the number of indices written; sets overflow when a bucket refused an entry.
int CollectGridRectsImpl(ZWMap& map, const Vec3& boxMin, const Vec3& boxMax, uint32_t* out, int maxCount,
                         bool* overflow) {
    if (overflow) *overflow = false;
    ZWRectGrid& grid = map.m_rectGrid;
    if (!grid.valid) return 0;
    if (grid.words.Count() <= 0 && !map.m_rectGridOverflow) map.BuildRectGrid();
    if (map.m_rectGridOverflow) {
        // The grid could not hold the area: every rectangle whose box meets the query box.
        int written = 0;
        for (int i = 0; i < map.GetRectCount() && written < maxCount; ++i) {
            const ZWRect* r = map.GetRect(i);
            if (r->MaxX() >= boxMin.x && r->MinX() <= boxMax.x && r->MaxY() >= boxMin.y && r->MinY() <= boxMax.y)
                out[written++] = uint32_t(i);
        }
        return written;
    }
    GridView g;
    if (!ReadGrid(grid, g)) return 0;

    ScratchSlot& slot = ClaimScratch();
    ScratchGuard guard{slot};
    std::memset(slot.counts, 0, sizeof(slot.counts));

    // Cell range, clamped to the grid before conversion so that far or NaN boxes stay defined. It starts at the
    // cell holding the box's corner itself: a corner within a unit below a cell line is still in the lower cell.
    auto cell = [](float f, int limit) { return !(f > 0.0f) ? 0 : f >= float(limit) ? limit : int(f); };
    int x0 = cell((boxMin.x - grid.originX) * kZWRectGridCellScale, g.width);
    int y0 = cell((boxMin.y - grid.originY) * kZWRectGridCellScale, g.height);
    int x1 = cell((boxMax.x - grid.originX) * kZWRectGridCellScale + 0.999999f, g.width);
    int y1 = cell((boxMax.y - grid.originY) * kZWRectGridCellScale + 0.999999f, g.height);
    if (x0 >= x1 || y0 >= y1) return 0;

    bool refused = false;
    auto add = [&](uint32_t index) {
        int b = int(index & (kScratchBuckets - 1));
        int32_t& c = slot.counts[b];
        for (int k = 0; k < c; ++k)
            if (slot.entries[b][k] == index) return true;
        if (c >= kScratchBucketSize) {
            refused = true;
            return true;
        }
        slot.entries[b][c++] = index;
        return true;
    };
    for (int cy = y0; cy < y1; ++cy)
        for (int cx = x0; cx < x1; ++cx) ForEachInCell(g, g.words[4 + cy * g.width + cx], add);

    int written = 0;
    for (int b = 0; b < kScratchBuckets && written < maxCount; ++b)
        for (int k = 0; k < slot.counts[b] && written < maxCount; ++k) out[written++] = slot.entries[b][k];
    if (overflow) *overflow = refused;
    return written;
}

enum class Measure { Area, NearestFloor };

int FindRect(ZWMap& map, const Vec3& p, float low, float high, Measure measure) {
    bool pointMode = map.m_pointHeightFlag != 0 || low == high;
    bool gridUsable = map.m_rectGrid.valid && map.m_rectGrid.words.Count() > 0;
    if (pointMode && gridUsable) return map.FindGridRectAtPoint(p);

    uint32_t candidates[kPointQueryCandidates];
    int count = 0;
    bool useScan = !gridUsable;
    if (gridUsable) {
        bool overflow = false;
        count = CollectGridRectsImpl(map, MakeVec3(p.x, p.y, -1e9f), MakeVec3(p.x + 10.0f, p.y + 10.0f, 1e9f),
                                     candidates, kPointQueryCandidates, &overflow);
        // A cell group too dense for the scratch buckets: the full scan gives the exact answer.
        if (overflow) useScan = true;
    }
    int rectCount = map.GetRectCount();
    int n = useScan ? rectCount : count;
    float best = 1e23f;
    int bestIndex = -1;
    for (int c = 0; c < n; ++c) {
        int index = useScan ? c : int(candidates[c]);
        const ZWRect* r = map.GetRect(index);
        if (!r || !InBox(*r, p.x, p.y) || !PassesHeight(*r, p.z, low, high, pointMode)) continue;
        if (measure == Measure::Area) {
            float area = Abs((r->y2 - r->y1) * (r->x2 - r->x1));
            if (area < best) best = area, bestIndex = index;
        } else {
            // The nearest floor at or below the point (a larger z); floors above it only when none is below.
            float dist = r->base >= p.z ? r->base - p.z : 1e10f + (p.z - r->base);
            if (dist == 0.0f) return index;
            if (dist < best) best = dist, bestIndex = index;
        }
    }
    return bestIndex;
}

}  // namespace

int ZWMap::FindRectAtPoint(const Vec3& p, float low, float high) {
    float sum = p.x + p.y + p.z;
    if (!std::isfinite(sum) || !(p.x * p.x + p.y * p.y + p.z * p.z > 1e-8f)) return -1;
    return FindRect(*this, p, low, high, Measure::Area);
}

int ZWMap::FindRectBelowPoint(const Vec3& p, float low, float high) {
    return FindRect(*this, p, low, high, Measure::NearestFloor);
}

int ZWMap::FindRectBelow(const Vec3& p) { return FindRectBelowPoint(p, m_defaultRangeLow, m_defaultRangeHigh); }

int ZWMap::CollectGridRects(const Vec3& boxMin, const Vec3& boxMax, uint32_t* out, int maxCount) {
    if (!out || maxCount <= 0) return 0;
    bool overflow = false;
    int n = CollectGridRectsImpl(*this, boxMin, boxMax, out, maxCount, &overflow);
    if (overflow) ConsolePrint("ZWMap::CollectGridRects: more than %d rectangles share a bucket; list cut short\n",
                               kScratchBucketSize);
    return n;
}

int ZWMap::FindGridRectAtPoint(const Vec3& p) {
    if (!m_rectGrid.valid) return -1;
    if (m_rectGrid.words.Count() <= 0 && !m_rectGridOverflow) BuildRectGrid();
    if (m_rectGridOverflow) {
        // Same answer as a grid cell: the smallest containing rectangle, lowest index on ties.
        int found = -1;
        float best = 0.0f;
        for (int i = 0; i < GetRectCount(); ++i) {
            const ZWRect* r = GetRect(i);
            if ((r->flags & 0x30000u) || !r->ContainsPoint(p)) continue;
            float area = Abs((r->x2 - r->x1) * (r->y2 - r->y1));
            if (found < 0 || area < best) found = i, best = area;
        }
        return found;
    }
    GridView g;
    if (!ReadGrid(m_rectGrid, g)) return -1;
    float fx = (p.x - m_rectGrid.originX) * kZWRectGridCellScale, fy = (p.y - m_rectGrid.originY) * kZWRectGridCellScale;
    // Truncation toward zero: a point less than a cell below the origin lands in cell 0.
    if (!(fx > -1.0f) || !(fy > -1.0f) || !(fx < float(g.width)) || !(fy < float(g.height))) return -1;
    int cx = int(fx), cy = int(fy);
    if (cx < 0 || cy < 0 || cx >= g.width || cy >= g.height) return -1;
    int found = -1;
    ForEachInCell(g, g.words[4 + cy * g.width + cx], [&](uint32_t index) {
        const ZWRect* r = GetRect(int(index));
        if (r && r->ContainsPoint(p)) {
            found = int(index);
            return false;
        }
        return true;
    });
    return found;
}

void ZWMap::EnableRectGrid() {
    if (m_resolveHold[0] & 2u) RelinkAreaEdges(m_currentArea);
    m_rectGrid.valid = 1;
    m_resolveHold[0] = 0;
}

int ZWMap::GetRectTopCorners(int rect, Vec3& a, Vec3& b, Vec3& c, Vec3& d) {
    const ZWRect* r = GetRect(rect);
    if (!r) return 0;
    a = MakeVec3(r->MaxX(), r->MinY(), r->top);
    b = MakeVec3(r->MaxX(), r->MaxY(), r->top);
    c = MakeVec3(r->MinX(), r->MaxY(), r->top);
    d = MakeVec3(r->MinX(), r->MinY(), r->top);
    return 1;
}

int ZWMap::GetRectBaseCorners(int rect, Vec3& a, Vec3& b, Vec3& c, Vec3& d) {
    const ZWRect* r = GetRect(rect);
    if (!r) return 0;
    a = MakeVec3(r->MaxX(), r->MinY(), r->base);
    b = MakeVec3(r->MaxX(), r->MaxY(), r->base);
    c = MakeVec3(r->MinX(), r->MaxY(), r->base);
    d = MakeVec3(r->MinX(), r->MinY(), r->base);
    return 1;
}

int ZWMap::GetEdgeCorners(int edge, Vec3& a, Vec3& b, Vec3& c, Vec3& d) {
    const ZWEdge* e = GetEdge(edge);
    if (!e || !e->rect) return 0;
    e->GetCorner(a, 1);
    e->GetCorner(b, 3);
    e->GetCorner(c, 2);
    e->GetCorner(d, 0);
    return 1;
}

