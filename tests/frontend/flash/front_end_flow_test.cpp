#include "flash_fixture.h"

#include <lua.h>

#include <array>
#include <vector>

#include "app/core/console_handler.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "app/input_keys.h"
#include "audio/video/full_screen_movie.h"
#include "camera/sequence/sequence_game_services.h"
#include "frontend/flash/flash_input.h"
#include "frontend/flash/flash_renderer.h"
#include "frontend/flash/front_end.h"
#include "frontend/flash/movie_table.h"
#include "game/acts.h"
#include "game/dev_files.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "game/level_end.h"
#include "render/lighting/game/game_post_effects.h"
#include "game/menu_state.h"
#include "platform/window/window.h"
#include "render/lighting/game/game_render_list.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"
#include "script/game_func_registry.h"
#include "script/lua_manager.h"
#include "script/script_services.h"
#include "vantalib/script/global_object.h"

using namespace flash_test;

namespace {

constexpr int32_t kEnter = 0x1C, kDown = 0xD0, kBackspace = 0x0E;

// The front end as the game installs it, with the data's own menu and box and a HUD of the test movie.
class FrontEndFlow : public FlashFixture {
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
        WriteMovie("flash\\hud_fullscreen", kCallMovie);
        g_bDisableMainMenu = 0;  // the menu semantics of "-menu"
        ResetFrontEndStateHandlers();
        ASSERT_EQ(InstallFlashFrontEnd(), 1);
        RunGameFlowSteps(kStepsGameInit);
        FrontEndState = kStateMainMenu;
    }
    void TearDown() override {
        UninstallFlashFrontEnd();
        ResetFrontEndStateHandlers();
        ResetGameFlowState();  // as the next game's start finds them (a game started from the menu among them)
        std::memset(KeyboardState, 0, kKeyCount);
        std::memset(PreviousKeyboardState, 0, kKeyCount);
        FlashFixture::TearDown();
    }
    // One game update of the front end: its phase step, then the state machine.
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            const GameFrameContext frame{1.0f, 1.0f, 1.0f / 30.0f, 0};
            UpdateActionBindings(1.0f);  // the input update: the front-end set's callbacks
            UpdateFlashInput();
            ShowPendingMessageBox();
            UpdateFlashMovies(GameFlashMovies(), frame.ticks);
            UpdateFrontEndStateMachine(frame);
            std::memcpy(PreviousKeyboardState, KeyboardState, kKeyCount);
        }
    }
    // A key pressed for one update, then released for one.
    void Press(int32_t key) {
        KeyboardState[key] = 0x80;
        Step();
        KeyboardState[key] = 0;
        Step();
    }
    FlashMovieSlot* Slot(const char* name, int32_t layer = 0) {
        const int i = FindFlashMovie(GameFlashMovies(), name, layer);
        return i >= 0 ? &GameFlashMovies().slots[i] : nullptr;
    }
    bool Said(const std::string& line) { return Joined().find(line) != std::string::npos; }
    // "Start game" on the menu, the load taken as ended, and Escape in play: the pause page shows.
    void StartPlayAndPause() {
        Step(2);
        Press(kEnter);
        FrontEndState = kStatePlay;
        Step();
        Press(kKeyEscape);
        Step();
    }
};


// The game flow's step lists that the state machine runs, counted: a play-through started, play paused, resumed.
int g_flowSteps[3] = {};
constexpr int kCountedLists[3] = {kStepsNewPlayThrough, kStepsPlayPaused, kStepsPlayResumed};
void CountNewPlayThrough(void*) { ++g_flowSteps[0]; }
void CountPaused(void*) { ++g_flowSteps[1]; }
void CountResumed(void*) { ++g_flowSteps[2]; }
constexpr GameFlowStep kCounters[3] = {CountNewPlayThrough, CountPaused, CountResumed};
struct CountedFlowSteps {
    CountedFlowSteps() {
        for (int i = 0; i < 3; ++i) g_flowSteps[i] = 0, RegisterGameFlowStep(kCountedLists[i], kCounters[i], nullptr);
    }
    ~CountedFlowSteps() {
        for (int i = 0; i < 3; ++i) UnregisterGameFlowStep(kCountedLists[i], kCounters[i], nullptr);
    }
    std::vector<int> Counts() const { return {g_flowSteps[0], g_flowSteps[1], g_flowSteps[2]}; }
};

}  // namespace

