#pragma once
// The level's end: the act ends in the scoring system, its results are taken from the statistics, and the front
// end shows them on the score screen (state 29) until the player closes it (state 30), then returns to the main
// menu. Main thread.
#include <cstddef>
#include <cstdint>

// What the score screen shows, taken once when the level ends.
struct LevelResults {
    int32_t taken;  // 1 once a level end filled the record
    int32_t act;    // the act that ended (1-based)
    int32_t score;
    float seconds;  // the act's play time
    int32_t collected, collectables;
    int32_t achievements;
};
extern LevelResults g_LevelResults;

// Filled at start-up by the score (the act, the results) and the front end (the HUD, the screen); a null entry
// does nothing (without scoringAct the act is the game flow's own).
struct LevelEndHooks {
    int32_t (*scoringAct)();                     // the act the scoring system plays, 0-based
    void (*takeResults)(LevelResults& results);  // read after the act has ended
    void (*resetHud)(int32_t act);               // the HUD movie's reset for the score screen
    void (*openScores)(const LevelResults& results);
    // The collectables' newest pending panel, taken off their queue: 1 when one was there (its panel shown, or an
    // entry below 1 dropped), 0 when none waits.
    int (*showPendingPanel)();
};
extern LevelEndHooks g_LevelEndHooks;

// The game flow's HUD reset for the score screen: only for the current act plus one; ends that act in the scoring
// system and, for any act but 3, takes the results, prints them, resets the HUD, opens the score screen and moves
// the front end to state 29. 1 when the act ended.
int EndActForScoreScreen(int32_t act);
// The game's end (a graph's "End Game"): raises the game-end flag; a collectable panel still pending is shown
// instead and the end stops there (2); otherwise it opens the score screen on the results as they stand (the act is
// not ended), front end state 29. 0 while the score screen shows already.
int EndGameForScoreScreen();
// The game-end flag: raised by EndGameForScoreScreen, lowered by a new play-through (ResetLevelResults).
bool GameEndRaised();
// "M:SS" of whole seconds (minutes past 59 go on counting); a time that is not a number or below 0 is 0:00.
void FormatPlayTime(float seconds, char* out, size_t size);
void ResetLevelResults();  // and the game-end flag
