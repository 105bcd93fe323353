// Rows 241-279: the subtitle overlay's lines, the leaderboard screens, the end-of-act score screen and the
// combo display.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/game_flow.h"
#include "game/leaderboard.h"
#include "game/level_end.h"
#include "script/game/game_function_areas.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"
#include "script/game_variables.h"
#include "script/script_value_block.h"

namespace {

const ScriptGameOwners::Video& V() { return g_ScriptGameOwners.video; }
const ScriptGameOwners::Scoring& Sc() { return g_ScriptGameOwners.scoring; }

bool MoviePlaying() { return V().moviePlaying && V().moviePlaying(); }
const char* MovieLine() { return V().movieSubtitleLine ? V().movieSubtitleLine() : nullptr; }

// --- Subtitles -----------------------------------------------------------------------------------------------

void GetNumSubtitles(ScriptValueBlock&, ScriptValueBlock& r) {
    if (MoviePlaying()) return (void)r.AddInt(MovieLine() ? 1 : 0);
    r.AddInt(GameOptions.subtitles && V().subtitleCount ? V().subtitleCount() : 0);
}
void GetSubtitlesName(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (FrontEndState == kStateScoreScreen) return (void)r.AddString("");
    if (MoviePlaying()) {
        const char* line = MovieLine();
        return (void)r.AddString(line ? line : "");
    }
    const char* name = V().subtitleName ? V().subtitleName(a.GetInt(0)) : nullptr;
    char id[256];
    SubtitleIdentifier(name, true, id, int(sizeof id));
    r.AddString(id);
}
void GetSubtitlesID(ScriptValueBlock& a, ScriptValueBlock& r) {
    const char* text = !MoviePlaying() && V().subtitleId ? V().subtitleId(a.GetInt(0)) : nullptr;
    char id[256];
    SubtitleIdentifier(text, false, id, int(sizeof id));
    r.AddString(id);
}
void GetSubtitlesComplete(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddFloat(!MoviePlaying() && V().subtitleCompletion ? V().subtitleCompletion(a.GetInt(0)) : 0.0f);
}
void IsFMVPlaying(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(MoviePlaying() ? 1 : 0); }

// --- Leaderboards --------------------------------------------------------------------------------------------

int LeaderboardKindOf(const char* name) {
    static const char* const kNames[] = {"Episode1Act1", "Episode1Act2", "Episode1Act3", "Episode1Overall"};
    for (int k = 0; k < 4; ++k)
        if (std::strcmp(name, kNames[k]) == 0) return k;
    return 4;
}
void InitLeaderboard(ScriptValueBlock& a, ScriptValueBlock&) {
    Leaderboard::Init(GameLeaderboard, LeaderboardKindOf(a.GetString(0)), a.GetInt(4));
}
void SetLeaderboardRange(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(Leaderboard::SetRange(a.GetInt(0), a.GetInt(1), GameLeaderboard, a.GetBool(2) ? 1 : 0) ? 1 : 0);
}
void GetLeaderboardEntryStr(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int row = a.GetInt(0);
    const char* key = a.GetString(1);
    if (std::strcmp(key, "Name") == 0) {
        const char* name = "";
        Leaderboard::GetEntryName(row, GameLeaderboard, &name);
        return (void)r.AddString(name);
    }
    if (std::strcmp(key, "Points") == 0) {
        int32_t points = 0;
        char text[16] = "-";
        if (Leaderboard::GetEntryPoints(row, GameLeaderboard, &points)) std::snprintf(text, sizeof text, "%i", points);
        return (void)r.AddString(text);
    }
    r.AddString("");
}
void GetLeaderboardEntryInt(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int row = a.GetInt(0);
    const char* key = a.GetString(1);
    int32_t points = 0;
    const bool held = Leaderboard::GetEntryPoints(row, GameLeaderboard, &points) != 0;
    if (std::strcmp(key, "Points") == 0) return (void)r.AddInt(held ? points : 0);
    if (std::strcmp(key, "Difficulty") == 0) {
        // Held rows are entries with the downloaded kind (row r is rank r + 1).
        const LeaderboardEntryRecord* e = held ? &GameLeaderboard.entries[int64_t(row) + 1 - GameLeaderboard.firstRank] : nullptr;
        return (void)r.AddInt(e && e->kind == kLeaderboardEntryDownloaded ? e->difficulty : -1);
    }
    r.AddInt(0);
}
void GetLastLeaderboardRank(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(GameLeaderboard.lastRank); }
void GetNumLeaderboardRanks(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(GameLeaderboard.count); }
void GetSelfLeaderboardRank(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(GameLeaderboard.ownRank); }
void LeaderboardReadFailed(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddInt(GameLeaderboard.downloadState == kLeaderboardFailed ? 1 : 0);
}

// --- Scores --------------------------------------------------------------------------------------------------

int CurrentAct() { return Sc().currentAct ? Sc().currentAct() : 0; }
int TotalActScore() { return Sc().totalActScore ? Sc().totalActScore() : 0; }
void AddNumber(ScriptValueBlock& r, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    r.AddString(text);
}

void GetActScore(ScriptValueBlock& a, ScriptValueBlock& r) {
    int act = a.GetInt(0);
    if (act == -1) act = CurrentAct();
    const char* key = a.GetString(1);
    ScriptActScore s{};
    if (!Sc().actScores || !Sc().actScores(act, &s)) return (void)r.AddInt(0);
    const struct {
        const char* key;
        int32_t value;
    } fields[] = {{"Combat", s.combat},   {"Takedowns", s.takedowns}, {"Interaction", s.interaction},
                  {"Destruction", s.destruction}, {"Bonus", s.bonus}, {"Total", s.total}};
    for (const auto& f : fields)
        if (std::strcmp(key, f.key) == 0) return (void)r.AddInt(f.value);
    r.AddInt(0);
}
void GetCurrentActTime(ScriptValueBlock&, ScriptValueBlock& r) {
    char text[32];
    FormatActTime(Sc().actTime ? Sc().actTime() : 0.0f, text, int(sizeof text));
    r.AddString(text);
}
void IsChallengeMode(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddInt(GameOptions.chapterToStart == 40 || GameOptions.chapterToStart == 41 ? 1 : 0);
}
void IsChallengePractice(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(GameOptions.chapterToStart == 40 ? 1 : 0); }
void IsChallengeChallenge(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(GameOptions.chapterToStart == 41 ? 1 : 0); }
void GetCurrentAct(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(CurrentAct()); }
void ScoreScreenClosed(ScriptValueBlock&, ScriptValueBlock&) {
    if (FrontEndState == kStateScoreScreen) FrontEndState = 30;
}
void TotalActScoreText(ScriptValueBlock&, ScriptValueBlock& r) { AddNumber(r, TotalActScore()); }
void GetRollingScore(ScriptValueBlock&, ScriptValueBlock& r) {
    const float score = Sc().rollingScore ? Sc().rollingScore() : 0.0f;
    AddNumber(r, std::isfinite(score) && std::fabs(score) < 2.0e9f ? int(score) : 0);
}
void EndRoundScore(ScriptValueBlock&, ScriptValueBlock& r) {
    float bonus = 0.0f;
    if (!FindScriptVariable("$nEndRoundBonusCR", &bonus)) FindScriptVariable("&nEndRoundBonusCR", &bonus);
    const int whole = std::isfinite(bonus) && std::fabs(bonus) < 2.0e9f ? int(bonus) : 0;
    AddNumber(r, int(int64_t(TotalActScore()) + whole));
}
void SetRollingScoreTimes(ScriptValueBlock& a, ScriptValueBlock&) {
    if (Sc().setRollingScoreTimes) Sc().setRollingScoreTimes(a.GetFloat(0), a.GetFloat(1));
}
// The level script's end of the act: the game flow's HUD reset for the score screen.
void ShowScoreScreen(ScriptValueBlock&, ScriptValueBlock&) { EndActForScoreScreen(CurrentAct() + 1); }

// --- Combos --------------------------------------------------------------------------------------------------

void ComboScoreEvent(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(36); }
// No combo scored yet leaves the largest value at 0: the progress is 0, never 0 / 0.
void GetComboScoreProgress(ScriptValueBlock&, ScriptValueBlock& r) {
    const float largest = Sc().comboMax ? Sc().comboMax() : 0.0f;
    r.AddFloat(largest > 0.0f ? 0.0f / largest : 0.0f);
}
void GetNewComboIsActive(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddInt(Sc().newComboActive && Sc().newComboActive() ? 1 : 0);
}
void GetNewComboMultiplier(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int i = a.GetInt(0);
    r.AddInt(i >= 0 && i <= 4 && Sc().newComboMultiplier ? Sc().newComboMultiplier(i) : 0);
}
void GetIsChainCombo(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(Sc().chainCombo && Sc().chainCombo() ? 1 : 0); }

}  // namespace