TEST_F(FrontEndFlow, MenuStartPauseAndResume) {
    const CountedFlowSteps steps;
    FlashMovieSlot* hud = Slot(kHudMovieName);
    FlashMovieSlot* box = Slot(kMessageBoxMovieName);
    ASSERT_TRUE(hud && box) << Joined();
    EXPECT_EQ(box->State(), kFlashSlotPaused) << "the box is opened, shown at 0 and paused";
    Step(2);
    EXPECT_TRUE(Said("Front end: main menu shown")) << Joined();
    FlashMovieSlot* menu = Slot(kMainMenuMovieName, kMainMenuLayer);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->State(), kFlashSlotPlaying);
    GameFlowMenu.fullScreenMenu = GameFlowMenu.instant = 1;  // the menu covers the frame until play
    EXPECT_EQ(FullScreenMenuCover(), 1.0f);
    Press(kEnter);
    EXPECT_TRUE(FrontEndState == kStateLoadAndRestart || FrontEndState == kStateLoadReset) << Joined();
    EXPECT_EQ(ChapterNumber, 1) << "Start game starts chapter 1";
    EXPECT_EQ(steps.Counts(), (std::vector<int>{1, 0, 0})) << "a new play-through, once";
    FrontEndState = kStatePlay;  // as the load ends
    Step();
    EXPECT_TRUE(Said("Front end: play started from the main menu (chapter 1)")) << Joined();
    EXPECT_EQ(FullScreenMenuCover(), 0.0f) << "play ends the full-screen menu";
    EXPECT_EQ(hud->State(), kFlashSlotPlaying);
    EXPECT_EQ(menu->State(), kFlashSlotPaused);

    Press(kKeyEscape);
    Step();  // the pause page's call runs
    EXPECT_TRUE(IsPauseState(FrontEndState));
    EXPECT_TRUE(Said("Front end: paused, 1 movies paused")) << Joined();
    EXPECT_EQ(PausedFlashSlots(), 1u << FlashSlotIndex(GameFlashMovies(), hud));
    EXPECT_EQ(hud->State(), kFlashSlotPaused);
    EXPECT_EQ(menu->State(), kFlashSlotPlaying);
    EXPECT_EQ(ToPrintable(menu->movie.GetRoot()->GetVariable("page")), "pause");
    EXPECT_EQ(steps.Counts(), (std::vector<int>{1, 1, 0})) << "paused once, however long the page stays";
    EXPECT_EQ(GamePostValues.menuShown, 1) << "the frame behind the pause page is blurred";

    Press(kBackspace);
    EXPECT_TRUE(Said("Front end: play resumed, 1 movies resumed")) << Joined();
    EXPECT_EQ(hud->State(), kFlashSlotPlaying) << "exactly the recorded movies resume";
    EXPECT_EQ(box->State(), kFlashSlotPaused) << "the box stays as it was";
    EXPECT_EQ(menu->State(), kFlashSlotPaused);
    Step();
    EXPECT_EQ(FrontEndState, kStatePlay);
    EXPECT_EQ(steps.Counts(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(GamePostValues.menuShown, 0) << "and play is not";
}

TEST_F(FrontEndFlow, QuitToMenuAsksThroughTheBox) {
    StartPlayAndPause();
    FlashMovieSlot* menu = Slot(kMainMenuMovieName, kMainMenuLayer);
    FlashMovieSlot* box = Slot(kMessageBoxMovieName);
    ASSERT_TRUE(menu && box);
    Press(kDown);
    Press(kDown);
    Press(kEnter);  // "Quit to menu"
    EXPECT_TRUE(MessageBoxOpen()) << Joined();
    EXPECT_STREQ(CurrentMessageBox().title, "Leave the game?");
    EXPECT_EQ(CurrentMessageBox().buttonCount, 2);
    EXPECT_EQ(CurrentMessageBox().ownerSlot, FlashSlotIndex(GameFlashMovies(), menu));
    EXPECT_EQ(menu->State(), kFlashSlotFrozen) << "the owner waits, frozen";
    EXPECT_EQ(box->State(), kFlashSlotPlaying);
    Press(kKeyEscape);
    EXPECT_TRUE(IsPauseState(FrontEndState)) << "Escape does not leave the pause while the box asks";
    Press(kEnter);  // "Yes"
    Step(2);
    EXPECT_TRUE(Said("Front end: back to the main menu")) << Joined();
    Step(3);
    EXPECT_EQ(FrontEndState, kStateMainMenu);
    EXPECT_EQ(ToPrintable(menu->movie.GetRoot()->GetVariable("page")), "title");
    EXPECT_EQ(Slot(kHudMovieName)->State(), kFlashSlotHidden);
}

// "Restart from checkpoint" on the pause page: play starts again through the loading states, with the page gone
// and the HUD the pause stopped playing again.
TEST_F(FrontEndFlow, RestartFromCheckpointLeavesThePauseForTheLoad) {
    const CountedFlowSteps steps;
    StartPlayAndPause();
    FlashMovieSlot* menu = Slot(kMainMenuMovieName, kMainMenuLayer);
    FlashMovieSlot* hud = Slot(kHudMovieName);
    ASSERT_TRUE(menu && hud);
    ASSERT_TRUE(IsPauseState(FrontEndState));
    Press(kDown);
    Press(kEnter);  // "Restart from checkpoint"
    Step();
    EXPECT_TRUE(Said("Main menu: Restart from checkpoint chosen")) << Joined();
    EXPECT_TRUE(Said("Front end: pause left for the checkpoint, 1 movies resumed")) << Joined();
    EXPECT_TRUE(Said("Play restarts from ")) << Joined();
    EXPECT_TRUE(FrontEndState == kStateLoadStart || FrontEndState == kStatePlay) << FrontEndState;
    EXPECT_EQ(GameFlowFlags.gamePaused, 0);
    EXPECT_EQ(menu->State(), kFlashSlotPaused);
    EXPECT_EQ(hud->State(), kFlashSlotPlaying);
    // The pause left for the checkpoint's load is no resume (the load starts play, and its timer, anew) and the
    // restart is no new play-through.
    EXPECT_EQ(steps.Counts(), (std::vector<int>{1, 1, 0}));
}

TEST_F(FrontEndFlow, MessageBoxRequestsAndChoices) {
    Step(2);
    FlashMovieSlot* menu = Slot(kMainMenuMovieName, kMainMenuLayer);
    ASSERT_NE(menu, nullptr);
    const int owner = FlashSlotIndex(GameFlashMovies(), menu);
    // No owner: dropped.
    EXPECT_EQ(ShowMessageBox("t", "a", "b", "", -1, 0), 0);
    EXPECT_FALSE(MessageBoxOpen());
    // An empty first button and two others: two buttons.
    ASSERT_EQ(ShowMessageBox("t", "", "one", "two", owner, 0), 1);
    EXPECT_EQ(CurrentMessageBox().buttonCount, 2);
    EXPECT_STREQ(CurrentMessageBox().buttons[0], "one");
    EXPECT_STREQ(CurrentMessageBox().buttons[1], "two");
    // Texts longer than their fields are cut, never written past them.
    const std::string longText(5000, 'x');
    ASSERT_EQ(ShowMessageBox(longText.c_str(), longText.c_str(), "", "", owner, 1), 1);
    EXPECT_EQ(std::strlen(CurrentMessageBox().title), sizeof CurrentMessageBox().title - 1);
    Step();
    EXPECT_EQ(menu->State(), kFlashSlotPlaying) << "keep-owner-running leaves the owner playing";
    // A cancel leaves the owner frozen until it is shown or resumed.
    SetMessageBoxChoice(1);
    ASSERT_EQ(ShowMessageBox("t", "a", "", "", owner, 0), 1);
    Step();
    EXPECT_EQ(menu->State(), kFlashSlotFrozen);
    CancelMessageBox(false);
    Step();
    EXPECT_EQ(menu->State(), kFlashSlotFrozen);
    EXPECT_FALSE(MessageBoxOpen());
    ResumeFlashMovie(*menu);
    // The choice reaches the owner as SetMsgBoxChoice(0, choice) at its next update.
    ASSERT_EQ(ShowMessageBox("t", "a", "b", "", owner, 0), 1);
    Step();
    menu->movie.GetRoot()->SetVariable("boxOpen", "1");  // as the menu marks its own question
    SetMessageBoxChoice(2);
    EXPECT_EQ(ToPrintable(menu->movie.GetRoot()->GetVariable("boxOpen")), "1") << "not before its update";
    Step();
    EXPECT_EQ(ToPrintable(menu->movie.GetRoot()->GetVariable("boxOpen")), "0");
    EXPECT_EQ(menu->State(), kFlashSlotPlaying);
    // A choice after a cancel still reaches the owner and resumes it.
    ASSERT_EQ(ShowMessageBox("t", "a", "", "", owner, 0), 1);
    Step();
    CancelMessageBox(false);
    Step();
    ASSERT_EQ(menu->State(), kFlashSlotFrozen);
    SetMessageBoxChoice(1);
    EXPECT_EQ(menu->State(), kFlashSlotPlaying);
    // An owner that is not playing gets no box.
    FreezeFlashMovie(*menu);
    ASSERT_EQ(ShowMessageBox("t", "a", "", "", owner, 0), 1);
    ShowPendingMessageBox();
    EXPECT_FALSE(MessageBoxOpen());
    EXPECT_EQ(menu->State(), kFlashSlotFrozen);
    EXPECT_EQ(Slot(kMessageBoxMovieName)->State(), kFlashSlotPaused);
    ResumeFlashMovie(*menu);
}

TEST_F(FrontEndFlow, KeysReachTheMoviesOnlyWhileAMenuPageOrTheBoxIsUp) {
    Step(2);
    FlashMovieSlot* menu = Slot(kMainMenuMovieName, kMainMenuLayer);
    ASSERT_NE(menu, nullptr);
    menu->movie.CallFunction(nullptr, "", nullptr, "ShowPauseMenu", nullptr, nullptr);
    Step();
    // The keyboard's keys as the movies' key codes: Down moves the pause page's highlight, Up moves it back.
    const struct {
        int32_t state;
        int32_t key;
        const char* sel;
    } cases[] = {
        {kStateMainMenu, kDown, "1"},
        {kStateMainMenu, 0xC8, "0"},
        {kStatePlay, kDown, "0"},  // in play the keys are the game's
        {kStatePauseFirst, kDown, "1"},
    };
    for (const auto& c : cases) {
        FrontEndState = c.state;
        UpdateFlashInput();  // the set is switched for the state before the key goes down
        KeyboardState[c.key] = 0x80;
        UpdateActionBindings(1.0f);
        UpdateFlashInput();
        std::memcpy(PreviousKeyboardState, KeyboardState, kKeyCount);
        KeyboardState[c.key] = 0;
        UpdateActionBindings(1.0f);
        UpdateFlashInput();
        std::memcpy(PreviousKeyboardState, KeyboardState, kKeyCount);
        EXPECT_EQ(ToPrintable(menu->movie.GetRoot()->GetVariable("sel")), c.sel) << "state " << c.state << " key " << c.key;
    }
    EXPECT_EQ(GameFlashMovies().currentSlot, -1) << "the key handlers' current slot is given back";
}

TEST_F(FrontEndFlow, TheBridgeFillsMissingArgumentsAndTheSlotsAreListed) {
    // A movie calls the box with three of its six arguments, and a name nothing answers.
    WriteMovie("flash\\caller",
               "movie 640 480 rate 30\n"
               "action {\n"
               "  push \"b\" \"a\" \"t\" 3 \"script_ShowMessageBox\"; callfunction; pop\n"
               "  push \"none: \" 0 \"script_NoSuchFunction\"; callfunction; typeof; add2; trace\n"
               "}\n"
               "show\n");
    const int caller = OpenFlashMovie(GameFlashMovies(), "flash\\caller", 0, 0, 0, 0);
    ASSERT_GE(caller, 0);
    ShowFlashMovie(nullptr, GameFlashMovies().slots[caller], 0);
    Step(2);
    EXPECT_STREQ(CurrentMessageBox().title, "t");
    EXPECT_EQ(CurrentMessageBox().buttonCount, 2) << "the fourth string comes empty";
    EXPECT_EQ(CurrentMessageBox().keepOwnerRunning, 0) << "the boolean comes false";
    EXPECT_EQ(CurrentMessageBox().ownerSlot, caller) << "the calling movie owns the box";
    EXPECT_TRUE(Said("none: undefined")) << Joined();
    Messages().clear();
    ASSERT_EQ(RunConsoleLine(0, "qenta.flashinfo"), 1);
    EXPECT_TRUE(Said("\"flash\\caller\" state 6 layer 0")) << "the owner waits, frozen\n" << Joined();
    EXPECT_TRUE(Said("\"flash\\mainmenu\" state 5 layer 1")) << Joined();
}

// A script's box keeps its texts as the movie gave them (UTF-16 through the row): a title beyond ASCII reaches the
// box movie whole, not narrowed to question marks.
TEST_F(FrontEndFlow, AScriptsBoxGivesTheBoxMovieItsTextsWhole) {
    WriteMovie("flash\\caller",
               "movie 640 480 rate 30\n"
               "action {\n"
               "  push false 0 \"\" \"Nein\" \"Ja\" \"Zur\xc3\xbc" "ck? \xe2\x82\xac\" 6 \"script_ShowMessageBox\"; callfunction; pop\n"
               "}\n"
               "show\n");
    const int caller = OpenFlashMovie(GameFlashMovies(), "flash\\caller", 0, 0, 0, 0);
    ASSERT_GE(caller, 0);
    ShowFlashMovie(nullptr, GameFlashMovies().slots[caller], 0);
    Step(3);
    const MessageBoxRequest& box = CurrentMessageBox();
    EXPECT_EQ(box.wide, 1);
    const std::u16string title(reinterpret_cast<const char16_t*>(box.wideTitle));
    EXPECT_EQ(title, u"Zur\u00fcck? \u20ac");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(box.wideButtons[1])), u"Nein");
    EXPECT_EQ(box.buttonCount, 2);
}

