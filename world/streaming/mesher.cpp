#include "world/streaming/mesher.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "app/core/engine_locks.h"
#include "app/core/world_axes.h"
#include "world/map.h"
#include "world/map_streaming.h"
#include "world/streaming/packfile_streaming.h"
#include "world/streaming/region_mesher_link.h"
#include "world/streaming/region_geometry.h"

ZWMesherModelServices g_ZWMesherModelServices = {};
ZWMesherPhysicsHooks g_ZWMesherPhysicsHooks = {};

namespace {

std::atomic<int32_t> g_reservedInstances{0};

// The system's count is read at most every 5 ms: reading it costs more than a small job.
uint64_t SystemFreeMemory() {
    static std::atomic<uint64_t> cached{0};
    static std::atomic<int64_t> readAt{0};
    const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    if (now - readAt.load(std::memory_order_relaxed) < 5000 && cached.load(std::memory_order_relaxed) != 0)
        return cached.load(std::memory_order_relaxed);
    const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    const uint64_t bytes = pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
    cached.store(bytes, std::memory_order_relaxed);
    readAt.store(now, std::memory_order_relaxed);
    return bytes;
}

void DeleteReserved(int32_t handle) {
    if (handle <= 0 || handle == kZWMesherMarkerHandle) return;
    if (g_ZWMesherModelServices.deleteInstance) g_ZWMesherModelServices.deleteInstance(handle);
    g_reservedInstances.fetch_sub(1);
}

Vec4 Normalised(const Vec4& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(l > 0.0f) || !std::isfinite(l)) return Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    return Vec4{v.x / l, v.y / l, v.z / l, 0.0f};
}

int32_t CategoryOf(int32_t kind, const Vec4& normal) {
    switch (kind) {
        case kZWJobTiledWall:
        case kZWJobWallQuad:
        case kZWJobOpeningWall:
        case kZWJobNothing:
            return kZWStatsWalls;
        case kZWJobTiledFloor:
        case kZWJobFloorQuad:
            return normal.z < 0.0f ? kZWStatsFloors : kZWStatsCeilings;  // a floor faces up, -z
        case kZWJobPanelGrid:
            return kZWStatsPanels;
        default:
            return kZWStatsOther;
    }
}

}  // namespace

ZWMesherJob::ZWMesherJob()
    : owner(nullptr), handle(0), ownerTag(0), kind(0), status(0), deferred(0), collisionOutput(0), category(0),
      statsKey(kZWMesherNoStatsKey), row(0), assets{}, assetCount(0), face{}, points{}, up{}, choices{}, pattern{}, rectFlags(0), flip(0),
      frameRow(0), frameAsset(0), topAsset(0), doors{}, regionAssets(nullptr), featureBoxes(nullptr),
      featureTag(0), callerWords{}, position{}, axis1{}, axis2{}, collision{}, boundsMin{}, boundsMax{} {}

ZWMesher::ZWMesher() : m_tasks("Mesher", kZWMesherJobCount, 1, 1) { m_stats.Init(); }

ZWMesher::~ZWMesher() {
    m_tasks.Wait();
    for (int32_t i = 0; i < kZWMesherJobCount; ++i) {
        ZWMesherJob& j = m_jobs[i];
        if (j.handle.load() == 0) continue;
        FreeCollisionOutput(j.collision);
        const int32_t h = j.handle.load();
        if (j.status.load() != kZWJobDone || h < 0) DeleteReserved(h);
    }
    FreeStats();
}

void ZWMesher::WaitForJobs() {
    FrameLockLetGo letGo;
    m_tasks.Wait();
}

int32_t ZWMesher::LiveReservedInstances() { return g_reservedInstances.load(); }

uint64_t ZWMesher::FreeMemory() const { return m_freeMemory ? m_freeMemory() : SystemFreeMemory(); }

int ZWMesher::GetAsset(int32_t row, uint32_t assetRef, ZWMesherAsset& out) const {
    out = ZWMesherAsset();
    if (assetRef == 0) return 0;
    if (m_assetSource) return m_assetSource(*this, row, assetRef, out);
    return packfiles.GetMesherAsset(row, assetRef, out);
}

namespace {
struct MapMesher {
    ZWMap* map;
    ZWMesher* mesher;
};
CriticalSection g_mapMesherLock;
MapMesher g_mapMeshers[8];
}  // namespace

