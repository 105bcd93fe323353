#pragma once
// Small shared render services: fixed stencil configurations, the stream-0 binder with the renderer's record of
// the bound vertex buffer, the opaque draw defaults, the reflecting-instance and tracked-instance registries, the
// texture-driven shader override table and the custom transparent entry. Every render state goes through the
// render-state cache. Main thread.
#include <cstddef>
#include <cstdint>

#include "app/core/maths.h"
#include "platform/gfx/gfx_types.h"

class VLVertexBuffer;
struct ShaderKey;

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
// Clockwise culling, alpha blending, depth test and depth writes on; returns 1.
int SetOpaqueDrawStates();

// Hooks into the model runtime, installed by it; while null the calls are skipped.
struct RenderServiceModelHooks {
    void (*clearShadowExcluded)(uint32_t instanceHandle) = nullptr;
    void* (*resolveInstanceRecord)(uint32_t instanceHandle) = nullptr;
    // Draws a custom transparent entry for the lighting subsystem.
    void (*drawCustomEntry)(int32_t entryId) = nullptr;
};
extern RenderServiceModelHooks RenderServiceHooks;

// Reflecting instances of each area.
constexpr int32_t kReflectionInstanceCapacity = 64;
struct ReflectionInstanceEntry {
    uint32_t areaKey;
    uint32_t instanceHandle;
};
struct ReflectionInstanceListRecord {
    ReflectionInstanceEntry entries[kReflectionInstanceCapacity];
    int32_t count;
};
extern ReflectionInstanceListRecord ReflectionInstanceList;
// The new count, the index of a handle already listed, or the count unchanged when the list is full.
int32_t AddReflectionInstance(uint32_t instanceHandle, uint32_t areaKey);
// Every entry whose handle equals the given one with bit 28 ignored.
void RemoveReflectionInstance(uint32_t instanceHandle);
void RemoveReflectionInstancesOfArea(uint32_t areaKey);

// Instances tracked by their owners outside the renderer core, in no particular order.
constexpr int32_t kTrackedInstanceCapacity = 256;
struct TrackedInstanceListRecord {
    int32_t count;
    uint32_t handles[kTrackedInstanceCapacity];
};
extern TrackedInstanceListRecord TrackedInstanceList;
// The first match is replaced by the last entry; returns 1.
int RemoveTrackedInstance(uint32_t instanceHandle);

// Texture-driven shader overrides. The feature id, parameter slot and value table belong to the owner that
// fills the table; with no entries nothing is overridden.
constexpr int32_t kTextureShaderOverrideCapacity = 64;
constexpr int32_t kTextureShaderOverrideValues = 16;
struct TextureShaderOverrideEntry {
    void* instanceRecord;
    uint32_t key;
    uint32_t valueSlot;  // index into the value table
    uint32_t textureId;  // the texture table key of the texture that triggers the override
    float factor;
};
struct TextureShaderOverrideTableRecord {
    int32_t count;
    TextureShaderOverrideEntry entries[kTextureShaderOverrideCapacity];
    uint32_t featureId;
    uint32_t paramSlot;
    int16_t values[kTextureShaderOverrideValues];
};
extern TextureShaderOverrideTableRecord TextureShaderOverrideTable;
// 1 when appended; 0 for texture id 0 (nothing added) and, with a message, when the table is full.
int AddTextureShaderOverride(uint32_t key, uint32_t valueSlot, uint32_t textureId, uint32_t instanceHandle,
                             float factor);
// The first entry with the key gets the record and texture id.
void UpdateTextureShaderOverride(uint32_t key, void* instanceRecord, uint32_t textureId);
// 1 when an entry of the key matches the texture and the feature and parameter were added to the shader key.
int ApplyTextureShaderOverride(uint32_t key, ShaderKey* shaderKey, int32_t textureHandle);

// The allocation callback handed to the display driver's monitoring library: a block from the C heap.
void* DriverAllocCallback(size_t size);

// The custom transparent entry, while the switch is on.
struct CustomEntryRecord {
    int32_t enabled = 0;   // the custom-entry switch
    int32_t drawing = 0;   // raised while the lighting subsystem draws the entry
    int32_t drawn = 0;     // entries drawn
    float focalScale = 0.0f;  // 1 / tan(field of view / 2)
    const Matrix4* projection = nullptr;  // the current projection while drawing
};
extern CustomEntryRecord CustomEntry;
// Forgets the custom projection.
void ResetCustomEntryProjection();
// Draws the entry through the lighting subsystem's hook when the switch is on; returns 1.
int DrawCustomTransparentEntry(int32_t entryId);
