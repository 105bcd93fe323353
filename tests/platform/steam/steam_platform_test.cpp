#include "app/core/host_file.h"
#include "platform/steam/steam_platform.h"

#include "app/core/byte_io.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class SteamStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/steam_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_home = pattern;
        setenv("XDG_DATA_HOME", m_home.c_str(), 1);
        ASSERT_EQ(SteamInit(), 1);
    }
    void TearDown() override {
        SteamShutdown();
        SetHostFileWriteFaultHook(nullptr);
        std::filesystem::remove_all(m_home);
    }
    void Reopen() {
        SteamShutdown();
        ASSERT_EQ(SteamInit(), 1);
    }
    std::string Folder() const { return m_home + "/qentara"; }

    std::string m_home;
};

struct CallLog {
    int calls = 0;
    int failure = -1;
    SteamLeaderboardFindResult find = {};
    SteamLeaderboardUploadResult upload = {};
    std::vector<SteamLeaderboardEntry> entries;
};

void OnFind(SteamCallHandle, int failure, const void* result, void* user) {
    CallLog* log = static_cast<CallLog*>(user);
    ++log->calls;
    log->failure = failure;
    if (result) log->find = *static_cast<const SteamLeaderboardFindResult*>(result);
}

void OnUpload(SteamCallHandle, int failure, const void* result, void* user) {
    CallLog* log = static_cast<CallLog*>(user);
    ++log->calls;
    log->failure = failure;
    if (result) log->upload = *static_cast<const SteamLeaderboardUploadResult*>(result);
}

void OnDownload(SteamCallHandle, int failure, const void* result, void* user) {
    CallLog* log = static_cast<CallLog*>(user);
    ++log->calls;
    log->failure = failure;
    log->entries.clear();
    if (!result) return;
    const auto* r = static_cast<const SteamLeaderboardDownloadResult*>(result);
    log->entries.assign(r->entries, r->entries + r->entryCount);
}

uint32_t Fnv(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// A board file of other players, as the service would hold it.
void WriteBoardFile(const std::string& folder, const std::string& name, int entries) {
    ByteWriter w;
    w.U32(0x31424C51);
    w.U32(1);
    w.I32(kSteamSortDescending);
    w.I32(kSteamDisplayNumeric);
    w.U32(uint32_t(name.size()));
    w.Bytes(name.data(), name.size());
    w.U32(uint32_t(entries));
    for (int i = 0; i < entries; ++i) {
        std::string user = "user" + std::to_string(i);
        w.U64(1000 + i);
        w.U32(uint32_t(user.size()));
        w.Bytes(user.data(), user.size());
        w.I32(i * 10);  // stored unsorted: rank 1 is the last one
        w.U32(1);
        w.I32(i);
    }
    char file[32];
    snprintf(file, sizeof file, "lb_%08x.dat", unsigned(Fnv(name)));
    ASSERT_EQ(WriteHostFileAtomic((folder + "/leaderboards/" + file).c_str(), w.Bytes().data(), w.Size()), 1);
}

SteamLeaderboardHandle FindBoard(const char* name, int create) {
    CallLog log;
    EXPECT_NE(SteamFindLeaderboard(name, create, kSteamSortDescending, kSteamDisplayNumeric, OnFind, &log), 0u);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(log.calls, 1);
    return log.find.found ? log.find.board : 0;
}

}  // namespace

TEST_F(SteamStandIn, AchievementsUnlockOnceAndPersistAcrossReopen) {
    EXPECT_EQ(SteamGetAchievement("Drowned"), -1);
    EXPECT_EQ(SteamSetAchievement("Drowned"), 1);
    EXPECT_EQ(SteamSetAchievement("Drowned"), 1);
    EXPECT_EQ(SteamAchievedCount(), 1);
    EXPECT_EQ(SteamSetStat("Kills", 42), 1);
    ASSERT_EQ(SteamStoreStats(), 1);

    uint64_t user = SteamUserId();
    Reopen();
    EXPECT_EQ(SteamGetAchievement("Drowned"), 1);
    EXPECT_EQ(SteamAchievedCount(), 1);
    int32_t kills = 0;
    EXPECT_EQ(SteamGetStat("Kills", &kills), 1);
    EXPECT_EQ(kills, 42);
    EXPECT_EQ(SteamUserId(), user);
}

