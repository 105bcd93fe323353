// What happens when the player takes something: the interaction input on the selected target (an item, a trigger, a
// door, a body to loot), items given by scripts and bodies, the completion of their spawns into the inventory, the
// equipment re-attached by item class, and the short-lived sounds of picked-up items.
#include <cstring>

#include "app/core/console.h"
#include "ai/actors/actor_manager.h"
#include "player/player_input.h"
#include "player/player_queries.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

constexpr uint32_t kTriggerUsed = 0x20000000u;
// The global debug flag lets the player through every door; clear in this game.
bool PlayerDebugFlag() { return false; }
constexpr int32_t kHandKey = 5, kWeaponKey = kPlayerWeaponGrip;

const ItemDef* Definition(int32_t item) {
    return g_PlayerServices.itemDefinition ? g_PlayerServices.itemDefinition(item) : nullptr;
}
int32_t ClassOf(const ItemDef* d) { return d ? int32_t(d->words[kItemDefClassWord]) : -1; }
const char* NameOf(const ItemDef* d) { return d ? reinterpret_cast<const char*>(d->words + kItemDefNameWord) : "?"; }

void Hud(const char* function, const char* signature, const PlayerCallValue* values, int32_t count) {
    if (g_PlayerServices.callMovie) g_PlayerServices.callMovie(kHudMovieName, nullptr, function, signature, values, count);
}

void CloseLootPanelCall() { Hud("CloseLootPanel", "v", nullptr, 0); }

// The uid an entry's item goes by: its content's, or the entry's own mark for an item never placed.
uint32_t EntryUid(const Inventory& inv, int32_t entry) {
    const Inventory::Entry* e = inv.At(entry);
    if (!e) return 0;
    if (e->content >= 0 && g_PlayerServices.contentUid) return g_PlayerServices.contentUid(e->content);
    return CarriedItemUid(entry);
}

void Show(int32_t content) {
    if (content >= 0 && g_PlayerServices.showContent) g_PlayerServices.showContent(content);
}
void Hide(int32_t content) {
    if (content >= 0 && g_PlayerServices.hideContent) g_PlayerServices.hideContent(content);
}

// Every usable entry of a body given to the player once per unit; ammunition only takes the class-2 entries, last
// first. Returns the units given.
int32_t TakeLoot(Player& p, int32_t body, bool ammunitionOnly) {
    int32_t given = 0, item = -1, units = 0, data = 0;
    while (g_PlayerServices.takeLootEntry && g_PlayerServices.takeLootEntry(body, ammunitionOnly, item, units, data)) {
        for (int32_t u = 0; u < units; ++u) p.GiveItem(item, 1, data);
        given += units;
    }
    return given;
}
int32_t UsableLoot(int32_t body) { return g_PlayerServices.lootUsableCount ? g_PlayerServices.lootUsableCount(body) : 0; }
void MarkLooted(int32_t body) {
    if (g_PlayerServices.markLooted) g_PlayerServices.markLooted(body);
}

void UseDoor(Player& p, PlayerDoorUse& d) {
    const PlayerServicesTable& s = g_PlayerServices;
    const bool allowed = (p.actor && p.actor->m_eType != 0) || (PlayerDebugFlag() ? 5000 : p.savedLevel) >= d.requiredLevel;
    bool usable = (d.flags & kDoorPlayerUsable) && !(d.flags & (0x8u | 0x10u | 0x40u | kDoorNoRefusal)) && allowed;
    if (d.collectableKey != 0 && !(s.isCollected && s.isCollected(d.collectableKey))) usable = false;
    const bool clear = s.isConnectionClear && s.isConnectionClear(d);
    bool refused = false;
    if (d.collectableKey != 0) {
        if (usable) {
            d.pending = 1;
            p.pendingDoor = &d;
        } else {
            refused = true;
        }
    } else if (usable && clear) {
        if (d.openValue == 0.0f) {
            if (s.zeptReleaseHeldDoor) s.zeptReleaseHeldDoor();
            if (s.operateDoor) s.operateDoor(d, 0, p.actor, 1);
        } else if (s.operateDoor) {
            s.operateDoor(d, 1, p.actor, 1);
        }
    } else if (usable) {
        d.useState = 1;
        d.flags |= kDoorBlocked;
        if (s.zeptReleaseHeldDoor) s.zeptReleaseHeldDoor();
    } else {
        refused = true;
    }
    if (refused && !(d.flags & kDoorNoRefusal) && d.openValue == 0.0f) {
        if (s.operateDoor) s.operateDoor(d, 0, p.actor, 0);
        d.flags |= kDoorRefused;
        d.useState = 2;
    }
}

