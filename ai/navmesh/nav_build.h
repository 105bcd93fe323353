#pragma once
// The stages that build a mesh from the map: waypoints at corners, doors, windows and stairs,
// the linking, door records and neighbour regions, the link pruning, and the build order that
// runs them for one region.
#include <cstdint>

#include "ai/navmesh/nav_mesh.h"

struct ZWEdge;

namespace NavMesh {

// Waypoint placement helpers.
int FindWallEdgeAhead(ZWMap& map, const Vec3& p, const Vec3& direction);
int FindContinuingEdge(ZWMap& map, int edge, bool towardsEnd, int rect, bool acceptAny);
int FindEdgeNearCoordinate(ZWMap& map, int edge, int rect, bool towardsEnd, int axisY, bool acceptAny, const Vec3& q);
void AddStairWaypoints(CNavMesh& mesh, int stairEdge, int region, float topHeight, float heightLimit, int kind);
void AddDoorWaypoints(CNavMesh& mesh, int doorEdge, int region, float heightLimit, float baseHeight, int kind);

// Linking helpers.
bool CanSee(const NavWaypoint& a, const NavWaypoint& b, CNavMesh& mesh);
void ShrinkEdgeAtWallCorners(ZWMap& map, int rect, int edge, Vec3& first, Vec3& second);
int FindCornerEdge(ZWMap& map, int rect, int edge, const Vec3& p);
bool IsWallContinuous(ZWMap& map, const NavWaypoint& w, const NavWaypoint& n);
bool IsWallContinuousInRect(ZWMap& map, const NavWaypoint& w, const NavWaypoint& n);
// The stages of CNavMesh::LinkWaypoints after the links: boundary edges along walls, edges across
// door lines, the chains of meeting edges, and the list of long opening edges (also rebuilt by
// the pruning).
void BuildBoundaryEdges(CNavMesh& mesh);
void BuildDoorLineEdges(CNavMesh& mesh);
void ChainEdges(CNavMesh& mesh);
void ListOpeningEdges(CNavMesh& mesh);
// Sides of the walkable area at the reference point of a boundary edge (-1 when unknown).
void WallSides(ZWMap& map, const NavWaypoint& w, const NavWaypoint& n, int* xSide, int* ySide);
void ContentSides(ZWMap& map, const NavWaypoint& w, const NavWaypoint& n, int* xSide, int* ySide);

// The static stage for one region, or regions 0..255 for -1: 2 when the area has no rectangles.
int BuildRegionWaypoints(CNavMesh& mesh, int region);
// Stair bottoms and the stair link of a step edge: 1 when the map reports a step there.
int AddStairLink(CNavMesh& mesh, int edge, int region, float endHeight, float baseHeight, int kind);
// A mesh over the regions of the current area's rectangle groups: 2 when the mesh already holds
// waypoints or a group index is invalid.
int BuildRegionSet(CNavMesh& mesh, const int32_t* groups, int count);
// The same over a list of regions: the covered regions become the list, then the static stage
// runs for each. 2 when the mesh already holds waypoints.
int BuildCoveredRegions(CNavMesh& mesh, const int32_t* regions, int count);

void BuildDoorsAndNeighbours(CNavMesh& mesh);
void PruneBlockedLinks(CNavMesh& mesh);

// The obstacle stage for the mesh's region: 1 when it completed, 2 when the item lock stayed busy
// (eight tries, 20 ms apart); what an earlier run made is removed first.
int AddObstacles(CNavMesh& mesh, int region);


// Later stages of a region build, filled in when they exist: the obstacle stage (1 success,
// anything else fails the build) and the underwater stage. A null stage is skipped: without an
// obstacle stage there is nothing in the way, so it counts as a success.
struct NavBuildStages {
    int (*obstacles)(CNavMesh& mesh, int region);
    void (*underwater)(CNavMesh& mesh, int region);
};
extern NavBuildStages g_NavBuildStages;
// Fills the stages: the obstacle stage and the underwater stage (BuildWaterGraph).
void InstallBuildStages();

// One region's mesh in the build order: under MapLock, cover the region, clear (the water records
// too), static stage, linking, doors and neighbours, the obstacle stage and pruning (unless no
// live actors), the underwater stage. 1, or 0 when the obstacle stage failed (the mesh is
// finished either way).
int BuildRegionMesh(CNavMesh& mesh, ZWMap& map, int region, int noLiveActors);

}  // namespace NavMesh
