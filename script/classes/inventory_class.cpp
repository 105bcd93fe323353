// "Inventory": the player's inventory as scripts query and fill it, and asset loads they ask
// for. The entries' rows read the player's inventory and the content items it holds; the asset
// rows work on the map's asset groups and the asset packs' loaded bits.
#include <cstring>

#include "ai/actor_content_objects.h"
#include "ai/actors/actor.h"
#include "player/player_queries.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "script/classes/inventory_objects.h"
#include "script/classes/placed_objects.h"
#include "script/classes/script_classes.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/regions/asset_packs.h"
#include "world/regions/region_staging.h"
#include "world/streaming/bg_content_queue.h"

namespace {

Inventory& Inv() { return g_Player.inventory; }

// The asset of the placed content item an entry holds (a content's reference is its group and its slot among the
// group's content assets); null for an entry without one.
const ZWAsset* EntryAsset(ZWMap& map, const Inventory::Entry& e) {
    const ZWContent* c = e.content >= 0 && e.content < map.GetContentCount() ? map.GetContent(e.content) : nullptr;
    return c ? map.GetAssetOfKind(5, c->assetRef) : nullptr;
}
// The content index of a content handle that resolves, -1 otherwise.
int32_t HandleContent(const ScriptValueBlock& a, int arg) {
    const ScriptObjectRef ref = a.GetObjectRef(arg);
    ZWMap* map = ScriptMap();
    if (!map || ref.type != kScriptObjectContent || !GetScriptObjectRecord(map, ref.handle, ref.type, ref.userValue))
        return -1;
    return int32_t(ref.handle);
}

void InventoryNumItems(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(0); }
// The n-th entry (from 1) whose content item's asset has the name; entries without one are passed over.
void InventoryFindItemOfType(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWMap* map = ScriptMap();
    const char* name = a.GetString(0);
    int n = a.GetInt(1);
    int found = -1;
    for (int32_t e = 0; map && name && n >= 1 && e < Inv().entryCount && found < 0; ++e) {
        const ZWAsset* asset = EntryAsset(*map, Inv().entries[e]);
        if (asset && std::strncmp(asset->name, name, kZWNameLength) == 0 && std::strlen(name) < kZWNameLength &&
            --n == 0)
            found = e;
    }
    r.AddInt(found);
}
// The LP5 (group << 16 | its index) as her weapon object: asked of the background queue at her place, keyed by her
// running id and handed to the actors' weapon-attach callback, which makes it her held content; nothing while that
// request is pending or the queue's lock is busy. Her muzzle-flash effect is then noted, when the map has one.
void RequestLp5(CActor& player, int32_t asset) {
    BGContentQueue& queue = GetBGContentQueue();
    if (queue.TryGetResult(player.m_iId, OnHeldContentCreated, asset) != 0) return;
    const Vec3 p = GetPlayerPosition(g_Player);
    constexpr int32_t kContentLayer = 13;
    constexpr uint32_t kContentPriority = 20;
    queue.AddLocked(player.m_iId, Vec4{p.x, p.y, p.z, 0.0f}, Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0},
                    GetPlayerArea(g_Player), asset, 0, kContentLayer, OnHeldContentCreated, kContentPriority);
    int32_t flash = -1;
    if (FindMuzzleFlashEffect(flash)) player.m_iMuzzleFlashEffect = flash;
}

