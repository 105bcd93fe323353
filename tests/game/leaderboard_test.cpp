#include "game/leaderboard.h"

#include "platform/steam/steam_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

class LeaderboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/leaderboard_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_home = pattern;
        setenv("XDG_DATA_HOME", m_home.c_str(), 1);
        ASSERT_EQ(SteamInit(), 1);
        PlatformInUse = 1;
        m_board = std::make_unique<LeaderboardObject>();
    }
    void TearDown() override {
        PlatformInUse = 0;
        SteamShutdown();
        std::filesystem::remove_all(m_home);
    }
    // Finds the board and posts the user's score with the difficulty as its detail word.
    void FindAndPost(int kind, int variant, int32_t points, int32_t difficulty) {
        ASSERT_EQ(Leaderboard::Init(Board(), kind, variant), 1);
        SteamAPI_RunCallbacks();
        ASSERT_EQ(Board().downloadState, kLeaderboardDone);
        SteamLeaderboardHandle handle = Board().handles[kind][variant];
        ASSERT_NE(SteamUploadLeaderboardScore(handle, kSteamUploadKeepBest, points, &difficulty, 1, nullptr, nullptr),
                  0u);
        SteamAPI_RunCallbacks();
    }
    LeaderboardObject& Board() { return *m_board; }

    std::string m_home;
    std::unique_ptr<LeaderboardObject> m_board;
};

TEST_F(LeaderboardTest, InitFindsTheBoardOfKindAndVariantOnTheNextPump) {
    ASSERT_EQ(Leaderboard::Init(Board(), 1, 1), 1);
    EXPECT_EQ(Board().downloadState, kLeaderboardFinding);
    EXPECT_EQ(Board().handles[1][1], 0u);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(Board().downloadState, kLeaderboardDone);
    ASSERT_NE(Board().handles[1][1], 0u);
    EXPECT_STREQ(SteamLeaderboardName(Board().handles[1][1]), "Act2Overall");
    EXPECT_EQ(Board().count, 0);
    EXPECT_STREQ(Leaderboard::BoardName(4, 0), "ChallengeWeekly");
    EXPECT_STREQ(Leaderboard::BoardName(5, 0), "");
}

TEST_F(LeaderboardTest, SetRangeDownloadsAWindowAroundTheRowsAndAnswersFromIt) {
    FindAndPost(0, 1, 1234, 2);

    EXPECT_EQ(Leaderboard::SetRange(0, 9, Board(), 0), 0);
    EXPECT_EQ(Board().downloadState, kLeaderboardReceiving);
    EXPECT_EQ(Board().firstRank, 1);
    SteamCallHandle call = Board().downloadCall;
    EXPECT_EQ(Leaderboard::SetRange(2, 8, Board(), 0), 0);
    EXPECT_EQ(Board().downloadCall, call);  // already on its way: no second request
    SteamAPI_RunCallbacks();
    EXPECT_EQ(Board().downloadState, kLeaderboardDone);
    EXPECT_EQ(Leaderboard::SetRange(0, 9, Board(), 0), 1);
    EXPECT_EQ(Leaderboard::SetRange(30, 63, Board(), 0), 1);

    const char* name = nullptr;
    int32_t points = -1;
    EXPECT_EQ(Leaderboard::GetEntryName(0, Board(), &name), 1);
    EXPECT_STREQ(name, SteamUserName());
    EXPECT_EQ(Leaderboard::GetEntryPoints(0, Board(), &points), 1);
    EXPECT_EQ(points, 1234);
    EXPECT_EQ(Board().entries[0].kind, kLeaderboardEntryDownloaded);
    EXPECT_EQ(Board().entries[0].difficulty, 2);
    EXPECT_EQ(Board().count, 1);
    EXPECT_EQ(Board().lastRank, 1);
    EXPECT_EQ(Board().ownRank, 1);
    for (int row : {1, 63, -1}) {
        EXPECT_EQ(Leaderboard::GetEntryName(row, Board(), &name), 0) << row;
        EXPECT_STREQ(name, "");
        EXPECT_EQ(Leaderboard::GetEntryPoints(row, Board(), &points), 0) << row;
        EXPECT_EQ(points, 0);
    }

    // Rows past the window: a new window centred on them, empty on this board.
    EXPECT_EQ(Leaderboard::SetRange(100, 109, Board(), 0), 0);
    EXPECT_EQ(Board().firstRank, 101 - 27);
    EXPECT_EQ(Leaderboard::GetEntryPoints(0, Board(), &points), 0);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(Leaderboard::SetRange(100, 109, Board(), 0), 1);
    EXPECT_EQ(Board().count, 0);
    EXPECT_EQ(Leaderboard::GetEntryPoints(100, Board(), &points), 0);

    // The friends flag is part of what is held.
    EXPECT_EQ(Leaderboard::SetRange(0, 9, Board(), 1), 0);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(Leaderboard::SetRange(0, 9, Board(), 1), 1);
    EXPECT_EQ(Leaderboard::SetRange(0, 9, Board(), 0), 0);
    EXPECT_EQ(Leaderboard::GetEntryName(0, Board(), &name), 0);
}

TEST_F(LeaderboardTest, RangeAskedWhileFindingIsSentByTheUpdate) {
    FindAndPost(2, 0, 50, 1);
    ASSERT_EQ(Leaderboard::Init(Board(), 2, 0), 1);
    EXPECT_EQ(Leaderboard::SetRange(0, 4, Board(), 0), 0);
    EXPECT_EQ(Board().downloadState, kLeaderboardFinding);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(Board().downloadState, kLeaderboardRequested);
    EXPECT_EQ(Leaderboard::SetRange(0, 4, Board(), 0), 0);
    Leaderboard::Update(Board());
    EXPECT_EQ(Board().downloadState, kLeaderboardReceiving);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(Leaderboard::SetRange(0, 4, Board(), 0), 1);
    int32_t points = 0;
    EXPECT_EQ(Leaderboard::GetEntryPoints(0, Board(), &points), 1);
    EXPECT_EQ(points, 50);
}

TEST_F(LeaderboardTest, FailedLookUpsAndRequestsLeaveStateFive) {
    EXPECT_EQ(Leaderboard::Init(Board(), 5, 0), 0);
    EXPECT_EQ(Board().downloadState, kLeaderboardFailed);
    EXPECT_EQ(Leaderboard::Init(Board(), 0, 2), 0);
    EXPECT_EQ(Leaderboard::SetRange(0, 9, Board(), 0), 0);
    EXPECT_EQ(Board().downloadState, kLeaderboardFailed);

    PlatformInUse = 0;
    EXPECT_EQ(Leaderboard::Init(Board(), 0, 0), 0);
    EXPECT_EQ(Board().downloadState, kLeaderboardFailed);
    PlatformInUse = 1;

    // A restarted platform no longer knows the board the object holds.
    ASSERT_EQ(Leaderboard::Init(Board(), 3, 1), 1);
    SteamAPI_RunCallbacks();
    ASSERT_EQ(Board().downloadState, kLeaderboardDone);
    SteamShutdown();
    ASSERT_EQ(SteamInit(), 1);
    EXPECT_EQ(Leaderboard::SetRange(0, 9, Board(), 0), 0);
    EXPECT_EQ(Board().downloadState, kLeaderboardFailed);
    EXPECT_EQ(Leaderboard::GetEntryPoints(0, Board(), nullptr), 0);
}

}  // namespace
