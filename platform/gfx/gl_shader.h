#pragma once
// OpenGL backend: compiled shader blobs to GLSL 4.50. The blob's SPIR-V goes through SPIRV-Cross; the shader
// model 3 register file is then laid onto the generated constant block member by member (by name, from the blob's
// constant table), samplers take their s registers as texture units, and the inputs and outputs are matched by
// their semantics (the SPIR-V carries them as decorations). Each program gets a small main of its own around the
// translated entry point: the Direct3D clip space, half-pixel offset and render-target orientation, clip planes,
// alpha test and the outputs by semantic. Nothing here calls OpenGL.
#include <cstdint>
#include <string>
#include <vector>

namespace gfx_gl {

// Semantic usages beyond the vertex-declaration ones: the pixel position and face registers.
constexpr uint32_t kSemanticVpos = 100, kSemanticVface = 101;

// Vertex samplers s0..s3 use texture units 16..19; pixel samplers keep their numbers.
constexpr uint32_t kVertexSamplerUnit0 = 16;
// Uniform block bindings: the two stages' constants and the backend's own values.
constexpr uint32_t kVsConstantsBinding = 0, kPsConstantsBinding = 1, kFixedBinding = 2;

// One run of registers copied into a stage's constant block: regs registers from reg of the set (bool, int4,
// float4 as in shader_compiler.h), each bytes long, stride bytes apart from offset.
struct RegisterCopy {
    uint32_t set = 0, reg = 0, regs = 0;
    uint32_t offset = 0, bytes = 0, stride = 0;
};

// A global the generated main fills (inputs) or reads (outputs); type is its GLSL type.
struct ShaderValue {
    std::string name, type;
    uint32_t usage = 0, index = 0;
};

// A vertex shader input: its semantic, its location and whether it is read as integers.
struct VertexInput {
    uint32_t usage = 0, index = 0, location = 0;
    bool integer = false;
};

struct TranslatedShader {
    bool ok = false;
    std::string error;       // the translator's message when !ok
    uint32_t stage = 0;      // 0 vertex, 1 pixel
    std::string body;        // GLSL without the version line; the entry point is qx_entry()
    std::vector<ShaderValue> inputs, outputs;
    std::vector<VertexInput> attributes;
    std::vector<RegisterCopy> copies;
    uint32_t blockBytes = 0; // size of the constant block, 0 when there is none
};

// Translates a compiled blob (shader_compiler.h) of size bytes. Fails with the reason on damaged code or code
// the translator cannot handle.
bool TranslateShader(const void* blob, uint32_t size, TranslatedShader* out);

// Built-in stand-ins: the fixed-function vertex stage (pretransformed positions or the world, view and projection
// transforms), the fixed-function pixel stage (texture stage 0), and the pair drawn for code that could not be
// translated (positions as given, magenta).
TranslatedShader FixedVertexShader(bool pretransformed);
TranslatedShader FixedPixelShader();
TranslatedShader FallbackVertexShader();
TranslatedShader MagentaPixelShader();

// The program sources of a pair. The pixel stage reads only what the vertex stage writes; the rest are zero.
std::string VertexProgramSource(const TranslatedShader& vs);
std::string PixelProgramSource(const TranslatedShader& ps, const TranslatedShader& vs);

// The layout of the backend's own block (binding kFixedBinding), std140, filled by the device per draw.
struct FixedBlock {
    float pixel[4];      // 1 / viewport width, 1 / viewport height, viewport x, viewport y
    float viewport[4];   // viewport width, height, the clip planes on (bits)
    float alpha[4];      // reference / 255, compare function, test on
    float clip[6][4];    // clip planes (Direct3D clip space, or world space for fixed-function draws)
    float wvp[16];       // fixed function: world * view * projection, as columns for GLSL
    float stage[4];      // texture stage 0: colour operation, argument 1, argument 2, alpha operation
    float stage2[4];     // alpha argument 1, alpha argument 2, a texture is bound
    float textureFactor[4];
};

} // namespace gfx_gl
