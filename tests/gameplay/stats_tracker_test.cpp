// The statistics tracker: act records through the act's start and end, its checkpoint section written and read
// back equal, a table of damaged sections clamped or refused, and the play timer carried into a new process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <lua.h>

#include "app/core/byte_io.h"
#include "game/acts.h"
#include "game/achievements.h"
#include "game/checkpoint.h"
#include "game/game_flow.h"
#include "game/level_end.h"
#include "main/score_services.h"
#include "gameplay/collectables.h"
#include "gameplay/score_events.h"
#include "gameplay/rewards_install.h"
#include "gameplay/stats_tracker.h"
#include "character/character_controller.h"
#include "player/player_character_input.h"
#include "player/player_game.h"
#include "player/player_services.h"
#include "script/classes/exertion.h"
#include "script/game/game_functions.h"
#include "script/lua_manager.h"
#include "tests/support/lua_result.h"
#include "script/script_runner.h"
#include "script/script_services.h"
#include "tests/support/regression_inputs.h"
#include "world/sections/demo_act.h"

namespace {

class StatsTracker : public ::testing::Test {
protected:
    void SetUp() override {
        t.Construct();
        t.ClearActRecords();
    }
    void TearDown() override {
        t.ResetPlay();
        t.timer = {};
    }
    // Plays an act: its categories' points, then its end.
    void PlayAct(int32_t act, int32_t combat, int32_t bonus) {
        t.BeginAct(act);
        GameScore().scoreWords[kScoreWordCombat] = combat;
        GameScore().scoreWords[kScoreWordBonus] = bonus;
        GameScore().totalScore = combat + bonus;
        t.EndAct();
    }
    std::vector<uint8_t> Section() {
        ByteWriter w;
        t.WriteSection(w);
        return w.Bytes();
    }

