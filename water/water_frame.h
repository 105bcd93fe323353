#pragma once
// The water frame's job chain: started once a game update after the grids are in line with the
// regions, it runs the grid manager's stages one after another on the task threads (the grid
// step, the link pass and the particle spawn, the height save, the particle updates), each
// stage handing the next to the completion of the task list. Three manual-reset events tell the
// rest of the frame when the meshes, the particles and everything are done; without grids or
// lists all three are set at once, so no wait can block.
#include <cstdint>

class QenWaterGridManager;

// Starts the chain for the frame without visuals (the simulation alone, as the tools and tests run
// it): the dump when asked for, the events reset, stage 1 at once. With visuals the chain starts
// from QenWaterVisuals::BeginFrame, whose mesh jobs come first.
void BeginWaterFrame(QenWaterGridManager& manager, float stepTime);
// One stage of the chain (1..6); any other stage does nothing.
void WaterFrameJobStep(int workerIndex, uintptr_t stage);

// Each waits without time-out on its event when the event exists.
void WaitForWaterMeshes();
void WaitForWaterParticles();
// Also publishes the saved frame the chain wrote: the game calls it where the physics step is
// waited for and the update has not begun to read the water.
void WaitForWaterAll();
// Whether all-done is set (no event yet counts as done).
bool IsWaterFrameDone();
