#pragma once
// The water powers reach the rest of the game: the one object goes to the player record, the level scripts get
// "Game_SetWaterPowers", "Game_IsWaterPowersEnabled", "Game_ToggleWaterPower" and "Game_IsWaterPowerOn", and the
// powers' cues play through the game's sound system.
void InstallWaterPowerServices();

