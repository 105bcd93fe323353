#include "world/streaming/bg_content_queue.h"

#include <new>
#include <utility>
#include <vector>

#include "app/core/engine_locks.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "world/map.h"
#include "world/regions/region_services.h"
#include "world/uid_table.h"

BGContentServices g_BGContentServices = {};
GameCreatedItemsState GameCreatedItems = {};

namespace {

constexpr int32_t kMaxGroup = 127;

bool IsFinalState(int32_t s) { return (s >= kBGNoAsset && s <= kBGCancelled) || s == kBGPlaced; }

ZWAsset* AssetOf(ZWMap& map, int32_t ref, ZWAssetGroup** group = nullptr) {
    if (ref < 0 || (ref >> 16) > kMaxGroup) return nullptr;
    ZWAssetGroup* g = map.GetAssetGroup(ref >> 16);
    if (group) *group = g;
    return g ? g->GetAsset(ref & 0xFFFF) : nullptr;
}

// Whether the asset's group marks it present (its model is loaded).
bool AssetPresent(const ZWAssetGroup& group, int index) {
    const uint32_t* word = group.activeAssets.At(index >> 5);
    return word && ((*word >> (index & 31)) & 1u);
}

uint32_t FirstVariantEntry(const ZWAsset& asset) {
    return asset.variantCount > 0 ? uint32_t(asset.GetTableEntry(0, 0)) : 0;
}

// An asset no packfile holds (packs located, none has it) is read with the content models: it is there already and
// has no variant table to choose from.
bool FromPackfile(const ZWAsset& asset) { return asset.packfileOffset >= 0; }
bool AssetReady(const ZWAssetGroup& group, int index, const ZWAsset& asset) {
    return AssetPresent(group, index) || !FromPackfile(asset);
}

bool RegionActive(ZWMap& map, int32_t region) { return region >= 0 && map.IsRegionActive(region); }

// Makes the request's item; -1 on failure, else its content index and *live whether it was made live.
int SpawnContentFromRequest(ZWMap& map, BGContentRequest& r, uint32_t* live) {
    if (!AssetOf(map, r.asset) || !g_BGContentServices.spawnContent) return -1;
    const int region = map.GetRegionAtFocus(MakeVec3(r.position.x, r.position.y, r.position.z));
    const ZWRegion* rec = map.GetRegion(region);
    if (region < 0 || !rec) return -1;
    *live = r.live ? rec->state : 0;
    const int c = g_BGContentServices.spawnContent(map, r.asset, r.position, r.vector2, r.vector3, uint32_t(map.GetCurrentArea()));
    if (c < 0) return -1;
    ZWContent* item = map.GetContent(c);
    if (!item) return -1;
    if (!*live) {
        item->flags |= 1u;
        if (item->modelInstance && g_BGContentServices.hideModel) g_BGContentServices.hideModel(item->modelInstance);
    }
    if (item->modelInstance && g_BGContentServices.resetAnimation) g_BGContentServices.resetAnimation(item->modelInstance);
    // File the item with its region and the region's asset set.
    map.MoveContentToRegion(kZWRegionNone, c, nullptr);
    return c;
}

}  // namespace

BGContentQueue& GetBGContentQueue() {
    static BGContentQueue queue;
    return queue;
}

int BGContentQueue::Add(int32_t contentUid, int32_t ownerKey, const Vec4& position, const Vec4& v2, const Vec4& v3,
                        int32_t region, int32_t asset, uint32_t live, int32_t collisionLayer,
                        BGContentCallback callback, uint32_t callbackData, int alreadyCreated,
                        bool keptThroughRespawn) {
    if (m_count >= kCapacity || region < 0) return 0;
    auto* r = new (std::nothrow) BGContentRequest{};
    if (!r) return 0;
    r->position = position, r->vector2 = v2, r->vector3 = v3;
    r->region = region, r->asset = asset, r->contentUid = contentUid, r->ownerKey = ownerKey;
    r->state = alreadyCreated ? kBGWaitPlace : kBGWaitAsset;
    r->callback = callback, r->callbackData = callbackData, r->live = live, r->collisionLayer = collisionLayer;
    r->keptThroughRespawn = keptThroughRespawn;
    m_requests[m_count++] = r;
    return 1;
}

int BGContentQueue::AddLocked(int32_t ownerKey, const Vec4& position, const Vec4& v2, const Vec4& v3, int32_t region,
                              int32_t asset, uint32_t live, int32_t collisionLayer, BGContentCallback callback,
                              uint32_t callbackData) {
    ScopedLock lock(m_lock);
    return Add(-1, ownerKey, position, v2, v3, region, asset, live, collisionLayer, callback, callbackData, 0);
}