void FormatActTime(float seconds, char* out, int size) {
    const double t = std::isfinite(seconds) && seconds > 0.0f ? double(seconds) : 0.0;
    const unsigned whole = t < 4.0e9 ? unsigned(t) : 0u;
    const unsigned hours = whole / 3600u, minutes = whole / 60u - 60u * hours, secs = whole % 60u;
    std::snprintf(out, size_t(size), "%02u:%02u:%02u", hours, minutes, secs);
}

void SubtitleIdentifier(const char* text, bool cutExtension, char* out, int size) {
    if (!out || size <= 0) return;
    out[0] = 0;
    if (!text) return;
    int n = 0;
    if (std::isdigit(static_cast<unsigned char>(text[0])) && n < size - 1) out[n++] = '_';
    for (const char* c = text; *c && n < size - 1; ++c) out[n++] = *c;
    out[n] = 0;
    if (cutExtension && n >= 4 && out[n - 4] == '.') out[n -= 4] = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (!std::isalnum(c) && c != '_') out[i] = '_';
    }
}

int FindScriptVariable(const char* name, float* out) {
    if (!name || (name[0] != '$' && name[0] != '&')) return 0;
    // A level script's own scope is the owner-less one its graph elements see.
    return FindGraphVariable(name, 0, 0, out);
}

