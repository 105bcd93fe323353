#include "game/leaderboard.h"

#include "app/core/console.h"

#include <cstdio>
#include <cstring>

LeaderboardObject GameLeaderboard;

namespace {

// The platform's boards, the same ten the statistics tracker posts to.
const char* const kBoardNames[kLeaderboardKinds][kLeaderboardVariants] = {
    {"Act1Weekly", "Act1Overall"},
    {"Act2Weekly", "Act2Overall"},
    {"Act3Weekly", "Act3Overall"},
    {"TotalWeekly", "TotalOverall"},
    {"ChallengeWeekly", "ChallengeOverall"},
};

bool ValidBoard(int kind, int variant) {
    return kind >= 0 && kind < kLeaderboardKinds && variant >= 0 && variant < kLeaderboardVariants;
}

SteamLeaderboardHandle CurrentBoard(const LeaderboardObject& board) {
    return ValidBoard(board.kind, board.variant) ? board.handles[board.kind][board.variant] : 0;
}

void ClearRows(LeaderboardObject& board) {
    board.count = 0;
    memset(board.entries, 0, sizeof board.entries);
}

// Reports on the way into the failed state only, so that a screen asking every frame does not
// repeat the message.
void Fail(LeaderboardObject& board, const char* what) {
    if (board.downloadState != kLeaderboardFailed) ConsolePrint("Leaderboard \"%s\": %s\n", Leaderboard::BoardName(board.kind, board.variant), what);
    board.downloadState = kLeaderboardFailed;
}

void OnFound(SteamCallHandle call, int ioFailure, const void* result, void* user) {
    LeaderboardObject& board = *static_cast<LeaderboardObject*>(user);
    if (call != board.findCall) return;
    board.findCall = 0;
    const auto* find = static_cast<const SteamLeaderboardFindResult*>(result);
    if (ioFailure || !find || !find->found || !find->board || !ValidBoard(board.kind, board.variant)) {
        Fail(board, "not found");
        return;
    }
    board.handles[board.kind][board.variant] = find->board;
    board.downloadState = board.windowValid ? kLeaderboardRequested : kLeaderboardDone;
}

void OnDownloaded(SteamCallHandle call, int ioFailure, const void* result, void* user) {
    LeaderboardObject& board = *static_cast<LeaderboardObject*>(user);
    if (call != board.downloadCall) return;
    board.downloadCall = 0;
    const auto* download = static_cast<const SteamLeaderboardDownloadResult*>(result);
    if (ioFailure || !download || (download->entryCount > 0 && !download->entries)) {
        Fail(board, "download failed");
        return;
    }
    board.downloadState = kLeaderboardReceiving;
    ClearRows(board);
    int n = download->entryCount < 0 ? 0 : download->entryCount;
    if (n > kLeaderboardMaxEntries) n = kLeaderboardMaxEntries;
    uint64_t self = SteamUserId();
    for (int i = 0; i < n; ++i) {
        const SteamLeaderboardEntry& in = download->entries[i];
        LeaderboardEntryRecord& out = board.entries[i];
        out.kind = kLeaderboardEntryDownloaded;
        out.points = in.score;
        out.difficulty = in.detailCount > 0 ? in.details[0] : -1;
        snprintf(out.name, sizeof out.name, "%.*s", int(sizeof in.userName), in.userName);
        if (in.userId == self) board.ownRank = in.globalRank;
    }
    board.count = n;
    board.lastRank = SteamLeaderboardEntryCount(download->board);
    board.downloadState = kLeaderboardDone;
}

void SendDownload(LeaderboardObject& board) {
    int request = board.friends ? kSteamDownloadFriends : kSteamDownloadGlobal;
    int last = board.firstRank + (kLeaderboardMaxEntries - 1);
    SteamCallHandle call =
        SteamDownloadLeaderboardEntries(CurrentBoard(board), request, board.firstRank, last, OnDownloaded, &board);
    if (!call) {
        Fail(board, "download refused");
        return;
    }
    board.downloadCall = call;
    board.downloadState = kLeaderboardReceiving;
}

// The rows lie in the window held or on its way, for the same friends flag. A friends
// download holds every friend's entry, so any rows are in it.
bool WindowHolds(const LeaderboardObject& board, int64_t firstRow, int64_t lastRow, int friends) {
    if (!board.windowValid || board.friends != friends) return false;
    if (friends) return true;
    return firstRow + 1 >= board.firstRank && lastRow + 1 < int64_t(board.firstRank) + kLeaderboardMaxEntries;
}

const LeaderboardEntryRecord* HeldRow(int row, const LeaderboardObject& board) {
    if (row < 0) return nullptr;
    int64_t i = int64_t(row) + 1 - board.firstRank;
    if (i < 0 || i >= board.count || i >= kLeaderboardMaxEntries) return nullptr;
    const LeaderboardEntryRecord& e = board.entries[i];
    return e.kind == kLeaderboardEntryDownloaded ? &e : nullptr;
}

}  // namespace

