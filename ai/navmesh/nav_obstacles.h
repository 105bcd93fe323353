#pragma once
// Obstacles on the floor of a mesh: oriented boxes cut at floor level into four-sided footprints
// ringed with waypoints and boundary edges, the closed sides of stairs, and the tests on map
// trigger boxes that the obstacle and underwater stages ask. Heights grow downwards.
#include <cstdint>

#include "ai/navmesh/nav_mesh.h"

struct ZWAsset;
struct AreaTrigger;
struct ZWContent;

// Obstacle edge kinds: the source flag with bit 1 set.
constexpr int32_t kNavObstacleEdge = 2;
constexpr int32_t kNavSourceContent = 0;
constexpr int32_t kNavSourceTrigger = 4;
constexpr int32_t kNavSourceDynamic = 8;
constexpr int32_t kNavSourceSphere = 16;

// Trigger flags the stages read.
constexpr uint32_t kNavTriggerEllipsoid = 0x10;
constexpr uint32_t kNavTriggerObstacle = 0x80;
constexpr uint32_t kNavTriggerObstacleZone = 0x800;
constexpr uint32_t kNavTriggerWaterVolume = 0x4000;

namespace NavMesh {

// Box predicates on trigger boxes (minimum and maximum corner), bounds inclusive.
bool IsPointInBox(const Vec3& p, const Vec3& lo, const Vec3& hi);
bool IsBoxInBox(const Vec3& lo, const Vec3& hi, const Vec3& outerLo, const Vec3& outerHi);
// Height extent at most 50.
bool IsBoxFlat(const Vec3& lo, const Vec3& hi);
// Finite corners, minimum not above maximum on any axis: a box map data may give that the
// stages can use.
bool IsBoxUsable(const Vec3& lo, const Vec3& hi);
// The same for a trigger's box; an unusable one is reported once (by uid) and left out.
bool IsTriggerBoxUsable(const AreaTrigger& trigger);
// Inside a trigger's shape: its box, or with the ellipsoid flag the ellipsoid inscribed in it
// (an axis of no extent is not normalised).
bool IsInsideTriggerShape(uint32_t flags, const Vec3& lo, const Vec3& hi, const Vec3& p);

// A content item's asset (GetContentAssetCached), also while its cache still holds the map's empty
// placeholder record; null for a reference that does not resolve. Reads only.
const ZWAsset* ContentAsset(ZWMap& map, ZWContent& content);

// A content item's axes as its model is placed: forward, up and their cross product (unit, or
// zero for a zero vector).
void ContentAxes(const ZWContent& content, Vec3 out[3]);

// The eight corners of a box: 0..3 around its first face (-x-y, +x-y, +x+y, -x+y), 4..7 the
// same around the opposite face; edges 0-1, 1-2 and 1-5 run along its three axes. The axes are
// unit rows scaled by the half sizes, around the centre.
void MakeBoxCorners(const Vec3& centre, const Vec3 axes[3], const Vec3& half, Vec3 out[8]);

// The footprint of a box within the height slab lower..upper: of the box's three edge
// directions seen from above, the one whose enclosing rectangle of the slab points (corners in
// the slab and edge crossings with its planes) is smallest; its corners in order around it, at
// the lower height. False, with nothing written, when no point lies in the slab, every direction
// is vertical or a corner is not finite.
bool SliceBoxFootprint(const Vec3 corners[8], float lower, float upper, Vec3 out[4]);

// An obstacle's footprint at floor height F: four dynamic waypoints and four outward boundary
// edges of kind source | 2 (opening when the asset's flags have 0x1000 and large is set, opening
// height H), and vault waypoints on the long sides of a long box about 100 high. Corners are
// relative to offset. Edges join only the waypoints this call made: none when fewer than four.
void AddObstacleBox(CNavMesh& mesh, const Vec3 corners[8], float floor, const ZWAsset* asset, int32_t contentUid,
                    float height, bool large, int32_t source, const Vec3& offset);
// Closes one side of a flight of stairs: four stair-surround waypoints at the corners and four
// edges with normals away from the centre (their height part from Z minus the corners' mean).
void AddStairSurroundBox(CNavMesh& mesh, const Vec3 corners[4], float height);

// All four points inside one navigation-obstacle trigger (0x80) of the mesh's first covered region.
bool IsFootprintInNoWaypointTrigger(CNavMesh& mesh, const Vec3 points[4]);
// The box reaches within 100 units of a door or window edge of the region.
bool IsTriggerNearOpening(ZWMap& map, int region, const Vec3& lo, const Vec3& hi);
// A flat box whose bottom is within 100 of the floor below its middle (a rectangle of a zone).
bool IsTriggerOnFloor(ZWMap& map, const Vec3& lo, const Vec3& hi);
// A flat box within 100 of the ceiling of the rectangle below its middle.
bool IsTriggerAtCeiling(ZWMap& map, const Vec3& lo, const Vec3& hi);
// The point 60 units in front of the floor-level wall of the rectangle whose middle is nearest p.
bool FindRectEdgePointNear(ZWMap& map, int rect, const Vec3& p, Vec3* out);

}  // namespace NavMesh
