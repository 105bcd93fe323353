// Region asset sets (the wanted-asset set and region readiness) and region staging on the map's
// staging worker.
#include "world/regions/region_staging.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

#include "app/core/console.h"
#include "app/core/hash.h"
#include "app/core/task.h"
#include "app/core/thread.h"
#include "app/core/timeline.h"
#include "world/map.h"
#include "world/regions/region_item_reader.h"
#include "world/regions/asset_set_hooks.h"
#include "world/regions/region_kinds.h"
#include "world/sections/map_data_store.h"

ZWRegionStagingHooksTable g_ZWRegionStagingHooks = {};

namespace {

constexpr uint32_t kContentMovesFlag = 0x08;  // content flag: filed with the moving objects
// Item kinds filed in pass 1 (static) and pass 2 (moving); content (6) is decided per item.
constexpr uint32_t kPass1Kinds = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 5) | (1u << 7) | (1u << 8) | (1u << 10);
constexpr uint32_t kPass2Kinds = (1u << 3) | (1u << 9);

int AssetCountOf(const ZWAssetGroup& g) { return g.assets.Count() > 0 ? g.assets.Count() : 0; }

const std::vector<ZWTextureEntry>* ExtrasOf(ZWMap& map, int group) {
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    return store && group >= 0 && group < kZWAssetGroups ? &store->textures[group] : nullptr;
}

// The name of the record an id names (asset or extra entry); null when there is none.
const char* RecordName(ZWMap& map, uint32_t id) {
    const int group = int(id >> 16), index = int(id & 0xFFFFu);
    const ZWAssetGroup* g = group < kZWAssetGroups ? map.GetAssetGroup(group) : nullptr;
    if (!g) return nullptr;
    const int assets = AssetCountOf(*g);
    if (index < assets) return g->GetAsset(index)->name;
    const std::vector<ZWTextureEntry>* extras = ExtrasOf(map, group);
    const size_t extra = size_t(index - assets);
    return extras && extra < extras->size() ? (*extras)[extra].path : nullptr;
}

bool LoadedBit(const ZWAssetGroup& g, int index) {
    const uint32_t* word = g.activeAssets.At(index / 32);
    return word && ((*word >> (index % 32)) & 1u);
}

void StagingTask(int, uintptr_t user) { reinterpret_cast<ZWMap*>(user)->RunRegionStagingJob(); }

}  // namespace

int IdBitSetAdd(IdBitSet& set, uint32_t id) {
    const int bit = IdBitSetBit(id);
    if (bit < 0) return 0;
    uint32_t& word = set.bits[bit >> 5];
    const uint32_t mask = 1u << (bit & 31);
    if (word & mask) return 0;
    if (set.inserted.PushBack(id) < 0) {
        ConsolePrint("IdBitSetAdd: out of memory; id %08x is left out\n", id);
        return 0;
    }
    word |= mask;
    ++set.count;
    return 1;
}

bool IdBitSetHas(const IdBitSet& set, uint32_t id) {
    const int bit = IdBitSetBit(id);
    return bit >= 0 && ((set.bits[bit >> 5] >> (bit & 31)) & 1u);
}

void IdBitSetClear(IdBitSet& set) {
    // The whole bitmap: a set may also have been filled bit by bit (a group selection).
    std::memset(set.bits, 0, sizeof set.bits);
    set.inserted.Clear();
    set.count = 0;
}

int IdBitSetAddList(IdBitSet& set, const uint32_t* ids, int count) {
    if (!ids || count <= 0) return 0;
    // Into an empty set the list's room is made in one step; duplicates and ids without a bit are
    // still left out.
    if (set.count == 0) set.inserted.Grow(count);
    int added = 0;
    for (int i = 0; i < count; ++i) added += IdBitSetAdd(set, ids[i]);
    return added;
}

IdBitSet& ZWWantedAssetSet(ZWMap& map) { return map.m_idSets[kZWWantedAssetSet]; }

void ZWFreeRegionStagingState(ZWRegionStagingState& state) {
    FreeTaskObject(state.tasks);
    state.tasks = nullptr;
    state.stagingRegion.store(-2);
    state.alwaysStreamed.Free();
    state.extraWantedIds.Free();
    state.assetRefList.Free();
    state.placements = {};
}

