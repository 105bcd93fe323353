#pragma once
// Texture-driven shader overrides: a table of entries that add a shading feature and a parameter to a shader key
// when the model's texture is the one named. The feature id, parameter slot and value table belong to the owner
// that fills the table; with no entries nothing is overridden. Main thread.
#include <cstdint>

struct ShaderKey;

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
