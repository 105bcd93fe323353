// Rectangle editing for the editor: add, delete and split rectangles, add and split edges.
// Main thread, under the map access lock; every change ends with the edge rebuild.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "world/graphs/graph_elements.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {
constexpr uint32_t kEdgeOrphaned = 0x200;
float Snap(float v, float step) { return step > 0.0f ? std::floor(v / step + 0.5f) * step : v; }

// Removes record i of an area column: later records move down, their uid entries follow.
template <class T>
void RemoveColumnRecord(ZWAreaColumn<T>& column, int area, int table, int i) {
    T* rec = column.At(area, i);
    if (!rec) return;
    UidTableRemoveAndReindex(table, rec->uid, area, 1);
    int n = column.count[area];
    for (int k = i; k + 1 < n; ++k) column.data[area][k] = column.data[area][k + 1];
    column.data[area][n - 1] = {};
    --column.count[area];
}
}  // namespace

void ZWMap::SnapPoint(Vec3& p) {
    float step = (m_snapSwitch || m_currentArea != 0) ? m_gridStep[0] : m_gridStep[1];
    p.x = Snap(p.x, step);
    p.y = Snap(p.y, step);
    p.z = std::floor((p.z + 5.0f) / 10.0f) * 10.0f;
}

int ZWMap::AddRect(int area, const Vec3& a, const Vec3& b) {
    if (area != m_currentArea) return -1;
    ZWRect* old = GetRect(0);
    int i = AddRect();
    ZWRect* r = GetRect(i);
    if (!r) return -1;
    r->inUse = 1;
    r->x1 = a.x, r->y1 = a.y, r->x2 = b.x, r->y2 = b.y;
    // The base is the floor, the larger z; the top the ceiling above it (up is towards -z).
    if (a.z != b.z) {
        r->base = a.z < b.z ? b.z : a.z;
        r->top = a.z < b.z ? a.z : b.z;
    } else {
        r->base = 0.0f, r->top = -300.0f;
    }
    r->assetRef[0] = r->assetRef[1] = 0;
    r->flags &= 1u;
    if (old && old != GetRect(0))
        for (int e = 0; e < GetEdgeCount(); ++e) GetEdge(e)->rect = GetRect(GetEdge(e)->rectIndex);
    return i;
}

void ZWMap::LinkEdgeToRect(int area, int edge) {
    ZWAreaHeader* h = GetAreaHeader(area);
    ZWEdge* e = h ? h->edges.At(edge) : nullptr;
    ZWRect* r = e ? h->rects.At(e->rectIndex) : nullptr;
    if (!r || e->side < 0 || e->side > 3) return;
    e->rect = r;
    e->nextEdge = r->sideHead[e->side];
    r->sideHead[e->side] = edge;
    if (e->side == 0) r->firstWall = edge;
}

int ZWMap::AddEdge(int area, int rect, int side, float offset, float length, float baseOffset, float height) {
    ZWRect* r = area == m_currentArea ? GetRect(rect) : nullptr;
    if (!r || side < 0 || side > 3) return -1;
    int i = AddEdge();
    ZWEdge* e = GetEdge(i);
    if (!e) return -1;
    e->rectIndex = rect, e->rectUid = r->uid, e->side = side;
    e->offset = offset, e->length = length, e->baseOffset = baseOffset, e->height = height;
    e->linkWord = 0;
    e->assetRef = -1;
    LinkEdgeToRect(area, i);
    return i;
}

int ZWMap::DeleteRect(int area, int rect) {
    ZWAreaHeader* h = area == m_currentArea ? GetAreaHeader(area) : nullptr;
    ZWRect* r = h ? h->rects.At(rect) : nullptr;
    if (!r) return 0;
    UidTableRemoveAndReindex(kUidRect, r->uid, area, 1);
    r->FreeOwnedBlocks();
    h->rects.RemoveAt(rect);
    return 1;
}