namespace {

uint32_t s_spawnRequest = 0;

// The queue made, placed or gave up on the item; nothing more waits on it.
void ContentSpawnDone(BGContentRequest*) {}

}  // namespace

int ShowQueuedContentModel(ZWMap& map, int content) {
    const ZWContent* item = map.GetContent(content);
    if (!item || !item->modelInstance || !g_BGContentServices.showModel) return 0;
    g_BGContentServices.showModel(item->modelInstance);
    return 1;
}

int QueueContentSpawn(ZWMap& map, int32_t assetRef, const Vec3& position, const Vec3& forward, const Vec3& up) {
    const uint32_t ref = uint32_t(assetRef), slot = ref & 0xFFFFu;
    if (ref > 0x7FFFFFu || slot == 0xFFFFu || slot == 0xFFFEu) return 0;
    const ZWAssetGroup* group = map.GetAssetGroup(int(ref >> 16));
    const int index = group ? group->GetAssetIndexOfKind(5, int(slot)) : -1;
    const int rect = index >= 0 ? map.FindRectAtFocus(position) : -1;
    const int region = rect >= 0 ? map.GetRectRegion(rect) : -1;
    if (region < 0) return 0;
    const int32_t owner = int32_t(s_spawnRequest | 0x40000000u);
    const int32_t asset = int32_t((ref & ~0xFFFFu) | uint32_t(index));
    const int ok = GetBGContentQueue().AddLocked(owner, Vec4{position.x, position.y, position.z, 0.0f},
                                                 Vec4{forward.x, forward.y, forward.z, 0.0f}, Vec4{up.x, up.y, up.z, 0.0f},
                                                 region, asset, 1, 13, ContentSpawnDone, 0);
    s_spawnRequest = (s_spawnRequest + 1) & 0x3FFFFFFFu;
    return ok;
}

int BGContentQueue::AddForContent(ZWMap& map, int32_t ownerKey, int content, BGContentCallback callback,
                                  uint32_t callbackData) {
    ScopedLock lock(m_lock);
    const ZWContent* c = map.GetContent(content);
    if (!c) return 0;
    int32_t region = c->region;
    if (region < 0) {
        const int rect = map.FindRectAtFocus(MakeVec3(c->position.x, c->position.y, c->position.z));
        region = rect >= 0 ? map.GetRectRegion(rect) : -1;
    }
    // The item's asset reference counts within its kind list; the request names the asset itself.
    int32_t asset = c->assetRef;
    if (ZWAssetGroup* g = asset >= 0 ? map.GetAssetGroup(asset >> 16) : nullptr) {
        int index = g->GetAssetIndexOfKind(5, asset & 0xFFFF);
        if (index >= 0) asset = (asset & ~0xFFFF) | index;
    }
    return Add(int32_t(c->uid), ownerKey, c->savedPosition, c->savedOrientationA, c->savedOrientationB, region, asset, 1,
               13, callback, callbackData, 1);
}

void BGContentQueue::RemoveAt(int i) {
    delete m_requests[i];
    for (int k = i + 1; k < m_count; ++k) m_requests[k - 1] = m_requests[k];
    m_requests[--m_count] = nullptr;
}

int BGContentQueue::TryGetResult(int32_t ownerKey, BGContentCallback callback, int32_t asset) {
    if (!m_lock.TryEnter()) return 1;
    int state = 0;
    for (int i = 0; i < m_count; ++i) {
        BGContentRequest* r = m_requests[i];
        if (r->ownerKey != ownerKey || r->callback != callback || r->asset != asset) continue;
        state = r->state;
        // Nobody is told of a request without a callback but its poller: once the poller has read
        // the final state the request goes, so finished requests do not fill the table.
        if (!callback && IsFinalState(state)) RemoveAt(i);
        break;
    }
    m_lock.Leave();
    return state;
}

int BGContentQueue::Find(int32_t ownerKey, BGContentCallback callback, int32_t asset) {
    ScopedLock lock(m_lock);
    for (int i = 0; i < m_count; ++i)
        if (m_requests[i]->ownerKey == ownerKey && m_requests[i]->callback == callback && m_requests[i]->asset == asset)
            return i;
    return -1;
}

int BGContentQueue::HasOwner(int32_t ownerKey) {
    ScopedLock lock(m_lock);
    for (int i = 0; i < m_count; ++i)
        if (m_requests[i]->ownerKey == ownerKey) return 1;
    return 0;
}

