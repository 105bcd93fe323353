#include "player_fixture.h"
#include "vantalib/script/interpreter.h"

#include "app/core/byte_io.h"
#include "app/core/console_handler.h"
#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "game/game_flow.h"
#include "vantalib/host/game_movie_host.h"
#include "vantalib/host/movie_host.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

using namespace player_test;

namespace {

class HostMovie : public PlayerFixture {
protected:
    static std::string DemoDescription() {
        std::ifstream f(QENTARA_DEMO_MOVIE);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

const char* const kFourFrames = "movie 320 240 rate 30\nsprite 1\nend\nplace 1 depth 1 name a\nshow\nshow\nshow\nshow\n";

}  // namespace

TEST_F(HostMovie, LoadsTheDataBlockAdvancesInStepsAndDraws) {
    const std::vector<uint8_t> movie = Compile(kFourFrames);
    ByteWriter w;
    w.U32(2);  // images by id
    w.U32(uint32_t(movie.size()));
    w.Bytes(movie.data(), movie.size());
    w.U32(2);
    for (uint32_t id : {7u, 9u}) {
        w.U32(id);
        w.U32(3);
        w.Bytes("abc", 3);
    }
    CHostMovie host;
    ASSERT_EQ(host.Load("flash\\test", w.Bytes().data(), w.Size(), 640, 480, 3), 1) << Joined();
    auto* renderer = dynamic_cast<CNullRenderer*>(host.GetRenderer());
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->TextureCount(), 2);
    EXPECT_EQ(host.GetRoot()->GetViewScale(), 2.0f);
    EXPECT_EQ(host.GetRoot()->GetLanguage(), 3);
    host.Update(0.11f);  // three periods in steps of at most 1/30 s: the load, then two frames
    EXPECT_EQ(host.GetRoot()->GetCurrentFrame(), 2);
    host.Display();
    EXPECT_EQ(renderer->DisplayedFrames(), 1u);
    host.Unload();
    EXPECT_FALSE(host.IsLoaded());
    EXPECT_EQ(GetCurrentRenderer(), nullptr);
    // Movies are silent: a sound that starts answers true and is never heard.
    CSilentSoundHandler sound;
    EXPECT_TRUE(sound.PlaySound(SoundId(&sound), false));
    EXPECT_EQ(sound.GetVolume(SoundId(&sound)), 0.0f);
}

TEST_F(HostMovie, RefusesCutBlocksAndDamagedMovies) {
    const std::vector<uint8_t> movie = Compile(kFourFrames);
    std::vector<uint8_t> block = MakeMovieBlock(movie.data(), movie.size());
    CHostMovie host;
    EXPECT_EQ(host.Load("cut", block.data(), 20, 640, 480, 0), 0);
    EXPECT_NE(Joined().find("shorter than its"), std::string::npos) << Joined();
    block[8 + 20] = 0xFF;  // the frame count
    block[8 + 23] = 0x7F;
    Messages().clear();
    EXPECT_EQ(host.Load("damaged", block.data(), block.size(), 640, 480, 0), 0);
    EXPECT_NE(Joined().find("movie damaged"), std::string::npos) << Joined();
    EXPECT_FALSE(host.IsLoaded());
}

TEST_F(HostMovie, DrawsThroughTheRendererTheFrontEndInstalls) {
    static int destroyed;
    destroyed = 0;
    MovieHostHooks.createRenderer = [] { return static_cast<CRenderer*>(new RecordingRenderer); };
    MovieHostHooks.destroyRenderer = [](CRenderer* r) {
        ++destroyed;
        delete r;
    };
    const std::vector<uint8_t> movie = Compile(kFourFrames);
    const std::vector<uint8_t> block = MakeMovieBlock(movie.data(), movie.size());
    {
        CHostMovie host;
        ASSERT_EQ(host.Load("hooked", block.data(), block.size(), 320, 240, 0), 1);
        host.Update(1.0f / 30.0f);
        host.Display();
        auto* r = dynamic_cast<RecordingRenderer*>(host.GetRenderer());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->calls.front(), "BeginDisplay 0 0 320 240 bg 0 0 0 255 frame 6400 4800");
    }
    EXPECT_EQ(destroyed, 1);
    MovieHostHooks = CMovieHostHooks{};
}

TEST_F(HostMovie, TheDemoMovieLoadsAndPlays) {
    const std::vector<uint8_t> movie = Compile(DemoDescription());
    const std::vector<uint8_t> block = MakeMovieBlock(movie.data(), movie.size());
    CHostMovie host;
    ASSERT_EQ(host.Load(kDemoMovieName, block.data(), block.size(), 1280, 720, 0), 1) << Joined();
    host.Update(2.0f);
    host.Display();
    CSpriteInstance* root = host.GetRoot()->GetRootSprite();
    EXPECT_NE(root->GetDisplayList().FindByName(CPooledString("hud")), nullptr);
    EXPECT_NE(host.GetRoot()->GetDefinition()->FindExport(CPooledString("hud")), nullptr);
    EXPECT_NE(host.GetRoot()->GetDefinition()->FindFrameLabel(CPooledString("alert")), -1);
}

TEST_F(HostMovie, TheGameLoadsDrawsAndUnloadsTheHostedMovie) {
    char tmpl[] = "/tmp/qentara_flash_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::filesystem::create_directories(dir + "/flash");
    const std::vector<uint8_t> movie = Compile(DemoDescription());
    const std::vector<uint8_t> block = MakeMovieBlock(movie.data(), movie.size());
    std::ofstream(dir + "/flash/hud_demo", std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    SetDataRoot(dir.c_str());
    ASSERT_EQ(InstallMovieHost(), 1);
    ASSERT_NE(EngineHooks.renderHud, nullptr);
    ScriptHooks = CScriptHooks{RunActionBufferHook, CallFunctionHook};  // the game's interpreter
    RunGameFlowSteps(kStepsGameInit);
    EXPECT_TRUE(HostedMovie().IsLoaded()) << Joined();
    EXPECT_NE(Joined().find("loaded: 2 frames at 30 per second; 3 shapes, 1 morphs, 1 fonts (16 glyphs), 1 texts, "
                            "1 edit texts, 1 buttons"),
              std::string::npos)
        << Joined();
    HostedMovie().Update(0.1f);
    EngineHooks.renderHud();
    EXPECT_NE(Joined().find(" triangle lists ("), std::string::npos) << "the first frame that drew: " << Joined();
    Messages().clear();
    EXPECT_EQ(RunConsoleLine(0, "qenta.flashinfo"), 1);
    EXPECT_NE(Joined().find("flash: \"flash\\hud_demo\" frame 2 of 2, 2 characters at the root, 1 frames displayed"),
              std::string::npos)
        << Joined();
    // Two frames: the root loads, then the panel, whose script starts the count in the field bound to it.
    EXPECT_NE(Joined().find("flash: edit text \"ticks\": \"0\""), std::string::npos) << Joined();
    EXPECT_NE(Joined().find("triangle lists drawn"), std::string::npos) << Joined();
    RunGameFlowSteps(kStepsGameShutdown);
    EXPECT_FALSE(HostedMovie().IsLoaded());
    UninstallMovieHost();
    EXPECT_EQ(EngineHooks.renderHud, nullptr);
    SetDataRoot("");
    std::filesystem::remove_all(dir);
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
    EXPECT_NE(out.find("characters: 3 shapes, 1 morphs, 1 fonts (16 glyphs), 1 texts, 1 edit texts, 1 buttons"),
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
