#pragma once
// Dynamic light records as the lighting code keeps them, and the two renderer operations on them: the empty
// state of a record, and a new change stamp for every active light so everything cached from lights is rebuilt.
#include <cstdint>

#include "app/core/maths.h"

constexpr int32_t kMaxDynamicLights = 256;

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

    void Clear();
};

// The lights in table order; the first activeCount are active.
struct KLLightTable {
    KLLight lights[kMaxDynamicLights];
    int32_t activeCount = 0;
};
extern KLLightTable DynamicLights;

// Each active light, in table order, gets the next value of the renderer's change counter as its stamp.
void MarkAllLightsChanged();
