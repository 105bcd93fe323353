#pragma once
// What the inventory class shares with the tests: the asset lookup by group and asset name, the
// asset-load request and the quick-slot bound.
#include <cstdint>

class ZWMap;
struct lua_State;

constexpr int kInventoryQuickSlots = 4;

// Group (exact, case-sensitive) then asset (exact full name) of the map's asset groups; true with
// both indices. A group that is found without the asset leaves *group set and *asset -1.
bool FindScriptAsset(ZWMap* map, const char* groupName, const char* assetName, int* group, int* asset);
// Keeps (group, asset) among the ids the map's pack update loads; a second request adds nothing.
void RequestScriptAssetLoad(ZWMap& map, int group, int asset);
// Script quick slot 1..4 as the inventory's 0..3; -1 outside.
int ScriptQuickSlotIndex(int32_t slot);

void RegisterInventoryClass(lua_State* L);