TEST_F(SteamStandIn, UnstoredAchievementIsLostAndDamagedStatsStartEmpty) {
    SteamSetAchievement("Swept Off Their Feet");
    Reopen();
    EXPECT_EQ(SteamGetAchievement("Swept Off Their Feet"), -1);

    const char junk[] = "QST1 this is not a statistics file";
    ASSERT_EQ(WriteHostFileAtomic((Folder() + "/stats.dat").c_str(), junk, sizeof junk), 1);
    Reopen();
    EXPECT_EQ(SteamAchievedCount(), 0);
    EXPECT_EQ(SteamSetAchievement(""), 0);
    EXPECT_EQ(SteamSetAchievement(std::string(200, 'a').c_str()), 0);
}

TEST_F(SteamStandIn, LeaderboardCallsCompleteOnTheNextPumpOnly) {
    CallLog find;
    ASSERT_NE(SteamFindLeaderboard("Act1 Score", 1, kSteamSortDescending, kSteamDisplayNumeric, OnFind, &find), 0u);
    EXPECT_EQ(find.calls, 0);
    SteamAPI_RunCallbacks();
    ASSERT_EQ(find.calls, 1);
    EXPECT_EQ(find.failure, 0);
    ASSERT_EQ(find.find.found, 1);
    SteamLeaderboardHandle board = find.find.board;

    const int32_t details[3] = {7, 8, 9};
    CallLog up;
    ASSERT_NE(SteamUploadLeaderboardScore(board, kSteamUploadKeepBest, 500, details, 3, OnUpload, &up), 0u);
    EXPECT_EQ(up.calls, 0);
    SteamAPI_RunCallbacks();
    ASSERT_EQ(up.calls, 1);
    EXPECT_EQ(up.upload.success, 1);
    EXPECT_EQ(up.upload.scoreChanged, 1);
    EXPECT_EQ(up.upload.globalRankNew, 1);

    CallLog worse;
    SteamUploadLeaderboardScore(board, kSteamUploadKeepBest, 100, nullptr, 0, OnUpload, &worse);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(worse.upload.success, 1);
    EXPECT_EQ(worse.upload.scoreChanged, 0);

    CallLog down;
    ASSERT_NE(SteamDownloadLeaderboardEntries(board, kSteamDownloadGlobal, 1, 10, OnDownload, &down), 0u);
    EXPECT_EQ(down.calls, 0);
    SteamAPI_RunCallbacks();
    ASSERT_EQ(down.calls, 1);
    ASSERT_EQ(down.entries.size(), 1u);
    EXPECT_EQ(down.entries[0].score, 500);
    EXPECT_EQ(down.entries[0].globalRank, 1);
    ASSERT_EQ(down.entries[0].detailCount, 3);
    EXPECT_EQ(down.entries[0].details[2], 9);

    // Kept on disk: a new session finds the board with the score.
    Reopen();
    SteamLeaderboardHandle again = FindBoard("Act1 Score", 0);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(SteamLeaderboardEntryCount(again), 1);
}

