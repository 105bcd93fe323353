#pragma once
// Debug drawing of a mesh and of a path as debug lines and 3D text (through the AI's debug-draw
// seam), and the switches that ask for it.
#include <cstdint>

#include "ai/navmesh/nav_mesh.h"

class KSLConsoleInt;

// "qenta.AIDebugNavMeshMode": with 0 the edge normals are drawn too.
extern KSLConsoleInt g_AIDebugNavMeshMode;
// "qenta.AIDebugNavMesh": non-zero draws the AI's mesh every frame.
extern KSLConsoleInt g_AIDebugNavMesh;
// Draws the swim points and their links as well.
extern int32_t g_NavDebugSwimPoints;

namespace NavMesh {
void DebugDrawPath(const NavPath& path);
// The swim point whose stored index is i (its own slot first, then a scan); null when none.
const NavSwimPoint* FindSwimPoint(const CNavMesh& mesh, int index);
}  // namespace NavMesh
