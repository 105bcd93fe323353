#include "game/level_end.h"

#include <cmath>
#include <cstdio>

#include "app/core/console.h"
#include "game/acts.h"
#include "game/game_flow.h"

LevelResults g_LevelResults;
LevelEndHooks g_LevelEndHooks;

void FormatPlayTime(float seconds, char* out, size_t size) {
    if (!out || !size) return;
    const double s = std::isfinite(seconds) && seconds > 0.0f ? std::floor(double(seconds)) : 0.0;
    const long long whole = s < 1.0e12 ? static_cast<long long>(s) : 999999999999LL;
    std::snprintf(out, size, "%lld:%02lld", whole / 60, whole % 60);
}

namespace {
bool s_gameEnd = false;
}  // namespace

void ResetLevelResults() {
    g_LevelResults = {};
    s_gameEnd = false;
    ClearActEndedByTrigger();
}

bool GameEndRaised() { return s_gameEnd; }

int EndGameForScoreScreen() {
    s_gameEnd = true;
    if (FrontEndState == kStateScoreScreen || FrontEndState == kStateScoreScreenClosed) return 0;  // shown already
    if (g_LevelEndHooks.showPendingPanel && g_LevelEndHooks.showPendingPanel()) {
        ConsolePrint("Game end: a pending collectable's panel comes before the score screen\n");
        return 2;
    }
    LevelResults r = {};
    if (g_LevelEndHooks.takeResults) g_LevelEndHooks.takeResults(r);
    r.taken = 1;
    r.act = (g_LevelEndHooks.scoringAct ? g_LevelEndHooks.scoringAct() : CurrentActIndex) + 1;
    g_LevelResults = r;
    ConsolePrint("Game end: score %d, act %d\n", int(r.score), int(r.act));
    if (g_LevelEndHooks.openScores) g_LevelEndHooks.openScores(r);
    FrontEndState = kStateScoreScreen;
    return 1;
}

int EndActForScoreScreen(int32_t act) {
    if (FrontEndState == kStateScoreScreen || FrontEndState == kStateScoreScreenClosed) return 0;  // shown already
    const int32_t current = g_LevelEndHooks.scoringAct ? g_LevelEndHooks.scoringAct() : CurrentActIndex;
    if (act != current + 1) {
        ConsolePrint("Level end: act %d is not the act played (%d)\n", int(act), int(current + 1));
        return 0;
    }
    ActOpen = 0;
    if (ActEndedByTrigger() != act && g_ActHooks.ended) g_ActHooks.ended();  // not ended twice
    if (act == 3) return 1;
    LevelResults r = {};
    if (g_LevelEndHooks.takeResults) g_LevelEndHooks.takeResults(r);
    r.taken = 1;
    r.act = act;
    g_LevelResults = r;
    char time[32];
    FormatPlayTime(r.seconds, time, sizeof time);
    ConsolePrint("Results: score %d, time %s, collectables %d of %d, achievements %d\n", int(r.score), time,
                 int(r.collected), int(r.collectables), int(r.achievements));
    if (g_LevelEndHooks.resetHud) g_LevelEndHooks.resetHud(act);
    if (g_LevelEndHooks.openScores) g_LevelEndHooks.openScores(r);
    FrontEndState = kStateScoreScreen;
    return 1;
}
