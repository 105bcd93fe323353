#pragma once
// What the scripting core needs of the subsystems built on it, filled by them at start-up; null
// entries stand for a subsystem that is not there yet.
#include <cstdint>

#include "app/core/maths.h"

struct lua_State;

struct ScriptServicesTable {
    // Registers the global "script_" game functions and the Flash functions; run at game start
    // and again after every shut-down of the Lua manager.
    void (*registerGlobalGameFuncs)();
    // The global "FlashCall": calls an ActionScript function of a movie.
    int (*flashCall)(lua_State* L);
};
extern ScriptServicesTable g_ScriptServices;

// What the "Game" and "FlashMovieObject" script classes need of the layers above them; null
// entries answer as for a missing service (no movie, no video played).
struct ScriptGameServicesTable {
    // Plays a full-screen video from a data path ("fmv\\..."); its result.
    bool (*playFullScreenVideo)(const char* path);
    // The movie table on layer 0: a slot 0..11 or -1 (none found, none free, no pack).
    int (*findFlashMovie)(const char* name);
    int (*openFlashMovie)(const char* path);
    int (*preloadFlashMovie)(const char* path);
    // A slot's state word (0 free ... 7 paused by the front end), -1 outside the table.
    int (*flashMovieState)(int slot);
    // The record of slot 0..11 of the movie table (the FlashMovieObject handle's record), null outside it.
    void* (*flashMovieSlot)(int slot);
    void (*showFlashMovie)(int slot);
    void (*hideFlashMovie)(int slot);
    // Writes the state word without a command (a pause or a resume by script).
    void (*setFlashMovieState)(int slot, int state);
    // Applies the current area's state block of that name (case ignored); null while no owner applies them.
    void (*applyStateBlock)(const char* name);
    // "Game.SetObjective": the previous objective display cleared, the named objective's message shown and, when
    // asked, the objective made current.
    void (*setObjective)(const char* name, bool makeCurrent);
    // "FX_Explosion": an explosion of kind 0 at a game point, radius and force in game units, no source.
    void (*addExplosion)(const Vec4& position, float radius, float force);
};
extern ScriptGameServicesTable g_ScriptGameServices;