    QenStatsTracker& t = QenStatsTracker::Get();
};

TEST_F(StatsTracker, AnActEndedTwiceKeepsOneRecordAndTheScriptsReadIt) {
    PlayAct(0, 100, 5);
    PlayAct(1, 7, 0);
    PlayAct(0, 300, 20);
    ASSERT_EQ(t.acts.size(), 2u);
    EXPECT_EQ(t.ActScore(0, "Combat"), 300);
    EXPECT_EQ(t.ActScore(0, "Total"), 320);
    EXPECT_EQ(t.ActScore(0, "combat"), 0);  // exact names only
    EXPECT_EQ(t.ActScore(2, "Total"), 0);   // an act that has not ended
    EXPECT_EQ(t.ActScore(-1, "Total"), 320);
    EXPECT_EQ(t.actOpen, 0);
    EXPECT_EQ(t.timer.running, 0);
}

TEST_F(StatsTracker, TheGameFlowsActsReachTheTracker) {
    InstallGameplayRewards();
    ASSERT_EQ(StartAct(2), 1);
    EXPECT_EQ(t.act, 1);
    EXPECT_EQ(t.actOpen, 1);
    GameScore().scoreWords[kScoreWordDestruction] = 40;
    ASSERT_EQ(EndAct(), 1);
    EXPECT_EQ(t.ActScore(1, "Destruction"), 40);
    g_ActHooks = {};
}

// The player's step input takes the exertion meter's value: the smoothed exertion, or the scripts' own while they
// supply it.
TEST_F(StatsTracker, ThePlayersStepInputTakesTheExertionMetersValue) {
    InstallGameplayRewards();
    ASSERT_NE(g_PlayerServices.exertion, nullptr);
    const ExertionState saved = g_ExertionState;
    const struct {
        uint32_t scripted;
        float smoothed, scriptedValue, expected;
    } cases[] = {{0, 0.4f, 0.9f, 0.4f}, {1, 0.4f, 0.9f, 0.9f}, {0, 0.0f, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        g_ExertionState.scripted = c.scripted;
        g_ExertionState.smoothedExertion = c.smoothed;
        g_ExertionState.scriptedExertion = c.scriptedValue;
        CharacterStepInput in = {};
        FillPlayerStepInput(PlayerCharacterInput{}, false, -1, in);
        EXPECT_FLOAT_EQ(in.exertion, c.expected) << "scripted " << c.scripted;
    }
    g_ExertionState = saved;
}

// The map's act triggers: "Act<n>" by name only; reached, act n begins; reached again while it is open, it ends with
// its record; a later act's trigger begins that act; the score screen does not end an act its trigger ended.
TEST_F(StatsTracker, AnActsTriggerBeginsItsActAndEndsItWhenReachedAgain) {
    const struct {
        const char* name;
        int32_t act;
    } names[] = {{"Act1", 1}, {"Act2", 2}, {"Act12", 12}, {"Act0", 0},      {"ActExit", 0}, {"Act", 0},
                 {"act1", 0}, {"Act1b", 0}, {"Act-1", 0}, {"Act 1", 0}, {"Act99999999999", 0}, {nullptr, 0}};
    for (const auto& n : names) EXPECT_EQ(ActTriggerNumber(n.name), n.act) << (n.name ? n.name : "null");

    InstallGameplayRewards();
    ResetLevelResults();
    // A play-through left in the middle of an act (quit to the menu): the new one's first trigger begins its act.
    t.BeginAct(0);
    t.ResetPlay();
    EXPECT_EQ(t.actOpen, 0) << "a new play-through leaves no act open";
    const struct Step {
        int32_t trigger;
        int32_t points;  // the act's destruction points when the trigger is reached
        int result, act, open;
        int records;
    } steps[] = {
        {0, 0, 0, 0, 0, 0},    // no act 0
        {1, 0, 1, 0, 1, 0},    // begins act 1 (index 0)
        {1, 40, 2, 0, 0, 1},   // reached again: ends, its record kept
        {1, 0, 1, 0, 1, 1},    // and once more: begins afresh
        {2, 15, 1, 1, 1, 1},   // act 2's trigger while act 1 is open: act 2 begins, act 1 left unrecorded again
        {2, 25, 2, 1, 0, 2},   // act 2 ends
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.trigger) + " " + std::to_string(s.points));
        GameScore().scoreWords[kScoreWordDestruction] = s.points;
        EXPECT_EQ(OnActTrigger(s.trigger), s.result);
        EXPECT_EQ(t.act, s.act);
        EXPECT_EQ(t.actOpen, s.open);
        EXPECT_EQ(ActOpen, s.open);
        EXPECT_EQ(int(t.acts.size()), s.records);
    }
    EXPECT_EQ(t.ActScore(0, "Destruction"), 40);
    EXPECT_EQ(t.ActScore(1, "Destruction"), 25);
    EXPECT_EQ(ActEndedByTrigger(), 2);
    // The level's end on act 2 shows its results but does not end it again: its record holds.
    GameScore().scoreWords[kScoreWordDestruction] = 99;
    g_LevelEndHooks = {};
    FrontEndState = kStatePlay;
    EXPECT_EQ(EndActForScoreScreen(2), 1);
    EXPECT_EQ(t.ActScore(1, "Destruction"), 25);
    ResetLevelResults();
    EXPECT_EQ(ActEndedByTrigger(), 0);
    ResetGameFlowState();
    CurrentActIndex = -1;
    ActOpen = 0;
    g_ActHooks = {};
}

