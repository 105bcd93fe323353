#pragma once
// Fixed device set-ups of the draw paths: the stencil configurations and clears, the stream-0 binder with the
// renderer's record of the bound vertex buffer, and the opaque draw defaults. Every render state goes through the
// render-state cache. Main thread.
#include <cstdint>

#include "platform/gfx/gfx.h"

class VLIndexBuffer;
class VLVertexBuffer;

// Stencil configurations; the stencil test is always enabled and unset states keep their values. Each returns 1.
int SetStencilTestEqualStates();
int SetStencilWriteAlwaysStates();
int SetStencilMarkStates();
int SetStencilResetStates();
// Clear the stencil of the current render target.
GfxResult ClearStencilToZero();
GfxResult ClearStencilTo128();

// What is bound to stream 0 of the main device, and the renderer's current stream object (cleared by every
// main declaration set).
struct BoundStreamRecord {
    VLVertexBuffer* buffer = nullptr;
    uint32_t stride = 0;
    VLVertexBuffer* current = nullptr;
};
extern BoundStreamRecord BoundStream0;
// The renderer's current draw set-up word; 0 after a stream bind.
extern uint32_t CurrentDrawSetup;

// Binds the buffer's device buffer (none for null or a pending buffer) at offset 0; returns 1.
int SetVertexStream0(VLVertexBuffer* buffer, uint32_t stride);
// Binds an indexed draw's vertex buffer on its stream and its index buffer; 0, binding nothing, while either is
// null or still waits for its device buffer (the deferred queue makes it at a later flush), so the draw is skipped.
int SetIndexedDrawBuffers(GfxDevice* device, uint32_t stream, VLVertexBuffer* vertices, uint32_t stride,
                          VLIndexBuffer* indices);
// Clockwise culling, alpha blending, depth test and depth writes on; returns 1.
int SetOpaqueDrawStates();
