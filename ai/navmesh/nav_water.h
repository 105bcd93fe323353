#pragma once
// The underwater graph of a mesh, built by the last stage of a region build, and the queries
// swimmers ask of it. The water surface comes from the game's water as an upward height h (the
// surface lies at map height -h; heights grow downwards); a point is under water when its height
// is at least -h.
#include <cstddef>
#include <cstdint>

#include "ai/navmesh/nav_mesh.h"

struct ZWContent;
struct ZWConnectedContent;

namespace NavMesh {

// The water stage for region R: trigger, content, sphere and box volumes, pruned and un-nested;
// swim points on lattices round the volumes, in flooded rectangles and in front of flooded
// openings, merged and linked. Does nothing when the mesh already holds water records.
void BuildWaterGraph(CNavMesh& mesh, int region);

// Appends a volume when its minimum, maximum or centre is under water.
bool AddWaterVolume(CNavMesh& mesh, const Vec3& lo, const Vec3& hi);
bool AddContentWaterVolume(CNavMesh& mesh, ZWContent& content);
bool AddConnectedContentWaterVolume(CNavMesh& mesh, const ZWConnectedContent& item);

bool IsPointUnderWater(ZWMap& map, const Vec3& p);
// Under water and inside none of the mesh's volumes.
bool IsSwimPointFree(const Vec3& p, const CNavMesh& mesh);
// Both ends under water, through no volume that blocks, and no map wall between them (judged only
// by the water and the volumes when a lies in no rectangle).
bool IsSwimLineClear(const CNavMesh& mesh, const Vec3& a, const Vec3& b);

// The settings of a water-volume trigger's name ("$sdx_4.sdz_2." and "nowps_1."), read within
// the name field: lattice divisions along x, y and z (0..32) and the no-swim-points switch.
void ReadWaterTriggerSettings(const char* name, size_t fieldSize, uint8_t divisions[3], bool* noSwimPoints);

// Swim queries (the mesh is read without a lock; the manager keeps it while a query is live).
// The nearest swim point to p, with a clear swim line to p when asked; -1 none.
int FindNearestSwimPoint(int needClearLine, const Vec3& p, const CNavMesh& mesh);
// p lowered to 50 below the surface, then moved 40 units out of a volume holding it.
void FindWaterEscapePoint(const CNavMesh& mesh, Vec3* out, const Vec3& p);
// A path over the swim points in the walking path's form (end first); false when none, or when
// longer than the request allows (the points are kept then).
bool FindSwimPath(const CNavMesh& mesh, NavPath& out, const NavPathRequest& request);

}  // namespace NavMesh
