// Leaderboards and the call-result queue of the Steam stand-in.
#include "platform/steam/steam_platform.h"

#include "app/core/host_file.h"
#include "platform/steam/steam_internal.h"

#include "app/core/byte_io.h"
#include "app/core/console.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kBoardMagic = 0x31424C51;  // "QLB1"
constexpr uint32_t kBoardVersion = 1;

enum CallKind { kCallFind = 1, kCallUpload, kCallDownload };

struct StoredEntry {
    uint64_t userId;
    std::string userName;
    int32_t score;
    std::vector<int32_t> details;
};

struct Board {
    std::string name;
    int32_t sort = kSteamSortDescending;
    int32_t display = kSteamDisplayNumeric;
    std::vector<StoredEntry> entries;  // best first
};

struct PendingCall {
    SteamCallHandle handle;
    CallKind kind;
    uint32_t duePump;  // dispatched by the first pump whose count reaches it
    SteamCallResultFunc func;
    void* user;
    // Request.
    std::string name;
    int32_t create, sort, display;
    SteamLeaderboardHandle board;
    int32_t method, score, request, first, last;
    std::vector<int32_t> details;
};

Board* s_boards[kSteamMaxLeaderboards] = {};
std::vector<PendingCall> s_pending;
SteamCallHandle s_nextHandle = 1;
uint32_t s_pumpCount = 0;

bool Better(const Board& b, int32_t a, int32_t c) {
    return b.sort == kSteamSortAscending ? a < c : a > c;
}

void SortBoard(Board& b) {
    std::stable_sort(b.entries.begin(), b.entries.end(),
                     [&](const StoredEntry& x, const StoredEntry& y) { return Better(b, x.score, y.score); });
}

std::string BoardPath(const std::string& name) {
    char file[32];
    snprintf(file, sizeof file, "lb_%08x.dat", unsigned(SteamHashBytes(name.data(), name.size())));
    return SteamFolderLocked() + "/leaderboards/" + file;
}

bool ReadString(ByteReader& r, std::string& out, uint32_t maxLength) {
    uint32_t len = 0;
    if (!r.U32(len) || len > maxLength) return false;
    const uint8_t* p = r.Take(len);
    if (!p && len) return false;
    out.assign(reinterpret_cast<const char*>(p), len);
    return out.find('\0') == std::string::npos;
}

// 1 loaded, -1 no file, 0 damaged.
int LoadBoard(const std::string& name, Board& b) {
    std::string bytes;
    int rc = ReadHostFile(BoardPath(name).c_str(), bytes, 256u * 1024u * 1024u);
    if (rc != 1) return rc;
    ByteReader r(bytes.data(), bytes.size());
    uint32_t magic = 0, version = 0, count = 0;
    std::string stored;
    if (!r.U32(magic) || magic != kBoardMagic || !r.U32(version) || version != kBoardVersion ||
        !r.I32(b.sort) || (b.sort != kSteamSortAscending && b.sort != kSteamSortDescending) || !r.I32(b.display) ||
        !ReadString(r, stored, kSteamMaxLeaderboardNameLength) || stored != name || !r.U32(count) ||
        count > uint32_t(kSteamMaxLeaderboardEntries))
        return 0;
    b.name = name;
    b.entries.clear();
    for (uint32_t i = 0; i < count; ++i) {
        StoredEntry e;
        uint32_t detailCount = 0;
        if (!r.U64(e.userId) || !ReadString(r, e.userName, 63) || !r.I32(e.score) || !r.U32(detailCount) ||
            detailCount > uint32_t(kSteamMaxLeaderboardDetails))
            return 0;
        e.details.resize(detailCount);
        for (uint32_t d = 0; d < detailCount; ++d)
            if (!r.I32(e.details[d])) return 0;
        b.entries.push_back(std::move(e));
    }
    if (r.Remaining() != 0) return 0;
    SortBoard(b);
    return 1;
}

int SaveBoard(const Board& b) {
    ByteWriter w;
    w.U32(kBoardMagic);
    w.U32(kBoardVersion);
    w.I32(b.sort);
    w.I32(b.display);
    w.U32(uint32_t(b.name.size()));
    w.Bytes(b.name.data(), b.name.size());
    w.U32(uint32_t(b.entries.size()));
    for (const StoredEntry& e : b.entries) {
        w.U64(e.userId);
        w.U32(uint32_t(e.userName.size()));
        w.Bytes(e.userName.data(), e.userName.size());
        w.I32(e.score);
        w.U32(uint32_t(e.details.size()));
        for (int32_t d : e.details) w.I32(d);
    }
    return WriteHostFileAtomic(BoardPath(b.name).c_str(), w.Bytes().data(), w.Size(), kSteamFileMode);
}

