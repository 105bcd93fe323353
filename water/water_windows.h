#pragma once
// The water windows: vertical quads through which the water is seen from the side, one for every closed window
// set into a wall between two regions in play and one (key 1) on the camera's near plane. The water update
// renews the wall windows every frame; one no longer renewed counts down over three pre-renders and goes.
// Main thread. Every pre-render rebuilds each window's mesh: a strip over the part of the quad under the water,
// drawn from client memory by the water's window passes (water_fog.h).
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

class ZWMap;
struct ZWEdgeDesc;

class QenWaterGridManager;

constexpr int32_t kCameraWaterWindow = 1;
constexpr int32_t kWaterWindowExpiryFrames = 3;
// A window strip's vertices, and its indices: the first and last repeated.
constexpr int32_t kWaterWindowVertices = 1024, kWaterWindowIndices = kWaterWindowVertices + 2;
// Crossing points of the surface with a window's plane, two vertices each.
constexpr int32_t kWaterWindowCrossings = kWaterWindowVertices / 2 - 1;

// The surface vertex layout (36 bytes): position, normal, two zero floats, colour.
struct WaterWindowVertex {
    float position[3];
    float normal[3];
    float uv[2];
    uint32_t colour;
};
static_assert(sizeof(WaterWindowVertex) == 36);

struct WaterWindowMesh {
    WaterWindowVertex vertices[kWaterWindowVertices] = {};
    uint16_t indices[kWaterWindowIndices] = {};
    int32_t vertexCount = 0;  // 0 until first written; a strip of N vertices has N + 2 indices
};

struct WaterWindow {
    int32_t key = 0;
    float corner[4][4] = {};  // P0..P3: P0-P3 the horizontal axis, P0-P1 the vertical
    WaterWindowMesh* mesh = nullptr;  // owned by the table
    int32_t countdown = 0;    // 0 alive, else frames left
    float boundsMin[4] = {}, boundsMax[4] = {};  // (x, y, height), height = -z
    int32_t clearOfWater = 0;
    int32_t submerged = 0;
};

// The table (main thread).
std::vector<WaterWindow>& WaterWindows();
WaterWindow* CreateWaterWindow(int32_t key);
void SetWaterWindowQuad(int32_t key, const float corners[16]);
WaterWindow* FindWaterWindow(int32_t key);
void MarkWaterWindowsForExpiry();
// The pre-render's step: windows counting down count on; one whose countdown was 1 goes (with its mesh). Then
// every window's mesh is rebuilt against the grids (none: only the table's step).
void UpdateWaterWindows(const QenWaterGridManager* grids = nullptr);
// The strip over the part of the window under the water. The camera window also learns whether it is clear
// of the water or submerged. Fewer than three vertices leave a wall window's mesh as it was; the camera window
// then gets a strip of no area. Returns the vertex count built (0 when nothing was written).
int32_t BuildWaterWindowMesh(WaterWindow& window, const QenWaterGridManager* grids);
// Empties the table and makes the camera window (level start and restart).
void ResetWaterWindows();
void FreeWaterWindows();

// The key of a wall window: the water's hash chain over the six placement words of the window record.
int32_t ComputeEdgeAssetHash(const ZWEdgeDesc& window);
// The water update's window step over the active regions: expiry marked, the camera window kept, every
// closed window between two regions renewed or made and placed.
void RenewWaterWindows(ZWMap& map, const int32_t* regions, int count);
