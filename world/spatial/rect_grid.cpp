// The 200-unit rectangle grid of the current area and the per-rectangle edge and wall chains.
// Grid words: width, height, start of the 16-bit index list, 0, the cells, then the index list.
// A cell is 0 (empty), rectangle index + 1, or (count << 24) | position in the index list.
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "world/map.h"

namespace {

constexpr int kMaxCellCount = 255;  // the count field of a cell word is 8 bits
constexpr uint32_t kFlagNonFinite = 0x10000;
constexpr uint32_t kFlagFlat = 0x20000;
constexpr uint32_t kShared = 0x80000000u;

struct Box {
    float minX, minY, maxX, maxY;
};

float Area(const ZWRect& r) { return std::fabs((r.x2 - r.x1) * (r.y2 - r.y1)); }

}  // namespace

void ZWMap::ClearRectGrid() {
    m_rectGrid.words.Clear();
    m_rectGridOverflow = 0;
}

void ZWMap::DisableRectGrid() {
    ClearRectGrid();
    m_rectGrid.valid = 0;
}

int ZWMap::IsRectGridReady() const { return m_rectGrid.valid && m_rectGrid.words.Count() > 0 ? 1 : 0; }

QenRectList* ZWMap::GetRectList(int area) {
    ZWAreaHeader* h = GetAreaHeader(area);
    if (!h) return nullptr;
    h->rectList.rects = &h->rects;
    return &h->rectList;
}

