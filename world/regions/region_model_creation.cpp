// Region model creation: the build request ring, the per-update state machine that builds one
// region's render data in slices, the drain of finished mesher jobs, and region unloading.
#include "world/regions/region_model_creation.h"

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/console.h"
#include "app/core/thread.h"
#include "app/core/timeline.h"
#include "app/engine_frame.h"
#include "world/map.h"
#include "world/regions/door_motion.h"
#include "world/regions/edge_models.h"
#include "world/regions/region_kinds.h"
#include "world/regions/region_walk.h"

ZWRegionMesherTable g_ZWRegionMesher = {};
ZWRegionModelOpsTable g_ZWRegionModelOps = {};
int g_ZWQueuedRegionBuilds = 0;

namespace {

bool IsRealInstance(int32_t handle) { return handle > 0 && handle != kZWMeshNoModelHandle; }

void DestroyInstance(uint32_t handle) {
    if (handle && g_ZWRegionModelOps.destroy) g_ZWRegionModelOps.destroy(handle);
}

}  // namespace

const char* ZWRegionBuildStateName(int state) {
    static const char* const names[] = {"idle", "render data", "render data done", "batch pass done",
                                        "creating models", "finishing", "staging"};
    return state >= 0 && state <= 6 ? names[state] : "?";
}

int ZWMap::GetQueuedRegionBuilds() const {
    return (m_regionBuild.tail - m_regionBuild.head + kZWBuildRingSlots) % kZWBuildRingSlots;
}

int ZWMap::QueueRegionBuild(int r) { return r >= -1 && r < GetRegionCount() ? QueueReadyRegion(r) : 0; }

void ZWMap::CancelRegionBuild(int r) { DropRegionRequest(r); }

int ZWMap::AreRegionModelsCreated(int r) {
    ZWRegion* region = GetRegion(r);
    return region && region->loaded && region->modelsCreated ? 1 : 0;
}

// The finished mesher jobs: their models listed, collision handed over, slots released; with a budget, until about
// 3 ms from start.
void ZWMap::DrainFinishedJobs(uint64_t start) {
    ZWRegionBuildState& b = m_regionBuild;
    const bool budgeted = !FixedFrameResults();
    const uint64_t budget = ReadPerformanceFrequency() / 333;
    if (g_ZWRegionMesher.jobsInUse && g_ZWRegionMesher.findFinishedJob && g_ZWRegionMesher.jobsInUse() > 0) {
        ThreadTimeline::Mark("UpdateCreateRegionModels3");
        for (;;) {
            const int slot = g_ZWRegionMesher.findFinishedJob();
            if (slot < 0) break;
            ZWMeshJobView job = {};
            if (!g_ZWRegionMesher.viewJob || !g_ZWRegionMesher.viewJob(slot, job)) break;
            const bool real = job.status == 1 && IsRealInstance(job.handle);
            if (b.abort || b.region < -1) {
                // The region will be unloaded (or is gone): the job's instance is not listed anywhere.
                if (IsRealInstance(job.handle)) DestroyInstance(uint32_t(job.handle));
            } else if (job.status == 2 && IsRealInstance(job.handle)) {
                DestroyInstance(uint32_t(job.handle));
            } else {
                // A placement of the collision pass is a static content item's collision.
                const bool placement =
                    b.batch && (job.kind == uint32_t(kZWMeshPlacement) || job.kind == uint32_t(kZWMeshPlacementWord));
                ZWBuildResult result = {};
                result.handle = job.handle;
                result.kind = job.kind;
                result.collision = job.collision || placement ? 1u : 0u;
                result.value = job.ownerTag;
                result.owner = job.callerWords[0];
                result.selector = job.callerWords[0];
                result.selectorValue = job.callerWords[0];
                // Collision points as the region's collision block keeps them.
                std::vector<Vec3> points;
                if (job.collision && job.vertices && job.pointCount > 0) {
                    points.resize(size_t(job.pointCount));
                    for (int32_t i = 0; i < job.pointCount; ++i)
                        points[size_t(i)] = MakeVec3(job.vertices[3 * i], job.vertices[3 * i + 1], job.vertices[3 * i + 2]);
                }
                result.points = points.data();
                result.pointCount = int32_t(points.size());
                result.indices = job.indices;
                result.indexCount = job.indexCount;
                if (result.collision || real) RegisterBuiltModel(result);
                if (result.collision && job.status == 1 && g_ZWRegionMesher.handOverCollision)
                    g_ZWRegionMesher.handOverCollision(slot);
                if (real && !job.collision && g_ZWRegionModelOps.publish) g_ZWRegionModelOps.publish(uint32_t(job.handle));
                if (real && !b.batch && !job.collision) {
                    const uint32_t handle = uint32_t(job.handle), asset = job.callerWords[0];
                    const bool skip = job.callerWords[1] != 0;
                    switch (job.kind) {
                        case kZWMeshOpeningWall:
                            if (!skip) OnRegionModelAdded(asset, 0, 0, 0, 1, handle);
                            break;
                        case kZWMeshTiledWall:
                            if (!skip) {
                                GetMaterialValue(handle);
                                OnRegionModelAdded(asset, 0, 0, 0, 0, handle);
                            }
                            break;
                        case kZWMeshTiledFloor:
                        case kZWMeshFloorQuad:
                            if ((job.kind == kZWMeshFloorQuad || asset) && !skip)
                                OnRegionModelAdded(0, asset, 0, 0, 0, handle);
                            break;
                        case kZWMeshSegmentRun:
                            if ((job.ownerTag >> 16) != 0xA && !skip)
                                OnRegionModelAdded(0, 0, 0, job.ownerTag & 0xFFFFu, 0, handle);
                            break;
                        default: break;
                    }
                }
            }
            if (g_ZWRegionMesher.releaseJob) g_ZWRegionMesher.releaseJob(slot);
            if (budgeted && ReadPerformanceCounter() - start > budget) break;
        }
    }
}

