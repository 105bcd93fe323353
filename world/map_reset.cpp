// The map's reset into its starting state, the unload of every region, the builder thread's start and stop,
// camera slots and the registered character builds.
#include <cstring>

#include "app/core/console.h"
#include "app/core/engine_locks.h"
#include "world/map.h"
#include "world/uid_table.h"

extern ZWMap* g_ZWLiveMap;

ZWStreamingHooksTable g_ZWStreamingHooks = {};

namespace {

constexpr int kCameraSlotLimit = 15;
constexpr uint32_t kAreaLimitWord = 0x4000;
constexpr uint32_t kBuilderStackSize = 0x40000;
constexpr int32_t kBuilderThreadTag = 4;

// Empties what the streaming step and the builder hold; the builder may be between passes, so the
// lists change only under the packfile lock.
void ResetStreamingState(ZWMap& map) {
    ZWPackfileStreamState& s = map.m_streaming;
    // The release waits for mesher jobs outside the lock, which the jobs' asset reads may take.
    if (g_ZWStreamingHooks.releaseAllPackfiles) g_ZWStreamingHooks.releaseAllPackfiles(map);
    ScopedLock lock(map.PackfileLock());
    s.failed.Clear();
    s.texturesHandedOver = 0;
    s.droppedWanted = 0;
    s.unloadPending.store(0);
    s.residentCount = 0;
    std::memset(s.residentKeys, 0, sizeof s.residentKeys);
    s.explicitRegions.Clear();
    s.wanted.Clear();
    s.unload.Clear();
    s.wantedTextures.Clear();
    s.loadedTextures.Clear();
    s.textureReleases.Clear();
    s.basePackfiles.Clear();
    s.extraPackfiles.Clear();
    s.memoryThreshold = kZWDefaultMemoryThreshold;
    s.idlePassThreshold = kZWDefaultIdlePassThreshold;
    s.passesSinceLoad.store(0);
    s.flags.store(0);
    s.updateCounter.store(1);
    g_ZWOutstandingPackfileLoads.store(0);
}

}  // namespace

void ZWMap::Reset() {
    // The builder of a previous state ends its pass first (it loads outside the packfile lock), and
    // whatever that state was building ends: its jobs read the regions and packfiles released below.
    StopModelBuilder();
    if (g_ZWStreamingHooks.abortRegionModels) g_ZWStreamingHooks.abortRegionModels(*this);
    if (g_ZWStreamingHooks.resetModelCreation) g_ZWStreamingHooks.resetModelCreation(*this);
    m_services.buildingRegion = -1;
    FinishRegionStaging();
    m_staging.alwaysStreamed.Clear();
    m_staging.extraWantedIds.Clear();
    m_staging.assetRefList.Clear();
    ResetStreamingState(*this);
    // Every region of the previous state is released before the records go.
    UnloadAllRegions();

    m_mapLinkWords[0] = m_mapLinkWords[1] = -1;
    m_defaultHeight = -300.0f;
    m_pointHeightFlag = 0;
    m_wallMode = 0;
    m_resolveHold[0] = m_resolveHold[1] = 0;
    m_defaultRangeLow = m_defaultRangeHigh = 0.0f;
    m_currentArea = -1;
    UidTableSetArea(-1);
    m_areaWord = 0;
    m_regionCount = 0;
    m_soundGroupCount = 0;
    m_rectGrid.valid = 0;
    m_rectGrid.words.Clear();
    m_defaultCameraId = 0;
    m_activeCameraSlot = 0;
    ResetCameraIdBindings();
    ResetStreamingCount();
    m_pipeAssetsLooked = 0;
    m_pipeAssetRefs[0] = m_pipeAssetRefs[1] = -1;
    m_mapRegion.ResetLinks();
    ClearContents();
    if (!g_ZWLiveMap) g_ZWLiveMap = this;
    for (int a = 0; a < kZWMaxAreas; ++a) InitAreaRecord(a);

    // From area -1 the selection unloads the regions, resets the area records, makes area 0 current
    // (uid tables included) and rebuilds its edges.
    for (auto& bucket : m_services.contentRects) bucket.Clear();
    SelectArea(0);
    // The map's loaders and the start of play select the area they make live, which rebuilds its
    // edges and regions from the records read; after a reset no area is current, so they do.
    m_currentArea = -1;
    UidTableSetArea(-1);
    m_areaWord = 0;

    StartModelBuilder();
    for (int32_t& slot : m_defaultCameraSlots)
        if (slot <= 0) slot = AllocCameraSlot();
    if (g_ZWStreamingHooks.initCharacterMapData) g_ZWStreamingHooks.initCharacterMapData(*this);
    m_streaming.updateCounter.store(1);
}

