#pragma once
// Runs a script text on the master thread and answers its global r as Lua's own text of it (tostring).
#include <gtest/gtest.h>

#include <lua.h>

#include <string>

#include "script/lua_manager.h"

inline std::string RunScriptForResult(const char* name, const std::string& text) {
    EXPECT_EQ(MasterThread().LoadScript(-1, name, text.c_str(), nullptr), 1) << text;
    lua_State* s = MasterThread().state;
    const int top = lua_gettop(s);
    MasterThread().RestoreGlobals();
    lua_getglobal(s, "tostring");
    lua_getglobal(s, "r");
    lua_call(s, 1, 1);
    const std::string out = lua_tostring(s, -1) ? lua_tostring(s, -1) : "";
    lua_settop(s, top);
    return out;
}
