// Region questions: volumes, region states, visible regions through doors, snapping onto
// rectangles, grid boxes, and the contacts and edge lists of bounds-tree items.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/console.h"
#include "world/map.h"

namespace {

constexpr int kMaxVisibleRegions = 32;
constexpr uint32_t kIndexMask = (1u << 30) - 1;

}  // namespace

float ZWMap::GetRegionVolume(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region) return 0.0f;
    float sum = 0.0f;
    for (int k = 0; k < region->rects.Count(); ++k) {
        const ZWRect* rect = GetRect(*region->rects.At(k));
        if (rect) sum += std::fabs((rect->x2 - rect->x1) * (rect->y2 - rect->y1)) * std::fabs(rect->top - rect->base);
    }
    return sum;
}

void ZWMap::ApplyRegionStates() {
    // The region-state list holds (rectangle uid, value, flag) triples of 32-bit words.
    int words = m_regionStates.ElementSize() == 12 ? m_regionStates.Count() * 3
                : m_regionStates.ElementSize() == 4 ? m_regionStates.Count()
                                                    : 0;
    const uint32_t* w = static_cast<const uint32_t*>(m_regionStates.data);
    for (int k = 0; w && k + 2 < words; k += 3) {
        uint32_t uid = w[k];
        if (uid == 0 || uid == 0xFFFFFFFFu) continue;
        int rect = FindIndexByUid(kUidRect, uid);
        if (rect < 0) continue;
        if (ZWRegion* region = GetRegion(GetRectRegion(rect))) {
            region->variant = w[k + 1];
            region->variantChanged = w[k + 2] ? 1 : 0;
        }
    }
}

int ZWMap::MergeRegionGroup(int target, int source) {
    ZWRegion* s = GetRegion(source);
    ZWRegion* t = GetRegion(target);
    if (!s || !t || source < 0 || s->rects.Count() <= 0 || t->rects.Count() <= 0) return 0;
    const ZWRect* sFirst = GetRect(*s->rects.At(0));
    const ZWRect* tFirst = GetRect(*t->rects.At(0));
    if (!sFirst || !tFirst) return 0;
    uint32_t from = sFirst->word2, to = tFirst->word2;
    int a = m_currentArea;
    auto retag = [&](uint32_t& word) {
        if (word == from) word = to;
    };
    for (int k = 0; k < s->rects.Count(); ++k)
        if (ZWRect* r = GetRect(*s->rects.At(k))) {
            for (int side = 0; side < 4; ++side) {
                int guard = GetEdgeCount();
                for (int e = r->sideHead[side]; e >= 0 && guard-- > 0; e = GetEdge(e) ? GetEdge(e)->nextEdge : -1)
                    if (ZWEdge* edge = GetEdge(e)) retag(edge->word20);
            }
            retag(r->word2);
        }
    for (int i = 0; i < s->content.Count(); ++i)
        if (ZWContent* c = m_content.At(a, *s->content.At(i))) retag(c->word3);
    for (int i = 0; i < s->connectedContent.Count(); ++i)
        if (ZWConnectedContent* c = m_connectedContent.At(a, *s->connectedContent.At(i))) retag(c->tag);
    for (int i = 0; i < s->lights.Count(); ++i)
        if (ZWLight* l = m_lights.At(a, *s->lights.At(i))) retag(l->fileValue1);
    for (int i = 0; i < s->triggers.Count(); ++i)
        if (AreaTrigger* tr = m_triggers.At(a, *s->triggers.At(i))) retag(tr->word1);
    for (int i = 0; i < s->splines.Count(); ++i)
        if (ZWSpline* sp = m_splines.At(a, *s->splines.At(i))) retag(sp->word2);
    for (int i = 0; i < s->particleSystems.Count(); ++i)
        if (ZWParticleSystemInstance* p = m_particleSystems.At(a, *s->particleSystems.At(i))) retag(p->word);
    for (int i = 0; i < s->cameras.Count(); ++i)
        if (ZWCameraRecord* c = m_cameras.At(a, *s->cameras.At(i))) retag(c->words[0]);
    for (int i = 0; i < s->constraints.Count(); ++i)
        if (ZWConstraint* c = GetRegionListRecord(source, i)) retag(c->word1);
    return 1;
}

