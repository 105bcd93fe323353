#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/core/byte_io.h"
#include "platform/gfx/shader_compiler.h"
#include "tests/support/regression_inputs.h"

namespace {

struct Want {
    const char* name;
    uint32_t set, reg, count, cls;
};

// Compiles and checks the table as compiled and as read back from the code.
void ExpectTable(const char* src, const char* profile, const GfxShaderMacro* macros, const Want* want, size_t n) {
    GfxBlob* code = nullptr;
    GfxBlob* errors = nullptr;
    GfxConstantTable* table = nullptr;
    ASSERT_EQ(D3DXCompileShader(src, uint32_t(std::strlen(src)), macros, nullptr, "main", profile, 0x1201, &code, &errors, &table), kGfxOk)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    ASSERT_EQ(code->GetBufferSize() % 4, 0u);
    // The code carries SPIR-V: its offset and size are words 7 and 8; SPIR-V starts with its magic number.
    ByteReader r(code->GetBufferPointer(), code->GetBufferSize());
    uint32_t spirvAt = 0, spirvBytes = 0, magic = 0;
    r.Seek(28); r.U32(spirvAt); r.U32(spirvBytes);
    ASSERT_GT(spirvBytes, 20u);
    r.Seek(spirvAt); r.U32(magic);
    EXPECT_EQ(magic, 0x07230203u);
    EXPECT_FALSE(r.Failed());
    GfxConstantTable* reread = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(static_cast<const uint32_t*>(code->GetBufferPointer()), &reread), kGfxOk);
    for (GfxConstantTable* t : {table, reread}) {
        ASSERT_EQ(t->GetConstantCount(), n);
        for (uint32_t k = 0; k < n; ++k) {
            const GfxShaderConstantDesc* d = t->GetConstantDesc(k);
            EXPECT_EQ(d->name, want[k].name);
            EXPECT_EQ(d->registerSet, want[k].set) << d->name;
            EXPECT_EQ(d->registerIndex, want[k].reg) << d->name;
            EXPECT_EQ(d->registerCount, want[k].count) << d->name;
            EXPECT_EQ(d->constantClass, want[k].cls) << d->name;
        }
    }
    EXPECT_EQ(reread->GetConstantDesc(uint32_t(n)), nullptr);
    reread->Release();
    table->Release();
    code->Release();
}

TEST(ShaderCompiler, VertexShaderGivesTheExpectedConstantTable) {
    const char src[] =
        "float4x4 g_wvp;\n"
        "float4 g_bones[ _NumBones * 3 ] : register( c20 );\n"
        "float4 g_omniLights[ 4 ];\n" // used only under a false #if: not in the table
        "bool g_bClipPlanesOn;\n"
        "int4 g_iOmniLightLoop;\n"
        "sampler2D s_heightSampler;\n"
        "struct VS_INPUT\n{\n\tfloat4 vPos : POSITION;\n\tfloat4 vColour : COLOR0;\n};\n"
        "struct VS_OUTPUT\n{\n\tfloat4 vPos : POSITION;\n\tfloat4 vColour : COLOR0;\n};\n"
        "float4 Transform( float4 p )\n{\n\treturn mul( p, g_wvp ) + g_bones[ 2 ] + tex2Dlod( s_heightSampler, p );\n}\n"
        "VS_OUTPUT main( VS_INPUT vIn )\n{\n\tfloat4 p = vIn.vPos;\n"
        "#if _NumOmniLights > 0\n\tp += g_omniLights[ 0 ];\n#endif\n"
        "\tif ( g_bClipPlanesOn ) p.x += g_iOmniLightLoop.x;\n"
        "\tVS_OUTPUT vOut;\n\tvOut.vPos = Transform( p );\n\tvOut.vColour = vIn.vColour;\n\treturn vOut;\n}\n";
    const GfxShaderMacro macros[] = {{"_NumBones", "32"}, {"_NumOmniLights", "0"}, {nullptr, nullptr}};
    const Want want[] = {{"g_wvp", kGfxRegSetFloat4, 0, 4, kGfxClassMatrixColumns},
                         {"g_bones", kGfxRegSetFloat4, 20, 96, kGfxClassVector},
                         {"g_bClipPlanesOn", kGfxRegSetBool, 0, 1, kGfxClassScalar},
                         {"g_iOmniLightLoop", kGfxRegSetInt4, 0, 1, kGfxClassVector},
                         {"s_heightSampler", kGfxRegSetSampler, 0, 1, kGfxClassObject}};
    ExpectTable(src, "vs_3_0", macros, want, 5);
}

