#include "tests/render/shader/shader_fixture.h"

#include <cstring>

#include "app/core/console_handler.h"
#include "app/core/hash.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"
#include "render/shader/hlsl_generator.h"
#include "render/shader/vertex_format.h"

namespace {

std::string Generated(const ShaderKey& key, int stage) {
    KLShaderSourceGenerator g;
    for (int32_t id = 1; id <= kMaxShaderDefines; ++id)
        if (key.IsParamSet(id)) g.AddDefine(KLShaderBuilder::GetDefineName(id), key.GetParam(id));
    for (int i = 0; i < key.featureCount; ++i) g.AddFragment(KLShaderBuilder::GetFragment(key.order[i]));
    std::string vs = g.GenerateVertex(KLShaderBuilder::VertexIncludeText());
    std::string ps = g.GeneratePixel(KLShaderBuilder::PixelIncludeText());
    return stage ? ps : vs;
}

// Description -> HLSL -> compiled shader -> constant tables, compiled for real by the stand-in.
TEST_F(ShaderBuilderTest, DescriptionsCompileIntoShadersWithTheirConstants) {
    WriteWorkingSet();
    struct Case {
        std::vector<const char*> fragments;
        std::vector<const char*> vertexText, pixelText;  // pieces the generated sources hold
        std::vector<int32_t> vertexConstants, pixelConstants;
    } cases[] = {
        {{}, {"struct VS_INPUT\n{\n};\n", "struct VS_OUTPUT\n{\n};\n", "VS_OUTPUT main( VS_INPUT vIn )\n{\n//locals\n//functions\n//outputs\n\tVS_OUTPUT vOut;\n\treturn vOut;\n}\n"},
         {"struct PS_INPUT\n{\n};\n", "PS_OUTPUT main( PS_INPUT vIn )"}, {}, {}},
        {{"pos.frg", "write.frg"},
         {"float4x4 g_wvp;\n", "\tfloat3 pos : POSITION;\n", "\tfloat4 hPos : POSITION;\n", "\tfloat4x4 wvp = g_wvp;\n", "\tTransform( pos, wvp, hPos );\n", "\tvOut.hPos = hPos;\n"},
         {"struct PS_OUTPUT\n{\tfloat4 colour : COLOR0;\n", "\tWrite( colour );\n", "\tpOut.colour = colour;\n"},
         {kConstWvp}, {}},
        {{"pos.frg", "tex.frg", "write.frg"},
         {"\tfloat2 uv : TEXCOORD0;\n};\nstruct VS_OUTPUT", "\tfloat2 texCoord0 : COLOR0;\n", "\tvOut.texCoord0 = uv;\n"},
         {"struct PS_INPUT\n{\n\tfloat2 texCoord0 : COLOR0;\n};\n", "sampler2D s_diffuseMapSampler;\n", "\tfloat2 uv = vIn.texCoord0;\n", "\tTexture( uv, colour );\n"},
         {kConstWvp}, {kConstDiffuseMapSampler}},
        {{"pos.frg", "tex.frg", "vcol.frg", "write.frg"},
         {"\tfloat2 texCoord0 : COLOR0;\n\tfloat4 vertexColour : COLOR1;\n"},
         {"//[SOURCECODE:vcol.frg]\n", "\tTint( vcol, colour );\n\tWrite( colour );\n"},
         {kConstWvp}, {kConstDiffuseMapSampler, kConstDiffuseColour}},
    };
    for (const Case& c : cases) {
        ShaderKey key;
        for (const char* f : c.fragments) key.AddFeature(uint32_t(KLShaderBuilder::LoadFragment(f)));
        KLCompiledShader* shader = KLShaderBuilder::FindOrCreateShader(key);
        const std::string vs = Generated(key, 0), ps = Generated(key, 1);
        SCOPED_TRACE(vs + "\n----\n" + ps);
        ASSERT_NE(shader, nullptr);
        EXPECT_NE(shader->VertexShader(), nullptr) << ReadText("vertex_shader.fx");
        EXPECT_NE(shader->PixelShader(), nullptr);
        EXPECT_EQ(shader->cacheFlag, 1) << ReadText("pixel_shader.fx");
        EXPECT_EQ(shader->description.GetParam(KLShaderBuilder::GetDefineId("_NumBones")), 32);
        EXPECT_EQ(vs.rfind("//#define DEOPTIMIZE\n#define _UFX 0\n#define _X360 0\n#define _PS3 0\n//static variable/defines\n", 0), 0u);
        for (const char* piece : c.vertexText) EXPECT_NE(vs.find(piece), std::string::npos) << piece;
        for (const char* piece : c.pixelText) EXPECT_NE(ps.find(piece), std::string::npos) << piece;
        for (int32_t id : c.vertexConstants) EXPECT_EQ(shader->vertexConstants.IsPresent(id), 1) << id;
        for (int32_t id : c.pixelConstants) EXPECT_EQ(shader->pixelConstants.IsPresent(id), 1) << id;
        EXPECT_EQ(shader->vertexConstants.IsPresent(kConstBones), 0);
    }
}

TEST_F(ShaderBuilderTest, SameDescriptionCompilesOnceAndBonesAreForced) {
    WriteWorkingSet();
    ShaderKey a = Key({"pos.frg", "write.frg"});
    KLCompiledShader* first = KLShaderBuilder::FindOrCreateShader(a);
    ShaderKey b = Key({"pos.frg", "write.frg"});
    b.SetParam(KLShaderBuilder::GetDefineId("_NumBones"), 4);
    EXPECT_EQ(KLShaderBuilder::FindOrCreateShader(b), first);
    EXPECT_EQ(b.GetParam(KLShaderBuilder::GetDefineId("_NumBones")), 32);
    EXPECT_EQ(KLShaderBuilder::GetCompiledShaderCount(), 1);
}

TEST_F(ShaderBuilderTest, LookupModesCompareDefinesOnlyDuringStartUp) {
    WriteWorkingSet();
    const int tint = KLShaderBuilder::GetDefineId("_DiffuseTint");
    ShaderKey a = Key({"pos.frg", "write.frg"});
    a.SetParam(tint, 1);
    KLCompiledShader* one = KLShaderBuilder::FindOrCreateShader(a);
    KLShaderBuilder::BuildStartupMap();
    // Same hash, other value: slot 1's contribution is 457 + 4513 v, so v = 1 and a value with the same
    // product bits differ only through the flags. Use two keys that differ in define values and share a hash.
    ShaderKey b = Key({"pos.frg", "write.frg"});
    b.SetParam(tint, 1);
    b.defineValues[tint - 1] = 7;  // same hash and features, other value
    ShaderLookupModeFlag = 1;
    KLCompiledShader* full = KLShaderBuilder::FindOrCreateShader(b);
    EXPECT_NE(full, one);
    ShaderLookupModeFlag = 0;
    ShaderKey c = Key({"pos.frg", "write.frg"});
    c.SetParam(tint, 1);
    c.defineValues[tint - 1] = 9;
    EXPECT_EQ(KLShaderBuilder::FindOrCreateShader(c), one);
    ShaderLookupModeFlag = 1;
}

TEST_F(ShaderBuilderTest, RawZDepthFormatSetsRawZOnEveryDescription) {
    WriteWorkingSet();
    const uint32_t saved = CurrentAdapterCaps.depthTextureFormat;
    const int rawZ = KLShaderBuilder::GetDefineId("_RawZ");
    ShaderKey plain = Key({"pos.frg"});
    KLShaderBuilder::FindOrCreateShader(plain);
    EXPECT_FALSE(plain.IsParamSet(rawZ));
    CurrentAdapterCaps.depthTextureFormat = uint32_t('R') | uint32_t('A') << 8 | uint32_t('W') << 16 | uint32_t('Z') << 24;
    ShaderKey raw = Key({"pos.frg"});
    KLShaderBuilder::FindOrCreateShader(raw);
    EXPECT_EQ(raw.GetParam(rawZ), 1);
    CurrentAdapterCaps.depthTextureFormat = saved;
}

TEST_F(ShaderBuilderTest, CompileFailuresGiveTheMagentaFallbackAndDumpTheSource) {
    WriteWorkingSet();
    WriteFragmentFile("brokenps.frg", BrokenPixelFragment());
    WriteFragmentFile("brokenvs.frg", BrokenVertexFragment());
    ShaderCacheWriteFlags = kShaderCacheWriteDX | kShaderCacheWritePC;

    ShaderKey pixel = Key({"pos.frg", "brokenps.frg", "write.frg"});
    KLCompiledShader* p = KLShaderBuilder::FindOrCreateShader(pixel);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->cacheFlag, 0);
    EXPECT_NE(p->VertexShader(), nullptr);
    ASSERT_NE(p->PixelShader(), nullptr);  // the error shader
    uint32_t size = 0;
    ASSERT_EQ(p->PixelShader()->GetFunction(nullptr, &size), kGfxOk);
    EXPECT_GT(size, 0u);
    const std::string dump = ReadText("pixel_shader.fx");
    EXPECT_NE(dump.find("undefined_thing"), std::string::npos);
    EXPECT_GT(dump.size(), Generated(pixel, 1).size());  // the source, then the error text
    EXPECT_FALSE(std::filesystem::exists(kShaderCacheDXName));