int ZWMap::DeleteRects(int area, const int32_t* sorted, int count) {
    ZWAreaHeader* h = area == m_currentArea ? GetAreaHeader(area) : nullptr;
    if (!h) return 0;
    for (int k = count - 1; k >= 0; --k) {
        int i = sorted[k], last = h->rects.Count() - 1;
        ZWRect* r = h->rects.At(i);
        if (!r) continue;
        uint32_t lastUid = h->rects.At(last)->uid;
        UidTableRemove(kUidRect, r->uid, lastUid);
        r->FreeOwnedBlocks();
        if (i != last) *r = *h->rects.At(last);
        h->rects.Resize(last);
    }
    return 1;
}

int ZWMap::DeleteRectWithContents(int rect, uint32_t mode) {
    ZWRect* r = GetRect(rect);
    if (!r) return 0;
    if (mode == 0) {
        DeleteRect(m_currentArea, rect);
        int n = GetRectCount();
        for (int i = GetEdgeCount() - 1; i >= 0; --i) {
            ZWEdge* e = GetEdge(i);
            if (e->rectIndex == rect) {
                e->rectIndex = -1, e->flags |= kEdgeOrphaned, e->rect = nullptr, e->rectUid = 0;
            } else if (e->rectIndex > rect) {
                e->rectIndex = e->rectIndex - 1 > n ? -1 : e->rectIndex - 1;
                e->rect = GetRect(e->rectIndex);
            }
        }
        RebuildEdges();
        return 1;
    }
    float lo[3] = {r->MinX(), r->MinY(), r->base < r->top ? r->base : r->top};
    float hi[3] = {r->MaxX(), r->MaxY(), r->base < r->top ? r->top : r->base};
    uint32_t uid = r->uid;
    ZWAreaHeader* h = CurrentHeader();
    DisableRectGrid();

    // Thin neighbours: rectangles excluded from regions that share a pair edge with r.
    KLTArrayOf<int32_t> doomed = {};
    for (int p = h->pairEdges.Count() - 1; p >= 0; --p) {
        const ZWRectPairEdge* pe = h->pairEdges.At(p);
        if (pe->uidA != uid && pe->uidB != uid) continue;
        int other = FindIndexByUid(kUidRect, pe->uidA == uid ? pe->uidB : pe->uidA);
        const ZWRect* o = GetRect(other);
        if (!o || other == rect || !(o->flags & 2u)) continue;
        bool listed = false;
        for (int32_t d : doomed) listed |= d == other;
        if (!listed) doomed.PushBack(other);
    }

    int last = GetRectCount() - 1;
    for (int i = 0; i < GetEdgeCount(); ++i) {
        ZWEdge* e = GetEdge(i);
        if (e->rectIndex == rect) {
            e->rectIndex = -1, e->rect = nullptr, e->flags |= kEdgeOrphaned, e->rectUid = 0;
        } else if (rect != last && e->rectIndex == last) {
            e->rectIndex = rect;
        }
    }
    doomed.PushBack(rect);
    for (int a = 1; a < doomed.Count(); ++a)
        for (int b = a; b > 0 && *doomed.At(b - 1) > *doomed.At(b); --b) {
            int32_t t = *doomed.At(b);
            *doomed.At(b) = *doomed.At(b - 1), *doomed.At(b - 1) = t;
        }
    DeleteRects(m_currentArea, doomed.begin(), doomed.Count());
    doomed.Free();
    if (!m_resolveHold[0]) m_rectGrid.valid = 1;
    RebuildEdges();

    int area = m_currentArea;
    auto inBox = [&](const Vec4& p) {
        return p.x >= lo[0] && p.x <= hi[0] && p.y >= lo[1] && p.y <= hi[1] && p.z >= lo[2] && p.z <= hi[2];
    };
    auto inHalfOpen = [&](float x, float y, float z) {
        return lo[0] <= x && x < hi[0] && lo[1] <= y && y < hi[1] && lo[2] < z && z <= hi[2];
    };
    KLTArrayOf<int32_t> list = {};
    auto collect = [&](int count, auto&& test) {
        list.Clear();
        for (int i = 0; i < count; ++i)
            if (test(i)) list.PushBack(i);
    };
    collect(GetContentCount(), [&](int i) { return inBox(GetContent(i)->position); });
    DeleteContentList(list.begin(), list.Count());
    collect(m_connectedContent.count[area], [&](int i) { return inBox(m_connectedContent.At(area, i)->position); });
    DeleteConnectedContentList(list.begin(), list.Count());
    collect(m_lights.count[area], [&](int i) { return inBox(m_lights.At(area, i)->position); });
    DeleteLightList(list.begin(), list.Count());
    list.Free();

    for (int i = m_cameras.count[area] - 1; i >= 0; --i) {
        const Vec4& p = m_cameras.At(area, i)->position;
        if (inHalfOpen(p.x, p.y, p.z)) DeleteProbeRecord(i);
    }
    auto sweep = [&](auto& column, int table, auto&& point) {
        for (int i = column.count[area] - 1; i >= 0; --i) {
            auto* rec = column.At(area, i);
            Vec3 p;
            if (!rec || !point(*rec, p) || !inHalfOpen(p.x, p.y, p.z)) continue;
            RemoveColumnRecord(column, area, table, i);
        }
    };
    auto at = [](const Vec4& v, Vec3& p) {
        p = MakeVec3(v.x, v.y, v.z);
        return true;
    };
    sweep(m_sounds, kUidSound, [&](const ZWSoundRecord& x, Vec3& p) { return at(x.position, p); });
    sweep(m_waterSources, kUidWaterSource, [&](const ZWWaterSource& x, Vec3& p) { return at(x.position, p); });
    sweep(m_particleSystems, kUidParticleSystem,
          [&](const ZWParticleSystemInstance& x, Vec3& p) { return at(x.position, p); });
    for (int i = m_triggers.count[area] - 1; i >= 0; --i) {
        AreaTrigger* t = m_triggers.At(area, i);
        float x = (t->boxMin.x + t->boxMax.x) * 0.5f, y = (t->boxMin.y + t->boxMax.y) * 0.5f,
              z = (t->boxMin.z + t->boxMax.z) * 0.5f;
        if (!inHalfOpen(x, y, z)) continue;
        EngineHeapFree(t->extraBlock);
        t->extraBlock = nullptr;
        RemoveColumnRecord(m_triggers, area, kUidTrigger, i);
    }
    sweep(m_splines, kUidSpline, [&](const ZWSpline& x, Vec3& p) {
        if (!x.knots || x.knotCount <= 0) return false;
        return at(x.knots[0].position, p);
    });
    sweep(m_constraints, kUidConstraint, [&](const ZWConstraint& x, Vec3& p) { return at(x.position, p); });

    // The graph elements and sequences of the area that name the rectangle go with it.
    if (GSGraph* graph = GSMapAreaGraph(*this, area))
        for (int i = graph->Count() - 1; i >= 0; --i)
            if (graph->At(i)->rectUid == uid) GSRemoveElement(*graph, i);
    for (int i = m_sequences[area].Count() - 1; i >= 0; --i) {
        auto* s = static_cast<ZWSequence*>(m_sequences[area].At(i, sizeof(ZWSequence)));
        if (!s || s->valueA != uid) continue;
        UidTableRemoveAndReindex(kUidSequence, s->uid, area, 1);
        s->FreeTracks();
        RemoveRecord224(i);
    }

    if (mode & 2u) {
        // A list set's second list holds points (entry words 1..3), tested 50 units lower.
        for (ZWListSet& set : m_stateBlocks[area]) {
            KLTArrayOf<ZWListSetEntry>& points = set.entries[1];
            for (int k = points.Count() - 1; k >= 0; --k) {
                const uint32_t* w = points.At(k)->words;
                float x, y, z;
                std::memcpy(&x, w + 1, 4), std::memcpy(&y, w + 2, 4), std::memcpy(&z, w + 3, 4);
                if (inHalfOpen(x, y, z - 50.0f)) points.RemoveAt(k);
            }
        }
        for (ZWZone& zone : m_zones[area])
            for (int k = zone.items.Count() - 1; k >= 0; --k)
                if (*zone.items.At(k) == uid) zone.items.RemoveAt(k);
    }
    if (!m_resolveHold[0]) LinkEdgesToRects(m_currentArea);
    else m_resolveHold[0] |= 2u | 4u;
    return 1;
}

