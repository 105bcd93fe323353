#pragma once
// Fragment images made by code, and a fixture with the renderer started in a temporary working and data folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/file_layer.h"
#include "render/renderer_init.h"
#include "render/shader/fragments.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_cache.h"
#include "render/texture_table.h"
#include "tests/render/small_renderer_settings.h"

struct TestEntry {
    int32_t kind;
    const char* local;
    const char* iface;
    const char* type;
    const char* size = "";
    const char* suffix = "";
    const char* semantic = "";
    int32_t arg = 1;
};

struct TestStage {
    const char* function = "";
    std::vector<TestEntry> entries;
    const char* source = "";
};

inline void FillStage(KLShaderFragmentStage& stage, const TestStage& spec) {
    SetFragmentString(stage.functionName, spec.function);
    SetFragmentString(stage.sourceText, spec.source);
    for (const TestEntry& t : spec.entries) {
        KLShaderFragmentEntry& e = stage.entries[stage.entryCount++];
        SetFragmentString(e.localName, t.local);
        SetFragmentString(e.interfaceName, t.iface);
        SetFragmentString(e.type, t.type);
        SetFragmentString(e.arraySize, t.size);
        SetFragmentString(e.suffix, t.suffix);
        SetFragmentString(e.semantic, t.semantic);
        e.argument = t.arg;
        e.kind = t.kind;
    }
}

inline std::vector<uint8_t> FragmentImage(const TestStage& vertex, const TestStage& pixel, const char* description = "test") {
    KLShaderFragment f;
    SetFragmentString(f.description, description);
    FillStage(f.vertex, vertex);
    FillStage(f.pixel, pixel);
    ByteWriter out;
    f.Write(out);
    return out.Bytes();
}

// A small working set: a position transform, a texture, a vertex colour and the colour output.
inline std::vector<uint8_t> PositionFragment() {
    return FragmentImage({"Transform",
                          {{kEntryInput, "pos", "pos", "float3", "", "", "POSITION"},
                           {kEntryConstantLocal, "wvp", "g_wvp", "float4x4"},
                           {kEntryOutput, "hPos", "hPos", "float4", "", "", "POSITION"}},
                          "void Transform( float3 p, float4x4 m, out float4 h ) { h = mul( float4( p, 1.0f ), m ); }"},
                         {});
}
inline std::vector<uint8_t> TextureFragment() {
    return FragmentImage({"",
                          {{kEntryInput, "uv", "uv", "float2", "", "", "TEXCOORD0", 0},
                           {kEntryOutput, "uv", "texCoord0", "float2", "", "", "", 0}}},
                         {"Texture",
                          {{kEntryConstant, "s_diffuseMapSampler", "s_diffuseMapSampler", "sampler2D", "", "", "", 0},
                           {kEntryInput, "uv", "texCoord0", "float2"},
                           {kEntryLocal, "colour", "", "float4", "", " = float4( 1.0f, 1.0f, 1.0f, 1.0f )"}},
                          "void Texture( float2 uv, inout float4 c ) { c *= tex2D( s_diffuseMapSampler, uv ); }"});
}
inline std::vector<uint8_t> VertexColourFragment() {
    return FragmentImage({"",
                          {{kEntryInput, "vcol", "colour", "float4", "", "", "COLOR0", 0},
                           {kEntryOutput, "vcol", "vertexColour", "float4", "", "", "", 0}}},
                         {"Tint",
                          {{kEntryConstant, "g_diffuseColour", "g_diffuseColour", "float4", "", "", "", 0},
                           {kEntryInput, "vcol", "vertexColour", "float4"},
                           {kEntryLocal, "colour", "", "float4", "", " = float4( 1.0f, 1.0f, 1.0f, 1.0f )"}},
                          "void Tint( float4 v, inout float4 c ) { c *= v * g_diffuseColour; }"});
}
inline std::vector<uint8_t> WriteFragment() {
    return FragmentImage({}, {"Write",
                              {{kEntryLocal, "colour", "", "float4", "", " = float4( 1.0f, 1.0f, 1.0f, 1.0f )", "", 0},
                               {kEntryOutput, "colour", "colour", "float4", "", "", "COLOR0"}},
                              "void Write( inout float4 c ) { c = saturate( c ); }"});
}
// Pixel source that does not compile.
inline std::vector<uint8_t> BrokenPixelFragment() {
    return FragmentImage({}, {"Broken", {{kEntryLocal, "colour", "", "float4", "", " = float4( 1.0f, 1.0f, 1.0f, 1.0f )"}},
                              "void Broken( inout float4 c ) { c = undefined_thing; }"});
}
inline std::vector<uint8_t> BrokenVertexFragment() {
    return FragmentImage({"BrokenVS", {{kEntryLocal, "p", "", "float4", "", " = float4( 0, 0, 0, 1 )"}},
                          "void BrokenVS( inout float4 p ) { p = not_declared; }"},
                         {});
}

class ShaderBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("qentara_shader_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "fragments" / "windows");
        ASSERT_NE(getcwd(m_cwd, sizeof m_cwd), nullptr);
        ASSERT_EQ(chdir(m_dir.c_str()), 0);  // the caches and error dumps live in the working folder
        SetDataRoot(m_dir.string().c_str());
        ASSERT_EQ(InitRenderer(SmallRendererSettings()), 1);
        ASSERT_EQ(KLTextureManager::CreateDefaultTextures(), 1);
        KLShaderBuilder::Shutdown();
    }
    void TearDown() override {
        ShaderLookupModeFlag = 1;
        ShutdownRenderer();
        SetDataRoot("");
        EXPECT_EQ(chdir(m_cwd), 0);
        std::filesystem::remove_all(m_dir);
    }
    void WriteFragmentFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteBytes(m_dir / "fragments" / "windows" / name, bytes);
    }
    static void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
        std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static std::string ReadText(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void WriteWorkingSet() {
        WriteFragmentFile("pos.frg", PositionFragment());
        WriteFragmentFile("tex.frg", TextureFragment());
        WriteFragmentFile("vcol.frg", VertexColourFragment());
        WriteFragmentFile("write.frg", WriteFragment());
    }
    static ShaderKey Key(std::initializer_list<const char*> fragments) {
        ShaderKey key;
        for (const char* f : fragments) key.AddFeature(uint32_t(KLShaderBuilder::LoadFragment(f)));
        return key;
    }

    std::filesystem::path m_dir;
    char m_cwd[4096] = {};
};