int ZWMap::CollectVisibleRegions(const int32_t* regions, int count, int32_t* out, int32_t* outClosed, int* outCount,
                                 const Vec3& point) {
    int n = 0, processed = 0;
    auto add = [&](int r, int closed) {
        for (int k = 0; k < n; ++k)
            if (out[k] == r) return;
        if (n >= kMaxVisibleRegions) {
            ConsolePrint("ZWMap::CollectVisibleRegions: more than %d regions; region %d left out\n", kMaxVisibleRegions, r);
            return;
        }
        out[n] = r;
        if (outClosed) outClosed[n] = closed;
        ++n;
    };
    for (int i = 0; regions && out && i < count; ++i) {
        int r = regions[i];
        if (r >= m_regionCount) continue;
        ++processed;
        add(r, 0);
        ZWRegion* region = GetRegion(r);
        if (!region) continue;
        for (int d = 0; d < region->doorEdges.Count(); ++d) {
            const int32_t* ref = region->edgeRefs.At(*region->doorEdges.At(d));
            const ZWEdge* e = ref ? GetEdge(int(uint32_t(*ref) & kIndexMask)) : nullptr;
            if (!e || e->linkWord == -1 || e->assetRef == -1) continue;
            const ZWEdgeDesc* door = m_edgeDescs.At(e->doorRecord);
            if (!door) continue;
            float opening = door->opening[0];
            float dx = door->startCentre.x - point.x, dy = door->startCentre.y - point.y,
                  dz = door->startCentre.z - point.z;
            if (!(opening > 0.001f) && !(dx * dx + dy * dy + dz * dz < 1000000.0f)) continue;
            add(GetRectRegion(e->neighbourRect), opening < 0.001f ? 1 : 0);
        }
    }
    if (outCount) *outCount = n;
    return processed;
}

int ZWMap::FindRegionItemByEdgeDesc(int r, int edgeDesc) {
    ZWRegion* region = GetRegion(r);
    if (!region || !region->treeWord) return -1;
    for (int i = 0; i < region->boundsTree.Count(); ++i) {
        const ZWBoundsItem* item = region->boundsTree.At(i);
        for (int k = 0; k < item->edges.Count(); ++k) {
            const ZWEdge* e = GetEdge(*item->edges.At(k));
            if (e && e->doorRecord == edgeDesc) return i;
        }
    }
    return -1;
}

