#pragma once
// The sun's lens flare: ten sprites along the line from the sun's screen position through the screen centre,
// faded in while the sun is enabled, on screen and not hidden (an occlusion probe at its projected depth, four
// queries in rotation, never waited for) and out otherwise. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "render/render_query.h"

constexpr int32_t kFlareElements = 10;

struct FlareElement {
    int32_t texture = 0;  // 0 not loaded
    float width = 0.0f, height = 0.0f;  // 640-wide screen units
};
extern FlareElement FlareElements[kFlareElements];
extern const char* const kFlareTextureNames[kFlareElements];

struct SunFlare {
    static constexpr uint32_t kEnabled = 0x1, kOffScreen = 0x2, kOccluded = 0x4;

    Vec4 position = {};
    float intensity = 0.0f;
    float colour[3] = {1.0f, 1.0f, 1.0f};
    float brightness = 1.0f;
    uint32_t flags = 0;
    KLRenderQuery query;

    void SetPosition(float x, float y, float z, float w) { position = {x, y, z, w}; }
    void SetColour(float r, float g, float b, float bright) { colour[0] = r, colour[1] = g, colour[2] = b, brightness = bright; }
    void SetEnabled(int on) { flags = on ? (flags | kEnabled) : (flags & ~kEnabled); }
    void UpdateFade(float dt);
};

// The game's one flare, disabled until the level's sun set-up names a position.
SunFlare& GameSunFlare();

// The ten element textures, sized by the screen width.
void LoadFlareTextures();
// (x, y, depth, w) with x = X / W x 0.5, y = Y / W x -0.5, depth = Z / W.
Vec4 ProjectToFlareScreen(const Vec4& p);
// The on-screen test of a projected point: -0.5 < x <= 0.5, -0.5 <= y <= 0.5, 0 <= depth <= 1.
bool IsFlarePointOnScreen(const Vec4& p);
void IssueSunFlareQuery(SunFlare& flare, const Vec4& p);
void DrawFlareElement(const SunFlare& flare, int32_t element, float offset, const Vec4& p, const Vec3& axis);
void DrawSunFlare(SunFlare& flare);
// The element's colour at fade D: each channel x D x 255, clamped.
uint32_t FlareElementColour(const SunFlare& flare, float d);
