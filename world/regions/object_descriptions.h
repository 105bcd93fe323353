#pragma once
// Body descriptions from assets, door-leaf operations and environment-map names.
#include <cstdint>

#include "world/map_records.h"
#include "world/regions/region_services.h"

// Half extents (metres) by shape: stored shapes 3 and 5 from the asset, others from the bounds
// of the asset's model (a variant slot's or the last of its model list); zero without a model.
void ComputeObjectHalfExtents(int shape, const ZWAsset* asset, ZWObjectDescription& description, int useVariant,
                              int variant);
// Moves every leaf not held towards its target opening by the door's speed per call.
void UpdateDoorLeafOpenings(ZWEdgeDesc& door);
// The centre of a leaf's model beside the door's edge; zero for leafless kinds or no model.
void GetDoorLeafCentre(const ZWEdgeDesc& door, const int32_t* modelHandles, Vec3& out, int leaf);
// Texture frame range and play mode of a door state (0..6) on every animated part.
void SetDoorLeafFrames(int state, uint32_t instance);
void SetDoorFrames(const ZWEdgeDesc& door, int state, const int32_t* modelHandles);
// "textures\\EnvMaps\\<uid in hexadecimal>.dds"; 0 when it does not fit.
int ZWMakeEnvMapName(uint32_t uid, char* out, uint32_t size);