// A movie that suspends itself is paused and receives nothing: the row's signature gives no result.
TEST_F(FrontEndFlow, AMovieThatSuspendsItselfIsPausedAndReceivesNothing) {
    const GameFuncRegistryEntry* row = FindGameFunc("script_SuspendThisMovie");
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->signature, "v v");
    EXPECT_EQ(row->resultCount, 0);
    WriteMovie("flash\\suspender",
               "movie 640 480 rate 30\n"
               "action {\n"
               "  push \"suspend: \" 0 \"script_SuspendThisMovie\"; callfunction; typeof; add2; trace\n"
               "}\n"
               "show\n");
    const int slot = OpenFlashMovie(GameFlashMovies(), "flash\\suspender", 0, 0, 0, 0);
    ASSERT_GE(slot, 0);
    ShowFlashMovie(nullptr, GameFlashMovies().slots[slot], 0);
    Step(2);
    EXPECT_TRUE(Said("suspend: undefined")) << Joined();
    EXPECT_EQ(GameFlashMovies().slots[slot].State(), kFlashSlotPaused);
}

// Over a full-screen video the HUD movie is the video player's: loaded, advanced by the player's frames and drawn
// into the video's rectangle; the video suspends movie input until the game's next update.
TEST_F(FrontEndFlow, TheHudDrawsOverVideosAndAVideoSuspendsMovieInput) {
    FlashMovieSlot* hud = Slot(kHudMovieName);
    ASSERT_NE(hud, nullptr);
    ASSERT_NE(FullScreenHud.isLoaded, nullptr);
    EXPECT_EQ(FullScreenHud.isLoaded(), 1);
    Step(2);
    Press(kEnter);  // "Start game"
    FrontEndState = kStatePlay;
    Step();
    ASSERT_EQ(hud->State(), kFlashSlotPlaying) << Joined();
    const int32_t frame = hud->movie.GetRoot()->GetCurrentFrame();
    FullScreenHud.advance(2);
    EXPECT_NE(hud->movie.GetRoot()->GetCurrentFrame(), frame) << "the player's frames advance the HUD";
    const uint32_t draws = hud->draws;
    const float rect[4] = {100, 50, 740, 530};
    FullScreenHud.displayOverlay(rect);
    EXPECT_EQ(hud->draws, draws + 1);
    auto* renderer = dynamic_cast<QenFlashRenderer*>(hud->movie.GetRenderer());
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->Viewport().x, 100u);
    EXPECT_EQ(renderer->Viewport().y, 50u);
    EXPECT_EQ(renderer->Viewport().width, 640u);
    EXPECT_EQ(renderer->Viewport().height, 480u);
    // The video's rectangle is for the overlay alone.
    hud->movie.Display();
    EXPECT_EQ(renderer->Viewport().x, 0u);

    ASSERT_FALSE(FlashInputSuspended());
    PlayFullScreenVideo("fmv\\no_such_video.fmv", nullptr);
    EXPECT_TRUE(FlashInputSuspended()) << "the video suspends movie input";
    QentaGameUpdate(1.0f);
    EXPECT_FALSE(FlashInputSuspended()) << "the next game update resumes it";
}