int BGContentQueue::UpdateWithMap(ZWMap& map) {
    if (!m_lock.TryEnter()) return 0;
    if (!MapLock.TryEnter()) {
        m_lock.Leave();
        return 0;
    }
    // Room for 96 more items in the current area, else grown to the count plus 192.
    const int area = map.GetCurrentArea();
    if (area >= 0 && map.m_content.capacity[area] - map.m_content.count[area] < 96) {
        ScopedWriteLock write(map.m_contentLock);
        const int32_t count = map.m_content.count[area];
        map.m_content.count[area] = count + 192;
        map.m_content.GrowToCount(area, 16);
        map.m_content.count[area] = count;
    }
    MapLock.Leave();
    m_lock.Leave();
    return Update(map);
}

void BGContentQueue::Want(int32_t asset) {
    KLTArrayOf<uint32_t>& list = m_wanted[m_current ^ 1];
    for (int k = 0; k < list.Count(); ++k)
        if (*list.At(k) == uint32_t(asset)) return;
    list.PushBack(uint32_t(asset));
}

int BGContentQueue::Update(ZWMap& map) {
    if (!m_lock.TryEnter()) return 0;
    KLTArrayOf<uint32_t>& filling = m_wanted[m_current ^ 1];
    filling.Clear();
    if (m_gate.TryEnter()) {
        for (int i = 0; i < m_count;) {
            BGContentRequest& r = *m_requests[i];
            switch (r.state) {
            case kBGNoAsset:
            case kBGNoVariant:
            case kBGSpawnFailed:
            case kBGCancelled:
                if (r.callback) {
                    r.callback(&r);
                    RemoveAt(i);
                    continue;
                }
                break;
            case kBGWaitAsset: {
                ZWAssetGroup* group = nullptr;
                const ZWAsset* asset = AssetOf(map, r.asset, &group);
                if (!asset) {
                    r.state = kBGNoAsset;
                    break;
                }
                if (AssetReady(*group, r.asset & 0xFFFF, *asset))
                    r.state = FirstVariantEntry(*asset) || !FromPackfile(*asset) ? kBGWaitRegion : kBGNoVariant;
                Want(r.asset);
                break;
            }
            case kBGWaitRegion:
                Want(r.asset);
                if (RegionActive(map, r.region)) r.state = kBGCreate;
                break;
            case kBGCreate:
                Want(r.asset);
                CreateItem(map, r);
                break;
            case kBGPlaced:
                if (r.callback) {
                    r.callback(&r);
                    RemoveAt(i);
                    ++GameCreatedItems.count;
                    GameCreatedItems.flag = 1;
                    continue;
                }
                break;
            default:
                break;
            }
            ++i;
        }
        m_gate.Leave();
    }
    m_current ^= 1;
    m_lock.Leave();
    return 1;
}

void BGContentQueue::CreateItem(ZWMap& map, BGContentRequest& r) {
    if (!m_lock.TryEnter()) return;
    ZWAssetGroup* group = nullptr;
    const ZWAsset* asset = AssetOf(map, r.asset, &group);
    if (!asset || !AssetReady(*group, r.asset & 0xFFFF, *asset)) {
        r.state = kBGWaitAsset;
    } else if (RegionActive(map, r.region)) {
        uint32_t live = 0;
        const int c = SpawnContentFromRequest(map, r, &live);
        if (c < 0) {
            r.state = kBGSpawnFailed;
        } else {
            r.contentUid = int32_t(map.GetContent(c)->uid);
            r.live = live;
            r.state = kBGWaitPlace;
        }
    }
    m_lock.Leave();
}

void BGContentQueue::PlaceCreated(ZWMap& map) {
    if (!m_lock.TryEnter()) return;
    for (int i = 0; i < m_count; ++i) {
        BGContentRequest& r = *m_requests[i];
        if (r.state != kBGWaitPlace) continue;
        if (r.live) {
            const int c = map.FindIndexByUid(kUidContent, uint32_t(r.contentUid));
            ZWContent* item = map.GetContent(c);
            if (item) {
                ZWObjectDescription d = {};
                map.SetupObjectDescription(AssetOf(map, r.asset), d);
                if (g_BGContentServices.onContentPlaced) g_BGContentServices.onContentPlaced(map, c, item->modelInstance);
                if (d.motion == 1 || d.motion == 2) {
                    map.ApplyContentToObject(c, d);
                    if (g_BGContentServices.createContentBody) g_BGContentServices.createContentBody(map, c, r.collisionLayer);
                }
            }
        }
        r.state = kBGPlaced;
    }
    m_lock.Leave();
}

