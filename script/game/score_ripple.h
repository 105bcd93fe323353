#pragma once
// The score ripple on the lens: one drop spreading from a screen point. Until the water subsystem registers
// the lens-water layers and adds its drops, the ripple keeps a layer of its own over the vignette normal map.
#include <cstdint>

struct ScreenDrop;

// The ripple's drop at (x, y), 0..1 from the left and the top: size 0 growing by 1 a second both ways,
// colour 0xFFA0FFD0, lifetime 50 ticks, drag 1.5, alpha scale 1.
ScreenDrop ScoreRippleDrop(float x, float y);
// Adds the drop to the ripple's layer (registered at the first ripple, again after the layers were reset);
// nothing once four other layers hold every slot.
void StartScoreRipple(float x, float y);
