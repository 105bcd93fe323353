#include "flash_fixture.h"

#include "app/core/engine_locks.h"
#include "script/game_func_registry.h"
#include "script/lua_manager.h"
#include "tests/support/regression_inputs.h"
#include "tools/qentara-movie/movie_builder.h"
#include "vantalib/characters/bitmap.h"
#include "vantalib/movie/sprite_instance.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

using namespace flash_test;

namespace {

class FlashHolder : public FlashFixture {
protected:
    // A holder with its renderer and the call movie loaded from its pack.
    void LoadCallMovie(FlashMovie& movie, const char* name = "flash\\calls") {
        WriteMovie(name, kCallMovie);
        ASSERT_EQ(movie.CreateRenderer(false, 640, 480), 1);
        ASSERT_EQ(movie.LoadFile(name), 1) << Joined();
        ASSERT_TRUE(movie.HasRoot()) << Joined();
    }
    // A data movie's pack written and loaded into a holder, one frame advanced; and the game's marker call on it.
    void LoadDataMovie(FlashMovie& holder, const std::string& name, int32_t kind) {
        ASSERT_NO_FATAL_FAILURE(WriteDataPack(name, kind, false));
        ASSERT_EQ(holder.CreateRenderer(false, 640, 480), 1);
        ASSERT_EQ(holder.LoadFile(("flash\\" + name).c_str()), 1) << Joined();
        holder.Update(1.5f);
    }
    static void SendWaypoint(FlashMovie& holder, float x, float y, const char* text, int32_t edge) {
        ScriptValueBlock args;
        args.Clear();
        args.AddFloat(x);
        args.AddFloat(y);
        args.AddString(text);
        args.AddInt(edge);
        args.AddInt(0);
        holder.CallFunction(nullptr, "ffsii", nullptr, "SetWaypointPos", &args, nullptr);
        holder.Update(1.5f);
    }
    // The data's HUD movie compiled from data/flash and written as its pack, with its images when asked.
    void WriteDataHudPack(bool images) { WriteDataPack("hud_fullscreen", 2, images); }
    // A movie of data/flash compiled and written as the pack "flash\\NAME.lpkPC" of a kind.
    void WriteDataPack(const std::string& name, int32_t kind, bool images) {
        std::ifstream f(std::string(QENTARA_SOURCE_DIR) + "/data/flash/" + name + ".txt");
        const std::string text((std::istreambuf_iterator<char>(f)), {});
        qentara_movie::MovieBuild build;
        std::string error;
        ASSERT_TRUE(qentara_movie::CompileMovie(text, QENTARA_SOURCE_DIR "/data/flash", build, error)) << error;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
        for (size_t i = 0; images && i < build.images.size(); ++i) records.emplace_back(uint32_t(i), build.images[i]);
        WriteFile("flash\\" + name + ".lpkPC", MakePack(build.movie, kind, records));
    }
};

}  // namespace

