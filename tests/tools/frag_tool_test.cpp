#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "app/core/byte_io.h"
#include "app/core/file_layer.h"
#include "platform/gfx/gfx_device.h"
#include "render/device_user.h"
#include "render/shader/fragments.h"
#include "render/shader/hlsl_generator.h"
#include "render/shader/shader_builder.h"

namespace {

namespace fs = std::filesystem;

class FragTool : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qentara_fragtool_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Failing sources are dumped into the working folder.
        ASSERT_NE(getcwd(m_cwd, sizeof m_cwd), nullptr);
        ASSERT_EQ(chdir(tmpl), 0);
    }
    void TearDown() override {
        KLShaderBuilder::Shutdown();
        SetDataRoot("");
        EXPECT_EQ(chdir(m_cwd), 0);
        fs::remove_all(dir);
    }
    int Run(const std::string& args) {
        const std::string cmd = std::string("'") + QENTARA_FRAG_TOOL + "' " + args + " >'" + dir + "/out.txt' 2>'" + dir + "/err.txt'";
        const int raw = std::system(cmd.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Write(const std::string& rel, const std::string& text) {
        const fs::path p = dir + "/" + rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string dir;
    char m_cwd[4096] = {};
};

// The project's fragment set builds, reads back with the engine's reader, and every shader the renderer makes
// from it compiles for real with the stand-in compiler.
TEST_F(FragTool, ShippedFragmentSetBuildsAndEveryShaderCompiles) {
    const std::string out = dir + "/data/fragments/windows";
    ASSERT_EQ(Run("-o '" + out + "' '" + QENTARA_FRAGMENT_SOURCES + "'"), 0) << Slurp(dir + "/err.txt");
    SetDataRoot((dir + "/data").c_str());

    GfxSystem* system = GfxCreateNullSystem();
    GfxPresentParameters pp;
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 64;
    GfxDevice* device = nullptr;
    ASSERT_EQ(system->CreateDevice(0, kGfxDevTypeHal, nullptr, 0, &pp, &device), kGfxOk);
    MainDevice.device = device;

    ASSERT_EQ(KLShaderBuilder::LoadVertexHeader("vertex_fragments_h.fx"), 1);
    ASSERT_EQ(KLShaderBuilder::LoadPixelHeader("pixel_fragments_h.fx"), 1);
    const int omniLights = KLShaderBuilder::GetDefineId("_NumOmniLights");
    struct Case {
        std::vector<const char*> fragments;
        int omni;
        bool (*check)(const KLCompiledShader&);
    };
    auto textured = [](const KLCompiledShader& s) { return s.pixelConstants.IsPresent(kConstDiffuseMapSampler) == 1; };
    auto transformed = [](const KLCompiledShader& s) { return s.vertexConstants.IsPresent(kConstWvp) == 1; };
    auto any = [](const KLCompiledShader&) { return true; };
    const Case cases[] = {
        {{"sprite.frg"}, -1, textured},
        {{"sprite_clipalphaedge.frg"}, -1, [](const KLCompiledShader& s) { return s.pixelConstants.IsPresent(kConstTexelDimensions) == 1; }},
        {{"sprite3D.frg"}, -1, transformed},
        {{"sprite3D_materialColour.frg"}, -1, [](const KLCompiledShader& s) { return s.pixelConstants.IsPresent(kConstDiffuseColour) == 1; }},
        {{"GlassDamageSprite.frg"}, -1, [](const KLCompiledShader& s) { return s.pixelConstants.IsPresent(kConstGlassCrackData) == 1; }},
        {{"pointsprite.frg"}, -1, transformed},
        {{"depthrestore.frg"}, -1, any},
        {{"null.frg"}, -1, transformed},
        {{"black.frg"}, -1, transformed},
        {{"fullscreen_basic.frg"}, -1, any},
        {{"position_transform.frg", "vertex_colour.frg", "write_colour.frg"}, -1, transformed},
        {{"position_transform.frg", "debug.frg", "write_colour.frg"}, -1, [](const KLCompiledShader& s) { return s.pixelConstants.IsPresent(kConstDiffuseColour) == 1; }},
        {{"position_transform.frg", "diffuse_map.frg", "write_colour.frg"}, -1, textured},
        {{"position_transform.frg", "diffuse_map.frg", "vertex_colour.frg", "write_colour.frg"}, -1, textured},
        {{"position_transform.frg", "normal_thru.frg", "diffuse_map.frg", "omnilight.frg", "write_colour.frg"}, 0, textured},
        {{"position_transform.frg", "normal_thru.frg", "diffuse_map.frg", "npcoutline.frg", "write_colour.frg"}, -1,
         [](const KLCompiledShader& s) {
             return s.pixelConstants.IsPresent(GetShaderConstantId("g_vRimColour")) == 1 &&
                    s.pixelConstants.IsPresent(GetShaderConstantId("g_fNPCFallOff")) == 1;
         }},
        {{"position_transform.frg", "normal_thru.frg", "diffuse_map.frg", "omnilight.frg", "write_colour.frg"}, 4,
         [](const KLCompiledShader& s) { return s.pixelConstants.IsPresent(GetShaderConstantId("g_omniLights")) == 1; }},
        // A game model part with the dither fade, the water-power glow and the object flash, as the main view's
        // g-buffer pass and the water refraction (clipped against its mask) draw it.
        {{"position_transform.frg", "normal_thru.frg", "diffuse_map.frg", "clip_dither.frg", "water_power_glow.frg",
          "object_flash.frg", "ds_write_colour_pc.frg"},
         -1,
         [](const KLCompiledShader& s) {
             return s.pixelConstants.IsPresent(GetShaderConstantId("g_vDitherValues")) == 1 &&
                    s.pixelConstants.IsPresent(GetShaderConstantId("g_iProjMat")) == 1 &&
                    s.pixelConstants.IsPresent(GetShaderConstantId("g_WaterPowerGlowColour")) == 1 &&
                    s.pixelConstants.IsPresent(GetShaderConstantId("g_objectFlashParams")) == 1 &&
                    s.vertexConstants.IsPresent(GetShaderConstantId("g_mW")) == 1;
         }},
        // A wet part, a part under water levels and a part in the hero light, as the game model compiler makes them.
        {{"wetbump.frg", "position_transform.frg", "normal_thru.frg", "diffuse_map.frg", "ds_write_colour_pc.frg"},
         -1,
         [](const KLCompiledShader& s) {
             return s.pixelConstants.IsPresent(GetShaderConstantId("s_wetMapSampler")) == 1 &&
                    s.pixelConstants.IsPresent(GetShaderConstantId("g_vWetMapInfo")) == 1 &&
                    s.vertexConstants.IsPresent(GetShaderConstantId("g_vWetMapInfo")) == 1;
         }},
        {{"radial_wet_look.frg", "position_transform.frg", "normal_thru.frg", "diffuse_map.frg", "write_colour.frg"},
         -1,
         [](const KLCompiledShader& s) {
             return s.pixelConstants.IsPresent(GetShaderConstantId("g_fWetLevels")) == 1 &&
                    s.vertexConstants.IsPresent(GetShaderConstantId("g_vWetBounds")) == 1;
         }},
        {{"position_transform.frg", "normal_thru.frg", "diffuse_map.frg", "herolight.frg", "ds_write_colour_pc.frg"},
         -1,
         [](const KLCompiledShader& s) {
             return s.pixelConstants.IsPresent(GetShaderConstantId("g_circularLights")) == 1 &&
                    s.pixelConstants.IsPresent(GetShaderConstantId("g_rectangularLights")) == 1;
         }},
        {{"position_transform.frg", "normal_thru.frg", "diffuse_map.frg", "userDefClip.frg", "object_flash.frg",
          "zpassclip.frg", "write_colour.frg"},
         -1,
         [](const KLCompiledShader& s) {
             return s.pixelConstants.IsPresent(GetShaderConstantId("g_vUserDefClipPlane")) == 1 &&
                    s.pixelConstants.IsPresent(GetShaderConstantId("s_DepthBuffer")) == 1 &&
                    s.pixelConstants.IsPresent(GetShaderConstantId("g_objectFlashParams")) == 1;
         }},
    };
    for (const Case& c : cases) {
        ShaderKey key;
        std::string names;
        for (const char* f : c.fragments) {
            const int id = KLShaderBuilder::LoadFragment(f);
            ASSERT_GT(id, 0) << f;
            key.AddFeature(uint32_t(id));
            names += std::string(f) + " ";
        }
        if (c.omni >= 0) key.SetParam(omniLights, c.omni);
        KLCompiledShader* shader = KLShaderBuilder::FindOrCreateShader(key);
        ASSERT_NE(shader, nullptr);
        EXPECT_NE(shader->VertexShader(), nullptr) << names << "\n" << Slurp("vertex_shader.fx");
        EXPECT_EQ(shader->cacheFlag, 1) << names << "\n" << Slurp("pixel_shader.fx");
        EXPECT_TRUE(c.check(*shader)) << names;
    }
    KLShaderBuilder::Shutdown();
    MainDevice.device = nullptr;
    device->Release();
    system->Release();
}

TEST_F(FragTool, RefusesBadSourcesAndWritesNothingForThem) {
    std::string many = "vertex F\n";
    for (int i = 0; i < 33; ++i) many += "entry local l" + std::to_string(i) + " type=float arg\n";
    std::string longInclude(8192, 'x');
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"kind.frg.src", "vertex F\nentry sideways a type=float arg\n", "unknown entry kind"},
        {"many.frg.src", many, "more than 32 entries"},
        {"lastarg.frg.src", "pixel F\nentry local a type=float arg\nentry local b type=float\n", "last entry to be an argument"},
        {"notype.frg.src", "pixel F\nentry local a arg\n", "without type="},
        {"open.frg.src", "pixel F\nsource\nvoid F() {}\n", "source without end"},
        {"quote.frg.src", "description \"open\n", "unclosed quote"},
        {"big_h.fx", longInclude, "longer than 8191"},
    };
    for (const Case& c : cases) {
        Write("src/" + std::string(c.name), c.text);
        EXPECT_EQ(Run("-o '" + dir + "/out' '" + dir + "/src/" + c.name + "'"), 1) << c.name;
        EXPECT_NE(Slurp(dir + "/err.txt").find(c.message), std::string::npos) << c.name << ": " << Slurp(dir + "/err.txt");
        EXPECT_TRUE(fs::is_empty(dir + "/out")) << c.name;
    }
    EXPECT_EQ(Run("-o '" + dir + "/out'"), 2);
}

