// Link resolution: after a load or an edit, every region of the current area lists its records
// and every record knows its region. Nothing is kept current in between; each run starts over.
#include <cmath>

#include "app/core/console.h"
#include "world/map.h"

namespace {

using RegionList = KLTArrayOf<int32_t> ZWRegion::*;

constexpr uint32_t kSideShift = 30;
constexpr uint32_t kIndexMask = (1u << kSideShift) - 1;
bool ValidUid(uint32_t uid) { return uid != 0 && uid != 0xFFFFFFFFu; }

// Appends value to the list of region r (-1 the map-wide region); absent regions take nothing.
void Append(ZWMap& map, int r, RegionList list, int32_t value) {
    ZWRegion* region = map.GetRegion(r);
    if (region && (region->*list).PushBack(value) < 0)
        ConsolePrint("ZWMap::ResolveLinks: out of memory for a region list of region %d\n", r);
}

template <class T>
int Count(const ZWAreaColumn<T>& column, int area) {
    return area >= 0 && area < kZWMaxAreas && column.data[area] ? column.count[area] : 0;
}

// Rectangle groups are lists of rectangle uids (one engine array per group).
const KLTArrayOf<uint32_t>* RectGroup(const ZWMap& map, int i) {
    if (map.m_rectGroups.ElementSize() != sizeof(KLTArrayOf<uint32_t>)) return nullptr;
    return static_cast<const KLTArrayOf<uint32_t>*>(map.m_rectGroups.At(i));
}

// Stores i in the region's (whole-region record) or the rectangle's (otherwise) index field.
template <class T>
void LinkSettings(ZWMap& map, int area, const ZWAreaColumn<T>& column, int32_t ZWRegion::*regionField,
                  int32_t ZWRect::*rectField) {
    for (int i = 0; i < Count(column, area); ++i) {
        const T* s = column.At(area, i);
        if (s->regionWord) {
            if (ZWRegion* region = map.GetRegion(map.GetRectAreaByUid(s->targetUid))) region->*regionField = i;
        } else if (ZWRect* rect = map.GetRect(map.FindIndexByUid(kUidRect, s->targetUid))) {
            rect->*rectField = i;
        }
    }
}

void EdgeReferences(ZWMap& map, ZWAreaHeader& h) {
    if (map.m_wallMode) {
        for (int i = 0; i < h.wallSegmentCount; ++i) {
            const ZWWallSegment& s = h.wallSegments[i];
            for (int j = 0; j < 2; ++j) {
                int own = j == 0 ? s.rectA : s.rectB, other = j == 0 ? s.rectB : s.rectA;
                const ZWRect* r = map.GetRect(own);
                int region = -1;
                float refAcross;
                if (r) {
                    region = r->region;
                    refAcross = s.alongX ? (r->y1 + r->y2) * 0.5f : (r->x1 + r->x2) * 0.5f;
                } else {
                    // The missing side mirrors the other side's centre through the segment.
                    const ZWRect* o = map.GetRect(other);
                    float c = o ? (s.alongX ? (o->y1 + o->y2) * 0.5f : (o->x1 + o->x2) * 0.5f) : s.across;
                    refAcross = 2.0f * s.across - c;
                }
                uint32_t code = (s.alongX ? 1u : 0u) + (s.across >= refAcross ? 2u : 0u);
                if (region < map.GetRegionCount())
                    Append(map, region, &ZWRegion::edgeRefs, int32_t(uint32_t(i) | (code << kSideShift)));
            }
        }
        return;
    }
    int edges = map.GetEdgeCount();
    for (int i = 0; i < map.GetRectCount(); ++i) {
        const ZWRect* r = map.GetRect(i);
        if (r->region >= map.GetRegionCount()) continue;
        for (int j = 0; j < 4; ++j) {
            int guard = edges;
            for (int e = r->sideHead[j]; e >= 0 && e < edges && guard-- > 0; e = map.GetEdge(e)->nextEdge)
                Append(map, r->region, &ZWRegion::edgeRefs, int32_t(uint32_t(e) | (uint32_t(j) << kSideShift)));
        }
    }
}

void DoorEdges(ZWMap& map) {
    for (int r = 0; r < map.GetRegionCount(); ++r) {
        ZWRegion* region = map.GetRegion(r);
        for (int k = 0; k < region->edgeRefs.Count(); ++k) {
            int e = int(uint32_t(*region->edgeRefs.At(k)) & kIndexMask);
            const ZWEdge* edge = map.GetEdge(e);
            if (!edge || edge->doorRecord == -1 || edge->assetLink2 != -1) continue;
            bool listed = false;
            for (int d = 0; d < region->doorEdges.Count() && !listed; ++d)
                listed = int(uint32_t(*region->edgeRefs.At(*region->doorEdges.At(d))) & kIndexMask) == e;
            if (!listed) region->doorEdges.PushBack(k);
        }
    }
}

int DirtRegion(ZWMap& map, const ZWDirtInfo& d) {
    switch (d.targetKind) {
        case 0: {
            const ZWContent* c = map.GetContent(map.FindIndexByUid(kUidContent, d.targetUid));
            return c ? map.GetRegionAtFocus(Vec3FromVec4(c->position)) : -2;
        }
        case 1:
        case 2: return map.FindIndexByUid(kUidRect, d.targetUid) >= 0 ? map.GetRectAreaByUid(d.targetUid) : -2;
        case 3:
        case 4:
        case 5:
        case 6: {
            const ZWEdgeLink* link = map.GetRegionSubRecord(map.FindIndexByUid(kUidEdgeLink, d.targetUid));
            return link ? map.GetRectAreaByUid(d.side ? link->rectUidB : link->rectUidA) : -2;
        }
        case 7: {
            const ZWConnectedContent* c =
                map.GetConnectedContent(map.FindIndexByUid(kUidConnectedContent, d.targetUid));
            return c ? map.GetRegionAtFocus(Vec3FromVec4(c->position)) : -2;
        }
        default: return -2;
    }
}

// Sets bit in every region 0..count-1 listed by a list of rectangle uids (after clearing it).
void FlagRegions(ZWMap& map, const KLTArrayOf<uint32_t>& uids, uint32_t bit) {
    for (int r = 0; r < map.GetRegionCount(); ++r) map.GetRegion(r)->flags &= ~bit;
    for (int i = 0; i < uids.Count(); ++i)
        if (ZWRegion* region = map.GetRegion(map.GetRectAreaByUid(*uids.At(i)))) region->flags |= bit;
}

}  // namespace

