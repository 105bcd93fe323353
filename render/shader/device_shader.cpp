#include "render/shader/device_shader.h"

#include "render/com_slot.h"
#include "render/device_user.h"

uint32_t ShaderMemoryBytes = 0;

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