TEST_F(FragTool, WritesTheBinaryLayoutTheBuilderReads) {
    Write("src/one.frg.src",
          "# a comment\n"
          "description \"One \\\"quoted\\\" piece\"\n"
          "pixel Shade\n"
          "entry constant g_x type=float4 size=4 semantic=register(c3)\n"
          "entry local c type=float4 suffix=\" = float4( 0, 0, 0, 0 )\" arg\n"
          "source\n"
          "void Shade( inout float4 c ) { c = g_x[ 0 ]; }\n"
          "end\n");
    ASSERT_EQ(Run("-o '" + dir + "/out' '" + dir + "/src'"), 0) << Slurp(dir + "/err.txt");
    const std::string bytes = Slurp(dir + "/out/one.frg");
    KLShaderFragment f;
    ByteReader r(bytes.data(), bytes.size());
    ASSERT_TRUE(f.Parse("one.frg", r, 7));
    EXPECT_EQ(r.Pos(), bytes.size());
    EXPECT_STREQ(f.description, "One \"quoted\" piece");
    EXPECT_EQ(f.vertex.entryCount, 0);
    EXPECT_STREQ(f.vertex.functionName, "");
    EXPECT_STREQ(f.pixel.functionName, "Shade");
    ASSERT_EQ(f.pixel.entryCount, 2);
    const KLShaderFragmentEntry& g = f.pixel.entries[0];
    EXPECT_EQ(g.kind, kEntryConstant);
    EXPECT_STREQ(g.interfaceName, "g_x");
    EXPECT_STREQ(g.arraySize, "4");
    EXPECT_STREQ(g.semantic, "register(c3)");
    EXPECT_EQ(g.argument, 0);
    const KLShaderFragmentEntry& c = f.pixel.entries[1];
    EXPECT_EQ(c.kind, kEntryLocal);
    EXPECT_STREQ(c.interfaceName, "");
    EXPECT_STREQ(c.suffix, " = float4( 0, 0, 0, 0 )");
    EXPECT_EQ(c.argument, 1);
    EXPECT_STREQ(f.pixel.sourceText, "void Shade( inout float4 c ) { c = g_x[ 0 ]; }\n");
}

}  // namespace
