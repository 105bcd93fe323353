#pragma once
// The water's answers to the physics step: the column of the grid cell or the region's still water
// under a point. Queries hold WaterGridLock and read the grids' published frame, so they never race
// the water jobs.
// Fills g_PhysicsWater (physics/water/water_forces.h).
void InstallWaterPhysics();
