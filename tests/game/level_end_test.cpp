// The level's end through the game flow: which act a level script may end, what it runs and in which order, the
// score screen holding play until it is closed, and the way back to the main menu.
#include "app/engine_frame.h"
#include "game/acts.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "game/level_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<std::string> s_calls;
int32_t s_scoringAct = 0;

LevelEndHooks RecordingHooks() {
    LevelEndHooks h = {};
    h.scoringAct = [] { return s_scoringAct; };
    h.takeResults = [](LevelResults& r) {
        s_calls.push_back("take");
        r.score = 1500;
        r.seconds = 61.5f;
        r.collected = 1;
        r.collectables = 2;
        r.achievements = 3;
    };
    h.resetHud = [](int32_t act) { s_calls.push_back("hud " + std::to_string(act)); };
    h.openScores = [](const LevelResults& r) { s_calls.push_back("open " + std::to_string(r.score)); };
    return h;
}

int s_menuSteps = 0, s_playUpdates = 0;
void CountMenuStep(void*) { ++s_menuSteps; }
void CountPlayUpdate(const GameFrameContext&, void*) { ++s_playUpdates; }

class LevelEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGameFlowState();
        ResetFrontEndStateHandlers();
        ClearGamePhaseHooks();
        SetActMapLoader(nullptr);
        GameClock = 0;
        CurrentActIndex = -1;
        ActOpen = 0;
        s_calls.clear();
        g_LevelEndHooks = RecordingHooks();
        g_ActHooks = {};
        g_ActHooks.ended = [] { s_calls.push_back("ended"); };
    }
    void TearDown() override {
        g_LevelEndHooks = {};
        g_ActHooks = {};
        ClearGamePhaseHooks();
        UnregisterGameFlowStep(kStepsReturnToMainMenu, CountMenuStep, nullptr);
        ResetFrontEndStateHandlers();
        ResetGameFlowState();
        CurrentActIndex = -1;
        ActOpen = 0;
    }
};

}  // namespace

TEST_F(LevelEnd, OnlyTheActPlayedEndsAndOnlyActsButThreeOpenTheScoreScreen) {
    const struct Case {
        int32_t scoringAct, value;
        int result;
        std::vector<std::string> calls;
    } cases[] = {
        {0, 1, 1, {"ended", "take", "hud 1", "open 1500"}},
        {1, 2, 1, {"ended", "take", "hud 2", "open 1500"}},
        {0, 2, 0, {}},   // a later act
        {0, 0, 0, {}},   // the act before
        {1, 1, 0, {}},
        {2, 3, 1, {"ended"}},  // act 3 ends without the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scoringAct) + " " + std::to_string(c.value));
        s_calls.clear();
        ResetLevelResults();
        s_scoringAct = c.scoringAct;
        FrontEndState = kStatePlay;
        ActOpen = 1;
        EXPECT_EQ(EndActForScoreScreen(c.value), c.result);
        EXPECT_EQ(s_calls, c.calls);
        const bool screen = c.calls.size() > 1;
        EXPECT_EQ(FrontEndState, screen ? int32_t(kStateScoreScreen) : int32_t(kStatePlay));
        EXPECT_EQ(ActOpen, c.result ? 0 : 1);
        EXPECT_EQ(g_LevelResults.taken, screen ? 1 : 0);
        if (screen) {
            EXPECT_EQ(g_LevelResults.act, c.value);
            EXPECT_EQ(g_LevelResults.score, 1500);
            EXPECT_EQ(g_LevelResults.collectables, 2);
        }
    }
    // Without the score's reading the act is the game flow's own (act 1 is index 0).
    g_LevelEndHooks.scoringAct = nullptr;
    CurrentActIndex = 0;
    FrontEndState = kStatePlay;
    EXPECT_EQ(EndActForScoreScreen(2), 0);
    EXPECT_EQ(EndActForScoreScreen(1), 1);
}

