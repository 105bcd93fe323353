#pragma once
// Region collision from the mesher: the collision output of every geometry job of a region's collision pass
// (walls, floors, ceilings, steps, door frames, connected content) is handed over as it is drained and kept per
// region until the region's physics job turns it into mesh pieces (the game's region piece source). A region's
// kept output is dropped when the region is unloaded.
//
// Source of a piece by job kind: walls, opening walls, wall quads and step panels (1, 2, 3, 7) an edge (its
// index, from the job's owner tag, the edge uid); floors and ceilings (5, 6) a rectangle (its uid); segment runs
// (0) a connected content item (its uid, from the tag's place in the region's list); other kinds a surface (the
// tag unchanged). The pass's placements of static content that collides give that item's own piece.
#include <cstdint>

class ZWMap;
struct RegionCollisionInput;
struct ZWMesherCollisionOutput;

// Keeps one job's output for a region of the map.
void AddMesherCollision(ZWMap* map, int region, uint32_t ownerTag, int32_t kind, const ZWMesherCollisionOutput& output);
// Keeps the collision piece of a static content item that collides (an asset of physics kind 1): its asset's
// shape (a box, a ball or the asset's mesh) at the item's place, of source kind 5 (the item's uid), in the
// given collision class (0 solid, 1 none, 2 and 3 the ditherable and breakable layers). 0 and nothing kept for
// another item, a class without a layer or a shape the item's body would refuse (with a message).
int AddStaticContentPiece(ZWMap* map, int region, int content, int collisionClass);
// The placement seam's entry: a collision pass's placement of an item (its content index, class and part) gives
// the item's piece for the region the live map is building; one piece for a model of several parts.
void TakeMesherPlacement(uint32_t ownerTag, int32_t kind, uint32_t batchClass, uint32_t part);
// The seam's entry: the output goes to the region the live map is building.
void TakeMesherCollision(uint32_t ownerTag, int32_t kind, const ZWMesherCollisionOutput& output);
// 1 when the region's collision pass handed anything over and it was not taken yet.
int HasMesherCollision(int region);
int MesherCollisionPieceCount(int region);
void DropMesherCollision(int region);
void DropAllMesherCollision();
// The piece source: takes the region's kept output as mesh pieces (one a job, one strip each); 1 when the
// region had any.
int FillRegionPiecesFromMesher(ZWMap* map, int region, RegionCollisionInput* out);
// Fills g_ZWMesherPhysicsHooks.
void InstallMesherCollision();
