#include "gameplay/inventory_persistence.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ai/actors/actor.h"
#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "gameplay/inventory.h"
#include "gameplay/item_table.h"
#include "player/player_queries.h"
#include "player/player_record.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/streaming/bg_content_queue.h"

RecreateItemFn g_RecreateInventoryItem = nullptr;

namespace InventoryOps {

namespace {

constexpr uint32_t kAttachedBit = 0x80000000u;

// One queued re-creation. Its entry joins the inventory at once, without content; the content fills it once made.
// entry keeps the record's values A and B (in content and attached) until then.
struct Pending {
    Inventory::Entry entry;
    bool open;
    int32_t assetRef = -1;
    bool attached = false;  // the asset is the entry's second content
    bool retry = false;     // asked for by the starting weapon's retry
    size_t built = SIZE_MAX;  // its entry in the built list, until they join the inventory
    int32_t slot = -1;        // its entry in the inventory after that
};

struct RestoreState {
    std::vector<Pending> pending;     // by user word - 1
    std::vector<Inventory::Entry> built;
    std::vector<int32_t> lost;
    int32_t pendingCount = 0;
    int32_t rebuilt = 1;  // complete after construction until a restore starts
    bool append = false;  // the pending items join the entries there (a re-requested weapon) instead of replacing them
    bool weaponRetryFailed = false;
    uint32_t startingFlags = 0;
    Inventory* target = nullptr;
} s_restore;

// The item index of a kind-5 asset reference; -1 when it names no item asset.
int32_t ItemOfAsset(int32_t ref) {
    QenMap* map = ItemTableMap();
    if (!map || ref < 0) return -1;
    const ZWAsset* a = map->GetAssetOfKind(5, ref);
    return a ? map->AssetItemIndex(a) : -1;
}
int32_t ClassOfItem(int32_t item) {
    const ItemDef* d = LiveItemAt(item);
    return d ? ItemClass(*d) : -1;
}

void Finish() {
    Inventory* inv = s_restore.target;
    s_restore.rebuilt = 1;
    if (!inv) return;
    const int32_t base = s_restore.append ? std::clamp<int32_t>(inv->entryCount, 0, Inventory::kMaxEntries) : 0;
    int32_t n = base;
    const size_t added = s_restore.built.size();
    for (const Inventory::Entry& e : s_restore.built)
        if (n < Inventory::kMaxEntries) inv->entries[n++] = e;
    inv->entryCount = n;
    // The entries still waiting for their content are found by their place in the inventory from now on.
    for (Pending& p : s_restore.pending) {
        if (!p.open || p.built == SIZE_MAX) continue;
        p.slot = base + int32_t(p.built) < n ? base + int32_t(p.built) : -1;
        p.open = p.slot >= 0;
        p.built = SIZE_MAX;
    }
    s_restore.built.clear();
    if (s_restore.append) s_restore.weaponRetryFailed = added == 0;
    else ConsolePrint("Inventory: rebuilt, %d entries, %d lost\n", int(n), int(s_restore.lost.size()));
    s_restore.append = false;
    if (inv == &g_Player.inventory) g_Player.EquipInventoryItems(-1);
}

// A creation that will never complete counts as a failed one, so the inventory still rebuilds.
void Fail(int32_t ref, const char* why) {
    s_restore.lost.push_back(ref);
    if (ref <= -2) ConsolePrint("Inventory: item %d not re-created: %s\n", int(-2 - ref), why);
    else ConsolePrint("Inventory: item of asset 0x%X not re-created: %s\n", unsigned(ref), why);
    if (--s_restore.pendingCount <= 0) Finish();
}

// Queues the re-creation of one entry: a placed item's asset through the content queue, an item never placed at
// once as a carried entry.
void Queue(const Inventory::Entry& e, int32_t assetRef, int32_t item, bool attached) {
    ++s_restore.pendingCount;
    if (assetRef < 0) {
        if (!LiveItemAt(item)) {
            Fail(-2 - item, "no item");
            return;
        }
        Inventory::Entry carried = e;
        carried.content = -1;
        carried.attached = -1;
        carried.item = item;
        s_restore.built.push_back(carried);
        if (--s_restore.pendingCount <= 0) Finish();
        return;
    }
    if (ItemOfAsset(assetRef) < 0) {
        Fail(assetRef, "its asset is not in the act");
        return;
    }
    s_restore.pending.push_back({e, true, assetRef, attached, s_restore.append});
    s_restore.pending.back().entry.content = s_restore.pending.back().entry.attached = 0;  // values A and B
    const uint32_t user = uint32_t(s_restore.pending.size()) | (attached ? kAttachedBit : 0u);
    if (!g_RecreateInventoryItem || !g_RecreateInventoryItem(assetRef, user)) {
        s_restore.pending.back().open = false;
        Fail(assetRef, "the content queue refused it");
        return;
    }
    // Carried at once (the inventory and its block are whole while the queue makes it); its content comes later.
    Inventory::Entry carried = e;
    carried.content = -1;
    carried.attached = -1;
    s_restore.pending.back().built = s_restore.built.size();
    s_restore.built.push_back(carried);
    if (--s_restore.pendingCount <= 0) Finish();
}

// The open re-creation whose entry is that one of the inventory; null none.
const Pending* WaitingEntry(const Inventory& inv, int32_t entry) {
    if (s_restore.target != &inv) return nullptr;
    for (const Pending& p : s_restore.pending)
        if (p.open && p.slot == entry) return &p;
    return nullptr;
}

// What the inventory carries is let go by her grip and put out of play (a restore or a reset replaces it).
void LetGo(Inventory& inv) {
    for (int32_t i = 0; i < inv.entryCount && i < Inventory::kMaxEntries; ++i) {
        const int32_t content = inv.entries[i].content;
        if (content < 0) continue;
        if (&inv == &g_Player.inventory && g_Player.actor && g_PlayerServices.detachObject && g_PlayerServices.contentUid)
            g_PlayerServices.detachObject(*g_Player.actor, g_PlayerServices.contentUid(content));
        if (g_PlayerServices.hideContent) g_PlayerServices.hideContent(content);
    }
}

// The content queue's completion: a placed request gives its content, the failed states -1.
void OnQueueCompletion(BGContentRequest* r) {
    if (!r) return;
    int32_t content = -1;
    if (r->state == kBGPlaced) content = g_PlayerServices.contentOfUid ? g_PlayerServices.contentOfUid(uint32_t(r->contentUid)) : -1;
    OnItemRecreated(r->callbackData, content);
}

bool QueueOnContentQueue(int32_t assetRef, uint32_t user) {
    ZWMap* map = GetLiveMap();
    if (!map || !g_Player.actor) return false;
    // A checkpoint's restore runs before she stands at its respawn point, where her place (in no room, or in one the
    // respawn lets go of) would keep the item from ever being made: it is made there, where she will stand.
    Vec3 at = GetPlayerPosition(g_Player);
    const Vec4 r = g_Player.respawnPoint;
    if (GameFlags.loadingCheckpoint && (r.x != 0.0f || r.y != 0.0f || r.z != 0.0f)) at = MakeVec3(r.x, r.y, r.z);
    const int rect = map->FindRectAtPoint(at, map->m_defaultRangeLow, map->m_defaultRangeHigh);
    const int32_t region = rect >= 0 ? map->GetRectRegion(rect) : -1;
    // The queue names an asset by its index in its group; the item by its slot in the group's kind-5 list.
    const ZWAssetGroup* group = map->GetAssetGroup(assetRef >> 16);
    const int index = group ? group->GetAssetIndexOfKind(5, assetRef & 0xFFFF) : -1;
    if (index < 0) return false;
    BGContentQueue& q = GetBGContentQueue();
    ScopedLock lock(q.Lock());
    // Asked for by a respawn's restore, the request outlives the respawn's drop of the life before's.
    return q.Add(-1, g_Player.actor->m_iId, Vec4{at.x, at.y, at.z, 1.0f}, Vec4{0, 1, 0, 0}, Vec4{1, 0, 0, 0}, region,
                 (assetRef & ~0xFFFF) | index, 20, 13, OnQueueCompletion, user, 0,
                 GameFlags.loadingCheckpoint != 0) != 0;
}

void Reset(Inventory& inv) {
    s_restore.pending.clear();
    s_restore.built.clear();
    s_restore.lost.clear();
    s_restore.pendingCount = 0;
    s_restore.rebuilt = 0;
    s_restore.append = false;
    s_restore.weaponRetryFailed = false;
    s_restore.target = &inv;
    inv.entryCount = 0;
    for (int32_t& q : inv.quickSlots) q = -1;
    inv.currentQuickSlot = -1;
    inv.selection = -1;
}

// The starting items the flags name that no record gave: queued with empty entries.
void QueueStartingItems(bool weaponTaken, bool deviceTaken) {
    QenMap* map = ItemTableMap();
    if (!map) return;
    Inventory::Entry empty{};
    empty.content = -1;
    empty.attached = -1;
    if (!deviceTaken && (s_restore.startingFlags & kStartWithDevice)) {
        const int32_t item = FindFirstItemOfClass(*map, kItemClassHandHeld);
        const ItemDef* d = LiveItemAt(item);
        empty.count = 1;
        Queue(empty, d ? int32_t(d->words[0]) : -1, item, false);
    }
    if (!weaponTaken && (s_restore.startingFlags & kStartWithWeapon)) {
        const int32_t item = FindAmmoItem(*map, kAnyAmmoKind, 7);
        const ItemDef* d = LiveItemAt(item);
        empty.count = 0;
        Queue(empty, d ? int32_t(d->words[0]) : -1, item, false);
    }
}

void Done() {
    if (s_restore.pendingCount <= 0) Finish();
}

}  // namespace

std::vector<uint8_t> WriteBlock(const Inventory& inv, uint32_t startingFlags) {
    ByteWriter w;
    const int32_t n = std::clamp<int32_t>(inv.entryCount, 0, Inventory::kMaxEntries);
    w.I32(n);
    w.U32(startingFlags);
    QenMap* map = ItemTableMap();
    for (int32_t i = 0; i < n; ++i) {
        const Inventory::Entry& e = inv.entries[i];
        const ZWContent* c = map && e.content >= 0 ? map->GetContent(e.content) : nullptr;
        const ZWContent* a = map && e.attached >= 0 ? map->GetContent(e.attached) : nullptr;
        // An entry whose content the queue is still making is written as the record it was read from.
        const Pending* p = c || a ? nullptr : WaitingEntry(inv, i);
        w.I32(c ? c->assetRef : p && !p->attached ? p->assetRef : -1);
        w.I32(a ? a->assetRef : p && p->attached ? p->assetRef : -1);
        // The reader's own words: the item index (for an item never placed) and five zeros.
        w.I32(e.item);
        w.Zeros(20);
        w.I32(e.count);
        w.U32(c ? c->liveValues[0] : p ? uint32_t(p->entry.content) : 0);
        w.U32(c ? c->liveValues[1] : p ? uint32_t(p->entry.attached) : 0);
    }
    w.I32(inv.currentQuickSlot);
    const Inventory::Entry* weapon = inv.At(FindWeaponEntry(inv));
    for (int t = 0; t < Inventory::kAmmoKinds; ++t) {
        w.I32(inv.stock[t] + (weapon ? weapon->loaded[t] : 0));
        w.I32((inv.ammoEverPickedUp >> t) & 1u);
    }
    return w.Bytes();
}

size_t ReadBlock(Inventory& inv, const uint8_t* data, size_t size, std::string* error) {
    ByteReader r(data, data ? size : 0);
    uint32_t n = 0, flags = 0;
    if (!data || size < kBlockFixedBytes || !r.U32(n) || !r.U32(flags)) {
        if (error) *error = "Inventory: checkpoint block of " + std::to_string(size) + " bytes is short";
        return 0;
    }
    // Records beyond the bytes there or the entry table are not read.
    const uint32_t fit = uint32_t((size - kBlockFixedBytes) / kItemRecordBytes);
    const uint32_t records = std::min<uint32_t>({n, fit, uint32_t(Inventory::kMaxEntries)});
    if (records != n) ConsolePrint("Inventory: checkpoint block names %u items, %u read\n", unsigned(n), unsigned(records));
    LetGo(inv);
    Reset(inv);
    s_restore.startingFlags = flags & (kStartWithWeapon | kStartWithDevice);
    ++s_restore.pendingCount;  // held until every record is queued
    bool weapon = false, device = false;
    for (uint32_t i = 0; i < records; ++i) {
        uint32_t asset = 0, attached = 0, item = 0, count = 0, a = 0, b = 0;
        r.U32(asset);
        r.U32(attached);
        r.U32(item);
        r.Skip(20);
        r.U32(count);
        r.U32(a);
        r.U32(b);
        Inventory::Entry e{};
        e.content = -1;
        e.attached = -1;
        e.count = std::max<int32_t>(int32_t(count), 0);
        e.item = int32_t(asset) >= 0 ? ItemOfAsset(int32_t(asset)) : int32_t(item);
        const int32_t cls = ClassOfItem(e.item);
        // One weapon and one device: a second of either is dropped.
        if ((cls == kItemClassWeapon && weapon) || (cls == kItemClassHandHeld && device)) continue;
        weapon |= cls == kItemClassWeapon;
        device |= cls == kItemClassHandHeld;
        const size_t asked = s_restore.pending.size();
        if (int32_t(asset) >= 0 || int32_t(attached) < 0) Queue(e, int32_t(asset), int32_t(item), false);
        else Queue(e, int32_t(attached), int32_t(item), true);
        if (s_restore.pending.size() > asked && s_restore.pending.back().open) {
            s_restore.pending.back().entry.content = int32_t(a);  // value A, until the content exists
            s_restore.pending.back().entry.attached = int32_t(b);  // value B
        }
    }
    QueueStartingItems(weapon, device);
    // The trailer after every record the block names, within the bytes there.
    r.Seek(std::min<size_t>(8 + size_t(std::min(n, fit)) * kItemRecordBytes, size - (kBlockFixedBytes - 8)));
    uint32_t slot = 0;
    r.U32(slot);
    inv.currentQuickSlot = -1;
    for (int t = 0; t < Inventory::kAmmoKinds; ++t) {
        uint32_t reserve = 0, picked = 0;
        r.U32(reserve);
        r.U32(picked);
        inv.stock[t] = std::clamp<int32_t>(int32_t(reserve), 0, kMaxReserveCount);
        if (picked) inv.ammoEverPickedUp |= 1u << t;
        else inv.ammoEverPickedUp &= ~(1u << t);
    }
    --s_restore.pendingCount;
    Done();
    return r.Pos();
}

int32_t FindInventorySet(const char* name) {
    const QenMap* map = ItemTableMap();
    if (!map || !name) return -1;
    for (size_t i = 0; i < map->m_inventories.size(); ++i)
        if (std::strncmp(map->m_inventories[i].name, name, sizeof map->m_inventories[i].name) == 0) return int32_t(i);
    return -1;
}

int32_t GiveStartingSet(Inventory& inv, const QenInventory& set) {
    inv.Clear(&g_Player);
    Reset(inv);
    uint32_t flags = 0;
    int32_t weapon = -1, ammoKind = -1, taken = 0;
    for (const std::array<uint32_t, 3>& item : set.items) {
        const int32_t index = int32_t(item[0]), count = std::max<int32_t>(int32_t(item[1]), 0);
        const ItemDef* d = LiveItemAt(index);
        const int32_t cls = d ? ItemClass(*d) : -1;
        const char* name = d ? reinterpret_cast<const char*>(d->words + kItemDefNameWord) : "?";
        int32_t entry = -1;
        if (cls == kItemClassWeapon && int32_t(d->words[kItemDefWeaponKindWord]) == 7 && weapon < 0) {
            entry = weapon = inv.Add(-1, index);
            inv.quickSlots[0] = weapon;
            flags |= kStartWithWeapon;
            ammoKind = int32_t(d->words[kItemDefAmmoKindWord]);
            if (ammoKind >= 0 && ammoKind < Inventory::kAmmoKinds) g_Player.ammoModeDefs[ammoKind] = index;
        } else if (cls == kItemClassAmmunition) {
            const int32_t type = int32_t(d->words[kItemDefAmmoTypeWord]);
            if (type >= 0 && type < Inventory::kAmmoKinds) {
                inv.stock[type] = std::min(inv.stock[type] + count, kMaxReserveCount);
                ++taken;
            }
            continue;
        } else if ((cls == kItemClassHandHeld && !(flags & kStartWithDevice)) || cls == kItemClassMask) {
            entry = inv.Add(-1, index);
            if (entry >= 0) inv.entries[entry].count = 1;
            if (cls == kItemClassHandHeld) inv.quickSlots[1] = entry, flags |= kStartWithDevice;
            else inv.equipFlags |= 0x4u;
        } else if (cls == kItemClassAirCapsule) {
            g_Player.spareAirTanks += std::max<int32_t>(count, 1);
            ++taken;
            continue;
        }
        if (entry >= 0) ++taken;
        else ConsolePrint("Inventory: starting item %d (%s) of class %d not carried\n", int(index), name, int(cls));
    }
    // The magazine full from the reserve, as a reload fills it.
    if (weapon >= 0 && ammoKind >= 0 && ammoKind < Inventory::kAmmoKinds) Reload(inv, ammoKind, weapon);
    s_restore.startingFlags = flags;
    s_restore.rebuilt = 1;
    const Inventory::Entry* w = inv.At(weapon);
    ConsolePrint("Inventory: starting set \"%s\": %d of %d items, magazine %d, reserve %d\n", set.name, int(taken),
                 int(set.items.size()), w && ammoKind >= 0 && ammoKind < Inventory::kAmmoKinds ? int(w->loaded[ammoKind]) : 0,
                 ammoKind >= 0 && ammoKind < Inventory::kAmmoKinds ? int(inv.stock[ammoKind]) : 0);
    return taken;
}

void ResetToStartingItems(Inventory& inv, uint32_t startingFlags) {
    if (CActor* a = g_Player.actor) a->heldItem = -1;
    LetGo(inv);
    Reset(inv);
    inv.equipFlags = 0;
    s_restore.startingFlags = startingFlags & (kStartWithWeapon | kStartWithDevice);
    ++s_restore.pendingCount;
    QueueStartingItems(false, false);
    --s_restore.pendingCount;
    Done();
}

void OnItemRecreated(uint32_t userWord, int32_t content) {
    const size_t index = size_t(userWord & ~kAttachedBit);
    if (index == 0 || index > s_restore.pending.size() || !s_restore.pending[index - 1].open) return;
    Pending& p = s_restore.pending[index - 1];
    p.open = false;
    Inventory* inv = s_restore.target;
    Inventory::Entry* e = p.slot >= 0 && inv ? inv->At(p.slot)
                          : p.built < s_restore.built.size() ? &s_restore.built[p.built] : nullptr;
    if (!e) return;
    if (content < 0) {
        // Never made: its entry goes, and the entries after it move up one.
        s_restore.lost.push_back(p.assetRef);
        ConsolePrint("Inventory: item of asset 0x%X not re-created: the content queue did not make it\n",
                     unsigned(p.assetRef));
        if (p.retry) s_restore.weaponRetryFailed = true;
        const int32_t slot = p.slot;
        const size_t built = p.built;
        if (slot >= 0) RemoveEntry(*inv, slot);
        else s_restore.built.erase(s_restore.built.begin() + std::ptrdiff_t(built));
        for (Pending& q : s_restore.pending) {
            if (slot >= 0 && q.slot > slot) --q.slot;
            if (slot < 0 && q.built != SIZE_MAX && q.built > built) --q.built;
        }
        return;
    }
    e->content = p.attached ? -1 : content;
    e->attached = p.attached ? content : -1;
    if (ZWContent* c = ItemTableMap() ? ItemTableMap()->GetContent(content) : nullptr; c && ClassOfItem(e->item) == kItemClassStory) {
        c->liveValues[0] = uint32_t(p.entry.content);
        c->liveValues[1] = uint32_t(p.entry.attached);
    }
    // Made after the entries joined the inventory: equipped now (the weapon held at her grip).
    if (p.slot >= 0 && inv == &g_Player.inventory) g_Player.EquipInventoryItems(p.slot);
}

void Upkeep(Inventory& inv) {
    if (!s_restore.rebuilt || !g_Player.actor) return;
    // The starting weapon lost (a failed re-creation, a drop): asked for again, once until the next reset when
    // that fails too.
    if ((s_restore.startingFlags & kStartWithWeapon) && !s_restore.weaponRetryFailed && FindWeaponEntry(inv) < 0 &&
        s_restore.pendingCount == 0) {
        s_restore.target = &inv;
        s_restore.rebuilt = 0;
        s_restore.append = true;
        ++s_restore.pendingCount;
        QueueStartingItems(false, true);
        --s_restore.pendingCount;
        Done();
    }
    // Carried items travel with her, out of sight; the one in her hand is the pawn's.
    ZWMap* map = GetLiveMap();
    if (!map) return;
    const Vec3 at = GetPlayerPosition(g_Player);
    const int32_t held = g_Player.actor->heldItem;
    for (int32_t i = 0; i < inv.entryCount; ++i) {
        if (i == held) continue;
        ZWContent* c = map->GetContent(inv.entries[i].content);
        // An item kept in place while carried (flag 0x40) stays where it is.
        if (c && !(c->flags & 0x40u)) c->position = Vec4{at.x, at.y, at.z, c->position.w};
    }
}

int32_t PendingRecreations() { return s_restore.pendingCount; }
bool InventoryRebuilt() { return s_restore.rebuilt != 0; }
uint32_t StartingItemFlags() { return s_restore.startingFlags; }
const std::vector<int32_t>& LostRecreations() { return s_restore.lost; }
void ResetRecreations() {
    s_restore = RestoreState{};
    ResetNoiseSounds();
}

int InstallInventoryPersistence() {
    g_RecreateInventoryItem = QueueOnContentQueue;
    int ok = RegisterGamePhaseHook(kPhaseUpdatePlayPlayer, [](const GameFrameContext&, void*) {
        Upkeep(g_Player.inventory);
    }, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, [](void*) { ResetRecreations(); }, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, [](void*) { ResetRecreations(); }, nullptr);
    return ok;
}

}  // namespace InventoryOps
