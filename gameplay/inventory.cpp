#include "gameplay/inventory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "camera/sequence/object_keys.h"
#include "frontend/flash/movie_table.h"
#include "game/game_flow.h"
#include "gameplay/inventory_persistence.h"
#include "gameplay/item_table.h"
#include "gameplay/score_events.h"
#include "player/player_record.h"
#include "script/game/game_function_owners.h"
#include "world/device_items.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/word_stream.h"
#include "world/streaming/bg_content_queue.h"

namespace InventoryOps {
namespace {

constexpr int32_t kWeaponKey = 4, kHandKey = 5;

QenMap* Map() { return ItemTableMap(); }
const ItemDef* Def(int32_t item) { return ItemAt(Map(), item); }
int32_t ClassOf(const ItemDef* d) { return d ? ItemClass(*d) : -1; }
int32_t Word(const ItemDef* d, int word) { return d ? int32_t(d->words[word]) : 0; }
const char* NameOf(const ItemDef* d) { return d ? reinterpret_cast<const char*>(d->words + kItemDefNameWord) : "?"; }
ZWContent* ContentAt(int32_t content) {
    QenMap* map = Map();
    return map && content >= 0 ? map->GetContent(content) : nullptr;
}

void Show(int32_t content) {
    if (content >= 0 && g_PlayerServices.showContent) g_PlayerServices.showContent(content);
}
void Hide(int32_t content) {
    if (content >= 0 && g_PlayerServices.hideContent) g_PlayerServices.hideContent(content);
}
void Hud(const char* function, const char* signature, const PlayerCallValue* values, int32_t count,
         const char* clip = nullptr) {
    if (g_PlayerServices.callMovie) g_PlayerServices.callMovie(kHudMovieName, clip, function, signature, values, count);
}
void UpdateQuickSlotItems() { Hud("UpdateQuickSlotItems", "v", nullptr, 0, "HUD1"); }

uint32_t EntryUid(const Inventory& inv, int32_t entry) {
    const Inventory::Entry* e = inv.At(entry);
    if (!e) return 0;
    if (e->content >= 0 && g_PlayerServices.contentUid) return g_PlayerServices.contentUid(e->content);
    return CarriedItemUid(entry);
}

// The pawn lets go of the item in hand: the held entry's content (-1 none). A weapon leaves the pawn's weapon
// kinds as they are: the next held weapon sets them.
int32_t ReleaseHeld(Inventory& inv) {
    CActor* a = g_Player.actor;
    const int32_t held = a ? a->heldItem : inv.QuickSlotEntry(inv.currentQuickSlot);
    const Inventory::Entry* e = inv.At(held);
    if (a) a->heldItem = -1;
    inv.equipFlags &= ~0x3u;
    HeldItemFlag = 0;
    return e ? e->content : -1;
}

// The entry goes into the pawn's hand: a weapon gives the pawn its weapon and ammunition kinds.
void Hold(Inventory& inv, int32_t entry) {
    CActor* a = g_Player.actor;
    if (a) a->heldItem = entry;
    const Inventory::Entry* e = inv.At(entry);
    if (!e) return;
    Show(e->content);
    HeldItemFlag = 1;
    const ItemDef* d = Def(e->item);
    if (ClassOf(d) == kItemClassWeapon) {
        inv.equipFlags |= 0x1u;
        if (a) {
            a->m_iWeaponKind = Word(d, kItemDefWeaponKindWord);
            a->m_iAmmoKind = Word(d, kItemDefAmmoKindWord);
        }
    } else if (ClassOf(d) == kItemClassHandHeld) {
        inv.equipFlags |= 0x2u;
    }
}

// The ammunition type and cartridges of a class-2 item's content: a content placed with 0 holds the definition's
// cartridges per pick-up.
int32_t ClipAmount(const ItemDef* d, const ZWContent* c) {
    const int32_t placed = c ? int32_t(c->liveValues[0]) : 0;
    return placed != 0 ? placed : Word(d, kItemDefPickUpAmountWord);
}
int32_t AmmoType(const ItemDef* d) { return Word(d, kItemDefAmmoTypeWord); }
// A clip entry's cartridges: its content's, or the entry's own count for a clip never placed.
int32_t EntryClipAmount(const Inventory& inv, int32_t e) {
    const ZWContent* c = EntryContent(inv, e);
    return c ? ClipAmount(EntryDef(inv, e), c) : inv.At(e)->count;
}

// The magazine capacity of the weapon (weapon kind) for an ammunition type: the pairing's; 0 without one.
int32_t Capacity(int32_t type, int32_t weaponKind) {
    QenMap* map = Map();
    if (!map || weaponKind <= 0) return 0;
    return Word(Def(FindAmmoItem(*map, type, weaponKind)), kItemDefClipSizeWord);
}

// Casing children: an int16 count, then up to five int16 content indices, in the content's value area.
int16_t* Children(ZWContent& c) { return reinterpret_cast<int16_t*>(c.liveValues); }

bool IsWeapon(const Inventory& inv, int32_t e) { return EntryClass(inv, e) == kItemClassWeapon; }
bool IsPart(const Inventory& inv, int32_t e) {
    const int32_t c = EntryClass(inv, e);
    return c == kItemClassTrigger || c == kItemClassComponent;
}

// Whether the clip entry o fits the weapon entry w (the weapon's kind pairs with the clip's type) and still has
// cartridges the weapon can take.
bool CanInsertPart(const Inventory& inv, int32_t w, int32_t o) {
    if (!IsWeapon(inv, w)) return EntryClass(inv, w) == kItemClassContainer && IsPart(inv, o);
    if (EntryClass(inv, o) != kItemClassAmmunition) return false;
    const ItemDef* clip = EntryDef(inv, o);
    const int32_t t = AmmoType(clip);
    const int32_t cap = Capacity(t, Word(EntryDef(inv, w), kItemDefWeaponKindWord));
    if (t < 0 || t >= Inventory::kAmmoKinds || cap <= 0) return false;
    return inv.At(w)->loaded[t] < cap && EntryClipAmount(inv, o) > 0;
}

// An item taken back into the inventory, its content (-1 none) with it.
int32_t TakeBack(Inventory& inv, int32_t content, int32_t item) {
    if (const int32_t e = content >= 0 ? inv.FindEntry(content) : -1; e >= 0) return e;
    int taken = 0;
    const int32_t e = PickUp(inv, content, item, taken);
    if (e >= 0) return e;
    const int32_t n = inv.Add(content, item);
    if (Inventory::Entry* entry = inv.At(n)) entry->count = 1;
    return n;
}

// A new item (a recipe's result, a component taken out): placed at the player and picked up, so it is out of play
// in her hands; carried without a placed item when it cannot be placed.
int32_t TakeNew(Inventory& inv, int32_t item) {
    const int32_t content = SpawnItemAtPlayer(item);
    const int32_t e = TakeBack(inv, content, item);
    Hide(content);
    return e;
}

}  // namespace

// --- Entries ---

const ItemDef* EntryDef(const Inventory& inv, int32_t entry) {
    const Inventory::Entry* e = inv.At(entry);
    return e ? Def(e->item) : nullptr;
}
int32_t EntryClass(const Inventory& inv, int32_t entry) { return ClassOf(EntryDef(inv, entry)); }
ZWContent* EntryContent(const Inventory& inv, int32_t entry) {
    const Inventory::Entry* e = inv.At(entry);
    return e ? ContentAt(e->content) : nullptr;
}

int32_t FindWeaponEntry(const Inventory& inv) {
    for (int32_t i = 0; i < inv.entryCount; ++i)
        if (IsWeapon(inv, i) && Word(EntryDef(inv, i), kItemDefWeaponKindWord) == 7) return i;
    return -1;
}
int32_t FindDeviceEntry(const Inventory& inv) {
    for (int32_t i = 0; i < inv.entryCount; ++i)
        if (EntryClass(inv, i) == kItemClassHandHeld) return i;
    return -1;
}

void RemoveEntryAt(Inventory& inv, int32_t entry) {
    if (entry < 0 || entry >= inv.entryCount || entry >= Inventory::kMaxEntries) return;
    std::memmove(&inv.entries[entry], &inv.entries[entry + 1],
                 sizeof(Inventory::Entry) * size_t(Inventory::kMaxEntries - entry - 1));
    std::memset(&inv.entries[Inventory::kMaxEntries - 1], 0, sizeof(Inventory::Entry));
}

void RemoveEntry(Inventory& inv, int32_t entry) {
    if (!inv.At(entry)) return;
    for (int32_t s = 0; s < Inventory::kQuickSlots; ++s) {
        if (inv.quickSlots[s] != entry) continue;
        inv.quickSlots[s] = -1;
        if (s == inv.currentQuickSlot) Hide(ReleaseHeld(inv));
        break;
    }
    for (int32_t& q : inv.quickSlots)
        if (q > entry) --q;
    if (g_Player.actor && g_Player.actor->heldItem > entry) --g_Player.actor->heldItem;
    if (inv.selection == entry) inv.selection = -1;
    RemoveEntryAt(inv, entry);
    --inv.entryCount;
}

int ReleaseItem(Inventory& inv, int32_t entry) {
    Inventory::Entry* e = inv.At(entry);
    if (!e) return 0;
    if (--e->count > 0) return 0;
    RemoveEntry(inv, entry);
    return 1;
}

// --- Quick slots ---

int32_t ClearQuickSlot(Inventory& inv, int32_t slot, bool keepHeld) {
    if (slot < 0 || slot >= Inventory::kQuickSlots) return -1;
    if (slot == inv.currentQuickSlot) {
        const int32_t released = ReleaseHeld(inv);
        if (!keepHeld) Hide(released);
    }
    const int32_t old = inv.quickSlots[slot];
    inv.quickSlots[slot] = -1;
    return old;
}

int AssignQuickSlot(Inventory& inv, int32_t entry, int32_t slot) {
    if (slot < 0 || slot >= Inventory::kQuickSlots || !inv.At(entry)) return 0;
    if (inv.quickSlots[slot] >= 0) ClearQuickSlot(inv, slot, false);
    // A single item sits in one slot only; a stack may sit in several.
    for (int32_t s = 0; s < Inventory::kQuickSlots; ++s) {
        if (inv.quickSlots[s] != entry || inv.entries[entry].count > 1) continue;
        if (s == inv.currentQuickSlot) Hide(ReleaseHeld(inv));
        inv.quickSlots[s] = -1;
    }
    inv.quickSlots[slot] = entry;
    if (slot == inv.currentQuickSlot) {
        ReleaseHeld(inv);
        Hold(inv, entry);
    }
    UpdateQuickSlotItems();
    return 1;
}

void SelectQuickSlot(Inventory& inv, int32_t slot) {
    if (slot == inv.currentQuickSlot || slot > 3) return;
    CActor* a = g_Player.actor;
    if (a && a->heldItem >= 0) {
        Hide(ReleaseHeld(inv));
    } else {
        ReleaseHeld(inv);
        if (a && slot == 0) a->attachments[kWeaponKey] = 0;
        if (a && slot == 1) a->attachments[kHandKey] = 0;
    }
    inv.previousQuickSlot = inv.currentQuickSlot;
    inv.currentQuickSlot = slot < 0 ? -1 : slot;
    if (slot >= 0) Hold(inv, inv.QuickSlotEntry(slot));
}

void Holster(Inventory& inv) {
    if (inv.currentQuickSlot < 0) {
        SelectQuickSlot(inv, inv.previousQuickSlot);
        return;
    }
    CActor* a = g_Player.actor;
    const int32_t held = a ? a->heldItem : -1;
    if (held >= 0) {
        const int32_t released = ReleaseHeld(inv);
        const int32_t slot = inv.currentQuickSlot;
        if (slot == 0 || slot == 1) a->attachments[slot == 0 ? kWeaponKey : kHandKey] = EntryUid(inv, held);
        else Hide(released);
    } else {
        ReleaseHeld(inv);
    }
    inv.previousQuickSlot = inv.currentQuickSlot;
    inv.currentQuickSlot = -1;
}

// --- Ammunition ---

void AddAmmo(Inventory& inv, int32_t type, int32_t cartridges) {
    if (type < 0 || type >= Inventory::kAmmoKinds) return;
    if (g_PlayerServices.playCue) g_PlayerServices.playCue("Pick Up Clip", nullptr);
    inv.stock[type] += cartridges;
    inv.ammoEverPickedUp |= 1u << type;
}

void Reload(Inventory& inv, int32_t type, int32_t entry) {
    Inventory::Entry* e = inv.At(entry);
    if (!e || type < 0 || type >= Inventory::kAmmoKinds) return;
    const int32_t cap = Capacity(type, Word(Def(e->item), kItemDefWeaponKindWord));
    int32_t n = cap - int32_t(e->loaded[type]);
    if (n > inv.stock[type]) n = inv.stock[type];
    if (n <= 0) return;
    inv.stock[type] -= n;
    e->loaded[type] = uint8_t(e->loaded[type] + n);
    // Her actor's magazine mirrors the weapon entry's; the reserve is the inventory's stock, not the actor's own
    // entries (drawing on those counted rounds she does not carry).
    if (CActor* a = g_Player.actor; a && a->m_iAmmoKind == type) a->m_iMagazineRounds = e->loaded[type];
    ConsolePrint("Inventory: reloaded %d rounds of type %d: magazine %d of %d, reserve %d\n", int(n), int(type),
                 int(e->loaded[type]), int(cap), int(inv.stock[type]));
}

int32_t MaxReserve(int32_t type) {
    const ItemDef* d = g_Player.AmmoModeDef(type);
    return d ? Word(d, kItemDefMaxReserveWord) : -1;
}

// --- Pick-ups and drops ---

bool CanPickUp(const Inventory& inv, int32_t item, const char** why) {
    const ItemDef* d = Def(item);
    if (ClassOf(d) != kItemClassAmmunition) return true;
    const int32_t t = AmmoType(d);
    // Without weapon data for the type there is no maximum to hold it to: refused, as a weapon to fire it is.
    const int32_t max = t >= 0 && t < Inventory::kAmmoKinds ? MaxReserve(t) : -1;
    if (max < 0) {
        if (why) *why = "no weapon takes its ammunition";
        return false;
    }
    if (inv.stock[t] >= max) {
        if (why) *why = "the reserve is full";
        return false;
    }
    return true;
}

int32_t PickUp(Inventory& inv, int32_t content, int32_t item, int& taken) {
    taken = 0;
    const ItemDef* d = Def(item);
    if (!d) return -1;
    ZWContent* c = ContentAt(content);
    const int32_t cls = ClassOf(d);
    // A noise generator takes the next of the five noises.
    if (c && cls == kItemClassComponent && Word(d, kItemDefDeviceSubkindWord) == kNoiseGeneratorKind)
        c->liveValues[2] = uint32_t(NextNoiseSound());
    if (cls == kItemClassAmmunition) {
        const int32_t amount = ClipAmount(d, c);
        if (c) c->liveValues[0] = uint32_t(amount);
        AddAmmo(inv, AmmoType(d), amount);
        taken = 1;
        return -1;
    }
    if (int32_t(d->words[kItemDefSoundWord]) != -1 && g_PlayerServices.playCue) {
        // The pick-up sound: a cue of the act's sound data by its index is the sound system's; the name stands in.
        g_PlayerServices.playCue("Pick Up Item", nullptr);
    }
    if (cls == kItemClassAirCapsule) {
        taken = 1;
        return -1;
    }
    const bool entry = (cls == kItemClassWeapon && Word(d, kItemDefWeaponKindWord) == 7) ||
                       cls == kItemClassHandHeld || cls == kItemClassMask;
    if (!entry) {
        taken = 1;
        return -1;
    }
    const int32_t e = inv.Add(content, item);
    if (Inventory::Entry* n = inv.At(e)) {
        n->count = cls == kItemClassWeapon ? 0 : 1;
        n->attached = -1;
    }
    return e;
}

int32_t PickUpContent(Inventory& inv, int32_t content) {
    const int32_t item = g_PlayerServices.contentItem ? g_PlayerServices.contentItem(content) : -1;
    const ItemDef* d = Def(item);
    if (!d) return -1;
    // Already out of play: taken the update before, while that update's target list still offers it.
    if (content >= 0 && g_ContentInventories.Hidden(content)) return -1;
    const char* why = nullptr;
    if (!CanPickUp(inv, item, &why)) {
        ConsolePrint("Inventory: %s not picked up: %s\n", NameOf(d), why);
        return -1;
    }
    if (const int32_t e = inv.FindEntry(content); e >= 0 && content >= 0) return e;
    int taken = 0;
    const int32_t e = PickUp(inv, content, item, taken);
    if (e < 0 && !taken) {
        ConsolePrint("Inventory: %s not picked up: no room\n", NameOf(d));
        return -1;
    }
    Hide(content);
    const ZWContent* c = ContentAt(content);
    const int32_t cls = ClassOf(d);
    if (cls == kItemClassStory) {
        const int32_t id = c ? int32_t(c->liveValues[1]) : 0;
        const int32_t state = id > 0 && g_PlayerServices.collect ? g_PlayerServices.collect(id) : -1;
        if (id > 0) g_Player.ShowCollectablePanel(state == 1 || state == 2 || state == 4, id);
    }
    QenScore::ScoreItemPickUp(cls);
    if (cls == kItemClassAirCapsule) {
        ++g_Player.spareAirTanks;
        ConsolePrint("Inventory: picked up %s, %d carried\n", NameOf(d), int(g_Player.spareAirTanks));
        return e;
    }
    if (cls == kItemClassAmmunition) {
        const int32_t t = AmmoType(d);
        ConsolePrint("Inventory: picked up %s: %d cartridges of type %d, reserve %d of %d\n", NameOf(d),
                     int(ClipAmount(d, c)), int(t), int(inv.stock[t]), int(MaxReserve(t)));
    } else if (e >= 0) {
        ConsolePrint("Inventory: picked up %s into entry %d\n", NameOf(d), int(e));
    } else {
        ConsolePrint("Inventory: picked up %s\n", NameOf(d));
    }
    const PlayerCallValue v[2] = {{0, AmmoType(d), nullptr}, {0, c ? int32_t(c->liveValues[0]) : 0, nullptr}};
    Hud("AmmoPickedUp", "ii", v, 2);
    if (e >= 0) g_Player.EquipInventoryItems(e);
    return e;
}

int32_t DropItem(Inventory& inv, int32_t entry, bool force, const Vec3& at) {
    if (entry < 0 || entry >= inv.entryCount || inv.entryCount < 1) return 0;
    if (EntryClass(inv, entry) == kItemClassStory && !force) return 0;
    const int32_t content = inv.entries[entry].content;
    // What is carried with it (a weapon's clip) comes back as a new item of its asset at the drop point.
    if (const ZWContent* a = ContentAt(inv.entries[entry].attached); a && g_BGContentServices.spawnContent) {
        QenMap& map = *Map();
        const ZWAssetGroup* group = map.GetAssetGroup(a->assetRef >> 16);
        const int asset = group && a->assetRef >= 0 ? group->GetAssetIndexOfKind(5, a->assetRef & 0xFFFF) : -1;
        const int made = asset >= 0 ? g_BGContentServices.spawnContent(map, (a->assetRef & ~0xFFFF) | asset,
                                                                       Vec4{at.x, at.y, at.z, 0.0f}, Vec4{1, 0, 0, 0},
                                                                       Vec4{0, 1, 0, 0}, 0)
                                    : -1;
        if (made >= 0) map.GetContentRect(map.GetContent(made)->region, made);
    }
    if (ZWContent* c = ContentAt(content)) {
        c->position = Vec4{at.x, at.y, at.z, c->position.w};
        Show(content);
    }
    ReleaseItem(inv, entry);
    UpdateQuickSlotItems();
    return content;
}

void DiscardItem(Inventory& inv, int32_t entry) {
    const Inventory::Entry* e = inv.At(entry);
    if (!e) return;
    const int32_t content = e->content;
    ReleaseItem(inv, entry);
    Hide(content);
}

// --- Combining ---

int32_t CasingPartCount(const ZWContent& casing) {
    const int16_t n = reinterpret_cast<const int16_t*>(casing.liveValues)[0];
    return n < 0 ? 0 : (n > kMaxCasingParts ? kMaxCasingParts : n);
}
int32_t CasingPart(const ZWContent& casing, int32_t i) {
    return i >= 0 && i < CasingPartCount(casing) ? reinterpret_cast<const int16_t*>(casing.liveValues)[1 + i] : -1;
}

int32_t FindRecipe(int32_t itemA, int32_t itemB) { return FindRecipeOf({itemA, itemB}); }

int32_t FindRecipeOf(std::vector<int32_t> items) {
    const QenMap* map = Map();
    if (!map || items.empty() || *std::min_element(items.begin(), items.end()) < 0) return -1;
    std::sort(items.begin(), items.end());
    std::vector<int32_t> list;
    for (size_t i = 0; i < map->m_items.size(); ++i) {
        const ItemDef& d = map->m_items[i];
        if (IsPlaceholderItem(d) || d.list.size() != items.size()) continue;
        list.assign(d.list.begin(), d.list.end());
        std::sort(list.begin(), list.end());
        if (list == items) return int32_t(i);
    }
    return -1;
}

bool CanCombine(const Inventory& inv, int32_t a, int32_t b) {
    if (a == b || !inv.At(a) || !inv.At(b)) return false;
    const int32_t ca = EntryClass(inv, a), cb = EntryClass(inv, b);
    if (ca == kItemClassContainer || cb == kItemClassContainer) {
        if (FindRecipe(inv.entries[a].item, inv.entries[b].item) >= 0) return true;
        const int32_t casing = ca == kItemClassContainer ? a : b, part = casing == a ? b : a;
        return CanInsertPart(inv, casing, part);
    }
    if (FindRecipe(inv.entries[a].item, inv.entries[b].item) >= 0) return true;
    if (ca == kItemClassWeapon) return CanInsertPart(inv, a, b);
    if (cb == kItemClassWeapon) return CanInsertPart(inv, b, a);
    return false;
}

int32_t ReloadFromClip(Inventory& inv, int32_t w, int32_t c) {
    Inventory::Entry* weapon = inv.At(w);
    if (!weapon || !inv.At(c)) return -1;
    const ItemDef* clip = EntryDef(inv, c);
    const int32_t t = AmmoType(clip);
    if (t < 0 || t >= Inventory::kAmmoKinds) return w;
    ZWContent* cc = EntryContent(inv, c);
    const int32_t cap = Capacity(t, Word(Def(weapon->item), kItemDefWeaponKindWord));
    int32_t amount = EntryClipAmount(inv, c);
    int32_t n = cap - int32_t(weapon->loaded[t]);
    if (n > amount) n = amount;
    if (n < 0) n = 0;
    amount -= n;
    weapon->loaded[t] = uint8_t(weapon->loaded[t] + n);
    if (cc) cc->liveValues[0] = uint32_t(amount);
    else inv.entries[c].count = amount;
    if (amount <= 0) {
        RemoveEntry(inv, c);
        if (w > c) --w;
    }
    return w;
}

int32_t AddPartToContainer(Inventory& inv, int32_t part, int32_t casing) {
    ZWContent* box = EntryContent(inv, casing);
    const Inventory::Entry* p = inv.At(part);
    if (!box || !p) return -1;
    int16_t* kids = Children(*box);
    const int32_t n = CasingPartCount(*box);
    if (n >= kMaxCasingParts) {
        ConsolePrint("Inventory: %s holds %d parts; %s not added\n", NameOf(EntryDef(inv, casing)), int(n),
                     NameOf(EntryDef(inv, part)));
        return -1;
    }
    kids[0] = int16_t(n + 1);
    kids[1 + n] = int16_t(p->content);
    // The part now travels in the casing: its own entry loses a unit.
    if (ReleaseItem(inv, part) && casing > part) --casing;
    // Triggers first, then components by weight (kind 8, kind 10, the rest), then anything else.
    QenMap* map = Map();
    const auto weight = [&](int16_t child) {
        const ItemDef* d = map ? GetItemDefOfContent(*map, ContentAt(child)) : nullptr;
        const int32_t cls = ClassOf(d);
        if (cls == kItemClassTrigger) return 0;
        if (cls != kItemClassComponent) return 1000;
        const int32_t kind = Word(d, kItemDefDeviceSubkindWord);
        return kind == 8 ? 1 : kind == 10 ? 2 : 257;
    };
    for (int32_t i = 1; i < n + 1; ++i)
        for (int32_t j = i; j > 0 && weight(kids[1 + j]) < weight(kids[j]); --j) std::swap(kids[1 + j], kids[j]);
    // The device's parameter starts at its default: 3 s for a timed trigger, 3 m for a motion trigger.
    if (const ItemDef* first = map ? GetItemDefOfContent(*map, ContentAt(kids[1])) : nullptr;
        ClassOf(first) == kItemClassTrigger) {
        const int32_t kind = Word(first, kItemDefDeviceSubkindWord);
        if (ZWContent* t = ContentAt(kids[1]); t && (kind == 0 || kind == 1))
            t->liveValues[0] = FloatAsWord(kind == 0 ? 3.0f : 300.0f);
    }
    // The casing with its parts may now be a definition of its own: the casing goes and that item is made.
    std::vector<int32_t> items = {inv.entries[casing].item};
    for (int32_t i = 0; i < n + 1; ++i) {
        const ZWContent* child = ContentAt(kids[1 + i]);
        const ZWAsset* asset = map && child ? map->GetAssetOfKind(5, child->assetRef) : nullptr;
        items.push_back(asset ? map->AssetItemIndex(asset) : -1);
    }
    if (const int32_t made = FindRecipeOf(items); made >= 0) {
        ConsolePrint("Inventory: %s with its parts makes %s\n", NameOf(EntryDef(inv, casing)), NameOf(Def(made)));
        ReleaseItem(inv, casing);
        return TakeNew(inv, made);
    }
    return casing;
}

int32_t Combine(Inventory& inv, int32_t a, int32_t b) {
    if (!CanCombine(inv, a, b)) return -1;
    const int32_t ia = inv.entries[a].item, ib = inv.entries[b].item;
    if (const int32_t result = FindRecipe(ia, ib); result >= 0) {
        // Both lose a unit (the higher index first, so the lower stays where it is); the result is carried.
        const int32_t hi = a > b ? a : b, lo = a > b ? b : a;
        ReleaseItem(inv, hi);
        ReleaseItem(inv, lo);
        const int32_t e = TakeNew(inv, result);
        ConsolePrint("Inventory: %s and %s make %s\n", NameOf(Def(ia)), NameOf(Def(ib)), NameOf(Def(result)));
        return e;
    }
    if (IsWeapon(inv, a) || IsWeapon(inv, b)) {
        const int32_t w = IsWeapon(inv, a) ? a : b;
        return ReloadFromClip(inv, w, w == a ? b : a);
    }
    const int32_t casing = EntryClass(inv, a) == kItemClassContainer ? a : b, part = casing == a ? b : a;
    return AddPartToContainer(inv, part, casing);
}

}  // namespace InventoryOps

