#include "player_fixture.h"
#include "vantalib/script/interpreter.h"

#include "app/core/byte_io.h"
#include "app/core/console_handler.h"
#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "game/game_flow.h"
#include "vantalib/host/movie_host.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/stream.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

using namespace player_test;

namespace {

class NullHost : public PlayerFixture {};

const char* const kFourFrames = "movie 320 240 rate 30\nsprite 1\nend\nplace 1 depth 1 name a\nshow\nshow\nshow\nshow\n";

}  // namespace

// The null renderer draws nothing but counts what a movie asks of it; movies of the player's tools are silent.
TEST_F(NullHost, TheNullRendererCountsAndTheSoundHandlerIsSilent) {
    CNullRenderer renderer;
    SetCurrentRenderer(&renderer);
    const std::vector<uint8_t> movie = Compile(kFourFrames);
    CRAMStream stream(movie.data(), uint32_t(movie.size()));
    CRef<CMovieDefinitionImpl> definition(CreateMovieDefinition(stream));
    ASSERT_TRUE(definition) << Joined();
    {
        CRef<CMovieRoot> root(definition->CreateInstance());
        ASSERT_TRUE(root);
        root->Advance(1.0f / 30.0f);
        root->Display();
        EXPECT_EQ(renderer.DisplayedFrames(), 1u);
    }
    SetCurrentRenderer(nullptr);
    CSilentSoundHandler sound;
    EXPECT_TRUE(sound.PlaySound(SoundId(&sound), false));
    EXPECT_EQ(sound.GetVolume(SoundId(&sound)), 0.0f);
}

namespace {

int RunTool(const std::string& args, std::string& out) {
    const std::string log = std::string(::testing::TempDir()) + "/movie_tool.log";
    const int status = std::system((std::string(QENTARA_MOVIE_TOOL) + " " + args + " >" + log + " 2>&1").c_str());
    std::ifstream f(log);
    out.assign(std::istreambuf_iterator<char>(f), {});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(MovieTool, BuildsReadsBackAndReportsFaults) {
    const std::string dir = ::testing::TempDir();
    std::string out;
    ASSERT_EQ(RunTool(std::string("build ") + QENTARA_DEMO_MOVIE + " " + dir + "/demo.mv", out), 0) << out;
    EXPECT_EQ(RunTool("info " + dir + "/demo.mv", out), 0) << out;
    EXPECT_NE(out.find("frames 2 (2 closed)"), std::string::npos) << out;
    EXPECT_NE(out.find("stage 1280x720 pixels, 30 frames per second, version 7"), std::string::npos) << out;
    // The HUD movie's edit texts: ticks, last call, subtitle, hint, button bar, marker distance, door notice, the
    // device markers' text; its shapes: the panels, the bar, the map and its window, the arrow, six device icons.
    EXPECT_NE(out.find("characters: 12 shapes, 1 morphs, 1 fonts (70 glyphs), 1 texts, 8 edit texts, 1 buttons, 1 bitmaps"),
              std::string::npos)
        << out;
    ASSERT_EQ(RunTool(std::string("build ") + QENTARA_DEMO_MOVIE + " " + dir + "/demo.block --block", out), 0) << out;
    EXPECT_EQ(RunTool("info " + dir + "/demo.block --block", out), 0) << out;
    // The block carries the font's page and the bar's gradient after the movie.
    EXPECT_GT(std::filesystem::file_size(dir + "/demo.block"), std::filesystem::file_size(dir + "/demo.mv") + 512 * 256 * 4);

    std::ofstream(dir + "/bad.txt") << "movie 10 10\nplace 1 depth\n";
    EXPECT_EQ(RunTool("build " + dir + "/bad.txt " + dir + "/bad.mv", out), 1);
    EXPECT_NE(out.find("line 2:"), std::string::npos) << out;
    std::ofstream(dir + "/undefined.txt") << "movie 10 10\nplace 4 depth 1\nshow\n";
    ASSERT_EQ(RunTool("build " + dir + "/undefined.txt " + dir + "/undefined.mv", out), 0) << out;
    EXPECT_EQ(RunTool("info " + dir + "/undefined.mv", out), 1);
    EXPECT_NE(out.find("movie damaged"), std::string::npos) << out;
    EXPECT_EQ(RunTool("frobnicate", out), 2);
}
