#pragma once
// The Steam stand-in: the running user's statistics, achievements, leaderboards and remote
// storage, kept as files in the "qentara" folder of the user's data folder ($XDG_DATA_HOME,
// else ~/.local/share). Every file is replaced atomically, so a crash never leaves one
// half written.
//
// Leaderboard operations answer through call results: each request returns a call handle,
// and its callback runs from a later SteamAPI_RunCallbacks, never from the request itself.
// Everything runs on the thread that pumps the callbacks; the calls themselves are safe on
// any thread.
#include <cstdint>

// 1 while the game uses the platform (set by the game before SteamInit); the leaderboard
// look-ups of the game run only while it is 1.
extern int32_t PlatformInUse;

// Opens the user's data folder and reads the stored statistics. folder overrides the data
// folder (null: from the environment). 1 on success, also when already running; 0 with a
// message when the folder cannot be made.
int SteamInit(const char* folder = nullptr);
// Stores nothing by itself: unsaved statistics are lost, as with the real service.
void SteamShutdown();
bool SteamIsRunning();
// The "qentara" folder in use; "" while not running.
const char* SteamDataFolder();

// The running user: a 64-bit id made on first run and kept, and the login name.
uint64_t SteamUserId();
const char* SteamUserName();

// Dispatches the call results that became due: those requested before the previous pump.
void SteamAPI_RunCallbacks();
// Callbacks run by the pumps so far.
uint32_t SteamCallbackPumpCount();

// --- User statistics and achievements -----------------------------------------------------

constexpr int kSteamMaxAchievements = 256;
constexpr int kSteamMaxStats = 256;
constexpr int kSteamMaxStatNameLength = 127;

// Marks an achievement achieved in memory (SteamStoreStats keeps it); 1, or 0 for a bad name,
// a full table or while not running.
int SteamSetAchievement(const char* name);
// 1 when achieved, 0 when not, -1 when the name has never been set.
int SteamGetAchievement(const char* name);
// Clears an achievement (developer use); 1 when it was known.
int SteamClearAchievement(const char* name);
int SteamAchievedCount();

int SteamSetStat(const char* name, int32_t value);
// 1 with the value, -1 when the statistic does not exist (value then 0).
int SteamGetStat(const char* name, int32_t* value);

// Writes statistics and achievements to "stats.dat"; 1 on success.
int SteamStoreStats();

// --- Call results -----------------------------------------------------------------------

using SteamCallHandle = uint32_t;  // 0: the request was refused
using SteamLeaderboardHandle = uint32_t;  // 1-based; 0 none

constexpr int kSteamMaxPendingCalls = 64;

// result points at the call's result record (see below) and is valid during the call only;
// ioFailure is 1 when the request failed as a whole.
using SteamCallResultFunc = void (*)(SteamCallHandle call, int ioFailure, const void* result, void* user);

// --- Leaderboards -------------------------------------------------------------------------

constexpr int kSteamMaxLeaderboards = 64;
constexpr int kSteamMaxLeaderboardNameLength = 127;
constexpr int kSteamMaxLeaderboardDetails = 64;
constexpr int kSteamMaxDownloadEntries = 64;
constexpr int kSteamMaxLeaderboardEntries = 100000;

enum SteamLeaderboardSort { kSteamSortAscending = 1, kSteamSortDescending = 2 };
enum SteamLeaderboardDisplay { kSteamDisplayNumeric = 1, kSteamDisplaySeconds = 2, kSteamDisplayMilliseconds = 3 };
enum SteamUploadMethod { kSteamUploadKeepBest = 1, kSteamUploadForceUpdate = 2 };
enum SteamDownloadRequest { kSteamDownloadGlobal = 0, kSteamDownloadFriends = 2 };

struct SteamLeaderboardFindResult {
    SteamLeaderboardHandle board;  // 0 when not found and not created
    int32_t found;
};

struct SteamLeaderboardUploadResult {
    SteamLeaderboardHandle board;
    int32_t success;
    int32_t scoreChanged;
    int32_t score;
    int32_t globalRankNew;       // 1-based
    int32_t globalRankPrevious;  // 0 when the user had no entry
};

struct SteamLeaderboardEntry {
    uint64_t userId;
    char userName[64];
    int32_t globalRank;  // 1-based
    int32_t score;
    int32_t detailCount;
    int32_t details[kSteamMaxLeaderboardDetails];
};

struct SteamLeaderboardDownloadResult {
    SteamLeaderboardHandle board;
    int32_t entryCount;  // at most kSteamMaxDownloadEntries
    const SteamLeaderboardEntry* entries;
};

// Finds a board by name (case-sensitive); with create set, a missing board is made with the
// sort and display given. The result is a SteamLeaderboardFindResult.
SteamCallHandle SteamFindLeaderboard(const char* name, int create, int sort, int display,
                                     SteamCallResultFunc func, void* user);
// Uploads the user's score with up to 64 detail words; kSteamUploadKeepBest keeps a better
// score already there. The result is a SteamLeaderboardUploadResult.
SteamCallHandle SteamUploadLeaderboardScore(SteamLeaderboardHandle board, int method, int32_t score,
                                            const int32_t* details, int detailCount,
                                            SteamCallResultFunc func, void* user);
// Downloads global ranks first..last (1-based, at most 64 of them; first below 1 counts as 1)
// or, for kSteamDownloadFriends, the entries of the user and friends. The result is a
// SteamLeaderboardDownloadResult.
SteamCallHandle SteamDownloadLeaderboardEntries(SteamLeaderboardHandle board, int request, int first, int last,
                                                SteamCallResultFunc func, void* user);
// Name of a found board; "" for a bad handle.
const char* SteamLeaderboardName(SteamLeaderboardHandle board);
int SteamLeaderboardEntryCount(SteamLeaderboardHandle board);

// --- Remote storage -----------------------------------------------------------------------

constexpr int kSteamMaxRemoteFileNameLength = 120;
constexpr uint32_t kSteamMaxRemoteFileSize = 100u * 1024u * 1024u;

// Names are 1-120 characters of letters, digits, '_', '-' and '.', not starting with '.'.
bool SteamRemoteFileNameValid(const char* name);
// Replaces the file as a whole; 1, or 0 with a message.
int SteamRemoteFileWrite(const char* name, const void* data, uint32_t size);
// Size in bytes, -1 when the file does not exist or the name is bad.
int64_t SteamRemoteFileSize(const char* name);
// Copies at most capacity bytes; the bytes read, or -1 when missing or unreadable.
int64_t SteamRemoteFileRead(const char* name, void* buffer, uint32_t capacity);
bool SteamRemoteFileExists(const char* name);
// 1 when deleted, -1 when there was no such file, 0 on failure.
int SteamRemoteFileDelete(const char* name);
