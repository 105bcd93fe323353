#include "render/sampler_utils.h"

#include <cstring>
#include <new>

#include "app/core/console.h"
#include "render/device_user.h"
#include "render/com_slot.h"

uint32_t SamplerStateRecord[kSamplerRecordStages][kSamplerRecordTypes] = {};
uint32_t ShaderMemoryBytes = 0;

void SetSamplerStates(uint32_t stage, const SamplerStatePair* pairs, uint32_t count) {
    if (stage >= kSamplerRecordStages || !pairs) return;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = pairs[i].type;
        if (type < 1 || type > kSamplerRecordTypes) continue;
        SamplerStateRecord[stage][type - 1] = pairs[i].value;
        if (MainDevice.device) MainDevice.device->SetSamplerState(stage, type, pairs[i].value);
    }
}

void SetSamplerStateChecked(uint32_t sampler, uint32_t type, uint32_t value) {
    if (type <= 12 && MainDevice.device) MainDevice.device->SetSamplerState(sampler, type, value);
}

namespace {

// Makes a shader of one stage from the record's compiled code, which the record gives up either way; counts the
// shader's function bytes. 1, or 0 with a null shader.
template <class Shader>
int CreateShaderFromCode(GfxBlob*& codeSlot, Shader*& shader,
                         GfxResult (GfxDevice::*create)(const uint32_t*, Shader**)) {
    GfxBlob* code = codeSlot;
    codeSlot = nullptr;
    GfxResult result = kGfxErrInvalidCall;
    if (code && MainDevice.device)
        result = (MainDevice.device->*create)(static_cast<const uint32_t*>(code->GetBufferPointer()), &shader);
    ReleaseComSlot(code);
    if (result < 0 || !shader) {
        shader = nullptr;
        return 0;
    }
    uint32_t size = 0;
    if (shader->GetFunction(nullptr, &size) == kGfxOk) ShaderMemoryBytes += size;
    return 1;
}

}  // namespace

int CreateVertexShaderFromCode(KLCompiledShaderCode& record) {
    return CreateShaderFromCode(record.vertexCode, record.vertexShader, &GfxDevice::CreateVertexShader);
}

int CreatePixelShaderFromCode(KLCompiledShaderCode& record) {
    return CreateShaderFromCode(record.pixelCode, record.pixelShader, &GfxDevice::CreatePixelShader);
}

const char* GetBestPixelShaderProfile() { return D3DXGetPixelShaderProfile(MainDevice.device); }
const char* GetBestVertexShaderProfile() { return D3DXGetVertexShaderProfile(MainDevice.device); }

void CopyRecord32(uint32_t* to, const uint32_t* from) { std::memcpy(to, from, 32 * sizeof(uint32_t)); }
void CopyRecord39(uint32_t* to, const uint32_t* from) { std::memcpy(to, from, 39 * sizeof(uint32_t)); }
void CopyRecord25(uint32_t* to, const uint32_t* from) { std::memcpy(to, from, 25 * sizeof(uint32_t)); }

void InitLayerRecord(KLLayerRecord& record, void* owner) {
    record = KLLayerRecord();
    record.owner = owner;
    for (auto& m : record.multipliers)
        for (float& c : m) c = 1.0f;
    for (auto& group : record.indices)
        for (int32_t& i : group) i = -1;
    record.scale[0] = record.scale[1] = 1.0f;
}

int AllocModelInstanceArrays(KLModelInstanceArrays& arrays, int32_t n) {
    arrays = KLModelInstanceArrays();
    if (n < 0) return 0;
    uint32_t* flags = new (std::nothrow) uint32_t[size_t(n) + 1]();
    auto* entries = new (std::nothrow) uint8_t[size_t(n) + 1][16]();
    if (!flags || !entries) {
        delete[] flags;
        delete[] entries;
        ConsolePrint("AllocModelInstanceArrays: no memory for %d instances\n", n);
        return 0;
    }
    arrays.flags = flags + 1;
    arrays.entries = entries + 1;
    return 1;
}

void FreeModelInstanceArrays(KLModelInstanceArrays& arrays) {
    if (arrays.flags) delete[] (arrays.flags - 1);
    if (arrays.entries) delete[] (arrays.entries - 1);
    arrays = KLModelInstanceArrays();
}