Board* BoardAt(SteamLeaderboardHandle h) {
    if (h < 1 || h > uint32_t(kSteamMaxLeaderboards)) return nullptr;
    return s_boards[h - 1];
}

void CompleteFind(const PendingCall& c, SteamLeaderboardFindResult& out) {
    out = {};
    for (int i = 0; i < kSteamMaxLeaderboards; ++i)
        if (s_boards[i] && s_boards[i]->name == c.name) {
            out.board = SteamLeaderboardHandle(i + 1);
            out.found = 1;
            return;
        }
    int slot = -1;
    for (int i = 0; i < kSteamMaxLeaderboards && slot < 0; ++i)
        if (!s_boards[i]) slot = i;
    if (slot < 0) {
        ConsolePrint("Steam: leaderboard table full, \"%s\" not found\n", c.name.c_str());
        return;
    }
    Board* b = new Board;
    int rc = LoadBoard(c.name, *b);
    if (rc == 0) {
        ConsolePrint("Steam: leaderboard file of \"%s\" is damaged\n", c.name.c_str());
        delete b;
        return;
    }
    if (rc == -1) {
        if (!c.create) {
            delete b;
            return;
        }
        b->name = c.name;
        b->sort = c.sort;
        b->display = c.display;
        if (!SaveBoard(*b)) {
            delete b;
            return;
        }
    }
    s_boards[slot] = b;
    out.board = SteamLeaderboardHandle(slot + 1);
    out.found = 1;
}

int RankOf(const Board& b, uint64_t userId) {
    for (size_t i = 0; i < b.entries.size(); ++i)
        if (b.entries[i].userId == userId) return int(i) + 1;
    return 0;
}

int CompleteUpload(const PendingCall& c, SteamLeaderboardUploadResult& out) {
    out = {};
    out.board = c.board;
    out.score = c.score;
    Board* b = BoardAt(c.board);
    if (!b) return 0;
    uint64_t id = SteamUserId();
    int previous = RankOf(*b, id);
    out.globalRankPrevious = previous;
    bool replace = previous == 0 || c.method == kSteamUploadForceUpdate ||
                   Better(*b, c.score, b->entries[size_t(previous - 1)].score);
    if (replace) {
        Board updated = *b;
        if (previous) updated.entries.erase(updated.entries.begin() + (previous - 1));
        if (updated.entries.size() >= size_t(kSteamMaxLeaderboardEntries)) return 0;
        updated.entries.push_back({id, SteamUserName(), c.score, c.details});
        SortBoard(updated);
        if (!SaveBoard(updated)) return 0;
        *b = std::move(updated);
        out.scoreChanged = 1;
    }
    out.success = 1;
    out.globalRankNew = RankOf(*b, id);
    return 1;
}

int CompleteDownload(const PendingCall& c, std::vector<SteamLeaderboardEntry>& out) {
    out.clear();
    Board* b = BoardAt(c.board);
    if (!b) return 0;
    for (size_t i = 0; i < b->entries.size() && out.size() < size_t(kSteamMaxDownloadEntries); ++i) {
        int rank = int(i) + 1;
        const StoredEntry& e = b->entries[i];
        bool wanted = c.request == kSteamDownloadFriends ? e.userId == SteamUserId()
                                                         : rank >= c.first && rank <= c.last;
        if (!wanted) continue;
        SteamLeaderboardEntry r = {};
        r.userId = e.userId;
        snprintf(r.userName, sizeof r.userName, "%s", e.userName.c_str());
        r.globalRank = rank;
        r.score = e.score;
        r.detailCount = int32_t(e.details.size());
        for (size_t d = 0; d < e.details.size(); ++d) r.details[d] = e.details[d];
        out.push_back(r);
    }
    return 1;
}

// A zeroed request of kind, answered through func with user; the caller fills in the rest.
PendingCall NewCall(CallKind kind, SteamCallResultFunc func, void* user) {
    PendingCall c = {};
    c.kind = kind;
    c.func = func;
    c.user = user;
    return c;
}

SteamCallHandle Queue(PendingCall&& c) {
    if (s_pending.size() >= size_t(kSteamMaxPendingCalls)) {
        ConsolePrint("Steam: too many calls in flight\n");
        return 0;
    }
    c.handle = s_nextHandle++;
    if (s_nextHandle == 0) s_nextHandle = 1;
    c.duePump = s_pumpCount + 1;
    s_pending.push_back(std::move(c));
    return s_pending.back().handle;
}

}  // namespace