// The menu's items answer the pointer: rolled over, the item is highlighted; a click on it chooses it.
TEST_F(FrontEndFlow, TheMenusItemsAnswerTheMouse) {
    Step(2);
    FlashMovieSlot* menu = Slot(kMainMenuMovieName, kMainMenuLayer);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->State(), kFlashSlotPlaying);
    auto pointer = [](PlatformEvent::Kind kind, int x, int y) {
        PlatformEvent e{};
        e.kind = kind;
        e.button = 1;
        e.x = x;
        e.y = y;
        InputHandleEvent(e);
        QentaGameUpdate(1.0f);
    };
    pointer(PlatformEvent::MouseMove, 200, 400);  // below the items (the third, "Controls", spans 280..320)
    pointer(PlatformEvent::MouseButtonDown, 200, 400);
    pointer(PlatformEvent::MouseButtonUp, 200, 400);
    EXPECT_FALSE(Said(" chosen")) << "a click beside the items chooses nothing\n" << Joined();
    pointer(PlatformEvent::MouseMove, 200, 215);  // over "Start game"
    pointer(PlatformEvent::MouseButtonDown, 200, 215);
    pointer(PlatformEvent::MouseButtonUp, 200, 215);
    Step();
    EXPECT_TRUE(Said("Main menu: Start game chosen")) << Joined();
    EXPECT_TRUE(FrontEndState == kStateLoadAndRestart || FrontEndState == kStateLoadReset) << Joined();
    InputClearDeviceState();
}

