// The graph actions' gameplay rows answered by the damageable content, the player's inventory, the explosions and
// the player's weapon and water-power state. Rows of the chain's other owners (the collectables' and the score's,
// installed after this one) never reach it; a row no owner answers gives its failure code.
#include "main/gameplay_graph_rows.h"

#include <cmath>

#include "ai/actors/actor.h"
#include "camera/sequence/graph_runner.h"
#include "camera/sequence/object_keys.h"
#include "gameplay/damageable_content.h"
#include "gameplay/explosion_manager.h"
#include "gameplay/inventory.h"
#include "player/player_record.h"
#include "script/game/graphs/graph_action_fields.h"
#include "script/game/graphs/graph_actions.h"
#include "water/water_powers.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

using namespace GSActions;

enum : int {
    kRowContentWasDamaged = 198,
    kRowContentBulletDamaged = 203,
    kRowContentEnvironmentDamaged = 204,
    kRowContentHealth = 205,
    kRowSetHealth = 367,
    kRowSetDamageable = 369,
    kRowSetDestroyed = 370,
    kRowDropFromInventory = 371,
    kRowDestroyInventoryItem = 423,
    kRowTriggerExplosion = 428,
    kRowWeaponStatus = 502,
    kRowWaterPowerState = 507,
};

// The bullets' damage of content is recorded as kind 0 whatever their ammunition (the shots' content hook).
constexpr int32_t kBulletDamageKind = 0;

const CActor* PlayerActor() { return g_Player.actor; }

int ContentWatchRow(int row, GSElement* e, ZWMap* map) {
    const DamageableContent& d = DamageableContent::Get();
    const int index = ContentIndexOf(e, row, 0, map);
    if (row == kRowContentHealth) return Compare(e, row, 2, 3, index >= 0 ? d.GetHealth(index) : 0.0f);
    if (index < 0) return kFalse;
    switch (row) {
    case kRowContentWasDamaged: return Bool(d.WasDamaged(index));
    case kRowContentBulletDamaged: {
        const int32_t ammo = Int(e, row, 2) - 1;
        return Bool(ammo >= 0 && ammo < Inventory::kAmmoKinds && d.WasDamagedBy(index, kBulletDamageKind));
    }
    default: return Bool(d.WasDamagedBy(index, Int(e, row, 2)));  // Environment Damaged
    }
}

int ContentControlRow(int row, GSElement* e, ZWMap* map) {
    DamageableContent& d = DamageableContent::Get();
    const int index = ContentIndexOf(e, row, 0, map);
    if (index < 0) return kTrue;
    Inventory& inv = g_Player.inventory;
    switch (row) {
    case kRowSetHealth: {
        const float health = Value(e, row, 2);
        if (std::isfinite(health) && d.IsDamageable(index)) d.SetHealth(index, health);
        break;
    }
    case kRowSetDamageable: {
        int32_t on = 0;
        if (!ToWord(Value(e, row, 2), &on)) break;
        if (on) d.Join(*map, index);
        else d.Remove(map, index);
        break;
    }
    case kRowSetDestroyed:  // the player's hold was let go by the caller
        if (const int32_t entry = inv.FindEntry(index); entry >= 0) InventoryOps::ReleaseItem(inv, entry);
        if (d.IsDamageable(index)) d.SetHealth(index, 0.0f);
        else HideContentItem(map, index, 0, 0);
        break;
    default: {  // Drop From Inventory: where she stands
        const int32_t entry = inv.FindEntry(index);
        const CActor* player = PlayerActor();
        if (entry >= 0 && player) InventoryOps::DropItem(inv, entry, false, player->m_vPosition);
        break;
    }
    }
    return kTrue;
}

// The first entry of the item (1-based) whose content carries the key as its uid; a key of 0 takes the first
// entry of the item, placed or not.
void DestroyInventoryItem(int32_t item, int32_t key) {
    Inventory& inv = g_Player.inventory;
    for (int32_t i = 0; i < inv.entryCount && i < Inventory::kMaxEntries; ++i) {
        if (inv.entries[i].item != item - 1) continue;
        const ZWContent* c = InventoryOps::EntryContent(inv, i);
        if (key != 0 && !(c && int32_t(c->uid) == key)) continue;
        InventoryOps::ReleaseItem(inv, i);
        return;
    }
}

