// Edge maintenance for the editor (remove, split) and the wall segments of wall mode: their
// recomputation from the rectangles, the edge links applied to them and the pair records
// attached to them. Main thread, under the map access lock.
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "world/map.h"

namespace {

int ListBytes(const KLTArray& list) {
    if (!list.data || list.count <= 0) return 0;
    uint64_t n = uint64_t(list.count) * list.ElementSize();
    return n > 0x7FFFFFFFu ? 0x7FFFFFFF : int(n);
}

// Replaces the chain link that names `from` (the side head or a predecessor's next) by `to`.
void RepointSideChain(ZWAreaHeader& h, ZWRect& r, int side, int from, int to, bool firstWallFollows) {
    if (r.sideHead[side] == from) {
        r.sideHead[side] = to;
        if (side == 0 && firstWallFollows && r.firstWall == from) r.firstWall = to;
        return;
    }
    int guard = h.edges.Count();
    for (int t = r.sideHead[side]; t != -1 && guard-- > 0;) {
        ZWEdge* c = h.edges.At(t);
        if (!c) return;
        if (c->nextEdge == from) {
            c->nextEdge = to;
            return;
        }
        t = c->nextEdge;
    }
}

}  // namespace

int PackedListEntry(const KLTArray& list, int byteOffset, uint32_t* outA, uint32_t* outB, int* outNext) {
    int total = ListBytes(list);
    if (byteOffset < 0 || byteOffset > total) return 0;
    ByteReader r(static_cast<const uint8_t*>(list.data) + byteOffset, size_t(total - byteOffset));
    uint32_t size = 0, a = 0, b = 0;
    if (!r.U32(size) || !r.U32(a) || !r.U32(b)) return 0;
    if (size < 12 || (size & 3u) || size > r.Size()) return 0;
    if (outA) *outA = a;
    if (outB) *outB = b;
    if (outNext) *outNext = byteOffset + int(size);
    return 1;
}

int FindLinkEntry(const KLTArray& list, uint32_t a, uint32_t b) {
    uint32_t ea, eb;
    int next;
    for (int at = 0; PackedListEntry(list, at, &ea, &eb, &next); at = next)
        if (ea == a && eb == b) return at;
    return -1;
}

int SetPackedListIds(KLTArray& list, int byteOffset, uint32_t a, uint32_t b) {
    if (!PackedListEntry(list, byteOffset, nullptr, nullptr, nullptr)) return 0;
    uint8_t* bytes = static_cast<uint8_t*>(list.data);
    StoreLE32(bytes + byteOffset + 4, a);
    StoreLE32(bytes + byteOffset + 8, b);
    return 1;
}

int ZWMap::RemoveEdge(int area, int i) {
    // The uid tables work on the current area.
    ZWAreaHeader* h = area == m_currentArea ? GetAreaHeader(area) : nullptr;
    ZWEdge* e = h ? h->edges.At(i) : nullptr;
    if (!e) return 0;
    bool firstWallFollows = !m_computedEdges;
    if (ZWEdge* twin = h->edges.At(e->pairedEdge)) twin->pairedEdge = -1;
    if (ZWRect* r = h->rects.At(e->rectIndex); r && e->side >= 0 && e->side <= 3)
        RepointSideChain(*h, *r, e->side, i, e->nextEdge, firstWallFollows);

    int last = h->edges.Count() - 1;
    UidTableRemove(kUidEdge, e->uid, h->edges.At(last)->uid);
    e->FreeOwnedBlocks();
    if (i != last) *e = *h->edges.At(last);
    h->edges.At(last)->dataBlock = nullptr;
    h->edges.At(last)->tailBlock = nullptr;
    h->edges.SetCount(last);
    if (i == last) return 1;

    e = h->edges.At(i);
    if (ZWEdge* twin = h->edges.At(e->pairedEdge)) twin->pairedEdge = i;
    if (ZWRect* r = h->rects.At(e->rectIndex); r && e->side >= 0 && e->side <= 3)
        RepointSideChain(*h, *r, e->side, last, i, firstWallFollows);
    return 1;
}

