// HLSL source text, compiled as a vertex and as a pixel shader with the entry point "main".
#include "platform/gfx/shader_compiler.h"
#include "tests/fuzz/fragment_sources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* profile : {"vs_3_0", "ps_3_0"}) {
        GfxBlob* code = nullptr;
        GfxBlob* errors = nullptr;
        GfxConstantTable* constants = nullptr;
        D3DXCompileShader(reinterpret_cast<const char*>(data), uint32_t(size), nullptr, nullptr, "main", profile, 0, &code,
                          &errors, &constants);
        GfxConstantTable* read = nullptr;
        if (code && GfxGetShaderConstantTable(code->GetBufferPointer(), code->GetBufferSize(), &read) != kGfxOk) std::abort();
        for (GfxUnknown* u : {static_cast<GfxUnknown*>(code), static_cast<GfxUnknown*>(errors), static_cast<GfxUnknown*>(constants),
                              static_cast<GfxUnknown*>(read)})
            if (u) u->Release();
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    for (const GeneratedShader& s : GeneratedShaders()) {
        seeds.AddText(s.name + ".vs", s.vertex);
        seeds.AddText(s.name + ".ps", s.pixel);
    }
}