namespace InventoryOps {

// --- Devices and use ---

namespace {

constexpr const char* kNoiseNames[kNoiseSounds] = {"Quack", "Beep 1", "Beep 2", "Beep 3", "Alarm"};
int32_t s_noiseCounter = 0;

const ItemDef* ContentDef(const ZWContent* c) {
    QenMap* map = Map();
    return map && c ? GetItemDefOfContent(*map, c) : nullptr;
}
// A component's flag bit 0: a device by itself; a casing's bit 1: complete without a trigger.
bool SelfComplete(const ItemDef* d) { return (Word(d, kItemDefSpecificWord + 2) & 1) != 0; }
bool NeedsNoTrigger(const ItemDef* d) { return (Word(d, kItemDefSpecificWord + 2) & 2) != 0; }
bool Pickable(const ItemDef* d) { return d != nullptr; }

// An item back into the inventory: its own entry, whatever its class (the pick-up rules make entries of the weapon,
// the device and the mask only; a part taken out of a device stays carried).

}  // namespace

int32_t SpawnItemAtPlayer(int32_t item) {
    QenMap* map = Map();
    const ItemDef* d = Def(item);
    const CActor* player = g_Player.actor;
    if (!map || !d || !player || !g_BGContentServices.spawnContent) return -1;
    // The asset that names the item; else the definition's own reference, a place among the group's content assets.
    int32_t asset = map->ItemAssetOf(item);
    if (const int32_t ref = int32_t(d->words[0]); asset < 0 && ref >= 0) {
        const ZWAssetGroup* group = map->GetAssetGroup(ref >> 16);
        const int index = group ? group->GetAssetIndexOfKind(5, ref & 0xFFFF) : -1;
        asset = index < 0 ? -1 : (ref & ~0xFFFF) | index;
    }
    if (asset < 0) return -1;
    const Vec3 at = player->GetPosition();
    const int32_t c = g_BGContentServices.spawnContent(*map, asset, Vec4{at.x, at.y, at.z, 0.0f},
                                                       Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, 0);
    ZWContent* made = map->GetContent(c);
    if (!made) return -1;
    if (const int region = map->GetRegionAtFocus(at); region >= 0) made->region = region;
    map->GetContentRect(made->region, c);
    return c;
}

int32_t NextNoiseSound() {
    const int32_t n = s_noiseCounter;
    s_noiseCounter = (s_noiseCounter + 1) % kNoiseSounds;
    return n;
}
void ResetNoiseSounds() { s_noiseCounter = 0; }

bool IsDeviceComplete(const ZWContent& content) {
    const ItemDef* d = ContentDef(&content);
    const int32_t cls = ClassOf(d);
    if (cls == kItemClassComponent) return SelfComplete(d);
    if (cls == kItemClassDevice) return true;
    if (cls == kItemClassLight) return content.liveValues[0] != 0;
    if (cls != kItemClassContainer) return false;
    bool payload = false, trigger = false;
    const int32_t n = CasingPartCount(content);
    for (int32_t i = 0; i < n; ++i) {
        const ItemDef* part = ContentDef(ContentAt(CasingPart(content, i)));
        const int32_t pc = ClassOf(part);
        if (pc == kItemClassTrigger) trigger = true;
        if (pc != kItemClassComponent) continue;
        payload = true;
        if (NeedsNoTrigger(d)) trigger = true;
        // Every partner the component asks for must be among the casing's other components.
        uint32_t partners = uint32_t(Word(part, kItemDefDeviceCompanionWord));
        for (int32_t j = 0; j < n; ++j) {
            if (j == i) continue;
            const ItemDef* other = ContentDef(ContentAt(CasingPart(content, j)));
            const int32_t kind = Word(other, kItemDefDeviceSubkindWord);
            if (ClassOf(other) == kItemClassComponent && kind >= 0 && kind < 32) partners &= ~(1u << kind);
        }
        if (partners) return false;
    }
    return payload && trigger;
}

const ItemDef* GetModifiablePart(const ZWContent& content, int32_t content0, int32_t* partContent) {
    const ItemDef* d = ContentDef(&content);
    if (partContent) *partContent = -1;
    if (ClassOf(d) == kItemClassComponent && SelfComplete(d)) {
        if (partContent) *partContent = content0;
        return d;
    }
    if (ClassOf(d) != kItemClassContainer) return nullptr;
    const ItemDef* remembered = nullptr;
    for (int32_t i = 0; i < CasingPartCount(content); ++i) {
        const int32_t child = CasingPart(content, i);
        const ItemDef* part = ContentDef(ContentAt(child));
        if (ClassOf(part) == kItemClassComponent && NeedsNoTrigger(d)) {
            remembered = part;
            if (partContent) *partContent = child;
        }
        if (ClassOf(part) == kItemClassTrigger) {
            if (partContent) *partContent = child;
            return part;
        }
    }
    return remembered;
}

bool IsModifiable(const Inventory& inv, int32_t entry) {
    const ZWContent* c = EntryContent(inv, entry);
    const ItemDef* d = EntryDef(inv, entry);
    if (!d) return false;
    if (c && IsDeviceComplete(*c)) {
        const ItemDef* part = GetModifiablePart(*c, inv.entries[entry].content, nullptr);
        if (!part || ClassOf(part) != kItemClassTrigger) return true;
        const int32_t kind = Word(part, kItemDefDeviceSubkindWord);
        return kind != 2 && kind != 4 && kind != 5;
    }
    return ClassOf(d) == kItemClassComponent && Word(d, kItemDefDeviceSubkindWord) == kNoiseGeneratorKind;
}

const ItemDef* GetDevicePayload(const Inventory& inv, int32_t entry) {
    const ItemDef* d = EntryDef(inv, entry);
    const ZWContent* c = EntryContent(inv, entry);
    if (ClassOf(d) == kItemClassComponent && SelfComplete(d)) return d;
    if (ClassOf(d) != kItemClassContainer || !c) return nullptr;
    for (int32_t i = 0; i < CasingPartCount(*c); ++i) {
        const ItemDef* part = ContentDef(ContentAt(CasingPart(*c, i)));
        const int32_t kind = Word(part, kItemDefDeviceSubkindWord);
        if (ClassOf(part) == kItemClassComponent && ((kind >= 0 && kind <= 5) || (kind >= 8 && kind <= 11))) return part;
    }
    return nullptr;
}

int32_t GetNoiseSoundCount(const Inventory& inv, int32_t entry) {
    const ItemDef* d = EntryDef(inv, entry);
    return ClassOf(d) == kItemClassComponent && Word(d, kItemDefDeviceSubkindWord) == kNoiseGeneratorKind ? kNoiseSounds
                                                                                                         : -1;
}
const char* GetNoiseSoundName(const Inventory& inv, int32_t entry, int32_t i) {
    return GetNoiseSoundCount(inv, entry) > 0 && i >= 0 && i < kNoiseSounds ? kNoiseNames[i] : nullptr;
}

int32_t GetComponentRefs(const Inventory& inv, int32_t entry, int32_t refs[kMaxComponentRefs]) {
    const Inventory::Entry* e = inv.At(entry);
    const ItemDef* d = EntryDef(inv, entry);
    if (!e || !d) return 0;
    if (e->attached < 0) {
        const size_t n = d->list.size();
        if (n <= 1 || n > size_t(kMaxComponentRefs)) return 0;
        for (size_t i = 0; i < n; ++i) {
            if (!Def(int32_t(d->list[i]))) return 0;
            refs[i] = int32_t(d->list[i]);
        }
        // A casing among them goes first.
        for (size_t i = 0; i < n; ++i)
            if (ClassOf(Def(refs[i])) == kItemClassContainer) {
                std::swap(refs[0], refs[i]);
                break;
            }
        return int32_t(n);
    }
    const ItemDef* attached = ContentDef(ContentAt(e->attached));
    if (!Pickable(attached)) return 0;
    refs[0] = e->item;
    refs[1] = Map() ? Map()->AssetItemIndex(Map()->GetAssetOfKind(5, ContentAt(e->attached)->assetRef)) : -1;
    return refs[1] >= 0 ? 2 : 0;
}

bool CanBreakApart(const Inventory& inv, int32_t entry) {
    const ZWContent* c = EntryContent(inv, entry);
    if (EntryClass(inv, entry) == kItemClassContainer && c && CasingPartCount(*c) > 0) return true;
    int32_t refs[kMaxComponentRefs];
    return GetComponentRefs(inv, entry, refs) > 0;
}

int32_t BreakApart(Inventory& inv, int32_t entry) {
    if (!inv.At(entry)) return -1;
    ZWContent* c = EntryContent(inv, entry);
    int32_t last = -1;
    if (EntryClass(inv, entry) == kItemClassContainer && c) {
        // Last part first; each taken back leaves the child list (later children move down).
        int16_t* kids = Children(*c);
        for (int32_t i = CasingPartCount(*c) - 1; i >= 0; --i) {
            const int32_t child = CasingPart(*c, i);
            QenMap* map = Map();
            const ZWAsset* asset = map && ContentAt(child) ? map->GetAssetOfKind(5, ContentAt(child)->assetRef) : nullptr;
            const int32_t item = asset ? map->AssetItemIndex(asset) : -1;
            if (!Pickable(Def(item)) || !CanPickUp(inv, item)) continue;
            last = TakeBack(inv, child, item);
            const int32_t n = CasingPartCount(*c);
            for (int32_t j = i; j + 1 < n; ++j) kids[1 + j] = kids[2 + j];
            kids[n] = -1;
            kids[0] = int16_t(n - 1);
        }
        ConsolePrint("Inventory: %s taken apart, %d parts left in it\n", NameOf(EntryDef(inv, entry)),
                     int(CasingPartCount(*c)));
        return last;
    }
    int32_t refs[kMaxComponentRefs];
    const int32_t n = GetComponentRefs(inv, entry, refs);
    if (n == 0) return -1;
    const char* name = NameOf(EntryDef(inv, entry));
    RemoveEntry(inv, entry);
    for (int32_t i = 0; i < n; ++i)
        if (i == 0 || CanPickUp(inv, refs[i])) last = TakeNew(inv, refs[i]);
    ConsolePrint("Inventory: %s taken apart into %d items\n", name, int(n));
    return last;
}

int32_t UseItem(Inventory& inv, int32_t entry) {
    const ItemDef* d = EntryDef(inv, entry);
    if (ClassOf(d) != kItemClassConsumable) return -1;
    const char* name = NameOf(d);
    // Use kind 0 heals her by its data: a percentage at once, another over its seconds.
    if (Word(d, kItemDefSpecificWord) == 0) {
        float heal[3] = {};
        std::memcpy(heal, &d->words[kItemDefSpecificWord + 2], sizeof heal);
        g_Player.UseConsumable(heal[0], heal[1], heal[2]);
    }
    const int32_t leftover = d->list.size() == 1 ? int32_t(d->list[0]) : -1;
    const int released = ReleaseItem(inv, entry);
    ConsolePrint("Inventory: used %s\n", name);
    if (leftover >= 0 && Def(leftover) && CanPickUp(inv, leftover)) return TakeNew(inv, leftover);
    return released;
}

bool PlaceIntoWorldContainer(Inventory& inv, int32_t container, int32_t item) {
    const int32_t ce = container >= 0 ? inv.FindEntry(container) : -1, ie = item >= 0 ? inv.FindEntry(item) : -1;
    if (ce >= 0 && ie >= 0) {
        if (CanInsertPart(inv, ce, ie)) AddPartToContainer(inv, ie, ce);
        return true;
    }
    if (ce >= 0 || ie >= 0) return false;
    ZWContent* box = ContentAt(container);
    const ZWContent* thing = ContentAt(item);
    if (!box || !thing || (box->flags & 0x10004u) || (thing->flags & 0x10004u)) return false;
    const int32_t n = CasingPartCount(*box);
    for (int32_t i = 0; i < n; ++i)
        if (CasingPart(*box, i) == item) return true;
    if (n >= kMaxCasingParts) return false;
    int16_t* kids = Children(*box);
    kids[1 + n] = int16_t(item);
    kids[0] = int16_t(n + 1);
    Hide(item);
    return true;
}

uint32_t PlayStickyDeviceCue(int32_t content) {
    const ZWContent* c = ContentAt(content);
    if (!c) return 0;
    const Vec3 at = MakeVec3(c->position.x, c->position.y, c->position.z);
    const uint32_t voice = g_PlayerServices.playCue ? g_PlayerServices.playCue("StickyDevice", &at) : 0;
    AIEvent ev;
    MakeAIEvent(&ev, Event_HearThreatening, EventDesc_Voice, &at, nullptr, 30000.0f + 20000.0f, nullptr, nullptr);
    GetActorManager()->BroadcastEvent(&ev);
    return voice;
}

}  // namespace InventoryOps

