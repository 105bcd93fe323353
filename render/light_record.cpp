#include "render/light_record.h"

#include <algorithm>
#include <cmath>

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

void KLLight::SetKind(int32_t newKind, int32_t newOwner) {
    kind = newKind;
    owner = newOwner;
    flags = 0;
    changeStamp = ++RenderChangeCounter;
}

void KLLight::InitKind(int32_t newKind) {
    kind = newKind;
    colour = specular = {1.0f, 1.0f, 1.0f, 1.0f};
    std::fill(scales, scales + 4, 1.0f);
    cone[0] = cone[1] = 0.0f;
    length = shadowDistance = 0.0f;
    falloff[0] = falloff[1] = 0.0f;
    shape = axis = {};
    projectedTexture = 0;
}

void KLLight::SetPlacement(const Vec4& at, const Vec4& rgba, const Vec4& spec, const Vec4& dir, float inner,
                           float outer) {
    position = at;
    colour = rgba;
    specular = spec;
    direction = dir;
    innerRadius = inner;
    outerRadius = outer;
}

void KLLight::Validate() {
    float l = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (l > 1e-6f) direction = {direction.x / l, direction.y / l, direction.z / l, 0.0f};
    else direction = {0.0f, 0.0f, -1.0f, 0.0f};
    if (!(outerRadius >= 0.0f)) outerRadius = 0.0f;
    if (!(innerRadius >= 0.0f)) innerRadius = 0.0f;
    if (innerRadius > outerRadius) innerRadius = outerRadius;
}

void KLLight::Enable(int on) {
    flags = on ? (flags & ~1u) : (flags | 1u);
    changeStamp = ++RenderChangeCounter;
}

void MarkAllLightsChanged() {
    const int32_t n = std::clamp(DynamicLights.activeCount, 0, kMaxDynamicLights);
    for (int32_t i = 0; i < n; ++i) DynamicLights.lights[i].changeStamp = ++RenderChangeCounter;
}
