#pragma once
// The settings the renderer tests start the renderer with: a small windowed back buffer and a readable depth.
#include "render/renderer_init.h"

inline RendererSettings SmallRendererSettings() {
    RendererSettings s;
    s.width = 64;
    s.height = 48;
    s.windowed = 1;
    s.backBufferFormat = kGfxFmtX8R8G8B8;
    s.depthFormat = kGfxFmtD24S8;
    s.flags = kRendererReadableDepth;
    return s;
}
