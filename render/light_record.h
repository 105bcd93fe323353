#pragma once
// Dynamic light records as the lighting code keeps them, and the two renderer operations on them: the empty
// state of a record, and a new change stamp for every active light so everything cached from lights is rebuilt.
#include <cstdint>

#include "app/core/maths.h"

constexpr int32_t kMaxDynamicLights = 256;
// Kinds 1 and 2 circular, 3 and 4 rectangular, 5 omni, 6 array lights.
constexpr int32_t kLightCircular = 1, kLightCircularStored = 2, kLightRectangular = 3, kLightRectangularStored = 4,
                  kLightOmni = 5, kLightArray = 6;
constexpr uint32_t kLightFlagProjecting = 0x4u;

struct KLLight {
    int32_t owner = -1;
    int32_t kind = 0;  // 0 none
    uint32_t flags = 1;
    Vec4 colour = {1.0f, 1.0f, 1.0f, 1.0f};
    float scales[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // intensity, range, specular and shadow scale
    float scaleOffset = 0.0f;
    void* shadowObject = nullptr;
    int32_t projector = -1;
    uint32_t changeStamp = 0;
    uint32_t trailing[2] = {0, 0};
    float finalPair[2] = {0.0f, 1.0f};
    // Placement and shape: position, direction (projected and shaped lights), second axis, specular colour,
    // inner and outer radius, cone values, length, shadow distance and the fall-off pair.
    Vec4 position = {};
    Vec4 direction = {0.0f, 0.0f, -1.0f, 0.0f};
    Vec4 axis = {};
    Vec4 specular = {1.0f, 1.0f, 1.0f, 1.0f};
    Vec4 shape = {};
    float innerRadius = 0.0f, outerRadius = 0.0f;
    float cone[2] = {};
    float length = 0.0f;
    float shadowDistance = 0.0f;
    float falloff[2] = {};
    int32_t projectedTexture = 0;
    int32_t filterValue = -1;
    // The four extents of rectangular lights.
    float extents[4] = {};

    void Clear();
    // Kind and owner, a new change stamp, flags cleared.
    void SetKind(int32_t newKind, int32_t newOwner);
    // The defaults of a kind: white, unit scales, no cone, no texture.
    void InitKind(int32_t newKind);
    void SetPlacement(const Vec4& at, const Vec4& rgba, const Vec4& spec, const Vec4& dir, float inner, float outer);
    // Unit direction, inner radius at most the outer radius, neither negative.
    void Validate();
    // Bit 0 of the flags is the off bit: a disabled light is free; either way a new stamp.
    void Enable(int on);
};

// The lights in table order; the first activeCount are active.
struct KLLightTable {
    KLLight lights[kMaxDynamicLights];
    int32_t activeCount = 0;
};
extern KLLightTable DynamicLights;
// The projector texture projecting lights sample, by its texture key (0 none); the lighting code sets it.
extern uint32_t CurrentProjectorTextureKey;

// Each active light, in table order, gets the next value of the renderer's change counter as its stamp.
void MarkAllLightsChanged();

// What the lighting code keeps for refraction and decals: the two scene copies (texture handles) with the one
// the current target reads, a second screen texture, and the decal textures (5 sets of 3).
struct RefractionSceneCopies {
    int32_t copies[2] = {};
    int32_t current = 0;
    int32_t secondScreen = 0;
    int32_t decalTextures[5][3] = {};
};
extern RefractionSceneCopies RefractionCopies;
