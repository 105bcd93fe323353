#pragma once
// The current difficulty's accuracy factor: float 3 of the act's difficulty record of the level being played
// (CurrentDifficulty 0..2, else the normal level), 1 without a game map or for a value that is not a positive number.
// A soldier's accuracy is its NPC record's times it; the aim-settle times divide it out again.
float GetDifficultyAccuracyFactor();