void ZWMap::UpdateCreateRegionModels() {
    ZWRegionBuildState& b = m_regionBuild;
    const uint64_t start = ReadPerformanceCounter();
    g_ZWQueuedRegionBuilds = GetQueuedRegionBuilds();
    b.regionWork = 0;
    ThreadTimeline::Mark("UpdateCreateRegionModels1");
    // In the fixed-step modes and a replay the jobs are done between frames (SettleWorldBuilders) and drained
    // here, before this call's stages queue new ones: what a stage sees in use and the frame a result comes in
    // then do not hang on the machine's load.
    if (g_ZWRegionModelAbort) b.abort = 1;
    const bool fixed = FixedFrameResults();
    if (fixed) DrainFinishedJobs(start);

    switch (b.state) {
        case kZWBuildIdle: {
            ThreadTimeline::Mark("UpdateCreateRegionModels7");
            // Cancelled requests, and requests for regions that no longer exist, are passed over.
            while (b.head != b.tail &&
                   (b.ring[b.head] == kZWBuildRequestCancelled || b.ring[b.head] < -1 ||
                    b.ring[b.head] >= GetRegionCount()))
                b.head = (b.head + 1) % kZWBuildRingSlots;
            if (b.head == b.tail || m_modelCreationBlock) break;
            if (ReplayClockMode.load() && ReplayClockHeld && !TakeLowestReadyRequest()) break;
            const int r = b.ring[b.head];
            if (g_ZWRegionMesher.canCreateRegionModels && !g_ZWRegionMesher.canCreateRegionModels(*this, r, nullptr))
                break;
            b.batch = IsRegionDataLoaded(r) ? 1 : 0;
            b.region = r;
            b.key = ZWRegionKey(GetCurrentArea(), r);
            b.stage = 0;
            b.retry = b.modelFailure = 0;
            m_services.buildingRegion = r;
            if (ZWRegion* region = GetRegion(r)) region->modelsCreated = region->physicsReady = 0;
            b.state = kZWBuildRenderData;
            break;
        }
        case kZWBuildRenderData:
            b.batchMode = b.batch;
            BuildRegionData(b.region, int(b.batch));
            if (b.stage == kZWRenderStageComplete || (b.abort && !b.batch)) b.state = kZWBuildRenderDataDone;
            break;
        case kZWBuildRenderDataDone: {
            if (g_ZWRegionMesher.jobsInUse && g_ZWRegionMesher.jobsInUse() > 0) break;
            ThreadTimeline::Mark("UpdateCreateRegionModels2");
            ZWRegion* region = GetRegion(b.region);
            if (b.batch) {
                if (region && !b.abort) {
                    if (g_ZWRegionModelOps.queuePhysicsJob) g_ZWRegionModelOps.queuePhysicsJob(*this, b.region);
                    else region->physicsReady = 1;
                }
                b.state = kZWBuildBatchPassDone;
                break;
            }
            if (region) {
                const Vec4 point = b.region == b.focusRegion ? b.focusPoint
                                   : region->savedReference ? region->savedReferencePoint
                                                            : region->referencePoint;
                region->savedReference = 0;
                region->savedReferencePoint = {};
                SetRegionReferencePoint(point, b.region, 0);
            }
            b.packfilesComplete = 1;
            // The region's model-creation task: the models of the assets that stand in its edges.
            if (region && !b.abort) {
                for (int k = 0; k < region->doorEdges.Count(); ++k) {
                    const int32_t* ref = region->edgeRefs.At(*region->doorEdges.At(k));
                    const int edge = ref ? int(uint32_t(*ref) & 0x3FFFFFFFu) : -1;
                    // A door whose leaves exist (made by the walls stage, or by the region across it) keeps them:
                    // one leaf model per leaf.
                    const ZWEdge* e = GetEdge(edge);
                    const ZWDoor* door = e ? GetEdgeDesc(e) : nullptr;
                    if (e && !(door && (ZWDoorFlags(*door) & kZWDoorSetUp))) CreateEdgeAssetModels(edge, b.region);
                    if (g_ZWRegionModelAbort) b.abort = 1;
                }
            }
            if (region) region->modelsCreated = 1;
            b.state = kZWBuildCreatingModels;
            break;
        }
        case kZWBuildBatchPassDone:
            ThreadTimeline::Mark("UpdateCreateRegionModels5");
            b.stage = 0;
            b.batch = 0;
            b.state = kZWBuildRenderData;
            break;
        case kZWBuildCreatingModels: {
            ZWRegion* region = GetRegion(b.region);
            if (!region || region->modelsCreated || b.abort) {
                // With its models made the region is staged: its bounds tree is built and its objects
                // filed in the tree's cells on the staging worker, which then marks it loaded.
                b.state = region && !b.abort && StartRegionStaging(b.region) ? kZWBuildStaging : kZWBuildFinishing;
            }
            break;
        }
        case kZWBuildStaging:
            if (b.abort) FinishRegionStaging();
            if (IsRegionStagingDone()) b.state = kZWBuildFinishing;
            break;
        case kZWBuildFinishing: {
            ZWRegion* region = GetRegion(b.region);
            if (region && IsRegionDataLoaded(b.region) && !region->physicsReady && !b.abort) break;
            ThreadTimeline::Mark("UpdateCreateRegionModels4");
            if (region) {
                region->loaded = 1;
                if (b.abort) {
                    UnloadRegion(b.region);
                } else if (IsRegionDataLoaded(b.region)) {
                    FinishRegionLoad(b.region);
                    if (b.abort || g_ZWRegionModelAbort) UnloadRegion(b.region);
                }
                if (region->loaded) {
                    int models = 0;
                    for (int i = 0; i < region->items.Count(); ++i) models += region->items.At(i)->value > 0 ? 1 : 0;
                    ConsolePrint("Regions: region %d of area %d built: %d models\n", b.region, GetCurrentArea(), models);
                    // The region's links come in with it.
                    for (int k = 0; k < region->constraints.Count(); ++k)
                        if (*region->constraints.At(k) >= 0) RopeCurveA(*region->constraints.At(k));
                    for (int k = 0; k < region->lights.Count(); ++k) {
                        ZWLight* light = GetAreaLight(b.region, k);
                        if (light && light->region == b.region) light->state &= ~kLightOff;
                    }
                }
            }
            b.region = -2;
            b.key = kZWRegionKeyNone;
            m_services.buildingRegion = -1;
            b.state = kZWBuildIdle;
            b.stage = 0;
            b.abort = 0;
            g_ZWRegionModelAbort = 0;
            if (b.head != b.tail) b.head = (b.head + 1) % kZWBuildRingSlots;
            break;
        }
        default: b.state = kZWBuildIdle; break;
    }

    if (!fixed) DrainFinishedJobs(start);
    b.lastCallMicros = double(ReadPerformanceCounter() - start) * 1e6 / double(ReadPerformanceFrequency());
}

