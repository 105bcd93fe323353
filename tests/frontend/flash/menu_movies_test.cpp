#include "flash_fixture.h"

#include <string>
#include <tuple>
#include <vector>

#include "frontend/flash/movie_table.h"

#include <sstream>
#include <vector>

#include "app/input.h"
#include "player/player_controls.h"
#include "player/player_input.h"
#include "script/game/game_functions.h"
#include "script/game_func_registry.h"
#include "vantalib/characters/edit_text.h"
#include "script/lua_manager.h"
#include "vantalib/script/global_object.h"

using namespace flash_test;

namespace {

int started = 0;
int chapter = 0;
void TestStartGame(ScriptValueBlock& a, ScriptValueBlock&) {
    ++started;
    chapter = a.GetInt(0);
}
// The menu's music, as the movie asks the sound system for it.
std::vector<std::string> music;
void TestOverrideMusic(ScriptValueBlock& a, ScriptValueBlock& r) {
    music.push_back(a.GetString(0));
    r.AddInt(1);
}
void TestEndOverrideMusic(ScriptValueBlock&, ScriptValueBlock&) { music.push_back("(end)"); }

// The options page's game functions, as the movie calls them.
struct FakeOptions {
    int subtitles = 0, saves = 0, loads = 0, loadComplete = 0, fullScreen = 0;
    float fullScreenTime = 0.0f;
};
FakeOptions options;
void TestGetSubtitles(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(options.subtitles); }
void TestSetSubtitles(ScriptValueBlock& a, ScriptValueBlock&) { options.subtitles = a.GetInt(0) ? 1 : 0; }
void TestSave(ScriptValueBlock&, ScriptValueBlock&) { ++options.saves; }
void TestLoad(ScriptValueBlock&, ScriptValueBlock&) { ++options.loads; }
void TestLoadComplete(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(options.loadComplete); }
void TestFullScreen(ScriptValueBlock& a, ScriptValueBlock&) {
    options.fullScreen = a.GetBool(0) ? 1 : 0;
    options.fullScreenTime = a.GetFloat(1);
}

// The front end's own movies, compiled from the data descriptions as the data build does.
class MenuMovies : public FlashFixture {
protected:
    void SetUp() override {
        FlashFixture::SetUp();
        for (const char* name : {"mainmenu", "MessageBox"}) {
            std::ifstream f(std::string(QENTARA_SOURCE_DIR) + "/data/flash/" + name + ".txt");
            const std::string text((std::istreambuf_iterator<char>(f)), {});
            qentara_movie::MovieBuild build;
            std::string error;
            ASSERT_TRUE(qentara_movie::CompileMovie(text, QENTARA_SOURCE_DIR "/data/flash", build, error)) << error;
            WriteFile(std::string("flash\\") + name + ".lpkPC", MakePack(build.movie));
        }
        SetTraceSink([](const char* text) { Traced().push_back(text); });
        Traced().clear();
    }
    void TearDown() override {
        SetTraceSink(nullptr);
        ClearFlashMovieTable(table);
        FlashFixture::TearDown();
    }
    static std::vector<std::string>& Traced() {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::string AllTraced() {
        std::string all;
        for (const std::string& t : Traced()) all += t + "\n";
        return all;
    }
    FlashMovieSlot& Open(const char* name, int32_t layer) {
        const int i = OpenFlashMovie(table, name, layer, 640, 480, 0);
        EXPECT_GE(i, 0) << Joined();
        FlashMovieSlot& s = table.slots[i < 0 ? 0 : i];
        ShowFlashMovie(nullptr, s, 0);
        UpdateFlashMovies(table, 1.0f);
        return s;
    }
    void Key(int32_t code) {
        SetFlashKeyState(code, true);
        SetFlashKeyState(code, false);
        UpdateFlashMovies(table, 1.0f);
    }
    FlashMovieTable table;
};

}  // namespace

TEST_F(MenuMovies, TheMenuMovesItsHighlightAndChoosesByKey) {
    for (const auto& [name, signature, impl, thunk] :
         {std::tuple{"script_OverrideMusic", "si i", &TestOverrideMusic, &GameFuncThunkOf<TestOverrideMusic>},
          std::tuple{"script_EndOverrideMusic", "v v", &TestEndOverrideMusic, &GameFuncThunkOf<TestEndOverrideMusic>}}) {
        // The game's own functions of those names (another test may have registered them) give way to the test's.
        if (const GameFuncRegistryEntry* e = FindGameFunc(name); e && e->thunk != thunk)
            LuaManager::UnregisterGameFunc(e->thunk);
        if (!FindGameFunc(name)) LuaManager::RegisterGameFunc(name, thunk, signature, impl);
    }
    music.clear();
    Open("flash\\MessageBox", 0);  // its listener hears the keys too
    FlashMovieSlot& menu = Open("flash\\mainmenu", 1);
    EXPECT_EQ(music, (std::vector<std::string>{"MenuTheme"})) << "the title page starts the menu's music";
    ASSERT_TRUE(menu.movie.HasRoot());
    EXPECT_EQ(ToPrintable(menu.movie.GetRoot()->GetVariable("page")), "title");
    if (!FindGameFunc("script_TestStartGame"))
        LuaManager::RegisterGameFunc("script_TestStartGame", &GameFuncThunkOf<TestStartGame>, "i v", TestStartGame);
    started = 0;
    menu.movie.GetRoot()->SetVariable("startName", "script_TestStartGame");
    Key(13);
    EXPECT_NE(AllTraced().find("Main menu: Start game chosen"), std::string::npos) << AllTraced() << Joined();
    EXPECT_EQ(started, 1) << Joined();
    EXPECT_EQ(chapter, 1);
    EXPECT_EQ(music, (std::vector<std::string>{"MenuTheme", "(end)"})) << "and the start of play ends it";
    Traced().clear();
    menu.movie.CallFunction(nullptr, "", nullptr, "ShowPauseMenu", nullptr, nullptr);
    UpdateFlashMovies(table, 1.0f);
    EXPECT_EQ(ToPrintable(menu.movie.GetRoot()->GetVariable("page")), "pause");
    EXPECT_EQ(ToPrintable(menu.movie.GetRoot()->GetVariable("count")), "3");
    // The highlight is a clip the script moves: it stands on the chosen item.
    auto highlightY = [&] { return ToPrintable(menu.movie.GetRoot()->GetVariable("highlight._y")); };
    EXPECT_EQ(highlightY(), "200");
    Key(40);
    EXPECT_EQ(ToPrintable(menu.movie.GetRoot()->GetVariable("sel")), "1");
    EXPECT_EQ(highlightY(), "240");
    Key(40);
    Key(40);
    EXPECT_EQ(ToPrintable(menu.movie.GetRoot()->GetVariable("sel")), "2") << "the highlight stops at the last item";
    EXPECT_EQ(highlightY(), "280");
    Key(38);
    Key(38);
    Key(13);
    EXPECT_NE(AllTraced().find("Main menu: Resume chosen"), std::string::npos) << AllTraced();
    // Back at the title page (quit to the menu) the music starts again; the title page shown again while it plays
    // (back from the options page) does not start it twice.
    for (int i = 0; i < 2; ++i) {
        menu.movie.CallFunction(nullptr, "", nullptr, "ReturnToMainMenu", nullptr, nullptr);
        UpdateFlashMovies(table, 1.0f);
    }
    EXPECT_EQ(music, (std::vector<std::string>{"MenuTheme", "(end)", "MenuTheme"}));
}

TEST_F(MenuMovies, TheOptionsPageSwitchesSubtitlesSavesAndLoads) {
    GameFuncStandIns standIns;
    standIns.Add("script_DisplayOptionsGetSubtitles", &GameFuncThunkOf<TestGetSubtitles>, "v b", TestGetSubtitles);
    standIns.Add("script_DisplayOptionsSetSubtitles", &GameFuncThunkOf<TestSetSubtitles>, "i v", TestSetSubtitles);
    standIns.Add("script_OptionsSave", &GameFuncThunkOf<TestSave>, "v v", TestSave);
    standIns.Add("script_OptionsLoad", &GameFuncThunkOf<TestLoad>, "v v", TestLoad);
    standIns.Add("script_OptionsLoadComplete", &GameFuncThunkOf<TestLoadComplete>, "v b", TestLoadComplete);
    standIns.Add("script_SetFullScreenMainMenu", &GameFuncThunkOf<TestFullScreen>, "bf v", TestFullScreen);
    options = {};
    FlashMovieSlot& menu = Open("flash\\mainmenu", 1);
    ASSERT_TRUE(menu.movie.HasRoot());
    auto root = [&](const char* name) { return ToPrintable(menu.movie.GetRoot()->GetVariable(name)); };
    // The items' texts are held by their fields (placed as "first" to "fourth").
    auto item = [&](const char* field) {
        auto* f = dynamic_cast<vantalib::CEDITTEXTCHARACTER*>(
            menu.movie.GetRoot()->GetRootSprite()->GetDisplayList().FindByName(vantalib::CPooledString(field)));
        return f ? ToPrintable(f->GetFieldText()) : std::string("(no field)");
    };
    EXPECT_EQ(item("second"), "Options");
    Key(40);
    Key(13);
    EXPECT_EQ(root("page"), "options") << AllTraced();
    EXPECT_EQ(root("count"), "4");
    EXPECT_EQ(item("first"), "Subtitles: Off");
    EXPECT_EQ(item("fourth"), "Back");
    EXPECT_EQ(options.fullScreen, 1) << "the options page asks for the full-screen menu";
    EXPECT_FLOAT_EQ(options.fullScreenTime, 0.5f);
    Key(13);
    EXPECT_EQ(options.subtitles, 1);
    EXPECT_EQ(item("first"), "Subtitles: On");
    Key(40);
    Key(13);
    EXPECT_EQ(options.saves, 1);
    Key(38);
    Key(13);  // switched off after the save: the load brings it back
    EXPECT_EQ(options.subtitles, 0);
    EXPECT_EQ(item("first"), "Subtitles: Off");
    Key(40);
    Key(40);
    Key(13);
    EXPECT_EQ(options.loads, 1);
    UpdateFlashMovies(table, 1.0f);
    EXPECT_EQ(AllTraced().find("options loaded"), std::string::npos) << "the page waits for the load";
    options.subtitles = 1;
    options.loadComplete = 1;
    UpdateFlashMovies(table, 1.0f);
    EXPECT_NE(AllTraced().find("Main menu: options loaded, Subtitles: On"), std::string::npos) << AllTraced();
    EXPECT_EQ(item("first"), "Subtitles: On") << "the page shows the loaded option";
    UpdateFlashMovies(table, 1.0f);
    EXPECT_EQ(AllTraced().find("options loaded"), AllTraced().rfind("options loaded")) << "reported once";
    Key(40);
    Key(13);
    EXPECT_EQ(root("page"), "title") << "Back returns to the title page";
    EXPECT_EQ(options.fullScreen, 0) << "and ends the full-screen menu";
    EXPECT_EQ(root("sel"), "0");
    // The Back key (the pad's Back, Backspace and Escape reach the movie as code 8) leaves the options page too,
    // and does nothing on the title page.
    Key(40);
    Key(13);
    ASSERT_EQ(root("page"), "options");
    Key(40);
    Key(8);
    EXPECT_EQ(root("page"), "title");
    EXPECT_EQ(options.fullScreen, 0);
    EXPECT_EQ(root("sel"), "0");
    Key(8);
    EXPECT_EQ(root("page"), "title");
    // Enter on the title page after Back starts the game.
    Key(13);
    EXPECT_NE(AllTraced().find("Main menu: Start game chosen"), std::string::npos) << AllTraced();
}

TEST_F(MenuMovies, TheBoxShowsItsTextsAndReportsTheButton) {
    FlashMovieSlot& box = Open("flash\\MessageBox", 0);
    ASSERT_TRUE(box.movie.HasRoot());
    ScriptValueBlock args;
    args.Clear();
    for (const char* t : {"Leave the game?", "Yes", "No", ""}) args.AddString(t);
    args.AddInt(2);
    box.movie.CallFunction(nullptr, "ssssi", nullptr, "ShowMessageBox", &args, nullptr);
    UpdateFlashMovies(table, 1.0f);
    EXPECT_EQ(ToPrintable(box.movie.GetRoot()->GetVariable("open")), "1");
    EXPECT_NE(AllTraced().find("Message box: Leave the game?"), std::string::npos) << AllTraced();
    EXPECT_NE(AllTraced().find("Message box: buttons [Yes]  No\n"), std::string::npos) << "the first is chosen";
    Key(39);
    EXPECT_NE(AllTraced().find("Message box: buttons Yes  [No]\n"), std::string::npos) << AllTraced();
    Key(13);
    EXPECT_NE(AllTraced().find("Message box: button 2 chosen"), std::string::npos) << AllTraced();
    // A script's box comes in UTF-16 texts: the title reaches the box whole, its U+00FC one unit (the trace's 8-bit
    // line gives each unit below 256 as its byte), not narrowed to '?'.
    args.Clear();
    for (const char16_t* t : {u"Zur\u00fcck?", u"Ja", u"Nein", u""})
        args.AddWideString(reinterpret_cast<const uint16_t*>(t));
    args.AddInt(2);
    box.movie.CallFunction(nullptr, "SSSSi", nullptr, "ShowMessageBox", &args, nullptr);
    UpdateFlashMovies(table, 1.0f);
    EXPECT_NE(AllTraced().find("Message box: Zur\xfc" "ck?"), std::string::npos) << AllTraced();
}

// Movies make no sound of their own: the menu and the box ask the game for its interface sounds, the click (1) when
// the highlight moves (not when a key or the pointer leaves it where it is) and the chime (2) when a choice is made.
std::vector<int32_t> interfaceSounds;
void TestPlaySound(ScriptValueBlock& a, ScriptValueBlock&) { interfaceSounds.push_back(a.GetInt(0)); }

TEST_F(MenuMovies, TheMenuAndTheBoxAskForTheirInterfaceSounds) {
    GameFuncStandIns standIns;
    standIns.Add("script_PlaySound", &GameFuncThunkOf<TestPlaySound>, "i i", TestPlaySound);
    FlashMovieSlot& box = Open("flash\\MessageBox", 0);
    FlashMovieSlot& menu = Open("flash\\mainmenu", 1);
    ASSERT_TRUE(menu.movie.HasRoot() && box.movie.HasRoot());
    menu.movie.CallFunction(nullptr, "", nullptr, "ShowPauseMenu", nullptr, nullptr);
    UpdateFlashMovies(table, 1.0f);
    interfaceSounds.clear();
    Key(38);  // already on the first item
    EXPECT_EQ(interfaceSounds, std::vector<int32_t>{});
    Key(40);
    Key(40);
    Key(40);  // past the last item: the highlight stays
    EXPECT_EQ(interfaceSounds, (std::vector<int32_t>{1, 1}));
    ScriptValueBlock point;
    point.Clear();
    point.AddInt(2);
    menu.movie.CallFunction(nullptr, "i", nullptr, "Point", &point, nullptr);  // the pointer over the item it is on
    UpdateFlashMovies(table, 1.0f);
    EXPECT_EQ(interfaceSounds, (std::vector<int32_t>{1, 1}));
    Key(13);  // "Quit to menu": chosen, it asks through the box
    EXPECT_EQ(interfaceSounds, (std::vector<int32_t>{1, 1, 2})) << AllTraced();
    interfaceSounds.clear();
    ScriptValueBlock args;
    args.Clear();
    for (const char* t : {"Leave the game?", "Yes", "No", ""}) args.AddString(t);
    args.AddInt(2);
    box.movie.CallFunction(nullptr, "ssssi", nullptr, "ShowMessageBox", &args, nullptr);
    UpdateFlashMovies(table, 1.0f);
    Key(39);
    Key(39);  // past the last button
    Key(13);
    EXPECT_EQ(interfaceSounds, (std::vector<int32_t>{1, 2})) << "the menu behind the box is still";
}

// The controls page shows the game's controls table, six rows a page, from the player's bindings; the README's table
// of keys is the same table (a row "| KEY | PAD | WHAT |" between its "<!-- controls -->" lines, "-" for none).
TEST_F(MenuMovies, TheControlsPageShowsTheTableTheReadmeHolds) {
    g_InputActionMap.Reset();
    ASSERT_EQ(CreatePlayerActionSets(), 1);
    RegisterGameScriptFunctions();
    FlashMovieSlot& menu = Open("flash\\mainmenu", 1);
    ASSERT_TRUE(menu.movie.HasRoot());
    auto root = [&](const std::string& name) { return ToPrintable(menu.movie.GetRoot()->GetVariable(name.c_str())); };
    // A row's three fields are placed as "rowkeyN", "rowpadN" and "rowdoesN".
    auto field = [&](const std::string& name) {
        auto* f = dynamic_cast<vantalib::CEDITTEXTCHARACTER*>(
            menu.movie.GetRoot()->GetRootSprite()->GetDisplayList().FindByName(vantalib::CPooledString(name.c_str())));
        return f ? ToPrintable(f->GetFieldText()) : std::string("(no field)");
    };
    Key(40);
    Key(40);
    Key(13);
    ASSERT_EQ(root("page"), "controls") << AllTraced();
    EXPECT_NE(AllTraced().find("Main menu: Controls chosen"), std::string::npos);
    std::vector<std::string> shown;
    for (int page = 0; page < 10 && shown.size() < size_t(PlayerControlRowCount()); ++page) {
        for (int i = 0; i < 6; ++i) {
            const std::string n = std::to_string(i), does = field("rowdoes" + n);
            if (does.empty()) continue;
            auto cell = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
            shown.push_back("| " + cell(field("rowkey" + n)) + " | " + cell(field("rowpad" + n)) + " | " + does + " |");
        }
        Key(40);
    }

    std::ifstream f(std::string(QENTARA_SOURCE_DIR) + "/README.md");
    const std::string readme((std::istreambuf_iterator<char>(f)), {});
    const size_t open = readme.find("<!-- controls -->\n"), close = readme.find("<!-- /controls -->\n");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    std::vector<std::string> table;
    std::istringstream lines(readme.substr(open, close - open));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("| ", 0) == 0 && line.rfind("| Key |", 0) != 0) table.push_back(line);
    EXPECT_EQ(shown, table);
    EXPECT_EQ(table.size(), size_t(PlayerControlRowCount()));
    Key(13);
    EXPECT_EQ(root("page"), "title") << "Enter goes back";
    EXPECT_EQ(field("rowdoes0"), "") << "the rows leave with the page";
    // A click on the controls page goes back too: it never reads the title's rows (a click at the first row, the
    // selection each page starts on, started the game).
    Key(40);
    Key(40);
    Key(13);
    ASSERT_EQ(root("page"), "controls");
    ScriptValueBlock row;
    row.Clear();
    row.AddInt(0);
    menu.movie.CallFunction(nullptr, "i", nullptr, "Click", &row, nullptr);
    UpdateFlashMovies(this->table, 1.0f);
    EXPECT_EQ(root("page"), "title") << AllTraced();
    EXPECT_EQ(AllTraced().find("Start game chosen"), std::string::npos) << AllTraced();
    g_InputActionMap.Reset();
}
