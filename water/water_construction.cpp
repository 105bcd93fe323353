#include "water/water_construction.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/core/console.h"

namespace {

bool Finite(float v) { return std::isfinite(v) && std::fabs(v) <= kWaterMaxExtent; }

bool RectUsable(const WaterShapeRect& r) {
    return Finite(r.minX) && Finite(r.maxX) && Finite(r.minY) && Finite(r.maxY) && Finite(r.floor) && Finite(r.top) &&
           r.minX <= r.maxX && r.minY <= r.maxY;
}

// Strict overlap of two ranges.
bool Overlaps(float a0, float a1, float b0, float b1) { return a0 < b1 && b0 < a1; }

// An opening on one of the entry's sides, its span overlapping the side inclusively.
bool OpeningOnSide(const WaterOpening& o, const WaterMergeEntry& e) {
    if (o.axis == 0) return (o.line == e.minX || o.line == e.maxX) && o.start <= e.maxY && o.end >= e.minY;
    return (o.line == e.minY || o.line == e.maxY) && o.start <= e.maxX && o.end >= e.minX;
}

// Larger of the x and y distances from a point to a candidate, 0 inside.
float BoxDistance(const WaterCandidate& c, float x, float y) {
    float dx = std::max({c.minX - x, x - c.maxX, 0.0f});
    float dy = std::max({c.minY - y, y - c.maxY, 0.0f});
    return std::max(dx, dy);
}

std::atomic<bool> g_waterTold[kWaterToldLineCount];

}  // namespace

bool TellWaterLineOnce(WaterToldLine line) { return !g_waterTold[line].exchange(true); }
bool WaterLineTold(WaterToldLine line) { return g_waterTold[line].load(); }

void ForgetWaterToldLines() {
    for (std::atomic<bool>& told : g_waterTold) told = false;
}