void SteamLeaderboardsReset() {
    for (Board*& b : s_boards) {
        delete b;
        b = nullptr;
    }
    s_pending.clear();
}

uint32_t SteamCallbackPumpCount() {
    ScopedLock lock(SteamLock());
    return s_pumpCount;
}

void SteamAPI_RunCallbacks() {
    std::vector<PendingCall> due;
    {
        ScopedLock lock(SteamLock());
        ++s_pumpCount;
        for (size_t i = 0; i < s_pending.size();) {
            if (s_pending[i].duePump <= s_pumpCount) {
                due.push_back(std::move(s_pending[i]));
                s_pending.erase(s_pending.begin() + long(i));
            } else {
                ++i;
            }
        }
    }
    // Callbacks run without the lock so that they may issue further calls.
    for (PendingCall& c : due) {
        int failure = 1;
        SteamLeaderboardFindResult find = {};
        SteamLeaderboardUploadResult upload = {};
        SteamLeaderboardDownloadResult download = {};
        std::vector<SteamLeaderboardEntry> entries;
        const void* result = nullptr;
        {
            ScopedLock lock(SteamLock());
            if (SteamIsRunning()) {
                switch (c.kind) {
                case kCallFind:
                    CompleteFind(c, find);
                    failure = 0;
                    result = &find;
                    break;
                case kCallUpload:
                    failure = CompleteUpload(c, upload) ? 0 : 1;
                    result = &upload;
                    break;
                case kCallDownload:
                    failure = CompleteDownload(c, entries) ? 0 : 1;
                    download.board = c.board;
                    download.entryCount = int32_t(entries.size());
                    download.entries = entries.data();
                    result = &download;
                    break;
                }
            }
        }
        if (c.func) c.func(c.handle, failure, result, c.user);
    }
}

SteamCallHandle SteamFindLeaderboard(const char* name, int create, int sort, int display,
                                     SteamCallResultFunc func, void* user) {
    ScopedLock lock(SteamLock());
    if (!SteamIsRunning() || !name || !name[0] ||
        strnlen(name, kSteamMaxLeaderboardNameLength + 1) > size_t(kSteamMaxLeaderboardNameLength) ||
        (create && sort != kSteamSortAscending && sort != kSteamSortDescending)) {
        ConsolePrint("Steam: leaderboard find refused\n");
        return 0;
    }
    PendingCall c = NewCall(kCallFind, func, user);
    c.name = name;
    c.create = create;
    c.sort = sort;
    c.display = display;
    return Queue(std::move(c));
}

SteamCallHandle SteamUploadLeaderboardScore(SteamLeaderboardHandle board, int method, int32_t score,
                                            const int32_t* details, int detailCount,
                                            SteamCallResultFunc func, void* user) {
    ScopedLock lock(SteamLock());
    if (!SteamIsRunning() || !BoardAt(board) || (method != kSteamUploadKeepBest && method != kSteamUploadForceUpdate) ||
        detailCount < 0 || detailCount > kSteamMaxLeaderboardDetails || (detailCount > 0 && !details)) {
        ConsolePrint("Steam: leaderboard upload refused\n");
        return 0;
    }
    PendingCall c = NewCall(kCallUpload, func, user);
    c.board = board;
    c.method = method;
    c.score = score;
    c.details.assign(details, details + detailCount);
    return Queue(std::move(c));
}

SteamCallHandle SteamDownloadLeaderboardEntries(SteamLeaderboardHandle board, int request, int first, int last,
                                                SteamCallResultFunc func, void* user) {
    ScopedLock lock(SteamLock());
    if (first < 1) first = 1;
    if (!SteamIsRunning() || !BoardAt(board) ||
        (request != kSteamDownloadGlobal && request != kSteamDownloadFriends) ||
        (request == kSteamDownloadGlobal && last < first)) {
        ConsolePrint("Steam: leaderboard download refused\n");
        return 0;
    }
    if (request == kSteamDownloadGlobal && int64_t(last) - first >= kSteamMaxDownloadEntries)
        last = first + kSteamMaxDownloadEntries - 1;
    PendingCall c = NewCall(kCallDownload, func, user);
    c.board = board;
    c.request = request;
    c.first = first;
    c.last = last;
    return Queue(std::move(c));
}

const char* SteamLeaderboardName(SteamLeaderboardHandle board) {
    ScopedLock lock(SteamLock());
    Board* b = BoardAt(board);
    return b ? b->name.c_str() : "";
}

int SteamLeaderboardEntryCount(SteamLeaderboardHandle board) {
    ScopedLock lock(SteamLock());
    Board* b = BoardAt(board);
    return b ? int(b->entries.size()) : 0;
}
