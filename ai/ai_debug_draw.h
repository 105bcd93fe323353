#pragma once
// The AI's debug drawing: lines and 3D text through the renderer's debug drawing, made for the
// viewer the game shows (the current camera's view volume, the player's head).
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/maths.h"

void AIDebugDrawLineStrip(int n, const Vec3* points, float width, uint32_t colour, uint32_t flags = 0,
                          uint32_t extra = 0);
// One line of width 2.
void AIDebugDrawLine(const Vec3& a, const Vec3& b, uint32_t colour);
void AIDebugDrawText3D(const Vec3& position, const char* text, uint32_t colour, uint32_t flags, float size);
// An eight-segment circle in the floor plane around the point.
void DrawDebugCircle(const Vec3& point, float radius, uint32_t colour);
// Text on the virtual 640 x 480 screen at (x, y).
void AIDebugDrawScreenText(float x, float y, const char* text, uint32_t colour);

// What the AI's debug drawing submitted while a record is attached (each call is also drawn): every line strip's
// segments and every text, in order.
struct AIDebugRecord {
    struct Line {
        Vec3 a, b;
        float width;
        uint32_t colour;
    };
    struct Text {
        bool world;     // placed at a world point (at), else on the screen (x, y)
        Vec3 at;
        float x, y;
        std::string text;
        uint32_t colour;
        float size;
    };
    std::vector<Line> lines;
    std::vector<Text> texts;
};
// Attaches the record (null detaches); the previous one is returned.
AIDebugRecord* AIDebugRecordInto(AIDebugRecord* record);