ZWMesher* ZWGetMapMesher(ZWMap* map) {
    if (!map) return nullptr;
    ScopedLock lock(g_mapMesherLock);
    for (MapMesher& m : g_mapMeshers)
        if (m.map == map) return m.mesher;
    for (MapMesher& m : g_mapMeshers)
        if (!m.map) {
            m.map = map;
            m.mesher = new ZWMesher;
            m.mesher->packfiles.SetLock(&map->PackfileLock());
            return m.mesher;
        }
    return nullptr;
}

void ZWReleaseMapMesher(ZWMap* map) {
    ZWMesher* mesher = nullptr;
    {
        ScopedLock lock(g_mapMesherLock);
        for (MapMesher& m : g_mapMeshers)
            if (map && m.map == map) {
                mesher = m.mesher;
                m = MapMesher{};
            }
    }
    if (!mesher) return;
    // The region build's link must not keep a mesher that is gone.
    if (GetRegionMesher() == mesher) InstallRegionMesherLink(nullptr);
    delete mesher;
}

int32_t ZWMesherJobsInFlight() {
    ScopedLock lock(g_mapMesherLock);
    int32_t n = 0;
    for (MapMesher& m : g_mapMeshers)
        if (m.mesher) n += m.mesher->GetJobsInUse();
    return n;
}

void ZWRequeueAllDeferredJobs() {
    ScopedLock lock(g_mapMesherLock);
    for (MapMesher& m : g_mapMeshers)
        if (m.mesher) m.mesher->RequeueDeferredJobs();
}

namespace {
ZWPackfileTables* MapTables(ZWMap& map) {
    ZWMesher* m = ZWGetMapMesher(&map);
    return m ? &m->packfiles : nullptr;
}

void ReleaseWithMap(ZWMap& map) { ZWReleaseMapMesher(&map); }
}  // namespace

void InstallMesherServices() {
    g_ZWStreamingHooks.mapDestroyed = ReleaseWithMap;
    g_ZWPackfileServices.tables = MapTables;
    g_ZWPackfileServices.jobsInFlight = ZWMesherJobsInFlight;
    g_ZWPackfileServices.requeueDeferredJobs = ZWRequeueAllDeferredJobs;
}

ZWMesherJob* ZWMesher::GetJob(int32_t index) {
    return index >= 0 && index < kZWMesherJobCount ? &m_jobs[index] : nullptr;
}

int32_t ZWMesher::AllocJob(int32_t handle, int32_t kind) {
    if (handle <= 0) return -1;
    ScopedLock lock(m_poolLock);
    for (int32_t i = 0; i < kZWMesherJobCount; ++i) {
        ZWMesherJob& j = m_jobs[i];
        if (j.handle.load(std::memory_order_acquire) != 0) continue;
        j.status.store(kZWJobPending);
        j.deferred.store(0);
        j.kind = kind;
        j.handle.store(handle, std::memory_order_release);
        InterlockedIncrement(m_jobsInUse);
        return i;
    }
    return -1;
}

// One attempt: with the table full the submit is refused and the caller tries again on a later update, so the
// main thread never waits for a free instance.
int32_t ZWMesher::NewModelHandle() {
    if (!g_ZWMesherModelServices.createInstance) return 0;
    const int32_t h = g_ZWMesherModelServices.createInstance();
    if (h <= 0) return 0;
    g_reservedInstances.fetch_add(1);
    return h;
}

