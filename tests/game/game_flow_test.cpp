#include "game/acts.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/game_update.h"

#include "app/engine_frame.h"
#include "app/core/timeline.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> MarkersOfThisThread() {
    std::vector<std::string> names;
    ThreadTimeline* t = ThreadTimeline::Current();
    ThreadTimeline::Marker m;
    for (int i = 0; t && t->GetMarker(i, &m); ++i) names.push_back(m.name);
    return names;
}

std::vector<int>* s_phaseLog = nullptr;
void LogPhase(const GameFrameContext&, void* user) { s_phaseLog->push_back(int(reinterpret_cast<intptr_t>(user))); }

class GameFlow : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGameFlowState();
        ResetFrontEndStateHandlers();
        ClearGamePhaseHooks();
        SetActMapLoader(nullptr);
        GameClock = 0;
    }
    void TearDown() override {
        ClearGamePhaseHooks();
        ThreadTimeline::SetOn(false);
        SetActMapLoader(nullptr);
    }
};

}  // namespace

TEST_F(GameFlow, PhasesMarkTheTimelineInOrderEachUpdate) {
    FrontEndState = kStatePlay;
    GameInPlayFlag = 1;
    ThreadTimeline::SetOn(true);
    const std::vector<std::string> expected = {
        "Havok Safe Window & Water Updates", "Update:CalcBatchMem", "HavokTransforms", "UpdateStuffAndFixups",
        "Update2", "UpdateStuffAndFixups", "Update:WaitForWater", "Update:CycleSprayBfrs", "Update:ResetRgnWtrH",
        "Update:ConstructWG", "Update:StartWater", "AI Update", "Main Update & UpdatePlay", "UpdatePlay_Player",
        "Main Update & UpdatePlay", "UP:GS", "Main Update & UpdatePlay", "UpdateTasks", "UpdateSoundTasks",
        "UpdatePreloadTasks", "Update3", "Update3.3", "Update3", "Update3.6", "Update3", "Update4", "Update4_1",
        "Update4", "Update5", "Update6", "FireUpdate", "UpdateHazards", "Update Regions", "Update Always", "Update7",
        "Update8", "Update9"};
    for (int frame = 0; frame < 2; ++frame) {
        ThreadTimeline::NewFrame();
        QentaGameUpdate(1.0f);
        EXPECT_EQ(MarkersOfThisThread(), expected) << "frame " << frame;
    }
}

TEST_F(GameFlow, PhaseHooksRunInPhaseOrderAndPlayPhasesOnlyInPlay) {
    std::vector<int> log;
    s_phaseLog = &log;
    for (int p = kGamePhaseCount - 1; p >= 0; --p)
        ASSERT_EQ(RegisterGamePhaseHook(p, LogPhase, reinterpret_cast<void*>(intptr_t(p))), 1);
    EXPECT_EQ(RegisterGamePhaseHook(kGamePhaseCount, LogPhase, nullptr), 0);
    EXPECT_EQ(RegisterGamePhaseHook(0, nullptr, nullptr), 0);
    // A subsystem installed again in the same process keeps one registration: its hook runs once a frame.
    EXPECT_EQ(RegisterGamePhaseHook(0, LogPhase, nullptr), 1);

    FrontEndState = kStatePlay;
    GameInPlayFlag = 1;
    QentaGameUpdate(1.0f);
    std::vector<int> all;
    for (int p = 0; p < kGamePhaseCount; ++p) all.push_back(p);
    EXPECT_EQ(log, all);

    log.clear();
    FrontEndState = kStatePauseFirst;
    QentaGameUpdate(1.0f);
    for (int p : {kPhaseUpdatePlay, kPhaseUpdatePlayPlayer, kPhaseUpdatePlayGraphs})
        EXPECT_EQ(std::count(log.begin(), log.end(), p), 0) << GamePhaseName(p);
    EXPECT_EQ(log.size(), size_t(kGamePhaseCount - 3));
}

