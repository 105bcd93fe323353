// The derived flags that wall meshing reads, recomputed before an area is written: rectangles
// marked by content in front of them, the exposed top and bottom borders of each rectangle side,
// and which of each edge's four borders meets another wall.
#include "world/map.h"
#include "world/regions/region_kinds.h"

namespace {

constexpr uint32_t kMarkedRect = 0x10;
constexpr uint32_t kSideBits = 0xFF00;
constexpr uint32_t kTopBit[4] = {0x400, 0x100, 0x800, 0x200};
constexpr uint32_t kBottomBit[4] = {0x4000, 0x1000, 0x8000, 0x2000};
constexpr uint32_t kJoinedStart = 0x100000, kJoinedEnd = 0x200000, kJoinedBottom = 0x400000, kJoinedTop = 0x800000;
constexpr uint32_t kJoinedBits = 0xF00000;
constexpr uint32_t kMarksRectInFront = 0x10000000;

bool NoLink(int32_t ref) { return ref == -1 || ref == 0xFFFF; }

struct Span {
    float start, end, bottom, top;  // along the side, and above the rectangle's base
};

Span SpanOf(const ZWEdge& e, const ZWRect& r) {
    const float sideLength = (e.side == 0 || e.side == 2) ? r.MaxY() - r.MinY() : r.MaxX() - r.MinX();
    Span s;
    s.start = e.offset;
    s.end = e.length == 0.0f ? sideLength : e.offset + e.length;
    s.bottom = e.baseOffset;
    s.top = e.height == 0.0f ? r.top - r.base : e.baseOffset + e.height;
    return s;
}

// Ranges in either order: heights relative to a base grow downwards, so a span's top is below its bottom
// in value.
bool Overlap(float a0, float a1, float b0, float b1) {
    return std::min(a0, a1) < std::max(b0, b1) && std::min(b0, b1) < std::max(a0, a1);
}

class SideFlags {
public:
    explicit SideFlags(ZWMap& map) : m_map(map) {}

    void Run() {
        const int rects = m_map.GetRectCount();
        for (int i = 0; i < rects; ++i) m_map.GetRect(i)->flags &= ~kMarkedRect;
        MarkRectsBehindContent();
        for (int i = 0; i < rects; ++i) ExposedBorders(i);
        const int edges = m_map.GetEdgeCount();
        for (int i = 0; i < edges; ++i) m_map.GetEdge(i)->flags &= ~kJoinedBits;
        for (int i = 0; i < rects; ++i)
            for (int s = 0; s < 4; ++s)
                for (int e = Head(i, s), guard = 0; e >= 0 && guard <= edges; e = Next(e), ++guard) Joins(i, s, e);
    }

private:
    int Head(int rect, int side) {
        const ZWRect* r = m_map.GetRect(rect);
        return r ? r->sideHead[side] : -1;
    }
    int Next(int edge) {
        const ZWEdge* e = m_map.GetEdge(edge);
        return e ? e->nextEdge : -1;
    }
    bool Marked(int rect) {
        const ZWRect* r = m_map.GetRect(rect);
        return r && (r->flags & kMarkedRect);
    }
    // An edge closes the wall it meets: unpaired between unmarked rectangles, or paired with a
    // marked one on either side.
    bool Closes(const ZWEdge& e) {
        const bool marked = Marked(e.rectIndex) || Marked(e.neighbourRect);
        return e.pairedEdge < 0 ? !marked : marked;
    }

    void MarkRectsBehindContent() {
        for (int i = 0; i < m_map.GetContentCount(); ++i) {
            const ZWContent* c = m_map.GetContent(i);
            const ZWAsset* a = c ? m_map.GetAssetOfKind(kContentKindList, c->assetRef) : nullptr;
            if (!a || !(a->flags & kMarksRectInFront)) continue;
            // Ahead along the second orientation vector, the item's forward one.
            const Vec3 ahead = MakeVec3(c->position.x + 50.0f * c->orientationB.x, c->position.y + 50.0f * c->orientationB.y,
                                        c->position.z + 50.0f * c->orientationB.z);
            int r = m_map.FindRectAtPoint(ahead, m_map.m_defaultRangeLow, m_map.m_defaultRangeHigh);
            if (ZWRect* rect = m_map.GetRect(r)) rect->flags |= kMarkedRect;
        }
    }

