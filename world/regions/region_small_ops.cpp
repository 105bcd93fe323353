#include "world/regions/region_small_ops.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/core/engine_heap.h"
#include "app/core/job_ring.h"
#include "world/map_records.h"
#include "world/map.h"
#include "world/regions/region_kinds.h"

ZWEnvProbeOpsTable g_ZWEnvProbeOps = {};
void (*g_ZWRegionScriptUpdate)(float ticks, int count, const int32_t* regions, int flag) = nullptr;

namespace {

// Model entries from 9 on hold bounds: centre in words 0..2, extents in words 4..6.
constexpr int kBoundsEntryBase = 9;
// A thin rectangle's thin axis reaches this many thicknesses past its exposed side.
constexpr float kThinReach = 19.0f;
constexpr uint32_t kRectThin = 0x2u;
constexpr uint32_t kRectBorderShift = 8;
constexpr uint32_t kEntry456Size = 456;

// Appends n elements of the array's element size copied from src; the previous count, -1 on failure.
int AppendCounted(KLTArray& list, KLTArrayOf<int32_t>& counts, uint32_t elementSize, const void* src, int n) {
    if (n <= 0 || !src) return -1;
    if (list.ElementSize() == 0) list.Init(elementSize);
    if (list.ElementSize() != elementSize || list.count < 0) return -1;
    const int previous = list.count;
    if (previous == 0) counts.Clear();  // the counts describe the appends since the list was emptied
    void* dst = list.PushBackN(n);
    if (!dst) return -1;
    if (counts.PushBack(n) < 0) {
        list.Resize(previous);
        return -1;
    }
    std::memcpy(dst, src, size_t(n) * elementSize);
    return previous;
}

void CopyCut(char* dst, size_t room, const char* src) {
    if (room == 0) return;
    size_t n = src ? strnlen(src, room - 1) : 0;
    if (n) std::memcpy(dst, src, n);
    std::memset(dst + n, 0, room - n);
}

}  // namespace

void ZWMap::ReleaseRegionBuffers(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    region->collisionPoints.Free();
    region->collisionIndices.Free();
    region->collisionDescs.Free();
    region->batches.Free();
    region->batchCounts.Free();
    region->pointCounts.Free();
    region->indexCounts.Free();
    EngineHeapFree(region->extraBlock);
    region->extraBlock = nullptr;
    region->extraSize = 0;
}

int ZWMap::AppendRegionBatches(int r, const ZWRegionBatch* entries, int n) {
    ZWRegion* region = GetRegion(r);
    return region ? AppendCounted(region->batches, region->batchCounts, sizeof(ZWRegionBatch), entries, n) : -1;
}

int ZWMap::AppendRegionIndices(int r, const uint32_t* values, int n) {
    ZWRegion* region = GetRegion(r);
    return region ? AppendCounted(region->collisionIndices, region->indexCounts, sizeof(uint32_t), values, n) : -1;
}

int ZWMap::AppendRegionPoints(int r, const Vec3* points, int n) {
    ZWRegion* region = GetRegion(r);
    return region ? AppendCounted(region->collisionPoints, region->pointCounts, sizeof(Vec3), points, n) : -1;
}

int ZWMap::GetAssetBounds(int kind, int32_t reference, int index, Vec4& centre, Vec4& extents) {
    centre = {}, extents = {};
    const ZWAsset* asset = reference == -1 ? nullptr : GetAssetOfKind(kind, reference);
    const int slot = index + kBoundsEntryBase;
    if (!asset || index < 0 || slot >= kZWAssetParts || !asset->parts[slot]) return 0;
    float w[8];
    std::memcpy(w, asset->parts[slot]->words, sizeof w);
    centre = {w[0], w[1], w[2], 0.0f};
    extents = {w[4], w[5], w[6], 0.0f};
    return 1;
}

void ZWMap::ReleaseRegionLists(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    for (ZWRegion::OwnedArray& owned : region->ownedArrays) {
        EngineHeapFree(owned.data);
        owned = {};
    }
}

void ZWMap::ReleaseModelBatch(ZWBoundsItem& item) { item.FreeLists(); }

void ZWMap::ReleaseRegionModelBatches(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    for (int i = 0; i < region->boundsTree.Count(); ++i)
        if (ZWBoundsItem* item = region->boundsTree.At(i)) ReleaseModelBatch(*item);
    region->boundsTree.Free();
    region->boundsTree.Init();
}