namespace {

using namespace InventoryOps;

Inventory& Inv() { return g_Player.inventory; }

void TakeItem(Inventory& inv, int32_t content) { PickUpContent(inv, content); }

// The inventory screen's yes/no attributes by attribute code.
bool EntryFlag(int32_t e, int code) {
    const ItemDef* d = EntryDef(Inv(), e);
    if (!d) return false;
    switch (code) {
        case 8: return CanBreakApart(Inv(), e);
        case 10: return ClassOf(d) == kItemClassConsumable;
        case 13: return ClassOf(d) == kItemClassContainer;
        case 15: return ClassOf(d) == kItemClassComponent;
        case 16: return IsModifiable(Inv(), e);
        case 20: return GetNoiseSoundCount(Inv(), e) > 0;  // the one list the panel has: the noises
        case 21: return ClassOf(d) == kItemClassAmmunition;
        case 22: return ClassOf(d) == kItemClassWeapon;
        case 23: return ClassOf(d) == kItemClassStory;
        default: return false;
    }
}
// The integer attributes by attribute code.
int EntryValue(int32_t e, int code) {
    const ItemDef* d = EntryDef(Inv(), e);
    const ZWContent* c = EntryContent(Inv(), e);
    if (!d) return 0;
    switch (code) {
        case 14: {
            if (c && ClassOf(d) == kItemClassContainer) return CasingPartCount(*c);
            int32_t refs[kMaxComponentRefs];
            return GetComponentRefs(Inv(), e, refs);
        }
        case 18: return Word(d, kItemDefSmallIconWord);
        case 19: return Word(d, kItemDefLargeIconWord);
        case 27: return ClassOf(d) == kItemClassAmmunition ? Word(d, kItemDefAmmoTypeWord) : Word(d, kItemDefAmmoKindWord);
        case 28: return Word(d, kItemDefWeaponKindWord);
        case 29: return c ? int32_t(c->liveValues[1]) : 0;
        case 31: return ClassOf(d) == kItemClassStory ? Word(d, kItemDefDeviceSubkindWord) : 0;
        default: return 0;
    }
}
// A definition's kind (its class) and sub-kind, for the modify panel.
bool KindOf(const ItemDef* d, int32_t* kind, int32_t* subKind) {
    if (!d) return false;
    if (kind) *kind = ClassOf(d);
    if (subKind) *subKind = Word(d, kItemDefDeviceSubkindWord);
    return true;
}
// The entry's trigger: the modifiable part of a complete device when it is a trigger, and its content.
const ItemDef* EntryTrigger(int32_t e, ZWContent** partContent) {
    const ZWContent* c = EntryContent(Inv(), e);
    if (!c || !IsDeviceComplete(*c)) return nullptr;
    int32_t part = -1;
    const ItemDef* d = GetModifiablePart(*c, Inv().entries[e].content, &part);
    if (ClassOf(d) != kItemClassTrigger) return nullptr;
    if (partContent) *partContent = ContentAt(part);
    return d;
}

}  // namespace

