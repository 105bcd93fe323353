#include "flash_fixture.h"

#include "frontend/flash/movie_table.h"
#include "script/game_func_registry.h"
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
    Open("flash\\MessageBox", 0);  // its listener hears the keys too
    FlashMovieSlot& menu = Open("flash\\mainmenu", 1);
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
    Traced().clear();
    menu.movie.CallFunction(nullptr, "", nullptr, "ShowPauseMenu", nullptr, nullptr);
    UpdateFlashMovies(table, 1.0f);
    EXPECT_EQ(ToPrintable(menu.movie.GetRoot()->GetVariable("page")), "pause");
    EXPECT_EQ(ToPrintable(menu.movie.GetRoot()->GetVariable("count")), "2");
    Key(40);
    EXPECT_EQ(ToPrintable(menu.movie.GetRoot()->GetVariable("sel")), "1");
    Key(40);
    EXPECT_EQ(ToPrintable(menu.movie.GetRoot()->GetVariable("sel")), "1") << "the highlight stops at the last item";
    Key(38);
    Key(13);
    EXPECT_NE(AllTraced().find("Main menu: Resume chosen"), std::string::npos) << AllTraced();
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
    Key(39);
    Key(13);
    EXPECT_NE(AllTraced().find("Message box: button 2 chosen"), std::string::npos) << AllTraced();
}
