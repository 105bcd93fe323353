#include "render/lighting/effects/sun_flare.h"

#include <algorithm>
#include <cmath>

#include "render/renderer_init.h"
#include "render/lighting/effects/light_effect_common.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/shader/screen_quads.h"
#include "render/texture_table.h"

FlareElement FlareElements[kFlareElements];
const char* const kFlareTextureNames[kFlareElements] = {
    "textures\\lensflares\\sunlight",         "textures\\lensflares\\greenorb",
    "textures\\lensflares\\orangeorb",        "textures\\lensflares\\blueflarelarge",
    "textures\\lensflares\\blueflaresmall",   "textures\\lensflares\\orangeflarelarge",
    "textures\\lensflares\\orangeflaresmall", "textures\\lensflares\\purpleflarelarge",
    "textures\\lensflares\\purpleflaresmall", "textures\\lensflares\\greenflare"};

namespace {

// The chain in drawing order: element, offset along the axis.
const struct {
    int32_t element;
    float offset;
} kChain[kFlareElements] = {{3, -4}, {4, -3}, {0, 0}, {7, 2}, {8, 3}, {1, 7}, {2, 8}, {9, 11}, {5, 12}, {6, 12.5f}};

}  // namespace

void SunFlare::UpdateFade(float dt) {
    const float rate = RendererSettings().sunFlareParams.value[2];
    if ((flags & kEnabled) && !(flags & (kOffScreen | kOccluded))) {
        if (intensity < 1.0f) intensity += rate * dt;
    } else if (intensity > 0.0f) {
        intensity -= rate * dt;
    }
}

SunFlare& GameSunFlare() {
    static SunFlare* f = new SunFlare;
    return *f;
}

void LoadFlareTextures() {
    const float screen = CurrentRendererSettings.width ? float(CurrentRendererSettings.width) : 640.0f;
    for (int32_t i = 0; i < kFlareElements; ++i) {
        FlareElement& e = FlareElements[i];
        e.texture = KLTextureManager::LoadTexture(kFlareTextureNames[i], nullptr, 0);
        e.width = e.height = 0.0f;
        if (!e.texture) continue;
        const KLTextureEntry* entry = KLTextureManager::GetEntry(e.texture);
        if (!entry) continue;
        e.width = float(entry->width) * (640.0f / screen);
        e.height = float(entry->height) * (640.0f / screen);
    }
}

Vec4 ProjectToFlareScreen(const Vec4& p) {
    const Vec4 c = ProjectWorldPoint(MakeVec3(p.x, p.y, p.z));
    return {c.x * 0.5f, c.y * -0.5f, c.z, c.w};
}

bool IsFlarePointOnScreen(const Vec4& p) {
    return p.x > -0.5f && p.x <= 0.5f && p.y >= -0.5f && p.y <= 0.5f && p.z >= 0.0f && p.z <= 1.0f;
}

void IssueSunFlareQuery(SunFlare& flare, const Vec4& p) {
    // The probe's top-left corner, not its centre, lies on the projected point.
    IssueOcclusionProbe(flare.query, (p.x + 0.5f) * 640.0f, (p.y + 0.5f) * 480.0f, p.z);
}

uint32_t FlareElementColour(const SunFlare& flare, float d) {
    return PackClampedColour(flare.colour[0] * d, flare.colour[1] * d, flare.colour[2] * d);
}

void DrawFlareElement(const SunFlare& flare, int32_t element, float offset, const Vec4& p, const Vec3& axis) {
    if (element < 0 || element >= kFlareElements) return;
    const float* params = RendererSettings().sunFlareParams.value;
    const FlareElement& e = FlareElements[element];
    const float t = params[0] * offset;
    const float a = params[1] != 0.0f ? std::min(std::fabs(t) / params[1], 1.0f) : 1.0f;
    const float d = (1.0f - a) * flare.intensity * flare.brightness;
    const float x0 = (p.x + axis.x * t + 0.5f) * 640.0f - e.width / 2.0f;
    const float y0 = (p.y + axis.y * t + 0.5f) * 480.0f - e.height / 2.0f;
    DrawScreenQuad(x0, y0, e.width, e.height, 0.0f, e.texture, FlareElementColour(flare, d), 0.0f, 0.0f, 1.0f, 1.0f,
                   kQuadAddOne | kQuadNoDepthWrite);
}

void DrawSunFlare(SunFlare& flare) {
    if (!FlareElements[0].texture) return;
    const Vec4 p = ProjectToFlareScreen(flare.position);
    if (IsFlarePointOnScreen(p)) {
        flare.flags &= ~SunFlare::kOffScreen;
        IssueSunFlareQuery(flare, p);
        if (flare.query.GetResult() == 0) flare.flags |= SunFlare::kOccluded;
        else flare.flags &= ~SunFlare::kOccluded;
    } else {
        flare.flags |= SunFlare::kOffScreen;
    }
    if (flare.intensity <= 0.0f) return;
    const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    const Vec3 axis = len > 0.0f ? MakeVec3(-p.x / len, -p.y / len, -p.z / len) : MakeVec3(0, 0, 0);
    for (const auto& c : kChain) DrawFlareElement(flare, c.element, c.offset, p, axis);
}