// While a replay holds the clock its world is built in one order on every run, whatever order the packs
// arrive in: nothing starts while a wanted region still waits for its packs, then the lowest region goes first.
int ZWMap::TakeLowestReadyRequest() {
    for (int r = 0; r < GetRegionCount(); ++r) {
        const ZWRegion* region = GetRegion(r);
        if (region && region->state && !region->loaded && !region->packSetLoaded) return 0;
    }
    ZWRegionBuildState& b = m_regionBuild;
    int lowest = b.head;
    for (int i = b.head; i != b.tail; i = (i + 1) % kZWBuildRingSlots) {
        const int32_t r = b.ring[i];
        if (r != kZWBuildRequestCancelled && r >= -1 && r < GetRegionCount() && r < b.ring[lowest]) lowest = i;
    }
    std::swap(b.ring[b.head], b.ring[lowest]);
    return 1;
}

int ZWMap::RegionBuildInProgress() const {
    const ZWRegionBuildState& b = m_regionBuild;
    if (b.state != kZWBuildIdle) return 1;
    for (int i = b.head; i != b.tail; i = (i + 1) % kZWBuildRingSlots)
        if (b.ring[i] != kZWBuildRequestCancelled && b.ring[i] >= -1 && b.ring[i] < GetRegionCount()) return 1;
    return 0;
}