int ZWMap::DeleteContentList(const int32_t* sorted, int count) {
    if (!sorted && count > 0) return 0;
    for (int k = count - 1; k >= 0; --k)
        if (GetContent(sorted[k])) DeleteContent(sorted[k], 1);
    return 1;
}

int ZWMap::DeleteConnectedContentList(const int32_t* sorted, int count) {
    int area = m_currentArea;
    if ((!sorted && count > 0) || area < 0) return 0;
    for (int k = count - 1; k >= 0; --k) {
        int i = sorted[k], last = m_connectedContent.count[area] - 1;
        ZWConnectedContent* c = m_connectedContent.At(area, i);
        if (!c) continue;
        ZWConnectedContent* tail = m_connectedContent.At(area, last);
        UidTableRemove(kUidConnectedContent, c->uid, tail->uid);
        c->FreeOwnedBlocks();
        if (i != last) *c = *tail;
        *tail = {};
        --m_connectedContent.count[area];
    }
    ResolveLinks();
    return 1;
}

int ZWMap::DeleteLightList(const int32_t* sorted, int count) {
    int area = m_currentArea;
    if ((!sorted && count > 0) || area < 0) return 0;
    for (int k = count - 1; k >= 0; --k) {
        int i = sorted[k], last = m_lights.count[area] - 1;
        ZWLight* l = m_lights.At(area, i);
        if (!l) continue;
        ZWLight* tail = m_lights.At(area, last);
        UidTableRemove(kUidLight, l->uid, tail->uid);
        if (i != last) *l = *tail;
        *tail = {};
        --m_lights.count[area];
    }
    return 1;
}