int ZWMap::GetRegionAssetList(int r, const uint32_t** out) {
    ZWRegion* region = GetRegion(r);
    if (out) *out = nullptr;
    if (!region) return 0;
    BuildRegionResources(r);
    if (out) *out = region->resourceIds.Count() > 0 ? region->resourceIds.At(0) : nullptr;
    return region->resourceIds.Count() > 0 ? region->resourceIds.Count() : 0;
}

int ZWMap::GetRegionFileHashList(int r, const uint32_t** out) {
    ZWRegion* region = GetRegion(r);
    if (out) *out = nullptr;
    if (!region) return 0;
    BuildRegionResources(r);
    const int n = region->lightmapNameHashes.Count() > 0 ? region->lightmapNameHashes.Count() : 0;
    if (out) *out = n ? region->lightmapNameHashes.At(0) : nullptr;
    return n;
}

void ZWMap::AddRegionAssetsToSet(int r, IdBitSet& set) {
    const uint32_t* ids = nullptr;
    const int n = GetRegionAssetList(r, &ids);
    IdBitSetAddList(set, ids, n);
}

void ZWMap::RequestRegionLightmaps(int r, TextureRequestList& list) {
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    BuildRegionResources(r);
    const uint32_t rectUid = r == kZWRegionMapWide ? 0u : FindLargestAreaRect(r);
    for (uint32_t n : region->lightmapNumbers) {
        char name[kZWTextureNameLength];
        if (!MakeLightmapName(rectUid, int(n) + 1, name, sizeof name)) continue;
        const uint32_t hash = HashFileName(name);
        if (list.Find(hash) < 0 && list.FindOrAdd(name, hash, 0) < 0)
            ConsolePrint("ZWMap::RequestRegionLightmaps: out of memory; %s is not requested\n", name);
    }
}

int ZWMap::IsRegionPackSetReady(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region) return 0;
    // The builder thread changes the loaded lists under the packfile lock.
    ScopedLock lock(PackfileLock());
    const uint32_t* ids = nullptr;
    const int n = GetRegionAssetList(r, &ids);
    for (int i = 0; i < n; ++i) {
        const uint32_t id = ids[i];
        const int group = int(id >> 16), index = int(id & 0xFFFFu);
        const ZWAssetGroup* g = group < kZWAssetGroups ? GetAssetGroup(group) : nullptr;
        if (g && LoadedBit(*g, index)) continue;
        const char* name = RecordName(*this, id);
        if (name && name[0] == '<') continue;
        // A pack that is absent or failed to load never holds the region back: the region streams
        // in without that asset instead of waiting for ever.
        if (g_ZWRegionStagingHooks.assetPackSettled) {
            if (g_ZWRegionStagingHooks.assetPackSettled(*this, id)) continue;
            return 0;
        }
        if (name) return 0;
    }
    for (uint32_t hash : region->lightmapNameHashes)
        if (m_streaming.loadedTextures.Find(hash) < 0) return 0;
    region->packSetLoaded = 1;
    // The ring refuses a region already queued or being built, and drops one when full; the
    // region is asked again at the next step while it is not loaded.
    if (g_ZWStreamingHooks.queueBuildRequest) g_ZWStreamingHooks.queueBuildRequest(*this, r);
    return 1;
}

