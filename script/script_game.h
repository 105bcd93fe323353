#pragma once
// Scripting in the running game: level start switches scripting on and runs the start scripts,
// every play update runs the map's scripts for the player's region and its neighbours, the HUD
// draws the message list, and the scripts' state travels in checkpoints.
#include <cstdint>

class ZWMap;

// Registers the game-flow steps, phase hooks, render hook and checkpoint section of scripting;
// 1 when all were taken.
int InstallScriptHooks();

// The scripting core's own registrar, for a program without the game functions' table (the
// scripting services' registrar when nothing filled it before InstallScriptHooks): the Flash
// functions "gotoAndPlay" ("s") and "SetFear" ("f") and the behaviour event functions.
void RegisterScriptBaseFunctions();

// The regions whose scripts run this frame: the current region first, then the loaded regions
// across the door edges of it and of the previous region (when that differs); at most max entries.
// The count (0 when the current region is negative).
int BuildScriptRegionList(ZWMap* map, int32_t previous, int32_t current, int32_t* out, int max);

// The player's region for scripts: the player's own while there is one; until the player exists,
// region 0 of a map that has regions.
int32_t ScriptPlayerRegion(ZWMap* map);

// The map's per-frame script update (ticks in 1/30 s).
void UpdateMapScripts(ZWMap* map, float ticks);
// Level start: scripting on, one update with 0 ticks for the player's region alone, then the
// scripts named "Startup" and "Chapter_%i" run once.
void StartLevelScripts(ZWMap* map, int32_t chapter);
