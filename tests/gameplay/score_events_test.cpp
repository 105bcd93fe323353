// The score rules on a map of their own: events to points by the difficulty's factor and the map's score
// settings, the pop-ups the HUD gets, the combos and chains, the leaderboard uploads through the platform stand-in
// and the achievements kept by its store over a restart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "game/achievements.h"
#include "game/game_flow.h"
#include "gameplay/collectables.h"
#include "gameplay/score_events.h"
#include "gameplay/score_feats.h"
#include "gameplay/score_graph_rows.h"
#include "gameplay/score_leaderboards.h"
#include "main/score_services.h"
#include "platform/steam/steam_platform.h"
#include "world/game_map.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_types.h"
#include "world/map.h"
#include "world/sections/word_stream.h"

extern ZWMap* g_ZWLiveMap;

namespace {

std::vector<std::string> s_lines;
void Capture(int, const char* text, int) { s_lines.push_back(text); }
bool Printed(const std::string& part) {
    for (const std::string& l : s_lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// A live map whose current difficulty has the given factor, with score settings 2 (kind 7) 40, 4 (kind 8) 30,
// 5 (kind 10) 20, 6 and 7 (kind 12) 500 and 100.
class ScoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_map = std::make_unique<QenMap>();
        g_ZWLiveMap = m_map.get();
        CurrentDifficulty = 1;
        SetFactor(1.5f);
        const int32_t settings[][2] = {{2, 40}, {4, 30}, {5, 20}, {6, 500}, {7, 100}};
        for (const auto& s : settings) m_map->m_score[s[0]] = uint32_t(s[1]);
        QenScore::Reset();
        s_lines.clear();
        m_forward = SetConsoleForwardHook(Capture);
    }
    void TearDown() override {
        SetConsoleForwardHook(m_forward);
        QenScore::Reset();
        g_ZWLiveMap = nullptr;
        CurrentDifficulty = 0;
    }
    void SetFactor(float f) { m_map->m_player.difficulty[CurrentDifficulty][2] = FloatAsWord(f); }
    // Updates of the score at play time now (one 30-Hz frame each).
    static void UpdateAt(float now) { QenScore::Update(now, 1.0f / 30.0f); }
    std::unique_ptr<QenMap> m_map;
    ConsoleForwardHook m_forward = nullptr;
};

struct Pending {
    int32_t kind, points, count;
    bool operator==(const Pending&) const = default;
};
std::vector<Pending> PendingList() {
    std::vector<Pending> out;
    for (const ScorePendingEvent& e : GameScore().pending) out.push_back({e.kind, e.points, e.count});
    return out;
}

TEST_F(ScoreTest, EventsGiveTheirPointsToTheirCategoryAndPopUps) {
    struct Case {
        const char* what;
        std::function<void()> events;
        float factor;
        int word;  // score word gaining the points; 0 none
        int32_t points;
        std::vector<Pending> pending;  // after the events and a flush 2 s later
    };
    const Case cases[] = {
        {"a head shot, f 1.5", [] { QenScore::AddScore(kScoreHeadShot, 100, 1); }, 1.5f, kScoreWordCombat, 150,
         {{1, 150, 1}}},
        {"ten pick-ups within 2 s each make one pop-up of count 10",
         [] {
             for (int i = 0; i < 10; ++i) {
                 GameScore().now = 1.9f * float(i);
                 QenScore::ScoreItemPickUp(2);
             }
         },
         1.5f, kScoreWordInteraction, 450, {{8, 45, 10}}},
        {"a pick-up of another class scores nothing", [] { QenScore::ScoreItemPickUp(5); }, 1.5f, 0, 0, {}},
        {"an interaction of 3 counts 3 times the points", [] { QenScore::ScoreInteraction(3); }, 1.5f,
         kScoreWordInteraction, 90, {{10, 30, 3}}},
        {"an interaction of 0 counts as 1", [] { QenScore::ScoreInteraction(0); }, 1.5f, kScoreWordInteraction, 30,
         {{10, 30, 1}}},
        {"a hack won with factor 2 doubles its points", [] { QenScore::ScoreHackWon(2.7f, 2.0f); }, 1.0f,
         kScoreWordInteraction, 1400, {{12, 1400, 0}}},
        {"a hack won with factor 99 ignores it", [] { QenScore::ScoreHackWon(2.7f, 99.0f); }, 1.0f,
         kScoreWordInteraction, 700, {{12, 700, 0}}},
        {"a takedown counts per kind", [] { QenScore::ScoreTakedown(); }, 1.5f, kScoreWordTakedowns, 60,
         {{7, 60, 1}}},
        {"a collectable's score", [] { QenScore::ScoreCollectable(1000); }, 1.5f, kScoreWordInteraction, 1500,
         {{9, 1500, 0}}},
        {"a bonus below 1 scores nothing", [] { QenScore::ScoreBonus(0); }, 1.5f, 0, 0, {}},
        {"a 1-point bonus truncates to 0 with f 0.5", [] { QenScore::ScoreBonus(1); }, 0.5f, kScoreWordBonus, 0,
         {{14, 0, 0}}},
        {"kinds without a category score nothing", [] { QenScore::AddScore(kScoreGasLeak, 250, 1); }, 1.5f, 0, 0, {}},
        {"same kind and count merge, another count stays apart",
         [] {
             QenScore::AddScore(kScoreSleep, 50, 1);
             QenScore::AddScore(kScoreSleep, 50, 1);
             QenScore::AddScore(kScoreSleep, 50, 2);
         },
         1.0f, kScoreWordCombat, 200, {{4, 100, 1}, {4, 50, 2}}},
    };
    for (const Case& c : cases) {
        QenScore::Reset();
        SetFactor(c.factor);
        c.events();
        QenScoreState& s = GameScore();
        s.popUpInterval = 1000.0f;  // no pop-up leaves the list
        UpdateAt(s.now + 2.0f);
        for (int w = 1; w <= 5; ++w) EXPECT_EQ(s.scoreWords[w], w == c.word ? c.points : 0) << c.what << " word " << w;
        EXPECT_EQ(s.totalScore, c.points) << c.what;
        EXPECT_EQ(PendingList(), c.pending) << c.what;
    }
}

TEST_F(ScoreTest, CombosEndWithTheirChainScore) {
    struct Case {
        const char* what;
        std::vector<int32_t> events;  // combo events; -1 a burning target (key 7), -2 the 17 keys 100..116
        int32_t h, e;
        int32_t chains;
    };
    const Case cases[] = {
        {"head shot then body shot: a chain of 2", {1, 2}, 225, 2, 1},
        {"a barrel alone is no chain", {15}, 150, 0, 0},
        {"one head shot alone", {1}, 150, 1, 0},
        {"kinds 7 to 14 and 24 never enter", {7, 9, 14, 24}, 0, 0, 0},
        {"the same burning target twice counts once", {-1, -1}, 75, 0, 0},
        {"a 17th distinct burning target counts nothing", {-2}, 1200, 0, 0},
        {"destructions only", {15, 16, 18, 21}, 825, 0, 0},
        {"drowned, fire and electricity: a chain of 3", {22, 27, 28}, 1950, 3, 1},
    };
    for (const Case& c : cases) {
        QenScore::Reset();
        for (int32_t k : c.events) {
            if (k == -1) QenScore::AddBurningTarget(7);
            if (k == -2)
                for (int key = 100; key < 117; ++key) QenScore::AddBurningTarget(key);
            if (k >= 0) QenScore::AddComboEvent(k);
        }
        QenScoreState& s = GameScore();
        const bool started = s.combo.active != 0;
        EXPECT_EQ(s.totalScore, 0) << c.what << ": a running combo adds nothing";
        QenScore::UpdateCombo(0.5f);
        if (started) { EXPECT_EQ(s.combo.active, 1) << c.what << ": the countdown still runs"; }
        QenScore::UpdateCombo(6.0f);
        EXPECT_EQ(s.combo.active, 0) << c.what;
        const int32_t l = c.e >= 2 ? c.h * c.e : c.h;
        EXPECT_EQ(s.scoreWords[kScoreWordCombat], started ? l : 0) << c.what;
        EXPECT_EQ(s.totalScore, started ? l : 0) << c.what;
        EXPECT_EQ(s.stats.chainsCompleted, c.chains) << c.what;
        const std::vector<Pending> popUp = started ? std::vector<Pending>{{34, c.h, c.e}} : std::vector<Pending>{};
        EXPECT_EQ(PendingList(), popUp) << c.what;
        EXPECT_EQ(s.combo.chainCount, 0) << c.what;
        EXPECT_EQ(s.stats.burningKeyCount, 0) << c.what;
    }
}

TEST_F(ScoreTest, AHitsMultiplierIsItsCategorysCountInTheRunningCombo) {
    EXPECT_EQ(QenScore::ScoreMultiplierForKind(30), 0.0f) << "no combo";
    QenScore::AddComboEvent(kScoreHeadShot);
    QenScore::AddComboEvent(kScoreDiedFromImpact);
    EXPECT_EQ(QenScore::ScoreMultiplierForKind(30), 2.0f) << "kinds 1 and 29 share category 3 with 30";
    EXPECT_EQ(QenScore::ScoreMultiplierForKind(22), 0.0f);
    EXPECT_EQ(QenScore::ScoreMultiplierForKind(12), 0.0f) << "a kind outside the categories";
}

// The actors' combo awards (an impact 29, a content strike 30) run their kind's combo event: the combo starts with
// the kind's points in its category, and a second award counts twice in the multiplier of the category.
TEST_F(ScoreTest, TheActorsComboAwardsRunTheirKindsComboEvent) {
    for (const int32_t kind : {kScoreDiedFromImpact, kScoreDiedFromContentImpact}) {
        QenScore::Reset();
        AwardComboPoints(kind);
        const QenComboState& c = GameScore().combo;
        EXPECT_EQ(c.active, 1) << kind;
        EXPECT_EQ(c.points, ScorePointsForKind(kind)) << kind;
        const int32_t category = ScoreKindCategory(kind);
        ASSERT_GE(category, 0) << kind;
        EXPECT_EQ(c.categories[category].count, 1) << kind;
        AwardComboPoints(kind);
        EXPECT_EQ(QenScore::ScoreMultiplierForKind(30), 2.0f) << kind;
    }
}

TEST_F(ScoreTest, PopUpsLeaveOneAnIntervalAndTheDisplayedScoreRollsToTheTotal) {
    QenScore::ScoreBonus(100);  // 150 at f 1.5
    QenScore::ScoreBonus(0);
    QenScore::AddScore(kScoreHeadShot, 0, 1);  // a 0-point pop-up
    QenScore::AddScore(kScoreHeadShot, 100, 2);
    QenScoreState& s = GameScore();
    ASSERT_EQ(s.pending.size(), 3u);
    UpdateAt(2.0f);
    EXPECT_EQ(s.pending.size(), 3u) << "not before the interval has passed";
    UpdateAt(2.05f);
    EXPECT_EQ(s.pending.size(), 2u);
    EXPECT_EQ(s.rolling, 1);
    UpdateAt(3.0f);
    EXPECT_EQ(s.pending.size(), 2u) << "one pop-up an interval";
    UpdateAt(4.1f);
    EXPECT_EQ(s.pending.size(), 1u) << "the 0-point pop-up goes without a call";
    // The first pop-up started the roll at 2.05: (450 - 0) / 60 a frame towards the total, never past it.
    float last = s.displayedScore;
    int frames = 1;
    while (s.displayedScore < float(s.totalScore) && frames < 200) {
        UpdateAt(4.2f);
        EXPECT_GE(s.displayedScore, last);
        last = s.displayedScore;
        ++frames;
    }
    EXPECT_EQ(s.displayedScore, float(s.totalScore));
    EXPECT_EQ(s.totalScore, 450);
    EXPECT_LE(frames, 62) << "about roll seconds x 30 updates";
    UpdateAt(4.3f);
    EXPECT_EQ(s.rolling, 0);
    EXPECT_EQ(s.displayedScore, 450.0f) << "never past the total";
}

TEST_F(ScoreTest, FeatsRaiseTheirCountersAndComboEvents) {
    const QenStatsBlock& b = GameScore().stats;
    const QenComboState& c = GameScore().combo;
    QenScore::OnHeadShotKill(nullptr);
    QenScore::OnBodyShotKill();
    QenScore::OnSleepKill();
    QenScore::OnDrowned();
    QenScore::OnEnvironmentKill(kScoreDiedFromElectricity);
    QenScore::OnObjectDestroyed(kScoreBarrelExplosion);
    for (int32_t type : {7, 7, 4}) QenScore::OnShotFired(type);
    QenScore::OnShotHit(60.0f);
    QenScore::RememberHitCharacter(5);
    QenScore::RememberHitCharacter(5);
    const struct {
        const char* what;
        int32_t value, expected;
    } counters[] = {
        {"head shots", b.headShotKills, 1},   {"body shots", b.bodyShotKills, 1}, {"asleep", b.sleepKills, 1},
        {"drowned", b.drowned, 1},            {"by electricity", b.environmentKills, 1},
        {"kills", b.kills, 5},                {"destroyed", b.objectsDestroyed, 1}, {"shots", b.shotsFired, 3},
        {"type 7", b.shotsType7, 2},          {"hits", b.hits, 1},                {"remembered", b.hitCharacterCount, 2},
        {"category 3 (shots)", c.categories[3].count, 3}, {"category 4 (drowned)", c.categories[4].count, 1},
        {"category 1 (electricity)", c.categories[1].count, 1}, {"category 0 (barrel)", c.categories[0].count, 1},
        {"chain kinds", c.chainCount, 5},
    };
    for (const auto& k : counters) EXPECT_EQ(k.value, k.expected) << k.what;
    EXPECT_FLOAT_EQ(b.hitRatio, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(b.hitWeightedSum, 0.6f / 3.0f);
}

TEST_F(ScoreTest, MedalsAreTheMapsCollectablesAwardedOnce) {
    static const char kMedals[] =
        "<collectable><type>MEDAL</type><id>6009</id></collectable>\n"
        "<collectable><type>MEDAL</type><id>6040</id></collectable>\n"
        "<collectable><type>MEDAL</type><id>6042</id></collectable>\n"
        "<collectable><type>MEDAL</type><id>6045</id></collectable>\n";
    QenCollectables& medals = QenCollectables::Get();
    const QenCollectableHooks savedHooks = g_QenCollectableHooks;
    g_QenCollectableHooks = {};
    medals.ClearMaps();
    medals.SetCurrentMap(0);
    ASSERT_EQ(medals.LoadMapBuffer(0, kMedals, sizeof kMedals - 1, "medals.xml"), 1);
    SetFactor(1.0f);
    QenScore::OnBodyShotKill();
    EXPECT_TRUE(medals.IsCollected(6009)) << "the first kill";
    QenScore::UpdateCombo(10.0f);
    for (int i = 0; i < 49; ++i) QenScore::OnObjectDestroyed(kScoreWindowDestroyed);
    EXPECT_FALSE(medals.IsCollected(6042));
    QenScore::OnObjectDestroyed(kScoreWindowDestroyed);
    EXPECT_TRUE(medals.IsCollected(6042)) << "the 50th destruction";
    QenScore::UpdateCombo(10.0f);
    EXPECT_FALSE(medals.IsCollected(6045)) << "a combo that is no chain has e = 0";
    // Chains of four: 1000 + 500 + 0 + 0 gives e x h = 6000, 1000 + 500 + 250 + 0 exactly 7000.
    const struct {
        int32_t third;
        bool awarded;
    } chains[] = {{kScoreStickyRoundExplosion, false}, {kScoreCanisterExplosion, true}};
    for (const auto& chain : chains) {
        for (int32_t k : {int32_t(kScoreSonicLaunch), int32_t(kScoreDiedFromFire), chain.third, int32_t(kScoreStickyRoundExplosion)})
            QenScore::AddComboEvent(k);
        QenScore::UpdateCombo(10.0f);
        EXPECT_EQ(medals.IsCollected(6045), chain.awarded) << chain.third;
    }
    // The end of act 2 gives 6040 unless a shot of type 2, 3, 7 or 8 was ever counted.
    QenScore::OnShotFired(7);
    QenScore::EndActRewards(2);
    EXPECT_FALSE(medals.IsCollected(6040));
    QenScore::Reset();
    QenScore::OnShotFired(1);
    QenScore::EndActRewards(2);
    EXPECT_TRUE(medals.IsCollected(6040));
    medals.ClearMaps();
    g_QenCollectableHooks = savedHooks;
    GameCompleted = 0;
}

TEST_F(ScoreTest, TheGraphsScoreHazardsAndBonusPointsAndCountRescuedPassengers) {
    const struct {
        int row;
        int32_t hazard;
        const char* value;
        int32_t destroyed, bonus, comboCategory, passengers = 0;
    } rows[] = {
        {kRowSetHazardTriggered, 1, "", 1, 0, 1},   // a fuse box
        {kRowSetHazardTriggered, 2, "", 1, 0, 4},   // a breach
        {kRowSetHazardTriggered, 3, "", 0, 0, -1},  // no hazard
        {kRowAwardBonusPoints, 0, "250", 0, 375, -1},
        {kRowAwardBonusPoints, 0, "-5", 0, 0, -1},
        {kRowPassengerRescued, 0, "0", 0, 0, -1, 1},  // 0 counts one
        {kRowPassengerRescued, 0, "3.7", 0, 0, -1, 3},
        {kRowPassengerRescued, 0, "-2", 0, 0, -1, 0},
    };
    for (const auto& r : rows) {
        QenScore::Reset();
        GSElement e = {};
        e.kind = 80;
        e.paramSize = GSGetKindBlockSize(80);
        e.params = GSParamArenaAlloc(e.paramSize);
        StoreLE32(e.params + GSParamOffset(r.row, 1), uint32_t(r.hazard));
        if (r.value[0]) std::strcpy(reinterpret_cast<char*>(e.params + GSParamOffset(r.row, 1)), r.value);
        EXPECT_EQ(QenScore::RunScoreGraphRow(r.row, &e), 1) << r.row << " " << r.hazard;
        EXPECT_EQ(GameScore().stats.objectsDestroyed, r.destroyed) << r.row << " " << r.hazard;
        EXPECT_EQ(GameScore().scoreWords[kScoreWordBonus], r.bonus) << r.value;
        for (int c = 0; c < kComboCategories; ++c)
            EXPECT_EQ(GameScore().combo.categories[c].count, c == r.comboCategory ? 1 : 0) << r.row << " " << r.hazard;
        EXPECT_EQ(GameScore().passengersRescued, r.passengers) << r.row << " " << r.value;
        if (r.row == kRowPassengerRescued) EXPECT_EQ(GameScore().totalScore, 0) << "rescued passengers bring no points";
    }
    // The count is the act's.
    QenScore::CountRescuedPassengers(2);
    QenScore::ResetAct();
    EXPECT_EQ(GameScore().passengersRescued, 0);
    EXPECT_EQ(QenScore::RunScoreGraphRow(425, nullptr), 0) << "another row is not the score's";
    GSParamArenaReset();
}

// --- The platform stand-in -----------------------------------------------------------------------------------

class ScorePlatformTest : public ScoreTest {
protected:
    void SetUp() override {
        ScoreTest::SetUp();
        char pattern[] = "/tmp/score_platform_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_home = pattern;
        setenv("XDG_DATA_HOME", m_home.c_str(), 1);
        ASSERT_EQ(SteamInit(), 1);
        PlatformInUse = 1;
        QenScore::ResetLeaderboards();
        GameScoreBoards() = ScoreBoards{};
        ClearAchievements();
    }
    void TearDown() override {
        ClearAchievements();
        GameScoreBoards() = ScoreBoards{};
        PlatformInUse = 0;
        SteamShutdown();
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(m_home);
        GameCompleted = 0;
        ScoreTest::TearDown();
    }
    std::string m_home;
};

int32_t BoardEntries(int board) {
    const SteamLeaderboardHandle h = GameScoreBoards().handles[board];
    return h ? SteamLeaderboardEntryCount(h) : -1;
}

TEST_F(ScorePlatformTest, ActTotalsGoToTheirOverallBoardsAndABoardNotFoundIsNotWritten) {
    QenScore::RequestLeaderboards();
    QenScore::RequestLeaderboards();  // once a run
    SteamAPI_RunCallbacks();
    SteamAPI_RunCallbacks();
    for (int i = 0; i < kScoreBoards; ++i) ASSERT_NE(GameScoreBoards().handles[i], 0u) << QenScore::ScoreBoardName(i);
    // A found answer whose name is none of the ten changes nothing.
    SteamCallHandle other = SteamFindLeaderboard("Elsewhere", 1, kSteamSortDescending, kSteamDisplayNumeric,
                                                 QenScore::OnLeaderboardFound, &GameScoreBoards());
    ASSERT_NE(other, 0u);
    const ScoreBoards before = GameScoreBoards();
    SteamAPI_RunCallbacks();
    SteamAPI_RunCallbacks();
    for (int i = 0; i < kScoreBoards; ++i) EXPECT_EQ(GameScoreBoards().handles[i], before.handles[i]);

    const ScoreActTotal records[] = {{0, 1000}, {1, 2500}};
    EXPECT_EQ(QenScore::UploadScores(1, records, 2), 2);
    SteamAPI_RunCallbacks();
    SteamAPI_RunCallbacks();
    const int32_t entries[kScoreBoards] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0};  // "Act2Overall", "TotalOverall"
    for (int i = 0; i < kScoreBoards; ++i) EXPECT_EQ(BoardEntries(i), entries[i]) << QenScore::ScoreBoardName(i);
    EXPECT_TRUE(Printed("Score: 2500 points posted to \"Act2Overall\""));
    EXPECT_TRUE(Printed("Score: 3500 points posted to \"TotalOverall\""));
    EXPECT_EQ(QenScore::UploadScores(kChallengeAct, records, 2), 0) << "a challenge act without its record";

}

TEST_F(ScorePlatformTest, BoardsNotFoundAreNeverWritten) {
    const struct {
        const char* what;
        int32_t inUse;
        bool standInDown;
        int32_t requested;
    } rows[] = {{"the platform not in use", 0, false, 0}, {"the stand-in refuses the look-ups", 1, true, 1}};
    const ScoreActTotal records[] = {{0, 1000}, {1, 2500}};
    for (const auto& r : rows) {
        GameScoreBoards() = ScoreBoards{};
        PlatformInUse = r.inUse;
        if (r.standInDown) SteamShutdown();
        QenScore::RequestLeaderboards();
        if (r.standInDown) { ASSERT_EQ(SteamInit(), 1); }
        SteamAPI_RunCallbacks();
        SteamAPI_RunCallbacks();
        EXPECT_EQ(GameScoreBoards().requested, r.requested) << r.what;
        for (SteamLeaderboardHandle h : GameScoreBoards().handles) EXPECT_EQ(h, 0u) << r.what;
        s_lines.clear();
        EXPECT_EQ(QenScore::UploadScores(1, records, 2), 0) << r.what;
        EXPECT_TRUE(Printed("Score: board \"Act2Overall\" was not found; 2500 points not posted")) << r.what;
        EXPECT_TRUE(Printed("Score: board \"TotalOverall\" was not found; 3500 points not posted")) << r.what;
    }
    // Found afterwards, every board is still empty.
    PlatformInUse = 1;
    QenScore::ResetLeaderboards();
    QenScore::RequestLeaderboards();
    SteamAPI_RunCallbacks();
    SteamAPI_RunCallbacks();
    for (int i = 0; i < kScoreBoards; ++i) EXPECT_EQ(BoardEntries(i), 0) << QenScore::ScoreBoardName(i);
}

TEST_F(ScorePlatformTest, EachAchievementFiresOnceAndStaysUnlockedOverARestart) {
    ASSERT_EQ(QenScore::RegisterGameAchievements(), kGameAchievementCount);
    EXPECT_EQ(QenScore::RegisterGameAchievements(), 0) << "the names are in the table once";
    struct Case {
        const char* name;
        std::function<void()> almost;  // one step short of the condition
        std::function<void()> fire;
    };
    const Case cases[] = {
        {"Tinker", [] {}, [] { QenScore::ScoreHackWon(1.0f, 1.0f); }},
        {"Chain Gang",
         [] {
             QenScore::AddComboEvent(kScoreHeadShot);
             QenScore::UpdateCombo(3.0f);
         },
         [] {
             QenScore::AddComboEvent(kScoreHeadShot);
             QenScore::AddComboEvent(kScoreShotDead);
             QenScore::UpdateCombo(3.0f);
         }},
        {"Swept Off Their Feet",
         [] {
             for (int32_t id : {5, 6, 5, 6}) QenScore::OnCharacterSwept(id);
         },
         [] { QenScore::OnCharacterSwept(7); }},
        {"Vengence",
         [] {
             for (int i = 0; i < 4; ++i) QenScore::OnEnvironmentKill(kScoreDiedFromFire);
         },
         [] { QenScore::OnEnvironmentKill(kScoreDiedFromExplosion); }},
        {"Avatar ZEPT", [] { QenScore::EndActRewards(kChallengeAct); }, [] { QenScore::EndActRewards(0); }},
        {"Gamer Pic 1", [] {}, [] { QenScore::EndActRewards(1); }},
        {"Survivor", [] {}, [] { QenScore::EndActRewards(2); }},
    };
    for (const Case& c : cases) {
        c.almost();
        EXPECT_FALSE(IsAchievementUnlocked(c.name)) << c.name;
        c.fire();
        EXPECT_TRUE(IsAchievementUnlocked(c.name)) << c.name;
        const int achieved = SteamAchievedCount();
        c.fire();
        EXPECT_EQ(SteamAchievedCount(), achieved) << c.name << " fires once";
    }
    EXPECT_TRUE(IsAchievementUnlocked("Avatar TShirt") && IsAchievementUnlocked("Challenge Mode"));
    EXPECT_EQ(GameCompleted, 1) << "the end of act 2 completes the game";
    EXPECT_FALSE(IsAchievementUnlocked("Davy Jones Locker"));

    // A new run of the program: a fresh table, the platform's store read again.
    SteamShutdown();
    ClearAchievements();
    ASSERT_EQ(SteamInit(), 1);
    QenScore::RegisterGameAchievements();
    for (const Case& c : cases) EXPECT_TRUE(IsAchievementUnlocked(c.name)) << c.name << " after the restart";
    EXPECT_FALSE(IsAchievementUnlocked("Davy Jones Locker"));
    EXPECT_FALSE(IsAchievementUnlocked("Private Eye"));
}

}  // namespace
