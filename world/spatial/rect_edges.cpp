// Computed edge pieces of an area's rectangles. Pieces are compared only within 100-unit slabs of
// line coordinate of one axis; the slab buckets grow on demand, so a dense slab is reported but
// never overruns its storage.
#include "world/spatial/rect_edges.h"

#include <cmath>

#include "app/core/console.h"

namespace {

constexpr int kBucketLimit = 224;   // 223 pieces per bucket before the overflow report
constexpr int kMaxBuckets = 65536;  // wider slabs beyond this; equal lines still share a bucket

bool OnTenGrid(float c) { return c == std::floor(c * 0.1f) * 10.0f; }

// Heights are game z with up towards -z: a piece runs from its base (lower, the larger z) up to its top.
bool Empty(const RectEdge& e) { return !(e.top < e.base) || !(e.start < e.end); }

struct Buckets {
    float origin[2];
    float scale[2];
    int count[2];
    KLTArrayOf<KLTArrayOf<int32_t>> lists[2];
    KLTArrayOf<int32_t> slotOf;  // per piece: its slot in its bucket

    int BucketOf(const RectEdge& e) const {
        int a = e.axis ? 1 : 0;
        int b = int((e.line - origin[a]) * scale[a]);
        return b < 0 ? 0 : b >= count[a] ? count[a] - 1 : b;
    }
    KLTArrayOf<int32_t>* List(const RectEdge& e) { return lists[e.axis ? 1 : 0].At(BucketOf(e)); }
    int Append(const RectEdge& e, int index) {
        KLTArrayOf<int32_t>* list = List(e);
        if (!list || list->PushBack(index) < 0) return 0;
        if (index >= slotOf.Count() && !slotOf.Resize(index + 1)) return 0;
        *slotOf.At(index) = list->Count() - 1;
        return 1;
    }
    void Free() {
        for (int a = 0; a < 2; ++a) {
            for (KLTArrayOf<int32_t>& l : lists[a]) l.Free();
            lists[a].Free();
        }
        slotOf.Free();
    }
};

}  // namespace

void ZWRectPairEdge::Normalise() {
    if (uidB == 0 || int32_t(uidB) >= int32_t(uidA)) return;
    auto swap = [](auto& a, auto& b) {
        auto t = a;
        a = b;
        b = t;
    };
    swap(uidA, uidB);
    swap(secondA, secondB);
    swap(thirdA, thirdB);
    if (firstA != -1) swap(firstA, firstB);
}

int QenRectList::AddEdgePiece(int rect, float start, float end, float line, uint32_t axis, float top, float base) {
    RectEdge* e = pieces.PushBack();
    if (!e) {
        ConsolePrint("QenRectList::AddEdgePiece: out of memory for %d pieces\n", pieces.Count() + 1);
        return -1;
    }
    e->start = start, e->end = end, e->line = line, e->axis = axis, e->top = top, e->base = base;
    e->attr[0] = 0, e->attr[1] = 0, e->attr[2] = -1, e->attr[3] = 0;
    e->rect = rect;
    e->neighbour = -1;
    e->pairEdge = -1;
    e->chain[0] = e->chain[1] = -1;
    e->zero = 0.0f;
    e->descValue = 0;
    e->inward = 1;
    if (const ZWRect* r = rects ? rects->At(rect) : nullptr) {
        float centre = axis ? (r->y1 + r->y2) * 0.5f : (r->x1 + r->x2) * 0.5f;
        e->inward = line <= centre ? 1 : -1;
    }
    edgesChanged = 1;
    return pieces.Count() - 1;
}