TEST_F(GameFlow, SetGameStateNumberOverTable) {
    struct Case {
        int32_t current, value, expected;
        int result;
    } cases[] = {
        {2, 0, 64, 1},     // s = 64: always set
        {70, 6, 70, 1},    // s = 70 is the last state
        {2, 7, 2, 0},      // s = 71: out of range
        {2, -65, 2, 0},    // s negative
        {40, -30, 34, 1},  // below the current state: set
        {34, -30, 34, 0},  // equal to the current state and below 64: nothing
        {20, -30, 20, 0},  // above the current state and below 64: nothing
        {0, -64, 0, 0},    // s = 0 equals the current state 0
        {65, -1, 63, 1},   // from above 64 down to 63
        {64, 0, 64, 1},    // s = 64 equal to the current: set, it is not below 64
    };
    for (const Case& c : cases) {
        FrontEndState = c.current;
        GameClock = 1234;
        GameStateTimeStamp = 0;
        EXPECT_EQ(SetGameStateNumber(c.value), c.result) << c.current << " " << c.value;
        EXPECT_EQ(GameStateNumber, c.expected) << c.current << " " << c.value;
        EXPECT_EQ(GameStateTimeStamp, c.result ? 1234u : 0u);
    }
}

namespace {
std::vector<std::string>* s_loads = nullptr;
int s_loadResult = 1;
int TestLoader(const char* file, int32_t area) {
    s_loads->push_back(std::string(file) + "@" + std::to_string(area));
    return s_loadResult;
}
int s_resets = 0, s_respawns = 0, s_starts = 0;
void CountReset(void*) { ++s_resets; }
void CountRespawn(void*) { ++s_respawns; }
void CountStart(void*) { ++s_starts; }
}  // namespace

TEST_F(GameFlow, FlowRunsFromMenuThroughLoadingToPlayPauseDeathAndBack) {
    std::vector<std::string> loads;
    s_loads = &loads;
    s_loadResult = 1;
    s_resets = s_respawns = s_starts = 0;
    SetActMapLoader(TestLoader);
    RegisterGameFlowStep(kStepsResetPlaySession, CountReset, nullptr);
    RegisterGameFlowStep(kStepsRespawnAtCheckpoint, CountRespawn, nullptr);
    RegisterGameFlowStep(kStepsStartOfPlay, CountStart, nullptr);
    EXPECT_EQ(RegisterGameFlowStep(kStepsStartOfPlay, CountStart, nullptr), 1);  // installed again: once

    QentaGameUpdate(1.0f);
    EXPECT_EQ(FrontEndState, kStateIntroMovie);
    QentaGameUpdate(1.0f);
    EXPECT_EQ(FrontEndState, kStateMainMenu);
    QentaGameUpdate(1.0f);
    EXPECT_EQ(FrontEndState, kStateMainMenu);

    RequestStartGame(25);
    for (int i = 0; i < 4; ++i) QentaGameUpdate(1.0f);
    EXPECT_EQ(FrontEndState, kStatePlay);
    EXPECT_EQ(GameInPlayFlag, 1);
    EXPECT_EQ(loads, std::vector<std::string>{"Act2.dat@-1"});
    EXPECT_EQ(s_resets, 1);
    EXPECT_EQ(s_starts, 1);

    EXPECT_EQ(RequestPause(), 1);
    QentaGameUpdate(1.0f);
    EXPECT_EQ(GameFlowFlags.gamePaused, 1);
    EXPECT_EQ(RequestResume(), 1);
    QentaGameUpdate(1.0f);
    EXPECT_EQ(FrontEndState, kStatePlay);
    EXPECT_EQ(GameFlowFlags.gamePaused, 0);

    GameClock = 1000;  // 10 s
    EnterDeathState(3.0f);
    GameClock = 1299;
    QentaGameUpdate(1.0f);
    EXPECT_EQ(FrontEndState, kStateDeath);
    EXPECT_EQ(s_respawns, 0);
    GameClock = 1300;
    QentaGameUpdate(1.0f);
    EXPECT_EQ(FrontEndState, kStatePlay);
    EXPECT_EQ(s_respawns, 1);

    ReturnToMainMenu();
    QentaGameUpdate(1.0f);
    EXPECT_EQ(FrontEndState, kStateMainMenu);
    EXPECT_EQ(GameInPlayFlag, 0);
    EXPECT_EQ(loads.back(), "Act1.dat@-1");  // the menu's background

    // A failed act load goes back to the main menu instead of into play.
    s_loadResult = 0;
    EXPECT_EQ(SelectChapter(31), 1);
    for (int i = 0; i < 4; ++i) QentaGameUpdate(1.0f);
    EXPECT_EQ(FrontEndState, kStateMainMenu);
    EXPECT_EQ(ChapterSelectValue, 0);
    // The chapter's act was asked for, then, back at the main menu, the menu's own act for its background (as each
    // return to the menu reads it since the menus after play show their background again).
    ASSERT_GE(loads.size(), 2u);
    EXPECT_EQ(loads[loads.size() - 2], "Act3.dat@-1");
    EXPECT_EQ(loads.back(), "Act1.dat@-1");

    UnregisterGameFlowStep(kStepsResetPlaySession, CountReset, nullptr);
    UnregisterGameFlowStep(kStepsRespawnAtCheckpoint, CountRespawn, nullptr);
    UnregisterGameFlowStep(kStepsStartOfPlay, CountStart, nullptr);
}