// Shader-model-3 idioms: VPOS, VFACE, COLOR, tex2D on a plain sampler, texCUBE, an implicit float4 to float3 cast,
// explicit registers of every kind, matrices of both orders, a structure and a scalar array.
TEST(ShaderCompiler, PixelShaderKeepsExplicitRegistersAndAssignsTheRestInDeclarationOrder) {
    const char src[] =
        "float4 g_colour;\n"
        "float4 g_extra : register( c7 );\n"
        "sampler Y;\n"
        "sampler2D s_diffuse : register( s3 );\n"
        "samplerCUBE s_cube;\n"
        "int4 g_loop : register( i2 );\n"
        "bool g_on : register( b3 );\n"
        "float2x3 g_columns;\n"
        "row_major float2x3 g_rows;\n"
        "struct Light { float4 pos; float3 colour; };\n"
        "Light g_light;\n"
        "float g_weights[ 3 ];\n"
        "struct PS_INPUT { float2 uv : TEXCOORD0; float2 vpos : VPOS; };\n"
        "float4 main( PS_INPUT i, float face : VFACE ) : COLOR\n{\n"
        "\tfloat4 c = tex2D( s_diffuse, i.uv ) * g_colour + tex2D( Y, i.uv ) + texCUBE( s_cube, float3( i.uv, 1 ) ) + g_extra;\n"
        "\tfloat3 rgb = c;\n"
        "\trgb += mul( g_columns, rgb ).xyx + mul( g_rows, rgb ).xyx + g_light.colour * g_weights[ 1 ];\n"
        "\tif ( g_on ) rgb.x += g_loop.x;\n"
        "\treturn float4( rgb, i.vpos.x * face );\n}\n";
    const Want want[] = {{"g_colour", kGfxRegSetFloat4, 0, 1, kGfxClassVector},
                         {"g_extra", kGfxRegSetFloat4, 7, 1, kGfxClassVector},
                         {"Y", kGfxRegSetSampler, 0, 1, kGfxClassObject},
                         {"s_diffuse", kGfxRegSetSampler, 3, 1, kGfxClassObject},
                         {"s_cube", kGfxRegSetSampler, 1, 1, kGfxClassObject},
                         {"g_loop", kGfxRegSetInt4, 2, 1, kGfxClassVector},
                         {"g_on", kGfxRegSetBool, 3, 1, kGfxClassScalar},
                         {"g_columns", kGfxRegSetFloat4, 1, 3, kGfxClassMatrixColumns},
                         {"g_rows", kGfxRegSetFloat4, 4, 2, kGfxClassMatrixRows},
                         {"g_light", kGfxRegSetFloat4, 8, 2, kGfxClassStruct},
                         {"g_weights", kGfxRegSetFloat4, 10, 3, kGfxClassScalar}};
    ExpectTable(src, "ps_3_0", nullptr, want, 11);
}

