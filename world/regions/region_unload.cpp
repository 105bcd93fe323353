// Region unload: everything a region brought into the running game goes when it leaves memory
// (streaming, the game state's reset, a remesh, the map's area reset). The map's records stay;
// only their runtime objects, the region's door ownership and its runtime lists go.
#include "app/core/console.h"
#include "render/light_removal_queue.h"
#include "render/shader/instance_lists.h"
#include "world/map.h"
#include "world/regions/door_motion.h"
#include "world/regions/region_kinds.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kKeepsModelOnUnload = 0x40;  // content flag bit 6
constexpr uint32_t kDoorItemsRegistered = 0x1000;
constexpr int kMaxLeaves = 6;

bool IsLiveInstance(uint32_t handle) {
    return int32_t(handle) > 0 && (!g_ZWModelServices.isLive || g_ZWModelServices.isLive(handle));
}

// Effects, animation, the instance itself, its runtime entries: in that order, as each step
// reads what the next one frees.
void ReleaseInstance(uint32_t handle) {
    if (g_ZWRegionModelOps.releaseEffects) g_ZWRegionModelOps.releaseEffects(handle);
    if (g_ZWRegionModelOps.stopAnimation) g_ZWRegionModelOps.stopAnimation(handle);
    if (g_ZWRegionModelOps.destroy) g_ZWRegionModelOps.destroy(handle);
    if (g_ZWRegionModelOps.dropRuntimeEntries) g_ZWRegionModelOps.dropRuntimeEntries(handle);
}

}  // namespace

