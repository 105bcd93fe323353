#pragma once
// The AI's route to the renderer's debug lines and 3D text, and to the viewer its debug drawing
// is made for (the current camera's view volume, the player's head). Until the renderer's debug
// drawing, the cameras and the actors exist these are seams: entries left null draw nothing and
// report no viewer.
#include <cstdint>

#include "app/core/maths.h"

struct AIDebugDrawHooksTable {
    // A polyline of n points, width in pixels, colour 0xAARRGGBB.
    void (*lineStrip)(int n, const Vec3* points, float width, uint32_t colour, uint32_t flags, uint32_t extra);
    void (*text3D)(const Vec3& position, const char* text, uint32_t colour, uint32_t flags, float size);
    // The current view's planes; 0 when there is no camera.
    int (*viewFrustum)(ConvexVolume& out);
    // The player actor's head position; 0 when there is no player.
    int (*playerHeadPosition)(Vec3& out);
};
extern AIDebugDrawHooksTable g_AIDebugDrawHooks;

void AIDebugDrawLineStrip(int n, const Vec3* points, float width, uint32_t colour, uint32_t flags = 0,
                          uint32_t extra = 0);
// One line of width 2.
void AIDebugDrawLine(const Vec3& a, const Vec3& b, uint32_t colour);
void AIDebugDrawText3D(const Vec3& position, const char* text, uint32_t colour, uint32_t flags, float size);
// An eight-segment circle in the floor plane around the point.
void DrawDebugCircle(const Vec3& point, float radius, uint32_t colour);
