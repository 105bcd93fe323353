#pragma once
// The global "script_" game functions of level scripts and movies: one registration table of rows
// (name, signature) in a fixed order, each row with a thunk of its own and an implementation that
// reaches its owner through the owners table (script/game/game_function_owners.h). Main thread only.
#include <cstdint>

#include "script/game_func_registry.h"

struct lua_State;

constexpr int kGameScriptFunctionCount = 360;

struct GameScriptFunctionRow {
    const char* name;
    const char* signature;
};
// Row n (1..360) at index n - 1.
extern const GameScriptFunctionRow kGameScriptFunctionRows[kGameScriptFunctionCount];

// Registers the 360 rows and the Flash functions "gotoAndPlay" ("s") and "SetFear" ("f"), and the
// behaviour event function; run at game start and after every reset of the scripting core, which
// empties the registries first, so each row is held once.
void RegisterGameScriptFunctions();
// Fills the scripting services' registrar and "FlashCall".
void InstallGameScriptFunctions();

// An owner above this layer that serves a row with an implementation of its own installs it here;
// the row's registration keeps its name, thunk and signature. Null gives the row back its own
// implementation. 0 when the name is no row.
int SetGameScriptFunctionOwner(const char* name, GameFuncImpl impl);
// The main-menu reset: the keys of the two menu sequences (front-end sequence slots 0 and 2) get the reset event,
// the start sequence stops and the second one goes back to its start; nothing for a name the area lacks.
void ResetMainMenuSequences();
// The row number (1..360) of a name, 0 when none.
int FindGameScriptFunctionRow(const char* name);
// Runs row n as the dispatcher would (owner implementation, else the row's own, else its least form).
void RunGameScriptFunction(int row, ScriptValueBlock& args, ScriptValueBlock& results);

// The script global "FlashCall" (movie key, target path, function name, the function's arguments).
int FlashCall(lua_State* L);

// Inventory attribute name to its code (1..33), any other name 0; the same for the modify panel (1..9).
int GetInventoryAttributeCode(const char* name);
int GetModifyAttributeCode(const char* name);

// Table entries of functions that take no effect here: they return nothing, 0 as a truth value, 1, 0, -1 or 0.0.
void GameFunctionNothing(ScriptValueBlock& args, ScriptValueBlock& results);
void GameFunctionFalse(ScriptValueBlock& args, ScriptValueBlock& results);
void GameFunctionTrue(ScriptValueBlock& args, ScriptValueBlock& results);
void GameFunctionZero(ScriptValueBlock& args, ScriptValueBlock& results);
void GameFunctionMinusOne(ScriptValueBlock& args, ScriptValueBlock& results);
void GameFunctionZeroFloat(ScriptValueBlock& args, ScriptValueBlock& results);