TEST(ShaderCompiler, BrokenShadersFailWithTheCompilersMessage) {
    struct Case { const char* src; const char* entry; const char* message; };
    const Case cases[] = {
        {"float4 main( void ) : COLOR\n{\n\treturn float4( 1, 0, 0, 1 )\n}\n", "main", "0:4"},
        {"flaot4 g_x;\nfloat4 main( void ) : COLOR { return 0; }\n", "main", "ERROR"},
        {"float4 main( void ) : COLOR\n{\n\treturn 1;\n", "main", "ERROR"},
        // Declarations are sound; the body has a type error and an unknown name.
        {"float4 g_a;\nfloat4 main( void ) : COLOR { float3x3 m = g_a; return m; }\n", "main", "ERROR"},
        {"float4 main( void ) : COLOR { return g_missing; }\n", "main", "g_missing"},
        {"float4 other( void ) : COLOR { return 1; }\n", "main", "entry point"},
        {"#if 1\nfloat4 main( void ) : COLOR { return 1; }\n", "main", "ERROR"},
        {"float4 a : register( c0 );\nfloat4 b : register( c0 );\nfloat4 main( void ) : COLOR { return a + b; }\n", "main", "overlaps"},
        {"float4 a : register( s0 );\nfloat4 main( void ) : COLOR { return a; }\n", "main", "does not fit"},
    };
    for (const Case& c : cases) {
        GfxBlob* code = nullptr;
        GfxBlob* errors = nullptr;
        GfxResult r = D3DXCompileShader(c.src, uint32_t(std::strlen(c.src)), nullptr, nullptr, c.entry, "ps_3_0", 0, &code, &errors, nullptr);
        EXPECT_EQ(r, kGfxErrCompile) << c.src;
        EXPECT_EQ(code, nullptr);
        ASSERT_NE(errors, nullptr) << c.src;
        EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find(c.message), std::string::npos)
            << c.src << static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
}

// Texts that crash or hang the HLSL front end never reach it: the declaration scan refuses them first (malformed
// structures at global scope, a structure inside a function, brackets nested 5000 deep, macros that expand to 2^40
// tokens).
TEST(ShaderCompiler, TextTheFrontEndCannotTakeIsRefusedByTheScan) {
    for (const char* file : {"hlsl-glslang-acceptParameterDeclaration.min", "hlsl-glslang-growGlobalUniformBlock.min",
                             "hlsl-struct-in-body.txt", "hlsl-deep-parentheses.txt", "hlsl-macro-bomb.txt"}) {
        std::vector<uint8_t> text = RegressionInput("hlsl", file);
        ASSERT_FALSE(text.empty()) << file;
        for (const char* profile : {"vs_3_0", "ps_3_0"}) {
            GfxBlob* code = nullptr;
            GfxBlob* errors = nullptr;
            EXPECT_EQ(D3DXCompileShader(reinterpret_cast<const char*>(text.data()), uint32_t(text.size()), nullptr, nullptr,
                                        "main", profile, 0, &code, &errors, nullptr), kGfxErrCompile) << file;
            EXPECT_EQ(code, nullptr);
            ASSERT_NE(errors, nullptr) << file;
            EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("ERROR: shader("), std::string::npos)
                << static_cast<const char*>(errors->GetBufferPointer());
            errors->Release();
        }
    }
}

TEST(ShaderCompiler, DamagedCodeIsRefused) {
    const char src[] = "float4 g_a;\nfloat4 main( void ) : COLOR { return g_a; }\n";
    GfxBlob* code = nullptr;
    ASSERT_EQ(D3DXCompileShader(src, sizeof(src), nullptr, nullptr, "main", "ps_3_0", 0, &code, nullptr, nullptr), kGfxOk);
    const uint8_t* p = static_cast<const uint8_t*>(code->GetBufferPointer());
    GfxConstantTable* t = nullptr;
    struct Damage { uint32_t at, value; uint32_t cut; };
    const Damage damage[] = {{0, 0, 4}, {16, 0xFFFF0, 0}, {28, 0xFFFF0, 0}, {24, 0xFFFF0, 0}};
    for (const Damage& d : damage) {
        std::vector<uint8_t> bytes(p, p + code->GetBufferSize());
        if (d.cut == 0) StoreLE32(bytes.data() + d.at, d.value);
        EXPECT_EQ(GfxGetShaderConstantTable(bytes.data(), uint32_t(bytes.size() - d.cut), &t), kGfxErrInvalidData) << d.at;
        EXPECT_EQ(t, nullptr);
    }
    code->Release();
}

} // namespace
