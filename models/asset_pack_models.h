#pragma once
// The model side of the map's asset packs: packed-model names, hidden model instances made from pack
// entries, their deletion, the textures of extra entries, and the box of a packed model (a door asset's size and
// leaf ends).

class ZWMap;

// Fills the map's asset pack hooks (idempotent).
void InstallAssetPackModelHooks();
// The level start's asset packs: every named group of the map (pack mode 1) or every asset and extra
// entry (mode 2) is loaded; prints what was loaded. Returns the packs loaded.
int LoadLevelAssetPacks(ZWMap& map);
