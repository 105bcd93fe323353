// Constraints and their links: the placements of linked objects, the groups of constraints
// joined through shared links with their offsets, and the handles of collision links.
#include <cstring>

#include "app/core/console.h"
#include "world/map.h"

namespace {

uint32_t LinkUid(const ZWConstraint& c, int n) { return c.refUid[n]; }
uint32_t LinkKind(const ZWConstraint& c, int n) { return uint32_t(c.refTable[n]); }

bool Listed(const KLTArrayOf<int32_t>& list, int32_t v) {
    for (int32_t x : list)
        if (x == v) return true;
    return false;
}

int CollectGroup(ZWMap& map, int c, KLTArrayOf<int32_t>& list, int listed, int r, int depth) {
    int before = list.Count();
    if (!listed) list.PushBack(c);
    ZWRegion* region = map.GetRegion(r);
    const ZWConstraint* self = map.m_constraints.At(map.GetCurrentArea(), c);
    if (!region || !self || depth > 4096) return list.Count() - before;
    for (int k = 0; k < region->constraints.Count(); ++k) {
        int d = *region->constraints.At(k);
        const ZWConstraint* other = map.GetRegionListRecord(r, k);
        if (d == c || !other) continue;
        for (int n = 0; n < 3; ++n) {
            uint32_t kind = LinkKind(*self, n), uid = LinkUid(*self, n);
            if (kind == 0 || kind == 11 || kind == 58) continue;
            if (kind == 32 && (other->kind == 4 || other->kind == 5)) continue;
            if (uid == 0xFFFFFFFFu) continue;
            if (uid != LinkUid(*other, 0) && uid != LinkUid(*other, 1) && uid != LinkUid(*other, 2)) continue;
            if (!Listed(list, d)) {
                list.PushBack(d);
                CollectGroup(map, d, list, 1, r, depth + 1);
            }
            break;
        }
    }
    return list.Count() - before;
}

}  // namespace

void ZWMap::FetchLinkedPlacements(ZWConstraint& c, ZWConstraintPlacements& out) {
    out = {};
    int a = m_currentArea;
    for (int n = 0; n < 3; ++n) {
        float* words = out.words[n];
        words[0] = 1.0f;
        uint32_t kind = LinkKind(c, n);
        int i = kind >= 1 && kind <= kUidTableLast ? FindIndexByUid(int(kind), LinkUid(c, n)) : -1;
        if (i < 0) continue;
        auto put = [&](const Vec4& pos, const Vec4* first, const Vec4* second) {
            out.position[n] = pos;
            if (first) std::memcpy(words, first, 16);
            if (second) std::memcpy(words + 4, second, 16);
        };
        switch (kind) {
            case kUidContent:
                if (const ZWContent* x = m_content.At(a, i)) put(x->position, &x->orientationA, &x->orientationB);
                break;
            case kUidLight:
                if (const ZWLight* x = m_lights.At(a, i)) {
                    out.position[n] = x->position;
                    std::memcpy(words, x->values5, 32);
                }
                break;
            case kUidWaterSource:
                if (const ZWWaterSource* x = m_waterSources.At(a, i)) out.position[n] = x->position;
                break;
            case kUidParticleSystem:
                if (const ZWParticleSystemInstance* x = m_particleSystems.At(a, i))
                    put(x->position, &x->directionMin, &x->directionMax);
                break;
            default: break;
        }
    }
    out.resolved = 1;
    c.placements = out;
}

void ZWMap::UpdateLinkRegions(int constraint) {
    const ZWConstraint* c = m_constraints.At(m_currentArea, constraint);
    if (!c) return;
    const int region = GetRectAreaByUid(c->rectUid);
    ZWRegion* r = region >= 0 ? GetRegion(region) : nullptr;
    if (!r) return;
    for (int32_t k : r->constraints)
        if (k == constraint) return;
    r->constraints.PushBack(int32_t(constraint));
}

int ZWMap::CollectConstraintGroup(int first, KLTArrayOf<int32_t>& list, int listed, int r) {
    return CollectGroup(*this, first, list, listed, r, 0);
}

void ZWMap::ResolveRegionCollisionLinks(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    for (ZWCollisionLink& link : region->collisionLinks) {
        link.result = 0;
        int i = link.kind >= 1 && link.kind <= uint32_t(kUidTableLast) ? FindIndexByUid(int(link.kind), link.uid) : -1;
        if (i < 0) continue;
        if (link.kind == kUidContent) {
            if (const ZWContent* c = GetContent(i)) link.result = c->modelInstance;
            continue;
        }
        const ZWEdge* e = GetEdge(i);
        const ZWEdgeDesc* door = e && e->doorRecord >= 0 ? m_edgeDescs.At(e->doorRecord) : nullptr;
        if (!door) continue;
        ZWRegion* home = GetRegion(door->region) ? GetRegion(door->region) : region;
        if (const ZWRegionItem* item = home->items.At(door->firstRegionItem + link.itemOffset))
            link.result = uint32_t(item->value);
    }
}

void ZWMap::RebuildConstraintLinks(const ZWConstraint* c, KLTArrayOf<int32_t>& links, KLTArrayOf<Vec4>& offsets) {
    links.Clear();
    offsets.Clear();
    int a = m_currentArea;
    const ZWConstraint* base = a >= 0 ? m_constraints.At(a, 0) : nullptr;
    int own = c && base && c >= base && c < base + m_constraints.count[a] ? int(c - base) : -1;
    if (!c || (c->kind != 4 && c->kind != 5 && c->kind != 10)) return;
    int r = GetRegionAtFocus(MakeVec3(c->position.x, c->position.y, c->position.z));
    if (own >= 0) CollectConstraintGroup(own, links, 0, r);
    if (!offsets.Resize(links.Count())) {
        ConsolePrint("ZWMap::RebuildConstraintLinks: out of memory\n");
        links.Clear();
        return;
    }
    for (int j = 0; j < links.Count(); ++j) {
        const ZWConstraint* other = m_constraints.At(a, *links.At(j));
        Vec4 o = {};
        if (other) o = {c->position.x - other->position.x, c->position.y - other->position.y,
                        c->position.z - other->position.z, 0.0f};
        *offsets.At(j) = o;
    }
}
