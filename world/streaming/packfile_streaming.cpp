#include "world/streaming/packfile_streaming.h"

#include <thread>

#include "app/core/console.h"
#include "app/core/thread.h"
#include "app/core/timeline.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "render/texture_table.h"
#include "world/regions/asset_set_hooks.h"
#include "world/streaming/asset_packfiles.h"
#include "world/streaming/bg_content_queue.h"
#include "world/streaming/region_packfiles.h"

ZWPackfileServicesTable g_ZWPackfileServices = {};

namespace {

ZWWantedRegionsFn g_wantedRegionsSource = nullptr;

// Packfile store access: the services' entries, else the map's packfile tables.
ZWPackfileTables* Tables(ZWMap& map) { return g_ZWPackfileServices.tables ? g_ZWPackfileServices.tables(map) : nullptr; }

int LoadOne(ZWMap& map, int row, int index) {
    if (g_ZWPackfileServices.loadPackfile) return g_ZWPackfileServices.loadPackfile(map, row, index);
    ZWPackfileTables* t = Tables(map);
    return t ? ZWMapLoadPackfile(map, *t, row, index) : 0;
}

void UnloadOne(ZWMap& map, int row, int index) {
    if (g_ZWPackfileServices.unloadPackfile) return g_ZWPackfileServices.unloadPackfile(map, row, index);
    if (ZWPackfileTables* t = Tables(map)) ZWMapUnloadPackfile(map, *t, row, index);
}

int IsLoaded(ZWMap& map, int row, int index) {
    if (g_ZWPackfileServices.isPackfileLoaded) return g_ZWPackfileServices.isPackfileLoaded(map, row, index);
    ZWPackfileTables* t = Tables(map);
    return t ? t->IsLoaded(row, index) : 0;
}

int RowEntryCount(ZWMap& map, int row) {
    if (g_ZWPackfileServices.rowEntryCount) return g_ZWPackfileServices.rowEntryCount(map, row);
    return Tables(map) ? ZWMapPackfileCount(map, row) : 0;
}

int HasPackfile(ZWMap& map, int row, int index) {
    if (g_ZWPackfileServices.hasPackfile) return g_ZWPackfileServices.hasPackfile(map, row, index);
    char name[kZWTextureNameLength];
    return ZWMapPackfileEntry(map, row, index, name, sizeof name, nullptr, nullptr);
}

void ForEachLoaded(ZWMap& map, void (*visit)(void*, uint32_t), void* user) {
    if (g_ZWPackfileServices.forEachLoadedPackfile) return g_ZWPackfileServices.forEachLoadedPackfile(map, visit, user);
    ZWPackfileTables* t = Tables(map);
    if (!t) return;
    for (int row = 0; row < kZWPackfileRows; ++row)
        for (int index = 0; index < t->RowCapacity(row) && index < kZWPackIndexesPerRow; ++index)
            if (t->IsLoaded(row, index)) visit(user, ZWPackfileKey(row, index));
}

int JobsInFlight() { return g_ZWPackfileServices.jobsInFlight ? g_ZWPackfileServices.jobsInFlight() : 0; }

uint64_t FreeMemory() {
    return g_ZWPackfileServices.freePhysicalMemory ? g_ZWPackfileServices.freePhysicalMemory() : FreePhysicalMemory();
}

int32_t LoadTexture(const char* name) {
    if (g_ZWPackfileServices.loadTexture) return g_ZWPackfileServices.loadTexture(name);
    return KLTextureManager::LoadTexture(name, nullptr, 0);
}

void ReleaseTexture(int32_t handle) {
    if (handle <= 0) return;
    if (g_ZWPackfileServices.releaseTexture) return g_ZWPackfileServices.releaseTexture(handle);
    KLTextureManager::ReleaseTexture(handle);
}

void ClearWorldUse(int32_t handle) {
    if (handle <= 0) return;
    if (g_ZWPackfileServices.clearTextureWorldUse) return g_ZWPackfileServices.clearTextureWorldUse(handle);
    if (KLTextureEntry* e = KLTextureManager::GetEntry(handle)) e->flags &= ~kZWTextureWorldUse;
}

int KeyArea(int32_t key) { return int(uint32_t(key) >> 16); }
int KeyRegion(int32_t key) { return int(uint32_t(key) & 0xFFFF) - 1; }

bool ListHas(const int32_t* list, int n, int32_t value) {
    for (int i = 0; i < n; ++i)
        if (list[i] == value) return true;
    return false;
}

// The packfiles of one region: its asset list (asset group << 16 | asset) names the per-asset
// packfile of each asset (index asset + 1 of the group's row).
void AddRegionPackfiles(ZWMap& map, int r, PackfileSet& set) {
    const uint32_t* ids = nullptr;
    const int n = map.GetRegionAssetList(r, &ids);
    if (!map.GetRegion(r)) return;
    for (int i = 0; i < n; ++i) set.Add(ZWPackfileKey(int(ids[i] >> 16), int(ids[i] & 0xFFFF) + 1));
    if (g_ZWPackfileServices.addRegionPackfiles) g_ZWPackfileServices.addRegionPackfiles(map, r, set);
}

// A wanted packfile that the builder will never load: no packfile at the index, or its load failed.
bool IsSettled(ZWMap& map, uint32_t key) {
    const int row = int(key >> 16), index = int(key & 0xFFFF);
    if (IsLoaded(map, row, index) || map.m_streaming.failed.Has(key)) return true;
    return index >= RowEntryCount(map, row) || !HasPackfile(map, row, index);
}

void ReleaseEverything(ZWMap& map) {
    ZWPackfileStreamState& s = map.m_streaming;
    // Jobs read packfile assets; whatever the reset's abort left running ends first.
    for (int spins = 0; JobsInFlight() > 0; ++spins) {
        if (spins == 5000) ConsolePrint("ZWMap::Reset: waiting for %d mesher jobs before unloading packfiles\n", JobsInFlight());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ScopedLock lock(map.PackfileLock());
    PackfileSet& loaded = s.unload;
    loaded.Clear();
    ForEachLoaded(map, [](void* user, uint32_t key) { static_cast<PackfileSet*>(user)->Add(key); }, &loaded);
    for (int i = 0; i < loaded.Count(); ++i) {
        uint32_t key = loaded.entries.At(i)->key;
        UnloadOne(map, int(key >> 16), int(key & 0xFFFF));
    }
    loaded.Clear();
    // The items those unloads released get their models from the next play's start, not from a packfile's return.
    ZWForgetPackfileContent(map);
    for (int i = 0; i < s.loadedTextures.Count(); ++i) ReleaseTexture(s.loadedTextures.At(i)->handle);
    for (int i = 0; i < s.textureReleases.Count(); ++i) ReleaseTexture(*s.textureReleases.At(i));
    s.loadedTextures.Clear();
    s.textureReleases.Clear();
    s.failed.Clear();
    s.texturesHandedOver = 0;
    s.unloadPending.store(0);
}

void StreamingPhase(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    if (!map || map->GetCurrentArea() < 0) return;
    int32_t regions[kZWResidentRegionMax];
    int n = CollectWantedRegions(*map, regions, kZWResidentRegionMax);
    map->UpdatePackfiles(n, regions);
}

void PlayResetStep(void*) {
    if (ZWMap* map = GetLiveMap()) map->UpdatePackfiles(0, nullptr);
}

}  // namespace

void DropResidentRegion(ZWMap& map, int region) {
    ZWPackfileStreamState& s = map.m_streaming;
    const int32_t key = ZWRegionKey(map.GetCurrentArea(), region);
    int n = 0;
    for (int i = 0; i < s.residentCount; ++i)
        if (s.residentKeys[i] != key) s.residentKeys[n++] = s.residentKeys[i];
    s.residentCount = n;
}

void SetWantedRegionsSource(ZWWantedRegionsFn source) { g_wantedRegionsSource = source; }

int CollectWantedRegions(ZWMap& map, int32_t* out, int max) {
    if (!out || max <= 0) return 0;
    if (g_wantedRegionsSource) {
        int n = g_wantedRegionsSource(map, out, max);
        return n < 0 ? 0 : (n > max ? max : n);
    }
    int n = 0;
    for (int r = 0; r < map.GetRegionCount() && n < max; ++r) out[n++] = r;
    return n;
}

void ZWMap::UpdatePackfiles(int count, const int32_t* regions) {
    ZWPackfileStreamState& s = m_streaming;
    s.updateCounter.fetch_add(1);
    CriticalSection& lock = PackfileLock();
    if (!lock.TryEnter()) return;

    ThreadTimeline::Mark("UpdatePackfiles2.1");
    for (int i = s.texturesHandedOver; i < s.loadedTextures.Count(); ++i) ClearWorldUse(s.loadedTextures.At(i)->handle);
    s.texturesHandedOver = s.loadedTextures.Count();

    // The new resident set: the region being built, the explicit regions, then as many wanted
    // regions as the list holds. Wanted regions beyond it stay out until others leave.
    ThreadTimeline::Mark("UpdatePackfiles1");
    const int area = m_currentArea;
    const int32_t keptKey = g_ZWStreamingHooks.buildingRegionKey ? g_ZWStreamingHooks.buildingRegionKey(*this) : kZWRegionKeyNone;
    int32_t reserved[kZWResidentRegionMax];
    int reservedCount = 0;
    if (keptKey != kZWRegionKeyNone && KeyArea(keptKey) == area) reserved[reservedCount++] = keptKey;
    for (int i = 0; i < s.explicitRegions.Count() && reservedCount < kZWResidentRegionMax; ++i) {
        int r = *s.explicitRegions.At(i);
        int32_t key = ZWRegionKey(area, r);
        if (GetRegion(r) && !ListHas(reserved, reservedCount, key)) reserved[reservedCount++] = key;
    }
    int32_t wanted[kZWResidentRegionMax];
    int wantedCount = 0, dropped = 0, used = reservedCount;
    for (int i = 0; regions && i < count; ++i) {
        int r = regions[i];
        int32_t key = ZWRegionKey(area, r);
        if (r < -1 || r >= m_regionCount || ListHas(wanted, wantedCount, key)) continue;
        const bool inReserved = ListHas(reserved, reservedCount, key);
        if (!inReserved && used >= kZWResidentRegionMax) {
            ++dropped;
            continue;
        }
        wanted[wantedCount++] = key;
        if (!inReserved) ++used;
    }
    if (dropped && dropped != s.droppedWanted)
        ConsolePrint("ZWMap::UpdatePackfiles: %d wanted regions left out; at most %d are resident\n", dropped,
                     kZWResidentRegionMax);
    s.droppedWanted = dropped;

    for (int i = 0; i < s.residentCount; ++i) {
        int32_t key = s.residentKeys[i];
        ZWRegion* region = KeyArea(key) == area ? GetRegion(KeyRegion(key)) : nullptr;
        if (region && !ListHas(wanted, wantedCount, key)) region->newlyWanted = 0;
    }
    for (int i = 0; i < wantedCount; ++i)
        if (!ListHas(s.residentKeys, s.residentCount, wanted[i])) GetRegion(KeyRegion(wanted[i]))->newlyWanted = 1;
    for (int i = 0; i < s.residentCount; ++i) {
        int32_t key = s.residentKeys[i];
        ZWRegion* region = KeyArea(key) == area ? GetRegion(KeyRegion(key)) : nullptr;
        if (region && !ListHas(wanted, wantedCount, key)) region->state = 0;
    }
    for (int i = 0; i < wantedCount; ++i) GetRegion(KeyRegion(wanted[i]))->state = 1;

    // Released: resident, not wanted, not explicit. The region whose models are being created stays
    // until its creation ends. Keys of another area went with the area change.
    ThreadTimeline::Mark("UpdatePackfiles2.2");
    int32_t before[kZWResidentRegionMax];
    const int beforeCount = s.residentCount;
    for (int i = 0; i < beforeCount; ++i) before[i] = s.residentKeys[i];
    for (int i = 0; i < beforeCount; ++i) {
        int32_t key = before[i];
        if (ListHas(wanted, wantedCount, key) || ListHas(reserved, reservedCount, key)) continue;
        if (KeyArea(key) != area || !GetRegion(KeyRegion(key))) continue;
        // The region leaves play: its background-created items go with it (the player's kept).
        GetBGContentQueue().CancelRegion(*this, KeyRegion(key));
        ReleaseRegion(KeyRegion(key));
    }

    ThreadTimeline::Mark("UpdatePackfiles2.3");
    int n = 0;
    for (int i = 0; i < wantedCount; ++i) s.residentKeys[n++] = wanted[i];
    for (int i = 0; i < reservedCount; ++i)
        if (!ListHas(s.residentKeys, n, reserved[i])) s.residentKeys[n++] = reserved[i];
    s.residentCount = n;

    // Every resident region's packfiles are wanted, so an unload pass never takes those of an
    // explicit region or of the one being built.
    ThreadTimeline::Mark("UpdatePackfiles2.4");
    int32_t residentRegions[kZWResidentRegionMax];
    const int residentRegionCount = count > 0 ? n : 0;
    for (int i = 0; i < residentRegionCount; ++i) residentRegions[i] = KeyRegion(s.residentKeys[i]);
    BuildWantedPackfileSet(residentRegionCount, residentRegions);
    if (g_ZWAssetSetHooks.updateAssetPacks) g_ZWAssetSetHooks.updateAssetPacks(*this, ZWWantedAssetSet(*this));

    // Unused packfiles go after a long idle spell or sooner when memory is short, and never while
    // mesher jobs that read packfile assets are in flight.
    ThreadTimeline::Mark("UpdatePackfiles2.5");
    const uint64_t freeMemory = FreeMemory();
    const int32_t passes = s.passesSinceLoad.load();
    const bool idle = passes > s.idlePassThreshold;
    const bool short_ = freeMemory < s.memoryThreshold && passes > s.idlePassThreshold / 10;
    if ((idle || short_) && JobsInFlight() == 0) {
        s.unloadPending.store(1);
        CollectUnusedPackfiles();
        for (int i = 0; i < s.unload.Count(); ++i) {
            uint32_t key = s.unload.entries.At(i)->key;
            if (!s.wanted.Has(key)) UnloadOne(*this, int(key >> 16), int(key & 0xFFFF));
        }
        s.unload.Clear();
        for (int i = 0; i < s.textureReleases.Count(); ++i) ReleaseTexture(*s.textureReleases.At(i));
        s.textureReleases.Clear();
        s.unloadPending.store(0);
    }

    ThreadTimeline::Mark("UpdatePackfiles4");
    const int32_t building = keptKey != kZWRegionKeyNone && KeyArea(keptKey) == area ? KeyRegion(keptKey) : kZWRegionKeyNone;
    // Waiting wanted regions: their packfiles are wanted through the wanted-asset set, in priority order.
    for (int i = 0; i < wantedCount; ++i) {
        const int r = KeyRegion(wanted[i]);
        ZWRegion* region = GetRegion(r);
        if (!region->loaded && r != building && !IsRegionPackSetReady(r)) g_ZWPackfilesComplete.store(0);
        RemoveExplicitRegion(r);
    }
    for (int i = 0; i < s.explicitRegions.Count(); ++i) {
        const int r = *s.explicitRegions.At(i);
        ZWRegion* region = GetRegion(r);
        if (region && !region->loaded && r != building) RequestRegionPackfiles(r);
    }
    ThreadTimeline::Mark("UpdatePackfiles8");
    lock.Leave();
}

void ZWMap::BuildWantedPackfileSet(int count, const int32_t* regions) {
    ZWPackfileStreamState& s = m_streaming;
    CriticalSection& lock = PackfileLock();
    lock.Enter();
    s.wanted.Clear();
    s.wantedTextures.Clear();
    // The assets that must stay loaded (and the lightmap files of the regions it takes in); their
    // packfiles are asked for in the set's sorted order.
    BuildWantedAssetSet(count, regions);
    if (count > 0 && regions) {
        for (uint32_t key : s.basePackfiles) s.wanted.Add(key);
        if (g_ZWPackfileServices.addMapPackfiles) g_ZWPackfileServices.addMapPackfiles(*this, s.wanted);
        for (uint32_t key : s.extraPackfiles) s.wanted.Add(key);
        const KLTArrayOf<uint32_t>& refs = m_staging.assetRefList;
        for (int k = 0; k + 1 < refs.Count(); k += 2) {
            const uint32_t id = *refs.At(k);
            s.wanted.Add(ZWPackfileKey(int(id >> 16), int(id & 0xFFFF) + 1));
        }
        for (int i = 0; i < count; ++i) {
            if (g_ZWPackfileServices.addRegionPackfiles) g_ZWPackfileServices.addRegionPackfiles(*this, regions[i], s.wanted);
            if (g_ZWPackfileServices.addRegionTextures) g_ZWPackfileServices.addRegionTextures(*this, regions[i], s.wantedTextures);
        }
    }
    lock.Leave();
}

void ZWMap::RequestRegionPackfiles(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    ScopedLock lock(PackfileLock());
    AddRegionPackfiles(*this, r, m_streaming.wanted);
    if (!IsRegionPackSetReady(r)) g_ZWPackfilesComplete.store(0);
}

void ZWMap::CollectUnusedPackfiles() {
    ZWPackfileStreamState& s = m_streaming;
    ScopedLock lock(PackfileLock());
    struct Visit {
        ZWPackfileStreamState* s;
    } v{&s};
    ForEachLoaded(*this, [](void* user, uint32_t key) {
        ZWPackfileStreamState& st = *static_cast<Visit*>(user)->s;
        if (!st.wanted.Has(key)) st.unload.Add(key);
    }, &v);
    for (int i = s.loadedTextures.Count() - 1; i >= 0; --i) {
        const TextureRequest* t = s.loadedTextures.At(i);
        if (s.wantedTextures.Find(t->key) >= 0) continue;
        if (t->handle > 0) s.textureReleases.PushBack(t->handle);
        s.loadedTextures.RemoveAt(i);
    }
    if (s.texturesHandedOver > s.loadedTextures.Count()) s.texturesHandedOver = s.loadedTextures.Count();
    // A failed load is tried again once its packfile is wanted anew.
    for (int i = s.failed.Count() - 1; i >= 0; --i)
        if (!s.wanted.Has(s.failed.entries.At(i)->key)) {
            PackfileSet kept = {};
            for (int k = 0; k < s.failed.Count(); ++k)
                if (s.wanted.Has(s.failed.entries.At(k)->key)) kept.Add(s.failed.entries.At(k)->key);
            s.failed.Clear();
            s.failed.Merge(kept);
            kept.Free();
            break;
        }
}

void ZWMap::UpdatePackfileLoads() {
    ZWPackfileStreamState& s = m_streaming;
    if (g_ZWPackfileServices.requeueDeferredJobs) g_ZWPackfileServices.requeueDeferredJobs();
    CriticalSection& lock = PackfileLock();
    lock.Enter();
    s.passWanted.Clear();
    s.passWanted.Merge(s.wanted);
    s.passTextures.Clear();
    s.passTextures.Merge(s.wantedTextures);
    lock.Leave();

    s.passesSinceLoad.fetch_add(1);
    if (s.unloadPending.load()) return;

    int32_t outstanding = 0;
    for (int i = 0; i < s.passWanted.Count(); ++i) {
        uint32_t key = s.passWanted.entries.At(i)->key;
        if (!IsLoaded(*this, int(key >> 16), int(key & 0xFFFF))) ++outstanding;
    }
    g_ZWOutstandingPackfileLoads.store(outstanding);

    const uint64_t half = s.memoryThreshold / 2;
    uint64_t freeMemory = FreeMemory();
    if (freeMemory > half) s.flags.fetch_and(~kZWStreamMemoryShort);
    s.flags.fetch_and(~kZWStreamPassBit);

    bool stop = false;
    for (int i = 0; i < s.passWanted.Count() && !stop; ++i) {
        const uint32_t key = s.passWanted.entries.At(i)->key;
        const int row = int(key >> 16), index = int(key & 0xFFFF);
        if (IsLoaded(*this, row, index)) continue;
        bool failedBefore;
        {
            ScopedLock guard(lock);
            failedBefore = s.failed.Has(key);
        }
        if (failedBefore || index >= RowEntryCount(*this, row) || !HasPackfile(*this, row, index)) {
            g_ZWOutstandingPackfileLoads.fetch_sub(1);
            continue;
        }
        if (s.unloadPending.load()) return;
        if (freeMemory < half) {
            s.flags.fetch_or(kZWStreamMemoryShort);
            stop = true;
            break;
        }
        s.flags.fetch_and(~kZWStreamMemoryShort);
        if (LoadOne(*this, row, index)) {
            LoadAssetItemTextures(row, index);
        } else {
            ScopedLock guard(lock);
            s.failed.Add(key);
        }
        s.passesSinceLoad.store(0);
        if (g_ZWOutstandingPackfileLoads.fetch_sub(1) == 1) g_ZWPackfilesComplete.store(1);
        freeMemory = FreeMemory();
    }

    for (int i = 0; i < s.passTextures.Count() && !stop; ++i) {
        const TextureRequest* t = s.passTextures.At(i);
        {
            ScopedLock guard(lock);
            if (s.loadedTextures.Find(t->key) >= 0) continue;
        }
        if (s.unloadPending.load()) return;
        if (freeMemory < half) {
            s.flags.fetch_or(kZWStreamMemoryShort);
            break;
        }
        // A texture that does not load is listed with handle 0, so it is not asked for every pass.
        int32_t handle = LoadTexture(t->name);
        {
            ScopedLock guard(lock);
            s.loadedTextures.FindOrAdd(t->name, t->key, handle > 0 ? handle : 0);
        }
        freeMemory = FreeMemory();
    }

    if (FreeMemory() > kZWLowMemoryBytes) s.flags.fetch_and(~kZWStreamLowMemory);
    else s.flags.fetch_or(kZWStreamLowMemory);
}

int InstallPackfileStreaming() {
    g_ZWStreamingHooks.releaseAllPackfiles = ReleaseEverything;
    g_ZWStreamingHooks.regionUnloaded = DropResidentRegion;
    g_ZWRegionStagingHooks.assetPackSettled = [](ZWMap& map, uint32_t id) {
        return IsSettled(map, ZWPackfileKey(int(id >> 16), int(id & 0xFFFF) + 1)) ? 1 : 0;
    };

    int ok = RegisterGamePhaseHook(kPhaseUpdateRegions, StreamingPhase, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, PlayResetStep, nullptr);
    return ok;
}

void UninstallPackfileStreaming() {
    UnregisterGamePhaseHook(kPhaseUpdateRegions, StreamingPhase, nullptr);
    UnregisterGameFlowStep(kStepsResetPlaySession, PlayResetStep, nullptr);
    g_ZWStreamingHooks.releaseAllPackfiles = nullptr;
    g_ZWStreamingHooks.regionUnloaded = nullptr;
    g_ZWRegionStagingHooks.assetPackSettled = nullptr;
}