int ZWMap::DeleteProbeRecord(int i) {
    int area = m_currentArea;
    if (area < 0 || !m_cameras.At(area, i)) return 0;
    RemoveColumnRecord(m_cameras, area, kUidCamera, i);
    return 1;
}

int ZWMap::DeleteAreaRecord32(int i) {
    ZWAreaHeader* h = CurrentHeader();
    if (!h || h->scriptRecords.ElementSize() != 32 || !h->scriptRecords.At(i)) return 0;
    uint32_t uid;
    std::memcpy(&uid, h->scriptRecords.At(i), 4);
    UidTableRemoveAndReindex(kUidScriptRecord, uid, m_currentArea, 1);
    return h->scriptRecords.RemoveAt(i) ? 1 : 0;
}

namespace {

int ReplaceHeapText(char*& field, const char* text) {
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(EngineHeapAlloc(n));
    if (!copy) return 0;
    std::memcpy(copy, text, n);
    EngineHeapFree(field);
    field = copy;
    return 1;
}

}  // namespace

int ZWMap::CopyStringFieldA(ZWScriptRecord& record, const char* text) { return ReplaceHeapText(record.name, text); }
int ZWMap::CopyStringFieldB(ZWScriptRecord& record, const char* text) { return ReplaceHeapText(record.text, text); }

int ZWMap::RemoveRecord224(int i) {
    if (m_currentArea < 0) return 0;
    KLTCompactArray& list = m_sequences[m_currentArea];
    if (i < 0 || i >= list.Count() || !list.At(i, 224)) return 0;
    return list.RemoveAt(i, 224) ? 1 : 0;
}