// Where the pointer rests when the menu opens (the window's centre lies over the second item) does not highlight
// an item: Enter starts the game. Moved or clicked over an item, the pointer takes the highlight.
struct PointerCase {
    const char* name;
    std::vector<std::array<int, 3>> after;  // x, y, buttons: one game update each, after the resting updates
    const char* chosen;
};

void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

class FrontEndPointer : public FrontEndFlow, public testing::WithParamInterface<PointerCase> {};

TEST_P(FrontEndPointer, TheHighlightFollowsThePointerOnlyWhenItMoves) {
    auto at = [](int x, int y, int buttons) {
        static int held = 0;
        PlatformEvent e{};
        e.button = 1;
        e.x = x;
        e.y = y;
        e.kind = PlatformEvent::MouseMove;
        InputHandleEvent(e);
        if (buttons != held) {
            e.kind = buttons ? PlatformEvent::MouseButtonDown : PlatformEvent::MouseButtonUp;
            InputHandleEvent(e);
            held = buttons;
        }
        QentaGameUpdate(1.0f);
    };
    for (int i = 0; i < 4; ++i) at(320, 250, 0);  // over "Options", resting from the window's opening
    FlashMovieSlot* menu = Slot(kMainMenuMovieName, kMainMenuLayer);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->State(), kFlashSlotPlaying);
    for (const auto& p : GetParam().after) at(p[0], p[1], p[2]);
    if (!Said("chosen")) Press(kEnter);
    Step();
    EXPECT_TRUE(Said(GetParam().chosen)) << Joined();
    EXPECT_EQ(Joined().find(" chosen"), Joined().rfind(" chosen")) << "one item chosen: " << Joined();
    InputClearDeviceState();
}