int32_t ZWMesher::Begin(int32_t handle, int32_t kind, uint32_t ownerTag, int32_t row, const uint32_t* assets,
                        int32_t assetCount) {
    const int32_t index = AllocJob(handle, kind);
    if (index < 0) {
        DeleteReserved(handle);
        return -1;
    }
    ZWMesherJob& j = m_jobs[index];
    j.ownerTag = ownerTag;
    j.row = row;
    j.assetCount = 0;
    std::memset(j.assets, 0, sizeof j.assets);
    if (assets)
        for (int32_t k = 0; k < assetCount && k < kZWMesherMaxAssets; ++k) j.assets[j.assetCount++] = assets[k];
    j.face = ZWMesherFace{};
    std::memset(j.points, 0, sizeof j.points);
    j.up = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    j.choices[0] = j.choices[1] = 0;
    j.pattern = ZWMesherPattern{};
    j.rectFlags = 0;
    j.flip = 0;
    j.frameRow = row;
    j.frameAsset = j.topAsset = 0;
    std::memset(j.doors, 0, sizeof j.doors);
    j.regionAssets = nullptr;
    j.featureBoxes = nullptr;
    j.featureTag = 0;
    j.callerWords[0] = j.callerWords[1] = 0;
    j.collisionOutput = handle == kZWMesherMarkerHandle && kind < kZWJobPlacement ? 1 : 0;
    j.collision = ZWMesherCollisionOutput{};
    j.position = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    j.axis1 = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    j.axis2 = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    j.boundsMin = Vec4{1e20f, 1e20f, 1e20f, 0.0f};
    j.boundsMax = Vec4{-1e20f, -1e20f, -1e20f, 0.0f};
    j.statsKey = CurrentStatsKey();
    j.owner = this;
    return index;
}

void ZWMesher::Queue(int32_t index) {
    ZWMesherJob& j = m_jobs[index];
    j.category = CategoryOf(j.kind, j.face.normal);
    m_tasks.Push(MesherJobTask, reinterpret_cast<uintptr_t>(&j));
}

namespace {
bool HasAsset(const uint32_t* assets, int32_t count) {
    if (!assets) return false;
    for (int32_t k = 0; k < count && k < kZWMesherMaxAssets; ++k)
        if (assets[k]) return true;
    return false;
}
}  // namespace

#define ZW_MESHER_BEGIN(KIND, ASSETS, COUNT)                                                   \
    const int32_t handle = m_collisionOutput ? kZWMesherMarkerHandle : NewModelHandle();      \
    if (handle <= 0) return 0;                                                                 \
    const int32_t index = Begin(handle, KIND, ownerTag, row, ASSETS, COUNT);                   \
    if (index < 0) return 0;                                                                   \
    ZWMesherJob& j = m_jobs[index]

int32_t ZWMesher::SubmitSegmentRunJob(uint32_t ownerTag, int32_t row, const uint32_t* assets, int32_t assetCount,
                                      const Vec4& start, const Vec4& end, const Vec4& previous, const Vec4& next,
                                      const Vec4& up, int32_t startCap, int32_t endCap,
                                      const ZWMesherRegionAssets* regionAssets,
                                      KLTArrayOf<ZWMesherFeatureBox>* featureBoxes, uint32_t featureTag) {
    if (!HasAsset(assets, assetCount)) return 0;
    ZW_MESHER_BEGIN(kZWJobSegmentRun, assets, assetCount < 4 ? assetCount : 4);
    j.points[0] = start;
    j.points[1] = end;
    j.points[2] = previous;
    j.points[3] = next;
    j.up = up;
    j.choices[0] = startCap;
    j.choices[1] = endCap;
    j.regionAssets = regionAssets;
    j.featureBoxes = featureBoxes;
    j.featureTag = featureTag;
    Queue(index);
    return handle;
}

int32_t ZWMesher::SubmitTiledWallJob(uint32_t ownerTag, int32_t row, const uint32_t* assets, int32_t assetCount,
                                     const ZWMesherFace& face, const ZWMesherPattern& pattern,
                                     const ZWMesherRegionAssets* regionAssets,
                                     KLTArrayOf<ZWMesherFeatureBox>* featureBoxes, uint32_t featureTag,
                                     uint32_t word0, uint32_t word1) {
    if (!HasAsset(assets, assetCount)) return 0;
    ZW_MESHER_BEGIN(kZWJobTiledWall, assets, assetCount);
    j.face = face;
    j.pattern = pattern;
    j.regionAssets = regionAssets;
    j.featureBoxes = featureBoxes;
    j.featureTag = featureTag;
    j.callerWords[0] = word0;
    j.callerWords[1] = word1;
    Queue(index);
    return handle;
}

int32_t ZWMesher::SubmitWallQuadJob(uint32_t ownerTag, int32_t row, uint32_t asset, const ZWMesherFace& face,
                                    uint32_t word0, uint32_t word1) {
    if (!asset) return 0;
    ZW_MESHER_BEGIN(kZWJobWallQuad, &asset, 1);
    j.face = face;
    j.callerWords[0] = word0;
    j.callerWords[1] = word1;
    Queue(index);
    return handle;
}

