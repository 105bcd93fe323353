#pragma once
// The model instances of the assets that stand in edges (doors, windows, wall pieces), object
// reference placement, and small record operations of the map.
#include <cstdint>

#include "app/core/maths.h"

class ZWMap;
struct ZWAsset;

// Model entries of an asset: part slots 0..5, each naming in its first word the model instance
// that the entry's clones are made from (0 ends the list).
constexpr int kZWAssetModelEntries = 6;

// Model-instance services used here, filled by the model-instance table; null entries do nothing
// (a null clone makes no model).
struct ZWEdgeModelServicesTable {
    uint32_t (*cloneModelInstance)(uint32_t source);  // 0 on failure
    void (*setModelOwner)(uint32_t handle, uint32_t ownerUid);
    void (*showModelParts)(uint32_t handle, int show);
    // World-space corners of the instance's local bounding box; 0 without an instance.
    int (*getModelBoxCorners)(uint32_t handle, Vec3 corners[8]);
    int (*getModelCentre)(uint32_t handle, Vec3& centre);
    // Physics and light links of a door record after its models changed.
    void (*refreshDoorLinks)(ZWMap& map, int door);
    // A glass leaf: a pane for every part of the instance whose texture carries texture flag 8; how many were made.
    int (*createGlassPanes)(uint32_t handle);
    // The glass leaf's parts of texture flag 8 take the environment probe (the uid of its camera record, 0 none).
    void (*setGlassPartsProbe)(uint32_t handle, uint32_t probe);
};
extern ZWEdgeModelServicesTable g_ZWEdgeModelServices;

// Raised when a model clone fails while a region's models are made; the region model creation
// unloads the region and clears it.
extern int g_ZWRegionModelAbort;

// A reference to a placed object: its model-instance handle, its kind (bits 0..3 of kindWord)
// and its cached placement.
struct ZWObjectRef {
    uint32_t handle;
    uint32_t kindWord;
    Vec4 position;
    Vec4 second;
};
// Refreshes a reference's cached vectors from the object it names (the owner of the kind).
extern void (*g_ZWRefreshObjectRef)(ZWObjectRef& ref);
// 2 without a handle (vectors untouched), 0 when only a centre was given, 1 with both vectors.
int ZWObjectRefGetPlacement(ZWObjectRef& ref, Vec4& out1, Vec4& out2, int box);
