#pragma once
// The HUD overlay, the screen sprites and the region water table in the running game: the status-line hook of the
// checkpoint save, cut-scene mode from the game flow, the update after the vitals, the draw before the movies, the
// water table's build at the start of play and at respawn, and the console commands "qenta.hudtest" and
// "qenta.waterlevels".

// 1, or 0 when a registration failed.
int InstallHud();
void UninstallHud();
// The overlay's layer of the HUD hook, drawn before the movies: the overlay in play, then the screen sprites.
void DrawHudLayer();
// Prints the region water table, one line per region; 0 when there is no table yet.
int PrintRegionWaterLevels();