int32_t ZWMesher::SubmitOpeningWallJob(uint32_t ownerTag, int32_t row, const uint32_t* assets, int32_t assetCount,
                                       const ZWMesherFace& face, const Vec4& openingA, const Vec4& openingB,
                                       int32_t flip, int32_t frameRow, uint32_t frameAsset,
                                       const int32_t* doorHandles, int32_t doorCount, uint32_t topAsset,
                                       const ZWMesherPattern& pattern, const ZWMesherRegionAssets* regionAssets,
                                       uint32_t word0, uint32_t word1) {
    if (!HasAsset(assets, assetCount)) return 0;
    ZW_MESHER_BEGIN(kZWJobOpeningWall, assets, assetCount);
    j.face = face;
    j.points[0] = openingA;
    j.points[1] = openingB;
    j.flip = flip;
    j.frameRow = frameRow;
    j.frameAsset = frameAsset;
    j.topAsset = topAsset;
    if (doorHandles)
        for (int32_t k = 0; k < doorCount && k < kZWMesherMaxDoors; ++k) j.doors[k] = doorHandles[k];
    j.pattern = pattern;
    j.regionAssets = regionAssets;
    j.callerWords[0] = word0;
    j.callerWords[1] = word1;
    Queue(index);
    return handle;
}

int32_t ZWMesher::SubmitTiledFloorJob(uint32_t ownerTag, int32_t row, const uint32_t* assets, int32_t assetCount,
                                      const ZWMesherFace& face, const ZWMesherPattern& pattern, uint32_t rectFlags,
                                      const ZWMesherRegionAssets* regionAssets, uint32_t word0, uint32_t word1) {
    if (!HasAsset(assets, assetCount)) return 0;
    ZW_MESHER_BEGIN(kZWJobTiledFloor, assets, assetCount);
    j.face = face;
    j.pattern = pattern;
    j.rectFlags = rectFlags;
    j.regionAssets = regionAssets;
    j.callerWords[0] = word0;
    j.callerWords[1] = word1;
    Queue(index);
    return handle;
}

int32_t ZWMesher::SubmitFloorQuadJob(uint32_t ownerTag, int32_t row, uint32_t asset, const ZWMesherFace& face,
                                     uint32_t word0, uint32_t word1) {
    if (!asset) return 0;
    ZW_MESHER_BEGIN(kZWJobFloorQuad, &asset, 1);
    j.face = face;
    j.callerWords[0] = word0;
    j.callerWords[1] = word1;
    Queue(index);
    return handle;
}

int32_t ZWMesher::SubmitPanelGridJob(uint32_t ownerTag, int32_t row, const uint32_t* assets, int32_t assetCount,
                                     const Vec4& a, const Vec4& b, const ZWMesherFace& face, int32_t halfBottom,
                                     int32_t halfTop, uint32_t word0, uint32_t word1) {
    if (!HasAsset(assets, assetCount)) return 0;
    ZW_MESHER_BEGIN(kZWJobPanelGrid, assets, assetCount < 10 ? assetCount : 10);
    j.points[0] = a;
    j.points[1] = b;
    j.face = face;
    j.choices[0] = halfBottom;
    j.choices[1] = halfTop;
    j.callerWords[0] = word0;
    j.callerWords[1] = word1;
    Queue(index);
    return handle;
}

#undef ZW_MESHER_BEGIN

int32_t ZWMesher::SubmitPlacementJob(uint32_t ownerTag, uint32_t reference, const Vec4& position, const Vec4& first,
                                     const Vec4& second, int32_t withWord, uint32_t word) {
    const int32_t kind = withWord ? kZWJobPlacementWord : kZWJobPlacement;
    const int32_t index = Begin(kZWMesherMarkerHandle, kind, ownerTag, 0, &reference, 1);
    if (index < 0) return 0;
    ZWMesherJob& j = m_jobs[index];
    j.points[0] = position;
    j.points[1] = first;
    j.points[2] = second;
    j.callerWords[0] = reference;
    j.callerWords[1] = word;
    Queue(index);
    return kZWMesherMarkerHandle;
}

void ZWMesher::PushJob(int32_t index) {
    if (index < 0 || index >= kZWMesherJobCount) return;
    m_jobs[index].owner = this;
    m_tasks.Push(MesherJobTask, reinterpret_cast<uintptr_t>(&m_jobs[index]));
}

