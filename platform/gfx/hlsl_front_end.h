#pragma once
// The HLSL front end: parses, checks and links shader-model-3 HLSL with glslang in its DX9-compatible mode, lists
// the uniform globals the entry point uses and produces SPIR-V.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/shader_compiler.h"

struct GfxHlslConstant {
    GfxShaderConstantDesc desc;  // registerIndex is left 0; see explicitRegister
    int32_t explicitRegister = -1; // the register() binding the compiler kept, -1 for none
    int32_t line = 0;              // source line of the declaration, 0 where the compiler keeps none (samplers)
};

struct GfxHlslOutput {
    std::vector<GfxHlslConstant> constants; // by declaration line; those of line 0 last, in declaration order
    std::vector<uint32_t> spirv;
    std::string log;                  // the compiler's messages, errors and warnings
    bool droppedRegisterBinding = false; // a register() of a kind the compiler ignores (int registers)
};

// 1 on success; 0 with the compiler's message in out->log. Safe to call from any thread.
int GfxHlslCompile(const std::string& source, const std::vector<std::pair<std::string, std::string>>& macros,
                   const char* entry, bool vertex, GfxHlslOutput* out);
