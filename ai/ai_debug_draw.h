#pragma once
// The AI's debug drawing: lines and 3D text through the renderer's debug drawing, made for the
// viewer the game shows (the current camera's view volume, the player's head).
#include <cstdint>

#include "app/core/maths.h"

void AIDebugDrawLineStrip(int n, const Vec3* points, float width, uint32_t colour, uint32_t flags = 0,
                          uint32_t extra = 0);
// One line of width 2.
void AIDebugDrawLine(const Vec3& a, const Vec3& b, uint32_t colour);
void AIDebugDrawText3D(const Vec3& position, const char* text, uint32_t colour, uint32_t flags, float size);
// An eight-segment circle in the floor plane around the point.
void DrawDebugCircle(const Vec3& point, float radius, uint32_t colour);