int ZWMap::RectsTouch(int area, int a, int b) {
    ZWAreaHeader* h = GetAreaHeader(area);
    const ZWRect* ra = h ? h->rects.At(a) : nullptr;
    const ZWRect* rb = h ? h->rects.At(b) : nullptr;
    if (!ra || !rb) return 0;
    // A floor (base) inside the other's span from its floor up to, not including, its ceiling (top).
    bool heights = (ra->base <= rb->base && ra->base > rb->top) || (rb->base <= ra->base && rb->base > ra->top);
    if (!heights) return 0;
    auto overlap = [](float a0, float a1, float b0, float b1) { return a0 < b1 && b0 < a1; };
    bool xEq = ra->x1 == rb->x1 || ra->x1 == rb->x2 || ra->x2 == rb->x1 || ra->x2 == rb->x2;
    bool yEq = ra->y1 == rb->y1 || ra->y1 == rb->y2 || ra->y2 == rb->y1 || ra->y2 == rb->y2;
    return (xEq && overlap(ra->MinY(), ra->MaxY(), rb->MinY(), rb->MaxY())) ||
           (yEq && overlap(ra->MinX(), ra->MaxX(), rb->MinX(), rb->MaxX()));
}

int ZWMap::SplitEdgeAt(int area, int edge, int vertical, float x, uint32_t uid) {
    return SplitEdge(area, edge, vertical, x, uid);
}

int ZWRectPairEdge::Add(ZWMap& map, int area, uint32_t uidA, uint32_t uidB, int32_t firstA, int32_t firstB,
                        int32_t value, uint32_t word) {
    ZWAreaHeader* h = map.GetAreaHeader(area);
    ZWRectPairEdge* pe = h ? h->pairEdges.PushBack() : nullptr;
    if (!pe) {
        ConsolePrint("ZWRectPairEdge::Add: no area %d or out of memory\n", area);
        return -1;
    }
    pe->uidA = uidA, pe->uidB = uidB;
    pe->firstA = firstA, pe->firstB = firstB;
    pe->value = value;
    pe->word2 = word;
    std::memset(pe->dirt, 0, sizeof pe->dirt);
    std::memset(pe->wetBump, 0, sizeof pe->wetBump);
    pe->wetBump[3] = 0xFFFFFFu;
    pe->Normalise();
    return h->pairEdges.Count() - 1;
}