void QenRectList::CalculateRectEdges() {
    pieces.Clear();
    edgesChanged = 1;
    int rectCount = rects && rects->Count() > 0 ? rects->Count() : 0;
    pieces.Grow(4 * rectCount);

    for (int i = 0; i < rectCount; ++i) {
        const ZWRect r = *rects->At(i);
        if (!std::isfinite(r.x1 + r.x2 + r.y1 + r.y2 + r.top + r.base)) continue;
        float minX = r.MinX(), maxX = r.MaxX(), minY = r.MinY(), maxY = r.MaxY();
        if (!(std::fabs((r.x2 - r.x1) * (r.y2 - r.y1)) > 0.0f)) continue;
        uint32_t mask = 15;
        if (r.flags & 2u) {
            if (maxX - minX < 1.1f) mask = 12;
            else mask = OnTenGrid(minY) ? 13 : 14;
            if (maxY - minY < 1.1f) mask &= ~12u;
            else mask &= OnTenGrid(minX) ? ~8u : ~4u;
        }
        if (mask & 1) AddEdgePiece(i, minX, maxX, minY, 1, r.top, r.base);
        if (mask & 2) AddEdgePiece(i, minX, maxX, maxY, 1, r.top, r.base);
        if (mask & 4) AddEdgePiece(i, minY, maxY, minX, 0, r.top, r.base);
        if (mask & 8) AddEdgePiece(i, minY, maxY, maxX, 0, r.top, r.base);
    }

    Buckets b = {};
    for (int a = 0; a < 2; ++a) {
        float lo = 1e30f, hi = -1e30f;
        for (const RectEdge& e : pieces)
            if (int(e.axis ? 1 : 0) == a) lo = e.line < lo ? e.line : lo, hi = e.line > hi ? e.line : hi;
        if (lo > hi) lo = 0.0f, hi = 400.0f;
        b.origin[a] = lo - 100.0f;
        b.scale[a] = 0.01f;
        double n = double(hi - lo + 200.0f) * 0.01 + 1.0;
        if (n > kMaxBuckets) {
            b.scale[a] = float(0.01 * kMaxBuckets / n);
            n = kMaxBuckets;
        }
        b.count[a] = int(n);
        if (!b.lists[a].Resize(b.count[a])) {
            ConsolePrint("QenRectList::CalculateRectEdges: out of memory for %d buckets\n", b.count[a]);
            b.Free();
            return;
        }
    }
    for (int i = 0; i < PieceCount(); ++i) b.Append(*pieces.At(i), i);

    auto add = [&](int rect, float s, float e, const RectEdge& like, float top, float base) {
        int n = AddEdgePiece(rect, s, e, like.line, like.axis, top, base);
        if (n >= 0) b.Append(*pieces.At(n), n);
    };

    for (int a = 1; a >= 0; --a) {
        for (int bucket = 0; bucket < b.count[a]; ++bucket) {
            KLTArrayOf<int32_t>* list = b.lists[a].At(bucket);
            for (int j = 0; j < list->Count(); ++j) {
                int ei = *list->At(j);
                if (ei < 0 || Empty(*pieces.At(ei))) continue;
                for (int k = 0; k < j; ++k) {
                    int pi = *list->At(k);
                    if (pi < 0 || pi == ei) continue;
                    RectEdge E = *pieces.At(ei), P = *pieces.At(pi);
                    if (Empty(P) || Empty(E)) continue;
                    if (E.axis != P.axis || E.line != P.line) continue;
                    bool spans = (P.start >= E.start && P.start < E.end) || (P.start <= E.start && E.start < P.end);
                    bool heights = (P.base >= E.base && P.top < E.base) || (P.base <= E.base && E.top < P.base);
                    if (!spans || !heights) continue;

                    int fi = P.start <= E.start ? pi : ei, si = fi == pi ? ei : pi;
                    bool sameStart = P.start == E.start;
                    RectEdge F = *pieces.At(fi), S = *pieces.At(si);
                    if (S.end > F.end) {
                        add(S.rect, F.end, S.end, S, S.top, S.base);
                        S.end = F.end;
                    } else if (F.end > S.end) {
                        add(F.rect, S.end, F.end, F, F.top, F.base);
                    }
                    S.neighbour = F.rect;
                    F.end = S.start;
                    if (F.base != S.base) {
                        bool fLower = F.base > S.base;
                        add(fLower ? F.rect : S.rect, S.start, S.end, S, fLower ? S.base : F.base,
                            fLower ? F.base : S.base);
                    }
                    if (F.top != S.top) {
                        bool fHigher = F.top < S.top;
                        add(fHigher ? F.rect : S.rect, S.start, S.end, S, fHigher ? F.top : S.top,
                            fHigher ? S.top : F.top);
                    }
                    S.base = F.base < S.base ? F.base : S.base;
                    S.top = F.top > S.top ? F.top : S.top;
                    *pieces.At(fi) = F;
                    *pieces.At(si) = S;

                    if (sameStart) {
                        // F is P and empty now: the last piece takes its index.
                        int last = PieceCount() - 1;
                        *list->At(*b.slotOf.At(fi)) = -1;
                        if (fi != last) {
                            *pieces.At(fi) = *pieces.At(last);
                            int movedSlot = *b.slotOf.At(last);
                            if (KLTArrayOf<int32_t>* ml = b.List(*pieces.At(fi))) *ml->At(movedSlot) = fi;
                            *b.slotOf.At(fi) = movedSlot;
                            if (ei == last) ei = fi;
                        }
                        pieces.Resize(last);
                    }
                }
            }
        }
    }

    int limit = rectCount <= 20 ? 15 * rectCount : 5 * rectCount;
    if (PieceCount() > limit) ConsolePrint("ERROR: Edges: %d > Rects*5: %d\n", PieceCount(), limit);
    int largest = 0;
    for (int a = 0; a < 2; ++a)
        for (const KLTArrayOf<int32_t>& l : b.lists[a]) largest = l.Count() > largest ? l.Count() : largest;
    if (largest >= kBucketLimit)
        ConsolePrint("***QenRectList::CalculateRectEdges() overflowed buffer (%d >= %d)***\n", largest, kBucketLimit);
    b.Free();
}

void QenRectList::LinkEdgePieces() {
    edgesChanged = 0;
    int rectCount = rects && rects->Count() > 0 ? rects->Count() : 0;
    for (int r = 0; r < rectCount; ++r) rects->At(r)->firstWall = -1;
    for (int i = 0; i < PieceCount(); ++i) {
        RectEdge* e = pieces.At(i);
        ZWRect* own = rects ? rects->At(e->rect) : nullptr;
        ZWRect* other = e->neighbour != -1 && rects ? rects->At(e->neighbour) : nullptr;
        e->chain[0] = own ? own->firstWall : -1;
        if (own) own->firstWall = i;
        e->chain[1] = other ? other->firstWall : -1;
        if (other) other->firstWall = i;
    }
}
