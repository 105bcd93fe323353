#pragma once
// Content bodies: content items whose asset is movable get a rigid body of their own (a body
// record of kind 0) built from the asset's shape data; the body and the content record with its
// model instance are kept in step, and game code switches an item between static, keyframed,
// dynamic and collision-free.
//
// The shape data is outside data (model geometry, map values): non-finite numbers, primitive sizes
// below 0.005, too few or too many hull points and broken mesh arrays are refused with a message,
// and the item keeps no body rather than a broken one.
#include <cstdint>

#include "app/core/maths.h"
#include "physics/body_records.h"

class PhysRigidBody;
class PhysShape;
class ZWMap;
struct ZWAsset;

// Shape kinds of a content body.
enum ContentShapeKind : int32_t {
    kContentShapeSphere = 0,
    kContentShapeBox = 1,
    kContentShapeCylinder = 2,
    kContentShapeHull = 3,
    kContentShapeMesh = 5,
};

constexpr float kMinContentShapeSize = 0.005f;
constexpr int kMaxHullPoints = 4096;
constexpr int kHullWarningPoints = 300;
constexpr int kMaxContentMeshVertices = 65536;
// Layers of content bodies: movable bodies by default, static bodies of solid and breakable items.
constexpr uint32_t kLayerContentBody = 5;
constexpr int kUidKindContent = 5;
constexpr int kUidKindDoorObject = 34;
constexpr int kAssetKindNeverCached = 2;

// Primitives: the three sizes (physics units). Hulls: the points. Meshes: vertices, strips, indices.
struct ContentShapeBlock {
    float size[3];
    int32_t vertexCount;
    const float* vertices;  // three floats a vertex, physics units, body space
    int32_t stripCount;
    const int32_t* stripLengths;
    int32_t indexCount;
    const int32_t* indices;
};

// Everything a content body is made from; base.user points back at the description.
struct ContentBodyDesc {
    PhysicsObjectDesc base;  // motion mode, model handle, placement (game units)
    ContentShapeBlock shape;
    int32_t uidKind;    // 5 content, 34 door and window objects
    uint32_t uid;       // the content item's, or the door's edge
    int32_t leaf;       // uid kind 34: the part of the door
    int32_t assetKind;  // 5, or 2 for assets never cached
    uint32_t assetRef;  // group << 16 | index
    const ZWAsset* asset;
    int32_t shapeKind;
    uint32_t filterInfo;
    float friction, restitution, mass;
    Vec4 linearVelocity, angularVelocity;  // game units per second
    PhysRigidBody* body;  // a ready-made body, or null
    int32_t keepPivot;    // non-zero: the model's pivot is left alone
};

// Asset flag bits read here.
constexpr uint32_t kAssetPhysicsKindMask = 0x3u;
constexpr uint32_t kAssetFlagTripMineCarrier = 0x20000u;
constexpr uint32_t kAssetFlagBreakable = 0x40000000u;
// Content flags: the flag word (hidden, which also means no body wanted; dynamic, keyframed, collision off) and the
// attribute word.
constexpr uint32_t kContentHiddenFlag = 0x4u;
constexpr uint32_t kContentDynamicFlag = 0x10u;
constexpr uint32_t kContentKeyframedFlag = 0x20u;
constexpr uint32_t kContentCollisionOffFlag = 0x40u;
constexpr uint32_t kContentAttrBreakableSet = 0x8u;
// The key of a content item's fixed pair that gives its body's mass (kg, at least 1) over the asset's.
constexpr uint32_t kContentPairBodyMass = 1;

// What content bodies need of the models, actors and doors (null entries skip). The trip mines and
// broken-off parts meet them through g_PhysicsPartHooks (physics/part_hooks.h).
struct ContentBodyHooks {
    // Every live actor hears that the item got (body) or lost (null) its body.
    void (*contentBodyChanged)(int content, PhysRigidBody* body);
    // Models: pivot and orientation of an instance, its local centre offset, the pivot set to it.
    void (*moveModel)(uint32_t handle, const Vec4& position, const Vec4& forward, const Vec4& up);
    int (*modelCentreOffset)(uint32_t handle, Vec4* out);
    void (*setPivotToCentre)(uint32_t handle);
    // Hull and mesh points of an asset's model: body-space vertices (physics units) and triangle
    // indices in caller-owned storage; the number of vertices written, 0 when none.
    int (*assetGeometry)(ZWMap* map, const ZWAsset* asset, float* vertices, int maxVertices, int32_t* indices,
                         int maxIndices, int* indexCount);
    // The asset's conveyor velocity (game units per second); 0 when it has none.
    int (*conveyorVelocity)(const ZWAsset* asset, Vec4* out);
};
extern ContentBodyHooks g_ContentBodyHooks;

// Checks a shape block; 1 when a body may be built from it, else 0 with the reason in `why`.
int CheckContentShape(int32_t shapeKind, const ContentShapeBlock& shape, char* why, int whySize);
// A new shape of the block with one reference for the caller; null (with a message) when refused.
PhysShape* BuildContentShape(int32_t shapeKind, const ContentShapeBlock& shape, const char* groupName,
                             const char* assetName);

// Uid kind 5 makes a kind-0 record, 34 the door or window body, any other kind null.
PhysicsBodyRecord* CreateContentBody(ContentBodyDesc& desc);
// A box body (half size in metres, motion 1 dynamic or 2 keyframed) for a content item of the physics map at
// its placement, on the content layer, without an asset; the item keeps its model's pivot. The record, or null.
PhysicsBodyRecord* CreateBoxContentBody(int content, float halfSize, int32_t motion, float mass);
// The item of the current area gets its body when it wants one and has none: static assets get
// their physics state, movable ones a body from the map's description. `layer` > 0 overrides the
// body's layer. The record, or null.
PhysicsBodyRecord* GetOrCreateContentBody(int content, int32_t layer = 0);
// Fills a description from the item and its asset (the map's defaults, then the item's own values);
// 0 when the item or its asset is missing. Hull and mesh points go to the given storage.
int DescribeContentBody(ZWMap& map, int content, ContentBodyDesc& desc, float* vertices, int maxVertices,
                        int32_t* ints, int maxInts);
void SetContentPhysicsState(int content, int state);
void SetContentCollisionLayer(int content, int mode);
void SetContentBodyMass(int content, float mass);
void DisableContentCollision(int content);
// A push of the item's body (game units, as an impulse scaled by 0.01 into the physics axes); nothing without a body.
void PushContentBody(int content, const Vec4& push);

// The asset shape cache: reset of play releases every shape; 0 entries after.
void ClearContentShapeCache();
int ContentShapeCacheCount();

// The kind-0 callbacks (tests drive them directly).
void StepContentBody(PhysicsBodyRecord* record, float dt);
void SyncContentBody(PhysicsBodyRecord* record);

// Bodies for every item of the map's current area that wants one; the number made.
int CreateAreaContentBodies(ZWMap& map);
// The death fields of the area's items of death-field assets, each keyed by the item's model (the map's release of
// that model queues the field's removal); the number made.
int CreateAreaDeathFields(ZWMap& map);
// A loaded region's content comes into play: the items its object-description list names get their bodies
// (those that have none), and the list is emptied; the number made.
int ActivateLoadedRegionContent(ZWMap& map);

// The part seam's free body of a broken-off part: a dynamic box body around the ready body, its
// velocity raised by the impulse over its mass.
PhysicsBodyRecord* CreateFreePartContentBody(const struct FreePartBodyRequest& request);

// Registers the bodies' creation at the start of play and their retirement (and the shape cache's
// clearing) when play is reset; 1.
int InstallContentBodies();
