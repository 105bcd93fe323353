#include "water/water_windows.h"

#include <algorithm>
#include <cstring>

#include "water/water_grid_manager.h"
#include "world/map.h"

namespace {

std::vector<WaterWindow> g_windows;

uint32_t Word(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

}  // namespace

std::vector<WaterWindow>& WaterWindows() { return g_windows; }

WaterWindow* CreateWaterWindow(int32_t key) {
    WaterWindow w;
    w.key = key;
    g_windows.push_back(w);
    return &g_windows.back();
}

WaterWindow* FindWaterWindow(int32_t key) {
    for (WaterWindow& w : g_windows)
        if (w.key == key) return &w;
    return nullptr;
}

void SetWaterWindowQuad(int32_t key, const float corners[16]) {
    WaterWindow* w = FindWaterWindow(key);
    if (!w) return;
    std::memcpy(w->corner, corners, sizeof w->corner);
    for (int c = 0; c < 3; ++c) {
        w->boundsMin[c] = 1e20f;
        w->boundsMax[c] = -1e20f;
    }
    for (const auto& p : w->corner) {
        const float v[3] = {p[0], p[1], -p[2]};
        for (int c = 0; c < 3; ++c) {
            w->boundsMin[c] = std::min(w->boundsMin[c], v[c]);
            w->boundsMax[c] = std::max(w->boundsMax[c], v[c]);
        }
    }
    w->boundsMin[3] = w->boundsMax[3] = 0.0f;
}

void MarkWaterWindowsForExpiry() {
    for (WaterWindow& w : g_windows)
        if (w.countdown == 0) w.countdown = kWaterWindowExpiryFrames;
}

void UpdateWaterWindows() {
    size_t kept = 0;
    for (size_t i = 0; i < g_windows.size(); ++i) {
        WaterWindow& w = g_windows[i];
        if (w.countdown != 0 && w.countdown-- == 1) continue;
        if (kept != i) g_windows[kept] = w;
        ++kept;
    }
    g_windows.resize(kept);
}

void FreeWaterWindows() {
    g_windows.clear();
    g_windows.shrink_to_fit();
}

void ResetWaterWindows() {
    FreeWaterWindows();
    CreateWaterWindow(kCameraWaterWindow);
}

int32_t ComputeEdgeAssetHash(const ZWEdgeDesc& d) {
    uint32_t h = kWaterHashSeed;
    const float words[6] = {d.startCentre.x, d.startCentre.y, d.startCentre.z, d.endCentre.x, d.endCentre.y, d.endCentre.z};
    for (float f : words) h = HashFourBytes(h, Word(f));
    // Key 1 is the camera's window.
    return int32_t(h == uint32_t(kCameraWaterWindow) ? h + 1 : h);
}

void RenewWaterWindows(ZWMap& map, const int32_t* regions, int count) {
    MarkWaterWindowsForExpiry();
    if (WaterWindow* camera = FindWaterWindow(kCameraWaterWindow)) camera->countdown = 0;
    for (int i = 0; i < map.GetEdgeCount(); ++i) {
        const ZWEdge* e = map.GetEdge(i);
        if (!e || !e->rect || e->neighbourRect < 0 || e->pairedEdge < 0 || e->assetRef == -1) continue;
        const int region = map.GetRectRegion(e->rectIndex), other = map.GetRectRegion(e->neighbourRect);
        if (region < 0 || other < 0 || other == region) continue;
        if (std::find(regions, regions + count, region) == regions + count) continue;
        const ZWEdgeDesc* d = map.GetEdgeDesc(e);
        if (!d || d->kind != 2 || d->opening[0] != 0.0f) continue;
        const int32_t key = ComputeEdgeAssetHash(*d);
        if (WaterWindow* w = FindWaterWindow(key)) {
            w->countdown = 0;
            continue;
        }
        Vec3 c[4];
        map.GetEdgeAssetPlacement(i, c);
        // P0 the start's bottom, P1 its top, P2 the end's top, P3 the end's bottom.
        const Vec3 q[4] = {c[2], c[0], c[1], c[3]};
        float corners[16];
        for (int k = 0; k < 4; ++k) {
            corners[k * 4 + 0] = q[k].x;
            corners[k * 4 + 1] = q[k].y;
            corners[k * 4 + 2] = q[k].z;
            corners[k * 4 + 3] = 0.0f;
        }
        CreateWaterWindow(key);
        SetWaterWindowQuad(key, corners);
    }
}