void ResetHUD(int value) {
    ScriptValueBlock args;
    args.Clear();
    args.AddInt(value);
    QueueHudCall("", "ResetHUD", "i", &args);
}

const GameFuncImpl kScoreImpls[kScoreCount] = {
    GameFunctionNothing, GameFunctionMinusOne, GetNumSubtitles, GetSubtitlesName, GetSubtitlesID, GetSubtitlesComplete, IsFMVPlaying,  // 241-247
    GameFunctionNothing, InitLeaderboard, GameFunctionNothing, SetLeaderboardRange, GetLeaderboardEntryStr, GetLeaderboardEntryInt,
    GetLastLeaderboardRank, GetNumLeaderboardRanks, GetSelfLeaderboardRank, GameFunctionMinusOne, LeaderboardReadFailed,
    GameFunctionNothing, GameFunctionNothing,                                                                                    // 248-260
    GetActScore, GetCurrentActTime, IsChallengeMode, IsChallengePractice, IsChallengeChallenge, GetCurrentAct,
    ScoreScreenClosed, TotalActScoreText, GetRollingScore, EndRoundScore, SetRollingScoreTimes,
    ShowScoreScreen,                                                                                       // 261-272
    GameFunctionZero, GameFunctionZero, ComboScoreEvent, GetComboScoreProgress, GetNewComboIsActive, GetNewComboMultiplier,
    GetIsChainCombo,                                                                                       // 273-279
};
