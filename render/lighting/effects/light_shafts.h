#pragma once
// The light shaft pass ("Render_GodRays"): every shaft record in use, in allocation order, as one additive
// two-triangle strip from memory, in one of eight shader variants (noise, edge planes, depth softening), hidden by
// its origin's occlusion probe when it asks for one. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "render/volumetric_light.h"

constexpr int32_t kShaftVariants = 8;

struct ShaftVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
    float normal[3];   // not written
    float tangent[4];  // not written
};
static_assert(sizeof(ShaftVertex) == 52);

void InitVolumetricLightShaders();
void ResetVolumetricLightShaders();
void RenderVolumetricLights();
// The fragment names of variant v, in key order; their count.
int32_t ShaftVariantFragments(int32_t v, const char* out[7]);
// The side vector of a shaft by its side mode (other modes as mode 0); 0 when it has no usable direction.
int ComputeShaftSide(const VolumetricLight& l, const Vec3& camera, Vec3& side);
// Corners A, B, C, D of the strip (and the side vector); 0 when the side vector is unusable (the shaft is skipped).
int BuildShaftQuad(const VolumetricLight& l, const Vec3& camera, Vec3 corners[4], Vec3* side = nullptr);
// 1 when the shaft is drawn this frame (no probe asked for, or its last count is not 0).
int TestShaftVisibility(VolumetricLightRecord& record, const VolumetricLight& l);
