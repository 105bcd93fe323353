#pragma once
// Wall pieces of a region's collision: a thin box for every wall edge of the region's rectangles
// (doorless and not open; the two edges of a shared wall give one box), with the edge as its
// source. The game's region collision is the mesher's output (physics/mesher_collision.h); these
// walls and the rectangles' floors are the source of maps built without a mesher (tests, benches).
class ZWMap;
struct RegionCollisionInput;

constexpr float kWallPieceHalfThickness = 0.05f;  // metres

// Appends the region's wall boxes; the number appended.
int AppendEdgeWallPieces(ZWMap* map, int region, RegionCollisionInput* out);
// The floors of the rectangles (FillRegionPiecesFromRects) and the walls; 1 when filled.
int FillRegionPiecesWithWalls(ZWMap* map, int region, RegionCollisionInput* out);
