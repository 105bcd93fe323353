#pragma once
// The render-state cache: renderer code sets device render states through it and records each value in the
// current state set, so later redundant sets can be found and skipped by its users. Main thread.
#include <cstdint>

#include "platform/gfx/gfx.h"

constexpr uint32_t kRenderStateSlots = 400;
constexpr uint32_t kRenderStateSets = 4;
// A value that leaves its state unset.
constexpr uint32_t kRenderStateUnset = 0xF0E0D0C0u;

struct RenderStateCacheRecord {
    uint32_t slots[kRenderStateSets][kRenderStateSlots] = {};
    uint32_t currentSet = 0;
    GfxVertexDeclaration* vertexDeclaration = nullptr;  // not counted
    int32_t stream0Set = 0;                             // cleared by every declaration set
};
extern RenderStateCacheRecord RenderStateCache;

// Records and sets; never compares with the recorded value. 1, or 0 for a state outside the table.
int SetRenderStateCached(uint32_t state, uint32_t value);
// Records without a device call. 1, or 0 for a state outside the table.
int SetRenderStateCache(uint32_t state, uint32_t value);
// The recorded value of a state in the current set (0 outside the table).
uint32_t GetRenderStateCache(uint32_t state);
// Every call reaches the device.
int SetVertexDeclarationCached(GfxVertexDeclaration* declaration);
// Source and destination blends (bits 0-4, 8-15), blend operation (5-7), the alpha blends (16-20, 24-31) and
// the alpha blend operation (21-23) of a packed descriptor. Returns 1.
int ApplyPackedBlend(uint32_t descriptor);
// Clears the stencil of the current render target.
GfxResult ClearStencil(uint32_t value);
// Forgets every recorded value (after a device reset, in tests).
void ResetRenderStateCache();