// The door of an edge lies in front of the actor: the middle of its edge on her facing's side.
bool FacesDoor(const CActor* actor, int32_t edge) {
    ZWMap* map = GetLiveMap();
    const ZWEdge* e = map && actor ? map->GetEdge(edge) : nullptr;
    Vec3 low, high;
    if (!e || !e->GetEndpoints(low, high)) return false;
    const float dx = 0.5f * (low.x + high.x) - actor->m_vPosition.x, dy = 0.5f * (low.y + high.y) - actor->m_vPosition.y;
    return dx * actor->m_vFacing.x + dy * actor->m_vFacing.y > 0.0f;
}

}  // namespace

void Player::UseSelectedTarget() {
    useTookPress = 0;
    const int32_t cur = targetListCurrent & 1;
    if (targetCounts[cur] <= 0) return;
    const int a = PlayerActionState(kSetInGame, kInOpenLootPanelOrTakeItem);
    const int close = PlayerActionState(kSetInGame, kInCloseLootPanel);
    const int32_t sel = targetSelected >= 0 && targetSelected < 4 ? targetSelected : 0;
    const TargetEntry e = targetLists[cur][sel];
    const PlayerServicesTable& s = g_PlayerServices;
    switch (e.kind) {
    case kTargetCarriedItem:
        if (s.takeItem) s.takeItem(inventory, e.id);
        break;
    case kTargetItem:
        if (a == kActionPressed && !IsActionDown(PlayerActionState(kSetInGame, kInAssignItem)) && s.takeItem)
            s.takeItem(inventory, e.id);
        break;
    case kTargetSpecial:
        if (a == kActionPressed)
            if (ZWMap* map = GetLiveMap())
                if (AreaTrigger* t = map->m_triggers.At(map->GetCurrentArea(), e.id)) t->SetFlags(t->flags | kTriggerUsed);
        break;
    case kTargetEdge:
        if (a == kActionPressed && s.doorOfTarget)
            if (PlayerDoorUse* d = s.doorOfTarget(e.id)) {
                UseDoor(*this, *d);
                useTookPress = FacesDoor(actor, e.id) ? 1 : 0;
            }
        break;
    case kTargetPerson:
        if (!lootPanelOpen) {
            TakeLoot(*this, e.id, true);
            if (UsableLoot(e.id) == 0) {
                MarkLooted(e.id);
                RemoveTarget(sel);
                break;
            }
        }
        if (close == kActionPressed && lootPanelOpen) {
            if (UsableLoot(e.id) == 0) MarkLooted(e.id);
            lootPanelOpen = 0;
            CloseLootPanelCall();
        }
        if (a == kActionPressed) {
            lootPanelOpen = 1;
            lootPanelContent = e.id;
            lootItemCount = UsableLoot(e.id);
            TakeLoot(*this, e.id, false);
            MarkLooted(e.id);
            lootPanelOpen = 0;
            CloseLootPanelCall();
            RemoveTarget(sel);
        }
        break;
    default: break;
    }
}

void Player::GiveItem(int32_t item, int32_t showHud, int32_t collectableId) {
    if (!actor || (item & 0xFFFF) == 0xFFFF || (item & 0xFFFF) == 0xFFFE) return;
    const ItemDef* d = Definition(item);
    if (!d) return;
    switch (ClassOf(d)) {
    case 2: {
        // An ammunition item's own fields: its cartridges a pick-up and the reserve counter they go to (the word
        // the weapons' ammunition kind takes in a weapon's definition is not an ammunition item's).
        const int32_t amount = int32_t(d->words[kItemDefPickUpAmountWord]);
        const int32_t kind = int32_t(d->words[kItemDefAmmoTypeWord]);
        inventory.AddAmmo(amount, kind);
        const PlayerCallValue v[2] = {{0, amount, nullptr}, {0, kind, nullptr}};
        Hud("AmmoPickedUp", "ii", v, 2);
        break;
    }
    case 13:
        ++spareAirTanks;
        ConsolePrint("Player: spare air tank taken, %d carried\n", int(spareAirTanks));
        break;
    default:
        if (!inventory.CanPickUp() || !g_PlayerServices.queueItemSpawn) break;
        g_PlayerServices.queueItemSpawn(item, GetPlayerPosition(*this), GetPlayerArea(*this),
                                        (uint32_t(showHud & 0xFF) << 24) | (uint32_t(collectableId) & 0xFFFFFFu));
        break;
    }
}

