#include "render/render_state_cache.h"

#include "app/core/console.h"
#include "render/device_user.h"

RenderStateCacheRecord RenderStateCache;

namespace {

uint32_t* Slot(uint32_t state) {
    if (state >= kRenderStateSlots || RenderStateCache.currentSet >= kRenderStateSets) {
        ConsolePrint("Render state %u or state set %u out of range\n", state, RenderStateCache.currentSet);
        return nullptr;
    }
    return &RenderStateCache.slots[RenderStateCache.currentSet][state];
}

}  // namespace

int SetRenderStateCached(uint32_t state, uint32_t value) {
    if (value == kRenderStateUnset) return 1;
    uint32_t* slot = Slot(state);
    if (!slot) return 0;
    *slot = value;
    if (MainDevice.device) MainDevice.device->SetRenderState(state, value);
    return 1;
}

int SetRenderStateCache(uint32_t state, uint32_t value) {
    uint32_t* slot = Slot(state);
    if (!slot) return 0;
    *slot = value;
    return 1;
}

uint32_t GetRenderStateCache(uint32_t state) {
    uint32_t* slot = Slot(state);
    return slot ? *slot : 0;
}

int SetVertexDeclarationCached(GfxVertexDeclaration* declaration) {
    if (!MainDevice.device) return 0;
    MainDevice.device->SetVertexDeclaration(declaration);
    RenderStateCache.vertexDeclaration = declaration;
    RenderStateCache.stream0Set = 0;
    return 1;
}

int ApplyPackedBlend(uint32_t descriptor) {
    SetRenderStateCached(kGfxRsSrcBlend, descriptor & 0x1F);
    SetRenderStateCached(kGfxRsDestBlend, (descriptor >> 8) & 0xFF);
    SetRenderStateCached(kGfxRsBlendOp, (descriptor >> 5) & 0x7);
    SetRenderStateCached(kGfxRsSrcBlendAlpha, (descriptor >> 16) & 0x1F);
    SetRenderStateCached(kGfxRsDestBlendAlpha, (descriptor >> 24) & 0xFF);
    SetRenderStateCached(kGfxRsBlendOpAlpha, (descriptor >> 21) & 0x7);
    return 1;
}

GfxResult ClearStencil(uint32_t value) {
    if (!MainDevice.device) return kGfxErrInvalidCall;
    return MainDevice.device->Clear(0, nullptr, kGfxClearStencil, 0, 1.0f, value);
}

void ResetRenderStateCache() { RenderStateCache = RenderStateCacheRecord(); }
