#pragma once
// The game's decal layer: the editor's input bytes as press events, the live-area test, and a pick ray
// through the physics world that names the map record under the editor's pointer. The layer keeps no state
// of its own beyond the input globals; its instances are static.
#include "world/spatial/decal_layer.h"

// Recomputed by QenDecalLayer::UpdateInput: press events of buttons 0, 1 and 3 (1 in the call the button
// went down), the held state of button 7, the two axes, and the remembered button states.
struct QenDecalInputState {
    int32_t pressed[3];
    int32_t held;
    float axis[2];
    int32_t wasDown[3];
};
extern QenDecalInputState g_QenDecalInput;

constexpr uint32_t kDecalPickLayer = 11;
constexpr int kDecalPickSubHits = 8;
constexpr float kDecalEdgeTolerance = 20.0f;
constexpr float kDecalRayReach = 100.0f;  // physics units per unit of direction

class QenDecalLayer final : public ZWDecalLayer {
public:
    void UpdateInput(int unused) override;
    // A start or direction that is not finite, or a zero direction, is refused: every output -1, result 0.
    int PickSurface(float x, float y, float z, float dx, float dy, float dz, ZWDecalSurface& out) override;
    // 1 when a map is loaded and the area is its current one.
    int IsAreaLive(int area) override;
};

// The layer the editor link uses.
QenDecalLayer& GameDecalLayer();