void ZWMesher::RequeueDeferredJobs() {
    for (int32_t i = 0; i < kZWMesherJobCount; ++i) {
        ZWMesherJob& j = m_jobs[i];
        if (j.deferred.load() != 1 || j.status.load() != kZWJobPending || j.handle.load() == 0) continue;
        // Whoever clears the flag owns the held-back job (the abort takes them too).
        int32_t expected = 1;
        if (j.deferred.compare_exchange_strong(expected, 0)) PushJob(i);
    }
}

void MesherJobTask(int workerIndex, uintptr_t job) {
    ZWMesherJob* j = reinterpret_cast<ZWMesherJob*>(job);
    if (j && j->owner) j->owner->RunJob(*j, workerIndex);
}

// A job that ends without geometry gives its reserved instance back at once and keeps the negated handle, so a
// result that is never taken leaks nothing.
void ZWMesher::FinishEmpty(ZWMesherJob& job) {
    const int32_t h = job.handle.load();
    if (h > 0) {
        DeleteReserved(h);
        job.handle.store(-h);
    }
}

void ZWMesher::CancelJob(ZWMesherJob& job) {
    FinishEmpty(job);
    job.status.store(kZWJobCancelled, std::memory_order_release);
}

namespace {
CriticalSection g_sharedScratchLock;
}

void ZWMesher::RunJob(ZWMesherJob& job, int workerIndex) {
    if (m_abort.load()) {
        CancelJob(job);
        return;
    }
    if (FreeMemory() < kZWMesherMinFreeMemory) {
        job.deferred.store(1, std::memory_order_release);
        return;
    }
    // Workers 4 and 5 each own a scratch; a job run elsewhere (a waiting thread runs queued tasks itself) shares
    // the third under a lock.
    const int32_t scratchIndex = workerIndex == 4 ? 0 : workerIndex == 5 ? 1 : 2;
    if (scratchIndex == 2) g_sharedScratchLock.Enter();
    MesherScratch& scratch = *GetMesherScratch(scratchIndex);
    scratch.Reset();
    switch (job.kind) {
        case kZWJobSegmentRun: BuildSegmentRun(job, scratch); break;
        case kZWJobTiledWall: BuildTiledWall(job, scratch); break;
        case kZWJobWallQuad: BuildWallQuad(job); break;
        case kZWJobOpeningWall: BuildOpeningWall(job, scratch); break;
        case kZWJobTiledFloor: BuildTiledFloor(job, scratch); break;
        case kZWJobFloorQuad: BuildFloorQuad(job); break;
        case kZWJobPanelGrid: BuildPanelGrid(job, scratch); break;
        case kZWJobPlacement:
        case kZWJobPlacementWord: ComputePlacement(job); break;
        default: break;
    }
    scratch.Reset();
    if (scratchIndex == 2) g_sharedScratchLock.Leave();
    // A worker that built nothing negated the handle: the reserved instance goes back now.
    const int32_t h = job.handle.load();
    if (h < 0 && -h != kZWMesherMarkerHandle) DeleteReserved(-h);
    job.status.store(kZWJobDone, std::memory_order_release);
}

void ComputePlacement(ZWMesherJob& job) {
    job.position = job.points[0];
    job.axis1 = Normalised(job.points[1]);
    job.axis2 = Normalised(job.points[2]);
}

void ZWMesher::ReleaseJob(int32_t index) {
    if (index < 0 || index >= kZWMesherJobCount) return;
    ZWMesherJob& j = m_jobs[index];
    if (j.handle.load(std::memory_order_acquire) == 0 || j.status.load(std::memory_order_acquire) == kZWJobPending)
        return;
    if (j.collisionOutput) FreeCollisionOutput(j.collision);
    j.ownerTag = 0;
    j.handle.store(0, std::memory_order_release);
    // The abort is over once its jobs are drained.
    if (InterlockedDecrement(m_jobsInUse) == 0) m_abort.store(0);
}

void ZWMesher::DiscardJob(int32_t index) {
    ZWMesherJob* j = GetJob(index);
    if (!j || j->handle.load() == 0 || j->status.load(std::memory_order_acquire) == kZWJobPending) return;
    const int32_t h = j->handle.load();
    if (h > 0) {
        DeleteReserved(h);
        j->handle.store(-h);
    }
    ReleaseJob(index);
}

