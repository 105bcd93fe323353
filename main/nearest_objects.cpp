// The nearest objects of the player's current target buffer as the scripts' nearest rows read them. An item target
// (kinds 0 and 4) answers through its content's item definition, a person target (kind 3) through its actor's
// stocked inventory; interactive objects and doors take their icon from the interaction icon table.
#include "main/nearest_objects.h"

#include <algorithm>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "frontend/hud/hud_overlay.h"
#include "gameplay/inventory.h"
#include "gameplay/item_table.h"
#include "player/player_record.h"
#include "script/game/game_function_owners.h"
#include "world/device_items.h"
#include "world/game_map.h"

namespace {

const TargetEntry* Nearest(int position) {
    const Player& p = g_Player;
    if (p.targetListCurrent != 0 && p.targetListCurrent != 1) return nullptr;
    const int count = std::clamp(p.targetCounts[p.targetListCurrent], 0, 4);
    return position >= 0 && position < count ? &p.targetLists[p.targetListCurrent][position] : nullptr;
}

// The content of an item target and its definition (null when either is missing).
const ItemDef* NearestItem(int position, const ZWContent** content = nullptr) {
    const TargetEntry* e = Nearest(position);
    QenMap* map = ItemTableMap();
    if (!e || !map || (e->kind != kTargetItem && e->kind != kTargetCarriedItem)) return nullptr;
    const ZWContent* c = map->GetContent(e->id);
    if (content) *content = c;
    return c ? GetItemDefOfContent(*map, c) : nullptr;
}

int32_t Word(const ItemDef& d, int word) { return int32_t(d.words[word]); }
// A definition's ammunition kind: an ammunition item's type, any other's paired kind.
int32_t AmmoKind(const ItemDef& d) {
    return Word(d, ItemClass(d) == kItemClassAmmunition ? kItemDefAmmoTypeWord : kItemDefAmmoKindWord);
}

bool CanStore(int position) {
    const ItemDef* d = NearestItem(position);
    const QenMap* map = ItemTableMap();
    return d && InventoryOps::CanPickUp(g_Player.inventory, int32_t(d - map->m_items.data()));
}

// The interaction icon of a context id: the HUD scene's prompt icons hold ids 64..70; 71 and 72 have none.
int ContextIcon(int id) { return int(HudPromptIcon(id)); }

int Icon(int position) {
    const TargetEntry* e = Nearest(position);
    if (!e) return 0;
    switch (e->kind) {
        case kTargetItem:
        case kTargetCarriedItem: return NearestItem(position) ? ContentLargeIcon(e->id) : 0;
        case kTargetSpecial: return ContextIcon(68);
        case kTargetEdge: {
            ScriptDoorRecord door{};
            const auto record = g_ScriptGameOwners.doors.record;
            const bool known = record && record(e->id, &door);
            return ContextIcon(known && door.type != 2 ? 66 : 72);
        }
        default: return 0;
    }
}

// The yes/no attributes of an item target by attribute code: ammunition, weapon, story item, mask, air capsule.
bool ContentFlag(int position, int code) {
    const ItemDef* d = NearestItem(position);
    if (!d) return false;
    const int32_t c = ItemClass(*d);
    switch (code) {
        case 21: return c == kItemClassAmmunition;
        case 22: return c == kItemClassWeapon;
        case 23: return c == kItemClassStory;
        case 25: return c == kItemClassMask;
        case 26: return c == kItemClassAirCapsule;
        default: return false;
    }
}

// The integer attributes: ammunition kind, weapon kind, the content's story-item index, the story item's type.
int ContentValue(int position, int code) {
    const ZWContent* content = nullptr;
    const ItemDef* d = NearestItem(position, &content);
    if (!d) return 0;
    switch (code) {
        case 27: return AmmoKind(*d);
        case 28: return Word(*d, kItemDefWeaponKindWord);
        case 29: return int32_t(content->liveValues[1]);
        case 31: return ItemClass(*d) == kItemClassStory ? Word(*d, kItemDefDeviceSubkindWord) : 0;
        default: return 0;
    }
}

// The item-th usable stocked item of a person target, its count unchanged.
bool ExternalItem(int position, int item, int32_t* kind, int32_t* subKind, int32_t* ammoKind, int32_t* count) {
    const TargetEntry* e = Nearest(position);
    if (!e || e->kind != kTargetPerson || item < 0) return false;
    CActor* a = GetActorManager()->GetActor(e->id);
    int32_t n = 0;
    const ItemDef* d = a ? LiveItemAt(a->GetInventoryItem(item, &n, nullptr, false)) : nullptr;
    if (!d) return false;
    *kind = ItemClass(*d);
    *subKind = Word(*d, kItemDefDeviceSubkindWord);
    *ammoKind = AmmoKind(*d);
    *count = n;
    return true;
}

}  // namespace

void InstallNearestObjects() {
    ScriptGameOwners::Nearest& n = g_ScriptGameOwners.nearest;
    n.canStore = CanStore;
    n.icon = Icon;
    n.contentFlag = ContentFlag;
    n.contentValue = ContentValue;
    n.externalItem = ExternalItem;
    n.contextIcon = ContextIcon;
}
