// Content items of the current area: access, add, delete (dense array, uid table 5 kept
// consistent), orientation, and the items play makes with their pool.
#include <cstring>

#include "app/core/console.h"
#include "world/map.h"

uint32_t g_ContentUidBase = 0;
uint32_t g_ContentUidCounter = 1;

namespace {
constexpr int kContentGranule = 16;
}

ZWContent* ZWMap::GetContent(int i) { return m_content.At(m_currentArea, i); }

int ZWMap::GetContentCount() {
    return m_currentArea >= 0 && m_currentArea < kZWMaxAreas ? m_content.count[m_currentArea] : 0;
}

ZWConnectedContent* ZWMap::GetConnectedContent(int i) { return m_connectedContent.At(m_currentArea, i); }

int ZWMap::GetContentIndex(const ZWContent* record) {
    if (m_currentArea < 0 || m_currentArea >= kZWMaxAreas || !record) return -1;
    const ZWContent* first = m_content.data[m_currentArea];
    if (!first) return -1;
    uintptr_t base = reinterpret_cast<uintptr_t>(first), at = reinterpret_cast<uintptr_t>(record);
    if (at < base) return -1;
    uintptr_t index = (at - base) / sizeof(ZWContent);
    return index < uintptr_t(m_content.count[m_currentArea]) ? int(index) : -1;
}

int ZWMap::GrowAreaContent() {
    if (m_currentArea < 0 || m_currentArea >= kZWMaxAreas) return 0;
    if (!m_content.GrowToCount(m_currentArea, kContentGranule)) {
        ConsolePrint("ZWMap::GrowAreaContent: out of memory for %d content items\n", m_content.count[m_currentArea]);
        return 0;
    }
    return 1;
}

namespace {

// An item set up as the editor adds one: its place and asset, no preset, no drop asset (file word 2), flash label 0
// (file word 31), the wet-bump block (str, spd, envMod, clr, flags, ttime in the kept values) with clr white.
void PlaceAsNew(ZWContent& item, const Vec4& orientationB, int32_t asset, uint32_t attributes, const Vec4& position,
                const Vec4& orientationA) {
    item.Init(orientationB, asset, 0, attributes, position, orientationA);
    item.lastWord = 0;
    item.words1[0] = 0xFFFFFFFFu;
    item.words1[1] = 0;
    item.fileValues[3] = 0xFFFFFFu;
}

}  // namespace

int ZWMap::AddContent(const Vec4& orientationB, int32_t asset, uint32_t attributes, const Vec4& position,
                      const Vec4& orientationA, int refresh) {
    if (m_currentArea < 0 || m_currentArea >= kZWMaxAreas) {
        ConsolePrint("ZWMap::AddContent: no current area\n");
        return -1;
    }
    ScopedWriteLock write(m_contentLock);
    int32_t& count = m_content.count[m_currentArea];
    ++count;
    if (!GrowAreaContent()) {
        --count;
        return -1;
    }
    int index = count - 1;
    ZWContent& item = m_content.data[m_currentArea][index];
    PlaceAsNew(item, orientationB, asset, attributes, position, orientationA);
    item.spawnState = kZWContentPlaced;
    if (refresh) ResolveLinks();
    return index;
}

void ZWMap::DeleteContent(int i, int refresh) {
    int count = GetContentCount();
    if (i < 0 || i >= count) {
        ConsolePrint("ZWMap::DeleteContent: item %d is outside 0..%d\n", i, count - 1);
        return;
    }
    ScopedWriteLock write(m_contentLock);
    ZWContent* items = m_content.data[m_currentArea];
    int last = count - 1;
    // Whoever holds the record lets go while its body is still there.
    if (QenMapGameHooks.contentRemoved) QenMapGameHooks.contentRemoved(items[i].uid, i, last);
    UidTableRemove(kUidContent, items[i].uid, items[last].uid);
    items[i].FreeOwnedBlocks();
    if (i != last) items[i].CopyFrom(items[last]);
    ZWContent& tail = items[last];
    tail.fixedPairs = {};
    tail.parts = {};
    tail.indexedValues = {};
    tail.tailBlock = nullptr;
    --m_content.count[m_currentArea];
    if (refresh) ResolveLinks();
}

ZWContent* ZWMap::SetContentTransform(const Vec4& orientationB, const Vec4& orientationA, ZWContent* item) {
    if (!item) return nullptr;
    item->orientationA = item->savedOrientationA = orientationA;
    item->orientationB = item->savedOrientationB = orientationB;
    return item;
}

uint32_t ZWMap::NewContentUid(int index) {
    uint32_t uid = g_ContentUidBase | g_ContentUidCounter;
    UidTableAdd(kUidContent, uid, index);
    ++g_ContentUidCounter;
    return uid;
}

int ZWMap::SpawnContentItem(int32_t asset, const Vec4& position, const Vec4& orientationA, const Vec4& orientationB,
                            bool* reused) {
    if (reused) *reused = false;
    const int count = GetContentCount();
    for (int i = 0; i < count; ++i) {
        ZWContent& item = m_content.data[m_currentArea][i];
        if (item.spawnState != kZWContentPooled || item.assetRef != asset) continue;
        // Placed anew as a new item would be, under the uid the item keeps in table 5.
        item.FreeOwnedBlocks();
        PlaceAsNew(item, orientationB, asset, 0, position, orientationA);
        item.variant = 0;
        item.selectionSet = 0;
        item.inventoryCount = 0;
        item.spawnState = kZWContentSpawned;
        if (reused) *reused = true;
        return i;
    }
    const int c = AddContent(orientationB, asset, 0, position, orientationA, 0);
    if (c < 0) return -1;
    ZWContent* item = GetContent(c);
    item->uid = NewContentUid(c);
    item->spawnState = kZWContentSpawned;
    return c;
}

uint32_t ZWMap::PoolSpawnedContent(int i) {
    ZWContent* c = GetContent(i);
    if (!c || c->spawnState != kZWContentSpawned) return 0;
    const uint32_t handle = RemoveContentFromMap(i);
    // Nothing of its play stays with it: not held, not hidden, not placed.
    c->flags &= kZWContentKeptFlags;
    c->modelInstance = 0;
    c->spawnState = kZWContentPooled;
    return int32_t(handle) > 0 ? handle : 0;
}

uint32_t ZWMap::RemoveContentFromMap(int i) {
    ZWContent* c = GetContent(i);
    if (!c) return 0;
    const uint32_t handle = c->modelInstance;
    ZWRegion::LockItems(*this);
    for (int r = kZWRegionMapWide; r < m_regionCount; ++r) {
        ZWRegion* region = GetRegion(r);
        if (!region) continue;
        if (int32_t(handle) > 0)
            if (const int entry = FindAreaItem(r, int32_t(handle)); entry >= 0) {
                RemoveObjectFromRegionTree(r, entry);
                if (ZWRegionItem* it = region->items.At(entry)) it->value = 0;
            }
        m_services.regionContentLock.Enter();
        for (int k = region->content.Count() - 1; k >= 0; --k)
            if (*region->content.At(k) == i) region->content.RemoveAt(k);
        m_services.regionContentLock.Leave();
    }
    m_regionItemLock.Leave();
    ForgetContentRect(i);
    c->region = kZWRegionNone;
    return int32_t(handle) > 0 ? handle : 0;
}

int ZWMap::PooledContentCount() {
    int pooled = 0;
    for (int i = 0; i < GetContentCount(); ++i) pooled += GetContent(i)->spawnState == kZWContentPooled;
    return pooled;
}
