#pragma once
// The water windows: vertical quads through which the water is seen from the side, one for every closed window
// set into a wall between two regions in play and one (key 1) on the camera's near plane. The water update
// renews the wall windows every frame; one no longer renewed counts down over three pre-renders and goes.
// Main thread. The windows' meshes and their drawing belong to the window pass; until it draws them a
// window holds no mesh.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

class ZWMap;
struct ZWEdgeDesc;

constexpr int32_t kCameraWaterWindow = 1;
constexpr int32_t kWaterWindowExpiryFrames = 3;

struct WaterWindow {
    int32_t key = 0;
    float corner[4][4] = {};  // P0..P3: P0-P3 the horizontal axis, P0-P1 the vertical
    void* mesh = nullptr;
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
// The pre-render's step: windows counting down count on; one whose countdown was 1 goes.
void UpdateWaterWindows();
// Empties the table and makes the camera window (level start and restart).
void ResetWaterWindows();
void FreeWaterWindows();

// The key of a wall window: the water's hash chain over the six placement words of the window record.
int32_t ComputeEdgeAssetHash(const ZWEdgeDesc& window);
// The water update's window step over the active regions: expiry marked, the camera window kept, every
// closed window between two regions renewed or made and placed.
void RenewWaterWindows(ZWMap& map, const int32_t* regions, int count);
