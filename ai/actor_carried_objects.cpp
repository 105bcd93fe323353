// The objects an actor carries to throw: each stocked class-6 entry of its inventory asks the background content
// queue for a content object of the item's asset at the actor, keyed by the actor's running id; the queue's answer
// appends the new uid to the actor's carried list. The objects are made out of play (hidden, no body) until a throw
// brings one in.
#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "world/map.h"
#include "world/streaming/bg_content_queue.h"

namespace {

constexpr int32_t kClassThrowable = 6;
constexpr int32_t kMaxCarried = 5;
constexpr int32_t kCarriedCollisionLayer = 13;
constexpr float kRequestAboveFeet = 50.0f;

// The item's asset (its kind-5 slot in group 0) as the queue names it: group << 16 | the asset's index; -1 none.
int32_t RequestAssetOf(ZWMap& map, const ItemDef* d) {
    if (!d) return -1;
    const uint32_t ref = d->words[0];
    const uint32_t slot = ref & 0xFFFFu;
    if (ref > 0x7FFFFFu || slot == 0xFFFFu || slot == 0xFFFEu) return -1;
    const ZWAssetGroup* group = map.GetAssetGroup(int(ref >> 16));
    const int index = group ? group->GetAssetIndexOfKind(5, int(slot)) : -1;
    return index >= 0 ? int32_t((ref & ~0xFFFFu) | uint32_t(index)) : -1;
}

void OnCarriedObjectSpawned(BGContentRequest* r) {
    if (!r || r->state != kBGPlaced || r->contentUid <= 0) return;
    CActorManager* m = GetActorManager();
    if (!m) return;
    for (CActor& a : m->Actors()) {
        if (a.m_iId != r->ownerKey) continue;
        if (a.m_iCarriedCount >= 0 && a.m_iCarriedCount < kMaxCarried) {
            a.m_auCarriedContent[a.m_iCarriedCount++] = uint32_t(r->contentUid);
            ConsolePrint("AI: %s (%d) carries object %d (content uid %d) to throw\n", a.m_szName, int(a.m_iId),
                         int(a.m_iCarriedCount), int(r->contentUid));
        }
        return;
    }
}

}  // namespace

int CActor::SpawnCarriedObjects() {
    ZWMap* map = GetLiveMap();
    if (!map || !m_bInventoryBuilt || m_iCarriedCount < 0 || m_iCarriedCount >= kMaxCarried) return 0;
    const ItemDef* (*item)(int32_t) = g_ActorItemServices.item;
    if (!item) return 0;
    BGContentQueue& q = GetBGContentQueue();
    int32_t region = m_iRegion;
    if (region < 0) {
        const int rect = map->FindRectAtFocus(m_vPosition);
        region = rect >= 0 ? map->GetRectRegion(rect) : -1;
    }
    if (region < 0) return 0;
    // Asked for above the feet: the queue finds the region at the point, and a body settled a little under the
    // floor (its feet at z > 0) has none there, which fails the request.
    const Vec4 at{m_vPosition.x, m_vPosition.y, m_vPosition.z - kRequestAboveFeet, 0.0f};
    int requested = 0;
    const int32_t entries = CountEntriesOfClass(kClassThrowable);
    for (int32_t k = 1; k <= entries; ++k) {
        const int32_t entry = FindEntryOfClass(k, kClassThrowable);
        if (entry < 0) continue;
        const int32_t asset = RequestAssetOf(*map, item(m_aInventory[size_t(entry)].m_iItemDef));
        if (asset < 0) continue;
        // One request of the actor for the asset at a time; a busy queue is tried again on a later frame.
        if (q.TryGetResult(m_iId, OnCarriedObjectSpawned, asset) != 0) return 0;
        while (m_aInventory[size_t(entry)].m_iCount != 0 && m_iCarriedCount + requested < kMaxCarried &&
               requested < kMaxCarried) {
            if (!q.Lock().TryEnter()) return requested;
            const int added = q.Add(-1, m_iId, at, Vec4{0, 1, 0, 0}, Vec4{0, 0, -1, 0}, region, asset, 0,
                                    kCarriedCollisionLayer, OnCarriedObjectSpawned, 0, 0);
            q.Lock().Leave();
            if (!added) return requested;
            m_aiCarriedEntry[m_iCarriedCount + requested] = entry;
            ++requested;
            const bool unlimited = m_aInventory[size_t(entry)].m_iCount == -1;
            UseInventoryEntry(entry, 1);
            if (unlimited) break;  // an entry without a count gives one object at a time
        }
    }
    return requested;
}
