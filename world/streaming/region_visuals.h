#pragma once
// Wires the region visuals into the game: the region light set and the portal query of the camera's view, the
// environment transition, the door scanners and the band stack in "Update Regions", the decal update at the end
// of the game update, and the decal and beam draws in the render list.
void InstallRegionVisualsHooks();

// The camera view's visibility query ran this frame: regions seen, lights collected (for the statistics).
struct RegionVisualsFrameStats {
    int regionsSeen;
    int lightsSeen;
    int pooledLights;
};
extern RegionVisualsFrameStats g_RegionVisualsStats;
// Seconds an environment transition takes; 0 switches at once.
extern float g_fEnvironmentTransitionSeconds;