    ShaderKey vertex = Key({"brokenvs.frg", "write.frg"});
    KLCompiledShader* v = KLShaderBuilder::FindOrCreateShader(vertex);
    EXPECT_EQ(v->VertexShader(), nullptr);
    EXPECT_NE(v->PixelShader(), nullptr);
    EXPECT_NE(ReadText("vertex_shader.fx").find("not_declared"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(kShaderCacheDXName));  // half a shader is not cached
    EXPECT_EQ(KLShaderBuilder::BindShader(MainDevice.device, v), 1);

    ShaderKey good = Key({"pos.frg", "write.frg"});
    KLShaderBuilder::FindOrCreateShader(good);
    EXPECT_TRUE(std::filesystem::exists(kShaderCacheDXName));
}

TEST_F(ShaderBuilderTest, DefineRegistryIsCaseSensitiveAndRefusesThe73rd) {
    EXPECT_EQ(KLShaderBuilder::GetDefineId("_Fog"), 1);
    EXPECT_EQ(KLShaderBuilder::GetDefineId("_fog"), 2);
    EXPECT_EQ(KLShaderBuilder::GetDefineId("_Fog"), 1);
    for (int i = 3; i <= kMaxShaderDefines; ++i) EXPECT_EQ(KLShaderBuilder::GetDefineId(("_D" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(KLShaderBuilder::GetDefineId("_OneTooMany"), 0);
    EXPECT_EQ(KLShaderBuilder::GetDefineCount(), kMaxShaderDefines);
    EXPECT_EQ(KLShaderBuilder::GetDefineName(kMaxShaderDefines + 1), nullptr);
}

TEST_F(ShaderBuilderTest, FullTableGivesTheFallbackShader) {
    WriteWorkingSet();
    for (int i = 0; i < kMaxCompiledShaders; ++i) ASSERT_NE(KLShaderBuilder::TakeNewRecord(), nullptr);
    EXPECT_EQ(KLShaderBuilder::TakeNewRecord(), nullptr);
    ShaderKey key = Key({"pos.frg", "write.frg"});
    KLCompiledShader* s = KLShaderBuilder::FindOrCreateShader(key);
    EXPECT_EQ(s, KLShaderBuilder::FallbackShader());
    EXPECT_EQ(s->VertexShader(), nullptr);
    EXPECT_NE(s->PixelShader(), nullptr);
    EXPECT_EQ(KLShaderBuilder::GetCompiledShaderCount(), kMaxCompiledShaders);
}

TEST_F(ShaderBuilderTest, DepthOnlyBindKeepsThePixelShaderAndMasksColour) {
    WriteWorkingSet();
    ShaderKey a = Key({"pos.frg", "write.frg"});
    ShaderKey b = Key({"pos.frg", "tex.frg", "write.frg"});
    KLCompiledShader* sa = KLShaderBuilder::FindOrCreateShader(a);
    KLCompiledShader* sb = KLShaderBuilder::FindOrCreateShader(b);
    GfxDevice* device = MainDevice.device;
    ASSERT_EQ(KLShaderBuilder::BindShader(device, sa), 1);
    RendererDepthOnlyFlag = 1;
    ASSERT_EQ(KLShaderBuilder::BindShader(device, sb), 1);
    RendererDepthOnlyFlag = 0;
    GfxPixelShader* bound = nullptr;
    ASSERT_EQ(device->GetPixelShader(&bound), kGfxOk);
    EXPECT_EQ(bound, sa->PixelShader());
    if (bound) bound->Release();
    for (uint32_t state : {168u, 190u, 191u, 192u}) EXPECT_EQ(GetRenderStateCache(state), 0u) << state;
    EXPECT_EQ(KLShaderBuilder::BindShader(device, nullptr), 0);
}

TEST_F(ShaderBuilderTest, RebuildRecompilesOnlyShadersOfChangedFragmentsInPlace) {
    WriteWorkingSet();
    ShaderKey a = Key({"pos.frg", "tex.frg", "write.frg"});
    ShaderKey b = Key({"pos.frg", "vcol.frg", "write.frg"});
    KLCompiledShader* sa = KLShaderBuilder::FindOrCreateShader(a);
    KLCompiledShader* sb = KLShaderBuilder::FindOrCreateShader(b);
    GfxPixelShader* oldB = sb->PixelShader();
    const int texId = KLShaderBuilder::LoadFragment("tex.frg");

    // The texture fragment changes: it now also tints with g_diffuseColour.
    WriteFragmentFile("tex.frg", FragmentImage(
        {"", {{kEntryInput, "uv", "uv", "float2", "", "", "TEXCOORD0", 0}, {kEntryOutput, "uv", "texCoord0", "float2", "", "", "", 0}}},
        {"Texture",
         {{kEntryConstant, "g_diffuseColour", "g_diffuseColour", "float4", "", "", "", 0},
          {kEntryConstant, "s_diffuseMapSampler", "s_diffuseMapSampler", "sampler2D", "", "", "", 0},
          {kEntryInput, "uv", "texCoord0", "float2"},
          {kEntryLocal, "colour", "", "float4", "", " = float4( 1.0f, 1.0f, 1.0f, 1.0f )"}},
         "void Texture( float2 uv, inout float4 c ) { c *= tex2D( s_diffuseMapSampler, uv ) * g_diffuseColour; }"}));
    std::filesystem::remove(m_dir / "fragments" / "windows" / "vcol.frg");  // unreadable now: keeps its record
    KSLConsoleHandler* command = FindConsoleHandler("dedevirud.rebuildshaders");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->Execute(" "), 1);

    EXPECT_EQ(KLShaderBuilder::LoadFragment("tex.frg"), texId);
    EXPECT_EQ(KLShaderBuilder::GetFragment(texId)->changed, 1);
    EXPECT_EQ(KLShaderBuilder::GetFragment(KLShaderBuilder::LoadFragment("pos.frg"))->changed, 0);
    EXPECT_EQ(KLShaderBuilder::GetCompiledShaderCount(), 2);
    EXPECT_EQ(KLShaderBuilder::FindOrCreateShader(a), sa);
    EXPECT_NE(sa->PixelShader(), nullptr);
    EXPECT_EQ(sa->cacheFlag, 0);
    EXPECT_EQ(sa->pixelConstants.IsPresent(kConstDiffuseColour), 1);
    EXPECT_EQ(sb->PixelShader(), oldB);
}

TEST_F(ShaderBuilderTest, InitialiseWithoutFragmentFilesStillMakesTheBuiltInShaders) {
    EXPECT_EQ(InitShaderBuilder(), 1);
    EXPECT_EQ(GetHashFileNameScheme(), 6);
    EXPECT_EQ(KLShaderBuilder::GetFragmentCount(), 0);
    EXPECT_EQ(KLShaderBuilder::GetDefineCount(), kBuiltInDefineCount);
    EXPECT_EQ(BuiltInDefineIds[kDefNumBones], 2);
    EXPECT_EQ(BuiltInDefineIds[kDefIsLightProjector], 51);
    ASSERT_NE(BlackShader, nullptr);
    EXPECT_NE(BlackShader->VertexShader(), nullptr);  // the empty-main shaders
    EXPECT_NE(SpriteShader, nullptr);
    EXPECT_EQ(PointSpriteShader, nullptr);
    EXPECT_NE(DepthRestoreShader[0], DepthRestoreShader[1]);
}

TEST_F(ShaderBuilderTest, InitialiseLoadsTheBuiltInFragmentsInOrder) {
    WriteFragmentFile("black.frg", WriteFragment());
    WriteFragmentFile("sprite.frg", TextureFragment());
    WriteFragmentFile("pointsprite.frg", PositionFragment());
    WriteFragmentFile("projector.frg", VertexColourFragment());
    EXPECT_EQ(InitShaderBuilder(), 1);
    EXPECT_EQ(BuiltInFragmentIds[kFragBlack], 1);
    EXPECT_EQ(BuiltInFragmentIds[kFragSprite], 2);
    EXPECT_EQ(BuiltInFragmentIds[kFragPointsprite], 3);
    EXPECT_EQ(BuiltInFragmentIds[kFragProjector], 4);
    EXPECT_EQ(BuiltInFragmentIds[kFragNull], 0);
    ASSERT_NE(PointSpriteShader, nullptr);
    EXPECT_EQ(SpriteShader->pixelConstants.IsPresent(kConstDiffuseMapSampler), 1);
    EXPECT_NE(SpriteNormalFormatShader, SpriteShader);
    EXPECT_GT(GetVertexFormatCount(), 0);
}

}  // namespace