int32_t Player::PickUpContent(int32_t content, int32_t showHud, int32_t collectableId) {
    const int32_t item = g_PlayerServices.contentItem ? g_PlayerServices.contentItem(content) : -1;
    const ItemDef* d = Definition(item);
    const int32_t e = inventory.CanPickUp() ? inventory.PickUp(content, item) : -1;
    // Taken into the inventory or refused, the item leaves the world.
    Hide(content);
    if (e >= 0) ConsolePrint("Player: picked up %s\n", NameOf(d));
    if (e >= 0 && showHud) {
        const PlayerCallValue v{0, e, nullptr};
        Hud("ItemPickedUp", "i", &v, 1);
    }
    if (ClassOf(d) == 8 && collectableId > 0) {
        const int32_t state = g_PlayerServices.collect ? g_PlayerServices.collect(collectableId) : -1;
        ShowCollectablePanel(state == 1 || state == 2 || state == 4, collectableId);
    }
    if (e >= 0) EquipInventoryItems(e);
    return e;
}

void Player::PickUpSpawnedItem(int32_t content, uint32_t userWord) {
    if (content < 0) return;
    g_Player.PickUpContent(content, int32_t(userWord >> 24), int32_t(userWord & 0xFFFFFFu));
}

void Player::TakeSpawnedItemInHand(int32_t content) {
    Player& p = g_Player;
    const int32_t item = g_PlayerServices.contentItem ? g_PlayerServices.contentItem(content) : -1;
    const int32_t e = p.inventory.CanPickUp() ? p.inventory.PickUp(content, item) : -1;
    if (e < 0) return;
    p.inventory.quickSlots[1] = e;
    Show(content);
    if (p.actor) p.actor->attachments[kHandKey] = EntryUid(p.inventory, e);
}

void Player::EquipInventoryItems(int32_t entry) {
    if (!actor || inventory.entryCount <= 0) return;
    const int32_t first = entry < 0 ? 0 : entry, last = entry < 0 ? inventory.entryCount - 1 : entry;
    for (int32_t i = first; i <= last; ++i) {
        const Inventory::Entry* e = inventory.At(i);
        if (!e) continue;
        const ItemDef* d = Definition(e->item);
        const uint32_t uid = EntryUid(inventory, i);
        // Into a quick slot and into play, attached at its key, with its equip flag.
        const auto equip = [&](int32_t slot, int32_t key, uint32_t flag) {
            inventory.quickSlots[slot] = i;
            Show(e->content);
            actor->attachments[key] = uid;
            inventory.equipFlags |= flag;
        };
        switch (ClassOf(d)) {
        case 10: equip(1, kHandKey, 0x2u); break;
        case 1:
            if (int32_t(d->words[kItemDefWeaponKindWord]) != 7) break;
            equip(0, kWeaponKey, 0x1u);
            HoldWeaponAtGrip(i);
            break;
        case 12:
            actor->maskUid = int32_t(uid);
            inventory.equipFlags |= 0x4u;
            break;
        default: break;
        }
    }
}

void Player::HoldWeaponAtGrip(int32_t entry) {
    const Inventory::Entry* e = inventory.At(entry);
    if (!actor || !e || e->content < 0) return;
    const uint32_t uid = EntryUid(inventory, entry);
    if (actor->FindAttachmentOfUid(uid) >= 0) return;
    // Into play first: the item out of sight has no body for the grip to take.
    Show(e->content);
    const bool held = g_PlayerServices.attachObject && g_PlayerServices.attachObject(*actor, kWeaponKey, uid);
    ConsolePrint("Player: her weapon (content %d) %s at her grip %d\n", int(e->content), held ? "held" : "not held",
                 int(kWeaponKey));
}

void Player::UpdatePickupSounds(float dt) {
    const int32_t step = int32_t(dt * 100.0f);
    for (int32_t i = 0; i < pickupSounds.Count();) {
        PickupSoundRecord* r = pickupSounds.At(i);
        if (!r) break;
        r->lifetime -= float(step);
        if (r->lifetime < 1.0f) RemovePickupSound(i);
        else ++i;
    }
}

void Player::RemovePickupSound(int32_t i) {
    PickupSoundRecord* r = i >= 0 ? pickupSounds.At(i) : nullptr;
    if (!r) return;
    if (g_PlayerServices.stopTrackedSound) g_PlayerServices.stopTrackedSound(r->soundSlot);
    Hide(r->content);
    pickupSounds.RemoveAt(i);
}

void Player::RemoveAllPickupSounds() {
    for (int32_t i = pickupSounds.Count() - 1; i >= 0; --i) RemovePickupSound(i);
}

void Player::ReleaseInventoryItem(int32_t content) {
    if (actor && actor->contentIndex == content) actor->contentIndex = -1;
    const int32_t e = inventory.FindEntry(content);
    if (Inventory::Entry* entry = inventory.At(e)) {
        if (entry->count > 0) --entry->count;
    }
}
