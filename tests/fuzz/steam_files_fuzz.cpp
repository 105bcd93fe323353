// The platform-services files. The first byte picks the file the rest becomes: 0 "stats.dat", 1 "user.dat",
// 2 the leaderboard file of the board "FuzzBoard", which is then found and downloaded.
#include <cstring>
#include <string>

#include "platform/steam/steam_internal.h"
#include "platform/steam/steam_platform.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kBoard = "FuzzBoard";
SteamLeaderboardHandle g_board = 0;

void Found(SteamCallHandle, int, const void* result, void*) {
    if (result) g_board = static_cast<const SteamLeaderboardFindResult*>(result)->board;
}
void Downloaded(SteamCallHandle, int, const void*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string folder = FuzzScratchFolder() + "/steam";
    static const bool made = SteamInit(folder.c_str()) == 1;
    if (!made) std::abort();
    SteamShutdown();
    char board[32];
    std::snprintf(board, sizeof board, "/leaderboards/lb_%08x.dat", unsigned(SteamHashBytes(kBoard, std::strlen(kBoard))));
    const char* files[3] = {"/stats.dat", "/user.dat", board};
    const std::string path = folder + files[data[0] % 3];
    FuzzWriteFile(path, data + 1, size - 1);
    if (SteamInit(folder.c_str()) != 1) std::abort();
    int32_t value = 0;
    SteamGetStat("kills", &value);
    SteamGetAchievement("ACH_FIRST");
    if (data[0] % 3 == 2) {
        g_board = 0;
        SteamFindLeaderboard(kBoard, 0, kSteamSortDescending, kSteamDisplayNumeric, Found, nullptr);
        SteamAPI_RunCallbacks();
        SteamAPI_RunCallbacks();
        if (g_board) {
            SteamDownloadLeaderboardEntries(g_board, kSteamDownloadGlobal, 1, 64, Downloaded, nullptr);
            SteamAPI_RunCallbacks();
            SteamAPI_RunCallbacks();
        }
    }
    SteamShutdown();
    std::remove(path.c_str());
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const std::string folder = FuzzScratchFolder() + "/seed";
    if (SteamInit(folder.c_str()) != 1) std::abort();
    SteamSetStat("kills", 12);
    SteamSetStat("deaths", -3);
    SteamSetAchievement("ACH_FIRST");
    if (SteamStoreStats() != 1) std::abort();
    g_board = 0;
    SteamFindLeaderboard(kBoard, 1, kSteamSortDescending, kSteamDisplayNumeric, Found, nullptr);
    SteamAPI_RunCallbacks();
    SteamAPI_RunCallbacks();
    const int32_t details[3] = {1, 2, 3};
    SteamUploadLeaderboardScore(g_board, kSteamUploadKeepBest, 4200, details, 3, Downloaded, nullptr);
    SteamAPI_RunCallbacks();
    SteamAPI_RunCallbacks();
    SteamShutdown();
    char board[32];
    std::snprintf(board, sizeof board, "/leaderboards/lb_%08x.dat", unsigned(SteamHashBytes(kBoard, std::strlen(kBoard))));
    seeds.Add("stats", {0}, FuzzReadFile(folder + "/stats.dat"));
    seeds.Add("user", {1}, FuzzReadFile(folder + "/user.dat"));
    seeds.Add("leaderboard", {2}, FuzzReadFile(folder + board));
}
