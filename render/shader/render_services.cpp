#include "render/shader/render_services.h"

#include <cmath>
#include <cstdlib>

#include "app/core/console.h"
#include "render/shader/shader_key.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"
#include "render/texture_table.h"
#include "render/view.h"

BoundStreamRecord BoundStream0;
uint32_t CurrentDrawSetup = 0;
RenderServiceModelHooks RenderServiceHooks;
ReflectionInstanceListRecord ReflectionInstanceList = {};
TrackedInstanceListRecord TrackedInstanceList = {};
TextureShaderOverrideTableRecord TextureShaderOverrideTable = {};
CustomEntryRecord CustomEntry;

namespace {

constexpr uint32_t kRsStencilFail = 53, kRsStencilZFail = 54, kRsStencilPass = 55, kRsStencilFunc = 56,
                   kRsStencilRef = 57, kRsStencilMask = 58, kRsStencilWriteMask = 59;
constexpr uint32_t kCmpEqual = 3, kCmpNotEqual = 6, kCmpAlways = 8;
constexpr uint32_t kStencilKeep = 1, kStencilReplace = 3;
constexpr uint32_t kInstanceHandleIgnoredBit = 1u << 28;

void RemoveReflectionAt(int32_t index) {
    ReflectionInstanceListRecord& list = ReflectionInstanceList;
    for (int32_t i = index; i + 1 < list.count; ++i) list.entries[i] = list.entries[i + 1];
    --list.count;
}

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

int SetOpaqueDrawStates() {
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCW);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    return 1;
}

int32_t AddReflectionInstance(uint32_t instanceHandle, uint32_t areaKey) {
    ReflectionInstanceListRecord& list = ReflectionInstanceList;
    if (list.count >= kReflectionInstanceCapacity) return list.count;
    for (int32_t i = 0; i < list.count; ++i)
        if (list.entries[i].instanceHandle == instanceHandle) return i;
    if (RenderServiceHooks.clearShadowExcluded) RenderServiceHooks.clearShadowExcluded(instanceHandle);
    list.entries[list.count++] = {areaKey, instanceHandle};
    return list.count;
}

void RemoveReflectionInstance(uint32_t instanceHandle) {
    ReflectionInstanceListRecord& list = ReflectionInstanceList;
    for (int32_t i = 0; i < list.count;) {
        if ((list.entries[i].instanceHandle & ~kInstanceHandleIgnoredBit) == (instanceHandle & ~kInstanceHandleIgnoredBit))
            RemoveReflectionAt(i);
        else
            ++i;
    }
}

void RemoveReflectionInstancesOfArea(uint32_t areaKey) {
    ReflectionInstanceListRecord& list = ReflectionInstanceList;
    for (int32_t i = 0; i < list.count;) {
        if (list.entries[i].areaKey == areaKey) RemoveReflectionAt(i);
        else ++i;
    }
}

int RemoveTrackedInstance(uint32_t instanceHandle) {
    TrackedInstanceListRecord& list = TrackedInstanceList;
    int32_t count = list.count < kTrackedInstanceCapacity ? list.count : kTrackedInstanceCapacity;
    for (int32_t i = 0; i < count; ++i) {
        if (list.handles[i] != instanceHandle) continue;
        list.handles[i] = list.handles[count - 1];
        list.count = count - 1;
        break;
    }
    return 1;
}

int AddTextureShaderOverride(uint32_t key, uint32_t valueSlot, uint32_t textureId, uint32_t instanceHandle,
                             float factor) {
    if (textureId == 0) return 0;
    TextureShaderOverrideTableRecord& table = TextureShaderOverrideTable;
    if (table.count >= kTextureShaderOverrideCapacity) {
        ConsolePrint("AddTextureShaderOverride: the table is full (%d entries)\n", kTextureShaderOverrideCapacity);
        return 0;
    }
    void* record = RenderServiceHooks.resolveInstanceRecord ? RenderServiceHooks.resolveInstanceRecord(instanceHandle)
                                                            : nullptr;
    table.entries[table.count++] = {record, key, valueSlot, textureId, factor};
    return 1;
}

void UpdateTextureShaderOverride(uint32_t key, void* instanceRecord, uint32_t textureId) {
    TextureShaderOverrideTableRecord& table = TextureShaderOverrideTable;
    for (int32_t i = 0; i < table.count && i < kTextureShaderOverrideCapacity; ++i) {
        if (table.entries[i].key != key) continue;
        table.entries[i].instanceRecord = instanceRecord;
        table.entries[i].textureId = textureId;
        return;
    }
}

int ApplyTextureShaderOverride(uint32_t key, ShaderKey* shaderKey, int32_t textureHandle) {
    if (textureHandle == 0 || !shaderKey) return 0;
    uint32_t textureId = KLTextureManager::GetKey(textureHandle);
    TextureShaderOverrideTableRecord& table = TextureShaderOverrideTable;
    for (int32_t i = 0; i < table.count && i < kTextureShaderOverrideCapacity; ++i) {
        const TextureShaderOverrideEntry& e = table.entries[i];
        if (e.key != key || e.textureId != textureId) continue;
        if (e.valueSlot >= uint32_t(kTextureShaderOverrideValues)) return 0;
        shaderKey->AddFeature(table.featureId);
        shaderKey->SetParam(int32_t(table.paramSlot), table.values[e.valueSlot]);
        return 1;
    }
    return 0;
}

void* DriverAllocCallback(size_t size) { return malloc(size); }

void ResetCustomEntryProjection() { CustomEntry.projection = nullptr; }

int DrawCustomTransparentEntry(int32_t entryId) {
    if (!CustomEntry.enabled) return 1;
    CustomEntry.focalScale = 1.0f / std::tan(CurrentView.fieldOfView * 0.5f);
    ++CustomEntry.drawn;
    SetOpaqueDrawStates();
    CustomEntry.projection = &CurrentView.projection;
    CustomEntry.drawing = 1;
    if (RenderServiceHooks.drawCustomEntry) RenderServiceHooks.drawCustomEntry(entryId);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    CustomEntry.drawing = 0;
    return 1;
}
