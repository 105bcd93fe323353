#pragma once
// The score ripple on the lens: one drop spreading from a screen point, in the water's ripple layer once the water
// is there (`g_ScriptGameOwners.screenWater`); without it the ripple keeps a layer of its own over the vignette
// normal map.
#include <cstdint>

struct ScreenDrop;

// The ripple's drop at (x, y), 0..1 from the left and the top: size 0 growing by 1 a second both ways,
// colour 0xFFA0FFD0, lifetime 50 ticks, drag 1.5, alpha scale 1.
ScreenDrop ScoreRippleDrop(float x, float y);
// Hands the ripple to the water, else adds the drop to the ripple's own layer (registered at the first ripple,
// again after the layers were reset); nothing once four other layers hold every slot.
void StartScoreRipple(float x, float y);
