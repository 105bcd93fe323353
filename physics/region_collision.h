#pragma once
// Region collision: the static collision of each loaded region as fixed bodies in the world, built
// from the region's physics pieces (the mesher's collision output) and removed when the region is
// unloaded. Mesh shapes shared by pieces (cache kind 5) are built once and reference counted.
//
// Pieces come from outside data: a piece with non-finite numbers, a mesh with fewer than 3
// vertices, an index past its vertices or a strip past its indices is refused with a message
// and gets no body; the build goes on with the next piece.
#include <cstdint>

#include "app/core/engine_array.h"
#include "app/core/maths.h"

class ZWMap;
class PhysRigidBody;
class PhysShape;

constexpr int kRegionCollisionSlots = 64;
constexpr int kMaxRegionBodies = 4096;
constexpr int kCacheKindShared = 5;

// Source kinds of a piece: 1 an edge, 2 another surface, 3 and 4 a rectangle, 5 a content item,
// 6 a connected content item.
enum RegionPieceSource : int32_t {
    kPieceSourceEdge = 1,
    kPieceSourceSurface = 2,
    kPieceSourceRect = 3,
    kPieceSourceRectB = 4,
    kPieceSourceContent = 5,
    kPieceSourceConnected = 6,
};

// Shape kinds: 0 sphere, 1 box, 2 cylinder along z, 3 and 5 triangle mesh.
enum RegionPieceShape : int32_t {
    kPieceSphere = 0,
    kPieceBox = 1,
    kPieceCylinder = 2,
    kPieceMesh = 3,
    kPieceSharedMesh = 5,
};

// One physics piece of a region.
struct RegionPhysicsPiece {
    Vec3 size;      // half extents (physics units) or the primitive's size
    Vec3 position;  // game units
    Vec3 forward;   // (1, 0, 0) and (0, 1, 0) for no turn
    Vec3 up;
    int32_t sourceKind;
    uint32_t sourceId;
    int32_t cacheKind;  // -1 none
    int32_t cacheKey;   // -1 none
    // Meshes: vertex offset into the region's shared vertex array (-1: the piece's own vertices),
    // the vertex count, the strip lengths and the indices (into the piece's vertices).
    int32_t firstSharedVertex;
    int32_t vertexCount;
    const float* vertices;  // own vertices, three floats each
    int32_t stripCount;
    const int32_t* stripLengths;
    int32_t indexCount;
    const int32_t* indices;
    int32_t shapeKind;
    int32_t collisionClass;  // 0..4
    float restitution;
    float friction;
};

// A region's collision input, as the mesher leaves it.
struct RegionCollisionInput {
    KLTArrayOf<RegionPhysicsPiece> pieces;
    KLTArrayOf<float> sharedVertices;  // three floats a vertex
    // Storage of generated pieces (their own vertices, strips and indices).
    KLTArrayOf<float> ownVertices;
    KLTArrayOf<int32_t> ownInts;
    void Free();
};

// The record a region body's user data points to.
struct RegionBodyRecord {
    uint32_t filterInfo;
    int32_t sourceKind;
    uint32_t sourceId;
    int32_t cacheKind;
    int32_t cacheKey;
};

// The mesher's seam: fills a region's pieces before its collision is built; 1 when it did.
using RegionPieceSource_Fn = int (*)(ZWMap* map, int region, RegionCollisionInput* out);
void SetRegionPieceSource(RegionPieceSource_Fn source);
// The source of maps without a mesher (the default until the game installs the mesher's): one
// floor quad at the base of every rectangle of the region, plus nothing else (blocker boxes are
// added by the build).
int FillRegionPiecesFromRects(ZWMap* map, int region, RegionCollisionInput* out);

// Claims a free slot and builds the region's bodies from its input; 1 built (also with no pieces),
// 0 when no slot is free or the region has a slot already. The map gives the blocker rectangles.
int BuildRegionCollision(ZWMap* map, int region, RegionCollisionInput* input);
// Asks the piece source for the region's input and builds it.
int BuildRegionCollisionFromSource(ZWMap* map, int region);
// Removes the bodies of the region's slot; nothing for a region without one.
void RemoveRegionCollision(int region);
void RemoveAllRegionCollision();
// The collision-built flag; -1 stands for the map-wide region.
int IsRegionCollisionBuilt(int region);
int RegionCollisionBodyCount(int region);
PhysRigidBody* RegionCollisionBody(int region, int i);
int RegionCollisionSlotsInUse();
PhysRigidBody* FindContentStaticBody(int region, uint32_t contentUid);
// The model instance a region body was built from: the rectangle's floor or ceiling model, the edge's, the content
// item's; 0 for another body or one whose record the map no longer holds.
uint32_t RegionBodyModelInstance(ZWMap& map, const PhysRigidBody* body);

// The mesh shape cache (cache kind 5 only).
int AddCachedMeshShape(PhysShape* shape, int32_t cacheKind, int32_t cacheKey);
PhysShape* FindCachedMeshShape(int32_t cacheKey, int32_t cacheKind);
void ReleaseCachedMeshShape(int32_t cacheKind, int32_t cacheKey);
int CachedMeshShapeCount();

// Collision class to layer: 0 -> 1, 1 -> 20, 2 -> 24, 3 -> 26, 4 -> 6; -1 for another class.
int RegionCollisionLayer(int collisionClass);