// The item of the asset (group, asset) to the player: its definition by the game map's item table, then the
// player's own give (ammunition into the reserve with the HUD told, any other item made at her place by the
// background queue with the parameter as its collectable word); the "Weapons" "LP5" is her weapon object.
void GiveInventoryItem(const char* groupName, const char* assetName, int32_t parameter) {
    auto* map = dynamic_cast<QenMap*>(ScriptMap());
    int group = -1, asset = -1;
    if (!g_Player.actor || !map || !FindScriptAsset(map, groupName, assetName, &group, &asset)) return;
    if (!std::strcmp(groupName, "Weapons") && !std::strcmp(assetName, "LP5")) {
        RequestLp5(*g_Player.actor, int32_t(uint32_t(group) << 16 | uint32_t(asset)));
        return;
    }
    const int item = map->AssetItemIndex(map->GetAssetGroup(group)->assets.At(asset));
    if (item >= 0) g_Player.GiveItem(item, 0, parameter);
}
// The first result is always false, the item given or not.
void InventoryGiveItem(ScriptValueBlock& a, ScriptValueBlock& r) {
    GiveInventoryItem(a.GetString(0), a.GetString(1), 0);
    r.AddInt(0);
}
void InventoryGiveItemWithParam(ScriptValueBlock& a, ScriptValueBlock& r) {
    GiveInventoryItem(a.GetString(0), a.GetString(1), a.GetInt(2));
    r.AddInt(0);
}
// The content's entry into script quick slot 1..4.
void InventorySetQuickslotItem(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int32_t content = HandleContent(a, 1);
    const int32_t entry = content >= 0 ? Inv().FindEntry(content) : -1;
    const int slot = ScriptQuickSlotIndex(a.GetInt(0));
    const bool set = entry >= 0 && slot >= 0 && g_PlayerServices.assignQuickSlot &&
                     g_PlayerServices.assignQuickSlot(Inv(), entry, slot);
    r.AddInt(set ? 1 : 0);
}
void InventoryContainsItem(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int32_t content = HandleContent(a, 0);
    r.AddInt(content >= 0 && Inv().FindEntry(content) >= 0 ? 1 : 0);
}
void InventoryContainsAsset(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWMap* map = ScriptMap();
    int group = -1, asset = -1;
    bool held = false;
    if (map && FindScriptAsset(map, a.GetString(0), a.GetString(1), &group, &asset)) {
        const ZWAsset* wanted = map->GetAssetGroup(group)->assets.At(asset);
        for (int32_t e = 0; e < Inv().entryCount && !held; ++e) held = EntryAsset(*map, Inv().entries[e]) == wanted;
    }
    r.AddInt(held ? 1 : 0);
}
void InventoryLoadAsset(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWMap* map = ScriptMap();
    int group = -1, asset = -1;
    if (!map || !FindScriptAsset(map, a.GetString(0), a.GetString(1), &group, &asset)) return;
    RequestScriptAssetLoad(*map, group, asset);
}
void InventoryIsAssetLoaded(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWMap* map = ScriptMap();
    int group = -1, asset = -1;
    bool found = map && FindScriptAsset(map, a.GetString(0), a.GetString(1), &group, &asset);
    r.AddInt(found && ZWIsAssetPackLoaded(*map, group, asset) ? 1 : 0);
}

}  // namespace

bool FindScriptAsset(ZWMap* map, const char* groupName, const char* assetName, int* group, int* asset) {
    *group = *asset = -1;
    if (!map || !groupName || !assetName) return false;
    for (int g = 0; g < kZWAssetGroups; ++g) {
        const ZWAssetGroup* set = map->GetAssetGroup(g);
        if (!set || std::strncmp(set->name, groupName, kZWNameLength) != 0 || std::strlen(groupName) >= kZWNameLength)
            continue;
        *group = g;
        for (int i = 0; i < set->assets.Count(); ++i)
            if (std::strncmp(set->assets.At(i)->name, assetName, kZWNameLength) == 0 &&
                std::strlen(assetName) < kZWNameLength) {
                *asset = i;
                return true;
            }
        return false;
    }
    return false;
}

int ScriptQuickSlotIndex(int32_t slot) { return slot >= 1 && slot <= kInventoryQuickSlots ? slot - 1 : -1; }

void RequestScriptAssetLoad(ZWMap& map, int group, int asset) {
    const uint32_t id = uint32_t(group) << 16 | uint32_t(asset);
    for (uint32_t known : map.m_staging.extraWantedIds)
        if (known == id) return;
    map.m_staging.extraWantedIds.PushBack(id);
}

void RegisterInventoryClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("NumItems", "Inventory_NumItems", "v i", InventoryNumItems),
        QEN_SCRIPT_FUNC("FindItemByType", "Inventory_FindItemOfType", "si i", InventoryFindItemOfType),
        QEN_SCRIPT_FUNC("GiveItem", "Inventory_GiveItem", "ss bp", InventoryGiveItem),
        QEN_SCRIPT_FUNC("GiveItemWithParam", "Inventory_GiveItemWithParam", "ssi bp", InventoryGiveItemWithParam),
        QEN_SCRIPT_FUNC("SetQuickslotItem", "Inventory_SetQuickslotItem", "ip b", InventorySetQuickslotItem),
        QEN_SCRIPT_FUNC("ContainsItem", "Inventory_ContainsItem", "p b", InventoryContainsItem),
        QEN_SCRIPT_FUNC("ContainsAsset", "Inventory_ContainsAsset", "ss b", InventoryContainsAsset),
        QEN_SCRIPT_FUNC("LoadAsset", "Inventory_LoadAsset", "ss v", InventoryLoadAsset),
        QEN_SCRIPT_FUNC("IsAssetLoaded", "Inventory_IsAssetLoaded", "ss b", InventoryIsAssetLoaded),
    };
    RegisterScriptClassFuncs(L, "Inventory", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}