void ZWMap::BuildWantedAssetSet(int count, const int32_t* regions) {
    const uint64_t start = ReadPerformanceCounter();
    IdBitSet& set = ZWWantedAssetSet(*this);
    ThreadTimeline::Mark("UpdatePackfiles5");
    IdBitSetClear(set);
    m_staging.assetRefList.Clear();
    ThreadTimeline::Mark("UpdatePackfiles6");
    if (count > 0 && regions) {
        if (m_services.packMode & 3u) {
            const ZWAssetGroup* g0 = GetAssetGroup(0);
            const std::vector<ZWTextureEntry>* extras = ExtrasOf(*this, 0);
            const int total = (g0 ? AssetCountOf(*g0) : 0) + (extras ? int(extras->size()) : 0);
            for (int i = 0; i < total && i < kZWIdSetGroupBits; ++i) IdBitSetAdd(set, uint32_t(i));
        }
        if (g_ZWAssetSetHooks.markMapWideAssetIds) g_ZWAssetSetHooks.markMapWideAssetIds(*this, set);
        AddGameWantedAssets(set);
        ThreadTimeline::Mark("UpdatePackfiles7");
        for (uint32_t id : m_staging.extraWantedIds) IdBitSetAdd(set, id);

        TextureRequestList& files = m_streaming.wantedTextures;
        auto include = [&](int r) {
            AddRegionAssetsToSet(r, set);
            AddGameRegionWantedAssets(r, set);
            RequestRegionLightmaps(r, files);
        };
        // The region whose models are being made has passed its readiness: it counts as ready.
        const int32_t buildingKey =
            g_ZWStreamingHooks.buildingRegionKey ? g_ZWStreamingHooks.buildingRegionKey(*this) : kZWRegionKeyNone;
        const int building = buildingKey != kZWRegionKeyNone && int(uint32_t(buildingKey) >> 16) == m_currentArea
                                 ? int(uint32_t(buildingKey) & 0xFFFFu) - 1
                                 : kZWRegionNone;
        const int focus = m_regionBuild.focusRegion;
        bool blocked = false, focusIncluded = false;
        for (int i = 0; i < count; ++i) {
            const int r = regions[i];
            const ZWRegion* region = GetRegion(r);
            if (!region) continue;
            const bool ready = region->packSetLoaded || r == building;
            // Up to the first region that is not ready every region comes in; after it only ready ones.
            if (blocked && !ready) continue;
            include(r);
            if (!ready) blocked = true;
            if (r == focus) focusIncluded = true;
        }
        for (int32_t r : m_staging.alwaysStreamed) {
            AddRegionAssetsToSet(r, set);
            RequestRegionLightmaps(r, files);
        }
        if (focus != kZWRegionNone && !focusIncluded && GetRegion(focus)) include(focus);
        for (uint32_t id : m_services.movedAssets) IdBitSetAdd(set, id);
        for (uint32_t id : set.inserted) {
            m_staging.assetRefList.PushBack(id);
            m_staging.assetRefList.PushBack(0u);
        }
        SortAssetRefList(m_staging.assetRefList);
    }
    m_staging.lastSetMicros = double(ReadPerformanceCounter() - start) * 1e6 / double(ReadPerformanceFrequency());
}

void ZWMap::FillRegionTreeObjects(int r, int pass) {
    ZWRegion* region = GetRegion(r);
    if (!region || (pass != 1 && pass != 2)) return;
    ZWRegionItemReader reader(*this);
    for (int i = 0; i < region->boundsTree.Count(); ++i) {
        ZWBoundsItem* cell = region->boundsTree.At(i);
        if (pass == 1) cell->statics.Clear();
        else
            for (KLTArrayOf<int32_t>& bucket : cell->buckets) bucket.Clear();
    }
    if (!g_ZWModelServices.getPlacement) return;
    const std::vector<ZWRegionStagingState::ItemPlacement>& taken = m_staging.placements;
    const bool staged = r == m_staging.stagingRegion.load(std::memory_order_acquire) &&
                        taken.size() == size_t(region->items.Count());
    for (int k = 0; k < region->items.Count(); ++k) {
        const ZWRegionItem* item = region->items.At(k);
        if (item->value <= 0) continue;
        const uint32_t handle = uint32_t(item->value);
        if (staged ? taken[size_t(k)].shape == 0
                   : g_ZWModelServices.isPublished && !g_ZWModelServices.isPublished(handle))
            continue;
        const uint32_t kind = item->flags & 0xFu;
        int itemPass = 0;
        if ((kPass1Kinds >> kind) & 1u) {
            itemPass = 1;
        } else if ((kPass2Kinds >> kind) & 1u) {
            itemPass = 2;
        } else if (kind == kContentKind) {
            const ZWContent* c = GetContent(int(item->user));
            const ZWAsset* asset = c ? GetAssetOfKind(5, c->assetRef) : nullptr;
            itemPass = asset && (asset->flags & 3u) == 1u && !(c->flags & kContentMovesFlag) ? 1 : 2;
        }
        if (itemPass != pass) continue;
        Vec3 a = {}, b = {};
        const int shape = staged ? taken[size_t(k)].shape : g_ZWModelServices.getPlacement(handle, a, b);
        if (staged) a = taken[size_t(k)].a, b = taken[size_t(k)].b;
        if (shape != 1 && shape != 2) continue;
        const float p[3] = {a.x, a.y, a.z}, q[3] = {b.x, b.y, b.z};
        for (int i = 0; i < region->boundsTree.Count(); ++i) {
            ZWBoundsItem* cell = region->boundsTree.At(i);
            bool meets = true;
            if (shape == 2) {
                for (int ax = 0; ax < 3 && meets; ++ax)
                    meets = p[ax] <= cell->centre[ax] + cell->half[ax] && q[ax] >= cell->centre[ax] - cell->half[ax];
            } else {
                float d2 = 0.0f;
                for (int ax = 0; ax < 3; ++ax) {
                    const float lo = cell->centre[ax] - cell->half[ax], hi = cell->centre[ax] + cell->half[ax];
                    const float g = p[ax] < lo ? lo - p[ax] : p[ax] > hi ? p[ax] - hi : 0.0f;
                    d2 += g * g;
                }
                meets = d2 <= b.x * b.x;
            }
            if (!meets) continue;
            KLTArrayOf<int32_t>& list = pass == 1 ? cell->statics : cell->buckets[handle % kZWBoundsBuckets];
            if (list.PushBack(k) < 0) ConsolePrint("ZWMap::FillRegionTreeObjects: out of memory in region %d\n", r);
        }
    }
}

