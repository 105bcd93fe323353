#pragma once
// The game flow's leaderboard object: finds one of the platform's boards, downloads a window
// of up to 64 ranks around the rows a screen shows, and holds those rows for the menus.
//
// Rows are 0-based and row r is rank r + 1. The held entries start at the first downloaded
// rank, so row r is entry r + 1 - firstRank. A friends download holds the user's and the
// friends' entries in board order from firstRank 1.
//
// Main thread only: the platform answers from the callback pump before the game update, and
// Leaderboard::Update runs in the update's "Update8" phase. An object must stay in place while
// a look-up or a download of it is on its way; answers to superseded calls are dropped.
#include "platform/steam/steam_platform.h"

#include <cstdint>

constexpr int kLeaderboardKinds = 5;     // act 1, act 2, act 3, overall, challenge
constexpr int kLeaderboardVariants = 2;  // 0 weekly, 1 overall
constexpr int kLeaderboardMaxEntries = kSteamMaxDownloadEntries;
constexpr int kLeaderboardNameBytes = 256;
constexpr uint8_t kLeaderboardEntryDownloaded = 2;

enum LeaderboardDownloadState : int32_t {
    kLeaderboardIdle = 0,       // never initialised
    kLeaderboardFinding = 1,    // the board is being found
    kLeaderboardRequested = 2,  // a download is wanted, not yet sent
    kLeaderboardReceiving = 3,  // a download is on its way
    kLeaderboardDone = 4,       // the board is found and nothing is outstanding
    kLeaderboardFailed = 5,
};

struct LeaderboardEntryRecord {
    uint8_t kind;        // kLeaderboardEntryDownloaded, else 0
    int32_t points;
    int32_t difficulty;  // the entry's first detail word; -1 when it has none
    char name[kLeaderboardNameBytes];
};

struct LeaderboardObject {
    SteamLeaderboardHandle handles[kLeaderboardKinds][kLeaderboardVariants] = {};  // 0 until found
    int32_t kind = -1;  // board of the last Init; -1 none
    int32_t variant = -1;
    int32_t downloadState = kLeaderboardIdle;
    // Window of the rows held or on their way: 64 ranks from firstRank (1-based).
    int32_t windowValid = 0;
    int32_t friends = 0;
    int32_t firstRank = 1;
    int32_t count = 0;  // entries held
    LeaderboardEntryRecord entries[kLeaderboardMaxEntries] = {};
    int32_t lastRank = 0;  // ranks on the board at the last download
    int32_t ownRank = 0;   // the user's rank when a download held it; 0 unknown
    SteamCallHandle findCall = 0;
    SteamCallHandle downloadCall = 0;
};

// The object the game's screens read.
extern LeaderboardObject GameLeaderboard;

namespace Leaderboard {

// The platform name of the board of a kind and variant; "" outside the table.
const char* BoardName(int kind, int variant);

// Forgets the held rows and starts finding the board of kind and variant; download state 1.
// 1 when the look-up started; 0 with a message (state 5) for a bad kind or variant, while the
// platform is not in use, or when the platform refuses the look-up.
int Init(LeaderboardObject& board, int kind, int variant);

// 1 when rows firstRow..lastRow (at most 64 of them) are held for the same friends flag.
// Otherwise 0, and unless a download holding them is already on its way, a download of the 64
// ranks around them (first rank at least 1) is requested: at once when the board is known, by
// Update once the look-up finds it. A refused request leaves state 5.
int SetRange(int firstRow, int lastRow, LeaderboardObject& board, int friends);

// The held row's name or points: 1, or 0 with "" or 0 when the row is not held.
int GetEntryName(int row, const LeaderboardObject& board, const char** name);
int GetEntryPoints(int row, const LeaderboardObject& board, int32_t* points);

// Sends the download wanted before the board was found.
void Update(LeaderboardObject& board);

}  // namespace Leaderboard
