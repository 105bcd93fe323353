#pragma once
// The water as the game's sound system hears it: the sound's water seam answered by the grid manager
// (surfaces, region flow and value, the region samples as flow sources, the water boxes) and the game
// flow's water-simulation switches and regions in play; the first water ambience heard is reported
// on the console.

// Fills the seams and registers the report; 1 on success.
int InstallWaterSoundServices();
