// libFuzzer target of the OpenGL backend's shader translation: the bytes are a compiled shader blob as a shader
// cache file holds it (header, constant table, SPIR-V); what translates is turned into the program sources.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/gl_shader.h"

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
