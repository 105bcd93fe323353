#pragma once
// Game functions reach scripts by name: each is registered with a signature string and an
// implementation that reads an argument block and fills a result block, and each has an entry
// point of its own (its thunk) that scripts call. Every thunk enters the one dispatcher, which
// finds the function by its thunk, converts the Lua arguments by the signature, runs the
// implementation and pushes the results back. Also the Flash functions scripts may call and the
// script functions the game calls by name. Main thread only.
#include <cstdint>

#include "script/script_value_block.h"

using GameFuncImpl = void (*)(ScriptValueBlock& args, ScriptValueBlock& results);
using GameFuncThunk = int (*)(lua_State* L);

constexpr int kGameFuncSlots = 768;
constexpr int kFlashFuncSlots = 16;
constexpr int kScriptFuncDefSlots = 16;
constexpr int kScriptFuncNameSize = 128;

struct GameFuncRegistryEntry {
    uint32_t nameHash;      // HashFileName of the name
    const char* name;       // the registrar's text, not copied ("Content_SetPosition")
    GameFuncThunk thunk;
    const char* signature;  // the registrar's text, not copied
    int32_t argCount;
    int32_t resultCount;
    GameFuncImpl impl;
};

struct FlashFuncRegistryEntry {
    uint32_t nameHash;
    const char* name;
    const char* signature;  // argument letters only
};

struct ScriptFuncDef {
    char name[kScriptFuncNameSize];
    const char* signature;
    int32_t argCount;
    int32_t resultCount;
};

// The one body of every game function: the number of results left for Lua.
int GameFuncDispatcher(GameFuncThunk self, lua_State* L);

// The thunk of an implementation; Tag tells apart two registrations of the same implementation.
template <GameFuncImpl Impl, int Tag = 0>
int GameFuncThunkOf(lua_State* L) {
    return GameFuncDispatcher(&GameFuncThunkOf<Impl, Tag>, L);
}

// First entry by exact name (hash confirmed by the text); null when none.
const GameFuncRegistryEntry* FindGameFunc(const char* name);
const FlashFuncRegistryEntry* FindFlashFunc(const char* name);
// First entry of a thunk, through an index kept beside the registry.
const GameFuncRegistryEntry* FindGameFuncByThunk(GameFuncThunk thunk);
const ScriptFuncDef* FindScriptFuncDef(const char* name);
// A known name only gets the new signature; 1 when stored.
int RegisterScriptFuncDef(const char* name, const char* signature);
// The game's own script functions: "OnScriptLoad", "OnScriptUnload", "OnRegionEnter",
// "OnRegionExit", "Update" and "Damage".
void RegisterScriptFuncDefs();

// Appends one value per letter (up to the blank) from the Lua values at firstIndex upward;
// mismatches are reported at level 1 and stored as the kind's default.
void ConvertScriptArgs(lua_State* L, ScriptValueBlock& block, const char* letters, const char* functionName,
                       int firstIndex);
// Pushes the values of the block by the letters (up to the blank); the number of letters that
// took a value slot.
int PushScriptValues(lua_State* L, const ScriptValueBlock& block, const char* letters);

// The letters after a signature's blank ("" when there is none).
const char* ResultLetters(const char* signature);
