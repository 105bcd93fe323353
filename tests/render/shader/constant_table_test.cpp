#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../render_device_fixture.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "render/shader/constant_table.h"

namespace {

std::string g_console;
void Capture(int, const char* text, int) { g_console += text; }

// Compiles one stage with the stand-in and fills a table of that stage from its constant table.
struct CompiledStage {
    GfxBlob* code = nullptr;
    GfxConstantTable* constants = nullptr;
    ~CompiledStage() {
        if (constants) constants->Release();
        if (code) code->Release();
    }
};

void Compile(const char* source, bool vertex, CompiledStage& out) {
    GfxBlob* errors = nullptr;
    GfxResult r = D3DXCompileShader(source, uint32_t(strlen(source)), nullptr, nullptr, "main",
                                    vertex ? "vs_3_0" : "ps_3_0", 0x1201, &out.code, &errors, &out.constants);
    ASSERT_EQ(r, kGfxOk) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (errors) errors->Release();
}

const char kVertexSource[] =
    "float4x4 g_wvp;\n"
    "float4 g_bones[ 8 ] : register( c20 );\n"
    "bool g_bClipPlanesOn;\n"
    "int4 g_iOmniLightLoop;\n"
    "sampler2D s_heightSampler;\n"
    "struct VS_OUTPUT\n{\n\tfloat4 vPos : POSITION;\n};\n"
    "VS_OUTPUT main( float4 vPos : POSITION )\n{\n\tfloat4 p = mul( vPos, g_wvp ) + g_bones[ 2 ];\n"
    "\tp += tex2Dlod( s_heightSampler, vPos );\n"
    "\tif ( g_bClipPlanesOn ) p.x += g_iOmniLightLoop.x;\n"
    "\tVS_OUTPUT vOut;\n\tvOut.vPos = p;\n\treturn vOut;\n}\n";

const char kPixelSource[] =
    "float4 g_fFSSampleOffset[ 4 ];\n"
    "float g_fAlpha;\n"
    "bool g_bFogOn;\n"
    "int4 g_iCircularLightLoop;\n"
    "int4 g_nrCirculars;\n"
    "sampler2D s_diffuseMapSampler;\n"
    "float4 main( float2 uv : TEXCOORD0 ) : COLOR\n{\n"
    "\tfloat4 c = tex2D( s_diffuseMapSampler, uv ) + g_fFSSampleOffset[ 3 ] * g_fAlpha;\n"
    "\tif ( g_bFogOn ) c.x += 1.0f;\n"
    "\tc.y += g_iCircularLightLoop.x + g_nrCirculars.y;\n"
    "\treturn c;\n}\n";

class ShaderConstantTableTest : public RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        m_names = GetShaderConstantCount();
        GetPoolConstantStats(nullptr, &m_used);
    }
    void TearDown() override {
        RollBackShaderConstantPool(m_used);
        TruncateShaderConstantRegistry(m_names);
        RenderDeviceTest::TearDown();
    }
    int32_t Id(const char* name) { return GetShaderConstantId(name); }
    int32_t m_names = 0, m_used = 0;
};

TEST_F(ShaderConstantTableTest, RegistryStartsWithTheBuiltInNamesAtFixedIds) {
    const struct { int32_t id; const char* name; } cases[] = {
        {0, "g_unused"}, {1, "g_wvp"}, {6, "g_bones"}, {10, "s_diffuseMapSampler"}, {17, "s_normalMapSampler"},
        {36, "g_iOmniLightLoop"}, {38, "g_nrCirculars"}, {60, "g_diffuseColour"}, {173, "g_vGlassCrackData"},
        {187, "g_vTexelDimensions"}, {214, "g_DOF_Modulation"}};
    for (const auto& c : cases) {
        EXPECT_EQ(GetShaderConstantId(c.name), c.id) << c.name;
        EXPECT_STREQ(GetShaderConstantName(c.id), c.name);
    }
    EXPECT_GE(GetShaderConstantCount(), kShaderConstantBuiltInNames);
}

TEST_F(ShaderConstantTableTest, RegistryAppendsNewNamesCaseSensitively) {
    int32_t first = Id("g_testOnlyName");
    EXPECT_EQ(first, m_names);
    EXPECT_EQ(Id("g_testOnlyName"), first);
    EXPECT_EQ(Id("G_TESTONLYNAME"), first + 1);
    EXPECT_EQ(GetShaderConstantCount(), m_names + 2);
    EXPECT_EQ(GetShaderConstantName(GetShaderConstantCount()), nullptr);
}

