#pragma once
// The live map's work in the game update's phases: the named-callback drain, the regions'
// frame words, content region membership, edge pair records and
// lights after map changes.

// Registers the map's phase hooks; 1 on success.
int InstallMapUpdateHooks();
void UninstallMapUpdateHooks();
