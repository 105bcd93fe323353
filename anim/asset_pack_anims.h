#pragma once
// The animation side of the map's asset packs: a pack's skeleton entry gives the asset's model instance its
// animation state, and its animation entries are added to that state's core model.

// Fills the skeleton and animation hooks of the asset packs (idempotent).
void InstallAssetPackAnimHooks();
