#pragma once
// The game's material extension of a model's materials (slot kExtensionSlotGame): which map object
// the model shows and its tag kind, read by the device view when it draws objects, and the flags
// and values of the game's material features. Each setter writes every material of the model and
// marks a material changed only when a value differs; 0 for a dead handle.
#include <cstdint>

#include "models/instances/model_instance_table.h"
#include "render/shader/material.h"

class QenMaterialExtension : public KLMaterialExtension {
public:
    uint32_t flags = 0;      // bit 0 scanner highlight, bit 1 dither fade, bit 5 water-power glow
    int32_t objectKind = 0;  // the tag kind: 1 content, 2 damageable, 3 region record, 4 pick-up; 0 none
    int32_t flashKind = 0;
    uint32_t uid = 0;
    int32_t itemIndex = -1, contentIndex = -1, connectedIndex = -1;
    const void* regionRecord = nullptr;
    int32_t damageKind = 0;
    float dither[4] = {};
    float glow[4] = {};
    float water[2][4] = {};
};

int SetModelMaterialExtensionValue(ModelInstanceHandle handle, uint32_t uid);
int SetModelMaterialContentIndex(ModelInstanceHandle handle, int32_t content);
int SetModelMaterialConnectedIndex(ModelInstanceHandle handle, int32_t connected);
int SetModelMaterialItemIndex(ModelInstanceHandle handle, int32_t item);
int SetModelMaterialRegionTag(ModelInstanceHandle handle, const void* regionRecord);
int SetModelMaterialContentKind(int32_t kind, ModelInstanceHandle handle, int32_t content);
int SetModelMaterialDamageKind(ModelInstanceHandle handle, int32_t kind);
// The extension of part i's material, null when it has none.
const QenMaterialExtension* GetModelMaterialTag(ModelInstanceHandle handle, int32_t part);