TEST_F(LevelEnd, TheScoreScreenHoldsPlayUntilClosedThenTheMainMenuComes) {
    ASSERT_EQ(RegisterGameFlowStep(kStepsReturnToMainMenu, CountMenuStep, nullptr), 1);
    ASSERT_EQ(RegisterGamePhaseHook(kPhaseUpdatePlay, CountPlayUpdate, nullptr), 1);
    s_menuSteps = s_playUpdates = 0;
    s_scoringAct = 0;
    QentaGameUpdate(1.0f);
    QentaGameUpdate(1.0f);
    ASSERT_EQ(FrontEndState, kStateMainMenu);
    RequestStartGame(1);
    for (int i = 0; i < 4; ++i) QentaGameUpdate(1.0f);
    ASSERT_EQ(FrontEndState, kStatePlay);
    QentaGameUpdate(1.0f);
    EXPECT_EQ(s_playUpdates, 1);

    ASSERT_EQ(EndActForScoreScreen(1), 1);
    EXPECT_EQ(EndActForScoreScreen(1), 0) << "the screen shows already";
    EXPECT_EQ(std::count(s_calls.begin(), s_calls.end(), "ended"), 1);
    for (int i = 0; i < 3; ++i) QentaGameUpdate(1.0f);
    EXPECT_EQ(FrontEndState, kStateScoreScreen);
    EXPECT_EQ(s_playUpdates, 1) << "play is held";
    EXPECT_EQ(GameInPlayFlag, 1);

    FrontEndState = kStateScoreScreenClosed;  // the screen's own close
    QentaGameUpdate(1.0f);
    EXPECT_EQ(FrontEndState, kStateMainMenu);
    QentaGameUpdate(1.0f);
    EXPECT_EQ(s_menuSteps, 1);
    EXPECT_EQ(GameInPlayFlag, 0);
    EXPECT_EQ(s_playUpdates, 1);
    EXPECT_EQ(g_LevelResults.taken, 1) << "kept for the menu until a new game";

    RequestStartGame(1);
    QentaGameUpdate(1.0f);
    EXPECT_EQ(g_LevelResults.taken, 0);
}

// The game's end shows the results as they stand: the act stays open and the HUD is not reset; the flag it raises
// holds while the screen shows (a second end is refused but keeps it) and a new play-through lowers it. A collectable
// panel still queued is shown instead, one end at a time, and the screen comes once the queue is empty.
TEST_F(LevelEnd, TheGameEndOpensTheScoreScreenWithoutEndingTheActAndANewGameLowersItsFlag) {
    const struct {
        int32_t state;
        int pending;  // queued panels
        int result;
        std::vector<std::string> calls;
    } cases[] = {
        {kStatePlay, 0, 1, {"pending?", "take", "open 1500"}},
        {kStatePlay, 1, 2, {"pending?", "panel"}},
        {kStatePlay, 2, 2, {"pending?", "panel"}},
        {kStateScoreScreen, 1, 0, {}},
        {kStateScoreScreenClosed, 0, 0, {}},
    };
    static int s_pending = 0;
    g_LevelEndHooks.showPendingPanel = [] {
        s_calls.push_back("pending?");
        if (s_pending == 0) return 0;
        --s_pending;
        s_calls.push_back("panel");
        return 1;
    };
    s_scoringAct = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.pending));
        s_calls.clear();
        ResetLevelResults();
        s_pending = c.pending;
        FrontEndState = c.state;
        ActOpen = 1;
        EXPECT_FALSE(GameEndRaised());
        EXPECT_EQ(EndGameForScoreScreen(), c.result);
        EXPECT_EQ(s_calls, c.calls);
        EXPECT_TRUE(GameEndRaised());
        EXPECT_EQ(FrontEndState, c.result == 1 ? int32_t(kStateScoreScreen) : c.state);
        EXPECT_EQ(ActOpen, 1);
        EXPECT_EQ(g_LevelResults.taken, c.result == 1 ? 1 : 0);
        EXPECT_EQ(g_LevelResults.act, c.result == 1 ? 2 : 0);
    }
    // Ended again after each panel: the queue empties, then the screen opens.
    s_pending = 2;
    FrontEndState = kStatePlay;
    EXPECT_EQ(EndGameForScoreScreen(), 2);
    EXPECT_EQ(EndGameForScoreScreen(), 2);
    EXPECT_EQ(EndGameForScoreScreen(), 1);
    EXPECT_EQ(FrontEndState, kStateScoreScreen);
    g_LevelEndHooks.showPendingPanel = nullptr;
    FrontEndState = kStateScoreScreenClosed;

    ResetFrontEndStateHandlers();
    QentaGameUpdate(1.0f);
    QentaGameUpdate(1.0f);
    ASSERT_EQ(FrontEndState, kStateMainMenu);
    EndGameForScoreScreen();  // raised at the menu: the front end shows the screen, the flag holds until a new game
    FrontEndState = kStateScoreScreenClosed;
    QentaGameUpdate(1.0f);
    ASSERT_EQ(FrontEndState, kStateMainMenu);
    EXPECT_TRUE(GameEndRaised());
    RequestStartGame(1);
    QentaGameUpdate(1.0f);
    EXPECT_FALSE(GameEndRaised());
}

TEST(LevelEndTime, PlayTimeReadsAsMinutesAndSeconds) {
    const struct {
        float seconds;
        const char* text;
    } cases[] = {
        {0.0f, "0:00"},      {59.99f, "0:59"},     {61.5f, "1:01"},          {3725.5f, "62:05"},
        {-4.0f, "0:00"},     {NAN, "0:00"},        {INFINITY, "0:00"},       {3.0e38f, "16666666666:39"},
    };
    for (const auto& c : cases) {
        char text[32];
        FormatPlayTime(c.seconds, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.seconds;
    }
    char small[3] = "xx";
    FormatPlayTime(61.0f, small, sizeof small);
    EXPECT_STREQ(small, "1:");
}