void ZWMap::BuildRectGrid() {
    if (!m_rectGrid.valid) return;
    m_rectGridOverflow = 0;
    int n = GetRectCount();
    if (m_currentArea == 0 || n == 0) {
        // Asked again by every query while there is nothing to grid, also by the staging worker beside the frame's
        // queries: an empty grid is left unwritten.
        if (m_rectGrid.words.Count() > 0) m_rectGrid.words.Clear();
        return;
    }

    KLTArrayOf<Box> boxes = {};
    KLTArrayOf<int32_t> owners = {};  // rectangle index of each box
    float loX = 1e30f, loY = 1e30f, hiX = -1e30f, hiY = -1e30f, lowBase = 1e30f, highTop = -1e30f;
    for (int i = 0; i < n; ++i) {
        ZWRect* r = GetRect(i);
        if (!std::isfinite(r->top + r->x1 + r->y1) || !std::isfinite(r->x2 + r->y2 + r->base)) {
            r->flags |= kFlagNonFinite;
            continue;
        }
        r->flags &= ~kFlagNonFinite;
        Box b = {r->MinX(), r->MinY(), r->MaxX(), r->MaxY()};
        loX = b.minX < loX ? b.minX : loX, loY = b.minY < loY ? b.minY : loY;
        hiX = b.maxX > hiX ? b.maxX : hiX, hiY = b.maxY > hiY ? b.maxY : hiY;
        float base = r->base < r->top ? r->base : r->top, top = r->base < r->top ? r->top : r->base;
        lowBase = base < lowBase ? base : lowBase, highTop = top > highTop ? top : highTop;
        if (r->x1 == r->x2 || r->y1 == r->y2 || r->top == r->base) {
            r->flags |= kFlagFlat;
            continue;
        }
        r->flags &= ~kFlagFlat;
        boxes.PushBack(b);
        owners.PushBack(i);
    }
    int boxCount = boxes.Count() > 0 ? boxes.Count() : 0;
    if (boxCount == 0) {
        m_rectGrid.words.Clear();
        boxes.Free();
        owners.Free();
        return;
    }

    float gx0 = float(std::floor(double(loX) * kZWRectGridCellScale + 1000000.0) - 1000000.0) * 200.0f;
    float gy0 = float(std::floor(double(loY) * kZWRectGridCellScale + 1000000.0) - 1000000.0) * 200.0f;
    float gx1 = float(std::floor(double(hiX) * kZWRectGridCellScale + 1000002.0) - 1000000.0) * 200.0f;
    float gy1 = float(std::floor(double(hiY) * kZWRectGridCellScale + 1000002.0) - 1000000.0) * 200.0f;
    m_rectGrid.originX = gx0, m_rectGrid.originY = gy0;
    m_rectGridBounds[0] = Vec4{gx0, gy0, lowBase, 0.0f};
    m_rectGridBounds[1] = Vec4{gx1, gy1, highTop, 0.0f};
    double cellsX = double(int64_t((gx1 - gx0) * kZWRectGridCellScale)) + 1.0;
    double cellsY = double(int64_t((gy1 - gy0) * kZWRectGridCellScale)) + 1.0;
    if (cellsX * cellsY > 16.0 * 1024 * 1024) {
        ConsolePrint("ZWMap::BuildRectGrid: %.0f x %.0f cells is too large; rectangle queries scan instead\n",
                     cellsX, cellsY);
        m_rectGrid.words.Clear();
        m_rectGridOverflow = 1;
        boxes.Free();
        owners.Free();
        return;
    }
    int width = int(cellsX), height = int(cellsY), cells = width * height;

    // Every cell the box meets, borders included as the box test includes them: from the cell holding its low
    // corner (a side within a unit below a cell line is still in the lower cell) through the one holding its
    // high corner (a side on a cell line also in the cell above it, where a point on that line is looked up).
    auto range = [&](const Box& b, int& x0, int& x1, int& y0, int& y1) {
        x0 = int((b.minX - gx0) * kZWRectGridCellScale);
        x1 = int((b.maxX - gx0) * kZWRectGridCellScale) + 1;
        y0 = int((b.minY - gy0) * kZWRectGridCellScale);
        y1 = int((b.maxY - gy0) * kZWRectGridCellScale) + 1;
        x0 = x0 < 0 ? 0 : x0, y0 = y0 < 0 ? 0 : y0;
        x1 = x1 > width ? width : x1, y1 = y1 > height ? height : y1;
    };

    // Counts first: a cell over the 8-bit limit is refused before anything is written.
    KLTArrayOf<int32_t> counts = {};
    counts.Resize(cells);
    int x0, x1, y0, y1;
    for (int s = 0; s < boxCount; ++s) {
        range(*boxes.At(s), x0, x1, y0, y1);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) ++*counts.At(y * width + x);
    }
    int64_t staging = 0;
    for (int c = 0; c < cells; ++c) {
        int k = *counts.At(c);
        if (k > kMaxCellCount) {
            ConsolePrint("ZWMap::BuildRectGrid: %d rectangles share a cell (at most %d); rectangle queries scan "
                         "instead\n", k, kMaxCellCount);
            m_rectGrid.words.Clear();
            m_rectGridOverflow = 1;
            counts.Free();
            boxes.Free();
            owners.Free();
            return;
        }
        if (k >= 2) staging += k;
    }

    // Cells: -1 single, else the running offset into the staging slots; filled counts apart.
    KLTArrayOf<uint32_t> cellWords = {};
    cellWords.Resize(cells);
    KLTArrayOf<int32_t> slots = {};
    slots.Resize(int(staging));
    KLTArrayOf<int32_t> filled = {};
    filled.Resize(cells);
    int64_t offset = 0;
    for (int c = 0; c < cells; ++c) {
        int k = *counts.At(c);
        if (k == 1) *cellWords.At(c) = 0xFFFFFFFFu;
        else if (k >= 2) *cellWords.At(c) = uint32_t(offset), offset += k;
    }
    for (int s = 0; s < boxCount; ++s) {
        range(*boxes.At(s), x0, x1, y0, y1);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                int c = y * width + x;
                uint32_t& w = *cellWords.At(c);
                if (*counts.At(c) == 1) w = uint32_t(*owners.At(s)) + 1;
                else *slots.At(int(w) + (*filled.At(c))++) = *owners.At(s);
            }
    }

    // Lists sorted by ascending area (stable), then shared with an identical neighbour above or left.
    KLTArrayOf<int32_t> listOf = {};  // per cell: the cell whose list it uses, -1 own
    listOf.Resize(cells);
    for (int c = 0; c < cells; ++c) {
        *listOf.At(c) = -1;
        int k = *counts.At(c);
        if (k < 2) continue;
        int32_t* list = slots.At(int(*cellWords.At(c)));
        for (int a = 1; a < k; ++a) {
            int32_t v = list[a];
            float va = Area(*GetRect(v));
            int b = a - 1;
            while (b >= 0 && Area(*GetRect(list[b])) > va) list[b + 1] = list[b], --b;
            list[b + 1] = v;
        }
    }
    auto same = [&](int c, int d) {
        int dc = *listOf.At(d) >= 0 ? *listOf.At(d) : d;
        if (*counts.At(dc) != *counts.At(c)) return -1;
        return std::memcmp(slots.At(int(*cellWords.At(c))), slots.At(int(*cellWords.At(dc))),
                           sizeof(int32_t) * size_t(*counts.At(c))) == 0 ? dc : -1;
    };
    int64_t kept = 0;
    for (int c = 0; c < cells; ++c) {
        if (*counts.At(c) < 2) continue;
        int y = c / width, x = c % width, share = -1;
        if (y > 0 && *counts.At(c - width) >= 2) share = same(c, c - width);
        if (share < 0 && x > 0 && *counts.At(c - 1) >= 2) share = same(c, c - 1);
        *listOf.At(c) = share;
        if (share < 0) kept += *counts.At(c);
    }

    int listStart = cells + 4;
    int total = listStart + int((kept + 1) / 2);
    m_rectGrid.words.Clear();
    uint32_t* words = static_cast<uint32_t*>(m_rectGrid.words.AddZeroed(total, sizeof(uint32_t)));
    if (!words) {
        ConsolePrint("ZWMap::BuildRectGrid: out of memory for %d grid words\n", total);
        m_rectGrid.words.Clear();
        m_rectGridOverflow = 1;
    } else {
        words[0] = uint32_t(width), words[1] = uint32_t(height), words[2] = uint32_t(listStart);
        KLTArrayOf<uint32_t> position = {};
        position.Resize(cells);
        uint32_t half = 0;
        for (int c = 0; c < cells; ++c) {
            int k = *counts.At(c);
            if (k == 0) continue;
            if (k == 1) {
                words[4 + c] = *cellWords.At(c);
                continue;
            }
            if (*listOf.At(c) >= 0) continue;
            *position.At(c) = half;
            const int32_t* list = slots.At(int(*cellWords.At(c)));
            for (int e = 0; e < k; ++e, ++half) {
                uint32_t& w = words[listStart + half / 2];
                w |= (uint32_t(list[e]) & 0xFFFFu) << ((half & 1) * 16);
            }
            words[4 + c] = (uint32_t(k) << 24) | *position.At(c);
        }
        for (int c = 0; c < cells; ++c)
            if (*counts.At(c) >= 2 && *listOf.At(c) >= 0) words[4 + c] = words[4 + *listOf.At(c)] & ~kShared;
        position.Free();
    }
    counts.Free();
    cellWords.Free();
    slots.Free();
    filled.Free();
    listOf.Free();
    boxes.Free();
    owners.Free();
}