namespace {
std::vector<std::string>* s_flowSteps = nullptr;
void LogFlowStep(void* user) { s_flowSteps->push_back(static_cast<const char*>(user)); }
}  // namespace

// An editor's reload resets the session and restarts play on the map as it is: no act is loaded again, play starts
// as after a load and the player is put back at the checkpoint; the play flags reset by the session come back, and
// a death waiting for its restart is forgotten.
TEST_F(GameFlow, PlayRestartedInPlaceStartsPlayAgainWithoutLoadingTheAct) {
    std::vector<std::string> loads, steps;
    s_loads = &loads;
    s_flowSteps = &steps;
    SetActMapLoader(TestLoader);
    static const std::pair<int, const char*> kLogged[] = {{kStepsResetPlaySession, "reset"},
                                                          {kStepsStartOfPlay, "start"},
                                                          {kStepsCheckpointApplied, "checkpoint"},
                                                          {kStepsRespawnAtCheckpoint, "respawn"}};
    struct Steps {
        Steps() { for (const auto& [list, name] : kLogged) RegisterGameFlowStep(list, LogFlowStep, const_cast<char*>(name)); }
        ~Steps() { for (const auto& [list, name] : kLogged) UnregisterGameFlowStep(list, LogFlowStep, const_cast<char*>(name)); }
    } registered;
    s_loadResult = 1;
    RequestStartGame(25);
    for (int i = 0; i < 6 && FrontEndState != kStatePlay; ++i) QentaGameUpdate(1.0f);
    ASSERT_EQ(FrontEndState, kStatePlay);
    ASSERT_EQ(loads.size(), 1u);
    steps.clear();
    GameClock = 1000;
    EnterDeathState(3.0f);

    ResetPlaySession();
    EXPECT_EQ(GameInPlayFlag, 0);
    EXPECT_EQ(GameFlags.play, 0);
    RestartPlayInPlace();
    EXPECT_EQ(steps, (std::vector<std::string>{"reset", "start", "checkpoint", "respawn"}));
    EXPECT_EQ(loads.size(), 1u) << "the map is kept";
    EXPECT_EQ(FrontEndState, kStatePlay);
    EXPECT_EQ(GameInPlayFlag, 1);
    EXPECT_EQ(GameFlags.play, 1);
    EXPECT_EQ(GameFlags.inGame, 1);
    EXPECT_EQ(GameFlags.playSetUp, 1);
    EXPECT_EQ(FrontEndWords.deathRestartTime, 0.0f);
    // Play goes on from there: the next updates stay in play and load nothing.
    steps.clear();
    for (int i = 0; i < 3; ++i) QentaGameUpdate(1.0f);
    EXPECT_EQ(FrontEndState, kStatePlay);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(loads.size(), 1u);

    ReturnToMainMenu();
    QentaGameUpdate(1.0f);
}