void ZWMap::AbortRegionModels() {
    ZWRegionBuildState& b = m_regionBuild;
    b.abort = 1;
    // The builder finishes within a few calls once the abort flag is raised. A build waiting for its mesher jobs
    // has them ended (those not run yet are cancelled) and drained, so that it does not wait on a mesher whose jobs
    // may never run now.
    for (int guard = 0; b.state != kZWBuildIdle && guard < 100000; ++guard) {
        UpdateCreateRegionModels();
        if (b.state == kZWBuildRenderDataDone && g_ZWRegionMesher.jobsInUse && g_ZWRegionMesher.jobsInUse() > 0) {
            if (g_ZWRegionMesher.abortJobs) g_ZWRegionMesher.abortJobs();
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (b.state != kZWBuildIdle)
        ConsolePrint("ZWMap::AbortRegionModels: region %d still building (%s)\n", b.region,
                     ZWRegionBuildStateName(b.state));
    b.abort = 0;
    b.head = b.tail = 0;
}

void ZWMap::FinishRegionLoad(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    CollectRegionBodies(*this, r);
    RefreshRegionSurfaces(r);  // its models carry their surfaces' environment settings
    GameOperation37();
    for (int k = 0; k < region->lights.Count(); ++k) {
        const int32_t light = *region->lights.At(k);
        if (light >= 0) OnRegionLightLoaded(light);
    }
    for (int k = 0; k < region->content.Count(); ++k) {
        const int index = *region->content.At(k);
        ZWContent* c = GetContent(index);
        if (!c || (c->flags & 0xCu)) continue;
        const ZWAsset* asset = GetAssetOfKind(5, c->assetRef);
        if (asset && (asset->GetPart(0)->words[1] & 0x40000u)) ForwardedOperation(uint32_t(index), c->word4);
    }
}

void ZWInstallRegionModelCreationHooks() {
    g_ZWStreamingHooks.buildingRegionKey = [](ZWMap& map) { return map.m_regionBuild.key; };
    g_ZWStreamingHooks.cancelBuildRequests = [](ZWMap& map, int r) { map.DropRegionRequest(r); };
    g_ZWStreamingHooks.queueBuildRequest = [](ZWMap& map, int r) { map.QueueReadyRegion(r); };
    g_ZWStreamingHooks.resetModelCreation = [](ZWMap& map) { map.ResetRegionModelCreation(); };
    g_ZWStreamingHooks.abortRegionModels = [](ZWMap& map) { map.AbortRegionModels(); };
}

void ZWMap::ResetRegionModelCreation() {
    ZWRegionBuildState& b = m_regionBuild;
    FinishRegionStaging();
    b.head = b.tail = 0;
    b.state = kZWBuildIdle;
    b.stage = 0;
    b.region = -2;
    b.key = kZWRegionKeyNone;
    b.batch = b.batchMode = b.abort = 0;
    b.retry = b.modelFailure = 0;
    m_services.buildingRegion = -1;
    g_ZWRegionModelAbort = 0;
}