void ZWMap::RunRegionStagingJob() {
    const int r = m_staging.stagingRegion.load(std::memory_order_acquire);
    ZWRegion* region = r < m_regionCount ? GetRegion(r) : nullptr;
    if (region) {
        BuildRegionBoundsTree(r);
        FillRegionTreeObjects(r, 1);
        FillRegionTreeObjects(r, 2);
        std::atomic_ref<uint32_t>(region->loaded).store(1, std::memory_order_release);
    }
    // The tree readers of the main thread pass over the region until here.
    m_staging.stagingRegion.store(kZWRegionNone, std::memory_order_release);
}

int ZWMap::StartRegionStaging(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region || r >= m_regionCount) return 0;
    FinishRegionStaging();
    if (!m_staging.tasks)
        if (void* block = NewTaskList()) m_staging.tasks = new (block) KSLTaskList("MesherStagingProcess", 1, 0, 1);
    std::atomic_ref<uint32_t>(region->loaded).store(0, std::memory_order_relaxed);
    std::vector<ZWRegionStagingState::ItemPlacement>& placements = m_staging.placements;
    placements.assign(size_t(region->items.Count()), {});
    for (int k = 0; k < region->items.Count() && g_ZWModelServices.getPlacement; ++k) {
        const ZWRegionItem* item = region->items.At(k);
        const uint32_t handle = item->value > 0 ? uint32_t(item->value) : 0u;
        if (!handle || (g_ZWModelServices.isPublished && !g_ZWModelServices.isPublished(handle))) continue;
        ZWRegionStagingState::ItemPlacement& p = placements[size_t(k)];
        p.shape = g_ZWModelServices.getPlacement(handle, p.a, p.b);
    }
    m_staging.stagingRegion.store(r, std::memory_order_release);
    if (!m_staging.tasks || !m_staging.tasks->TryPush(StagingTask, reinterpret_cast<uintptr_t>(this))) {
        ConsolePrint("ZWMap::StartRegionStaging: no staging worker; region %d is staged here\n", r);
        RunRegionStagingJob();
    }
    return 1;
}

int ZWMap::IsRegionStagingDone() const {
    return m_staging.stagingRegion.load(std::memory_order_acquire) == kZWRegionNone &&
           (!m_staging.tasks || m_staging.tasks->IsIdle());
}

void ZWMap::FinishRegionStaging() {
    if (m_staging.tasks) m_staging.tasks->Wait();
}

void ZWMap::ReleaseRegion(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    region->packSetLoaded = 0;
    region->releaseWord = 0;
    if (g_ZWStreamingHooks.cancelBuildRequests) g_ZWStreamingHooks.cancelBuildRequests(*this, r);
    UnloadRegion(r);
    ZWPackfileStreamState& s = m_streaming;
    const int32_t key = ZWRegionKey(m_currentArea, r);
    for (int i = 0; i < s.residentCount; ++i) {
        if (s.residentKeys[i] != key) continue;
        for (int j = i + 1; j < s.residentCount; ++j) s.residentKeys[j - 1] = s.residentKeys[j];
        --s.residentCount;
        break;
    }
}

void ZWMap::ReleaseAllRegions() { UnloadAllRegions(); }
