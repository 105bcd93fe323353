#include "render/light_record.h"

#include <algorithm>

#include "render/view.h"

KLLightTable DynamicLights;
uint32_t CurrentProjectorTextureKey = 0;
RefractionSceneCopies RefractionCopies;

void KLLight::Clear() {
    owner = -1;
    kind = 0;
    flags = 1;
    colour = {1.0f, 1.0f, 1.0f, 1.0f};
    std::fill(scales, scales + 4, 1.0f);
    scaleOffset = 0.0f;
    shadowObject = nullptr;
    projector = -1;
    trailing[0] = trailing[1] = 0;
    finalPair[0] = 0.0f;
    finalPair[1] = 1.0f;
}

void MarkAllLightsChanged() {
    const int32_t n = std::clamp(DynamicLights.activeCount, 0, kMaxDynamicLights);
    for (int32_t i = 0; i < n; ++i) DynamicLights.lights[i].changeStamp = ++RenderChangeCounter;
}
