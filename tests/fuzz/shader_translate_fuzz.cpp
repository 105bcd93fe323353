// The OpenGL backend's shader translation: the bytes are a compiled shader blob as a shader cache file holds it
// (header, constant table, SPIR-V); what translates is turned into the program sources.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/gl_shader.h"
#include "platform/gfx/shader_compiler.h"
#include "tests/fuzz/fragment_sources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint32_t> words((size + 3) / 4);
    if (size) std::memcpy(words.data(), data, size);
    gfx_gl::TranslatedShader t;
    if (!gfx_gl::TranslateShader(words.data(), uint32_t(size), &t)) return 0;
    const gfx_gl::TranslatedShader other = t.stage == 0 ? gfx_gl::FixedPixelShader() : gfx_gl::FixedVertexShader(false);
    const std::string source = t.stage == 0 ? gfx_gl::VertexProgramSource(t) : gfx_gl::PixelProgramSource(t, other);
    (void)source;
    return 0;
}

// The blobs the shader compiler makes of the generated vertex and pixel shaders, as the shader cache stores them.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    for (const GeneratedShader& s : GeneratedShaders())
        for (const auto& [text, profile] : {std::pair<const std::string&, const char*>{s.vertex, "vs_3_0"}, {s.pixel, "ps_3_0"}}) {
            GfxBlob* code = nullptr;
            // A fragment alone need not make a whole shader: those that do give the seeds.
            if (D3DXCompileShader(text.c_str(), uint32_t(text.size()), nullptr, nullptr, "main", profile, 0, &code, nullptr,
                                  nullptr) != kGfxOk)
                continue;
            const uint8_t* p = static_cast<const uint8_t*>(code->GetBufferPointer());
            seeds.Add(s.name + "." + profile, std::vector<uint8_t>(p, p + code->GetBufferSize()));
            code->Release();
        }
}