int ZWMap::SplitEdge(int area, int edge, int vertical, float x, uint32_t uid) {
    ZWAreaHeader* h = area == m_currentArea ? GetAreaHeader(area) : nullptr;
    ZWEdge* e = h ? h->edges.At(edge) : nullptr;
    if (!e) return -1;
    // An unusable uid would leave the new edge unfindable: it takes a generated one as well.
    if (uid == 0 || uid == 0xFFFFFFFFu || UidTableFind(kUidEdge, area, uid) != -1) uid = NextGeneratedEdgeUid();
    if (!e->rect || e->rect->uid != e->rectUid) RelinkAreaEdges(area);
    e = h->edges.At(edge);
    if (e->rectIndex < 0 || !h->rects.At(e->rectIndex)) {
        ConsolePrint("ZWMap::SplitEdge: edge %d has no rectangle\n", edge);
        return -1;
    }
    int n = vertical ? AddEdge(area, e->rectIndex, e->side, e->offset, e->length, e->baseOffset, x)
                     : AddEdge(area, e->rectIndex, e->side, e->offset, x, e->baseOffset, e->height);
    if (n < 0) return -1;
    e = h->edges.At(edge);
    ZWEdge* c = h->edges.At(n);
    if (vertical) {
        e->baseOffset += x;
        if (e->height != 0.0f) e->height -= x;
    } else {
        e->offset += x;
        if (e->length != 0.0f) e->length -= x;
    }
    c->uid = uid;
    UidTableAdd(kUidEdge, uid, n);
    c->flags = e->flags;
    c->linkWord = e->linkWord;

    if (e->dataBlock) {
        ZWEdgeBlobHeader head;
        std::memcpy(&head, e->dataBlock, sizeof(head));
        const uint8_t* rows = static_cast<const uint8_t*>(e->dataBlock) + sizeof(head);
        int64_t w = head.width, r = head.height, k = int64_t((x + 1.0f) * 0.01f);
        int64_t keepW = vertical ? w : w - k, keepR = vertical ? r - k : r;
        int64_t newW = vertical ? w : k, newR = vertical ? k : r;
        if (keepW < 0 || keepR < 0 || newW < 0 || newR < 0) {
            e->SetDataBlob(0, 0, nullptr);
            c->SetDataBlob(0, 0, nullptr);
        } else {
            KLTArrayOf<uint8_t> kept = {}, moved = {};
            kept.Resize(int(keepW * keepR));
            moved.Resize(int(newW * newR));
            for (int64_t y = 0; y < r; ++y)
                for (int64_t b = 0; b < w; ++b) {
                    uint8_t v = rows[y * w + b];
                    if (vertical) {
                        if (y < k) *moved.At(int(y * newW + b)) = v;
                        else *kept.At(int((y - k) * keepW + b)) = v;
                    } else {
                        if (b < keepW) *kept.At(int(y * keepW + b)) = v;
                        else *moved.At(int(y * newW + (b - keepW))) = v;
                    }
                }
            c->SetDataBlob(uint32_t(newW), uint32_t(newR), moved.begin());
            e->SetDataBlob(uint32_t(keepW), uint32_t(keepR), kept.begin());
            kept.Free();
            moved.Free();
        }
    }
    return n;
}

void ZWMap::RebuildWallSegments(int area) {
    ZWAreaHeader* h = GetAreaHeader(area);
    QenRectList* list = GetRectList(area);
    if (!h || !list) return;
    list->CalculateRectEdges();
    int n = list->PieceCount();
    EngineHeapFree(h->wallSegments);
    h->wallSegments = nullptr;
    h->wallSegmentCount = 0;
    if (n > 0) {
        h->wallSegments = static_cast<ZWWallSegment*>(EngineHeapAlloc(sizeof(ZWWallSegment) * size_t(n)));
        if (!h->wallSegments) {
            ConsolePrint("ZWMap::RebuildWallSegments: out of memory for %d segments\n", n);
            return;
        }
        for (int i = 0; i < n; ++i) {
            const RectEdge& p = *list->pieces.At(i);
            ZWWallSegment& s = h->wallSegments[i];
            s = {};
            s.minAlong = p.start, s.maxAlong = p.end, s.across = p.line, s.alongX = p.axis;
            s.rectA = p.rect, s.rectB = p.neighbour;
            s.nextA = s.nextB = -1;
            s.orientation = p.inward;
            s.attached[0] = s.attached[1] = -1;
        }
        h->wallSegmentCount = n;
    }
    ApplyEdgeLinks(area);
}