void ZWMap::UnloadRegion(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    const int area = m_currentArea;
    // A region staged on the staging worker is waited for first: the worker builds and fills its bounds tree, which
    // is freed below.
    if (m_staging.stagingRegion.load(std::memory_order_acquire) == r) FinishRegionStaging();
    // A region that leaves while it is built ends its build: its jobs still in flight would land in the emptied
    // region and the builder would wait for the models given back here. It builds anew once asked for again.
    if (m_regionBuild.region == r && m_regionBuild.state != kZWBuildIdle) m_regionBuild.abort = 1;
    if (g_ZWStreamingHooks.regionUnloaded) g_ZWStreamingHooks.regionUnloaded(*this, r);

    // Particle systems stop; their attached lights are handed to the lighting code to free.
    for (int k = 0; k < region->particleSystems.Count(); ++k) {
        const int index = *region->particleSystems.At(k);
        StopParticleSystemInstance(index);
        ZWParticleSystemInstance* p = m_particleSystems.At(area, index);
        if (!p) continue;
        if (p->systemSlot >= kLightSlotFirst && p->systemSlot <= kLightSlotLast) QueueLightRemoval(p->systemId, p->systemSlot);
        ZWReleaseParticleSystem(p->systemId, p->systemSlot, 1);  // the running system goes with its handle
        p->systemId = 0;
        p->systemSlot = 0;
    }
    for (int k = 0; k < region->cameras.Count(); ++k) {
        const int index = *region->cameras.At(k);
        if (index >= 0 && g_ZWStreamingHooks.releaseCameraObject) g_ZWStreamingHooks.releaseCameraObject(*this, index);
    }

    // The region's reflecting instances leave the renderer's list with it (their deletion drops them too).
    RemoveReflectionInstancesOfArea(uint32_t(r));
    if (r == kZWRegionMapWide) {
        ReleaseMapWideContent();
        return;
    }

    if (g_ZWRegionMesher.removeStats) g_ZWRegionMesher.removeStats(r);
    HandOverRegionDoors(r);

    int released = 0;
    ZWRegion::LockItems(*this);
    for (int i = 0; i < region->items.Count(); ++i) {
        ZWRegionItem* item = region->items.At(i);
        if (item->value <= 0) continue;
        const uint32_t handle = uint32_t(item->value);
        const uint32_t kind = item->flags & 0xFu;
        ZWContent* content = kind == kContentKind ? GetContent(int(item->user)) : nullptr;
        if (content && (content->flags & kKeepsModelOnUnload)) continue;
        if (!IsLiveInstance(handle)) continue;
        // An item whose record is gone still gives its instance back; only the record is not touched.
        ReleaseInstance(handle);
        ++released;
        item->value = 0;
        if (content) {
            ForgetContentRect(int(item->user));
            if (content->modelInstance == handle) content->modelInstance = 0;
        }
        if (kind == kConnectedContentKind)
            if (ZWConnectedContent* c = GetConnectedContent(int(item->user)); c && c->modelInstance == handle)
                c->modelInstance = 0;
        if (kind == kDoorLeafKind) {
            // Door leaves carry their edge's uid.
            ZWEdge* e = GetEdge(FindIndexByUid(kUidEdge, item->user));
            ReleaseDoorItem(GetEdgeDesc(e), handle);
        } else if (kind == kGameRecordKind) {
            ReleaseRegionItem(int(item->user), handle);
        } else {
            ReleaseModelHandle(handle);
        }
    }
    m_regionItemLock.Leave();

    for (int k = 0; k < region->doorEdges.Count(); ++k) {
        const int32_t* ref = region->edgeRefs.At(*region->doorEdges.At(k));
        ZWEdge* e = ref ? GetEdge(int(uint32_t(*ref) & kEdgeIndexMask)) : nullptr;
        if (!e) continue;
        ZWEdgeDesc* door = GetEdgeDesc(e);
        if (door && door->region == r) {
            ZWDoorClearFlags(*door, kDoorItemsRegistered);
            door->firstRegionItem = -1;
        }
        e->modelInstance = 0;
    }
    // The models the region's build made in its walls and surfaces.
    for (int k = 0; k < region->edgeRefs.Count(); ++k) {
        ZWEdge* e = GetEdge(int(uint32_t(*region->edgeRefs.At(k)) & kEdgeIndexMask));
        if (e) e->modelInstance = 0, e->word17 = 0;
    }
    for (int k = 0; k < region->rects.Count(); ++k) {
        ZWRect* rect = GetRect(*region->rects.At(k));
        if (rect) rect->modelHandle[0] = rect->modelHandle[1] = 0;
    }
    for (int k = 0; k < region->lights.Count(); ++k) {
        ZWLight* light = GetAreaLight(r, k);
        if (light && light->region == r) light->state |= kLightOff;
    }
    for (int k = region->constraints.Count() - 1; k >= 0; --k) {
        const int index = *region->constraints.At(k);
        if (index >= 0) ReleaseConstraint(index);
    }
    OnRegionUnloaded(r);

    // The objects filed in the bounds tree were region items; the tree's boxes follow the
    // rectangles and stay.
    ZWRegion::LockItems(*this);
    for (int i = 0; i < region->boundsTree.Count(); ++i) {
        for (KLTArrayOf<int32_t>& bucket : region->boundsTree.At(i)->buckets) bucket.Free();
        region->boundsTree.At(i)->statics.Free();
    }
    region->items.Free();
    m_regionItemLock.Leave();
    if (g_ZWMapServices.unloadRegion) g_ZWMapServices.unloadRegion(this, r);
    // The collision buffers with their batch and count lists, and the region's probe.
    ReleaseRegionBuffers(r);
    ReleaseRegionProbe(r);
    region->smallRecords.Free();
    region->list32.Free();
    region->state = 0;
    region->newlyWanted = 0;
    region->packSetLoaded = 0;
    region->loaded = 0;
    region->releaseWord = 0;
    region->words1[0] = region->words1[1] = 0;
    region->modelsCreated = 0;
    region->physicsReady = 0;
    if (released) ConsolePrint("Regions: region %d of area %d released: %d models\n", r, area, released);

    ReleaseMapWideContent();
}

void ZWMap::ReleaseMapWideContent() {
    ZWRegion& wide = m_mapRegion;
    wide.releaseWord = 0;
    for (int k = 0; k < wide.content.Count(); ++k) {
        const int index = *wide.content.At(k);
        ZWContent* c = GetContent(index);
        if (!c || int32_t(c->modelInstance) <= 0 || (c->flags & kKeepsModelOnUnload)) continue;
        const uint32_t handle = c->modelInstance;
        if (IsLiveInstance(handle)) {
            ReleaseInstance(handle);
            ReleaseModelHandle(handle);
            ForgetContentRect(index);
        } else {
            ReleaseModelHandle(handle);
        }
        c->modelInstance = 0;
        // The map-wide region's item for the instance no longer names one.
        for (int i = 0; i < wide.items.Count(); ++i)
            if (ZWRegionItem* item = wide.items.At(i); item->value == int32_t(handle)) item->value = 0;
    }
}

