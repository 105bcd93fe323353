#include "gameplay/score_leaderboards.h"

#include <string_view>

#include "app/core/console.h"
#include "game/game_flow.h"
#include "game/leaderboard.h"

namespace {

constexpr int kTotalOverall = 7;
constexpr int kChallengeOverall = 9;

const ScoreActTotal* FindAct(const ScoreActTotal* records, int count, int32_t act) {
    for (int i = 0; records && i < count; ++i)
        if (records[i].act == act) return &records[i];
    return nullptr;
}

int Upload(int board, int32_t score) {
    ScoreBoards& b = GameScoreBoards();
    if (!b.handles[board]) {
        ConsolePrint("Score: board \"%s\" was not found; %d points not posted\n", QenScore::ScoreBoardName(board),
                     score);
        return 0;
    }
    const int32_t difficulty = CurrentDifficulty;
    if (!SteamUploadLeaderboardScore(b.handles[board], kSteamUploadKeepBest, score, &difficulty, 1, nullptr, nullptr))
        return 0;
    ++b.uploads;
    ConsolePrint("Score: %d points posted to \"%s\"\n", score, QenScore::ScoreBoardName(board));
    return 1;
}

}  // namespace

ScoreBoards& GameScoreBoards() {
    static ScoreBoards boards;
    return boards;
}

namespace QenScore {

const char* ScoreBoardName(int board) {
    if (board < 0 || board >= kScoreBoards) return "";
    return Leaderboard::BoardName(board / 2, board % 2);
}

void RequestLeaderboards() {
    ScoreBoards& b = GameScoreBoards();
    if (b.requested != 0 || PlatformInUse != 1) return;
    b.requested = 1;
    for (int i = 0; i < kScoreBoards; ++i)
        b.lookUps[i] = SteamFindLeaderboard(ScoreBoardName(i), 1, kSteamSortDescending, kSteamDisplayNumeric,
                                            OnLeaderboardFound, &b);
    b.ready = 1;
}

void OnLeaderboardFound(SteamCallHandle call, int ioFailure, const void* result, void* user) {
    ScoreBoards& b = *static_cast<ScoreBoards*>(user);
    const auto* find = static_cast<const SteamLeaderboardFindResult*>(result);
    if (ioFailure || !find || !find->found || !find->board) return;
    const char* name = SteamLeaderboardName(find->board);
    for (int i = 0; i < kScoreBoards; ++i) {
        if (std::string_view(name) != ScoreBoardName(i)) continue;
        if (b.lookUps[i] != call) return;  // superseded by a later look-up
        b.lookUps[i] = 0;
        b.handles[i] = find->board;
        return;
    }
}

int UploadScores(int32_t currentAct, const ScoreActTotal* records, int count) {
    if (currentAct == kChallengeAct) {
        const ScoreActTotal* r = FindAct(records, count, kChallengeAct);
        return r ? Upload(kChallengeOverall, r->total) : 0;
    }
    int sent = 0;
    int32_t sum = 0;
    for (int32_t act = 0; act < 3; ++act) {
        const ScoreActTotal* r = FindAct(records, count, act);
        if (!r) continue;
        sum += r->total;
        if (act == currentAct) sent += Upload(act * 2 + 1, r->total);
    }
    return sent + Upload(kTotalOverall, sum);
}

void ResetLeaderboards() {
    ScoreBoards& b = GameScoreBoards();
    b.requested = 0;
    b.ready = 0;
    for (SteamCallHandle& c : b.lookUps) c = 0;
}

}  // namespace QenScore