void BGContentQueue::CancelRegion(ZWMap& map, int region) {
    const int32_t player = g_BGContentServices.playerOwnerKey ? g_BGContentServices.playerOwnerKey() : -1;
    auto cancelled = [&](const BGContentRequest& r) {
        return r.region == region && !(player != -1 && r.ownerKey == player);
    };
    auto placedItem = [&](const BGContentRequest& r) {
        return r.state == kBGWaitPlace || r.state == kBGPlaced ? map.FindIndexByUid(kUidContent, uint32_t(r.contentUid))
                                                               : -1;
    };
    // Taken out of play first, outside the queue's lock: that takes the physics lock, which the step holds while it
    // places items under the queue's lock.
    if (g_BGContentServices.hideContentItem) {
        std::vector<int> hide;
        {
            ScopedLock lock(m_lock);
            for (int i = 0; i < m_count; ++i)
                if (const BGContentRequest& r = *m_requests[i]; cancelled(r))
                    if (const int c = placedItem(r); map.GetContent(c)) hide.push_back(c);
        }
        for (int c : hide) g_BGContentServices.hideContentItem(map, c);
    }
    ScopedLock lock(m_lock);
    for (int i = 0; i < m_count; ++i) {
        BGContentRequest& r = *m_requests[i];
        if (!cancelled(r)) continue;
        if (ZWContent* item = map.GetContent(placedItem(r)); item && item->modelInstance) {
            if (item->region >= 0) {
                const int entry = map.FindAreaItem(item->region, int32_t(item->modelInstance));
                ZWRegion* rec = map.GetRegion(item->region);
                if (entry >= 0 && rec) {
                    map.RemoveObjectFromRegionTree(item->region, entry);
                    if (ZWRegionItem* it = rec->items.At(entry)) it->value = 0;
                }
            }
            if (g_BGContentServices.deleteModel) g_BGContentServices.deleteModel(item->modelInstance);
            item->modelInstance = 0;
        }
        r.state = kBGCancelled;
    }
}

void BGContentQueue::CollectWantedAssets(KLTArrayOf<uint32_t>& list) {
    ScopedLock lock(m_lock);
    const KLTArrayOf<uint32_t>& current = m_wanted[m_current];
    for (int k = 0; k < current.Count(); ++k) {
        const uint32_t a = *current.At(k);
        bool held = false;
        for (int j = 0; j < list.Count() && !held; ++j) held = *list.At(j) == a;
        if (!held) list.PushBack(a);
    }
}

void BGContentQueue::Clear(ZWMap* map) {
    if (map) map->RemoveNamedCallbacks("BGContentCreateItem", nullptr);
    ScopedLock lock(m_lock);
    while (m_count > 0) RemoveAt(m_count - 1);
}

void BGContentQueue::DropRequestsNotKept() {
    ScopedLock lock(m_lock);
    for (int i = m_count - 1; i >= 0; --i)
        if (!std::exchange(m_requests[i]->keptThroughRespawn, false)) RemoveAt(i);
}

void BGContentQueue::ClearWanted() {
    ScopedLock lock(m_lock);
    for (auto& list : m_wanted) list.Clear();
    m_current = 0;
}

void BGContentQueue::Reset(ZWMap* map) {
    Clear(map);
    ScopedLock lock(m_lock);
    for (auto& list : m_wanted) list.Clear();
    m_current = 0;
}

void BGContentQueue::Destroy(ZWMap* map) {
    Clear(map);
    ScopedLock lock(m_lock);
    for (auto& list : m_wanted) list.Free();
}

namespace {

void UpdatePhase(const GameFrameContext&, void*) {
    if (ZWMap* map = GetLiveMap()) GetBGContentQueue().UpdateWithMap(*map);
}

void ResetStep(void*) { GetBGContentQueue().Reset(GetLiveMap()); }
// The respawn drops the requests of the life before: those its own steps have made already (the carried items a
// checkpoint restore asks for again) stay. They are marked as asked, not told by the game clock: a timer thread
// steps it, so a tick may pass between the restore and this step.
void RespawnStep(void*) {
    BGContentQueue& q = GetBGContentQueue();
    if (ZWMap* map = GetLiveMap()) map->RemoveNamedCallbacks("BGContentCreateItem", nullptr);
    q.DropRequestsNotKept();
    q.ClearWanted();
}
void DestroyStep(void*) { GetBGContentQueue().Destroy(GetLiveMap()); }

}  // namespace

int InstallBGContentQueue() {
    int ok = RegisterGamePhaseHook(kPhaseUpdateTasks, UpdatePhase, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, ResetStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsRespawnAtCheckpoint, RespawnStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, DestroyStep, nullptr);
    return ok;
}
