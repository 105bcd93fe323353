#pragma once
// The meshes kept for the AI over the live map, until the manager that rebuilds them on a task
// worker exists: one per region of the current area, built on call, and the AI's own mesh over
// the area's regions (at most 32), on which paths cross regions through doors.
#include "ai/navmesh/nav_mesh.h"

// The mesh kept for the region, or def when it has none.
CNavMesh* GetRegionNavMesh(int region, CNavMesh* def = nullptr);
// The AI's own mesh; null before the first build.
CNavMesh* GetAINavMesh();

// Builds every region's mesh and the AI's mesh of the map's current area under MapLock,
// replacing what was kept. Returns the number of region meshes.
int BuildNavMeshes(ZWMap& map);
void ReleaseNavMeshes();

// Prints the path on the AI's mesh from the first room of the current area to each other room
// (at most seven); returns the number of paths found.
int ReportRoomPaths(ZWMap& map);

// Builds the meshes when play starts after an act loads, drops them when play is reset and at
// shut-down, and draws the AI's mesh while "qenta.AIDebugNavMesh" is set. 1 on success.
int InstallNavMeshHooks();