TEST_F(FlashHolder, PackNamesAndMovieLanguagesFollowTheLanguageSetting) {
    const struct {
        const char* movie;
        int32_t setting;
        const char* file;
        int32_t language;
    } cases[] = {
        {"flash\\mainmenu", 7, "flash\\mainmenu_CHT.lpkPC", 7}, {"flash\\mainmenu", 9, "flash\\mainmenu.lpkPC", 0},
        {"flash\\mainmenu", 0, "flash\\mainmenu.lpkPC", 0},      {"flash\\hud_fullscreen", 1, "flash\\hud_fullscreen_FR.lpkPC", 3},
        {"flash\\a.b.swf", 3, "flash\\a.b_DE.lpkPC", 2},         {"flash\\m", 5, "flash\\m_JP.lpkPC", 1},
        {"flash\\m", -1, "flash\\m.lpkPC", 0},
    };
    for (const auto& c : cases) {
        char file[64];
        ASSERT_EQ(FlashPackFileName(c.movie, c.setting, file, sizeof file), 1);
        EXPECT_STREQ(file, c.file) << c.movie << " " << c.setting;
        EXPECT_EQ(FlashMovieLanguage(c.setting), c.language) << c.setting;
    }
    char tiny[8];
    EXPECT_EQ(FlashPackFileName("flash\\mainmenu", 0, tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "");
    // The root gets the movie language of the pack it was read from.
    for (const auto& [setting, file, language] :
         {std::tuple{7, "flash\\mainmenu_CHT", 7}, std::tuple{9, "flash\\mainmenu", 0}}) {
        WriteMovie(file, kCallMovie);
        s_language = setting;
        FlashMovie movie;
        ASSERT_EQ(movie.CreateRenderer(false, 640, 480), 1);
        ASSERT_EQ(movie.LoadFile("flash\\mainmenu"), 1) << setting;
        EXPECT_EQ(movie.GetMovieLanguage(), language);
        EXPECT_EQ(movie.GetRoot()->GetLanguage(), language);
        std::filesystem::remove(m_dir + "/" + std::string(file).replace(5, 1, "/") + ".lpkPC");
    }
    FlashMovie missing;
    EXPECT_EQ(missing.LoadFile("flash\\nothing"), 0);
}

// A language pack's movie whose stage (its frame rectangle) is no finite size a pixel count can hold is refused
// with the reader's message: the stage's pixel size and the pointer's place on it are integers.
TEST_F(FlashHolder, AMovieWhoseStageIsNoUsableSizeIsRefused) {
    for (const char* name : {"frame_nan", "frame_infinite", "frame_past_int"}) {
        const std::vector<uint8_t> pack = RegressionInput("language_pack", name, 1);
        ASSERT_FALSE(pack.empty()) << name;
        FlashMovie holder;
        ASSERT_EQ(holder.CreateRenderer(false, 640, 480), 1);
        holder.PackData() = pack;
        Messages().clear();
        holder.Load();
        EXPECT_FALSE(holder.HasRoot()) << name << ": the pack is read, its movie refused";
        EXPECT_NE(Joined().find("the frame rectangle is not finite"), std::string::npos) << name << ": " << Joined();
        holder.SetMouse(0.5f, 0.5f, 0);
        EXPECT_EQ(holder.GetMovieWidth(), 0) << name;
    }
}

TEST_F(FlashHolder, DamagedPacksFailToLoadWithAMessage) {
    const std::vector<uint8_t> movie = Compile(kCallMovie);
    const std::vector<uint8_t> good = MakePack(movie, 2, {{0x4D415031u, {1, 2, 3}}});
    struct Case {
        const char* what;
        size_t offset;  // the word overwritten
        uint32_t value;
        size_t cut;     // bytes kept (0 all)
    };
    const size_t records = 8 + movie.size();
    const Case cases[] = {
        {"movie length past the end", 4, uint32_t(movie.size() + 1), 0},
        {"negative movie length", 4, 0x80000000u, 0},
        {"record count past the end", records, 0x40000000u, 0},
        {"record length past the end", records + 8, 4, 0},
        {"negative record length", records + 8, 0xFFFFFFFFu, 0},
        {"cut inside the records", 0, 0, records + 6},
        {"cut before the record count", 0, 0, records + 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> pack = good;
        if (c.cut) pack.resize(c.cut);
        else std::memcpy(pack.data() + c.offset, &c.value, 4);
        FlashMovie holder;
        ASSERT_EQ(holder.CreateRenderer(false, 640, 480), 1);
        holder.PackData() = pack;
        Messages().clear();
        EXPECT_EQ(holder.Load(), 0) << c.what;
        EXPECT_FALSE(holder.HasRoot()) << c.what;
        EXPECT_NE(Joined().find("damaged pack"), std::string::npos) << c.what << ": " << Joined();
        EXPECT_EQ(holder.GetPackSize(), 0u) << c.what;
    }
    FlashMovie holder;
    ASSERT_EQ(holder.CreateRenderer(false, 640, 480), 1);
    holder.PackData() = good;
    EXPECT_EQ(holder.Load(), 1) << Joined();
    EXPECT_TRUE(holder.HasRoot());
    EXPECT_EQ(holder.GetPackKind(), 2);
    EXPECT_EQ(holder.Load(), 0) << "the pack is freed once parsed";
}

// Play holds the frame lock around the movie lock, and a renderer's textures are made and given back under the frame
// lock: a renderer's make, a pack's load and an unload outside a frame take the frame lock first, so while another
// thread holds it they wait without holding the movie lock.
TEST_F(FlashHolder, ARenderersMakeLoadAndUnloadWaitForTheFrameLockBeforeTheMovieLock) {
    WriteMovie("flash\\calls", kCallMovie);
    FlashMovie movie;
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"CreateRenderer", [&] { movie.CreateRenderer(false, 640, 480); }},
        {"LoadFile", [&] { movie.LoadFile("flash\\calls"); }},
        {"Unload", [&] { movie.Unload(); }},
    };
    for (const Case& c : cases) {
        std::atomic<bool> done{false};
        GlobalFrameLock.Enter();  // a frame on this thread
        std::thread other([&] {
            c.call();
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(done.load()) << c.what << " waits for the frame";
        const bool movieFree = FlashLock().TryEnter();
        if (movieFree) FlashLock().Leave();
        EXPECT_TRUE(movieFree) << c.what << " holds no movie lock meanwhile";
        GlobalFrameLock.Leave();
        other.join();
        EXPECT_TRUE(done.load()) << c.what;
    }
    EXPECT_FALSE(movie.HasRoot());
}

TEST_F(FlashHolder, AFullQueueRunsItsCommandsOnTheCallingThread) {
    FlashMovie loading;  // no root yet: its commands wait
    ASSERT_EQ(loading.CreateRenderer(false, 640, 480), 1);
    for (int i = 0; i < 64; ++i) loading.CallFunction(nullptr, "s", "", "f", nullptr, nullptr);
    EXPECT_EQ(loading.QueuedCommands(), 64u);
    std::thread other([&] { loading.QueuePlay(); });  // the 65th, from another thread
    other.join();
    EXPECT_EQ(loading.QueuedCommands(), 1u) << "the first 64 ran as no-ops; the 65th waits alone";
    EXPECT_EQ(loading.Update(1.0f), 1);
    EXPECT_EQ(loading.QueuedCommands(), 1u) << "an update without a root leaves the commands queued";

    FlashMovie movie;
    LoadCallMovie(movie);
    movie.Update(1.0f);  // the first frame defines the functions
    for (int i = 0; i < 70; ++i) {
        ScriptValueBlock args;
        args.Clear();
        args.AddString(("call " + std::to_string(i)).c_str());
        movie.CallFunction(nullptr, "s", nullptr, "f", &args, nullptr);
    }
    movie.Update(0.0f);
    EXPECT_EQ(movie.QueuedCommands(), 0u);
    // Every call ran once, in order.
    std::string order, expected;
    for (const std::string& m : Messages())
        if (m.find("f: call ") != std::string::npos) order += m.substr(m.find("call ") + 5, m.find('|') - m.find("call ") - 5) + ",";
    for (int i = 0; i < 70; ++i) expected += std::to_string(i) + ",";
    EXPECT_EQ(order, expected);
}

TEST_F(FlashHolder, UpdatesRunTheQueueAndAdvanceInFrames) {
    FlashMovie movie;
    LoadCallMovie(movie);
    CMovieRoot* root = movie.GetRoot();
    movie.Update(1.0f);  // the first frame runs its actions
    ASSERT_EQ(root->GetCurrentFrame(), 0);
    movie.QueueGotoFrame(3.0f);
    movie.QueueStop();
    movie.Update(0.0f);
    EXPECT_EQ(root->GetCurrentFrame(), 2) << "frames 0 runs the queue";
    EXPECT_EQ(root->GetPlayState(), kStopped);
    movie.QueueRestart();
    movie.QueuePlay();
    movie.Update(0.0f);
    EXPECT_EQ(root->GetCurrentFrame(), 0);
    const float before = root->GetElapsedTime();
    movie.QueueAdvance(0.05f);  // 1/30 s, then 1/60 s
    movie.Update(0.0f);
    EXPECT_NEAR(root->GetElapsedTime() - before, 0.05f, 1e-4f);
    movie.QueueAdvance(0.0f);
    movie.Update(0.0f);
    EXPECT_NEAR(root->GetElapsedTime() - before, 0.05f, 1e-4f) << "0 s advances nothing";
    const int32_t frame = root->GetCurrentFrame();
    movie.Update(1.0f);
    EXPECT_EQ(root->GetCurrentFrame(), frame + 1);
    EXPECT_NEAR(root->GetElapsedTime() - before, 0.05f + kFlashFrameSeconds, 1e-4f);
}

TEST_F(FlashHolder, CallsConvertArgumentsAndResultsByTheirLetters) {
    FlashMovie movie;
    LoadCallMovie(movie);
    movie.Update(1.0f);
    const struct {
        const char* types;
        std::vector<std::string> strings;
        const char* traced;
    } cases[] = {
        {"sib", {"one"}, "f: one|0|0"},
        {"sif", {"x"}, "f: x|0|0"},
        {"s", {}, "f: ||"},
        {"zs", {"skip", "two"}, "f: two||"},  // z is skipped and not counted
    };
    for (const auto& c : cases) {
        ScriptValueBlock args;
        args.Clear();
        for (const std::string& s : c.strings) args.AddString(s.c_str());
        Messages().clear();
        char result[4] = "?";
        ScriptValueBlock results;
        results.Clear();
        EXPECT_EQ(movie.CallFunction(result, c.types, nullptr, "f", &args, &results), 1) << c.types;
        EXPECT_NE(Joined().find(c.traced), std::string::npos) << c.types << ": " << Joined();
        EXPECT_STREQ(result, "") << "f returns nothing";
    }
    char result[4] = "?";
    ScriptValueBlock results;
    results.Clear();
    EXPECT_EQ(movie.CallFunction(result, "", "", "yes", nullptr, &results), 1);
    EXPECT_STREQ(result, "b");
    EXPECT_EQ(results.count, 1);
    EXPECT_EQ(results.GetInt(0), 1);
    // Names that are no function, targets that are no object, and movies without a root give 0.
    EXPECT_EQ(movie.CallFunction(result, "", "", "missing", nullptr, &results), 0);
    EXPECT_EQ(movie.CallFunction(result, "", "nowhere", "f", nullptr, &results), 0);
    FlashMovie empty;
    EXPECT_EQ(empty.CallFunction(result, "", "", "f", nullptr, &results), 0);
}

TEST_F(FlashHolder, TheCallBlockKeepsItsLayout) {
    ScriptValueBlock args;
    args.Clear();
    args.AddInt(5);
    FlashMovieCommand c;
    c.InitCallFunction(nullptr, "abc", "i", &args, nullptr);
    EXPECT_EQ(c.type, kFlashCall);
    // "" 4, "abc" 4, "i" 4, the block, "" 4, the block.
    EXPECT_EQ(c.size, 4u + 4u + 4u + 1064u + 4u + 1064u);
    EXPECT_EQ(std::memcmp(c.data + 4, "abc", 4), 0);
    EXPECT_EQ(std::memcmp(c.data + 12, &args, sizeof args), 0);
    EXPECT_EQ(std::memcmp(c.data + 12 + 1064 + 4, &args, sizeof args), 0);
    EXPECT_EQ(FlashPaddedLength("abcd"), 8u);
    EXPECT_EQ(FlashPaddedLength(nullptr), 4u);
    delete[] c.data;
}

// --- What the player's old single-movie host checked, on the game's holder --------------------------------------

// The pack's images become the renderer's textures in pack order, and the movie's bitmaps index them; the holder
// draws through the renderer the factory makes (for the holder's size), which the holder destroys with itself.
TEST_F(FlashHolder, PackImagesBecomeTexturesInPackOrderThroughTheFactorysRenderer) {
    const std::string dir = m_dir + "/images";
    std::filesystem::create_directories(dir);
    auto tga = [&](const char* name, uint16_t w, uint16_t h) {
        std::vector<uint8_t> b(18, 0);
        b[2] = 2;
        b[12] = uint8_t(w);
        b[14] = uint8_t(h);
        b[16] = 32;
        b.resize(b.size() + size_t(w) * h * 4, 0x7f);
        std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    };
    tga("a.tga", 2, 2);
    tga("b.tga", 3, 1);
    qentara_movie::MovieBuild build;
    std::string error;
    ASSERT_TRUE(qentara_movie::CompileMovie("movie 320 240 rate 30\nbitmap 1 image b.tga\nbitmap 2 image a.tga\nshow\nshow\n",
                                            dir, build, error))
        << error;
    ASSERT_EQ(build.images.size(), 2u);
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
    for (const std::vector<uint8_t>& image : build.images) records.emplace_back(0, image);
    const FlashRendererFactory saved = g_FlashRendererFactory;
    static RecordingRenderer* made;
    static int destroyed;
    made = nullptr;
    destroyed = 0;
    g_FlashRendererFactory.create = [](bool, int32_t, int32_t) -> CRenderer* { return made = new RecordingRenderer; };
    g_FlashRendererFactory.destroy = [](CRenderer* r) {
        ++destroyed;
        delete r;
    };
    {
        FlashMovie holder;
        ASSERT_EQ(holder.CreateRenderer(false, 640, 480), 1);
        holder.PackData() = MakePack(build.movie, 1, records);
        ASSERT_EQ(holder.Load(), 1) << Joined();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->calls, (std::vector<std::string>{"CreateBitmapTexture 30", "CreateBitmapTexture 34"}));
        auto* b1 = dynamic_cast<CDefineBitmap*>(holder.GetRoot()->GetDefinition()->GetBitmap(1));
        auto* b2 = dynamic_cast<CDefineBitmap*>(holder.GetRoot()->GetDefinition()->GetBitmap(2));
        ASSERT_TRUE(b1 && b2);
        EXPECT_EQ(b1->GetBitmapInfo()->textureIndex, 0);
        EXPECT_EQ(b1->GetBitmapInfo()->width, 3);
        EXPECT_EQ(b2->GetBitmapInfo()->textureIndex, 1);
        holder.Update(1.0f);
        made->calls.clear();
        holder.Display();
        ASSERT_FALSE(made->calls.empty());
        EXPECT_EQ(made->calls.front(), "BeginDisplay 0 0 640 480 bg 0 0 0 255 frame 6400 4800");
    }
    EXPECT_EQ(destroyed, 1);
    g_FlashRendererFactory = saved;
}

// The data's HUD movie loads into the holder, plays, and holds its named clip, its export and its label.
TEST_F(FlashHolder, TheDataHudMovieLoadsAndPlays) {
    ASSERT_NO_FATAL_FAILURE(WriteDataHudPack(true));
    FlashMovie holder;
    ASSERT_EQ(holder.CreateRenderer(false, 640, 480), 1);
    ASSERT_EQ(holder.LoadFile("flash\\hud_fullscreen"), 1) << Joined();
    ASSERT_TRUE(holder.HasRoot());
    holder.Update(2.0f);
    holder.Display();
    CSpriteInstance* root = holder.GetRoot()->GetRootSprite();
    EXPECT_NE(root->GetDisplayList().FindByName(CPooledString("hud")), nullptr);
    EXPECT_NE(holder.GetRoot()->GetDefinition()->FindExport(CPooledString("hud")), nullptr);
    EXPECT_NE(holder.GetRoot()->GetDefinition()->FindFrameLabel(CPooledString("alert")), -1);
    EXPECT_GT(holder.DrawnTriangleLists(), 0u);
}

namespace {

float g_health = 0.5f;
void HealthForTest(ScriptValueBlock&, ScriptValueBlock& results) { results.AddFloat(g_health); }

}  // namespace

// The data's HUD: the bar's width follows "script_GetHealth" (full while the name answers nothing), and its root
// function "SetCutsceneMode" hides the panel while a cut-scene plays.
TEST_F(FlashHolder, TheHudsBarFollowsTheHealthAndCutscenesHideThePanel) {
    ASSERT_NO_FATAL_FAILURE(WriteDataHudPack(false));
    GameFuncStandIns standIns;
    standIns.Free("script_GetHealth");
    FlashMovie holder;
    ASSERT_EQ(holder.CreateRenderer(false, 640, 480), 1);
    ASSERT_EQ(holder.LoadFile("flash\\hud_fullscreen"), 1) << Joined();
    auto scale = [&] { return ToPrintable(holder.GetRoot()->GetVariable("hud.health.bar._xscale")); };
    holder.Update(1.5f);
    holder.Update(1.5f);
    EXPECT_EQ(scale(), "100") << "no health function: a full bar";
    g_health = 0.5f;
    ASSERT_NE(standIns.Add("script_GetHealth", &GameFuncThunkOf<HealthForTest>, "v f", HealthForTest), nullptr);
    holder.Update(1.5f);
    EXPECT_EQ(scale(), "50");
    g_health = 0.25f;
    holder.Update(1.5f);
    EXPECT_EQ(scale(), "25");
    ScriptValueBlock args;
    args.Clear();
    args.AddInt(1);
    holder.CallFunction(nullptr, "b", nullptr, "SetCutsceneMode", &args, nullptr);
    holder.Update(1.5f);
    EXPECT_EQ(ToPrintable(holder.GetRoot()->GetVariable("hud._visible")), "false");
}

// The data's HUD draws the objective marker where "SetWaypointPos" puts it (x and y across the 1280 x 720 stage,
// y down), its arrow pointing down at a target in view and out past the edge it is pushed to, the distance under
// it; (-100, -100) hides it.
TEST_F(FlashHolder, TheHudsObjectiveMarkerSitsWhereTheGamePutsItAndPointsPastItsEdge) {
    FlashMovie holder;
    ASSERT_NO_FATAL_FAILURE(LoadDataMovie(holder, "hud_fullscreen", 2));
    auto get = [&](const char* path) { return ToPrintable(holder.GetRoot()->GetVariable(path)); };
    EXPECT_EQ(get("waypoint._visible"), "true");
    EXPECT_EQ(get("waypoint._x"), "-100") << "off the stage until the game places it";
    const struct {
        float x, y;
        const char* text;
        int32_t edge;
        const char* stageX;
        const char* stageY;
        float rotation;  // degrees, y down: 90 points down
        const char* visible;
    } kCases[] = {
        {0.0f, 0.0f, "12m", 0, "640", "360", 90.0f, "true"},      // in view: pointing down at it
        {-0.85f, 0.0f, " 3m", 1, "96", "360", 180.0f, "true"},    // the left edge: pointing left
        {0.85f, 0.5f, "40m", 2, "1184", "540", 0.0f, "true"},     // the right edge
        {0.25f, 0.8f, " 7m", 3, "800", "648", 90.0f, "true"},     // the bottom edge
        {0.0f, -0.85f, " 9m", 4, "640", "54", -90.0f, "true"},    // the top edge: pointing up
        {-100.0f, -100.0f, "", 0, "640", "54", -90.0f, "false"},  // hidden, where it was
    };
    for (const auto& c : kCases) {
        SendWaypoint(holder, c.x, c.y, c.text, c.edge);
        const std::string what = std::string("edge ") + std::to_string(c.edge) + " at " + std::to_string(c.x);
        EXPECT_EQ(get("waypoint._x"), c.stageX) << what;
        EXPECT_EQ(get("waypoint._y"), c.stageY) << what;
        const float turn = std::stof(get("waypoint.arrow._rotation")) - c.rotation;
        EXPECT_NEAR(std::remainder(turn, 360.0f), 0.0f, 0.01f) << what;
        EXPECT_EQ(get("waypoint._visible"), c.visible) << what;
        if (c.text[0]) { EXPECT_EQ(get("waypoint.dist"), c.text) << what; }
    }
}

// The data's HUD shows the active-device markers the player's update sends each frame: a place puts marker i where
// the game projected it (x and y across the stage, y down) with its icon's frame, its text and its scale; a hide
// or a smaller count takes markers off; indices outside the eight markers change nothing.
TEST_F(FlashHolder, TheHudsActiveDeviceMarkersSitWhereTheGamePutsThem) {
    FlashMovie holder;
    ASSERT_NO_FATAL_FAILURE(LoadDataMovie(holder, "hud_fullscreen", 2));
    auto get = [&](const std::string& path) { return ToPrintable(holder.GetRoot()->GetVariable(path.c_str())); };
    auto send = [&](const char* function, const char* letters, ScriptValueBlock& args) {
        holder.CallFunction(nullptr, letters, nullptr, function, &args, nullptr);
        holder.Update(1.5f);
    };
    auto one = [&](const char* function, int32_t value) {
        ScriptValueBlock args;
        args.Clear();
        args.AddInt(value);
        send(function, "i", args);
    };
    auto place = [&](int32_t i, float x, float y, int32_t icon, const char* text, float scale) {
        ScriptValueBlock args;
        args.Clear();
        args.AddInt(i);
        args.AddFloat(x);
        args.AddFloat(y);
        args.AddInt(icon);
        args.AddString(text);
        args.AddInt(100 + i);
        args.AddFloat(scale);
        send("SetActiveDevicePos", "iffisif", args);
    };
    for (int i = 0; i < 8; ++i) EXPECT_EQ(get("dev" + std::to_string(i) + "._x"), "-100") << "off the stage at first";
    one("SetActiveDeviceCount", 2);
    place(0, 0.5f, -0.5f, 1, "12", 1.0f);
    place(1, 0.0f, 0.0f, 5, "0", 1.5f);
    EXPECT_EQ(get("dev0._x"), "960");
    EXPECT_EQ(get("dev0._y"), "180");
    EXPECT_EQ(get("dev0._visible"), "true");
    EXPECT_EQ(get("dev0.label"), "12");
    auto icons = [&](int marker) {
        std::string shown;
        for (int k = 0; k < 6; ++k)
            if (get("dev" + std::to_string(marker) + ".ic" + std::to_string(k) + "._visible") == "true")
                shown += std::to_string(k);
        return shown;
    };
    EXPECT_EQ(icons(0), "1") << "the held charge's icon alone";
    EXPECT_EQ(get("dev1._x"), "640");
    EXPECT_EQ(get("dev1._y"), "360");
    EXPECT_EQ(icons(1), "5") << "the lock's icon alone";
    EXPECT_EQ(get("dev1.label"), " ") << "the lock's \"0\" is no seconds left: a blank";
    EXPECT_EQ(get("dev1._xscale"), "150") << "the lock's blink phase";
    EXPECT_EQ(get("dev1._yscale"), "150");
    // Behind the camera: hidden, not moved.
    one("HideActiveDevice", 1);
    EXPECT_EQ(get("dev1._visible"), "false");
    EXPECT_EQ(get("dev1._x"), "640");
    // Out of range: nothing changes, nothing is made.
    place(8, 0.1f, 0.1f, 0, "", 1.0f);
    place(-1, 0.1f, 0.1f, 0, "", 1.0f);
    EXPECT_EQ(get("dev0._x"), "960");
    EXPECT_EQ(get("dev7._x"), "-100");
    // The next frame's count of none takes every marker off.
    one("SetActiveDeviceCount", 0);
    EXPECT_EQ(get("dev0._visible"), "false");
    EXPECT_EQ(get("dev1._visible"), "false");
}

// While the device is up the marker shows on its 2D layer instead: x and y across its 640 x 480 stage.
TEST_F(FlashHolder, TheDevicesLayerShowsTheObjectiveMarkerWhereTheGamePutsIt) {
    FlashMovie holder;
    ASSERT_NO_FATAL_FAILURE(LoadDataMovie(holder, "zept2dlayer", 1));
    auto get = [&](const char* path) { return ToPrintable(holder.GetRoot()->GetVariable(path)); };
    EXPECT_EQ(get("waypoint._x"), "-100");
    const struct {
        float x, y;
        const char* stageX;
        const char* stageY;
        const char* visible;
    } kCases[] = {{0.0f, 0.0f, "320", "240", "true"}, {0.5f, -0.5f, "480", "120", "true"},
                  {-100.0f, -100.0f, "480", "120", "false"}};
    for (const auto& c : kCases) {
        SendWaypoint(holder, c.x, c.y, " 5m", 0);
        EXPECT_EQ(get("waypoint._x"), c.stageX) << c.x;
        EXPECT_EQ(get("waypoint._y"), c.stageY) << c.y;
        EXPECT_EQ(get("waypoint._visible"), c.visible) << c.x;
    }
    EXPECT_EQ(get("waypoint.dist"), " 5m");
}

namespace {

int32_t g_subtitleCount = 0;
int32_t g_videoPlaying = 0;
void SubtitleCountForTest(ScriptValueBlock&, ScriptValueBlock& results) { results.AddInt(g_subtitleCount); }
void VideoPlayingForTest(ScriptValueBlock&, ScriptValueBlock& results) { results.AddInt(g_videoPlaying); }
void SubtitleLineForTest(ScriptValueBlock& args, ScriptValueBlock& results) {
    results.AddString(args.GetInt(0) == 0 ? "Mind the pump, Kara." : "wrong line");
}

}  // namespace

// The data's HUD shows a full-screen video's subtitle line in its subtitle field, and an empty field while none
// shows, while no video plays (voice entries are names, not texts) or while the game cannot say.
TEST_F(FlashHolder, TheHudShowsTheSubtitleLineOfAVideo) {
    ASSERT_NO_FATAL_FAILURE(WriteDataHudPack(false));
    GameFuncStandIns standIns;
    for (const char* name : {"script_GetNumSubtitles", "script_GetSubtitlesName", "script_IsFMVPlaying"}) standIns.Free(name);
    FlashMovie holder;
    ASSERT_EQ(holder.CreateRenderer(false, 640, 480), 1);
    ASSERT_EQ(holder.LoadFile("flash\\hud_fullscreen"), 1) << Joined();
    auto line = [&] { return ToPrintable(holder.GetRoot()->GetVariable("subtitle.text")); };
    holder.Update(1.5f);
    holder.Update(1.5f);
    EXPECT_EQ(line(), "") << "no subtitle functions: no line";
    ASSERT_NE(standIns.Add("script_GetNumSubtitles", &GameFuncThunkOf<SubtitleCountForTest>, "v i", SubtitleCountForTest),
              nullptr);
    ASSERT_NE(standIns.Add("script_GetSubtitlesName", &GameFuncThunkOf<SubtitleLineForTest>, "i s", SubtitleLineForTest),
              nullptr);
    ASSERT_NE(standIns.Add("script_IsFMVPlaying", &GameFuncThunkOf<VideoPlayingForTest>, "v b", VideoPlayingForTest),
              nullptr);
    const struct {
        int32_t video, count;
        const char* line;
    } cases[] = {{1, 1, "Mind the pump, Kara."}, {0, 1, ""}, {1, 0, ""}, {1, 1, "Mind the pump, Kara."}};
    uint64_t drawnWithLine = 0, drawnWithout = 0;
    for (const auto& c : cases) {
        g_videoPlaying = c.video, g_subtitleCount = c.count;
        for (int k = 0; k < 2; ++k) {  // and it stays over the next frame
            holder.Update(1.5f);
            EXPECT_EQ(line(), c.line) << "video " << c.video << ", lines " << c.count << ", update " << k;
        }
        const uint64_t before = holder.DrawnTriangleLists();
        holder.Display();
        (c.line[0] ? drawnWithLine : drawnWithout) = holder.DrawnTriangleLists() - before;
    }
    EXPECT_GT(drawnWithLine, drawnWithout) << "the line's glyphs are drawn while it shows";
    g_videoPlaying = g_subtitleCount = 0;
}

// The data's HUD keeps its debug text (the frame count, the last call's name) hidden over play until the game asks
// for it by "ShowDebugText", and hides it again; the count goes on either way.
TEST_F(FlashHolder, TheHudsDebugTextShowsOnlyWhenAskedFor) {
    ASSERT_NO_FATAL_FAILURE(WriteDataHudPack(true));
    FlashMovie holder;
    ASSERT_EQ(holder.CreateRenderer(false, 640, 480), 1);
    ASSERT_EQ(holder.LoadFile("flash\\hud_fullscreen"), 1) << Joined();
    auto shown = [&](const char* field) {
        return ToPrintable(holder.GetRoot()->GetVariable((std::string(field) + "._visible").c_str()));
    };
    // The glyphs one display draws; between the three displays compared the movie only takes the call (an update of
    // no time), so that only the debug text's switch differs (its frames' scripts move other parts of the HUD).
    auto drawn = [&] {
        const size_t before = holder.DrawnTriangleLists();
        holder.Display();
        return holder.DrawnTriangleLists() - before;
    };
    holder.Update(1.5f);
    holder.Update(1.5f);
    const size_t hidden = drawn();
    EXPECT_EQ(shown("ticks"), "0");
    EXPECT_EQ(shown("lastcallText"), "0");
    ScriptValueBlock args;
    args.Clear();
    args.AddInt(1);
    holder.CallFunction(nullptr, "b", nullptr, "ShowDebugText", &args, nullptr);
    holder.Update(0.0f);
    const size_t visible = drawn();
    EXPECT_EQ(shown("ticks"), "1");
    EXPECT_EQ(shown("lastcallText"), "1");
    EXPECT_GT(visible, hidden) << "the frame count's glyphs are drawn once shown";
    args.Clear();
    args.AddInt(0);
    holder.CallFunction(nullptr, "b", nullptr, "ShowDebugText", &args, nullptr);
    holder.Update(0.0f);
    EXPECT_EQ(drawn(), hidden) << "hidden again, its glyphs are not drawn";
    EXPECT_EQ(shown("ticks"), "0");
    holder.Update(1.5f);
    EXPECT_NE(ToPrintable(holder.GetRoot()->GetVariable("ticks")), "0") << "the count goes on while hidden";
}