namespace {

// A probe slot given back: destroyed when idle, else marked for deletion once its load ends.
void ReleaseProbeSlot(int slot) {
    if (slot < 1 || slot > kZWEnvProbeSlots) return;
    if (g_ZWEnvProbeOps.isBusy && g_ZWEnvProbeOps.isBusy(slot)) {
        if (g_ZWEnvProbeOps.markForDeletion) g_ZWEnvProbeOps.markForDeletion(slot);
    } else if (g_ZWEnvProbeOps.destroy) {
        g_ZWEnvProbeOps.destroy(slot);
    }
}

// The map and the uid whose cube map a bound slot's pending "Load Env Map" loads. Written before the callback is
// added and read when it runs (on the model builder's thread), each under the callback list's lock.
struct PendingProbeLoad {
    std::atomic<ZWMap*> map{nullptr};
    std::atomic<uint32_t> uid{0};
};
PendingProbeLoad s_probeLoads[kZWEnvProbeSlots + 1];

}  // namespace

void ZWMap::ReleaseRegionProbe(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    const int slot = region->probeSlot;
    region->probeSlot = 0;
    ReleaseProbeSlot(slot);
    for (int k = 0; k < region->cameras.Count(); ++k) {
        ZWCameraRecord* c = m_cameras.At(m_currentArea, *region->cameras.At(k));
        if (!c) continue;
        const uint32_t bound = c->fileWords[kZWProbeSlotWord];
        c->fileWords[kZWProbeSlotWord] = 0;
        if (bound < 1 || bound > uint32_t(kZWEnvProbeSlots)) continue;
        // A load still pending finds no map and only ends the probe's busy state.
        s_probeLoads[bound].map = nullptr;
        ReleaseProbeSlot(int(bound));
    }
}

int ZWMap::BindEnvProbe(ZWCameraRecord& record, int slot) {
    if (slot < 1 || slot > kZWEnvProbeSlots) return 0;
    uint32_t& bound = record.fileWords[kZWProbeSlotWord];
    if (bound != uint32_t(slot)) ReleaseProbeSlot(int(bound));
    bound = uint32_t(slot);
    const float position[4] = {record.position.x, record.position.y, record.position.z, record.position.w};
    if (g_ZWEnvProbeOps.holdsProbe && g_ZWEnvProbeOps.holdsProbe(slot) && g_ZWEnvProbeOps.place)
        g_ZWEnvProbeOps.place(slot, record.uid, position);
    return 1;
}

void ZWMap::BindRegionEnvProbes(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region || !g_ZWEnvProbeOps.create) return;
    for (int k = 0; k < region->cameras.Count(); ++k) {
        ZWCameraRecord* c = m_cameras.At(m_currentArea, *region->cameras.At(k));
        if (!c || !(c->words[0] & kZWProbeRecordFlag)) continue;
        const int slot = g_ZWEnvProbeOps.create();
        if (slot < 1 || slot > kZWEnvProbeSlots) return;  // no free probe is left
        BindEnvProbe(*c, slot);
        if (g_ZWEnvProbeOps.beginLoad) g_ZWEnvProbeOps.beginLoad(slot, r);
        s_probeLoads[slot].map = this;
        s_probeLoads[slot].uid = c->uid;
        if (!AddNamedCallback(kZWLoadEnvMapCallback, ZWLoadEnvMapCallback, uint32_t(slot)) && g_ZWEnvProbeOps.endLoad)
            g_ZWEnvProbeOps.endLoad(slot);
    }
}

int ZWLoadEnvMapCallback(const char*, uint32_t slot) {
    if (slot < 1 || slot > uint32_t(kZWEnvProbeSlots)) return 0;
    ZWMap* map = s_probeLoads[slot].map.exchange(nullptr);
    auto* request = map ? static_cast<ZWEnvMapRequest*>(EngineHeapAlloc(sizeof(ZWEnvMapRequest))) : nullptr;
    if (!request) {
        // The load cannot run: the probe is no longer busy.
        if (g_ZWEnvProbeOps.endLoad) g_ZWEnvProbeOps.endLoad(int(slot));
        return 0;
    }
    request->hash = s_probeLoads[slot].uid.load(), request->slot = int32_t(slot);
    map->LoadEnvMapTask(request);
    return 0;
}

int ZWFormatEnvMapName(char* out, size_t size, uint32_t hash) {
    if (!out || size == 0) return 0;
    int n = std::snprintf(out, size, "textures\\EnvMaps\\%x.dds", hash);
    if (n < 0 || size_t(n) >= size) {
        out[0] = 0;
        return 0;
    }
    return n;
}

