#pragma once
// The water powers reach the rest of the game: the one object goes to the player record, the level scripts get
// "Game_SetWaterPowers", "Game_IsWaterPowersEnabled", "Game_ToggleWaterPower" and "Game_IsWaterPowerOn", and the
// powers' cues play through the game's sound system.
void InstallWaterPowerServices();

// The script functions' bodies, for the scripts and the fuzz target: each takes the values a script gave.
int WaterPowersScriptSet(int enable);
int WaterPowersScriptIsEnabled();
int WaterPowersScriptToggle(int power);
int WaterPowersScriptIsOn(int power);
