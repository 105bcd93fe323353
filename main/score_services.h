#pragma once
// The score in the running game: its per-frame step while play runs, its resets, the leaderboard look-up, the
// game's achievements, and the seams through which the water powers, the device, the fires and the scripts reach
// it.
void InstallScoreServices();