int32_t ZWMesher::FindFinishedJob() const {
    for (int32_t i = 0; i < kZWMesherJobCount; ++i)
        if (m_jobs[i].handle.load(std::memory_order_acquire) != 0 &&
            m_jobs[i].status.load(std::memory_order_acquire) != kZWJobPending)
            return i;
    return -1;
}

void ZWMesher::HandOverCollision(int32_t index) {
    ZWMesherJob* j = GetJob(index);
    if (!j || j->status.load(std::memory_order_acquire) != kZWJobDone) return;
    if (j->kind == kZWJobPlacement || j->kind == kZWJobPlacementWord) {
        if (g_ZWMesherPhysicsHooks.takePlacement)
            g_ZWMesherPhysicsHooks.takePlacement(j->ownerTag, j->kind, j->callerWords[0], j->callerWords[1]);
        return;
    }
    if (!j->collisionOutput) return;
    if (j->collision.vertexCount <= 0 || j->collision.indexCount <= 0) return;
    if (g_ZWMesherPhysicsHooks.takeCollision) g_ZWMesherPhysicsHooks.takeCollision(j->ownerTag, j->kind, j->collision);
}

void ZWMesher::RaiseAbort() {
    if (m_jobsInUse.load() == 0) return;
    m_abort.store(1);
    // Held-back jobs would wait for a requeue that the abort makes pointless: cancel them here.
    for (ZWMesherJob& j : m_jobs) {
        int32_t expected = 1;
        if (j.handle.load() != 0 && j.status.load() == kZWJobPending && j.deferred.compare_exchange_strong(expected, 0))
            CancelJob(j);
    }
}

// Statistics.

bool ZWMesher::StatsTableSound() {
    const int32_t n = m_stats.Count(), capacity = m_stats.capacity;
    if (m_stats.ElementSize() == sizeof(MesherRegionStats) && n >= 0 && n <= capacity && (n == 0 || m_stats.data))
        return true;
    if (!m_statsFaultReported)
        ConsolePrint("Mesher: the region statistics table is inconsistent (%d records, room for %d); statistics "
                     "stop\n", n, capacity);
    m_statsFaultReported = 1;
    m_currentStats = -1;
    return false;
}

void ZWMesher::SelectStats(int32_t key) {
    ScopedLock lock(m_statsLock);
    // A stale count would have the scan read past the block and the append grow to match it.
    if (!StatsTableSound()) return;
    int32_t found = -1, reusable = -1;
    for (int32_t i = 0; i < m_stats.Count(); ++i) {
        const MesherRegionStats* s = m_stats.At(i);
        if (s->key == key) {
            found = i;
            break;
        }
        if (reusable < 0 && s->key == -2) reusable = i;
    }
    if (found < 0) found = reusable;
    if (found < 0) {
        MesherRegionStats zero = {};
        found = m_stats.PushBack(zero);
        if (found < 0) {
            m_currentStats = -1;
            return;
        }
    }
    MesherRegionStats* s = m_stats.At(found);
    *s = MesherRegionStats{};
    s->key = key;
    m_currentStats = found;
}

void ZWMesher::RemoveStats(int32_t key) {
    ScopedLock lock(m_statsLock);
    if (!StatsTableSound()) return;
    const int32_t n = m_stats.Count();
    for (int32_t i = 0; i < n; ++i) {
        MesherRegionStats* s = m_stats.At(i);
        if (s->key != key) continue;
        // The record goes out of use either way: nothing may count into it as the selected one.
        if (m_currentStats == i) m_currentStats = -1;
        if (i == n - 1) {
            m_stats.RemoveAt(i);
        } else {
            *s = MesherRegionStats{};
            s->key = -2;
        }
        return;
    }
}

int32_t ZWMesher::CurrentStatsKey() const {
    ScopedLock lock(m_statsLock);
    const MesherRegionStats* s = m_stats.At(m_currentStats);
    return s ? s->key : kZWMesherNoStatsKey;
}

void ZWMesher::AddStats(int32_t vertices, int32_t indices, int32_t vertexSize, int32_t category) {
    AddStatsFor(CurrentStatsKey(), vertices, indices, vertexSize, category);
}

