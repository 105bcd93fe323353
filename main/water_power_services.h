#pragma once
// The water powers reach the rest of the game: the one object goes to the player record and the powers' cues play
// through the game's sound system (the level scripts call the powers themselves).
void InstallWaterPowerServices();
