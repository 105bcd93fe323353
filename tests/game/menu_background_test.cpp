#include "game/menu_background.h"

#include "game/acts.h"
#include "game/dev_files.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/game_update.h"

#include "app/engine_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_menuLoads;
int g_menuLoadResult = 1;
int g_menuShownSteps = 0;
int MenuLoader(const char* file, int32_t area) {
    g_menuLoads.push_back(std::string(file) + "@" + std::to_string(area));
    return g_menuLoadResult;
}
void CountMenuShownStep(void*) { ++g_menuShownSteps; }

class MenuBackground : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGameFlowState();
        ResetFrontEndStateHandlers();
        ClearGamePhaseHooks();
        ResetMenuBackground();
        SetActMapLoader(MenuLoader);
        RegisterGameFlowStep(kStepsMenuBackground, CountMenuShownStep, nullptr);
        g_menuLoads.clear();
        g_menuLoadResult = 1;
        g_menuShownSteps = 0;
        savedDisable = g_bDisableMainMenu;
        g_bDisableMainMenu = 0;
        GameClock = 0;
    }
    void TearDown() override {
        UnregisterGameFlowStep(kStepsMenuBackground, CountMenuShownStep, nullptr);
        SetActMapLoader(nullptr);
        ClearGamePhaseHooks();
        ResetMenuBackground();
        g_bDisableMainMenu = savedDisable;
        MapDataLoaded = 0;
    }
    int32_t savedDisable = 0;
};

}  // namespace

// The task reads the act a new game starts in, only for a run that shows the main menu, and only a read act is
// shown; the steps of the shown background run once the act is in.
TEST_F(MenuBackground, TheStartUpTaskReadsTheFirstActOnlyForAMenuThatCanShowIt) {
    const struct {
        const char* what;
        int32_t menuDisabled;
        int loadResult;
        int ran, mapLoaded, finished, shownSteps;
        std::vector<std::string> loads;
    } cases[] = {
        {"menu on, act read", 0, 1, 1, 1, 0, 1, {"Act1.dat@-1"}},
        {"menu on, the read fails", 0, 0, 0, 0, 1, 0, {"Act1.dat@-1"}},
        {"menu off (a run that starts in play)", 1, 1, 0, 0, 1, 0, {}},
    };
    for (const auto& c : cases) {
        g_menuLoads.clear();
        g_menuShownSteps = 0;
        g_bDisableMainMenu = c.menuDisabled;
        g_menuLoadResult = c.loadResult;
        EXPECT_EQ(RunMenuBackgroundStartup(), c.ran) << c.what;
        EXPECT_EQ(MenuBackgroundTask.mapLoaded, c.mapLoaded) << c.what;
        EXPECT_EQ(MenuBackgroundTask.finished, c.finished) << c.what;
        EXPECT_EQ(g_menuShownSteps, c.shownSteps) << c.what;
        EXPECT_EQ(g_menuLoads, c.loads) << c.what;
        FrontEndState = kStateMainMenu;
        EXPECT_EQ(MenuBackgroundShown(), c.ran == 1) << c.what;
    }
}

// Shown only in the main menu's state; play reads the act again for itself and the background is done with, and
// each time play is left for the main menu the act is read for it afresh and shown again, up to the next start.
// (This test held before that the menu after play showed no background: that was the fault, the menus after a
// play-through's end or a quit showed over a cleared frame.)
TEST_F(MenuBackground, PlayTakesTheMapOverAndTheMenuAfterPlayShowsItAgain) {
    ASSERT_EQ(RunMenuBackgroundStartup(), 1);
    FrontEndState = kStateIntroMovie;
    EXPECT_FALSE(MenuBackgroundShown());
    QentaGameUpdate(1.0f);
    ASSERT_EQ(FrontEndState, kStateMainMenu);
    EXPECT_TRUE(MenuBackgroundShown());

    const std::vector<std::string> act{"Act1.dat@-1"};
    std::vector<std::string> loads = act;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        RequestStartGame(1);
        for (int i = 0; i < 4; ++i) QentaGameUpdate(1.0f);
        ASSERT_EQ(FrontEndState, kStatePlay);
        loads.push_back(act[0]);
        EXPECT_EQ(g_menuLoads, loads);
        EXPECT_EQ(MenuBackgroundTask.finished, 1);
        EXPECT_FALSE(MenuBackgroundShown());

        ReturnToMainMenu();
        QentaGameUpdate(1.0f);
        ASSERT_EQ(FrontEndState, kStateMainMenu);
        loads.push_back(act[0]);
        EXPECT_EQ(g_menuLoads, loads);
        EXPECT_EQ(MenuBackgroundTask.mapLoaded, 1);
        EXPECT_EQ(MenuBackgroundTask.finished, 0);
        EXPECT_EQ(g_menuShownSteps, round + 2);
        EXPECT_TRUE(MenuBackgroundShown());
    }
}

// The background comes up from black over its first 16 drawn frames.
TEST_F(MenuBackground, TheViewFadesInOverSixteenFrames) {
    const struct {
        int32_t frames;
        float cover;
    } cases[] = {{0, 1.0f}, {4, 0.75f}, {8, 0.5f}, {15, 0.0625f}, {16, 0.0f}, {40, 0.0f}, {-3, 1.0f}};
    for (const auto& c : cases) {
        MenuBackgroundTask.viewFrames = c.frames;
        EXPECT_FLOAT_EQ(MenuBackgroundFadeCover(), c.cover) << c.frames;
    }
}