    void ExposedBorders(int i) {
        ZWRect* r = m_map.GetRect(i);
        uint32_t bits = kSideBits;
        const int edges = m_map.GetEdgeCount();
        for (int s = 0; s < 4; ++s)
            for (int k = Head(i, s), guard = 0; k >= 0 && guard <= edges; k = Next(k), ++guard) {
                const ZWEdge* e = m_map.GetEdge(k);
                const ZWRect* n = e ? m_map.GetRect(e->neighbourRect) : nullptr;
                if (!n || e->pairedEdge >= 0) continue;
                // Up is towards -z: a neighbour whose ceiling is higher, or whose floor is lower, than r's.
                if (e->height == 0.0f && (r->top > n->top || (r->top == n->top && NoLink(n->assetRef[0]))))
                    bits &= ~kTopBit[s];
                if (e->baseOffset == 0.0f && (n->base > r->base || (n->base == r->base && NoLink(n->assetRef[1]))))
                    bits &= ~kBottomBit[s];
            }
        r->flags = (r->flags & ~kSideBits) | bits;
    }

    // Does an edge of the given side of rectangle rect touch the side's corner at end k and
    // overlap the height range [bottom, top) (heights above that rectangle's base)?
    template <class Test>
    bool AnyOnSide(int rect, int side, const Test& test) {
        const int edges = m_map.GetEdgeCount();
        for (int k = Head(rect, side), guard = 0; k >= 0 && guard <= edges; k = Next(k), ++guard)
            if (const ZWEdge* e = m_map.GetEdge(k); e && test(k, *e)) return true;
        return false;
    }

    void Joins(int ri, int s, int ei) {
        ZWEdge* e = m_map.GetEdge(ei);
        const ZWRect* r = m_map.GetRect(ri);
        if (!e || !r) return;
        const Span a = SpanOf(*e, *r);
        uint32_t bits = 0;
        for (int k = 0; k < 2; ++k) {
            const bool onCorner = k == 0 ? e->offset == 0.0f : e->length == 0.0f;
            const uint32_t bit = k == 0 ? kJoinedStart : kJoinedEnd;
            if (onCorner) {
                const int adjacent = (s == 0 || s == 2) ? (k == 0 ? 1 : 3) : (k == 0 ? 0 : 2);
                const bool joined = AnyOnSide(ri, adjacent, [&](int, const ZWEdge& e2) {
                    const bool touches = adjacent <= 1 ? e2.offset == 0.0f : e2.length == 0.0f;
                    const Span b = SpanOf(e2, *r);
                    if (!touches || !Overlap(a.bottom, a.top, b.bottom, b.top)) return false;
                    if (!Closes(e2)) return true;
                    const ZWRect* n = m_map.GetRect(e2.neighbourRect);
                    if (!n) return false;
                    const float shift = n->base - r->base;
                    return AnyOnSide(e2.neighbourRect, s, [&](int, const ZWEdge& e3) {
                        const bool corner = k == 0 ? e3.offset == 0.0f : e3.length == 0.0f;
                        const Span c = SpanOf(e3, *n);
                        return corner && Overlap(a.bottom, a.top, c.bottom + shift, c.top + shift) && Closes(e3);
                    });
                });
                if (joined) bits |= bit;
            } else {
                const bool joined = AnyOnSide(ri, s, [&](int k3, const ZWEdge& e3) {
                    if (k3 == ei) return false;
                    const Span c = SpanOf(e3, *r);
                    const bool meets = k == 0 ? c.end == a.start : c.start == a.end;
                    return meets && Overlap(a.bottom, a.top, c.bottom, c.top) && Closes(e3);
                });
                if (joined) bits |= bit;
            }
        }
        for (int k = 0; k < 2; ++k) {
            const uint32_t bit = k == 0 ? kJoinedBottom : kJoinedTop;
            if (k == 0 ? e->baseOffset == 0.0f : e->height == 0.0f) {
                bits |= bit;
                continue;
            }
            const bool joined = AnyOnSide(ri, s, [&](int k3, const ZWEdge& e3) {
                if (k3 == ei) return false;
                const Span c = SpanOf(e3, *r);
                const bool stacked = k == 0 ? c.top == a.bottom : c.bottom == a.top;
                return stacked && Overlap(a.start, a.end, c.start, c.end) && Closes(e3);
            });
            if (joined) bits |= bit;
        }
        e->flags |= bits;
    }

    ZWMap& m_map;
};

}  // namespace

void ZWMap::UpdateRectSideFlags() {
    if (GetRectCount() > 0) SideFlags(*this).Run();
}