void ZWMap::LoadEnvMapTask(ZWEnvMapRequest* request) {
    if (!request) return;
    const int slot = request->slot;
    char name[64];
    if (slot >= 1 && slot <= kZWEnvProbeSlots && ZWFormatEnvMapName(name, sizeof name, request->hash)) {
        CriticalSection& lock = PackfileLock();
        lock.Enter();
        if (g_ZWEnvProbeOps.holdsProbe && g_ZWEnvProbeOps.holdsProbe(slot) && g_ZWRegionModelOps.loadEnvMap)
            g_ZWRegionModelOps.loadEnvMap(name, slot);
        lock.Leave();
    }
    EngineHeapFree(request);
}

void LoadEnvProbeTask(void* argument) {
    auto* job = static_cast<ZWEnvProbeLoadJob*>(argument);
    if (!job) return;
    ZWMap* map = job->map;
    auto* request = static_cast<ZWEnvMapRequest*>(EngineHeapAlloc(sizeof(ZWEnvMapRequest)));
    if (request) request->hash = job->uid, request->slot = job->slot;
    const int slot = job->slot;
    EngineHeapFree(job);
    if (map && request) {
        map->LoadEnvMapTask(request);
    } else {
        if (request) EngineHeapFree(request);
        // The load cannot run: the probe is no longer busy.
        if (g_ZWEnvProbeOps.endLoad) g_ZWEnvProbeOps.endLoad(slot);
    }
}

void AssignEnvProbeToRecord(ZWContent& record, int index) {
    if (index < 1) return;
    if (record.envProbe) ReleaseRecordEnvProbe(record);
    record.envProbe = index;
    if (index > kZWEnvProbeSlots || !g_ZWEnvProbeOps.holdsProbe || !g_ZWEnvProbeOps.holdsProbe(index)) return;
    const float position[4] = {record.position.x, record.position.y, record.position.z, record.position.w};
    if (g_ZWEnvProbeOps.place) g_ZWEnvProbeOps.place(index, record.uid, position);
}

void ReleaseRecordEnvProbe(ZWContent& record) {
    const int slot = record.envProbe;
    record.envProbe = 0;
    if (slot < 1 || slot > kZWEnvProbeSlots) return;
    if (g_ZWEnvProbeOps.isBusy && g_ZWEnvProbeOps.isBusy(slot)) {
        if (g_ZWEnvProbeOps.markForDeletion) g_ZWEnvProbeOps.markForDeletion(slot);
    } else if (g_ZWEnvProbeOps.destroy) {
        g_ZWEnvProbeOps.destroy(slot);
    }
}

int ZWMap::LoadContentEnvProbe(int content, int region) {
    ZWContent* c = GetContent(content);
    if (!c || !(c->flags & kZWContentOwnsEnvProbe) || !g_ZWEnvProbeOps.create) return 0;
    const int index = g_ZWEnvProbeOps.create();
    AssignEnvProbeToRecord(*c, index);
    if (index < 1 || index > kZWEnvProbeSlots || !g_ZWEnvProbeOps.holdsProbe || !g_ZWEnvProbeOps.holdsProbe(index))
        return 0;
    // Without the task the load never runs, so the probe is not made busy.
    auto* job = static_cast<ZWEnvProbeLoadJob*>(EngineHeapAlloc(sizeof(ZWEnvProbeLoadJob)));
    if (!job) return index;
    job->map = this, job->uid = c->uid, job->slot = index;
    if (g_ZWEnvProbeOps.beginLoad) g_ZWEnvProbeOps.beginLoad(index, region);
    // A full queue: loaded here.
    if (!QueueBackgroundJob(LoadEnvProbeTask, job)) LoadEnvProbeTask(job);
    return index;
}

const char* ZWMap::GetEdgeReferenceName(int edge, int reference, char* out, size_t size) {
    if (!out || size == 0) return "None";
    CopyCut(out, size, "None");
    const ZWEdge* e = GetEdge(edge);
    if (!e || (reference != 0 && reference != 2)) return out;
    const uint32_t uid = e->words4[reference];
    if (uid == 0 || uid == 0xFFFFFFFFu) return out;
    const ZWDirtSetting* d = m_dirtSettings.At(FindIndexByUidAnyArea(kUidDirtSettings, uid));
    if (!d) return out;
    char name[17] = {};
    std::memcpy(name, &d->words[1], 16);  // the setting's 16-byte name follows its uid
    CopyCut(out, size, name);
    return out;
}

