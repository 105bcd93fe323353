#pragma once
// The water's fog passes: under water a fog over the whole screen, and the water seen through every water
// window (the camera window on the near plane, a waterline across the screen when it is half under) fogged by
// the water between the window and the scene behind it. Both are one shader ("postfog.frg") over the scene's
// depth and a copy of its colour. Also the window mask the g-buffer pass writes (the fourth target's blue) and
// the camera window's stencil marks. Main thread, inside the frame's render.
#include <cstdint>

struct KLCompiledShader;

struct WaterFogSettings {
    KLCompiledShader* fogShader = nullptr;   // "postfog.frg" alone
    KLCompiledShader* maskShader = nullptr;  // "position_transform.frg", "colour_writes.frg"
    float windowColour[4] = {};
    float windowFalloff[3] = {};
    float screenColour[4] = {};
    float screenFalloff[3] = {};  // the screen fog draws while the third is above 0.01
};
WaterFogSettings& GetWaterFogSettings();

void SetScreenWaterFog(WaterFogSettings& s, float r, float g, float b, float a, float f0, float f1, float f2);
void SetWindowWaterFog(WaterFogSettings& s, float r, float g, float b, float a, float f0, float f1, float f2);
bool IsScreenWaterFogOn(const WaterFogSettings& s);

// Windows whose water shows (not clear of it) and whose strip was written.
int CountVisibleWaterWindows();
// The camera window's words: not submerged and clear of the water without one.
int IsCameraWindowSubmerged();
int IsCameraWindowClearOfWater();

// The shaders, once both fragments load (retried while they do not).
void CreateWaterFogShaders(WaterFogSettings& s);
// "Render_WW": with nothing to draw no state changes at all; else the screen fog (when on) and the fog of every
// visible window, over the scene copy. Returns the draws made.
int RenderWaterWindows(WaterFogSettings& s, int32_t sceneTexture);
// "SubViewEffects": every drawable window's strip into the blue channel of the fourth g-buffer target; the
// eight states it sets are given back. Returns the strips drawn.
int RenderSubViewWaterMask(WaterFogSettings& s);
// The stencil 0x80 everywhere but inside the camera window's strip (0 there), then stencil kept and tested.
// Returns 1 when the strip was drawn.
int MarkCameraWindowStencil();
// A screen pass over the lens (the drops): while the waterline crosses the camera window and the pass draws
// anything, it is drawn only outside the window's water (the stencil marked, then tested equal to 0x80) and the
// stencil test is off again afterwards. 1 when the stencil was marked.
int DrawOverCameraWindowWater(void (*draw)(), int drawsAnything);
