// Everything derived from the current area's rectangles and edges: edge chains, twin edges,
// regions, stacked rectangles and the doors with their generated leaf and security-unit items.
// Main thread only; editor callers hold the map access lock.
#include <cmath>

#include "app/core/console.h"
#include "world/map.h"

namespace {

constexpr uint32_t kRectNoRegion = 0x2;
constexpr uint32_t kRectKeepThin = 0x8;
constexpr uint32_t kContentGenerated = 0x8 | 0x8000;
constexpr uint32_t kContentLeaf = 0x808;
constexpr uint32_t kContentSecurityUnit = 0x8000;
constexpr float kSideNormal[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

bool IsWall(const ZWEdge& e) { return e.linkWord != -1; }
bool HasDoor(const ZWEdge& e) { return e.assetRef != -1; }

// The rectangle holding a probe point: the grid when it is on, else the same answer by a scan.
int ProbeRect(ZWMap& map, const Vec3& p) {
    if (map.m_rectGrid.valid && map.GetCurrentArea() != 0) return map.FindGridRectAtPoint(p);
    int found = -1;
    float best = 0.0f;
    for (int i = 0; i < map.GetRectCount(); ++i) {
        const ZWRect* r = map.GetRect(i);
        if (r->x1 == r->x2 || r->y1 == r->y2 || r->top == r->base || !r->ContainsPoint(p)) continue;
        float area = std::fabs((r->x2 - r->x1) * (r->y2 - r->y1));
        if (found < 0 || area < best) found = i, best = area;
    }
    return found;
}

bool SpanHolds(const ZWEdge& t, const Vec3& p) {
    Vec3 s, e;
    if (!t.GetEndpoints(s, e)) return false;
    if (s.x != e.x && !(s.x <= p.x && p.x < e.x)) return false;
    if (s.y != e.y && !(s.y <= p.y && p.y < e.y)) return false;
    // From the edge's bottom up to its top, which lies at the smaller z (up is towards -z).
    return (s.z <= p.z && p.z < e.z) || (e.z < p.z && p.z <= s.z);
}

bool ZeroArea(const ZWRect& r) { return !(std::fabs((r.x2 - r.x1) * (r.y2 - r.y1)) > 0.0f); }

}  // namespace

int ZWMap::GetRectRegion(int rect) {
    const ZWRect* r = GetRect(rect);
    return r ? r->region : -1;
}

void ZWMap::LinkEdgesToRects(int area) { RelinkAreaEdges(area); }

int ZWMap::GetNextRectEdge(int edge, int rect) {
    ZWRect* r = GetRect(rect);
    if (!r) return -1;
    if (m_computedEdges) {
        QenRectList* list = GetRectList(m_currentArea);
        if (edge == -1) return r->firstWall;
        const RectEdge* piece = list ? list->pieces.At(edge) : nullptr;
        if (!piece) return -1;
        return piece->rect == rect ? piece->chain[0] : piece->neighbour == rect ? piece->chain[1] : -1;
    }
    int side = -1;
    if (edge != -1) {
        const ZWEdge* e = GetEdge(edge);
        if (!e) return -1;
        if (e->nextEdge != -1) return e->nextEdge;
        side = e->side;
        if (side < 0 || side > 3) return -1;
    }
    for (int s = side + 1; s <= 3; ++s)
        if (r->sideHead[s] != -1) return r->sideHead[s];
    return -1;
}

int ZWMap::FindTwinEdge(int edge) {
    ZWEdge* e = GetEdge(edge);
    Vec3 probe;
    if (!e || !e->GetOutsidePoint(probe)) return -1;
    ZWRect* n = GetRect(ProbeRect(*this, probe));
    if (!n) return -1;
    int guard = GetEdgeCount();
    for (int t = n->sideHead[e->side ^ 2]; t != -1 && guard-- > 0;) {
        const ZWEdge* c = GetEdge(t);
        if (!c) break;
        if ((!IsWall(*c) || HasDoor(*c)) && t != edge && SpanHolds(*c, probe)) return t;
        t = c->nextEdge;
    }
    return -1;
}

int ZWMap::FindEdgeAcross(int edge) {
    ZWEdge* e = GetEdge(edge);
    Vec3 probe;
    if (!e || !e->GetOutsidePoint(probe)) return -1;
    ZWRect* n = GetRect(FindGridRectAtPoint(probe));
    if (!n) return -1;
    int guard = GetEdgeCount();
    for (int t = n->sideHead[e->side ^ 2]; t != -1 && guard-- > 0;) {
        const ZWEdge* c = GetEdge(t);
        if (!c) break;
        // A solid wall without a door has nothing across it.
        if (!(IsWall(*c) && !HasDoor(*c)) && SpanHolds(*c, probe)) return t;
        t = c->nextEdge;
    }
    return -1;
}

int ZWMap::ReserveRegions() { return SetRegionCount(m_regionCount); }

int ZWMap::AddRegion() {
    int index = m_regionCount;
    if (!SetRegionCount(index + 1)) return -1;
    ZWRegion* r = m_regions.At(index);
    r->ResetLinks();
    r->rects.Clear();
    // A rebuilt region is staged again: its bounds tree and collision block are made anew.
    for (int i = 0; i < r->boundsTree.Count(); ++i) r->boundsTree.At(i)->FreeLists();
    r->boundsTree.Clear();
    r->contacts.Clear();
    r->treeWord = 0;
    if (KLTArrayOf<int32_t>* list = m_regionWaterSources.At(index)) list->Clear();
    return index;
}

int ZWMap::AddRectToRegion(int region, int rect) {
    ZWRegion* r = region >= 0 ? GetRegion(region) : nullptr;
    if (r && r->rects.PushBack(rect) < 0) ConsolePrint("ZWMap::AddRectToRegion: out of memory\n");
    return region;
}

int ZWMap::AddRegionWithRect(int rect) {
    int region = AddRegion();
    return region < 0 ? -1 : AddRectToRegion(region, rect);
}

void ZWMap::MergeRegions(int a, int b) {
    ZWRegion* ra = a >= 0 ? GetRegion(a) : nullptr;
    ZWRegion* rb = b >= 0 ? GetRegion(b) : nullptr;
    if (!ra || !rb || a == b) return;
    for (int k = 0; k < rb->rects.Count(); ++k) ra->rects.PushBack(*rb->rects.At(k));
    rb->ResetLinks();
    rb->rects.Clear();
    if (KLTArrayOf<int32_t>* list = m_regionWaterSources.At(b)) list->Clear();
}

void ZWMap::AssignRectRegions() {
    int n = GetRectCount();
    SetRegionCount(0);
    if (m_computedEdges)
        for (int i = 0; i < n; ++i) {
            ZWRect* r = GetRect(i);
            if (!(r->flags & kRectKeepThin) && (r->MaxX() - r->MinX() < 10.0f || r->MaxY() - r->MinY() < 10.0f))
                r->flags |= kRectNoRegion;
        }
    QenRectList* pieces = GetRectList(m_currentArea);

    auto join = [&](int i, int other) {
        ZWRect* self = GetRect(i);
        const ZWRect* nb = GetRect(other);
        if (!nb || other >= i || (nb->flags & kRectNoRegion) || nb->region < 0) return;
        int g = nb->region, h = self->region;
        if (h < 0) {
            self->region = AddRectToRegion(g, i);
        } else if (h != g) {
            int lo = g < h ? g : h, hi = g < h ? h : g;
            MergeRegions(lo, hi);
            ZWRegion* region = GetRegion(lo);
            for (int k = 0; k < region->rects.Count(); ++k)
                if (ZWRect* r = GetRect(*region->rects.At(k))) r->region = lo;
        }
    };

    for (int i = 0; i < n; ++i) {
        ZWRect* r = GetRect(i);
        r->region = -1;
        if (ZeroArea(*r) || (r->flags & kRectNoRegion)) continue;
        if (m_computedEdges) {
            int guard = pieces ? pieces->PieceCount() : 0;
            for (int p = r->firstWall; p != -1 && guard-- > 0;) {
                const RectEdge* e = pieces->pieces.At(p);
                if (!e) break;
                if (e->attr[0] == -1) join(i, e->rect == i ? e->neighbour : e->rect);
                p = e->rect == i ? e->chain[0] : e->chain[1];
            }
        } else {
            for (int side = 0; side < 4; ++side) {
                int guard = GetEdgeCount();
                for (int t = r->sideHead[side]; t != -1 && guard-- > 0;) {
                    const ZWEdge* e = GetEdge(t);
                    if (!e) break;
                    Vec3 probe;
                    if (!IsWall(*e) && e->GetOutsidePoint(probe)) join(i, ProbeRect(*this, probe));
                    t = e->nextEdge;
                }
            }
        }
        if (r->region < 0) r->region = AddRegionWithRect(i);
    }
    while (m_regionCount > 0 && m_regions.At(m_regionCount - 1)->rects.Count() <= 0) --m_regionCount;
    if (!m_computedEdges)
        for (int i = 0; i < n; ++i) GetRect(i)->firstWall = -1;
    ResolveLinks();
}

void ZWMap::LinkRegionBorderEdges() {
    for (int i = 0; i < GetEdgeCount(); ++i) {
        ZWEdge* e = GetEdge(i);
        if (!e->rect || (IsWall(*e) && !HasDoor(*e))) continue;
        if (ZWDoor* door = GetEdgeDesc(e); door && door->edge == i) door->region = e->rect->region;
    }
    // The region lists (edge references among them) follow the finished rebuild. While link
    // resolution is held, the regions still list their open and door edges.
    if (!m_resolveHold[0] && !m_resolveHold[1]) {
        ResolveLinks();
        return;
    }
    for (int r = 0; r < m_regionCount; ++r) m_regions.At(r)->edgeRefs.Clear();
    for (int i = 0; i < GetEdgeCount(); ++i) {
        ZWEdge* e = GetEdge(i);
        if (!e->rect || (IsWall(*e) && !HasDoor(*e))) continue;
        ZWRegion* region = e->rect->region >= 0 ? GetRegion(e->rect->region) : nullptr;
        if (region) region->edgeRefs.PushBack(i);
    }
}

void ZWMap::ApplyComputedRectLinks(int area) {
    QenRectList* list = GetRectList(area);
    ZWAreaHeader* h = GetAreaHeader(area);
    if (!list || !h) return;
    for (int i = 0; i < list->PieceCount(); ++i) {
        RectEdge* e = list->pieces.At(i);
        e->attr[0] = 0, e->attr[1] = 0, e->attr[2] = -1, e->attr[3] = 0;
        e->pairEdge = -1;
        e->descValue = 0;
        const ZWRect* a = h->rects.At(e->rect);
        const ZWRect* b = h->rects.At(e->neighbour);
        if (a && b && b->uid < a->uid) {
            int32_t t = e->rect;
            e->rect = e->neighbour, e->neighbour = t;
            e->inward = -e->inward;
        }
    }
    list->LinkEdgePieces();
    for (int p = 0; p < h->pairEdges.Count(); ++p) {
        const ZWRectPairEdge* pe = h->pairEdges.At(p);
        for (int i = 0; i < list->PieceCount(); ++i) {
            RectEdge* e = list->pieces.At(i);
            const ZWRect* a = h->rects.At(e->rect);
            const ZWRect* b = h->rects.At(e->neighbour);
            if (!a || !b || a->uid != pe->uidA || b->uid != pe->uidB) continue;
            const int32_t values[4] = {pe->value, int32_t(pe->word2), pe->firstA, pe->firstB};
            for (int k = 0; k < 4; ++k)
                if (values[k] != -999) e->attr[k] = values[k];
            e->pairEdge = p;
        }
    }
}

int ZWMap::AllocDoor() {
    for (int i = 0; i < m_edgeDescs.Count(); ++i)
        if (!(m_edgeDescs.At(i)->flags & kZWDoorInUse)) return i;
    return m_edgeDescs.PushBack() ? m_edgeDescs.Count() - 1 : -1;
}

namespace {

struct DoorSetup {
    int edge;
    uint32_t kind;
    float opening;
    float param0;
    uint32_t placement;
    uint32_t edgeFlags;
    bool noSecondParam;
};

void InitDoor(ZWDoor& d, const DoorSetup& s) {
    d = {};
    d.region = -1;
    d.edge = s.edge;
    d.word1 = 0xFFFFFFFFu;
    for (int k = 0; k < 6; ++k) {
        d.opening[k] = d.targetOpening[k] = s.opening;
        d.leafContent[k] = -1;
    }
    d.attachedContent[0] = d.attachedContent[1] = -1;
    d.doorParam0 = s.param0;
    d.kind = s.kind;
    d.flags = kZWDoorInUse;
    if (s.placement & (1u << 28)) d.flags |= 0x4;
    if (s.placement & (1u << 29)) d.flags |= 0x8;
    if (s.placement & (1u << 30)) d.flags |= 0x10;
    if (s.placement & (1u << 31)) d.flags |= 0x20;
    if (s.edgeFlags & (1u << 4)) d.flags |= kZWDoorShut;
    if (s.noSecondParam) d.flags |= kZWDoorNoSecondParam;
    d.closedMarker = s.opening > 0.0f ? 0 : 1;
    for (float& p : d.doorParams) p = -1.0f;
    d.words11[0] = 0xFFFFFFFFu;  // part mask: every model entry shows its parts
    d.lastWord = 10;
}

}  // namespace

void ZWMap::LinkEdgeTwins() {
    ClearRectGrid();
    BuildRectGrid();
    if (m_computedEdges) {
        if (QenRectList* list = GetRectList(m_currentArea)) list->CalculateRectEdges();
        ApplyComputedRectLinks(m_currentArea);
    }
    LinkEdgesToRects(m_currentArea);
    int edgeCount = GetEdgeCount();
    for (int i = 0; i < edgeCount; ++i) GetEdge(i)->pairedEdge = GetEdge(i)->neighbourRect = -1;
    for (int i = 0; i < edgeCount; ++i) {
        ZWEdge* e = GetEdge(i);
        if (!HasDoor(*e) && IsWall(*e)) continue;
        int t = FindTwinEdge(i);
        if (t < 0 && HasDoor(*e)) {
            int32_t ref = e->assetRef;
            e->assetRef = -1;
            t = FindTwinEdge(i);
            e->assetRef = ref;
        }
        if (t < 0) continue;
        ZWEdge* twin = GetEdge(t);
        e->pairedEdge = t, e->neighbourRect = twin->rectIndex;
        twin->pairedEdge = i, twin->neighbourRect = e->rectIndex;
    }
}

void ZWMap::RebuildEdges() {
    if (m_resolveHold[0]) {
        m_resolveHold[0] |= 2u | 4u;
        return;
    }
    UnloadAllRegions();
    LinkEdgeTwins();
    const int edgeCount = GetEdgeCount();

    bool removed = false;
    for (int c = GetContentCount() - 1; c >= 0; --c)
        if (GetContent(c)->flags & kContentGenerated) {
            DeleteContent(c, 0);
            removed = true;
        }
    if (removed)
        for (int r = -1; r < m_regionCount; ++r)
            if (ZWRegion* region = GetRegion(r)) region->content.Clear(), region->connectedContent.Clear();

    int32_t securityRef = -1;
    int32_t found = FindAssetByName("Doors", "security_unit");
    if (found != -1) {
        int ordinal = m_assetGroups[found >> 16].GetKindOrdinal(found & 0xFFFF);
        securityRef = (found & 0x7FFF0000) | (ordinal < 0 ? 0xFFFF : ordinal);
    }

    m_edgeDescs.Free();
    for (int i = 0; i < edgeCount; ++i) {
        ZWEdge* e = GetEdge(i);
        e->doorRecord = -1;
        if (!HasDoor(*e)) continue;
        if (e->pairedEdge >= 0 && e->pairedEdge < i && GetEdge(e->pairedEdge)->doorRecord != -1) {
            e->doorRecord = GetEdge(e->pairedEdge)->doorRecord;
            continue;
        }
        int d = AllocDoor();
        if (d < 0) {
            ConsolePrint("ZWMap::RebuildEdges: out of memory for door records\n");
            continue;
        }
        e->doorRecord = d;
        int32_t doorRef = e->assetRef;
        const ZWAsset* asset = GetAssetOfKind(2, doorRef);
        if (!asset) {
            asset = m_assetGroups[0].GetAsset(0);
            doorRef = 0;
        }
        static const ZWAsset kNoAsset = {};
        if (!asset) asset = &kNoAsset;
        DoorSetup setup = {i, asset->flags & 7u, float((e->flags >> 24) & 15u) * 0.06666667f, asset->doorParams[0],
                           e->placement, e->flags, asset->doorParams[1] == 0.0f};
        ZWDoor* door = m_edgeDescs.At(d);
        InitDoor(*door, setup);
        for (int k = 0; k < 10; ++k) door->doorParams[k] = asset->doorParams[k];
        if (door->kind == 2) {
            door->doorIds[0] = 0;
            continue;
        }
        if (e->flags & (1u << 3)) door->flags |= kZWDoorRefused;
        door->doorIds[0] = e->fileWord12 & 0xFFFFu, door->doorIds[1] = e->fileWord12 >> 16;

        auto place = [&](int32_t ref, uint32_t flags, const Vec3& at, const Vec4& first, const Vec4& second) {
            int index = AddContent(second, ref, 0, Vec4{at.x, at.y, at.z, 0.0f}, first, 0);
            if (index < 0) return -1;
            ZWContent* item = GetContent(index);
            item->flags |= flags;
            item->uid = NewContentUid(index);
            return index;
        };
        if (securityRef != -1) {
            Vec3 box[4];
            GetEdgeAssetPlacement(i, box);
            Vec3 c = MakeVec3((box[0].x + box[1].x + box[2].x + box[3].x) * 0.25f,
                              (box[0].y + box[1].y + box[2].y + box[3].y) * 0.25f,
                              (box[0].z + box[1].z + box[2].z + box[3].z) * 0.25f);
            const float* n = kSideNormal[e->side & 3];
            bool alongX = std::fabs(n[0]) > std::fabs(n[1]);
            Vec3 p0 = alongX ? MakeVec3(c.x + 20.0f, c.y, c.z) : MakeVec3(c.x, c.y - 20.0f, c.z);
            Vec3 p1 = alongX ? MakeVec3(c.x - 20.0f, c.y, c.z) : MakeVec3(c.x, c.y + 20.0f, c.z);
            Vec4 first = {0.707f, 0.707f, 0.0f, 0.0f}, second = {-0.707f, 0.707f, 0.0f, 0.0f};
            int u0 = place(securityRef, kContentSecurityUnit, p0, first, second);
            int u1 = place(securityRef, kContentSecurityUnit, p1, first, second);
            door = m_edgeDescs.At(d);
            door->attachedContent[0] = u0, door->attachedContent[1] = u1;
        }
        for (int k = 0; k < 6; ++k) {
            if (m_edgeDescs.At(d)->leafContent[k] != -1) continue;
            Vec3 low, high;
            GetEdgeAssetSpan(i, float(int32_t(e->placement << 4) >> 20), low, high);
            // On the floor end of the edge (its bottom; up is towards -z).
            Vec3 at = MakeVec3((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, e->GetBottom());
            int leaf = place(doorRef, kContentLeaf, at, Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0});
            m_edgeDescs.At(d)->leafContent[k] = leaf;
        }
    }

    if (!m_resolveHold[0]) AssignRectRegions();

    int n = GetRectCount();
    for (int i = 0; i < n; ++i) GetRect(i)->above = GetRect(i)->below = -1;
    for (int i = 0; i < n; ++i) {
        ZWRect* r = GetRect(i);
        if (r->assetRef[0] != -1) continue;
        // One unit above the ceiling (up is towards -z).
        Vec3 probe = MakeVec3((r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, r->top - 1.0f);
        int ai = ProbeRect(*this, probe);
        ZWRect* a = GetRect(ai);
        auto oneOf = [](float v, float p, float q) { return v == p || v == q; };
        if (a && ai != i && oneOf(r->x1, a->x1, a->x2) && oneOf(r->x2, a->x1, a->x2) && oneOf(r->y1, a->y1, a->y2) &&
            oneOf(r->y2, a->y1, a->y2)) {
            r->above = ai;
            a->assetRef[1] = -1;
            a->below = i;
        } else {
            r->assetRef[0] = 0;
        }
    }
    LinkRegionBorderEdges();
    OnEdgesRebuilt();
}