WaterRegionGrids BuildRegionWaterGrids(const WaterRegionShape& shape, float level, int recordExisted, int gridRoom) {
    WaterRegionGrids out;

    // Markers first: a flooded region takes every rectangle.
    out.level = level;
    for (const WaterShapeItem& item : shape.items) {
        if (!(item.contentFlags & kWaterLevelMarkerFlag)) continue;
        if (item.markerValue == kWaterFloodedMarker) out.flooded = 1;
        else if (recordExisted && std::isfinite(item.markerValue - item.z)) out.level = item.markerValue - item.z;
    }

    double area = 0.0;
    for (const WaterShapeRect& r : shape.rects)
        if ((r.flags & 7u) == 0 && RectUsable(r)) area += double(r.maxX - r.minX) * double(r.maxY - r.minY);
    if (area <= 0.0) return out;
    out.made = 1;
    out.large = !out.flooded && area > kWaterLargeArea;

    std::vector<WaterSeam> seams(shape.seams.begin(),
                                 shape.seams.begin() + std::min<size_t>(shape.seams.size(), kWaterMaxSeams));
    out.openings = shape.openings;

    // Candidates, one per floor rectangle (any rectangle when flooded).
    std::vector<WaterCandidate> cands;
    out.lowestFloor = 1e10f;
    out.highestTop = -1e10f;
    out.regionFloor = 1e10f;
    for (const WaterShapeRect& r : shape.rects) {
        if (!RectUsable(r)) {
            if (TellWaterLineOnce(kToldRectBeyondBound))
                ConsolePrint("Water: a rectangle beyond %g units gets no water\n", double(kWaterMaxExtent));
            continue;
        }
        if (!out.flooded && (r.flags & 7u) != 0) continue;
        WaterCandidate c{r.minX, r.maxX, r.minY, r.maxY, std::min(r.floor, r.top), std::max(r.floor, r.top)};
        out.regionFloor = std::min(out.regionFloor, c.floor);
        if (!out.flooded) {
            c.floor += 10.0f;
            c.top -= 10.0f;
        }
        out.lowestFloor = std::min(out.lowestFloor, c.floor);
        out.highestTop = std::max(out.highestTop, c.top);
        cands.push_back(c);
    }

    // Ceilings: rectangles above a candidate raise (flag bit 2) or cap its top.
    if (!out.flooded) {
        for (WaterCandidate& c : cands) {
            float raised = c.top, cap = 1e10f;
            for (const WaterShapeRect& r : shape.rects) {
                if (!RectUsable(r)) continue;
                float base = std::min(r.floor, r.top), rtop = std::max(r.floor, r.top);
                if (base < c.top || !Overlaps(r.minX, r.maxX, c.minX, c.maxX) || !Overlaps(r.minY, r.maxY, c.minY, c.maxY))
                    continue;
                if (r.flags & 4u) raised = std::max(raised, rtop);
                else cap = std::min(cap, base);
            }
            c.top = std::min(raised, cap);
        }
    }

    // Splitting to the budget; a cut is a seam between the two halves.
    if (!out.flooded) {
        for (size_t i = 0; i < cands.size(); ++i) {
            for (;;) {
                WaterCandidate& c = cands[i];
                if (WaterCandidateCells(c.minX, c.maxX, c.minY, c.maxY) <= kWaterGridCellBudget) break;
                if (cands.size() >= size_t(kWaterMaxCandidates)) break;
                int32_t nx = int32_t((c.maxX - c.minX) * 0.05f + 0.5f), ny = int32_t((c.maxY - c.minY) * 0.05f + 0.5f);
                WaterCandidate high = c;
                if (ny < nx) {
                    float cut = c.minX + float(nx / 2) * kWaterCellSize;
                    if (!(cut > c.minX && cut < c.maxX)) break;
                    c.maxX = cut;
                    high.minX = cut;
                    if (seams.size() < size_t(kWaterMaxSeams)) seams.push_back({c.minY, c.maxY, cut, 0.0f});
                } else {
                    float cut = c.minY + float(ny / 2) * kWaterCellSize;
                    if (!(cut > c.minY && cut < c.maxY)) break;
                    c.maxY = cut;
                    high.minY = cut;
                    if (seams.size() < size_t(kWaterMaxSeams)) seams.push_back({c.minX, c.maxX, cut, 1.0f});
                }
                cands.push_back(high);
            }
        }
    }

    // Merge entries, those beside an opening first.
    std::vector<WaterMergeEntry> entries;
    for (const WaterCandidate& c : cands) {
        WaterMergeEntry e{std::min(c.minX, c.maxX), std::max(c.minX, c.maxX), std::min(c.minY, c.maxY),
                          std::max(c.minY, c.maxY), c.floor, c.top, 0};
        for (const WaterOpening& o : out.openings)
            if (OpeningOnSide(o, e)) e.adjacent = 1;
        entries.push_back(e);
    }
    std::stable_partition(entries.begin(), entries.end(), [](const WaterMergeEntry& e) { return e.adjacent != 0; });
    int count = int(entries.size());
    if (count < 256) {
        int lastAdjacent = 0;
        for (int i = 0; i < count; ++i)
            if (entries[i].adjacent) lastAdjacent = i;
        MergeWaterGridCandidates(entries.data(), lastAdjacent, count, out.flooded ? UINT32_MAX : kWaterGridCellBudget);
        entries.resize(size_t(count));
    }

    // A grid per merged rectangle over the candidates it holds.
    std::vector<WaterCandidate> picked;
    for (const WaterMergeEntry& m : entries) {
        if (int(out.grids.size()) >= gridRoom) break;
        picked.clear();
        for (const WaterCandidate& c : cands)
            if (c.floor == m.floor && c.minX >= m.minX && c.maxX <= m.maxX && c.minY >= m.minY && c.maxY <= m.maxY)
                picked.push_back(c);
        if (picked.empty()) continue;
        if (out.large) {
            bool near = false;
            for (const WaterShapeItem& item : shape.items) {
                if (item.contentFlags & 1u) continue;
                for (const WaterCandidate& c : picked)
                    if (BoxDistance(c, item.x, item.y) <= kWaterItemReach) near = true;
            }
            if (!near) continue;
        }
        auto g = std::make_unique<WaterGrid>();
        if (!g->Build(out.flooded, picked.data(), int(picked.size()), seams.data(), int(seams.size()),
                      out.openings.data(), int(out.openings.size()), out.level)) {
            ++out.failedGrids;
            if (TellWaterLineOnce(kToldGridFailure))
                ConsolePrint("Water: a grid of a region could not be built and is left out\n");
            continue;
        }
        if (out.flooded) {
            g->flatGround = out.lowestFloor;
            g->flatDepth = out.highestTop - out.lowestFloor + 200.0f;
        }
        out.grids.push_back(std::move(g));
    }
    return out;
}

