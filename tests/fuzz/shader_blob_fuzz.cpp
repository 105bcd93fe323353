// Compiled-shader blobs: the header and constant table read bounded, and a blob that says it fits made into a
// device shader of its stage.
#include <cstring>
#include <vector>

#include "platform/gfx/shader_compiler.h"
#include "tests/fuzz/fragment_sources.h"
#include "tests/support/null_device_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GfxDevice* device = [] {
        GfxSystem* system = nullptr;
        GfxDevice* made = nullptr;
        if (CreateNullDevice(16, 16, kGfxFmtX8R8G8B8, 0, &system, &made) != kGfxOk) std::abort();
        return made;
    }();
    GfxConstantTable* constants = nullptr;
    if (GfxGetShaderConstantTable(data, uint32_t(size), &constants) == kGfxOk) {
        for (uint32_t i = 0; i < constants->GetConstantCount(); ++i) constants->FindConstant(constants->GetConstantDesc(i)->name.c_str());
        constants->Release();
    }
    uint32_t total = 0, stage = 0;
    if (!GfxShaderBlobInfo(data, uint32_t(size), &total, &stage) || total > size) return 0;
    std::vector<uint32_t> words(total / 4);
    std::memcpy(words.data(), data, total);
    if (stage == 0) {
        GfxVertexShader* vs = nullptr;
        if (device->CreateVertexShader(words.data(), &vs) == kGfxOk) vs->Release();
    } else {
        GfxPixelShader* ps = nullptr;
        if (device->CreatePixelShader(words.data(), &ps) == kGfxOk) ps->Release();
    }
    return 0;
}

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