int InstallInventory() {
    PlayerServicesTable& s = g_PlayerServices;
    s.itemDefinition = LiveItemAt;
    s.selectQuickSlot = SelectQuickSlot;
    s.assignQuickSlot = AssignQuickSlot;
    s.putAwayQuickSlot = Holster;
    s.reloadFromStock = [](Inventory& inv, int32_t type, int32_t entry) { Reload(inv, type, entry); };
    s.takeItem = TakeItem;
    s.writeInventoryBlock = [](const Inventory& inv, std::vector<uint8_t>& out) {
        out = WriteBlock(inv, StartingItemFlags());
        return true;
    };
    s.readInventoryBlock = [](Inventory& inv, const uint8_t* data, uint32_t size) {
        std::string error;
        if (!ReadBlock(inv, data, size, &error)) ConsolePrint("%s\n", error.c_str());
    };
    // The HUD's ammunition counts: the kind's definition (its clip and the most she may carry) and the rounds in
    // the magazine of her weapon entry.
    auto& player = g_ScriptGameOwners.player;
    player.ammoDefinition = [](int kind, int32_t* clipSize, int32_t* maxCount) {
        const ItemDef* d = kind >= 0 && kind < Inventory::kAmmoKinds ? g_Player.AmmoModeDef(kind) : nullptr;
        if (!d) return false;
        if (clipSize) *clipSize = Word(d, kItemDefClipSizeWord);
        if (maxCount) *maxCount = Word(d, kItemDefMaxReserveWord);
        return true;
    };
    player.ammoInClip = [](int kind) {
        const Inventory::Entry* w = Inv().At(FindWeaponEntry(Inv()));
        return w && kind >= 0 && kind < Inventory::kAmmoKinds ? int(w->loaded[kind]) : -1;
    };
    auto& o = g_ScriptGameOwners.inventory;
    o.entryCount = [] { return int(Inv().entryCount); };
    o.hasContent = [](int e) { return EntryContent(Inv(), e) != nullptr; };
    o.entryStack = [](int e) { const Inventory::Entry* x = Inv().At(e); return x ? int(x->count) : 0; };
    o.name = [](int e) {
        const ItemDef* d = EntryDef(Inv(), e);
        return d ? reinterpret_cast<const char*>(d->words + kItemDefNameWord) : "";
    };
    o.description = [](int e) {
        const ItemDef* d = EntryDef(Inv(), e);
        if (!d) return "";
        const char* text = reinterpret_cast<const char*>(d->words + kItemDefDescriptionWord);
        return text[0] ? text : reinterpret_cast<const char*>(d->words + kItemDefNameWord);
    };
    o.selected = [] { return int(Inv().selection); };
    o.setSelected = [](int e) { Inv().selection = Inv().At(e) ? e : -1; };
    o.quickSlot = [](int slot) { return int(Inv().QuickSlotEntry(slot)); };
    o.assignQuickSlot = [](int e, int slot) { AssignQuickSlot(Inv(), e, slot); };
    o.canCombine = [](int a, int b) { return CanCombine(Inv(), a, b); };
    o.combine = [](int a, int b) { return Combine(Inv(), a, b) >= 0; };
    o.use = [](int e) { UseItem(Inv(), e); };
    o.breakApart = [](int e) { BreakApart(Inv(), e); };
    o.drop = [](int e, const float p[3]) { DropItem(Inv(), e, false, MakeVec3(p[0], p[1], p[2])); };
    // The screen opens on the HUD movie; a hidden, frozen or paused HUD plays again.
    o.openScreen = [] {
        const PlayerCallValue open{0, 1, nullptr};
        Hud("SetInventoryMode", "b", &open, 1);
        FlashMovieTable& movies = GameFlashMovies();
        const int slot = FindFlashMovie(movies, kHudMovieName, 0);
        if (slot < 0) return;
        const int32_t state = movies.slots[slot].State();
        if (state == kFlashSlotHidden || state == kFlashSlotFrozen || state == kFlashSlotPaused)
            movies.slots[slot].state = kFlashSlotPlaying;
    };
    o.flag = [](int e, int code) { return EntryFlag(e, code); };
    o.value = [](int e, int code) { return EntryValue(e, code); };
    o.componentIcon = [](int e, int i) {
        int32_t refs[kMaxComponentRefs];
        const int32_t n = GetComponentRefs(Inv(), e, refs);
        return i >= 0 && i < n ? Word(Def(refs[i]), kItemDefLargeIconWord) : 0;
    };
    o.triggerDef = [](int e, int32_t* kind, int32_t* sub) { return KindOf(EntryTrigger(e, nullptr), kind, sub); };
    o.explosiveDef = [](int e, int32_t* kind, int32_t* sub) {
        const ItemDef* d = EntryDef(Inv(), e);
        const ItemDef* p = GetDevicePayload(Inv(), e);
        return p != d && KindOf(p, kind, sub);  // a component that is its own payload has no other definition
    };
    o.itemDef = [](int e, int32_t* kind, int32_t* sub) { return KindOf(EntryDef(Inv(), e), kind, sub); };
    // The trigger's parameter (seconds, or hundredths of a metre) is kept in its content's first value.
    o.recordValue = [](int e) {
        ZWContent* t = nullptr;
        if (!EntryTrigger(e, &t) || !t) return 0.0f;
        float v;
        std::memcpy(&v, &t->liveValues[0], sizeof v);
        return v;
    };
    o.setRecordValue = [](int e, float v) {
        ZWContent* t = nullptr;
        if (EntryTrigger(e, &t) && t) t->liveValues[0] = FloatAsWord(v);
    };
    // The list position is the noise a generator makes, kept beside the picked-up noise at pick-up.
    o.listPosition = [](int e) {
        const ZWContent* c = EntryContent(Inv(), e);
        return c ? int(c->liveValues[2]) : 0;
    };
    o.setListPosition = [](int e, int position) {
        ZWContent* c = EntryContent(Inv(), e);
        if (!c) return false;
        c->liveValues[2] = uint32_t(position);
        return true;
    };
    o.totalAmmo = [](int type) {
        if (type < 0 || type >= Inventory::kAmmoKinds) return 0;
        const Inventory::Entry* w = Inv().At(FindWeaponEntry(Inv()));
        return int(Inv().stock[type] + (w ? w->loaded[type] : 0));
    };
    return InstallInventoryPersistence();
}
