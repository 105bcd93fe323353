#pragma once
// The script classes: each registers its game functions under "Family_Operation" names and then
// its class table with the shorter method names (and, for some, the metamethods of its meta).
#include "script/game_func_registry.h"

struct lua_State;

struct ScriptClassFunc {
    const char* method;  // name in the class table (or a metamethod name); null: registry only
    const char* name;    // registry name
    const char* signature;
    GameFuncImpl impl;
    GameFuncThunk thunk;
};

// One class function with the thunk of its implementation; Tag separates a second registration
// of the same implementation (a metamethod beside the method).
#define QEN_SCRIPT_FUNC(method, name, signature, impl) {method, name, signature, impl, &GameFuncThunkOf<impl>}
#define QEN_SCRIPT_META(method, name, signature, impl) {method, name, signature, impl, &GameFuncThunkOf<impl, 1>}

// Registers every function of the lists and the class; functions refused by the registry are left
// out of the class table.
void RegisterScriptClassFuncs(lua_State* L, const char* className, const ScriptClassFunc* funcs, int count,
                              const ScriptClassFunc* metas, int metaCount);

void RegisterVectorClass(lua_State* L);
void RegisterMathClass(lua_State* L);
void RegisterDebugClass(lua_State* L);
void RegisterExertionClass(lua_State* L);
void RegisterGameClass(lua_State* L);

// Finite-value rule of the functions that store numbers scripts hand in: a NaN or infinite value
// (from a zero-length direction, a division by zero) is refused rather than stored.
bool IsFiniteScriptNumber(float f);
