#pragma once
// Device-level utilities shared by the shader builder and the render compilers: sampler states through a record
// of the last values, device shaders from compiled code with the shader-memory count, and the device's best
// shader profiles; plus a few plain record utilities.
#include <cstdint>

#include "platform/gfx/gfx_device.h"
#include "platform/gfx/shader_compiler.h"

constexpr uint32_t kSamplerRecordStages = 8;
constexpr uint32_t kSamplerRecordTypes = 13;  // the device's sampler-state codes 1..13

struct SamplerStatePair {
    uint32_t type;
    uint32_t value;
};

// The last value set per stage and state type (type t at index t - 1).
extern uint32_t SamplerStateRecord[kSamplerRecordStages][kSamplerRecordTypes];
// Bytes of device shader code created.
extern uint32_t ShaderMemoryBytes;

// Stages 0..7 only; a pair with a type outside 1..13 is skipped.
void SetSamplerStates(uint32_t stage, const SamplerStatePair* pairs, uint32_t count);
// Sets the state on the device when the type is at most 12; nothing is recorded.
void SetSamplerStateChecked(uint32_t sampler, uint32_t type, uint32_t value);

// The compiled code of one shader and the device shaders made from it.
struct KLCompiledShaderCode {
    GfxBlob* vertexCode = nullptr;
    GfxBlob* pixelCode = nullptr;
    GfxVertexShader* vertexShader = nullptr;
    GfxPixelShader* pixelShader = nullptr;
};
// Make the device shader, release and forget the code, count its size: 1, or 0 when the device refused it.
int CreateVertexShaderFromCode(KLCompiledShaderCode& record);
int CreatePixelShaderFromCode(KLCompiledShaderCode& record);

const char* GetBestPixelShaderProfile();
const char* GetBestVertexShaderProfile();

void CopyRecord32(uint32_t* to, const uint32_t* from);
void CopyRecord39(uint32_t* to, const uint32_t* from);
void CopyRecord25(uint32_t* to, const uint32_t* from);

// A material layer's neutral state: owner, four RGBA multipliers of 1.0, six indices -1 (two groups of three),
// a scale pair of 1.0 and everything else 0.
struct KLLayerRecord {
    void* owner = nullptr;
    float multipliers[4][4] = {};
    int32_t indices[2][3] = {};
    float scale[2] = {};
    uint32_t rest[14] = {};
};
void InitLayerRecord(KLLayerRecord& record, void* owner);

// Per-instance flag words and 16-byte entries for n instances, each addressed from its second element so that
// index -1 is the sentinel's.
struct KLModelInstanceArrays {
    uint32_t* flags = nullptr;
    uint8_t (*entries)[16] = nullptr;
};
// 1, or 0 when n is negative or the memory is not there; FreeModelInstanceArrays gives it back.
int AllocModelInstanceArrays(KLModelInstanceArrays& arrays, int32_t n);
void FreeModelInstanceArrays(KLModelInstanceArrays& arrays);
