#include "render/shader/draw_states.h"

#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"

BoundStreamRecord BoundStream0;
uint32_t CurrentDrawSetup = 0;

namespace {

constexpr uint32_t kRsStencilFail = 53, kRsStencilZFail = 54, kRsStencilPass = 55, kRsStencilFunc = 56,
                   kRsStencilRef = 57, kRsStencilMask = 58, kRsStencilWriteMask = 59;
constexpr uint32_t kCmpEqual = 3, kCmpNotEqual = 6, kCmpAlways = 8;
constexpr uint32_t kStencilKeep = 1, kStencilReplace = 3;

}  // namespace

int SetStencilTestEqualStates() {
    SetRenderStateCached(kGfxRsStencilEnable, 1);
    SetRenderStateCached(kRsStencilFunc, kCmpEqual);
    SetRenderStateCached(kRsStencilRef, 128);
    SetRenderStateCached(kRsStencilPass, kStencilReplace);
    SetRenderStateCached(kRsStencilFail, kStencilKeep);
    SetRenderStateCached(kRsStencilZFail, kStencilKeep);
    return 1;
}

int SetStencilWriteAlwaysStates() {
    SetRenderStateCached(kGfxRsStencilEnable, 1);
    SetRenderStateCached(kRsStencilFunc, kCmpAlways);
    SetRenderStateCached(kRsStencilPass, kStencilKeep);
    return 1;
}

int SetStencilMarkStates() {
    SetRenderStateCached(kGfxRsStencilEnable, 1);
    SetRenderStateCached(kRsStencilFunc, kCmpAlways);
    SetRenderStateCached(kRsStencilRef, 128);
    SetRenderStateCached(kRsStencilMask, 0xFFFFFFFFu);
    SetRenderStateCached(kRsStencilWriteMask, 0xFFFFFFFFu);
    SetRenderStateCached(kRsStencilPass, kStencilReplace);
    SetRenderStateCached(kRsStencilFail, kStencilKeep);
    SetRenderStateCached(kRsStencilZFail, kStencilKeep);
    return 1;
}

int SetStencilResetStates() {
    SetRenderStateCached(kGfxRsStencilEnable, 1);
    SetRenderStateCached(kRsStencilFunc, kCmpNotEqual);
    SetRenderStateCached(kRsStencilRef, 0);
    SetRenderStateCached(kRsStencilMask, 0xFFFFFFFFu);
    SetRenderStateCached(kRsStencilWriteMask, 0xFFFFFFFFu);
    SetRenderStateCached(kRsStencilPass, kStencilReplace);
    SetRenderStateCached(kRsStencilFail, kStencilReplace);
    SetRenderStateCached(kRsStencilZFail, kStencilReplace);
    return 1;
}

GfxResult ClearStencilToZero() { return ClearStencil(0); }
GfxResult ClearStencilTo128() { return ClearStencil(128); }

int SetVertexStream0(VLVertexBuffer* buffer, uint32_t stride) {
    if (GfxDevice* device = MainDevice.device)
        device->SetStreamSource(0, buffer ? buffer->GetDeviceBuffer() : nullptr, 0, stride);
    BoundStream0.buffer = buffer;
    BoundStream0.stride = stride;
    BoundStream0.current = buffer;
    CurrentDrawSetup = 0;
    return 1;
}

int SetIndexedDrawBuffers(GfxDevice* device, uint32_t stream, VLVertexBuffer* vertices, uint32_t stride,
                          VLIndexBuffer* indices) {
    if (!device || !vertices || !indices || !vertices->GetDeviceBuffer() || !indices->GetDeviceBuffer()) return 0;
    if (stream == 0 && device == MainDevice.device) SetVertexStream0(vertices, stride);
    else device->SetStreamSource(stream, vertices->GetDeviceBuffer(), 0, stride);
    device->SetIndices(indices->GetDeviceBuffer());
    return 1;
}

int SetOpaqueDrawStates() {
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCW);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    return 1;
}
