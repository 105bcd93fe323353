#pragma once
// Door leaves: the bits and states of a door record, the opening level published in a leaf's
// region item, the atomic access to the words the physics step shares, and the model seam
// through which the leaf motion moves leaf models. The operations themselves are ZWMap members
// (world/map.h: GetAssetSize, GetDoorLeafCorners, GetDoorBounds, FillDoorLeafObjectDesc,
// UpdateDoorObjects, SetDoorTarget, UpdateDoors).
#include <cstdint>

#include "app/core/maths.h"
#include "world/map_records.h"

class ZWMap;

// Door flag bits (besides kZWDoorInUse, kZWDoorShut, kZWDoorRefused, kZWDoorNoSecondParam and
// kZWDoorIgnoreOpenings of map_records.h).
constexpr uint32_t kZWDoorPlacementPending = 0x2;  // the next update moves leaf models and contents
constexpr uint32_t kZWDoorSidesSwapped = 0x4;      // leaf i moves towards the other side
constexpr uint32_t kZWDoorHoldsOpenings = 0x8;     // openings stay (unless kZWDoorIgnoreOpenings)
constexpr uint32_t kZWDoorLocked = 0x10;
constexpr uint32_t kZWDoorSetUp = 0x1000;          // leaf models exist and are region items

// One reading of the flag word for the map data, the motion, the graph actions and level scripts:
// 0x08 locked (the motion holds the openings: a locked door does not move), 0x10 driven by a
// script or a graph (kZWDoorLocked above: closed to characters, still moved to its targets),
// 0x20 contextual (opened through a context action), 0x40 traversal blocked (kZWDoorShut).
constexpr uint32_t kZWDoorScriptLocked = kZWDoorHoldsOpenings;
constexpr uint32_t kZWDoorScripted = kZWDoorLocked;
constexpr uint32_t kZWDoorContextual = 0x20;
constexpr uint32_t kZWDoorTraversalBlocked = kZWDoorShut;

// State word of a door record, written by the leaf motion.
constexpr uint32_t kZWDoorStateShut = 0;     // shut or locked by a flag
constexpr uint32_t kZWDoorStateNormal = 1;
constexpr uint32_t kZWDoorStateBusy = 4;
constexpr uint32_t kZWDoorStateTimed = 5;         // timed, waiting
constexpr uint32_t kZWDoorStateTimedRestart = 6;  // timed, the timer restarted this update
constexpr uint32_t kZWDoorTimerOff = 0xFFFFFFFFu;

// Door kinds (the low three bits of the door asset's flags).
constexpr uint32_t kZWDoorSwinging = 0, kZWDoorSliding = 1, kZWDoorSliding2 = 2, kZWDoorSinking = 3,
                   kZWDoorRevolving = 4, kZWDoorStaged = 5, kZWDoorPushOut = 6;

// Opening level of a leaf in its region item's flags word: bits 8..19, 128 shut, 208 fully open.
constexpr uint32_t kZWLeafLevelShift = 8, kZWLeafLevelMask = 0xFFFu << kZWLeafLevelShift;
inline uint32_t ZWLeafLevel(float opening) { return uint32_t(128 - int32_t(opening * -80.0f)) & 0xFFFu; }
inline uint32_t ZWLeafLevelOfItem(uint32_t flags) { return (flags & kZWLeafLevelMask) >> kZWLeafLevelShift; }

// The flags and state words are shared with the physics step (it marks a door for placement from
// its own thread): they are read and changed only through these atomic operations.
uint32_t ZWDoorFlags(const ZWEdgeDesc& door);
void ZWDoorSetFlags(ZWEdgeDesc& door, uint32_t bits);
void ZWDoorClearFlags(ZWEdgeDesc& door, uint32_t bits);
uint32_t ZWDoorState(const ZWEdgeDesc& door);
void ZWDoorStoreState(ZWEdgeDesc& door, uint32_t state);

// The map update-request stamp: a change that the map's regions must take into account (a door
// whose traversal was blocked) sets it to the update counter + 1.
struct ZWMapUpdateRequest {
    uint32_t counter;
    uint32_t stamp;
};
extern ZWMapUpdateRequest g_ZWMapUpdateRequest;
inline void ZWRequestMapUpdate() { g_ZWMapUpdateRequest.stamp = g_ZWMapUpdateRequest.counter + 1; }

// Leaf i's model handle: the value of region item (first region item + i) of the door's region;
// 0 without a model.
uint32_t ZWDoorLeafModel(ZWMap& map, const ZWEdgeDesc& door, int leaf);

// The model layer's services used by the leaf motion and the leaf corners; filled at start-up
// (main/door_model_services.cpp). Null entries do nothing.
struct ZWDoorModelServicesTable {
    // World matrix of an instance: rows 0..2 the axes, row 3 the translation; 0 without one.
    int (*getWorldMatrix)(uint32_t handle, Matrix4& out);
    // Orients the instance: forward is its x axis, up its z axis.
    void (*setOrientation)(uint32_t handle, const Vec3& forward, const Vec3& up);
    // Places the instance so that its pivot lands on the point.
    void (*setPosition)(uint32_t handle, const Vec3& position);
    // Sets the pivot in model space.
    void (*setPivot)(uint32_t handle, const Vec3& pivot);
    // A content item's model follows its saved transform.
    void (*placeContentModel)(ZWMap& map, int content);
};
extern ZWDoorModelServicesTable g_ZWDoorModelServices;