// The start states load the act asked for (act + sub-act * 0.1) and play it; out-of-range acts start act 1.
TEST_F(GameFlow, StartStatesLoadTheActToLoad) {
    std::vector<std::string> loads;
    s_loads = &loads;
    s_loadResult = 1;
    SetActMapLoader(TestLoader);
    const struct {
        int32_t state;
        float act;
        int32_t useSubAct;
        int32_t chapter;
        const char* file;
    } cases[] = {
        {kStateStartFromMenu, 1.0f, 0, 1, "Act1.dat@-1"}, {kStateStartGame, 1.0f, 0, 1, "Act1.dat@-1"},
        {kStateStartFromMenu, 2.2f, 1, 22, "Act2.dat@-1"}, {kStateStartFromMenu, 2.2f, 0, 20, "Act2.dat@-1"},
        {kStateStartGame, 3.3f, 1, 33, "Act3.dat@-1"},      {kStateStartGame, 7.0f, 1, 1, "Act1.dat@-1"},
        {kStateStartGame, 0.0f, 0, 1, "Act1.dat@-1"},
    };
    for (const auto& c : cases) {
        GameStartRequest = {};
        GameStartRequest.requested[0] = GameStartRequest.requested[1] = 1;
        GameStartRequest.actToLoad = c.act;
        GameStartRequest.useSubAct = c.useSubAct;
        FrontEndState = c.state;
        QentaGameUpdate(1.0f);
        EXPECT_EQ(FrontEndState, kStateLoadAndRestart) << c.state << " " << c.act;
        EXPECT_EQ(ChapterNumber, c.chapter) << c.act;
        EXPECT_EQ(GameStartRequest.requested[0] + GameStartRequest.requested[1], 0) << "the requests are taken";
        for (int i = 0; i < 3; ++i) QentaGameUpdate(1.0f);
        EXPECT_EQ(FrontEndState, kStatePlay) << c.act;
        EXPECT_EQ(loads.back(), c.file) << c.act;
    }
    ReturnToMainMenu();
    QentaGameUpdate(1.0f);
    GameStartRequest = {};
}

TEST_F(GameFlow, PauseSequenceAdvancesUntilDoneThenPlayResumes) {
    static int steps = 0;
    steps = 0;
    SetPauseSequence([](const GameFrameContext&, void*) { return ++steps < 3 ? 1 : 0; }, nullptr);
    FrontEndState = kStatePauseSequence;
    for (int i = 0; i < 3; ++i) QentaGameUpdate(1.0f);
    EXPECT_EQ(FrontEndState, kStateResumePlay);
    QentaGameUpdate(1.0f);
    EXPECT_EQ(FrontEndState, kStatePlay);
    EXPECT_EQ(steps, 3);
}

TEST(Acts, ChapterNamesTheActFile) {
    struct Case {
        int32_t chapter;
        const char* file;
    } cases[] = {{0, "Act1.dat"}, {19, "Act1.dat"}, {20, "Act2.dat"}, {29, "Act2.dat"}, {35, "Act3.dat"}, {41, "Act4.dat"}};
    for (const Case& c : cases) {
        char name[16];
        MakeActFileName(c.chapter, name, int(sizeof name));
        EXPECT_STREQ(name, c.file) << c.chapter;
    }
    char tiny[4];
    MakeActFileName(20, tiny, int(sizeof tiny));
    EXPECT_STREQ(tiny, "Act");
}

TEST(Cutscene, EnterAndLeaveRunTheirStepsOnce) {
    static int enters = 0, leaves = 0;
    enters = leaves = 0;
    auto enter = [](void*) { ++enters; };
    auto leave = [](void*) { ++leaves; };
    RegisterGameFlowStep(kStepsCutsceneEnter, enter, nullptr);
    RegisterGameFlowStep(kStepsCutsceneLeave, leave, nullptr);
    SetCutsceneState(1, 1);
    EXPECT_EQ(CutsceneActive, 1);
    EXPECT_EQ(CutsceneInteractive, 1);
    SetCutsceneState(0);
    SetCutsceneState(0);
    EXPECT_EQ(CutsceneActive, 0);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(leaves, 1);
    UnregisterGameFlowStep(kStepsCutsceneEnter, enter, nullptr);
    UnregisterGameFlowStep(kStepsCutsceneLeave, leave, nullptr);
}
