// The tools' command lines: "--help" prints the usage and ends with 0; a bad argument is refused with a message
// that names it, and a usage error ends with 2.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/support/regression_inputs.h"

namespace {

struct ToolRun {
    int status;
    std::string out, err;
};

class ToolArguments : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qentara_toolargs_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    ToolRun Run(const std::string& tool, const std::string& args) {
        const std::string cmd = "cd '" + m_dir + "' && '" + tool + "' " + args + " >out.txt 2>err.txt </dev/null";
        const int raw = std::system(cmd.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(m_dir + "/out.txt"), Slurp(m_dir + "/err.txt")};
    }
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(m_dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 std::streamsize(bytes.size()));
    }

    std::string m_dir;
};

const char* const kTools[] = {QENTARA_PACK_TOOL, QENTARA_MAP_TOOL,  QENTARA_FRAG_TOOL,  QENTARA_DXV_TOOL,
                              QENTARA_MODEL_TOOL, QENTARA_SOUND_TOOL, QENTARA_FONT_TOOL, QENTARA_SCENE_TOOL,
                              QENTARA_PACKFILE_TOOL, QENTARA_ANIM_TOOL, QENTARA_MOVIE_TOOL};

}  // namespace

TEST_F(ToolArguments, HelpPrintsTheUsageAndEndsWithZero) {
    for (const char* tool : kTools) {
        for (const char* help : {"--help", "-h"}) {
            const ToolRun r = Run(tool, help);
            EXPECT_EQ(r.status, 0) << tool << " " << help << "\n" << r.err;
            EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << tool << " " << help << "\n" << r.out;
            EXPECT_TRUE(r.err.empty()) << tool << " " << help << "\n" << r.err;
        }
        const ToolRun none = Run(tool, "");
        EXPECT_EQ(none.status, 2) << tool;
        EXPECT_NE(none.err.find("usage: "), std::string::npos) << tool << "\n" << none.err;
    }
}