void ComputeItemsBounds(int count, const ZWBoundsItem* items, float box[6], Vec4& centre, float& volume) {
    for (int a = 0; a < 3; ++a) box[a] = 1e30f, box[a + 3] = -1e30f;
    for (int i = 0; i < count; ++i)
        for (int a = 0; a < 3; ++a) {
            box[a] = std::min(box[a], items[i].centre[a] - items[i].half[a]);
            box[a + 3] = std::max(box[a + 3], items[i].centre[a] + items[i].half[a]);
        }
    centre = {(box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f, (box[2] + box[5]) * 0.5f, 0.0f};
    volume = count > 0 ? (box[3] - box[0]) * (box[4] - box[1]) * (box[5] - box[2]) * 0.01f : 0.0f;
}

void ZWMap::BuildRegionItemContacts(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    region->contacts.Clear();
    for (int i = 0; i < region->boundsTree.Count(); ++i) region->boundsTree.At(i)->contacts.Clear();
    int n = region->boundsTree.Count();
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            ZWBoundsItem* a = region->boundsTree.At(i);
            ZWBoundsItem* b = region->boundsTree.At(j);
            float c[3], h[3];
            bool apart = false;
            int nonZero = 0;
            for (int k = 0; k < 3 && !apart; ++k) {
                float lo = std::max(a->centre[k] - a->half[k], b->centre[k] - b->half[k]);
                float hi = std::min(a->centre[k] + a->half[k], b->centre[k] + b->half[k]);
                if (lo > hi) apart = true;
                c[k] = (lo + hi) * 0.5f, h[k] = (hi - lo) * 0.5f;
                if (h[k] != 0.0f) ++nonZero;
            }
            if (apart || nonZero < 2) continue;
            ZWBoundsContact contact = {};
            if (h[0] != 0.0f && h[1] != 0.0f) contact.kind = 2, contact.half[0] = h[0], contact.half[1] = h[1];
            else if (h[0] != 0.0f) contact.kind = 1, contact.half[0] = h[0], contact.half[1] = h[2];
            else contact.kind = 0, contact.half[0] = h[1], contact.half[1] = h[2];
            for (int k = 0; k < 3; ++k) contact.centre[k] = c[k];
            contact.pair = uint32_t(i) << 16 | (uint32_t(j) & 0xFFFFFu);
            int index = region->contacts.PushBack(contact);
            if (index < 0) {
                ConsolePrint("ZWMap::BuildRegionItemContacts: out of memory in region %d\n", r);
                return;
            }
            region->boundsTree.At(i)->contacts.PushBack(index);
            region->boundsTree.At(j)->contacts.PushBack(index);
        }
}

void ZWMap::CollectItemEdges(int r, ZWBoundsItem& item, const uint32_t* rects, int count) {
    auto addOnce = [](KLTArrayOf<int32_t>& list, int32_t v) {
        for (int32_t x : list)
            if (x == v) return;
        list.PushBack(v);
    };
    for (int k = 0; k < count; ++k) {
        int ri = int(rects[k]);
        const ZWRect* rect = GetRect(ri);
        if (!rect || rect->region != r || (rect->flags & 2u)) continue;
        const float lo[3] = {rect->MinX(), rect->MinY(), std::min(rect->base, rect->top)};
        const float hi[3] = {rect->MaxX(), rect->MaxY(), std::max(rect->base, rect->top)};
        bool overlap = true;
        for (int a = 0; a < 3 && overlap; ++a)
            overlap = lo[a] <= item.centre[a] + item.half[a] && hi[a] >= item.centre[a] - item.half[a];
        if (!overlap) continue;
        for (int side = 0; side < 4; ++side) {
            int guard = GetEdgeCount();
            for (int e = rect->sideHead[side]; e >= 0 && guard-- > 0;) {
                const ZWEdge* edge = GetEdge(e);
                if (!edge) break;
                if (GetRectRegion(edge->rectIndex) == r && edge->linkWord != -1 && edge->assetLink2 == -1)
                    addOnce(item.edges, e);
                e = edge->nextEdge;
            }
        }
        const int32_t links[2] = {rect->assetRef[0], rect->assetRef[1]};
        const int32_t next[2] = {rect->above, rect->below};
        for (int j = 0; j < 2; ++j) {
            int other = GetRectRegion(next[j]);
            if (links[j] == -1 && next[j] >= 0 && other != r) addOnce(item.neighbours[j], next[j]);
        }
    }
}

