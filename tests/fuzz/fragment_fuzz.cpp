// Shader fragment files. The first byte picks how far a fragment that reads goes: 0 read and written back (the
// image must read again), 1 also made into HLSL, 2 and 3 also compiled (2 the vertex stage, 3 both).
#include <cstring>
#include <memory>

#include "platform/gfx/shader_compiler.h"
#include "tests/fuzz/fragment_sources.h"

namespace {

void Compile(const char* source, const char* profile) {
    GfxBlob* code = nullptr;
    GfxBlob* errors = nullptr;
    GfxConstantTable* constants = nullptr;
    D3DXCompileShader(source, uint32_t(std::strlen(source)), nullptr, nullptr, "main", profile, 0, &code, &errors, &constants);
    for (GfxUnknown* u : {static_cast<GfxUnknown*>(code), static_cast<GfxUnknown*>(errors), static_cast<GfxUnknown*>(constants)})
        if (u) u->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string vertexInclude = FragmentInclude("vertex_fragments_h.fx");
    static const std::string pixelInclude = FragmentInclude("pixel_fragments_h.fx");
    if (size < 1) return 0;
    KLShaderFragment fragment;
    ByteReader cursor(data + 1, size - 1);
    if (!fragment.Parse("fuzz.frg", cursor, 1)) return 0;
    ByteWriter out;
    fragment.Write(out);
    KLShaderFragment again;
    ByteReader back(out.Bytes().data(), out.Size());
    if (!again.Parse("fuzz.frg", back, 1)) std::abort();
    const int road = data[0] % 4;
    if (road == 0) return 0;
    std::unique_ptr<KLShaderSourceGenerator> generator(new KLShaderSourceGenerator);
    generator->AddDefine("_NumOmniLights", 2);
    generator->AddFragment(&fragment);
    const std::string vertex = generator->GenerateVertex(vertexInclude.c_str());
    const std::string pixel = generator->GeneratePixel(pixelInclude.c_str());
    if (road >= 2) Compile(vertex.c_str(), "vs_3_0");
    if (road == 3) Compile(pixel.c_str(), "ps_3_0");
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    for (const auto& [name, bytes] : BuiltFragments()) {
        seeds.Add(name + "-read", {0}, bytes);
        seeds.Add(name + "-compiled", {3}, bytes);
    }
}
