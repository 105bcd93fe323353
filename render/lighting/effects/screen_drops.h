#pragma once
// Water on the lens: sprites ("drops") drawn over the finished scene that refract a copy of it through their
// layer's normal map. Up to four layers of 128 drops; drops move in screen space under a global force, a push out
// from the screen centre and drag, turn to face their motion, grow and fade over a lifetime in engine ticks. The
// water subsystem registers the layers and adds the drops; until it draws them itself the render list's water
// screen-effect step does. Main thread.
#include <cstdint>

struct KLCompiledShader;

constexpr int32_t kScreenDropLayers = 4;
constexpr int32_t kScreenDropsPerLayer = 128;

struct ScreenDrop {
    float x = 0, y = 0;              // centre, 0..1 from the left and the top
    float width = 0, height = 0;     // full extent in clip units
    float widthGrowth = 0, heightGrowth = 0;  // per second
    uint32_t colour = 0xFFFFFFFFu;   // ARGB; A rewritten every step
    float angle = 0;                 // degrees; the quad turns by minus this
    float life = 1;                  // 1 when added, 0 at the end of the lifetime; removed below 0
    uint32_t lifetime = 100;         // engine ticks
    float vx = 0, vy = 0;            // screen units per second
    float radialPush = 0, forceFactor = 0;
    int32_t layer = 0;
    float drag = 0;                  // velocity fraction removed per second
    float alphaScale = 1;
};

// Position (x, y, z, w), ARGB colour, u, v: 28 bytes.
struct ScreenDropVertex {
    float x, y, z, w;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(ScreenDropVertex) == 28);

struct ScreenDropLayer {
    int32_t texture = 0;
    int32_t count = 0;
    ScreenDrop drops[kScreenDropsPerLayer];
    ScreenDropVertex vertices[kScreenDropsPerLayer * 6];
};

struct ScreenDropLayerStore {
    int32_t layerCount = 0;
    ScreenDropLayer layers[kScreenDropLayers];
    float forceX = 0, forceY = 0, radialFactor = 0;
    uint32_t elapsed = 0, lastTick = 0;
    float aspect = 1;
    KLCompiledShader* shader = nullptr;
};
extern ScreenDropLayerStore ScreenDropLayers;

// The drop shader, all drops cleared and the aspect factor (screen width / height); the layers stay.
void InitScreenDrops(float aspect);
// The next layer's index, or -1 once four exist.
int32_t AddScreenDropLayer(int32_t texture);
// A copy of the drop into its layer; nothing for a layer not registered or full.
void AddScreenDrop(const ScreenDrop& drop);
void ClearScreenDrops();
int32_t AnyScreenDrops();
void SetScreenDropForces(float forceX, float forceY, float radialFactor);
// Steps the drops by the engine ticks since the last update and builds their vertices.
void UpdateScreenDrops();
void StepScreenDrops();
void BuildScreenDropVertices();
// Draws the drops over the current target, refracting the given copy of the screen.
void RenderScreenDrops(int32_t screenTexture);
// The render list's water screen-effect step while the water subsystem draws none: the drops over the scene target,
// its image resolved into its colour texture first; nothing without drops.
void RenderGameScreenDrops();
// The drops as they stand over the scene target, its image resolved into its colour texture first; nothing
// without drops or without the target's texture.
void RenderScreenDropsOverScene();
// The drop store as at program start (tests and shut-down).
void ResetScreenDrops();
