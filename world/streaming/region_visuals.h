#pragma once
#include <cstdint>

// Wires the region visuals into the game: the region light set and the portal query of the camera's view, the
// environment transition, the door scanners and the band stack in "Update Regions", and the decal update at the
// end of the game update. The game's render list draws the decals and beams.
void InstallRegionVisualsHooks();
// The regions the camera's view saw in this update's query (at most max), in query order.
int GetRegionsSeen(int32_t* out, int max);

// The camera view's visibility query ran this frame: regions seen, lights collected (for the statistics).
struct RegionVisualsFrameStats {
    int regionsSeen;
    int lightsSeen;
    int pooledLights;
};
extern RegionVisualsFrameStats g_RegionVisualsStats;
// Seconds an environment transition takes; 0 switches at once.
extern float g_fEnvironmentTransitionSeconds;

// The water's visuals, which the region visuals' initialisation sets up with the rest of the drawing state;
// empty until the water fills it.
struct RegionVisualsWaterHooks {
    void (*initWaterVisuals)();
};
extern RegionVisualsWaterHooks g_RegionVisualsWaterHooks;
