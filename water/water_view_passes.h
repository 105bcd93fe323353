#pragma once
// What the water's own views draw after their models, filled by the passes that live above the water (the
// under-water light rays). Main thread, inside the view's target with the view's matrices current.
#include <cstdint>

class KLRenderTargetBase;
class KLTextureObjectBase;

struct WaterViewPassHooks {
    // clipTexture: the view's own depth, which the pass tests its pixels against.
    void (*drawViewPasses)(int32_t clipTexture) = nullptr;
    // The refraction only: the held device's screen into the view's target (pass 5). gbuffer: the view's g-buffer
    // textures (as KLDeferredRenderer::GBufferTextures orders them) while it lights deferred, else null.
    void (*drawDeviceIntoView)(KLTextureObjectBase* const* gbuffer, KLRenderTargetBase* target, int32_t pass) = nullptr;
};
extern WaterViewPassHooks g_WaterViewPassHooks;