int ZWMap::SnapPointToRects(Vec3& p) {
    if (m_currentArea == 0 || m_currentArea == kZWMaxAreas - 1) return 0;
    // The candidates are the current area's rectangles.
    float best = 1e23f;
    int code = -1;
    float bx = p.x, by = p.y;
    for (int i = 0; i < GetRectCount(); ++i) {
        const ZWRect* r = GetRect(i);
        float x0 = r->MinX(), x1 = r->MaxX(), y0 = r->MinY(), y1 = r->MaxY();
        bool inX = p.x >= x0 && p.x <= x1, inY = p.y >= y0 && p.y <= y1;
        if (inX && inY) return 1;
        auto consider = [&](float d, int c, float x, float y) {
            if (d < best) best = d, code = c, bx = x, by = y;
        };
        if (inY) consider(std::fabs(p.x - x0), 0, x0, p.y), consider(std::fabs(p.x - x1), 1, x1, p.y);
        if (inX) consider(std::fabs(p.y - y0), 2, p.x, y0), consider(std::fabs(p.y - y1), 3, p.x, y1);
        consider(std::fabs(p.x - x0) + std::fabs(p.y - y0), 4, x0, y0);
        consider(std::fabs(p.x - x1) + std::fabs(p.y - y1), 5, x1, y1);
        consider(std::fabs(p.x - x0) + std::fabs(p.y - y1), 6, x0, y1);
        consider(std::fabs(p.x - x1) + std::fabs(p.y - y0), 7, x1, y0);
    }
    if (code < 0) return 0;
    p.x = bx, p.y = by;
    return code;
}

void ZWMap::GetRegionsGridBox(const int32_t* regions, int count, Vec4& centre, int& cellsX, int& cellsY, float& cell) {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int i = 0; regions && i < count; ++i) {
        if (regions[i] >= m_regionCount) continue;
        ZWRegion* region = GetRegion(regions[i]);
        for (int k = 0; region && k < region->rects.Count(); ++k)
            if (const ZWRect* r = GetRect(*region->rects.At(k))) {
                x0 = std::min(x0, r->MinX()), x1 = std::max(x1, r->MaxX());
                y0 = std::min(y0, r->MinY()), y1 = std::max(y1, r->MaxY());
            }
    }
    if (x0 > x1) x0 = x1 = y0 = y1 = 0.0f;
    cell = 10.0f;
    cellsX = 2 + int((x1 - x0) / 10.0f);
    cellsY = 2 + int((y1 - y0) / 10.0f);
    cellsX += cellsX & 1;
    cellsY += cellsY & 1;
    auto snap = [](float v, float step) {
        if (step <= 0.0f) return v;
        v += v < 0.0f ? -step * 0.5f : step * 0.5f;
        return std::trunc(v / step) * step;
    };
    centre = {snap((x0 + x1) * 0.5f, m_gridStep[0]), snap((y0 + y1) * 0.5f, m_gridStep[1]), 0.0f, 0.0f};
}

void ZWMap::GetRegionGridBox(int region, Vec4& centre, int& cellsX, int& cellsY, float& cell) {
    int32_t r = region;
    GetRegionsGridBox(&r, 1, centre, cellsX, cellsY, cell);
}

void ZWMap::ClearRegionFrameFlags() {
    for (int r = 0; r < m_regionCount; ++r) {
        ZWRegion* region = GetRegion(r);
        region->frameWords[0] = region->frameWords[1] = 0;
    }
}

void ZWMap::SortAssetRefList(KLTArrayOf<uint32_t>& list) {
    // Pairs of (asset reference, value); the flags of each entry's asset order the list.
    if (!m_services.usePacks || m_services.packMode != 2 || list.Count() < 4) return;
    struct Entry {
        uint32_t ref, value, flags;
    };
    std::vector<Entry> entries;
    for (int k = 0; k + 1 < list.Count(); k += 2) {
        uint32_t ref = *list.At(k);
        const ZWAssetGroup* g = GetAssetGroup(int(ref >> 16));
        const ZWAsset* a = g ? g->GetAsset(int(ref & 0xFFFFu)) : nullptr;
        entries.push_back({ref, *list.At(k + 1), a ? a->flags : 0u});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) { return x.flags < y.flags; });
    for (size_t k = 0; k < entries.size(); ++k) *list.At(int(2 * k)) = entries[k].ref, *list.At(int(2 * k + 1)) = entries[k].value;
}