namespace {

// Split of computed-edges mode: the pair edges of the old rectangle follow the half they touch.
int SplitRectComputed(ZWMap& map, const Vec4& point, int rect, int axis, const uint32_t* uids, int uidCount) {
    auto uidAt = [&](int k) { return k < uidCount ? uids[k] : 0u; };
    int area = map.GetCurrentArea();
    ZWAreaHeader* h = map.GetAreaHeader(area);
    Vec3 p = MakeVec3(point.x, point.y, point.z);
    map.SnapPoint(p);
    ZWRect* a = map.GetRect(rect);
    ZWRect old = *a;
    auto between = [](float v, float b0, float b1) { return (b0 <= v && v <= b1) || (b1 <= v && v <= b0); };
    Vec3 c0, c1;
    if (axis == 0 && between(p.y, old.y1, old.y2)) {
        a->y2 = p.y;
        c0 = MakeVec3(old.x1, p.y, old.top), c1 = MakeVec3(old.x2, old.y2, old.base);
    } else if (axis == 1 && between(p.x, old.x1, old.x2)) {
        a->x2 = p.x;
        c0 = MakeVec3(p.x, old.y1, old.top), c1 = MakeVec3(old.x2, old.y2, old.base);
    } else if (axis == 2 && between(p.z, old.top, old.base)) {
        a->base = p.z;
        c0 = MakeVec3(old.x1, old.y1, p.z), c1 = MakeVec3(old.x2, old.y2, old.base);
    } else {
        map.RebuildEdges();
        return -1;
    }
    int ci = map.AddRect(area, c0, c1);
    ZWRect* c = map.GetRect(ci);
    if (!c) {
        map.RebuildEdges();
        return -1;
    }
    c->flags = map.GetRect(rect)->flags;
    c->uid = uidAt(0);
    UidTableAdd(kUidRect, c->uid, ci);

    int next = 2, copies = 0;
    uint32_t copiedFor[4] = {};
    int copyIndex[4] = {};
    int existing = h->pairEdges.Count();
    for (int k = 0; k < existing; ++k) {
        ZWRectPairEdge* pe = h->pairEdges.At(k);
        if (pe->uidA != old.uid && pe->uidB != old.uid) continue;
        bool aIsA = pe->uidA == old.uid;
        uint32_t otherUid = aIsA ? pe->uidB : pe->uidA;
        int r = map.FindIndexByUid(kUidRect, otherUid);
        if (r < 0 || r == rect || r == ci) continue;
        bool touchA = map.RectsTouch(area, r, rect) != 0, touchC = map.RectsTouch(area, r, ci) != 0;
        int32_t firstOld = aIsA ? pe->firstA : pe->firstB, firstOther = aIsA ? pe->firstB : pe->firstA;
        if (touchC && !touchA) {
            uint32_t ea, eb;
            for (int at = 0, after; PackedListEntry(h->pairList, at, &ea, &eb, &after); at = after) {
                if (ea == old.uid && eb == otherUid) SetPackedListIds(h->pairList, at, c->uid, otherUid);
                else if (ea == otherUid && eb == old.uid) SetPackedListIds(h->pairList, at, otherUid, c->uid);
            }
            (aIsA ? pe->uidA : pe->uidB) = c->uid;
            pe->Normalise();
        } else if (touchC && touchA) {
            int slot = -1;
            for (int q = 0; q < copies; ++q)
                if (copiedFor[q] == otherUid) slot = q;
            if (slot >= 0) {
                ZWRectPairEdge* copy = h->pairEdges.At(copyIndex[slot]);
                bool otherIsA = copy->uidA == otherUid;
                (otherIsA ? copy->firstA : copy->firstB) = firstOther;
                (otherIsA ? copy->firstB : copy->firstA) = firstOld;
                copy->value = pe->value, copy->word2 = pe->word2;
                continue;
            }
            if (copies >= 4 || uidAt(next) == 0) continue;
            int32_t value = pe->value;
            uint32_t word = pe->word2;
            int n = ZWRectPairEdge::Add(map, area, otherUid, c->uid, firstOther, firstOld, value, word);
            if (n < 0) continue;
            h->pairEdges.At(n)->uid = uidAt(next);
            UidTableAdd(kUidEdgeLink, uidAt(next), n);
            ++next;
            copiedFor[copies] = otherUid, copyIndex[copies++] = n;
        }
    }
    if (axis < 2) {
        int n = ZWRectPairEdge::Add(map, area, old.uid, c->uid, -1, -1, -1, 0);
        if (n >= 0) {
            h->pairEdges.At(n)->uid = uidAt(1);
            UidTableAdd(kUidEdgeLink, uidAt(1), n);
        }
    }
    map.RebuildEdges();
    return ci;
}

}  // namespace