void ZWMap::RelinkAreaEdges(int area) {
    ZWAreaHeader* h = GetAreaHeader(area);
    if (!h) return;
    for (ZWRect& r : h->rects) {
        for (int32_t& head : r.sideHead) head = -1;
        // In computed-edge mode the first-edge head holds the piece chain instead.
        if (!m_computedEdges) r.firstWall = -1;
    }
    int rectCount = h->rects.Count() > 0 ? h->rects.Count() : 0;
    for (int i = 0; i < h->edges.Count(); ++i) {
        ZWEdge* e = h->edges.At(i);
        ZWRect* r = h->rects.At(e->rectIndex);
        if (e->rectIndex < 0 || e->rectIndex >= rectCount || !r || r->uid != e->rectUid) {
            e->rectIndex = -1;
            if (e->rectUid != 0 && e->rectUid != 0xFFFFFFFFu) e->rectIndex = UidTableFind(kUidRect, area, e->rectUid);
            r = h->rects.At(e->rectIndex);
        }
        e->rect = r;
        if (!r || e->side < 0 || e->side > 3) {
            e->nextEdge = -1;
            continue;
        }
        e->nextEdge = r->sideHead[e->side];
        r->sideHead[e->side] = i;
        if (e->side == 0 && !m_computedEdges) r->firstWall = i;
    }
}

void ZWMap::RelinkWallSegments(int area) {
    ZWAreaHeader* h = GetAreaHeader(area);
    if (!h) return;
    for (ZWRect& r : h->rects) r.firstWall = -1;
    for (int i = 0; i < h->wallSegmentCount && h->wallSegments; ++i) {
        ZWWallSegment& s = h->wallSegments[i];
        ZWRect* a = h->rects.At(s.rectA);
        s.nextA = a ? a->firstWall : -1;
        if (a) a->firstWall = i;
        ZWRect* b = h->rects.At(s.rectB);
        s.nextB = b ? b->firstWall : -1;
        if (b) b->firstWall = i;
    }
}
