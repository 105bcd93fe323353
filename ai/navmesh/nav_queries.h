#pragma once
// Point and edge queries that work on the map alone or on a mesh from outside: nearest edges,
// doorways, floors and edge corners. A missing map record answers "none".
#include <cstdint>

#include "ai/navmesh/nav_mesh.h"

namespace NavMesh {

// The edge first crossed by the ray from p along v (50000 units), with the filters of
// CNavMesh::CastAxisRays; an axis edge through p ends the scan with the exact flag set. The
// distance out is the crossing's distance (1e10 when none); -1 when none.
int FindNearestEdge(uint8_t* outExact, const CNavMesh& mesh, int regionKey, float* outDistance, const Vec3& p,
                    const Vec3& v);
// False when mesh edges enclose p in all four axis directions, each facing back at it (or running
// through it); true otherwise, also when no region is found for p (region -1: the region under p).
// The mesh's inside test, CNavMesh::IsPointOutsideMesh.
bool IsPointUnenclosed(int region, const CNavMesh& mesh, const Vec3& p);
// True when the region has rectangles and p is within 40 units of none of their doorways (a door
// or window edge to a neighbour at the same floor). Region -1 takes the region under p.
bool IsPointAwayFromDoorways(ZWMap& map, int region, const Vec3& p);
bool IsNearRectDoorway(ZWMap& map, const Vec3& p, int rect);
// The edge-proximity test of a team zone's rectangle: p lies within 40 units (in the floor plane) of one of the
// rectangle's edges that leads out of its region, that is an open edge or a door (not a window) whose rectangle
// across lies in another region. A closed wall, an opening within the region and an edge with nothing across are
// not ways out.
bool IsNearQualifyingEdge(ZWMap& map, int rect, const Vec3& p);
// The floor under p within 180 units; out (when given) is p on that floor.
bool SnapToFloor(ZWMap& map, const Vec3& p, Vec3* out);
// The edge's second point in outEnd, its first point at the second's height in outStart.
bool GetEdgeCorners(ZWMap& map, Vec3* outEnd, int edge, Vec3* outStart);
// The floor of the rectangle at (x, y, z - 1), or p's own height when there is none.
float FloorHeightAt(ZWMap* map, const Vec3& p);

}  // namespace NavMesh
