#pragma once
// The one live map of the game: made in the game-initialisation steps, where the act loader is
// installed, and freed in the shut-down steps.

// Registers the live map's set-up and take-down with the game flow; returns 1.
int RegisterLiveMapSteps();
// Registers the level's end of the physics world; registered after every other system's level-end step, which it
// follows. Returns 1.
int RegisterLevelEndWorldStep();
// The live map inside an editor host, where the game flow's steps do not run: the map's game services, the map and
// the act loader as the initialisation step makes them, then the act file read loose when it is there (the host's
// world-server history replays onto it). Does nothing when a map is live; 1 when the act was read.
int MakeLiveMapForHost(const char* actFile);
