#pragma once
// Light shaft records: textured additive ribbons from an origin towards a target, kept in the user bytes of the
// 16 volumetric-light records and named by generation-checked handles. Made and changed by their owners in the
// game update (door scanners, placed content, effects); drawn by the lighting's shaft pass. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "render/handle_pools.h"

// Variant bits and flags of a shaft.
constexpr int32_t kShaftNoise = 0x1, kShaftEdgePlanes = 0x2, kShaftDepthSoften = 0x4;
constexpr int32_t kShaftNoDepthTest = 0x1, kShaftOcclusion = 0x2, kShaftBackwards = 0x4;

struct VolumetricLightParams {
    int32_t texture;
    int32_t sideMode;
    int32_t unread[2];
    Vec4 origin;
    float originHalfWidth;
    Vec4 target;
    float farHalfWidth;
    uint32_t originColour;
    uint32_t farColour;
    float lengthFraction;
    int32_t variant;
    int32_t flags;
};

// The record as it lies in the pool's user bytes; the pool record's own query set is the shaft's.
struct VolumetricLight {
    Vec4 target;
    float farHalfWidth;
    uint32_t farColour;
    float lengthFraction;
    uint32_t originColour;
    Vec4 origin;
    float originHalfWidth;
    int32_t sideMode;
    int32_t variant;
    int32_t flags;
    int32_t texture;
    // The shaft pass's count of frames it drew the shaft in, and of those with a texture bound (0 when made).
    int32_t drawnFrames;
    int32_t drawnTextured;

    void Set(const VolumetricLightParams& p);
};
static_assert(sizeof(VolumetricLight) <= sizeof(VolumetricLightRecord::user));

// (0, -1) and nothing filled when all 16 are in use.
void CreateVolumetricLight(VolumetricLightHandle* out, const VolumetricLightParams& params);
// Frees the record while the handle's generation matches and the index is in use; otherwise nothing.
void DestroyVolumetricLight(const VolumetricLightHandle& handle);
// The record, or null for an index of 16 or more or another generation.
VolumetricLight* GetVolumetricLight(uint32_t generation, int32_t index);
// The pool record whose user bytes hold the shaft (its query set), or null.
VolumetricLightRecord* GetVolumetricLightRecord(uint32_t generation, int32_t index);
// A simple beam's placement: position to the origin, the target, the width to both half-widths, the far end
// `length` along the direction to the target, the colour to both ends; camera-facing, softened against the scene.
void SetupVolumetricLight(const VolumetricLightHandle& handle, const Vec4& position, const Vec4& target, float width,
                          float length, uint32_t colour);