TEST_F(ShaderConstantTableTest, RegistryRefusesThe280thNameAndNamesTooLong) {
    for (int32_t i = GetShaderConstantCount(); i < kShaderConstantNameSlots; ++i)
        ASSERT_EQ(Id(("g_fill" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(Id("g_oneTooMany"), -1);
    EXPECT_EQ(GetShaderConstantCount(), kShaderConstantNameSlots);
    EXPECT_EQ(Id("g_wvp"), 1);  // known names still resolve
    EXPECT_EQ(Id(std::string(64, 'x').c_str()), -1);
    EXPECT_EQ(Id(""), -1);
    EXPECT_EQ(Id(nullptr), -1);

    // A compiled constant whose name the registry cannot take stays absent.
    KLShaderConstantTable table;
    table.Init(0);
    GfxShaderConstantDesc desc;
    desc.name = "g_oneTooMany";
    desc.registerSet = kGfxRegSetFloat4;
    desc.registerCount = 1;
    table.AddConstant(desc);
    EXPECT_EQ(table.descriptorCount, 0);
}

TEST_F(ShaderConstantTableTest, RegisterMapsComeFromCompiledCode) {
    CompiledStage vs;
    ASSERT_NO_FATAL_FAILURE(Compile(kVertexSource, true, vs));
    // Both the compiler's table and one read back from the code bytes give the same map.
    GfxConstantTable* reread = nullptr;
    ASSERT_EQ(GfxGetShaderConstantTable(vs.code->GetBufferPointer(), vs.code->GetBufferSize(), &reread), kGfxOk);
    for (GfxConstantTable* source : {vs.constants, reread}) {
        KLShaderConstantTable table;
        table.Init(1);
        EXPECT_EQ(table.AddConstants(source), 5);
        const struct { const char* name; int32_t reg; uint32_t set; uint32_t count; uint32_t cls; } cases[] = {
            {"g_wvp", 0, kGfxRegSetFloat4, 4, kConstClassMatrixColumns},
            {"g_bones", 20, kGfxRegSetFloat4, 8, kConstClassVector},
            {"g_bClipPlanesOn", 0, kGfxRegSetBool, 1, kConstClassVector},
            {"g_iOmniLightLoop", 0, kGfxRegSetInt4, 1, kConstClassVector},
            {"s_heightSampler", 0, kGfxRegSetSampler, 1, kConstClassObject}};
        for (const auto& c : cases) {
            int32_t id = Id(c.name);
            uint32_t set = 99;
            EXPECT_EQ(table.GetRegister(id, &set), c.reg) << c.name;
            EXPECT_EQ(set, c.set) << c.name;
            EXPECT_EQ(uint32_t(table.Find(id).registerCount), c.count) << c.name;
            EXPECT_EQ(uint32_t(table.Find(id).classCode), c.cls) << c.name;
        }
        EXPECT_EQ(table.GetBonesRegister(), 20);
        uint32_t loops = 5;
        EXPECT_EQ(table.GetOmniLightLoopRegister(&loops), 0);
        EXPECT_EQ(loops, 1u);
        // A vertex-stage sampler at register 0 is sampler stage 257.
        EXPECT_EQ(table.GetSamplerIndex(Id("s_heightSampler"), 0), 257);
        uint32_t count = 6;
        EXPECT_EQ(table.GetRegisterRange(5, &count, kConstBones), 25);
        EXPECT_EQ(count, 3u);
        // Constants the shader lacks, and ids outside the registry.
        for (int32_t id : {kConstDiffuseColour, -1, kShaderConstantNameSlots, 100000}) {
            EXPECT_EQ(table.GetRegister(id, nullptr), -1) << id;
            EXPECT_EQ(table.GetSamplerIndex(id, 0), -1) << id;
            EXPECT_FALSE(table.IsPresent(id)) << id;
        }
    }
    reread->Release();
}

TEST_F(ShaderConstantTableTest, SettersWriteTheShadersRegistersAndSkipMissingConstants) {
    CompiledStage ps;
    ASSERT_NO_FATAL_FAILURE(Compile(kPixelSource, false, ps));
    KLShaderConstantTable table;
    table.Init(0);
    table.AddConstants(ps.constants);
    int32_t offsets = Id("g_fFSSampleOffset"), alpha = Id("g_fAlpha"), fog = Id("g_bFogOn");
    int32_t loop = Id("g_iCircularLightLoop");
    int32_t base = table.GetRegister(offsets, nullptr);
    ASSERT_GE(base, 0);

    // Six registers at offset 2 of a four-register array write only its registers 2 and 3.
    const float zero[32] = {};
    m_device->SetPixelShaderConstantF(0, zero, 8);
    float data[24];
    for (int i = 0; i < 24; ++i) data[i] = float(i + 1);
    EXPECT_EQ(table.SetFloats(6, offsets, 2, data), 1);
    float got[32];
    m_device->GetPixelShaderConstantF(0, got, 8);
    for (int r = 0; r < 8; ++r) {
        float want = (r == base + 2 || r == base + 3) ? float((r - base - 2) * 4 + 1) : 0.0f;
        EXPECT_EQ(got[r * 4], want) << "register " << r;
    }
    EXPECT_EQ(table.SetFloats(1, offsets, 4, data), 1);  // nothing left past the offset

    // A bool on a float register writes 1.0 for any non-zero value; on a bool register the value.
    int32_t alphaReg = table.GetRegister(alpha, nullptr);
    EXPECT_EQ(table.SetBool(alpha, 7), 1);
    m_device->GetPixelShaderConstantF(uint32_t(alphaReg), got, 1);
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(table.SetBool(fog, 5), 1);
    int32_t b = 0;
    m_device->GetPixelShaderConstantB(uint32_t(table.GetRegister(fog, nullptr)), &b, 1);
    EXPECT_EQ(b, 5);

    EXPECT_EQ(table.SetLoopCount(loop, 9), 1);
    int32_t ints[4] = {};
    m_device->GetPixelShaderConstantI(uint32_t(table.GetRegister(loop, nullptr)), ints, 1);
    EXPECT_EQ(ints[0], 9);
    EXPECT_EQ(ints[2], 1);
    EXPECT_EQ(table.SetLoopCount(fog, 3), 0);  // a bool register cannot take a loop count
    EXPECT_EQ(table.SetCircularLightCount(1, 2, 3, 4), 1);
    m_device->GetPixelShaderConstantI(uint32_t(table.GetRegister(kConstNrCirculars, nullptr)), ints, 1);
    EXPECT_EQ(ints[3], 4);

    // A constant the shader lacks is skipped: 0 and nothing written.
    m_device->GetPixelShaderConstantF(0, got, 8);
    const float matrix[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(table.SetFloats(1, kConstDiffuseColour, 0, matrix), 0);
    EXPECT_EQ(table.SetMatrix(kConstWvp, matrix), 0);
    EXPECT_EQ(table.SetBool(kConstDiffuseColour, 1), 0);
    EXPECT_EQ(table.SetTexture(0, kConstNormalMapSampler, 0), 0);
    EXPECT_EQ(table.SetSamplerState(kConstNormalMapSampler, kGfxSampMinFilter, 2, 0), 0);
    float after[32];
    m_device->GetPixelShaderConstantF(0, after, 8);
    EXPECT_EQ(memcmp(got, after, sizeof(float) * 32), 0);
    // Ids at or beyond the registry count.
    EXPECT_EQ(table.SetTexture(0, GetShaderConstantCount(), 0), 0);
    EXPECT_EQ(table.SetDeviceTexture(GetShaderConstantCount(), nullptr), 0);
}

TEST_F(ShaderConstantTableTest, TexturesAndSamplersGoToTheShadersStages) {
    CompiledStage ps, vs;
    ASSERT_NO_FATAL_FAILURE(Compile(kPixelSource, false, ps));
    ASSERT_NO_FATAL_FAILURE(Compile(kVertexSource, true, vs));
    KLShaderConstantTable pixel, vertex;
    pixel.Init(0);
    vertex.Init(1);
    pixel.AddConstants(ps.constants);
    vertex.AddConstants(vs.constants);
    GfxBaseTexture* black = KLTextureManager::BlackTexture()->GetDeviceBaseTexture();
    ASSERT_NE(black, nullptr);
    int32_t sampler = pixel.GetRegister(kConstDiffuseMapSampler, nullptr);
    const struct { const KLShaderConstantTable* table; int32_t id; uint32_t offset; uint32_t stage; } cases[] = {
        {&pixel, kConstDiffuseMapSampler, 0, uint32_t(sampler)},
        {&pixel, kConstDiffuseMapSampler, 2, uint32_t(sampler) + 2},
        {&vertex, GetShaderConstantId("s_heightSampler"), 0, 257},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.table->SetTexture(0, c.id, c.offset), 1);
        GfxBaseTexture* bound = nullptr;
        m_device->GetTexture(c.stage, &bound);
        EXPECT_EQ(bound, black) << "stage " << c.stage;
        if (bound) bound->Release();
    }
    EXPECT_EQ(pixel.SetSamplerState(kConstDiffuseMapSampler, kGfxSampMinFilter, 2, 0), 1);
    uint32_t value = 0;
    m_device->GetSamplerState(uint32_t(sampler), kGfxSampMinFilter, &value);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(pixel.SetSamplerState(kConstDiffuseMapSampler, 13, 1, 0), 1);  // refused state, still 1
    EXPECT_EQ(vertex.SetSamplerState(GetShaderConstantId("s_heightSampler"), kGfxSampMinFilter, 2, 0), 0);
    const SamplerStatePair pairs[] = {{kGfxSampAddressU, 3}, {kGfxSampMagFilter, 1}};
    pixel.SetSamplerStates(kConstDiffuseMapSampler, pairs, 2, 1);
    m_device->GetSamplerState(uint32_t(sampler) + 1, kGfxSampAddressU, &value);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(SamplerStateRecord[sampler + 1][kGfxSampMagFilter - 1], 1u);
    EXPECT_EQ(vertex.SetDeviceTexture(GetShaderConstantId("s_heightSampler"), nullptr), 0);
}

TEST_F(ShaderConstantTableTest, FullPoolLeavesConstantsAbsentAndSentinelUntouched) {
    GfxShaderConstantDesc desc;
    desc.registerSet = kGfxRegSetFloat4;
    desc.registerCount = 2;
    desc.registerIndex = 3;
    const int32_t ids[] = {kConstWvp, kConstBones, kConstDiffuseColour};
    const char* names[] = {"g_wvp", "g_bones", "g_diffuseColour"};
    KLShaderConstantTable table;
    int32_t used = 0;
    GetPoolConstantStats(nullptr, &used);
    while (used < kShaderConstantPoolSize) {
        table.Init(1);
        for (int i = 0; i < 3 && used < kShaderConstantPoolSize; ++i, ++used) {
            desc.name = names[i];
            table.AddConstant(desc);
        }
    }
    int32_t capacity = 0;
    GetPoolConstantStats(&capacity, &used);
    EXPECT_EQ(capacity, kShaderConstantPoolSize);
    EXPECT_EQ(used, kShaderConstantPoolSize);

    KLShaderConstantTable late;
    late.Init(0);
    desc.name = "g_diffuseColour";
    late.AddConstant(desc);
    EXPECT_EQ(late.descriptorCount, 0);
    EXPECT_EQ(late.GetRegister(kConstDiffuseColour, nullptr), -1);
    const float one[4] = {1, 1, 1, 1};
    EXPECT_EQ(late.SetFloats(1, kConstDiffuseColour, 0, one), 0);
    // The sentinel every failed lookup returns stays absent.
    EXPECT_FALSE(late.Find(kConstDiffuseColour).present);
    EXPECT_EQ(late.Find(kConstDiffuseColour).registerIndex, -1);
    for (int32_t id : ids) EXPECT_FALSE(KLShaderConstantTable().Find(id).present);
}

TEST_F(ShaderConstantTableTest, ATableCannotGrowOnceAnotherTookDescriptorsAfterIt) {
    GfxShaderConstantDesc desc;
    desc.registerSet = kGfxRegSetFloat4;
    desc.registerCount = 1;
    KLShaderConstantTable a, b;
    a.Init(1);
    b.Init(0);
    desc.name = "g_wvp";
    a.AddConstant(desc);
    b.AddConstant(desc);
    desc.name = "g_bones";
    desc.registerIndex = 7;
    a.AddConstant(desc);  // would land in b's run
    EXPECT_EQ(a.GetRegister(kConstBones, nullptr), -1);
    EXPECT_EQ(b.GetRegister(kConstBones, nullptr), -1);
    EXPECT_EQ(b.GetRegister(kConstWvp, nullptr), 0);
}

TEST_F(ShaderConstantTableTest, ConsoleCommandsPrintPoolUseAndSetTheFilter) {
    ConsoleForwardHook previous = SetConsoleForwardHook(Capture);
    g_console.clear();
    EXPECT_EQ(RunConsoleLine(0, "dedevirud.printpoolconstantstats"), 1);
    int32_t used = 0;
    GetPoolConstantStats(nullptr, &used);
    EXPECT_NE(g_console.find("Max Constants ( 40000 ), Used Constants ( " + std::to_string(used) + " )"),
              std::string::npos)
        << g_console;
    SetConsoleForwardHook(previous);

    const struct { const char* line; const char* filter; } cases[] = {
        {"dedevirud.debugconsolefilter  shader more", "shader"},
        {"dedevirud.debugconsolefilter", ""},
        {"dedevirud.debugconsolefilter x", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunConsoleLine(0, c.line), 1) << c.line;
        EXPECT_STREQ(DebugConsoleFilter, c.filter) << c.line;
        EXPECT_EQ(DebugConsoleFilterLength, int32_t(strlen(c.filter))) << c.line;
    }
}

}  // namespace