int ZWMap::SplitRect(const Vec4& point, int rect, int axis, const uint32_t* uids, int uidCount) {
    ZWRect* a = GetRect(rect);
    if (!a || axis < 0 || axis > 2 || !uids || uidCount < 1) return -1;
    if (m_computedEdges) return SplitRectComputed(*this, point, rect, axis, uids, uidCount);
    auto uidAt = [&](int k) { return k < uidCount ? uids[k] : 0u; };
    LinkEdgesToRects(m_currentArea);
    Vec3 p = MakeVec3(point.x, point.y, point.z);
    SnapPoint(p);

    // Cut the edges that the split line crosses.
    int cut[128], cuts = 0;
    float at[128];
    for (int s = 0; s < 4; ++s)
        for (int t = GetRect(rect)->sideHead[s]; t != -1 && cuts < 128; t = GetEdge(t)->nextEdge) {
            const ZWEdge* e = GetEdge(t);
            bool alongY = s == 0 || s == 2;
            float lo, hi, v;
            if (axis == 2) lo = e->GetBottom(), hi = e->GetTop(), v = p.z;
            else if ((axis == 0) == alongY) lo = e->GetStart(), hi = e->GetEnd(), v = axis == 0 ? p.y : p.x;
            else continue;
            if ((v > lo && v < hi) || (v < lo && v > hi)) cut[cuts] = t, at[cuts++] = v - lo;
        }
    for (int k = 0; k < cuts; ++k) {
        uint32_t uid = k < 3 ? uidAt(3 + k) : uidAt(5) + uint32_t(k - 2);
        SplitEdgeAt(m_currentArea, cut[k], axis == 2, at[k], uid);
    }
    // Pieces past the third took uids that follow the third one; the running counter steps past them.
    for (int k = 3; k < cuts; ++k) NextGeneratedEdgeUid();

    a = GetRect(rect);
    float lo = axis == 0 ? a->MinY() : axis == 1 ? a->MinX() : std::min(a->base, a->top);
    float hi = axis == 0 ? a->MaxY() : axis == 1 ? a->MaxX() : std::max(a->base, a->top);
    float v = axis == 0 ? p.y : axis == 1 ? p.x : p.z;
    if (!(v > lo && v < hi)) {
        RebuildEdges();
        return -1;
    }
    ZWRect old = *a;
    Vec3 c0, c1;
    if (axis == 0) {
        c0 = MakeVec3(old.x1, v, old.top), c1 = MakeVec3(old.x2, old.MaxY(), old.base);
        if (a->y1 > a->y2) a->y1 = v; else a->y2 = v;
        c0.y = v;
    } else if (axis == 1) {
        c0 = MakeVec3(v, old.y1, old.top), c1 = MakeVec3(old.MaxX(), old.y2, old.base);
        if (a->x1 > a->x2) a->x1 = v; else a->x2 = v;
    } else {
        c0 = MakeVec3(old.x1, old.y1, v), c1 = MakeVec3(old.x2, old.y2, old.base);
        a->base = v;
    }
    int ci = AddRect(m_currentArea, c0, c1);
    if (ci < 0) return -1;
    a = GetRect(rect);
    ZWRect* c = GetRect(ci);
    c->uid = uidAt(0);
    UidTableAdd(kUidRect, c->uid, ci);
    c->word2 = a->word2, c->assetRef[0] = a->assetRef[0], c->assetRef[1] = a->assetRef[1], c->flags = a->flags;

    auto moveTo = [&](ZWEdge* e, int owner) {
        e->rectIndex = owner, e->rectUid = GetRect(owner)->uid, e->rect = GetRect(owner);
    };
    if (axis < 2) {
        int facing = axis == 0 ? 3 : 2;
        for (int i = 0; i < GetEdgeCount(); ++i) {
            ZWEdge* e = GetEdge(i);
            if (e->rectIndex != rect) continue;
            bool alongY = e->side == 0 || e->side == 2;
            if (e->side == facing) {
                moveTo(e, ci);
                continue;
            }
            if ((axis == 0) != alongY) continue;
            float start = lo + e->offset;
            if (start >= lo && start < v) {
                if (e->length != 0.0f && e->offset + e->length == v - lo) e->length = 0.0f;
            } else {
                moveTo(e, ci);
                if (e->offset != 0.0f) e->offset = start - v;
                if (e->length != 0.0f && e->offset + e->length == hi - v) e->length = 0.0f;
            }
        }
        int ea = AddEdge(m_currentArea, rect, facing, 0, 0, 0, 0);
        int ec = AddEdge(m_currentArea, ci, facing ^ 2, 0, 0, 0, 0);
        if (ZWEdge* e = GetEdge(ea)) e->linkWord = -1, e->uid = uidAt(1), UidTableAdd(kUidEdge, e->uid, ea);
        if (ZWEdge* e = GetEdge(ec)) e->linkWord = -1, e->uid = uidAt(2), UidTableAdd(kUidEdge, e->uid, ec);
    } else {
        for (int i = 0; i < GetEdgeCount(); ++i) {
            ZWEdge* e = GetEdge(i);
            if (e->rectIndex != rect) continue;
            // The part below the cut (larger z) takes the edges whose upper end is at or below it.
            float bottom = old.base + e->baseOffset, top = e->height != 0.0f ? bottom + e->height : old.top;
            const float upper = std::min(bottom, top);
            if (upper >= v) {
                moveTo(e, ci);
                if (upper == v) e->height = 0.0f;
            } else {
                e->baseOffset -= v - old.base;
            }
        }
    }
    RebuildEdges();
    return ci;
}