TEST_F(ToolArguments, BadArgumentsAreNamed) {
    struct Case {
        const char* tool;
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        {QENTARA_DXV_TOOL, "solid a.dxv 64 64 4 24 FF2040", "AARRGGBB \"FF2040\" is not a colour AARRGGBB"},
        {QENTARA_DXV_TOOL, "solid a.dxv 64 64 4 24 red", "AARRGGBB \"red\" is not a colour"},
        {QENTARA_DXV_TOOL, "solid a.dxv 6x 64 4 24 FF2040C0", "W \"6x\" is not a whole number from 4 to 4096"},
        {QENTARA_DXV_TOOL, "pattern a.dxv 64 2 4 24", "H \"2\" is not a whole number from 4 to 4096"},
        {QENTARA_DXV_TOOL, "pattern a.dxv 64 64 0 24", "FRAMES \"0\" is not a whole number"},
        {QENTARA_DXV_TOOL, "pattern a.dxv 64 64 4 1000", "FPS \"1000\" is not a whole number from 2 to 240"},
        {QENTARA_DXV_TOOL, "pattern a.dxv 64 64 4", "pattern takes 5 arguments, 4 given"},
        {QENTARA_DXV_TOOL, "pattern a.dxv 64 64 4 24 --dxt3", "unknown option --dxt3"},
        {QENTARA_DXV_TOOL, "index a.dat demo_bars", "\"demo_bars\" is not NAME=FILE"},
        {QENTARA_MODEL_TOOL, "box a.ngm --form cube", "form \"cube\" is not one of packed, skinned, plain and split"},
        {QENTARA_MODEL_TOOL, "box a.ngm --size 10 x 10", "Y \"x\" is not a number"},
        {QENTARA_MODEL_TOOL, "box a.ngm --size 10 10", "--size needs X Y Z"},
        {QENTARA_MODEL_TOOL, "box a.ngm --tint 255 300 0", "G \"300\" is not a whole number from 0 to 255"},
        {QENTARA_MODEL_TOOL, "box a.ngm --bones many", "N \"many\" is not a whole number from 0 to 256"},
        {QENTARA_MODEL_TOOL, "box a.ngm --shiny", "unknown option --shiny"},
        {QENTARA_MODEL_TOOL, "texture a.p32 64 64 FF0000FF blue", "AARRGGBB \"blue\" is not a colour"},
        {QENTARA_MODEL_TOOL, "texture a.p32 0 64 FF0000FF FF00FF00", "W \"0\" is not a whole number from 1 to 4096"},
        {QENTARA_SOUND_TOOL, "bank a.mdw speech.wav", "a sound is tone:HZ:SECONDS[:loop], stereo:HZ:SECONDS, "
                                                      "noise:SECONDS or wav:FILE; for this file write wav:speech.wav"},
        {QENTARA_SOUND_TOOL, "bank a.mdw tone:440", "sound \"tone:440\" is not tone:HZ:SECONDS[:loop]"},
        {QENTARA_SOUND_TOOL, "bank a.mdw tone:high:1", "HZ \"high\" is not a number"},
        {QENTARA_SOUND_TOOL, "bank a.mdw noise:0", "SECONDS \"0\" is not a number from 0.01 to 600"},
        {QENTARA_SOUND_TOOL, "stream a.xma mp3 tone:440:1", "coding \"mp3\" is not pcm or adpcm"},
        {QENTARA_PACK_TOOL, "create a.dat", "create a.dat: no FILE or @LIST to pack"},
        {QENTARA_PACK_TOOL, "create a.dat --root", "--root needs a folder DIR"},
        {QENTARA_PACK_TOOL, "create a.dat --fast x", "unknown option --fast"},
        {QENTARA_PACK_TOOL, "asset a.dat mesh m x.ngm", "entry kind \"mesh\" is not model, skeleton or animation"},
        {QENTARA_PACK_TOOL, "frobnicate", "unknown command frobnicate"},
        {QENTARA_SCENE_TOOL, "ght a.ght 99", "VERSION \"99\" is not a whole number from 1 to 11"},
        {QENTARA_SCENE_TOOL, "ght a.ght 0", "VERSION \"0\" is not a whole number from 1 to 11"},
        {QENTARA_SCENE_TOOL, "ght a.ght 9 40", "MATERIALS \"40\" is not a whole number from 1 to 31"},
        {QENTARA_FONT_TOOL, "bake font.ttf out debug --pixels 200", "--pixels \"200\" is not a whole number from 6 to 96"},
        {QENTARA_FONT_TOOL, "bake font.ttf out debug --size 20", "unknown argument --size"},
        {QENTARA_ANIM_TOOL, "demo out --kind 3", "--kind 3 is not 2, 4, 5 or 6"},
        {QENTARA_ANIM_TOOL, "demo out --end soon", "--end \"soon\" is not a number"},
        {QENTARA_MAP_TOOL, "nonsense a.dat", "unknown command nonsense"},
    };
    for (const Case& c : cases) {
        const ToolRun r = Run(c.tool, c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    }
    // Nothing was written for a refused command.
    for (const char* name : {"a.dxv", "a.ngm", "a.p32", "a.mdw", "a.xma", "a.dat", "a.ght"})
        EXPECT_FALSE(std::filesystem::exists(m_dir + "/" + name)) << name;
}

// Arguments that were refused only because of an argument-count test, and values at the ends of their ranges.
TEST_F(ToolArguments, GoodArgumentsAreTaken) {
    const std::pair<const char*, const char*> cases[] = {
        {QENTARA_DXV_TOOL, "solid s.dxv 64 32 3 24 FF2040C0"},
        {QENTARA_DXV_TOOL, "solid s5.dxv 4 4 1 2 00000000 --dxt5"},
        {QENTARA_DXV_TOOL, "pattern p.dxv 64 32 3 240"},
        {QENTARA_DXV_TOOL, "pattern --dxt5 p5.dxv 64 32 3 24"},
        {QENTARA_MODEL_TOOL, "box b.xbm --form plain --size 10 20.5 30 --tint 0 128 255 --strip"},
        {QENTARA_MODEL_TOOL, "texture t.p32 16 16 FF0000FF ff00ff00 4"},
        {QENTARA_SOUND_TOOL, "bank b.mdw tone:440:0.1:loop stereo:220:0.1 noise:0.01"},
        {QENTARA_SCENE_TOOL, "ght g1.ght 1"},
        {QENTARA_SCENE_TOOL, "ght g11.ght 11 31 2.5"},
    };
    for (const auto& [tool, args] : cases) {
        const ToolRun r = Run(tool, args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    }
    for (const char* name : {"s.dxv", "s5.dxv", "p.dxv", "p5.dxv", "b.xbm", "t.p32", "b.mdw", "g1.ght", "g11.ght"})
        EXPECT_TRUE(std::filesystem::exists(m_dir + "/" + name)) << name;
}

// Files that are not fonts, or are cut short, are refused with one line and exit 1 (they once crashed the baker);
// a font bakes.
TEST_F(ToolArguments, FontBakerRefusesWhatIsNotATrueTypeFont) {
    WriteFile("text.ttf", RegressionInput("true_type", "not_a_font", 1));
    WriteFile("cut.ttf", RegressionInput("true_type", "dejavu_first_1024_bytes", 1));
    WriteFile("empty.ttf", {});
    for (const char* font : {"text.ttf", "cut.ttf", "empty.ttf"}) {
        const ToolRun r = Run(QENTARA_FONT_TOOL, std::string("bake ") + font + " out debug");
        EXPECT_EQ(r.status, 1) << font;
        EXPECT_EQ(r.err, std::string("qentara-font: ") + font + ": not a TrueType font\n") << font;
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/out/debug.fnt"));
    const ToolRun missing = Run(QENTARA_FONT_TOOL, "bake none.ttf out debug");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read none.ttf"), std::string::npos) << missing.err;
}