TEST_F(StatsTracker, TheSectionIsWrittenAndReadBackEqual) {
    PlayAct(0, 100, 5);
    t.BeginAct(1);
    QenScoreState& s = GameScore();
    s.scoreWords[kScoreWordTakedowns] = 250;
    s.totalScore = 250;
    s.stats.kills = 9;
    s.stats.hitCharacterCount = 2;
    s.stats.hitCharacters[1] = 4711;
    s.stats.burningKeyCount = 1;
    s.stats.burningKeys[0] = 33;
    s.stats.secondsUnderWater = 12.5f;
    t.timer.elapsed = 90500.0f;
    s.stats.actSeconds = 90.5f;  // as the update keeps it
    const std::vector<uint8_t> first = Section();
    ASSERT_EQ(first.size(), QenStatsTracker::kSectionBaseSize + 32u);
    EXPECT_EQ(s.displayedScore, 250.0f);
    t.ResetPlay();
    ASSERT_EQ(QenStatsTracker::CheckSection(first.data(), uint32_t(first.size())), 1);
    t.ReadSection(first.data(), uint32_t(first.size()));
    EXPECT_EQ(t.act, 1);
    EXPECT_EQ(t.actOpen, 1);
    EXPECT_EQ(s.stats.hitCharacters[1], 4711);
    EXPECT_EQ(t.ActScore(0, "Total"), 105);
    // Written again, the section is the same bytes but for the timer's readings, which are this process's.
    std::vector<uint8_t> second = Section();
    ASSERT_EQ(second.size(), first.size());
    const size_t readings = first.size() - 28;  // last and current reading, before the elapsed milliseconds
    std::memset(second.data() + readings, 0, 8);
    std::vector<uint8_t> expected = first;
    std::memset(expected.data() + readings, 0, 8);
    EXPECT_EQ(second, expected);
}

TEST_F(StatsTracker, ASectionWithNoActRecordsKeepsThoseHeld) {
    PlayAct(2, 1, 1);
    t.ClearActRecords();
    const std::vector<uint8_t> empty = Section();
    PlayAct(0, 3, 0);
    t.ReadSection(empty.data(), uint32_t(empty.size()));
    EXPECT_EQ(t.ActScore(0, "Total"), 3);
}

