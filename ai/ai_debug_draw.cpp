#include "ai/ai_debug_draw.h"

#include <cmath>

#include "render/scene/bitmap_font.h"
#include "render/shader/screen_quads.h"

namespace {
AIDebugRecord* s_record = nullptr;
}  // namespace

AIDebugRecord* AIDebugRecordInto(AIDebugRecord* record) {
    AIDebugRecord* previous = s_record;
    s_record = record;
    return previous;
}

void AIDebugDrawLineStrip(int n, const Vec3* points, float width, uint32_t colour, uint32_t flags, uint32_t) {
    if (!points || n < 2) return;
    if (s_record)
        for (int i = 0; i + 1 < n; ++i) s_record->lines.push_back({points[i], points[i + 1], width, colour});
    DrawDebugPolyline(n, points, width, colour, flags);
}

void AIDebugDrawLine(const Vec3& a, const Vec3& b, uint32_t colour) {
    const Vec3 points[2] = {a, b};
    AIDebugDrawLineStrip(2, points, 2.0f, colour);
}

void AIDebugDrawText3D(const Vec3& position, const char* text, uint32_t colour, uint32_t, float size) {
    if (!text) return;
    if (s_record) s_record->texts.push_back({true, position, 0.0f, 0.0f, text, colour, size});
    DrawDebugText3D(position, text, colour, 1, size);
}

void AIDebugDrawScreenText(float x, float y, const char* text, uint32_t colour) {
    if (!text) return;
    if (s_record) s_record->texts.push_back({false, {}, x, y, text, colour, 0.0f});
    TextCommand c;
    c.string = text;
    c.x = x, c.y = y;
    c.size = c.verticalSize = 128;
    c.colour = colour;
    c.flags = kTextSize | kTextVSize | kTextColour;
    DrawDebugText(c);
}

void DrawDebugCircle(const Vec3& point, float radius, uint32_t colour) {
    Vec3 ring[9];
    for (int k = 0; k <= 8; ++k) {
        float a = float(k) * 0.785398163f;
        ring[k] = MakeVec3(point.x + radius * std::cos(a), point.y + radius * std::sin(a), point.z);
    }
    AIDebugDrawLineStrip(9, ring, 2.0f, colour);
}