TEST_F(SteamStandIn, DownloadReturnsAtMost64RanksOfTheRange) {
    WriteBoardFile(Folder(), "Global", 100);
    SteamLeaderboardHandle board = FindBoard("Global", 0);
    ASSERT_NE(board, 0u);

    struct Case {
        int first, last;
        size_t count;
        int firstRank;
        int firstScore;
    } cases[] = {
        {1, 200, 64, 1, 990},
        {-5, 3, 3, 1, 990},
        {90, 120, 11, 90, 100},
        {101, 110, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CallLog down;
        ASSERT_NE(SteamDownloadLeaderboardEntries(board, kSteamDownloadGlobal, c.first, c.last, OnDownload, &down), 0u);
        SteamAPI_RunCallbacks();
        ASSERT_EQ(down.entries.size(), c.count) << c.first << ".." << c.last;
        if (c.count) {
            EXPECT_EQ(down.entries[0].globalRank, c.firstRank);
            EXPECT_EQ(down.entries[0].score, c.firstScore);
        }
    }
    // Friends: only the running user, who has no entry yet.
    CallLog friends;
    SteamDownloadLeaderboardEntries(board, kSteamDownloadFriends, 1, 64, OnDownload, &friends);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(friends.failure, 0);
    EXPECT_TRUE(friends.entries.empty());
}

TEST_F(SteamStandIn, BadLeaderboardRequestsAreRefused) {
    EXPECT_EQ(SteamFindLeaderboard("", 1, kSteamSortDescending, 1, OnFind, nullptr), 0u);
    EXPECT_EQ(SteamUploadLeaderboardScore(99, kSteamUploadKeepBest, 1, nullptr, 0, OnUpload, nullptr), 0u);
    SteamLeaderboardHandle board = FindBoard("B", 1);
    ASSERT_NE(board, 0u);
    EXPECT_EQ(SteamUploadLeaderboardScore(board, 7, 1, nullptr, 0, OnUpload, nullptr), 0u);
    EXPECT_EQ(SteamUploadLeaderboardScore(board, kSteamUploadKeepBest, 1, nullptr, 65, OnUpload, nullptr), 0u);
    EXPECT_EQ(SteamDownloadLeaderboardEntries(board, kSteamDownloadGlobal, 10, 5, OnDownload, nullptr), 0u);

    // A damaged board file is not found, and not replaced by a new one either.
    const char junk[] = "garbage";
    char file[32];
    snprintf(file, sizeof file, "lb_%08x.dat", unsigned(Fnv("Broken")));
    ASSERT_EQ(WriteHostFileAtomic((Folder() + "/leaderboards/" + file).c_str(), junk, sizeof junk), 1);
    EXPECT_EQ(FindBoard("Broken", 1), 0u);
}

TEST_F(SteamStandIn, RemoteStorageRoundTripAndNames) {
    const std::vector<uint8_t> data = {1, 2, 3, 0, 255};
    ASSERT_EQ(SteamRemoteFileWrite("CurrentCheckpoint", data.data(), uint32_t(data.size())), 1);
    EXPECT_EQ(SteamRemoteFileSize("CurrentCheckpoint"), 5);
    std::vector<uint8_t> back(16);
    ASSERT_EQ(SteamRemoteFileRead("CurrentCheckpoint", back.data(), uint32_t(back.size())), 5);
    back.resize(5);
    EXPECT_EQ(back, data);
    EXPECT_EQ(SteamRemoteFileDelete("CurrentCheckpoint"), 1);
    EXPECT_FALSE(SteamRemoteFileExists("CurrentCheckpoint"));
    EXPECT_EQ(SteamRemoteFileDelete("CurrentCheckpoint"), -1);

    for (const char* bad : {"", "../stats.dat", "a/b", ".hidden", "x.tmp1", "sp ace"})
        EXPECT_EQ(SteamRemoteFileWrite(bad, data.data(), 1), 0) << bad;
    EXPECT_EQ(SteamRemoteFileRead("Act2Start", back.data(), 1), -1);
}

TEST_F(SteamStandIn, WriterDyingBeforeRenameLeavesPreviousFile) {
    const char before[] = "previous save";
    ASSERT_EQ(SteamRemoteFileWrite("Act2Start", before, sizeof before), 1);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetHostFileWriteFaultHook([](const char*) { _exit(0); });
        std::vector<char> next(100000, 'n');
        SteamRemoteFileWrite("Act2Start", next.data(), uint32_t(next.size()));
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    char back[64] = {};
    ASSERT_EQ(SteamRemoteFileRead("Act2Start", back, sizeof back), int64_t(sizeof before));
    EXPECT_STREQ(back, before);
}

TEST(SteamStandInOff, CallsFailWhileNotRunning) {
    SteamShutdown();
    EXPECT_EQ(SteamSetAchievement("A"), 0);
    EXPECT_EQ(SteamRemoteFileWrite("CurrentCheckpoint", "x", 1), 0);
    EXPECT_EQ(SteamFindLeaderboard("A", 1, kSteamSortDescending, 1, OnFind, nullptr), 0u);
}