INSTANTIATE_TEST_SUITE_P(
    Menu, FrontEndPointer,
    testing::Values(PointerCase{"Resting", {}, "Main menu: Start game chosen"},
                    PointerCase{"MovedOverTheSecond", {{322, 252, 0}}, "Main menu: Options chosen"},
                    PointerCase{"MovedOffAndBack", {{320, 100, 0}, {320, 250, 0}}, "Main menu: Options chosen"},
                    PointerCase{"MovedBesideTheItems", {{40, 250, 0}}, "Main menu: Start game chosen"},
                    PointerCase{"ClickedWhereItRests", {{320, 250, 1}, {320, 250, 0}}, "Main menu: Options chosen"}),
    [](const testing::TestParamInfo<PointerCase>& info) { return std::string(info.param.name); });

// The pause page opens on "Resume" under a pointer that rests over "Restart from checkpoint"; moved, it takes the
// highlight.
TEST_F(FrontEndFlow, ThePausePageOpensOnItsFirstItemUnderTheRestingPointer) {
    PlatformEvent e{};
    e.kind = PlatformEvent::MouseMove;
    e.x = 320, e.y = 250;
    InputHandleEvent(e);
    StartPlayAndPause();
    FlashMovieSlot* menu = Slot(kMainMenuMovieName, kMainMenuLayer);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(ToPrintable(menu->movie.GetRoot()->GetVariable("page")), "pause") << Joined();
    for (int i = 0; i < 3; ++i) QentaGameUpdate(1.0f);
    EXPECT_EQ(ToPrintable(menu->movie.GetRoot()->GetVariable("sel")), "0");
    e.x = 324;
    InputHandleEvent(e);
    QentaGameUpdate(1.0f);
    EXPECT_EQ(ToPrintable(menu->movie.GetRoot()->GetVariable("sel")), "1");
    InputClearDeviceState();
}

// The sequence key "Set Flash Frame" queues "OpenScreen" with the screen's name on its layer-0 movie, run at the
// movie's next update; a movie not in the table takes nothing.
TEST_F(FrontEndFlow, ASequencesFlashFrameKeyQueuesOpenScreen) {
    const char* const kScreens =
        "movie 640 480 rate 30\n"
        "action {\n"
        "  function OpenScreen s\n"
        "    push \"screen: \" \"s\"; getvariable; add2; trace\n"
        "  endfunction\n"
        "}\n"
        "show\n";
    WriteMovie("flash\\screens", kScreens);
    const int i = OpenFlashMovie(GameFlashMovies(), "flash\\screens", 0, 0, 0, 0);
    ASSERT_GE(i, 0) << Joined();
    ShowFlashMovie(nullptr, GameFlashMovies().slots[i], 0);
    UpdateFlashMovies(GameFlashMovies(), 1.0f);
    ASSERT_NE(g_SequenceGameServices.queueFlashScreen, nullptr);
    EXPECT_EQ(g_SequenceGameServices.queueFlashScreen("flash\\screens", "inventory"), 1);
    EXPECT_FALSE(Said("screen: inventory")) << "queued, not run at once";
    UpdateFlashMovies(GameFlashMovies(), 1.0f);
    EXPECT_TRUE(Said("screen: inventory")) << Joined();
    EXPECT_EQ(g_SequenceGameServices.queueFlashScreen("flash\\nothing", "map"), 0);
    EXPECT_TRUE(Said("Front end: no movie \"flash\\nothing\" for the screen \"map\"")) << Joined();
}

