#include "render/shader/texture_shader_override.h"

#include "app/core/console.h"
#include "render/shader/model_hooks.h"
#include "render/shader/shader_key.h"
#include "render/texture_table.h"

TextureShaderOverrideTableRecord TextureShaderOverrideTable = {};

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