int ZWMap::GetRectGroupCount() const {
    return m_rectGroups.ElementSize() == sizeof(KLTArrayOf<uint32_t>) ? m_rectGroups.Count() : 0;
}

const uint32_t* ZWMap::GetRectGroupUids(int group, int* count) const {
    const KLTArrayOf<uint32_t>* g = RectGroup(*this, group);
    if (count) *count = g ? g->Count() : 0;
    return g && g->Count() > 0 ? g->At(0) : nullptr;
}

int ZWMap::AddRectGroup(const uint32_t* uids, int count) {
    if (m_rectGroups.ElementSize() == 0) m_rectGroups.Init(sizeof(KLTArrayOf<uint32_t>));
    if (m_rectGroups.ElementSize() != sizeof(KLTArrayOf<uint32_t>)) return -1;
    auto* g = static_cast<KLTArrayOf<uint32_t>*>(m_rectGroups.PushBack());
    if (!g) return -1;
    for (int i = 0; i < count; ++i)
        if (g->PushBack(uids[i]) < 0) return -1;
    return m_rectGroups.Count() - 1;
}

int ZWMap::GetRectAreaByUid(uint32_t rectUid) {
    if (!ValidUid(rectUid)) return -1;
    int i = FindIndexByUid(kUidRect, rectUid);
    if (i < 0) return -1;
    return GetRectRegion(i);
}

int ZWMap::FindRectAtFocus(const Vec3& point) { return FindRectAtPoint(point, m_defaultRangeLow, m_defaultRangeHigh); }

int ZWMap::GetRegionAtFocus(const Vec3& point) {
    int rect = FindRectAtFocus(point);
    return rect < 0 ? -1 : GetRectRegion(rect);
}

void ZWMap::AssignObjectsToAreas() {
    int a = m_currentArea;
    for (int i = 0; i < Count(m_content, a); ++i) {
        ZWContent* c = m_content.At(a, i);
        // A pooled item is out of play: no region lists it until play takes it again.
        if (c->spawnState == kZWContentPooled) continue;
        int r = GetRegionAtFocus(Vec3FromVec4(c->savedPosition));
        if (r >= m_regionCount) continue;
        c->region = r;
        Append(*this, r, &ZWRegion::content, i);
    }
    for (int i = 0; i < Count(m_connectedContent, a); ++i) {
        ZWConnectedContent* c = m_connectedContent.At(a, i);
        int r = GetRegionAtFocus(Vec3FromVec4(c->position));
        if (r >= m_regionCount) continue;
        c->region = r;
        Append(*this, r, &ZWRegion::connectedContent, i);
    }
    for (int i = 0; i < Count(m_presetRefs, a); ++i)
        Append(*this, GetRegionAtFocus(Vec3FromVec4(m_presetRefs.At(a, i)->position)), &ZWRegion::presetRefs, i);
}