namespace {

struct MergeRect {
    float minX, maxX, minY, maxY, floor, top;
    int corner[4];
    bool alive;
};
struct MergeVertex {
    float x, y;
    uint8_t slots[4];
};

int FindVertex(std::vector<MergeVertex>& vs, float x, float y) {
    for (size_t i = 0; i < vs.size(); ++i)
        if (vs[i].x == x && vs[i].y == y) return int(i);
    vs.push_back({x, y, {0, 0, 0, 0}});
    return int(vs.size()) - 1;
}

void CornerPoint(const MergeRect& r, int k, float& x, float& y) {
    x = (k == 0 || k == 1) ? r.minX : r.maxX;
    y = (k == 0 || k == 3) ? r.minY : r.maxY;
}

void MergeGroup(std::vector<MergeRect>& rs, uint32_t budget) {
    std::vector<MergeVertex> vs;
    for (size_t i = 0; i < rs.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
            float x, y;
            CornerPoint(rs[i], k, x, y);
            int v = FindVertex(vs, x, y);
            vs[size_t(v)].slots[k] = uint8_t(i + 1);
            rs[i].corner[k] = v;
        }
        rs[i].alive = true;
    }
    // Direction d: the neighbour named in slot a of corner ca and in slot b of corner cb; i takes
    // its far edge, with the corners c0, c1 moving to the neighbour's.
    struct Dir {
        int ca, a, cb, b;
        int c0, c1;  // i's corners that move
        int n0, n1;  // the neighbour's corners they move to
    };
    static const Dir dirs[4] = {
        {0, 3, 1, 2, 0, 1, 0, 1},  // left
        {1, 0, 2, 3, 1, 2, 1, 2},  // above
        {2, 1, 3, 0, 2, 3, 2, 3},  // right
        {3, 2, 0, 1, 0, 3, 0, 3},  // below
    };
    for (size_t i = 0; i < rs.size(); ++i) {
        if (!rs[i].alive) continue;
        for (int d = 0; d < 4; ++d) {
            const Dir& dir = dirs[d];
            MergeRect& r = rs[i];
            int n = vs[size_t(r.corner[dir.ca])].slots[dir.a];
            if (!n || n != vs[size_t(r.corner[dir.cb])].slots[dir.b] || size_t(n - 1) == i) continue;
            MergeRect& o = rs[size_t(n - 1)];
            if (!o.alive) continue;
            MergeRect u = r;
            u.minX = std::min(r.minX, o.minX);
            u.maxX = std::max(r.maxX, o.maxX);
            u.minY = std::min(r.minY, o.minY);
            u.maxY = std::max(r.maxY, o.maxY);
            if (WaterCandidateCells(u.minX, u.maxX, u.minY, u.maxY) > budget) break;
            // The shared edge's vertices lose both rectangles' slots.
            vs[size_t(r.corner[dir.c0])].slots[dir.c0] = 0;
            vs[size_t(r.corner[dir.c1])].slots[dir.c1] = 0;
            vs[size_t(r.corner[dir.ca])].slots[dir.a] = 0;
            vs[size_t(r.corner[dir.cb])].slots[dir.b] = 0;
            r.minX = u.minX;
            r.maxX = u.maxX;
            r.minY = u.minY;
            r.maxY = u.maxY;
            r.corner[dir.c0] = o.corner[dir.n0];
            r.corner[dir.c1] = o.corner[dir.n1];
            vs[size_t(r.corner[dir.c0])].slots[dir.c0] = uint8_t(i + 1);
            vs[size_t(r.corner[dir.c1])].slots[dir.c1] = uint8_t(i + 1);
            o.alive = false;
            d = -1;  // examined again from the left
        }
    }
}

}  // namespace

void MergeWaterGridCandidates(WaterMergeEntry* entries, int first, int& count, uint32_t budget) {
    if (first < 0 || first >= count) return;
    std::vector<MergeRect> all;
    for (int i = first; i < count; ++i) {
        const WaterMergeEntry& e = entries[i];
        all.push_back({e.minX, e.maxX, e.minY, e.maxY, e.floor, e.top, {0, 0, 0, 0}, true});
    }
    std::stable_sort(all.begin(), all.end(), [](const MergeRect& a, const MergeRect& b) {
        return a.top != b.top ? a.top < b.top : a.floor < b.floor;
    });
    std::vector<MergeRect> output;
    for (size_t s = 0; s < all.size();) {
        size_t e = s;
        while (e < all.size() && all[e].floor == all[s].floor && all[e].top == all[s].top && e - s < 255) ++e;
        std::vector<MergeRect> group(all.begin() + long(s), all.begin() + long(e));
        MergeGroup(group, budget);
        for (const MergeRect& r : group)
            if (r.alive) output.push_back(r);
        s = e;
    }
    int n = first;
    for (const MergeRect& r : output) entries[n++] = {r.minX, r.maxX, r.minY, r.maxY, r.floor, r.top, 0};
    count = n;
}
