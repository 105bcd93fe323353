// The score's calls reach the game's HUD movie ("flash\hud_fullscreen", built from the data's description): the
// movie's own functions trace each call they receive, so the trace is the recording of its calls.
#include "tests/frontend/flash/flash_fixture.h"

#include "frontend/flash/movie_table.h"
#include "gameplay/score_events.h"

namespace {

class ScoreHud : public flash_test::FlashFixture {
protected:
    void SetUp() override {
        FlashFixture::SetUp();
        QenScore::Reset();
    }
    void TearDown() override {
        QenScore::Reset();
        ClearFlashMovieTable(GameFlashMovies());
        FlashFixture::TearDown();
    }
    // The HUD calls traced by the movie's next update.
    std::vector<std::string> Calls() {
        Messages().clear();
        UpdateFlashMovies(GameFlashMovies(), 1.0f);
        std::vector<std::string> calls;
        for (const std::string& m : Messages())
            if (m.find("HUD call: StartCombo") != std::string::npos || m.find("HUD call: UpdateScore") != std::string::npos)
                calls.push_back(m.substr(m.find("HUD call: ") + 10, m.find_last_not_of('\n') - m.find("HUD call: ") - 9));
        return calls;
    }
};

TEST_F(ScoreHud, PopUpsAndTheComboStartReachTheHudMovie) {
    // Without the movie nothing is queued and nothing fails.
    QenScore::AddComboEvent(kScoreHeadShot);
    QenScore::UpdateScore(100, 0, kScoreBonus);
    QenScore::Reset();

    std::string error;
    ASSERT_TRUE(WriteDataMovie("hud_fullscreen", 1, error)) << error;
    ASSERT_GE(OpenFlashMovie(GameFlashMovies(), "flash\\hud_fullscreen", 0, 640, 480, 0), 0) << Joined();
    ShowFlashMovie(nullptr, GameFlashMovies().slots[FindFlashMovie(GameFlashMovies(), "flash\\hud_fullscreen", 0)], 0);
    Calls();

    QenScore::AddComboEvent(kScoreHeadShot);
    QenScore::AddComboEvent(kScoreShotDead);  // the same combo: one start
    QenScore::ScoreBonus(120);
    QenScore::AddScore(kScoreHeadShot, 0, 1);  // a 0-point pop-up
    EXPECT_EQ(Calls(), (std::vector<std::string>{"StartCombo"}));
    const struct {
        float now;
        std::vector<std::string> calls;
    } steps[] = {
        {1.0f, {}},  // the body shot's 1 s window ends the combo: its pop-up waits its turn
        {2.1f, {"UpdateScore kind 14, 120 points x0"}},
        {3.0f, {}},
        {4.2f, {}},  // the 0-point pop-up goes without a call
        {6.3f, {"UpdateScore kind 34, 150 points x2"}},
    };
    for (const auto& s : steps) {
        QenScore::Update(s.now, s.now - GameScore().now);
        EXPECT_EQ(Calls(), s.calls) << s.now;
    }
}

}  // namespace
