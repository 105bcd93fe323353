#pragma once
// Full-screen passes of lighting and effects: one screen-covering quad drawn into a target with the bound shader.
#include "render/lighting/deferred_renderer.h"

// Depth testing off, the target begun with the clear, the quad (half a texel of the target's texture off), the
// target ended with flag 0, depth testing on again; nothing when the target has no texture.
void DrawFullScreenPass(KLRenderTargetBase& target, const RenderClearParams& clear);
