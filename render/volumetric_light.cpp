#include "render/volumetric_light.h"

#include <cmath>
#include <cstring>
#include <new>

void VolumetricLight::Set(const VolumetricLightParams& p) {
    target = p.target;
    farHalfWidth = p.farHalfWidth;
    farColour = p.farColour;
    lengthFraction = p.lengthFraction;
    originColour = p.originColour;
    origin = p.origin;
    originHalfWidth = p.originHalfWidth;
    sideMode = p.sideMode;
    variant = p.variant;
    flags = p.flags;
    texture = p.texture;
}

namespace {

bool InUse(int32_t index) {
    for (int32_t k = 0; k < VolumetricLights.inUseCount; ++k)
        if (VolumetricLights.inUse[k] == index) return true;
    return false;
}

}  // namespace

VolumetricLightRecord* GetVolumetricLightRecord(uint32_t generation, int32_t index) {
    if (index < 0 || index >= kVolumetricLightCount) return nullptr;
    VolumetricLightRecord& r = VolumetricLights.records[index];
    return r.generation == generation ? &r : nullptr;
}

VolumetricLight* GetVolumetricLight(uint32_t generation, int32_t index) {
    VolumetricLightRecord* r = GetVolumetricLightRecord(generation, index);
    return r ? std::launder(reinterpret_cast<VolumetricLight*>(r->user)) : nullptr;
}

void CreateVolumetricLight(VolumetricLightHandle* out, const VolumetricLightParams& params) {
    if (!out) return;
    AllocateVolumetricLight(out);
    if (VolumetricLight* l = GetVolumetricLight(out->generation, out->index)) {
        std::memset(l, 0, sizeof *l);
        l->Set(params);
    }
}

void DestroyVolumetricLight(const VolumetricLightHandle& handle) {
    if (handle.index < 0 || handle.index >= kVolumetricLightCount) return;
    if (VolumetricLights.records[handle.index].generation != handle.generation || !InUse(handle.index)) return;
    FreeVolumetricLight(handle);
}

void SetupVolumetricLight(const VolumetricLightHandle& handle, const Vec4& position, const Vec4& target, float width,
                          float length, uint32_t colour) {
    VolumetricLight* l = GetVolumetricLight(handle.generation, handle.index);
    if (!l) return;
    const float dx = target.x - position.x, dy = target.y - position.y, dz = target.z - position.z;
    const float span = std::sqrt(dx * dx + dy * dy + dz * dz);
    l->origin = position;
    l->target = target;
    l->originHalfWidth = l->farHalfWidth = width;
    l->lengthFraction = span > 0.0f ? length / span : 0.0f;
    l->originColour = l->farColour = colour;
    l->sideMode = 0;
    l->variant = kShaftDepthSoften;
    l->flags = 0;
}
