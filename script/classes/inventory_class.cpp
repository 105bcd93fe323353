// "Inventory": the player's inventory as scripts query and fill it, and asset loads they ask
// for. No inventory exists yet, so the item rows answer as for an empty one; the asset rows work
// on the map's asset groups and the asset packs' loaded bits.
#include <cstring>

#include "script/classes/inventory_objects.h"
#include "script/classes/placed_objects.h"
#include "script/classes/script_classes.h"
#include "world/map.h"
#include "world/regions/asset_packs.h"
#include "world/regions/region_staging.h"

namespace {

void InventoryNumItems(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(0); }
void InventoryFindItemOfType(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(-1); }
// The first result is always false; no item is given without an inventory.
void InventoryGiveItem(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(0); }
void InventoryGiveItemWithParam(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(0); }
// No inventory entry holds an item yet, so nothing reaches a quick slot; the slot number goes
// through ScriptQuickSlotIndex when the inventory lands.
void InventorySetQuickslotItem(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(0); }
void InventoryContainsItem(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(0); }
void InventoryContainsAsset(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(0); }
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