// A script's "FlashCall" reaches the HUD movie of the table: the arguments by the Flash function's signature, none
// for a name the registry does not hold, the movie's answer back; another key or a movie not loaded gives nothing.
TEST_F(FrontEndFlow, FlashCallReachesTheHudMovieByItsKey) {
    FlashMovieSlot* hud = Slot(kHudMovieName);
    ASSERT_NE(hud, nullptr);
    hud->movie.Update(1.0f);  // its first frame defines its functions; the menu keeps it hidden
    LuaManager::Shutdown();
    g_ScriptServices.flashCall = FlashCall;
    ASSERT_EQ(LuaManager::Init(), 1);
    auto run = [](const std::string& text) { return MasterThread().LoadScript(-1, "flashcall", text.c_str(), nullptr); };
    auto global = [](const char* name) {
        lua_State* L = MasterThread().state;
        MasterThread().RestoreGlobals();
        lua_getglobal(L, name);
        std::string text = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                           : lua_isstring(L, -1)  ? lua_tostring(L, -1)
                                                  : "nil";
        lua_pop(L, 1);
        return text;
    };
    Messages().clear();
    ASSERT_EQ(run("FlashCall('HUD', '', 'f', 7, 'y')"), 1);
    EXPECT_TRUE(Said("f: undefined|undefined|undefined")) << "a name the registry does not hold gets no argument\n" << Joined();
    EXPECT_FALSE(Said("7")) << Joined();
    ASSERT_EQ(LuaManager::RegisterFlashFunc("f", "fs"), 1);
    Messages().clear();
    ASSERT_EQ(run("FlashCall('HUD', '', 'f', 0.5, 'x', 'surplus')"), 1);
    EXPECT_TRUE(Said("f: 0.5|x|")) << Joined();
    ASSERT_EQ(run("FlashCall('HUD', '', 'yes', 1, 2)"), 1);
    ASSERT_EQ(run("answer = FlashCall('HUD', '', 'yes')"), 1);
    EXPECT_EQ(global("answer"), "true");
    Messages().clear();
    ASSERT_EQ(run("lower = FlashCall('hud', '', 'yes')"), 1);
    EXPECT_EQ(global("lower"), "nil");
    ASSERT_EQ(run("missing = FlashCall('Inventory', '', 'yes')"), 1);
    EXPECT_EQ(global("missing"), "nil") << "\"flash\\zept\" is not loaded";
    ASSERT_EQ(run("FlashCall('HUD', '', 'f', 2)"), 1);
    EXPECT_TRUE(Said("f: 2||")) << Joined();
    LuaManager::Shutdown();
    g_ScriptServices.flashCall = nullptr;
}

// The two roads back to the main menu that the menus' scripts take: "script_ReturnToMainMenu" shows a hidden menu
// again at the menus and leaves anything else for the main menu (state 43); "script_ReturnToMainMenuDelayed"
// suspends the HUD and shows the menu, told "ReturnToMainMenu".
TEST_F(FrontEndFlow, TheTwoRoadsBackToTheMainMenu) {
    auto ResumedSlot = [](FlashMovieSlot* slot) {
        ResumeFlashMovie(*slot);
        return slot;
    };
    auto row = [](const char* name) {
        ScriptValueBlock args, results;
        args.Clear();
        results.Clear();
        RunGameScriptFunction(FindGameScriptFunctionRow(name), args, results);
    };
    Step(2);
    FlashMovieSlot* menu = Slot(kMainMenuMovieName, kMainMenuLayer);
    FlashMovieSlot* hud = Slot(kHudMovieName);
    ASSERT_TRUE(menu && hud) << Joined();
    PauseFlashMovie(*menu);
    row("script_ReturnToMainMenu");
    EXPECT_EQ(menu->State(), kFlashSlotPaused) << "a menu held by its page or box stays held";
    HideFlashMovie(*ResumedSlot(menu));
    row("script_ReturnToMainMenu");
    EXPECT_EQ(FrontEndState, kStateMainMenu);
    EXPECT_EQ(menu->State(), kFlashSlotPlaying) << "at the menu a hidden menu shows again";
    FrontEndState = 8;
    row("script_ReturnToMainMenu");
    EXPECT_EQ(FrontEndState, kStateLeaveToMainMenu);

    FrontEndState = kStatePlay;
    ShowFlashMovie(nullptr, *hud, 0.0f);
    PauseFlashMovie(*menu);
    menu->movie.GetRoot()->SetVariable("page", "none");
    row("script_ReturnToMainMenuDelayed");
    EXPECT_EQ(hud->State(), kFlashSlotPaused) << "the HUD suspended";
    EXPECT_EQ(menu->State(), kFlashSlotPlaying);
    EXPECT_EQ(FrontEndState, kStatePlay) << "the menu's own calls move the game on";
    UpdateFlashMovies(GameFlashMovies(), 1.0f);
    EXPECT_EQ(ToPrintable(menu->movie.GetRoot()->GetVariable("page")), "title") << "the menu's function ran";
}

