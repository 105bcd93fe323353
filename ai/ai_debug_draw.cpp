#include "ai/ai_debug_draw.h"

#include <cmath>

#include "render/scene/bitmap_font.h"
#include "render/shader/screen_quads.h"

void AIDebugDrawLineStrip(int n, const Vec3* points, float width, uint32_t colour, uint32_t flags, uint32_t) {
    if (points && n >= 2) DrawDebugPolyline(n, points, width, colour, flags);
}

void AIDebugDrawLine(const Vec3& a, const Vec3& b, uint32_t colour) {
    const Vec3 points[2] = {a, b};
    AIDebugDrawLineStrip(2, points, 2.0f, colour);
}

void AIDebugDrawText3D(const Vec3& position, const char* text, uint32_t colour, uint32_t, float size) {
    if (text) DrawDebugText3D(position, text, colour, 1, size);
}

void DrawDebugCircle(const Vec3& point, float radius, uint32_t colour) {
    Vec3 ring[9];
    for (int k = 0; k <= 8; ++k) {
        float a = float(k) * 0.785398163f;
        ring[k] = MakeVec3(point.x + radius * std::cos(a), point.y + radius * std::sin(a), point.z);
    }
    AIDebugDrawLineStrip(9, ring, 2.0f, colour);
}