int ZWMap::CollectScriptRegions(int previous, int current, int32_t* out, int max) {
    if (!out || max <= 0 || current < 0) return 0;
    int n = 0;
    out[n++] = current;
    auto append = [&](int region) {
        if (region < 0 || n >= max) return;
        for (int k = 0; k < n; ++k)
            if (out[k] == region) return;
        const ZWRegion* rr = region < m_regionCount ? GetRegion(region) : nullptr;
        if (rr && rr->loaded) out[n++] = region;
    };
    const int examined = previous == current || previous == -1 ? 1 : 2;
    for (int k = 0; k < examined; ++k) {
        ZWRegion* region = GetRegion(k == 0 ? current : previous);
        if (!region || (k == 1 && previous < 0)) continue;
        for (int i = 0; i < region->edgeRefs.Count(); ++i) {
            const ZWEdge* e = GetEdge(int(uint32_t(*region->edgeRefs.At(i)) & kEdgeIndexMask));
            if (!e || e->assetRef == -1) continue;
            append(GetRectRegion(e->rectIndex));
            append(GetRectRegion(e->neighbourRect));
        }
    }
    return n;
}

void ZWMap::UpdateRegionScripts(float ticks, int previous, int current, int flag) {
    int32_t list[kZWScriptRegionsMax];
    const int n = CollectScriptRegions(previous, current, list, kZWScriptRegionsMax);
    if (n > 0 && g_ZWRegionScriptUpdate) g_ZWRegionScriptUpdate(ticks, n, list, flag);
}

int ZWRegion::GetListCount(ZWMap& map, int r) {
    ZWRegion* region = map.GetRegion(r);
    return region && region->list32.ElementSize() == 4 && region->list32.count > 0 ? region->list32.count : 0;
}

int32_t* ZWRegion::GetListEntry(ZWMap& map, int r, int i) {
    ZWRegion* region = map.GetRegion(r);
    return region && region->list32.ElementSize() == 4 ? static_cast<int32_t*>(region->list32.At(i)) : nullptr;
}

ZWConstraint* ZWMap::GetRegionListRecord(int r, int i) {
    const ZWRegion* region = GetRegion(r);
    const int32_t* index = region ? region->constraints.At(i) : nullptr;
    return index ? m_constraints.At(m_currentArea, *index) : nullptr;
}

ZWAreaItemKey* ZWMap::FindKeyedRecord(ZWAreaItem& record, uint32_t key) {
    return record.keys.At(record.keys.FindKey(key) - 1);
}

ZWAreaItemKey* ZWMap::FindOrAddKeyedRecord(ZWAreaItem& record, uint32_t key) {
    return record.keys.At(record.keys.FindOrAddKey(key));
}

void* ZWMap::GetEntry456(const KLTArray& array, int i) {
    return array.ElementSize() == kEntry456Size ? array.At(i) : nullptr;
}

ZWExtendedBox ZWRect::GetExtendedBox() const {
    ZWExtendedBox b = {MinX(), MaxX(), MinY(), MaxY(), top, base};
    if (!(flags & kRectThin)) return b;
    // The thin axis is the shorter one; it reaches out on each exposed side (both when the
    // borders say nothing).
    const bool alongX = b.maxX - b.minX <= b.maxY - b.minY;
    float& lo = alongX ? b.minX : b.minY;
    float& hi = alongX ? b.maxX : b.maxY;
    const int loSide = alongX ? 0 : 1, hiSide = alongX ? 2 : 3;
    const bool loOpen = flags >> (kRectBorderShift + loSide) & 1u;
    const bool hiOpen = flags >> (kRectBorderShift + hiSide) & 1u;
    const float reach = (hi - lo) * kThinReach;
    if (loOpen || !hiOpen) lo -= reach;
    if (hiOpen || !loOpen) hi += reach;
    return b;
}

int ZWRect::ContainsPointExtended(float x, float y) const {
    const ZWExtendedBox b = GetExtendedBox();
    return x >= b.minX && x <= b.maxX && y >= b.minY && y <= b.maxY ? 1 : 0;
}

void ZWMap::InitRegionRenderLists(ZWBoundsItem& item) {
    item.edges.Clear();
    item.contacts.Clear();
    for (auto& n : item.neighbours) n.Clear();
    for (auto& b : item.buckets) {
        b.Free();
        b.Init();
    }
    item.statics.Free();
    item.statics.Init();
}

void ZWMap::FillNamePair(void* record, size_t size, const char* name, const char* text) {
    if (!record || size == 0) return;
    char* bytes = static_cast<char*>(record);
    const size_t nameRoom = size < 64 ? size : 64;
    CopyCut(bytes, nameRoom, name);
    if (size > 64) CopyCut(bytes + 64, size - 64, text);
}

int CompareUnsigned(const void* a, const void* b) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : x > y ? 1 : 0;
}