// The level's end as the front end shows it: the menu movie's score page holds the results the game flow took, the
// HUD goes, the front end's keys reach the page, and Enter closes it for the main menu's title page.
TEST_F(FrontEndFlow, TheScoreScreenShowsTheResultsAndEnterLeavesForTheMainMenu) {
    Step(2);
    Press(kEnter);
    FrontEndState = kStatePlay;  // as the load ends
    Step();
    FlashMovieSlot* menu = Slot(kMainMenuMovieName, kMainMenuLayer);
    FlashMovieSlot* hud = Slot(kHudMovieName);
    ASSERT_TRUE(menu && hud) << Joined();
    ASSERT_EQ(hud->State(), kFlashSlotPlaying);
    const LevelEndHooks kept = g_LevelEndHooks;
    g_LevelEndHooks.scoringAct = [] { return 0; };
    g_LevelEndHooks.takeResults = [](LevelResults& r) {
        r.score = 4250;
        r.seconds = 125.9f;
        r.collected = 1;
        r.collectables = 2;
        r.achievements = 3;
    };
    ASSERT_EQ(EndActForScoreScreen(1), 1);
    Step();
    EXPECT_EQ(FrontEndState, kStateScoreScreen);
    EXPECT_EQ(menu->State(), kFlashSlotPlaying);
    EXPECT_EQ(hud->State(), kFlashSlotHidden);
    EXPECT_EQ(GamePostValues.menuShown, 1) << "the level's last frame is blurred behind the scores";
    vantalib::CMovieRoot* root = menu->movie.GetRoot();
    ASSERT_NE(root, nullptr);
    const struct {
        const char* variable;
        const char* text;
    } shown[] = {{"page", "scores"},
                 {"rhead", "Level complete"},
                 {"r0", "Score: 4250"},
                 {"r1", "Time: 2:05"},
                 {"r2", "Collectables: 1 of 2"},
                 {"r3", "Achievements: 3"},
                 {"item0", ""}};
    for (const auto& s : shown) EXPECT_EQ(ToPrintable(root->GetVariable(s.variable)), s.text) << s.variable;
    Press(kDown);
    EXPECT_EQ(FrontEndState, kStateScoreScreen) << "the page has no items to move through";
    Press(kEnter);
    EXPECT_TRUE(Said("Main menu: Scores closed")) << Joined();
    EXPECT_EQ(FrontEndState, kStateMainMenu);
    Step();
    menu = Slot(kMainMenuMovieName, kMainMenuLayer);
    ASSERT_NE(menu, nullptr);
    root = menu->movie.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ToPrintable(root->GetVariable("page")), "title");
    g_LevelEndHooks = kept;
}

// The menu and the playing movies are drawn once a frame, by the game's render list where its passes draw them and
// by the HUD hook over the finished frame otherwise: never twice, never lost.
TEST_F(FrontEndFlow, TheMenuAndTheMoviesAreDrawnOnceAFrameByTheListOrTheHudHook) {
    Step(2);
    FlashMovieSlot* menu = Slot(kMainMenuMovieName, kMainMenuLayer);
    FlashMovieSlot* box = Slot(kMessageBoxMovieName);
    ASSERT_TRUE(menu && box);
    ASSERT_EQ(menu->State(), kFlashSlotPlaying);
    ResumeFlashMovie(*box);  // a layer-0 movie shown
    ASSERT_TRUE(g_GameRenderServices.renderMainMenuBackground && g_GameRenderServices.renderMainMenu &&
                g_GameRenderServices.renderActiveFlashMovies)
        << "the front end fills the list's menu and movie passes";
    ASSERT_TRUE(EngineHooks.renderHud);
    struct Case {
        const char* frame;
        void (*list)();
    };
    const Case cases[] = {
        {"no view in play (the list draws nothing)", [] {}},
        {"the simple list (no menu passes)", [] {}},
        {"the deferred list in play", [] {
             g_GameRenderServices.renderMainMenuBackground();
             g_GameRenderServices.renderMainMenu();
         }},
        {"the deferred list with the menu HDR switch on", [] { g_GameRenderServices.renderMainMenuBackground(); }},
        {"the menu path (the load/save states)", [] {
             g_GameViews[0].viewFlags = kGameViewRendered | kGameViewPrimary;
             CurrentGameView = &g_GameViews[0];
             const int32_t state = FrontEndState;
             FrontEndState = 46;
             RenderGameViewDeferred();
             FrontEndState = state;
             g_GameViews[0] = QenGameView{};
         }},
    };
    for (const Case& c : cases) {
        const uint64_t menuDraws = menu->draws, boxDraws = box->draws;
        c.list();
        EngineHooks.renderHud();
        EXPECT_EQ(menu->draws - menuDraws, 1u) << c.frame;
        EXPECT_EQ(box->draws - boxDraws, 1u) << c.frame;
    }
}
