#pragma once
// Door leaves and window panes: each part of a door record (the door logic animates its model) gets
// a keyframed body in a kind-1 body record that follows the part's model every sub-step, so that
// characters and bodies collide with the moving leaf. A door leaf has a second, slightly smaller
// body that meets only the static world (layer 20); a window pane carries the window listener,
// whose impacts are applied as pushes by the breakable-window update.
#include <cstdint>

#include "app/core/maths.h"

class ZWMap;
class PhysRigidBody;
struct PhysicsBodyRecord;
struct ZWEdgeDesc;

constexpr uint32_t kDoorSetUpFlag = 0x1000;     // the door's parts have models (and bodies)
constexpr uint32_t kDoorPlacementPending = 0x2;  // the door logic places the parts on its next update
constexpr uint32_t kDoorKindWindow = 2;
constexpr int kDoorPartLayerLeaf = 13;
constexpr int kDoorPartLayerPane = 14;

// A part model's world centre (game units) and its forward and up axes, from the model-instance table;
// 1 when the model is live (a deleted one's slot is not read).
int DoorPartPlacement(uint32_t handle, Vec4* centre, Vec4* forward, Vec4* up);

// The creation of a door part's body: which door record and part, and the box of the part in
// metres along its model's axes (forward, up, forward x up).
struct DoorPartDesc {
    int32_t door;  // index of the door record
    int32_t leaf;
    Vec3 halfExtents;
    float mass;
    float friction;
    float restitution;
};
// The kind-1 record of the part, or null: no door record or set-up flag, the part held aside
// (the leaf-disable mask), a leaf index out of range, no live model, or a live record holding the
// model already.
PhysicsBodyRecord* CreateDoorPartBody(const DoorPartDesc& desc);

// The model handle of part `leaf` of a door record (its region item); 0 when none.
uint32_t DoorPartModelHandle(ZWMap& map, const ZWEdgeDesc& door, int leaf);
// Door record index and part index of a kind-1 record.
int32_t DoorPartDoorIndex(const PhysicsBodyRecord* record);
int32_t DoorPartLeafIndex(const PhysicsBodyRecord* record);
// The door record of a kind-1 record (also the door-object seam of the body look-ups); null when none.
ZWEdgeDesc* DoorOfPartRecord(const PhysicsBodyRecord* record);

// Once per frame between steps, on the main thread: every part of a set-up door standing in a
// region with collision gets its body; a part whose model, door or region collision went has its
// record retired; the others take their model's placement, which the next sub-steps follow.
// The number of bodies made.
int UpdateDoorPartBodies(ZWMap* map);

// Hard key-frame calls made by the part bodies since start (a door at rest makes none).
int32_t GetDoorPartKeyframeCalls();

// Installs the door parts, trip mines and breaking services into the game update and the seams.
void InstallPhysicsPartHooks();
