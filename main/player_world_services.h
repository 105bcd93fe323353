#pragma once
// What the player code uses of the map, the effects and the water, in their least forms where their owners have not
// landed: placed content by uid (its item, position, in and out of play), the actors' interaction search (the
// carried items within reach), the inventory's take of a placed item, item spawns straight into the inventory,
// particle systems started, paused, moved and released through the map, the water at the limbs, the HUD's
// per-frame calls (device markers, muzzle effects, the tutorial pause) and the script functions' mask equipment.

// Fills the entries and registers the HUD's phase hook; 1 on success.
int InstallPlayerWorldServices();
