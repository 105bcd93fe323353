// Content region membership: moved content items are reported, and once per frame those that
// left their rectangle move to the region they are in now, with their region items, bounds-tree
// buckets and the asset lists that streaming keeps loaded.
#include "app/core/console.h"
#include "world/map.h"

namespace {

constexpr uint32_t kNoRegionOutside = 0x40;
constexpr uint32_t kNoRegionNotice = 0x08;
constexpr uint32_t kContentItemKind = 6;
// The instance's pivot when the item has a model instance, else its saved position.
Vec3 ItemPosition(const ZWContent& c) {
    Vec3 p = Vec3FromVec4(c.savedPosition);
    if (int32_t(c.modelInstance) > 0 && g_ZWModelServices.getPivotWorld) g_ZWModelServices.getPivotWorld(c.modelInstance, p);
    return p;
}

bool InRect(const ZWRect& r, const Vec3& p) {
    float zLo = r.base < r.top ? r.base : r.top, zHi = r.base < r.top ? r.top : r.base;
    return p.x >= r.MinX() && p.x <= r.MaxX() && p.y >= r.MinY() && p.y <= r.MaxY() && p.z >= zLo && p.z <= zHi;
}

// (asset index | group << 16) of a content reference through the group's kind-5 list; all ones none.
uint32_t ContentAssetId(ZWMap& map, int32_t reference) {
    const ZWAssetGroup* g = map.GetAssetGroup(int(uint32_t(reference) >> 16));
    int index = g ? g->GetAssetIndexOfKind(5, int(reference & 0xFFFF)) : -1;
    if (index < 0) return 0xFFFFFFFFu;
    return uint32_t(index) | (uint32_t(reference) & 0xFFFF0000u);
}

void AddOnce(KLTArrayOf<uint32_t>& list, uint32_t v) {
    for (uint32_t x : list)
        if (x == v) return;
    list.PushBack(v);
}

}  // namespace

void ZWMap::AddRegionAssetRef(int r, uint32_t reference) {
    if (r <= -2) return;
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    if (region->resourceIds.Count() <= 0) BuildRegionResources(r);
    AddOnce(region->resourceIds, reference);
}

void ZWMap::AddContentAssetToRegion(int r, int32_t reference) {
    uint32_t id = ContentAssetId(*this, reference);
    if (id != 0xFFFFFFFFu) AddRegionAssetRef(r, id);
}

void ZWMap::GetContentRect(int region, int i) {
    ZWContent* c = GetContent(i);
    if (!c || int32_t(c->modelInstance) <= 0) return;
    KLTArrayOf<ZWContentRectEntry>& bucket = m_services.contentRects[i % kZWContentRectBuckets];
    for (ZWContentRectEntry& e : bucket)
        if (e.content == i) {
            e.active = 1;
            return;
        }
    ZWContentRectEntry e = {region, i, FindRectAtPoint(Vec3FromVec4(c->savedPosition), m_defaultRangeLow, m_defaultRangeHigh), 1,
                            -1};
    if (region != kZWRegionNone) e.item = FindAreaItem(region, int32_t(c->modelInstance));
    if (bucket.PushBack(e) < 0) ConsolePrint("ZWMap::GetContentRect: out of memory\n");
}

int ZWMap::MoveContentToRegion(int previous, int i, int32_t* outItem) {
    if (outItem) *outItem = -1;
    ZWContent* c = GetContent(i);
    if (!c) return 0;
    bool hasModel = int32_t(c->modelInstance) > 0;
    Vec3 p = ItemPosition(*c);
    int rect = FindRectAtPoint(p, m_defaultRangeLow, m_defaultRangeHigh);
    int now = rect >= 0 ? GetRectRegion(rect) : -1;
    if (now < -1 || now >= m_regionCount) now = -1;
    int found = -1;
    if (previous != kZWRegionNone && hasModel) found = FindAreaItem(previous, int32_t(c->modelInstance));
    if (now == c->region && now == previous && found >= 0) return 1;
    if (now >= 0) AddContentAssetToRegion(now, c->assetRef);

    int stored = now;
    if (now == -1) {
        if (c->flags & kNoRegionOutside) stored = kZWRegionNone;
    } else if (!IsRegionActive(now) || (previous != kZWRegionNone && previous >= 0 && !IsRegionActive(previous))) {
        stored = kZWRegionNone;
    }
    c->region = stored;

    bool lock = (previous != kZWRegionNone && found >= 0) || (stored != kZWRegionNone && hasModel);
    if (lock) ZWRegion::LockItems(*this);
    if (ZWRegion* old = previous != kZWRegionNone ? GetRegion(previous) : nullptr) {
        if (ZWRegionItem* item = old->items.At(found)) item->value = 0;
        for (int k = old->content.Count() - 1; k >= 0; --k)
            if (*old->content.At(k) == i) old->content.RemoveAt(k);
    }
    if (ZWRegion* region = stored != kZWRegionNone ? GetRegion(stored) : nullptr) {
        m_services.regionContentLock.Enter();
        region->content.PushBack(i);
        m_services.regionContentLock.Leave();
        if (hasModel) {
            int item = region->SetItem(kContentItemKind, int32_t(c->modelInstance), uint32_t(i));
            if (outItem) *outItem = item;
            if (!(c->flags & kNoRegionNotice)) OnContentEnteredRegion(stored, item);
        }
    }
    if (lock) m_regionItemLock.Leave();
    return 2;
}

void ZWMap::UpdateContentRegions() {
    m_services.movedContent.Clear();
    for (KLTArrayOf<ZWContentRectEntry>& bucket : m_services.contentRects) {
        for (int k = bucket.Count() - 1; k >= 0; --k) {
            ZWContentRectEntry& e = *bucket.At(k);
            if (!e.active) {
                bucket.RemoveAt(k);
                continue;
            }
            ZWContent* c = GetContent(e.content);
            if (!c) continue;
            if (e.item != -1 && e.region != kZWRegionNone && c->region != kZWRegionNone)
                UpdateObjectInRegionTree(e.region, e.item);
            const ZWRect* rect = GetRect(e.rect);
            if (e.region != kZWRegionNone && rect && e.region == c->region && InRect(*rect, Vec3FromVec4(c->savedPosition))) {
                e.active = 0;
                continue;
            }
            ZWMovedContentEntry moved = {e.content, e.region, e.item};
            m_services.movedContent.PushBack(moved);
            e.rect = -1;
        }
    }
    for (int m = m_services.movedContent.Count() - 1; m >= 0; --m) {
        ZWMovedContentEntry moved = *m_services.movedContent.At(m);
        ZWContent* c = GetContent(moved.content);
        if (!c) continue;
        uint32_t id = ContentAssetId(*this, c->assetRef);
        if (id != 0xFFFFFFFFu) AddOnce(m_services.movedAssets, id);
        int32_t item = -1;
        int result = MoveContentToRegion(moved.previousRegion, moved.content, &item);
        if (result == 2) {
            if (moved.previousRegion != kZWRegionNone) RemoveObjectFromRegionTree(moved.previousRegion, moved.previousItem);
            if (c->region != kZWRegionNone && item >= 0) UpdateObjectInRegionTree(c->region, item);
        }
        if (result == 1 || result == 2) {
            for (ZWContentRectEntry& e : m_services.contentRects[moved.content % kZWContentRectBuckets]) {
                if (e.content != moved.content) continue;
                e.rect = FindRectAtPoint(ItemPosition(*c), m_defaultRangeLow, m_defaultRangeHigh);
                e.region = c->region;
                if (result == 2) e.item = item;
                break;
            }
        }
    }
}
