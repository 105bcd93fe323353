#include "editorlink/rect_commits.h"

#include <algorithm>
#include <cstring>

#include "editorlink/commit_chain.h"
#include "editorlink/placed_commits.h"
#include "world/map.h"
#include "world/spatial/rect_edges.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kConnector = 2u;
int g_playArea = -2;

Vec3 Corner(const ZWCommit& c, uint32_t at) { return MakeVec3(c.Float(at), c.Float(at + 4), c.Float(at + 8)); }

// Edges are rebuilt at once in the played area (its regions then stream in again); another area's are
// rebuilt when it is selected.
void RebuildAreaEdges(ZWMap& map, int area) {
    if (area == g_playArea || g_playArea == -2) {
        map.RebuildEdges();
    } else if (ZWAreaHeader* h = map.GetAreaHeader(area)) {
        h->rebuild = 1;
    }
}

void Range(float a, float b, float& lo, float& hi) { lo = std::min(a, b), hi = std::max(a, b); }

bool Overlap(float a0, float a1, float b0, float b1) { return (a0 >= b0 && a0 < b1) || (a0 <= b0 && a1 > b0); }

void RenameRectUid(ZWMap& map, int area, uint32_t from, uint32_t to) {
    if (!from) return;
    if (ZWAreaHeader* h = map.GetAreaHeader(area)) {
        for (int i = 0; i < h->pairEdges.Count(); ++i) {
            ZWRectPairEdge* pe = h->pairEdges.At(i);
            if (pe->uidA == from) pe->uidA = to;
            if (pe->uidB == from) pe->uidB = to;
        }
        // The area's packed link list: entries of (uid, uid).
        for (int at = 0, next = 0; PackedListEntry(h->pairList, at, nullptr, nullptr, &next) && next > at; at = next) {
            uint32_t a = 0, b = 0;
            PackedListEntry(h->pairList, at, &a, &b, &next);
            if (a == from || b == from) SetPackedListIds(h->pairList, at, a == from ? to : a, b == from ? to : b);
        }
    }
}

}  // namespace

void SetCommitPlayArea(int area) { g_playArea = area; }
int CommitPlayArea() { return g_playArea; }

bool RectanglesOverlap(const ZWRect& a, const ZWRect& b) {
    float a0, a1, b0, b1;
    Range(a.base, a.top, a0, a1);
    Range(b.base, b.top, b0, b1);
    return Overlap(a.MinX(), a.MaxX(), b.MinX(), b.MaxX()) && Overlap(a.MinY(), a.MaxY(), b.MinY(), b.MaxY()) &&
           Overlap(a0, a1, b0, b1);
}

int ClipConnectorRectangles(ZWMap& map, int rect) {
    ZWRect* given = map.GetRect(rect);
    if (!map.m_computedEdges || !given) return rect;
    if (given->MaxX() - given->MinX() < 1.01f || given->MaxY() - given->MinY() < 1.01f) return rect;
    const int area = map.GetCurrentArea();
    for (int i = map.GetRectCount() - 1; i >= 0; --i) {
        given = map.GetRect(rect);
        ZWRect* c = map.GetRect(i);
        if (i == rect || !c || !(c->flags & kConnector) || !RectanglesOverlap(*c, *given)) continue;
        const bool alongY = c->MaxX() - c->MinX() < 1.1f;
        float lo, hi;
        float& c1 = alongY ? c->y1 : c->x1;
        float& c2 = alongY ? c->y2 : c->x2;
        Range(alongY ? given->y1 : given->x1, alongY ? given->y2 : given->x2, lo, hi);
        float& small = c1 <= c2 ? c1 : c2;
        float& large = c1 <= c2 ? c2 : c1;
        if (lo > small) large = lo;
        else if (hi < large) small = hi;
        else large = small;
        if (c1 != c2) continue;
        const uint32_t uid = c->uid, givenUid = given->uid;
        map.DeleteRectWithContents(i, 0);
        if (i < rect) --rect;
        RenameRectUid(map, area, uid, givenUid);
    }
    return rect;
}

void ApplyRectangleCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if (!kind) return;
    const int area = map.GetCurrentArea();
    switch (kind) {
    case 0x40000200u: {  // Add Rectangle
        if (!c.Has(36) || !c.FiniteFloats({0, 4, 8, 16, 20, 24}, "a corner")) break;
        int i = map.AddRect(area, Corner(c, 0), Corner(c, 16));
        if (i < 0) break;
        RebuildAreaEdges(map, area);
        if (ZWRect* r = map.GetRect(i)) r->uid = c.Word(32);
        i = ClipConnectorRectangles(map, i);
        UidTableAdd(kUidRect, c.Word(32), i);
        break;
    }
    case 0x40000201u: {  // Adjust Rectangle
        if (!c.Has(36) || !c.FiniteFloats({4, 8, 20, 24}, "a corner")) break;
        int i = map.FindIndexByUid(kUidRect, c.Word(0));
        ZWRect* r = map.GetRect(i);
        if (!r) break;
        r->x1 = c.Float(4), r->y1 = c.Float(8), r->x2 = c.Float(20), r->y2 = c.Float(24);
        ClipConnectorRectangles(map, i);
        RebuildAreaEdges(map, area);
        break;
    }
    case 0x40000204u:
    case 0x40000370u:
    case 0x4000038du: {  // Delete Rectangle: alone, with its connectors and contents, or in the given mode
        if (!c.Has(kind == 0x4000038du ? 8 : 4)) break;
        const int i = map.FindIndexByUid(kUidRect, c.Word(0));
        const uint32_t mode = kind == 0x40000204u ? 0u : kind == 0x40000370u ? 1u : c.Word(4);
        if (i >= 0 && map.DeleteRectWithContents(i, mode) && mode != 0) RebuildAreaEdges(map, area);
        break;
    }
    case 0x40000205u:
    case 0x4000037bu: {  // Set Rect Desc
        if (!c.Has(kind == 0x4000037bu ? 24 : 20) || !c.FiniteFloats({12, 16}, "a height")) break;
        ZWRect* r = map.GetRect(map.FindIndexByUid(kUidRect, c.Word(0)));
        if (!r) break;
        r->assetRef[0] = int32_t(c.Word(4)), r->assetRef[1] = int32_t(c.Word(8));
        // The floor is the larger z, the ceiling the smaller (up is towards -z).
        const float a = c.Float(12), b = c.Float(16);
        r->base = std::max(a, b), r->top = std::min(a, b);
        if (kind == 0x4000037bu) r->flags = c.Word(20);
        RebuildAreaEdges(map, area);
        break;
    }
    case 0x40000244u: {  // Split Rectangle
        if (!c.Has(36) || !c.FiniteFloats({4, 8, 12, 16}, "the split point")) break;
        const int i = map.FindIndexByUid(kUidRect, c.Word(0));
        if (i < 0) break;
        uint32_t uids[6] = {};
        const int n = c.Has(48) ? 6 : 3;
        for (int k = 0; k < n; ++k) uids[k] = c.Word(24 + 4 * k);
        const Vec4 point = {c.Float(4), c.Float(8), c.Float(12), c.Float(16)};
        map.SplitRect(point, i, int(c.Word(20)), uids, 6);
        break;
    }
    case 0x40000260u: {  // Set Rect Dirt Info
        if (!c.Has(16)) break;
        ZWRect* r = map.GetRect(map.FindIndexByUid(kUidRect, c.Word(0)));
        const uint32_t slot = c.Word(4);
        if (!r || slot > 1) break;
        r->dirtRef[slot] = c.Word(8);
        r->mappingFlags[slot] = c.Word(12);
        break;
    }
    default: return;
    }
    *kindWord = 0;
}

void ApplyEdgeCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if (!kind) return;
    const int area = map.GetCurrentArea();
    switch (kind) {
    case 0x40000202u:
    case 0x40000248u:
    case 0x40000366u:
    case 0x40000374u: {  // Set Edge Desc: the rectangle-pair record of the computed-edge mode
        if (!c.Has(kind == 0x40000374u ? 36 : 28)) break;
        const uint32_t a = c.Word(0), b = c.Word(4), uid = c.Word(24);
        ZWAreaHeader* h = map.GetAreaHeader(area);
        if (!a || !b || !h) break;
        int i = map.FindIndexByUid(kUidEdgeLink, uid);
        ZWRectPairEdge* pe = h->pairEdges.At(i);
        if (!pe) {
            i = ZWRectPairEdge::Add(map, area, a, b, 0, 0, -1, 0);
            pe = h->pairEdges.At(i);
            if (!pe) break;
            pe->uid = uid;
            UidTableAdd(kUidEdgeLink, uid, i);
            if (ZWRect* r = map.GetRect(map.FindIndexByUid(kUidRect, uid))) r->flags |= kConnector;
        }
        pe->firstA = int32_t(c.Word(8)), pe->firstB = int32_t(c.Word(12));
        pe->value = int32_t(c.Word(16)), pe->word2 = c.Word(20);
        pe->word3 = kind == 0x40000374u ? c.Word(28) : 0u;
        RebuildAreaEdges(map, area);
        if (kind == 0x40000374u) pe = h->pairEdges.At(map.FindIndexByUid(kUidEdgeLink, uid));
        if (pe && kind == 0x40000374u) pe->word1 = c.Word(32);
        break;
    }
    case 0x40000259u: {  // Set Edge Dirt: an edge description's side slot, or an edge part's slot 0 or 2
        if (!c.Has(16)) break;
        const uint32_t slot = c.Word(4);
        uint32_t* pair = nullptr;
        if (map.m_computedEdges) {
            ZWAreaHeader* h = map.GetAreaHeader(area);
            ZWRectPairEdge* pe = h ? h->pairEdges.At(map.FindIndexByUid(kUidEdgeLink, c.Word(0))) : nullptr;
            if (pe && slot <= 1) pair = pe->dirt[slot];
        } else if (ZWEdge* e = map.GetEdge(map.FindIndexByUid(kUidEdge, c.Word(0))); e && (slot == 0 || slot == 2)) {
            pair = e->words4 + slot;
        }
        if (pair) pair[0] = c.Word(8), pair[1] = c.Word(12);
        break;
    }
    case 0x400003c7u: {  // Edge Wet Bump: the payload's spd, envMod, str, clr, flags, ttime replace the block
        if (!c.Has(28)) break;
        uint32_t* block = nullptr;
        if (map.m_computedEdges) {
            ZWAreaHeader* h = map.GetAreaHeader(area);
            ZWRectPairEdge* pe = h ? h->pairEdges.At(map.FindIndexByUid(kUidEdgeLink, c.Word(0))) : nullptr;
            if (pe) block = pe->wetBump;
        } else if (ZWEdge* e = map.GetEdge(map.FindIndexByUid(kUidEdge, c.Word(0)))) {
            block = e->wetBump;
        }
        if (!block) break;
        block[kWetSpd] = c.Word(4), block[kWetEnvMod] = c.Word(8), block[kWetStr] = c.Word(12);
        block[kWetClr] = c.Word(16), block[kWetFlags] = c.Word(20), block[kWetTime] = c.Word(24);
        break;
    }
    default: return ApplyEdgePartCommit(map, c, kindWord);
    }
    *kindWord = 0;
}

void ApplyEdgePartCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if (kind != 0x400003d8u && kind != 0x400003d9u && kind != 0x400003dau && kind != 0x400003dbu &&
        kind != 0x400003ddu)
        return;
    *kindWord = 0;
    const int area = map.GetCurrentArea();
    map.m_computedEdges = 0;
    ZWAreaHeader* h = map.GetAreaHeader(area);
    if (!h) return;
    switch (kind) {
    case 0x400003d8u: {  // Add EdgePart
        if (!c.Has(28) || !c.FiniteFloats({12, 16, 20, 24}, "a place or size")) return;
        const int rect = map.FindIndexByUid(kUidRect, c.Word(4));
        const int side = int(c.Word(8));
        int i = rect >= 0 && side >= 0 && side <= 3
                    ? map.AddEdge(area, rect, side, c.Float(12), c.Float(16), c.Float(20), c.Float(24))
                    : map.AddEdge();
        ZWEdge* e = map.GetEdge(i);
        if (!e) return;
        if (rect < 0 || side < 0 || side > 3) {
            e->rectIndex = -1, e->side = side, e->offset = c.Float(12), e->length = c.Float(16);
            e->baseOffset = c.Float(20), e->height = c.Float(24), e->assetRef = -1;
        }
        e->uid = c.Word(0);
        UidTableAdd(kUidEdge, e->uid, i);
        break;
    }
    case 0x400003d9u: {  // Update EdgePart
        if (!c.Has(28) || !c.FiniteFloats({12, 16, 20, 24}, "a place or size")) return;
        const int i = map.FindIndexByUid(kUidEdge, c.Word(0));
        if (c.Word(4) == 0xFFFFFFFFu) {
            if (i >= 0) map.RemoveEdge(area, i);
            break;
        }
        const int rect = map.FindIndexByUid(kUidRect, c.Word(4));
        ZWEdge* e = map.GetEdge(i);
        ZWRect* r = map.GetRect(rect);
        if (!e || !r) return;
        int side = e->side;
        if (e->rectIndex != rect) {
            side = int(c.Word(8));
            if (side < 0 || side > 3) return;
            // Out of the old side's chain, to the head of the new one.
            if (ZWRect* old = map.GetRect(e->rectIndex); old && e->side >= 0 && e->side <= 3) {
                if (old->sideHead[e->side] == i) {
                    old->sideHead[e->side] = e->nextEdge;
                    if (e->side == 0) old->firstWall = e->nextEdge;
                } else {
                    for (int k = old->sideHead[e->side], guard = 0; k >= 0 && guard < map.GetEdgeCount(); ++guard) {
                        ZWEdge* p = map.GetEdge(k);
                        if (!p) break;
                        if (p->nextEdge == i) {
                            p->nextEdge = e->nextEdge;
                            break;
                        }
                        k = p->nextEdge;
                    }
                }
            }
            e->nextEdge = r->sideHead[side];
            r->sideHead[side] = i;
            if (side == 0) r->firstWall = i;
        }
        e->offset = std::max(c.Float(12), 0.0f), e->length = c.Float(16);
        e->baseOffset = std::max(c.Float(20), 0.0f), e->height = c.Float(24);
        e->rect = r, e->rectUid = r->uid, e->rectIndex = rect, e->side = side;
        break;
    }
    case 0x400003dau: {  // Set Data for Edge Part
        if (!c.Has(28)) return;
        ZWEdge* e = map.GetEdge(map.FindIndexByUid(kUidEdge, c.Word(0)));
        if (!e) return;
        e->assetRef = int32_t(c.Word(4));
        e->word20 = c.Word(8);   // door, -1 none
        e->fileWord12 = c.Word(12);
        e->placement = c.Word(16);
        e->word22 = c.Word(20);  // door style, -1 none
        e->flags = c.Word(24);
        break;
    }
    case 0x400003dbu: {  // Set Paint for Edge Part: the grid is taken only when the payload holds all of it
        if (!c.Has(12)) return;
        ZWEdge* e = map.GetEdge(map.FindIndexByUid(kUidEdge, c.Word(0)));
        const uint64_t columns = c.Word(4), rows = c.Word(8);
        if (!e || columns * rows > uint64_t(c.size - 12)) return;
        if (!columns || !rows) e->SetDataBlob(0, 0, nullptr);
        else e->SetDataBlob(uint32_t(columns), uint32_t(rows), c.payload + 12);
        break;
    }
    case 0x400003ddu: {  // Split Edge Part
        if (!c.Has(16) || !c.FiniteFloats({8}, "the split point")) return;
        const int i = map.FindIndexByUid(kUidEdge, c.Word(0));
        if (i >= 0) map.SplitEdgeAt(area, i, int(c.Word(4)), c.Float(8), c.Word(12));
        break;
    }
    default: return;
    }
    RebuildAreaEdges(map, area);
}
