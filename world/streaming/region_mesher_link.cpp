#include "world/streaming/region_mesher_link.h"

#include "world/map.h"
#include "world/regions/region_model_creation.h"
#include "world/streaming/asset_packfiles.h"
#include "world/streaming/mesher.h"

namespace {

ZWMesher* g_mesher = nullptr;

// The request's asset indices as references into the row's packfiles; the count of those given.
int32_t PackRefs(const ZWMeshRequest& q, uint32_t out[kZWMesherMaxAssets]) {
    int32_t n = 0;
    for (int i = 0; i < kZWMeshAssetRefs && i < q.assetCount; ++i)
        if (q.assets[i] >= 0) out[n++] = ZWPackAssetRef(q.assets[i]);
    return n;
}

ZWMesherFace Face(const ZWMeshRequest& q) {
    ZWMesherFace f;
    for (int k = 0; k < 2; ++k) f.x[k] = q.x[k], f.y[k] = q.y[k], f.z[k] = q.z[k];
    f.normal = q.normal;
    return f;
}

ZWMesherPattern Pattern(const ZWMeshRequest& q) {
    ZWMesherPattern p;
    if (q.pattern && q.patternWidth && q.patternHeight) {
        p.cells = q.pattern;
        p.width = int32_t(q.patternWidth);
        p.height = int32_t(q.patternHeight);
    }
    return p;
}

int32_t Submit(const ZWMeshRequest& q) {
    if (!g_mesher) return -1;
    ZWMesher& m = *g_mesher;
    uint32_t refs[kZWMesherMaxAssets] = {};
    const int32_t n = PackRefs(q, refs);
    const uint32_t w0 = q.callerWords[0], w1 = q.callerWords[1];
    const bool placement = q.kind == kZWMeshPlacement || q.kind == kZWMeshPlacementWord;
    // Geometry without any asset has nothing to be built from; quads only need a material.
    if (!placement && n == 0 && q.kind != kZWMeshWallQuad && q.kind != kZWMeshFloorQuad) return -1;
    int32_t handle = 0;
    switch (q.kind) {
        case kZWMeshSegmentRun:
            handle = m.SubmitSegmentRunJob(q.ownerTag, q.row, refs, n, q.points[0], q.points[1], q.points[2],
                                           q.points[3], q.up, int32_t(q.marks[0]), int32_t(q.marks[1]));
            break;
        case kZWMeshTiledWall:
            handle = m.SubmitTiledWallJob(q.ownerTag, q.row, refs, n, Face(q), Pattern(q), nullptr, nullptr, 0, w0, w1);
            break;
        case kZWMeshWallQuad: handle = m.SubmitWallQuadJob(q.ownerTag, q.row, refs[0], Face(q), w0, w1); break;
        case kZWMeshOpeningWall: {
            int32_t doors[kZWMesherMaxDoors] = {};
            int32_t doorCount = 0;
            for (uint32_t d : q.doorModels)
                if (d) doors[doorCount++] = int32_t(d);
            const uint32_t frame = q.frameAssets[0] >= 0 ? ZWPackAssetRef(q.frameAssets[0]) : 0;
            const uint32_t top = q.frameAssets[1] >= 0 ? ZWPackAssetRef(q.frameAssets[1]) : 0;
            handle = m.SubmitOpeningWallJob(q.ownerTag, q.row, refs, n, Face(q), q.points[0], q.points[1],
                                            int32_t(q.marks[0]), q.frameRow, frame, doors, doorCount, top,
                                            Pattern(q), nullptr, w0, w1);
            break;
        }
        case kZWMeshTiledFloor: {
            // The rectangle's exposed-border bits are the edge flags the tiles clip against.
            const uint32_t rectFlags = q.rect ? q.rect->flags : 0;
            handle = m.SubmitTiledFloorJob(q.ownerTag, q.row, refs, n, Face(q), Pattern(q), rectFlags, nullptr, w0, w1);
            break;
        }
        case kZWMeshFloorQuad: handle = m.SubmitFloorQuadJob(q.ownerTag, q.row, refs[0], Face(q), w0, w1); break;
        case kZWMeshPanelGrid:
            handle = m.SubmitPanelGridJob(q.ownerTag, q.row, refs, n, q.points[0], q.points[1], Face(q),
                                          int32_t(q.marks[0]), int32_t(q.marks[1]), w0, w1);
            break;
        case kZWMeshPlacement:
        case kZWMeshPlacementWord:
            handle = m.SubmitPlacementJob(q.ownerTag, w0, q.points[0], q.points[1], q.points[2],
                                          q.kind == kZWMeshPlacementWord ? 1 : 0, w1);
            break;
        default: return -1;
    }
    return handle;
}

int JobsInUse() { return g_mesher ? g_mesher->GetJobsInUse() : 0; }
int FindFinished() { return g_mesher ? g_mesher->FindFinishedJob() : -1; }

int View(int slot, ZWMeshJobView& out) {
    ZWMesherJob* job = g_mesher ? g_mesher->GetJob(slot) : nullptr;
    if (!job) return 0;
    const int32_t status = job->status.load(std::memory_order_acquire);
    const int32_t handle = job->handle.load(std::memory_order_acquire);
    if (!handle || !status) return 0;
    out = {};
    out.handle = handle;
    out.kind = uint32_t(job->kind);
    out.status = uint32_t(status);
    out.ownerTag = job->ownerTag;
    out.callerWords[0] = job->callerWords[0];
    out.callerWords[1] = job->callerWords[1];
    out.collision = uint32_t(job->collisionOutput);
    out.vertices = job->collision.vertices;
    out.pointCount = job->collision.vertexCount;
    out.indices = job->collision.indices;
    out.indexCount = job->collision.indexCount;
    out.placement[0] = job->position;
    out.placement[1] = job->axis1;
    out.placement[2] = job->axis2;
    return 1;
}

void Release(int slot) {
    if (g_mesher) g_mesher->ReleaseJob(slot);
}
void AbortJobs() {
    if (!g_mesher) return;
    g_mesher->RaiseAbort();
    g_mesher->WaitForJobs();
}
void HandOver(int slot) {
    if (g_mesher) g_mesher->HandOverCollision(slot);
}
void SetCollision(int on) {
    if (g_mesher) g_mesher->SetCollisionOutput(on);
}
int MeasureAsset(int32_t row, int32_t index, Vec3& size) {
    ZWMesherAsset a;
    if (!g_mesher || index < 0 || !g_mesher->GetAsset(row, ZWPackAssetRef(index), a) || !a.hasBounds) return 0;
    size = MakeVec3(a.max.x - a.min.x, a.max.y - a.min.y, a.max.z - a.min.z);
    return 1;
}
void SelectStats(int key) {
    if (g_mesher) g_mesher->SelectStats(key);
}
void RemoveStats(int key) {
    if (g_mesher) g_mesher->RemoveStats(key);
}

}  // namespace

void InstallRegionMesherLink(ZWMesher* mesher) {
    g_mesher = mesher;
    if (!mesher) {
        g_ZWRegionMesher = {};
        return;
    }
    g_ZWRegionMesher.submit = Submit;
    g_ZWRegionMesher.jobsInUse = JobsInUse;
    g_ZWRegionMesher.findFinishedJob = FindFinished;
    g_ZWRegionMesher.viewJob = View;
    g_ZWRegionMesher.releaseJob = Release;
    g_ZWRegionMesher.abortJobs = AbortJobs;
    g_ZWRegionMesher.waitJobs = [] {
        if (g_mesher) g_mesher->WaitForJobs();
    };
    g_ZWRegionMesher.handOverCollision = HandOver;
    g_ZWRegionMesher.setCollisionOutput = SetCollision;
    g_ZWRegionMesher.selectStats = SelectStats;
    g_ZWRegionMesher.removeStats = RemoveStats;
    g_ZWRegionMesher.canCreateRegionModels = ZWMapCanCreateRegionModels;
    g_ZWRegionMesher.measureAsset = MeasureAsset;
}

ZWMesher* GetRegionMesher() { return g_mesher; }
