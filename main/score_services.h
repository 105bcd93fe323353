#pragma once
#include <cstdint>

// The score in the running game: its per-frame step while play runs, its resets, the leaderboard look-up, the
// game's achievements, and the seams through which the water powers, the device, the fires and the scripts reach
// it.
void InstallScoreServices();
// The level end's reading of the score (part of InstallScoreServices): the act the statistics tracker plays and the
// results it holds once that act has ended.
void InstallLevelResults();
// A combo award of a score kind (the actors' impacts, 29, and content strikes, 30): its 25 points through the score
// state by the kind's multiplier, and the kind's combo event.
void AwardComboPoints(int32_t kind);
