#pragma once
// Region collision from the mesher: the collision output of every geometry job of a region's collision pass
// (walls, floors, ceilings, steps, door frames, connected content) is handed over as it is drained and kept per
// region until the region's physics job turns it into mesh pieces (the game's region piece source). A region's
// kept output is dropped when the region is unloaded.
//
// Source of a piece by job kind: walls, opening walls, wall quads and step panels (1, 2, 3, 7) an edge (its
// index, from the job's owner tag, the edge uid); floors and ceilings (5, 6) a rectangle (its uid); segment runs
// (0) a connected content item (its uid, from the tag's place in the region's list); other kinds a surface (the
// tag unchanged).
#include <cstdint>

class ZWMap;
struct RegionCollisionInput;
struct ZWMesherCollisionOutput;

// Keeps one job's output for a region of the map.
void AddMesherCollision(ZWMap* map, int region, uint32_t ownerTag, int32_t kind, const ZWMesherCollisionOutput& output);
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