void ZWMap::HandOverRegionDoors(int r) {
    ZWRegion* region = r >= 0 ? GetRegion(r) : nullptr;
    if (!region) return;
    for (int k = 0; k < region->edgeRefs.Count(); ++k) {
        ZWEdge* e = GetEdge(int(uint32_t(*region->edgeRefs.At(k)) & kEdgeIndexMask));
        ZWEdgeDesc* door = GetEdgeDesc(e);
        if (!door || door->region != r || !(ZWDoorFlags(*door) & kDoorItemsRegistered)) continue;
        const ZWRect* across = GetRect(e->neighbourRect);
        const int next = across ? across->region : kZWRegionNone;
        if (next < 0 || next == r || !IsRegionActive(next)) continue;
        ZWEdge* f = GetEdge(e->pairedEdge);
        if (!f) continue;
        // The leaf models are the values of the door's region items in region r.
        uint32_t leaves[kMaxLeaves] = {};
        int count = 0;
        const int leafCount = door->leafCount < uint32_t(kMaxLeaves) ? int(door->leafCount) : kMaxLeaves;
        for (int j = 0; j < leafCount; ++j) {
            const ZWRegionItem* item = region->items.At(door->firstRegionItem + j);
            leaves[j] = item && item->value > 0 ? uint32_t(item->value) : 0;
            count += leaves[j] ? 1 : 0;
        }
        door->region = next;
        door->edge = e->pairedEdge;
        if (!count) continue;
        ZWRegion* target = GetRegion(next);
        ZWRegion::LockItems(*this);
        int first = -1, added[kMaxLeaves];
        for (int j = 0; j < leafCount; ++j) {
            added[j] = -1;
            if (!leaves[j]) continue;
            // A held leaf is set aside by the game: it moves as a plain item, not as a door leaf.
            added[j] = (door->heldMask >> j) & 1u ? AddRegionItem(next, int32_t(leaves[j]))
                                                  : target->AppendItem(kDoorLeafKind, int32_t(leaves[j]), f->uid);
            if (j == 0) first = added[j];
            // Region r's unload must not delete the model that now belongs to the other region.
            region->items.At(door->firstRegionItem + j)->value = 0;
        }
        m_regionItemLock.Leave();
        door->firstRegionItem = first;
        // The other region is staged: its bounds tree files the leaves at once.
        for (int j = 0; j < leafCount; ++j)
            if (added[j] >= 0) UpdateObjectInRegionTree(next, added[j]);
        if (!f->modelInstance) f->modelInstance = leaves[0];
    }
}

int ZWMap::ReleaseAssetContentModels(int group, int asset, std::vector<int>* released) {
    const ZWAssetGroup* g = group >= 0 && group < kZWAssetGroups ? GetAssetGroup(group) : nullptr;
    const ZWAsset* target = g && asset >= 0 && asset < g->assets.Count() ? g->GetAsset(asset) : nullptr;
    if (!target) return 0;
    int count = 0;
    for (int i = 0; i < GetContentCount(); ++i) {
        ZWContent* c = GetContent(i);
        if (!c || int32_t(c->modelInstance) <= 0 || (c->flags & (kKeepsModelOnUnload | 0x800u))) continue;
        // Flag 0x08 names the item's asset among the second content kind (2), as the region's build reads it.
        if (GetAssetOfKind((c->flags & 8u) ? 2 : kKindContent, c->assetRef) != target) continue;
        const uint32_t handle = c->modelInstance;
        ZWRegion::LockItems(*this);
        for (int r : {c->region, int(kZWRegionMapWide)}) {
            const int item = FindAreaItem(r, int32_t(handle));
            if (ZWRegionItem* it = item >= 0 ? GetRegion(r)->items.At(item) : nullptr) it->value = 0;
        }
        m_regionItemLock.Leave();
        if (IsLiveInstance(handle)) ReleaseInstance(handle);
        ReleaseModelHandle(handle);
        ForgetContentRect(i);
        c->modelInstance = 0;
        if (released) released->push_back(i);
        ++count;
    }
    return count;
}

void ZWMap::FileReturnedContentModel(int content) {
    ZWContent* c = GetContent(content);
    if (!c || int32_t(c->modelInstance) <= 0) return;
    const int32_t handle = int32_t(c->modelInstance);
    ZWRegion* region = c->region >= 0 ? GetRegion(c->region) : nullptr;
    if (region && region->loaded) {
        ZWRegion::LockItems(*this);
        int item = FindAreaItem(c->region, handle);
        if (item < 0) item = region->SetItem(kContentKind, handle, uint32_t(content));
        m_regionItemLock.Leave();
        OnContentEnteredRegion(c->region, item);
    }
    OnGameRegionModelAdded(uint32_t(content), 0, uint32_t(handle));
}
