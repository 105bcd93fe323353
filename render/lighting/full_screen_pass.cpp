#include "render/lighting/full_screen_pass.h"

#include "render/render_state_cache.h"

void DrawFullScreenPass(KLRenderTargetBase& target, const RenderClearParams& clear) {
    if (!target.GetColourTexture(0)) return;
    KLClearRecord c;
    c.flags = clear.flags;
    for (int i = 0; i < 4; ++i) c.colour[i] = clear.colour[i];
    c.depth = clear.depth;
    c.stencil = clear.stencil;
    SetRenderStateCached(kGfxRsZEnable, 0);
    target.DrawFullScreenQuad(c);
    SetRenderStateCached(kGfxRsZEnable, 1);
}
