#include "main/edge_model_services.h"

#include "app/core/console.h"

#include "models/files/model_loading.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "render/lighting/effects/glass_panes.h"
#include "render/texture_table.h"
#include "world/regions/edge_models.h"

namespace {

ModelInstanceRecord* Live(uint32_t handle) {
    return handle && IsModelInstanceAlive(handle) ? GetModelInstance(handle) : nullptr;
}

// The edge's own copy of the asset's model; 0 when the source is gone or the table is full.
uint32_t Clone(uint32_t source) { return Live(source) ? CloneModelInstance(source, 0) : 0; }

// The owning edge's uid goes into the caller word: the user word holds the region lighting.
void SetOwner(uint32_t handle, uint32_t ownerUid) {
    if (Live(handle)) SetModelInstanceCallerWord(handle, ownerUid);
}

void ShowParts(uint32_t handle, int show) {
    if (Live(handle)) SetModelInstanceHidden(handle, show ? 0 : 1);
}

int BoxCorners(uint32_t handle, Vec3 corners[8]) {
    ModelInstanceRecord* r = Live(handle);
    if (!r) return 0;
    for (int k = 0; k < 8; ++k) {
        Vec4 local = {(k & 1) ? r->boxMax[0] : r->boxMin[0], (k & 2) ? r->boxMax[1] : r->boxMin[1],
                      (k & 4) ? r->boxMax[2] : r->boxMin[2], 1.0f};
        Vec4 world;
        TransformPointByModelInstance(r, world, local);
        corners[k] = MakeVec3(world.x, world.y, world.z);
    }
    return 1;
}

int Centre(uint32_t handle, Vec3& centre) {
    Vec4 c;
    if (!Live(handle) || !GetModelInstanceCentre(c, handle, 1)) return 0;
    centre = MakeVec3(c.x, c.y, c.z);
    return 1;
}

// A pane for each part whose diffuse texture carries texture flag 8 (one with alpha), kept in the part's record.
int GlassPanes(uint32_t handle) {
    ModelInstanceRecord* r = Live(handle);
    if (!r || !r->modelParts) return 0;
    int made = 0;
    for (int32_t i = 0; i < r->partCount; ++i) {
        ModelPart& p = r->modelParts[i];
        const int32_t texture = p.textures[kPartTexDiffuse];
        if (p.glassPane || texture <= 0 || !KLTextureManager::IsFlagged(texture, 8u)) continue;
        GlassPane* pane = CreateGlassPane(int32_t(handle), i);
        if (!pane) break;
        p.glassPane = pane;
        ++made;
        ConsolePrint("Glass: model %u part %d has a pane (%d of %d)\n", handle, i, g_GlassPanes.count, kGlassPanes);
    }
    return made;
}

// The glass leaf's parts of texture flag 8 (those the panes are made for, a pane or not) take the probe.
void GlassPartsProbe(uint32_t handle, uint32_t probe) {
    ModelInstanceRecord* r = Live(handle);
    if (!r || !r->modelParts || !r->parts) return;
    for (int32_t i = 0; i < r->partCount; ++i) {
        const int32_t texture = r->modelParts[i].textures[kPartTexDiffuse];
        if (texture > 0 && KLTextureManager::IsFlagged(texture, 8u)) r->parts[i].probeKey = probe;
    }
}

}  // namespace

void InstallEdgeModelServices() {
    g_ZWEdgeModelServices.cloneModelInstance = Clone;
    g_ZWEdgeModelServices.setModelOwner = SetOwner;
    g_ZWEdgeModelServices.showModelParts = ShowParts;
    g_ZWEdgeModelServices.getModelBoxCorners = BoxCorners;
    g_ZWEdgeModelServices.getModelCentre = Centre;
    g_ZWEdgeModelServices.createGlassPanes = GlassPanes;
    g_ZWEdgeModelServices.setGlassPartsProbe = GlassPartsProbe;
}