void ZWMap::InitAreaRecord(int area) {
    ZWAreaHeader* h = area >= 0 && area < kZWMaxAreas ? &m_areaHeaders[area] : nullptr;
    if (!h) return;
    h->rebuild = 1;
    h->wallSegmentCount = 0;
    (void)kAreaLimitWord;  // the typed arrays carry their element sizes and limits
}

void ZWMap::UnloadAllRegions() {
    // A region on the staging worker is finished first: its tree goes with the rest.
    FinishRegionStaging();
    // No region stays present, so no door is handed to a region that goes next.
    for (int r = 0; r < m_regionCount; ++r) m_regions.At(r)->state = 0;
    for (int r = -1; r < m_regionCount; ++r) UnloadRegion(r);
}

int ZWMap::StartModelBuilder() {
    if (m_modelBuilder.thread) return 1;
    if (!g_ZWStreamingHooks.builderThreadMain) return 0;
    m_modelBuilder.stop.store(0);
    while (m_modelBuilder.wake.TryWait()) {
    }
    NamedThreadDesc desc = {0, "CreateModelThread", kBuilderThreadTag, kBuilderStackSize, this,
                            g_ZWStreamingHooks.builderThreadMain, kThreadPriorityNormal};
    m_modelBuilder.thread = StartNamedThread(desc);
    return m_modelBuilder.thread ? 1 : 0;
}

void ZWMap::StopModelBuilder() {
    if (!m_modelBuilder.thread) return;
    m_modelBuilder.stop.store(1);
    m_modelBuilder.wake.Release();
    JoinNamedThread(m_modelBuilder.thread);
    m_modelBuilder.thread = nullptr;
}

int ZWMap::AllocCameraSlot() {
    if (m_cameraSlotCounter < 1) m_cameraSlotCounter = 1;
    if (m_cameraSlotCounter >= kCameraSlotLimit) return -1;
    return m_cameraSlotCounter++;
}

int ZWMap::RegisterCharacterBuild(void* build) {
    if (!build) return 0;
    ScopedLock lock(m_modelBuilder.characterBuildLock);
    KLTArrayOf<void*>& list = m_modelBuilder.characterBuilds;
    for (void* b : list)
        if (b == build) return 1;
    return list.PushBack(build) >= 0 ? 1 : 0;
}

void ZWMap::UnregisterCharacterBuild(void* build) {
    ScopedLock lock(m_modelBuilder.characterBuildLock);
    KLTArrayOf<void*>& list = m_modelBuilder.characterBuilds;
    for (int i = list.Count() - 1; i >= 0; --i)
        if (*list.At(i) == build) list.RemoveAt(i);
}

int ZWMap::AddExplicitRegion(int region) {
    KLTArrayOf<int32_t>& list = m_streaming.explicitRegions;
    if (list.Count() >= kZWExplicitRegionMax) {
        ConsolePrint("ZWMap::AddExplicitRegion: %d explicit regions already; region %d refused\n",
                     kZWExplicitRegionMax, region);
        return 0;
    }
    return list.PushBack(region) >= 0 ? 1 : 0;
}

bool ZWMap::IsExplicitRegion(int region) const {
    const KLTArrayOf<int32_t>& list = m_streaming.explicitRegions;
    for (int i = 0; i < list.Count(); ++i)
        if (*list.At(i) == region) return true;
    return false;
}

void ZWMap::ClearExplicitRegions() { m_streaming.explicitRegions.Clear(); }

void ZWMap::RemoveExplicitRegion(int region) {
    KLTArrayOf<int32_t>& list = m_streaming.explicitRegions;
    for (int i = 0; i < list.Count(); ++i)
        if (*list.At(i) == region) {
            list.RemoveAt(i);
            return;
        }
}