// Kind 8 (silent) for a non-zero third value, else 2 (a barrel's); radius and force in metres; no source (the
// score keeps no reference point that would make it the player's).
void TriggerExplosion(GSElement* e, int row, ZWMap* map) {
    const uint8_t* at = Field(e, row, 1, 16);
    if (!map || !at) return;
    const Vec3 p = GetVectorParam(map, at);
    const float radius = Value(e, row, 2) * 100.0f, force = Value(e, row, 3) * 100.0f, silent = Value(e, row, 4);
    if (!Vec3IsFinite(p) || !std::isfinite(radius) || !std::isfinite(force) || !std::isfinite(silent)) return;
    ExplosionManager::Get().AddExplosion(silent != 0.0f ? kExplosionSilent : kExplosionBarrel, p, radius, force,
                                         nullptr, nullptr, 0.0f);
}

// "Gun Drawn", "Gun Aimed", "Gun Holstered", "Gun Fired".
int WeaponStatus(int32_t state) {
    const CActor* player = PlayerActor();
    if (!player) return kFalse;
    const Inventory::Entry* weapon = g_Player.inventory.At(g_Player.FindItemKind1());
    switch (state) {
    case 0: return Bool(weapon && weapon->content >= 0 && player->contentIndex == weapon->content);
    case 1: return Bool(g_Player.modeFlags & kModeWeaponRaised);
    case 2: return Bool(weapon && player->contentIndex < 0);
    case 3: return Bool(g_Player.firedThisFrame != 0);
    default: return kFalse;
    }
}

// "Using Power" (her powers raised and the trigger pressed), "Object Lock-On", "NPC Lock-On", "Shot At Lock-On
// Target"; "Exploded Object in Tower" has no word in the powers and stays false.
int WaterPowerState(int32_t state) {
    const WaterPowerSystem& w = GetWaterPowerSystem();
    const bool locked = w.locked_.id != -1;
    switch (state) {
    case 0: return Bool((g_Player.modeFlags & kModeWaterPowers) && g_Player.waterPowerInput.pressure > 0.0f);
    case 1: return Bool(locked && !w.locked_.isCharacter);
    case 2: return Bool(locked && w.locked_.isCharacter);
    case 3: return Bool(locked && g_Player.firedThisFrame != 0);
    default: return kFalse;
    }
}

int (*s_nextGameplayRow)(int, GSElement*, ZWMap*) = nullptr;

int GameplayGraphRow(int row, GSElement* e, ZWMap* map) {
    switch (row) {
    case kRowContentWasDamaged: case kRowContentBulletDamaged: case kRowContentEnvironmentDamaged:
    case kRowContentHealth:
        return ContentWatchRow(row, e, map);
    case kRowSetHealth: case kRowSetDamageable: case kRowSetDestroyed: case kRowDropFromInventory:
        return ContentControlRow(row, e, map);
    case kRowDestroyInventoryItem:
        DestroyInventoryItem(Int(e, row, 1), WordValue(e, row, 2));
        return kTrue;
    case kRowTriggerExplosion:
        TriggerExplosion(e, row, map);
        return kTrue;
    case kRowWeaponStatus: return WeaponStatus(Int(e, row, 1));
    case kRowWaterPowerState: return WaterPowerState(Int(e, row, 1));
    default: break;
    }
    if (s_nextGameplayRow) return s_nextGameplayRow(row, e, map);
    return e && e->kind >= 64 && e->kind < 128 ? kTrue : kFalse;
}

}  // namespace

void InstallGameplayGraphRows() {
    if (g_GSActionOwners.gameplayRow != GameplayGraphRow) s_nextGameplayRow = g_GSActionOwners.gameplayRow;
    g_GSActionOwners.gameplayRow = GameplayGraphRow;
}