void ZWMesher::AddStatsFor(int32_t key, int32_t vertices, int32_t indices, int32_t vertexSize, int32_t category) {
    if (key == kZWMesherNoStatsKey || key == -2) return;
    ScopedLock lock(m_statsLock);
    if (!StatsTableSound()) return;
    MesherRegionStats* s = nullptr;
    for (MesherRegionStats& r : m_stats)
        if (r.key == key) {
            s = &r;
            break;
        }
    if (!s) return;
    const int32_t vb = vertices * vertexSize, ib = indices * 2;
    s->vertices += vertices;
    s->indices += indices;
    s->vertexBytes += vb;
    s->indexBytes += ib;
    s->models += 1;
    switch (category) {
        case 4: s->bytesCategory4 += vb + ib; break;
        case 3: s->bytesCategory3 += vb + ib; break;
        case 1: s->bytesCategory1 += vb + ib; break;
        case 7: s->bytesCategory7 += vb + ib; break;
        default: s->bytesOther += vb + ib; break;
    }
}

MesherStatsSums ZWMesher::SumStats() const {
    MesherStatsSums sums = {};
    for (const MesherRegionStats& s : m_stats) {
        sums.models += s.models;
        sums.vertices += s.vertices;
        sums.indices += s.indices;
        sums.vertexBytes += s.vertexBytes;
        sums.indexBytes += s.indexBytes;
    }
    return sums;
}

int32_t ZWMesher::SumStatsColumn(int32_t category) const {
    int32_t sum = 0;
    for (const MesherRegionStats& s : m_stats) {
        switch (category) {
            case 4: sum += s.bytesCategory4; break;
            case 3: sum += s.bytesCategory3; break;
            case 1: sum += s.bytesCategory1; break;
            case 7: sum += s.bytesCategory7; break;
            default: sum += s.bytesOther; break;
        }
    }
    return sum;
}

void ZWMesher::FreeStats() {
    ScopedLock lock(m_statsLock);
    m_stats.Free();
    m_stats.Init();
    m_currentStats = -1;
    m_statsFaultReported = 0;
}

// Collision of placed models.

void FreeCollisionOutput(ZWMesherCollisionOutput& out) {
    EngineHeapFree(out.vertices);
    EngineHeapFree(out.indices);
    out = ZWMesherCollisionOutput{};
}

int MakeCollisionFromModelPart(int32_t part, ZWMesherCollisionOutput& out, int32_t handle, const Vec4* origin) {
    out = ZWMesherCollisionOutput{};
    auto read = g_ZWMesherModelServices.readGeometry;
    int32_t vertices = 0, indices = 0;
    Vec4 own = {};
    if (!read || handle <= 0 || !read(handle, part, nullptr, &vertices, nullptr, &indices, &own)) return 0;
    if (vertices <= 0 || indices <= 0) return 0;
    Vec4* positions = static_cast<Vec4*>(EngineHeapAlloc(size_t(vertices) * sizeof(Vec4)));
    uint32_t* strip = static_cast<uint32_t*>(EngineHeapAlloc(size_t(indices) * 4));
    out.vertices = static_cast<float*>(EngineHeapAlloc(size_t(vertices) * 12));
    out.indices = static_cast<uint32_t*>(EngineHeapAlloc(size_t(indices) * 4));
    int ok = positions && strip && out.vertices && out.indices &&
             read(handle, part, positions, &vertices, strip, &indices, &own);
    if (ok) {
        const Vec4 o = origin ? *origin : own;
        for (int32_t i = 0; i < vertices; ++i) {
            const Vec3 p = GameToPhysics(MakeVec3(positions[i].x - o.x, positions[i].y - o.y, positions[i].z - o.z));
            out.vertices[3 * i + 0] = p.x, out.vertices[3 * i + 1] = p.y, out.vertices[3 * i + 2] = p.z;
        }
        std::memcpy(out.indices, strip, size_t(indices) * 4);
        out.vertexCount = vertices;
        out.indexCount = indices;
    }
    EngineHeapFree(positions);
    EngineHeapFree(strip);
    if (!ok) FreeCollisionOutput(out);
    return ok ? 1 : 0;
}

int MakeCollisionFromModelInstance(ZWMesherCollisionOutput& out, int32_t handle, const Vec4* origin) {
    return MakeCollisionFromModelPart(-1, out, handle, origin);
}