TEST_F(StatsTracker, DamagedSectionsAreClampedOrRefused) {
    PlayAct(0, 10, 0);
    const std::vector<uint8_t> good = Section();
    const uint32_t n = 2316, tail = n + 4 + 32;
    const struct {
        const char* what;
        uint32_t offset;  // 0xFFFFFFFF: cut the section to `value` bytes instead
        uint32_t value;
        bool accepted;
        int32_t hitCount, sweptCount, electrified, burning;
        const char* message;
    } cases[] = {
        {"hit characters past the list", 60, 100000, true, 256, 0, 0, 0, "hit characters count 100000 clamped to 256"},
        {"negative hit characters", 60, 0xFFFFFFF0u, true, 0, 0, 0, 0, "hit characters count -16 clamped to 0"},
        {"swept past the list", 1152, 257, true, 0, 256, 0, 0, "swept characters count 257 clamped to 256"},
        {"electrified keys past 16", 2244, 17, true, 0, 0, 16, 0, "electrified keys count 17 clamped to 16"},
        {"burning keys past 16", 2312, 0x7FFFFFFF, true, 0, 0, 0, 16, "burning keys count 2147483647 clamped to 16"},
        {"act count past the bytes", n, 2, false, 0, 0, 0, 0, "refused: 2 act records"},
        {"act count wrapping the size", n, 0x08000001u, false, 0, 0, 0, 0, "refused"},
        {"cut inside the block", 0xFFFFFFFFu, 100, false, 0, 0, 0, 0, "refused"},
        {"cut inside the tail", 0xFFFFFFFFu, tail + 10, false, 0, 0, 0, 0, "refused"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        if (c.offset == 0xFFFFFFFFu) bytes.resize(c.value);
        else StoreLE32(bytes.data() + c.offset, c.value);
        ConsoleCapture console;
        const int ok = QenStatsTracker::CheckSection(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(ok == 1, c.accepted) << c.what;
        if (ok) t.ReadSection(bytes.data(), uint32_t(bytes.size()));
        EXPECT_TRUE(console.Saw(c.message)) << c.what << ": " << console.Take();
        if (!c.accepted) continue;
        const QenStatsBlock& b = GameScore().stats;
        EXPECT_EQ(b.hitCharacterCount, c.hitCount) << c.what;
        EXPECT_EQ(b.sweptListCount, c.sweptCount) << c.what;
        EXPECT_EQ(b.electrifiedKeyCount, c.electrified) << c.what;
        EXPECT_EQ(b.burningKeyCount, c.burning) << c.what;
    }
}

TEST_F(StatsTracker, MoreThan256ActRecordsAreClamped) {
    std::vector<uint8_t> bytes = Section();
    const uint32_t n = 300;
    std::vector<uint8_t> big(QenStatsTracker::kSectionBaseSize + 32 * n, 0);
    std::memcpy(big.data(), bytes.data(), 2316);
    StoreLE32(big.data() + 2316, n);
    for (uint32_t i = 0; i < n; ++i) StoreLE32(big.data() + 2320 + 32 * i, i + 100);
    ConsoleCapture console;
    ASSERT_EQ(QenStatsTracker::CheckSection(big.data(), uint32_t(big.size())), 1);
    t.ReadSection(big.data(), uint32_t(big.size()));
    EXPECT_EQ(t.acts.size(), size_t(QenStatsTracker::kMaxActRecords));
    EXPECT_TRUE(console.Saw("act records 300 clamped to 256"));
}

TEST_F(StatsTracker, ARestoredTimerCarriesOnFromItsMillisecondsOnThisProcessesClock) {
    // Saved running by another process whose counter readings mean nothing here, and saved stopped.
    for (const uint32_t running : {1u, 0u}) {
        t.timer = {0xFFFFFFF0u, 0x10u, 4000.0f, int32_t(running)};
        std::vector<uint8_t> bytes = Section();
        const size_t at = bytes.size() - 28;
        StoreLE32(bytes.data() + at, 0xDEADBEEFu);  // the other process's readings
        StoreLE32(bytes.data() + at + 4, 0xDEADBEEFu);
        t.ReadSection(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(t.timer.running, 1) << running;
        EXPECT_EQ(t.timer.elapsed, 4000.0f) << running;
        t.TickTimer();
        // A tick adds this process's time since the restore, not the distance to the old readings.
        EXPECT_GE(t.timer.elapsed, 4000.0f) << running;
        EXPECT_LT(t.timer.elapsed, 4000.0f + 60000.0f) << running;
    }
}

}  // namespace

namespace {

// The game's checkpoint carries the tracker's and the collectables' sections as the install registers them.
TEST_F(StatsTracker, TheCheckpointBlobRoundTripsTheScoreAndTheCollectables) {
    InstallGameplayRewards();
    QenCollectables& c = QenCollectables::Get();
    c.ClearMaps();
    c.SetCurrentMap(0);
    const char* xml = ZWDemoCollectablesXml();
    ASSERT_EQ(c.LoadMapBuffer(0, xml, std::strlen(xml), "Act1Collectables.xml"), 1);
    PlayAct(0, 70, 0);
    t.BeginAct(1);
    c.Collect(7001);
    const int32_t total = GameScore().totalScore;
    EXPECT_EQ(total, 1000);  // no map: the difficulty factor is 1
    std::vector<uint8_t> blob;
    ASSERT_EQ(WriteCheckpointBlob(blob), 1);
    t.ResetPlay();
    c.Reset();
    ASSERT_EQ(ReadCheckpointBlob(blob.data(), uint32_t(blob.size())), 1);
    EXPECT_EQ(GameScore().totalScore, total);
    EXPECT_EQ(GameScore().stats.collectablesScored, 1);
    EXPECT_EQ(t.ActScore(0, "Combat"), 70);
    EXPECT_EQ(t.act, 1);
    EXPECT_TRUE(c.IsCollected(7001));
    EXPECT_EQ(c.FindById(7000)->state, kCollectableGroupStarted);
    c.ClearMaps();
    g_ActHooks = {};
}

// The scripts read the tracker as the game installs it: an act's score once the act has ended (an act still
// open has no record yet), the act played now and its seconds of play.
TEST_F(StatsTracker, TheScriptsReadTheActsScoreAfterItsScoreEvents) {
    InstallGameplayRewards();
    const QenStatsPlayReader reader = g_QenStatsPlayReader;
    g_QenStatsPlayReader.playerInPlay = [] { return true; };
    g_ScriptServices.registerGlobalGameFuncs = RegisterGameScriptFunctions;
    ResetScriptRunner(g_ScriptRunner, nullptr);
    ASSERT_EQ(LuaManager::Init(), 1);
    RegisterGameScriptFunctions();
    auto lua = [](const std::string& text) { return RunScriptForResult("act.lua", text); };

    ASSERT_EQ(StartAct(2), 1);
    QenScore::ScoreBonus(250);
    QenScore::ScoreCollectable(1000);
    t.timer.elapsed = 3725.5e3f;  // one hour, two minutes and 5.5 s into the act
    t.Update(1.0f);
    EXPECT_EQ(lua("r = script_GetCurrentAct()"), "1");
    EXPECT_EQ(lua("r = script_GetActScore(-1, 'Bonus')"), "0") << "the act has not ended";
    EXPECT_EQ(lua("r = script_GetCurrentActTime()"), "01:02:05");
    const int32_t bonus = GameScore().scoreWords[kScoreWordBonus];
    ASSERT_GE(bonus, 250);
    ASSERT_EQ(EndAct(), 1);
    EXPECT_EQ(lua("r = script_GetActScore(1, 'Bonus')"), std::to_string(bonus));
    EXPECT_EQ(lua("r = script_GetActScore(-1, 'Total')"), "1250") << "no map: the difficulty factor is 1";
    EXPECT_EQ(lua("r = script_GetActScore(-1, 'Combat')"), "0");
    EXPECT_EQ(lua("r = script_GetActScore(0, 'Total')"), "0") << "no record of an act never played";

    LuaManager::Shutdown();
    ResetScriptRunner(g_ScriptRunner, nullptr);
    g_ScriptServices.registerGlobalGameFuncs = nullptr;
    g_QenStatsPlayReader = reader;
    g_ActHooks = {};
}

}  // namespace

// The score screen's values as the game fills them from its own tracker, collectables and achievements at the
// level's end; the next play-through's timer starts over (the ended act had stopped it).
TEST_F(StatsTracker, TheLevelsResultsAreTheTrackersOnceItsActHasEnded) {
    InstallGameplayRewards();
    InstallLevelResults();
    const QenStatsPlayReader reader = g_QenStatsPlayReader;
    g_QenStatsPlayReader.playerInPlay = [] { return true; };
    QenCollectables& c = QenCollectables::Get();
    c.ClearMaps();
    c.SetCurrentMap(0);
    const char* xml = ZWDemoCollectablesXml();
    ASSERT_EQ(c.LoadMapBuffer(0, xml, std::strlen(xml), "Act1Collectables.xml"), 1);
    ClearAchievements();
    ASSERT_GE(AddAchievement("Deck hand", 0), 0);
    ASSERT_GE(AddAchievement("Not yet", 0), 0);
    ASSERT_EQ(UnlockAchievement("Deck hand"), 1);
    ResetLevelResults();

    t.BeginAct(0);
    c.Collect(7001);
    t.timer.elapsed = 125.5e3f;
    t.Update(1.0f);
    FrontEndState = kStatePlay;
    EXPECT_EQ(EndActForScoreScreen(2), 0) << "act 1 is played";
    ASSERT_EQ(EndActForScoreScreen(1), 1);
    EXPECT_EQ(FrontEndState, kStateScoreScreen);
    EXPECT_EQ(g_LevelResults.taken, 1);
    EXPECT_EQ(g_LevelResults.act, 1);
    EXPECT_EQ(g_LevelResults.score, 1000);
    EXPECT_NEAR(g_LevelResults.seconds, 125.5f, 0.5f);
    EXPECT_EQ(g_LevelResults.collected, 1);
    EXPECT_EQ(g_LevelResults.collectables, 2) << "the deck log and the keycard; the group is not counted";
    EXPECT_EQ(g_LevelResults.achievements, 1);
    EXPECT_EQ(t.ActScore(0, "Total"), 1000) << "the act's record is stored";
    EXPECT_EQ(t.timer.running, 0);

    RunGameFlowSteps(kStepsNewPlayThrough);
    EXPECT_EQ(t.timer.running, 1);
    EXPECT_EQ(t.timer.elapsed, 0.0f);

    c.ClearMaps();
    ClearAchievements();
    ResetLevelResults();
    FrontEndState = 0;
    g_QenStatsPlayReader = reader;
    g_LevelEndHooks = {};
    g_ActHooks = {};
}
