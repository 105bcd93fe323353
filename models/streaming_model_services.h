#pragma once
// Fills the streaming layer's seam (decals, scanner beams, editor hiding, water rings) with the model runtime.
#include <cstdint>

void InstallStreamingModelServices();
// Decal ranges handed to the draw this frame (read by the statistics and the tests).
extern uint32_t g_DecalDrawsSubmitted;
