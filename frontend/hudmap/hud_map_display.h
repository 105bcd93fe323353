#pragma once
// The device screen's map image: a screen-sized texture that the HUD map is drawn into in the pre-render pass.
// The map's quads and lines are projected on the CPU through the map camera (45 degree field of view) and drawn
// as screen triangles over the map's clear colour. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "frontend/hudmap/hud_map.h"

class KLTextureObject;

// The camera the next draws project through; aspect = width / height of the display.
void SetMiniMapDisplayView(const Vec3& eye, const Vec3& target, const Vec3& up, float aspect);
// Projects a point to the display's 640 x 480 units; false when it lies at or behind the camera's near plane.
bool ProjectMiniMapPoint(const Vec3& p, float& x, float& y);
// Makes the display texture once (width x height, A8R8G8B8) and begins drawing into it, cleared to the map's
// background; 0 without a device or texture.
int BeginMiniMapDisplay(int32_t width, int32_t height);
void EndMiniMapDisplay();
// The draw entry of g_MiniMapServices: a triangle strip (5) or a line list (2) of the map's vertices.
void DrawMiniMapPrimitives(int32_t type, int32_t count, const MiniMapVertex* vertices, float depthBias);
// The billboard entry: a square of the texture (0: white) half size world units across at a world point, facing the
// camera, turned by the angle (degrees), drawn where its texels' alpha is above 0.
void DrawMiniMapBillboard(int32_t texture, float halfSize, uint32_t colour, float angle, const Vec3& position);
// A marker model placed for this render: at the point, turned about the vertical by yaw degrees, scaled alike on
// its three axes, out of shadows and pivoted at its origin.
void PlaceMiniMapMarker(uint32_t model, const Vec3& at, float yaw, float scale);
// The map's own renderer: the marker models (ring, arrow; 0 none) lit by one light borrowed from the light set
// for this render (the only light the pass takes) into a texture of the display's size through the map camera;
// 0 when nothing was drawn (no models, no free light record, no targets).
int RenderMiniMapMarkerModels(uint32_t ring, uint32_t arrow, float zoom, int32_t width, int32_t height);
// Adds the last marker image over the display's clear (its unlit ground is black); after BeginMiniMapDisplay.
void DrawMiniMapMarkerImage();
// The light record the map borrows, -1 before the first render.
int32_t MiniMapLightSlot();
// The map closed: the light record borrowed for the markers went back after the last render; the slot is let go.
void ReleaseMiniMapLight();
// Lit marker images made since the display was made.
int32_t MiniMapMarkerImages();
KLTextureObject* MiniMapDisplayTexture();
// The display texture's handle, 0 before it is made.
int32_t MiniMapDisplayTextureHandle();
void ReleaseMiniMapDisplay();
