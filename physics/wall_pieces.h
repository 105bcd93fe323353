#pragma once
// Wall pieces of a region's collision: a thin box for every wall edge of the region's rectangles
// (doorless and not open; the two edges of a shared wall give one box), with the edge as its
// source. Until the mesher hands its collision over, the game's region collision is the floors of
// the rectangles and these walls.
class ZWMap;
struct RegionCollisionInput;

constexpr float kWallPieceHalfThickness = 0.05f;  // metres

// Appends the region's wall boxes; the number appended.
int AppendEdgeWallPieces(ZWMap* map, int region, RegionCollisionInput* out);
// The floors of the rectangles (FillRegionPiecesFromRects) and the walls; 1 when filled.
int FillRegionPiecesWithWalls(ZWMap* map, int region, RegionCollisionInput* out);
