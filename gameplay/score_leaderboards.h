#pragma once
// The act scores posted to the platform's leaderboards: the ten boards are looked up once per run of the program
// (while the platform is in use), their handles kept, and when an act ends its Total goes to its act's overall
// board and the sum of the three acts' Totals to "TotalOverall" (the challenge act's to "ChallengeOverall"). The
// weekly boards receive nothing. Every upload keeps the better score and carries one detail, the difficulty.
// Main thread only: the answers come from the platform's callback pump before the game update.
#include <cstdint>

#include "platform/steam/steam_platform.h"

constexpr int kScoreBoards = 10;     // five pairs: weekly, overall
constexpr int32_t kChallengeAct = 40;

struct ScoreBoards {
    int32_t requested = 0;
    SteamCallHandle lookUps[kScoreBoards] = {};  // the pending look-up per board; 0 none
    SteamLeaderboardHandle handles[kScoreBoards] = {};  // 0 until found
    int32_t ready = 0;
    int32_t uploads = 0;  // uploads sent since the boards were requested
};

// An act's stored record as the uploads read it.
struct ScoreActTotal {
    int32_t act = 0;
    int32_t total = 0;
};

ScoreBoards& GameScoreBoards();

namespace QenScore {

// The board name in table order ("Act1Weekly", "Act1Overall", ... "ChallengeOverall"); "" outside 0..9.
const char* ScoreBoardName(int board);
// The look-up of the ten boards, once while the platform is in use (the tracker's update's first step).
void RequestLeaderboards();
// The handler of every look-up: a found board's handle, by its name (exact text); nothing for a failure, a board
// not found, a name outside the table or an answer to a superseded look-up.
void OnLeaderboardFound(SteamCallHandle call, int ioFailure, const void* result, void* user);
// The uploads at the end of the current act, from the act records held. A board that was never found (handle 0)
// is not written. Returns the uploads sent.
int UploadScores(int32_t currentAct, const ScoreActTotal* records, int count);
// Start-up and game initialisation: the next update looks the boards up again (the handles found stay).
void ResetLeaderboards();

}  // namespace QenScore
