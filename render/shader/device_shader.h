#pragma once
// Device shaders from compiled code, with the count of shader memory made, and the device's best shader profiles.
// Main thread.
#include <cstdint>

#include "platform/gfx/gfx.h"

// Bytes of device shader code created.
extern uint32_t ShaderMemoryBytes;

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
