#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gfx/gl_shader.h"
#include "platform/gfx/shader_compiler.h"

namespace {

std::vector<uint32_t> Compile(const char* src, const char* profile) {
    GfxBlob* code = nullptr;
    EXPECT_EQ(D3DXCompileShader(src, uint32_t(std::strlen(src)), nullptr, nullptr, "main", profile, 0, &code, nullptr, nullptr),
              kGfxOk);
    std::vector<uint32_t> words(code ? code->GetBufferSize() / 4 : 0);
    if (code) {
        std::memcpy(words.data(), code->GetBufferPointer(), code->GetBufferSize());
        code->Release();
    }
    return words;
}

// The constant block is filled register by register: each copy names its set, registers, offset and stride.
TEST(GlShaderTranslation, RegisterCopiesFollowTheConstantTable) {
    const std::vector<uint32_t> code = Compile(
        "float4x4 g_m : register(c4);\nfloat3 g_a;\nfloat g_b;\nfloat4 g_arr[3] : register(c10);\nbool g_on : register(b2);\n"
        "struct VO { float4 p : POSITION; float2 uv : TEXCOORD3; };\n"
        "VO main(float4 p : POSITION, float2 uv : TEXCOORD0) { VO o; o.p = mul(p, g_m) * g_b + g_arr[2];\n"
        "  o.uv = g_on ? uv : g_a.xy; return o; }\n", "vs_3_0");
    gfx_gl::TranslatedShader t;
    ASSERT_TRUE(gfx_gl::TranslateShader(code.data(), uint32_t(code.size() * 4), &t)) << t.error;
    struct Want { uint32_t set, reg, regs, bytes, stride; };
    const Want want[] = {{kGfxRegSetFloat4, 4, 4, 16, 16}, {kGfxRegSetFloat4, 0, 1, 12, 16}, {kGfxRegSetFloat4, 1, 1, 4, 16},
                         {kGfxRegSetFloat4, 10, 1, 16, 16}, {kGfxRegSetFloat4, 11, 1, 16, 16}, {kGfxRegSetFloat4, 12, 1, 16, 16},
                         {kGfxRegSetBool, 2, 1, 4, 16}};
    for (const Want& w : want) {
        bool found = false;
        for (const gfx_gl::RegisterCopy& c : t.copies)
            found |= c.set == w.set && c.reg == w.reg && c.regs == w.regs && c.bytes == w.bytes && c.stride == w.stride;
        EXPECT_TRUE(found) << "set " << w.set << " register " << w.reg;
    }
    ASSERT_EQ(t.attributes.size(), 2u);
    EXPECT_EQ(t.attributes[1].usage, kGfxUsageTexCoord);
    const std::string vs = gfx_gl::VertexProgramSource(t);
    EXPECT_NE(vs.find("out vec4 qv_TEXCOORD3;"), std::string::npos) << vs;
    EXPECT_NE(vs.find("gl_Position = "), std::string::npos) << vs;
}

// Damaged code never crashes the translator: every cut and a flipped word in each part fail with a reason.
TEST(GlShaderTranslation, DamagedCodeFailsWithAReason) {
    const std::vector<uint32_t> code = Compile("float4 c;\nfloat4 main() : COLOR0 { return c; }\n", "ps_3_0");
    gfx_gl::TranslatedShader t;
    ASSERT_TRUE(gfx_gl::TranslateShader(code.data(), uint32_t(code.size() * 4), &t)) << t.error;
    for (uint32_t cut = 0; cut < code.size() * 4; cut += 4) {
        EXPECT_FALSE(gfx_gl::TranslateShader(code.data(), cut, &t)) << cut;
        EXPECT_FALSE(t.error.empty());
    }
    for (size_t w = 0; w < code.size(); w += 3) {
        std::vector<uint32_t> bad = code;
        bad[w] ^= 0xFFFF00FFu;
        gfx_gl::TranslateShader(bad.data(), uint32_t(bad.size() * 4), &t);
        if (!t.ok) {
            EXPECT_FALSE(t.error.empty()) << w;
        }
    }
}

} // namespace