namespace Leaderboard {

const char* BoardName(int kind, int variant) {
    return ValidBoard(kind, variant) ? kBoardNames[kind][variant] : "";
}

int Init(LeaderboardObject& board, int kind, int variant) {
    ClearRows(board);
    board.windowValid = 0;
    board.friends = 0;
    board.firstRank = 1;
    board.lastRank = 0;
    board.ownRank = 0;
    board.findCall = 0;
    board.downloadCall = 0;
    if (!ValidBoard(kind, variant)) {
        ConsolePrint("Leaderboard::Init: no board of kind %d, variant %d\n", kind, variant);
        board.kind = board.variant = -1;
        board.downloadState = kLeaderboardFailed;
        return 0;
    }
    board.kind = kind;
    board.variant = variant;
    if (!PlatformInUse) {
        Fail(board, "the platform is not in use");
        return 0;
    }
    board.findCall = SteamFindLeaderboard(kBoardNames[kind][variant], 1, kSteamSortDescending, kSteamDisplayNumeric,
                                          OnFound, &board);
    if (!board.findCall) {
        Fail(board, "look-up refused");
        return 0;
    }
    board.downloadState = kLeaderboardFinding;
    return 1;
}

int SetRange(int firstRow, int lastRow, LeaderboardObject& board, int friends) {
    friends = friends ? 1 : 0;
    int64_t first = firstRow < 0 ? 0 : firstRow;
    int64_t last = lastRow < first ? first : lastRow;
    if (last - first >= kLeaderboardMaxEntries) last = first + kLeaderboardMaxEntries - 1;
    if (first + kLeaderboardMaxEntries > kSteamMaxLeaderboardEntries) {
        ConsolePrint("Leaderboard::SetRange: row %d is past the board's end\n", firstRow);
        return 0;
    }

    if (WindowHolds(board, first, last, friends)) {
        if (board.downloadState == kLeaderboardDone) return 1;
        if (board.downloadState == kLeaderboardFinding || board.downloadState == kLeaderboardRequested ||
            board.downloadState == kLeaderboardReceiving)
            return 0;
    }

    // Centre the rows in the window.
    int64_t rows = last - first + 1;
    int64_t rank = first + 1 - (kLeaderboardMaxEntries - rows) / 2;
    ClearRows(board);
    board.windowValid = 1;
    board.friends = friends;
    board.firstRank = friends || rank < 1 ? 1 : int32_t(rank);
    board.downloadCall = 0;

    if (board.downloadState == kLeaderboardFinding) return 0;
    if (!CurrentBoard(board)) {
        Fail(board, "no board to download from");
        return 0;
    }
    board.downloadState = kLeaderboardRequested;
    SendDownload(board);
    return 0;
}

int GetEntryName(int row, const LeaderboardObject& board, const char** name) {
    const LeaderboardEntryRecord* e = HeldRow(row, board);
    if (name) *name = e ? e->name : "";
    return e ? 1 : 0;
}

int GetEntryPoints(int row, const LeaderboardObject& board, int32_t* points) {
    const LeaderboardEntryRecord* e = HeldRow(row, board);
    if (points) *points = e ? e->points : 0;
    return e ? 1 : 0;
}

void Update(LeaderboardObject& board) {
    if (board.downloadState == kLeaderboardRequested && CurrentBoard(board)) SendDownload(board);
}

}  // namespace Leaderboard