void ZWMap::ApplyEdgeLinks(int area) {
    ZWAreaHeader* h = GetAreaHeader(area);
    if (!h) return;
    int n = h->wallSegments ? h->wallSegmentCount : 0;
    for (int i = 0; i < n; ++i) {
        ZWWallSegment& s = h->wallSegments[i];
        s.properties[0] = 0, s.properties[1] = 0, s.properties[2] = -1, s.properties[3] = 0;
        s.appliedLink = -1;
        s.extraWord = 0;
        const ZWRect* a = h->rects.At(s.rectA);
        const ZWRect* b = h->rects.At(s.rectB);
        if (a && b && b->uid != 0 && b->uid < a->uid) {
            int32_t t = s.rectA;
            s.rectA = s.rectB, s.rectB = t;
            s.orientation = -s.orientation;
        }
    }
    RelinkWallSegments(area);

    auto uidOf = [&](int rect) {
        const ZWRect* r = h->rects.At(rect);
        return r ? r->uid : 0u;
    };
    for (int j = 0; j < h->edgeLinks.Count(); ++j) {
        ZWEdgeLink* link = h->edgeLinks.At(j);
        link->appliedSegment = -1;
        int found = -1;
        const uint32_t ends[2] = {link->rectUidA, link->rectUidB};
        for (int k = 0; k < 2 && found < 0; ++k) {
            if (ends[k] == 0 || ends[k] == 0xFFFFFFFFu) continue;
            int rect = UidTableFind(kUidRect, area, ends[k]);
            const ZWRect* r = h->rects.At(rect);
            int guard = n;
            for (int si = r ? r->firstWall : -1; si >= 0 && si < n && guard-- > 0;) {
                const ZWWallSegment& s = h->wallSegments[si];
                if (uidOf(s.rectA) == link->rectUidA && uidOf(s.rectB) == link->rectUidB) {
                    found = si;
                    break;
                }
                si = s.rectA == rect ? s.nextA : s.nextB;
            }
        }
        if (found < 0) continue;
        ZWWallSegment& s = h->wallSegments[found];
        if (ZWEdgeLink* old = h->edgeLinks.At(s.appliedLink)) old->appliedSegment = -1;
        for (int k = 0; k < 4; ++k)
            if (link->properties[k] != -999) s.properties[k] = link->properties[k];
        s.appliedLink = j;
        if (link->extraWord != 0xFFFFFFFFu) s.extraWord = link->extraWord;
        link->appliedSegment = found;
    }
}

void ZWMap::AttachPairRecords() {
    ZWAreaHeader* h = CurrentHeader();
    if (!h) return;
    int n = h->wallSegments ? h->wallSegmentCount : 0;
    uint32_t first, second;
    int next;
    for (int at = 0; PackedListEntry(h->pairList, at, &first, &second, &next); at = next) {
        int rect = FindIndexByUid(kUidRect, first);
        const ZWRect* r = h->rects.At(rect);
        int guard = n;
        for (int si = r ? r->firstWall : -1; si >= 0 && si < n && guard-- > 0;) {
            ZWWallSegment& s = h->wallSegments[si];
            if (const ZWEdgeLink* link = h->edgeLinks.At(s.appliedLink)) {
                if (link->rectUidA == first && link->rectUidB == second) {
                    s.attached[0] = at;
                    break;
                }
                if (link->rectUidA == second && link->rectUidB == first) {
                    s.attached[1] = at;
                    break;
                }
            }
            si = s.rectA == rect ? s.nextA : s.nextB;
        }
    }
}