void ZWMap::CountRegionFeatures() {
    for (int r = 0; r < m_regionCount; ++r) {
        ZWRegion* region = GetRegion(r);
        int rects = 0, edges = 0;
        for (int k = 0; k < region->rects.Count(); ++k) {
            const ZWRect* rect = GetRect(*region->rects.At(k));
            if (rect && !(rect->flags & 3u)) ++rects;
        }
        for (int k = 0; k < region->edgeRefs.Count(); ++k) {
            const ZWEdge* e = GetEdge(int(uint32_t(*region->edgeRefs.At(k)) & kIndexMask));
            if (!e || e->linkWord == -1 || e->linkWord == 0xFFFF) continue;
            if (GetRectRegion(e->rectIndex) != r) continue;
            if (std::fabs(e->GetTop() - e->GetBottom()) >= 1.0f) ++edges;  // the top is the smaller z
        }
        region->rectCount = rects;
        region->edgeCount = edges;
    }
}

void ZWMap::ResolveLinks() {
    if (m_resolveHold[0] || m_resolveHold[1]) return;
    if (g_ZWMapServices.resolveLinks) {
        g_ZWMapServices.resolveLinks(this);
        return;
    }
    int a = m_currentArea;
    ZWAreaHeader* h = CurrentHeader();
    if (!h) return;

    // 1. Reset.
    m_mapRegion.ResetLinks();
    m_mapRegionWaterSources.Clear();
    for (int r = 0; r < m_regionCount; ++r) {
        GetRegion(r)->ResetLinks();
        if (KLTArrayOf<int32_t>* w = GetRegionWaterSources(r)) w->Clear();
    }
    // 2. Region variants. 3. Lights.
    ApplyRegionStates();
    AssignLightsToRegions();
    // 4. Particle-system instances. 5. Cameras.
    for (int i = 0; i < Count(m_particleSystems, a); ++i) {
        ZWParticleSystemInstance* p = m_particleSystems.At(a, i);
        int r = GetRegionAtFocus(Vec3FromVec4(p->position));
        if (r >= m_regionCount) continue;
        p->region = r;
        Append(*this, r, &ZWRegion::particleSystems, i);
    }
    for (int i = 0; i < Count(m_cameras, a); ++i)
        Append(*this, GetRegionAtFocus(Vec3FromVec4(m_cameras.At(a, i)->position)), &ZWRegion::cameras, i);
    // 6. Content, connected content, preset references.
    AssignObjectsToAreas();
    // 7. Edge references (side chains as they stand). 8. Door edges.
    EdgeReferences(*this, *h);
    DoorEdges(*this);
    // 9. Triggers. 10. Splines.
    for (int i = 0; i < Count(m_triggers, a); ++i) {
        AreaTrigger* t = m_triggers.At(a, i);
        Vec3 c = MakeVec3((t->boxMin.x + t->boxMax.x) * 0.5f, (t->boxMin.y + t->boxMax.y) * 0.5f,
                          (t->boxMin.z + t->boxMax.z) * 0.5f);
        int r = GetRegionAtFocus(c);
        if (r >= m_regionCount) continue;
        t->region = r;
        Append(*this, r, &ZWRegion::triggers, i);
    }
    for (int i = 0; i < Count(m_splines, a); ++i) {
        const ZWSpline* s = m_splines.At(a, i);
        if (s->knotCount > 0 && s->knots) Append(*this, GetRegionAtFocus(Vec3FromVec4(s->knots[0].position)), &ZWRegion::splines, i);
    }
    // 11, 12. Reverb, HDR and ambient occlusion: a region's or a rectangle's.
    LinkSettings(*this, a, m_reverbs, &ZWRegion::reverbIndex, &ZWRect::reverbIndex);
    LinkSettings(*this, a, m_hdrSettings, &ZWRegion::hdrIndex, &ZWRect::hdrIndex);
    LinkSettings(*this, a, m_aoSettings, &ZWRegion::aoIndex, &ZWRect::aoIndex);
    // 13. Script records keep the region of their rectangle (the value word) in runtime[0].
    for (ZWScriptRecord& s : h->scriptRecords) s.runtime[0] = uint32_t(GetRectAreaByUid(s.value));
    // 14. Placed sounds. 15. Water sources.
    for (int i = 0; i < Count(m_sounds, a); ++i)
        Append(*this, GetRegionAtFocus(Vec3FromVec4(m_sounds.At(a, i)->position)), &ZWRegion::sounds, i);
    for (int i = 0; i < Count(m_waterSources, a); ++i) {
        KLTArrayOf<int32_t>* list = GetRegionWaterSources(GetRegionAtFocus(Vec3FromVec4(m_waterSources.At(a, i)->position)));
        if (list) list->PushBack(i);
    }
    // 16. Water parameters and fog (a later record of a region wins).
    for (int i = 0; i < Count(m_waterParams, a); ++i)
        if (ZWRegion* r = GetRegion(GetRectAreaByUid(m_waterParams.At(a, i)->rectUid))) r->waterParamsIndex = i;
    for (int i = 0; i < Count(m_fogParams, a); ++i)
        if (ZWRegion* r = GetRegion(GetRectAreaByUid(m_fogParams.At(a, i)->rectUid))) r->fogIndex = i;
    // 17. Rectangle groups.
    for (int i = 0; i < m_rectGroups.Count(); ++i) {
        const KLTArrayOf<uint32_t>* g = RectGroup(*this, i);
        for (int k = 0; g && k < g->Count(); ++k) {
            int r = GetRectAreaByUid(*g->At(k));
            if (r != -1)
                if (ZWRegion* region = GetRegion(r)) region->rectGroup = i;
        }
    }
    // 18. Dirt records. 19. Reflectors. 20. Constraints.
    for (int i = 0; i < Count(m_dirtInfo, a); ++i) {
        int r = DirtRegion(*this, *m_dirtInfo.At(a, i));
        if (r >= -1) Append(*this, r, &ZWRegion::dirtRecords, i);
    }
    for (int i = 0; i < Count(m_reflectors, a); ++i) {
        ZWReflector* f = m_reflectors.At(a, i);
        int r = GetRectAreaByUid(f->rectUid);
        f->region = r;
        Append(*this, r, &ZWRegion::reflectors, i);
    }
    for (int i = 0; i < Count(m_constraints, a); ++i)
        Append(*this, GetRegionAtFocus(Vec3FromVec4(m_constraints.At(a, i)->position)), &ZWRegion::constraints, i);
    // 21. Sequences by their rectangle uid.
    for (int i = 0; i < m_sequences[a].Count(); ++i) {
        const ZWSequence* s = static_cast<const ZWSequence*>(m_sequences[a].At(i, sizeof(ZWSequence)));
        if (ValidUid(s->valueA) && FindIndexByUid(kUidRect, s->valueA) >= 0)
            Append(*this, GetRectAreaByUid(s->valueA), &ZWRegion::sequences, i);
    }
    // 22. Regions open to the sky or the floor.
    for (int r = 0; r < m_regionCount; ++r) {
        ZWRegion* region = GetRegion(r);
        for (int k = 0; k < region->rects.Count(); ++k) {
            const ZWRect* rect = GetRect(*region->rects.At(k));
            if (rect && (rect->assetRef[0] == -1 || rect->assetRef[1] == -1)) {
                region->flags |= 2u;
                break;
            }
        }
    }
    // 23, 24. Flag bits 0 and 2 from the two rectangle-reference lists.
    FlagRegions(*this, m_rectRefLists[0][a], 1u);
    FlagRegions(*this, m_rectRefLists[1][a], 4u);
    // 25. Region values. 26. Region names.
    for (int r = 0; r < m_regionCount; ++r) GetRegion(r)->value = 0;
    for (int k = 0; k + 1 < m_rectValueList[a].Count(); k += 2)
        if (ZWRegion* region = GetRegion(GetRectAreaByUid(*m_rectValueList[a].At(k))))
            region->value = *m_rectValueList[a].At(k + 1);
    for (int r = 0; r < m_regionCount; ++r) GetRegion(r)->regionName = -1;
    for (int i = 0; i < m_regionNames[a].Count(); ++i)
        if (ZWRegion* region = GetRegion(GetRectAreaByUid(m_regionNames[a].At(i)->rectUid))) region->regionName = i;
    // 27. Spline lengths. 28. The game's links. 29. Sequence tracks.
    for (int i = 0; i < Count(m_splines, a); ++i) m_splines.At(a, i)->UpdateLengths();
    ResolveGameLinks();
    LinkListEntries();
    if (g_ZWRegionHooks.linkSequenceTracks)
        for (int i = 0; i < m_sequences[a].Count(); ++i)
            g_ZWRegionHooks.linkSequenceTracks(this, static_cast<ZWSequence*>(m_sequences[a].At(i, sizeof(ZWSequence))));
    // 30. Region counts. 31, 32. Graph-script elements.
    CountRegionFeatures();
    if (g_ZWRegionHooks.linkGraphElements) g_ZWRegionHooks.linkGraphElements(this, a);
    if (g_ZWRegionHooks.graphElementRect)
        for (int i = 0; i < m_graphElements[a].Count(); ++i)
            Append(*this, GetRectAreaByUid(g_ZWRegionHooks.graphElementRect(this, i)), &ZWRegion::graphElements, i);
    // 33. Edge pairs. 34. Edge chains.
    AttachPairRecords();
    RelinkAreaEdges(a);
}
