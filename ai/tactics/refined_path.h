#pragma once
// A path found on a team's mesh, then searched again on the finer mesh of the region it starts in over the stretch
// that lies in that region, and the two spliced.
#include "app/core/maths.h"

class CNavMesh;
struct NavPath;
struct NavPathRequest;

// True with the spliced path in out (goal first). False when the mesh reference holds no mesh, either search fails,
// the start region has no mesh of its own, or the spliced path is longer than the request's maximum length (out
// then keeps the spliced path). out is written only once both searches succeeded.
bool FindRefinedPath(CNavMesh* const& mesh, NavPath& out, NavPathRequest request);

// The region of the map rectangle the floor point lies on (probed 1 unit up from it), -1 when none.
int RegionUnderPathPoint(const Vec3& p);
