#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "script_fixture.h"
#include "script/script_game.h"
#include "script/script_services.h"

namespace {

using LuaManagerTest = ScriptFixture;

TEST_F(LuaManagerTest, NumbersAreFloatsWrittenWithFiveSignificantDigits) {
    const struct {
        const char* expression;
        const char* text;
    } cases[] = {{"0.1", "0.1"},     {"2.5", "2.5"},           {"1/3", "0.33333"},  {"123456", "1.2346e+05"},
                 {"100000", "1e+05"}, {"16777217", "1.6777e+07"}, {"-0.5", "-0.5"}, {"2^24 + 1 == 2^24", "true"}};
    for (const auto& c : cases) {
        Run(std::string("a = tostring(") + c.expression + ") b = '' .. (" + c.expression + ")");
        EXPECT_EQ(Global("a"), c.text) << c.expression;
        if (std::string(c.text) != "true") {
            EXPECT_EQ(Global("b"), c.text) << c.expression;
        }
    }
    g_ScriptRunner.messageLevel = 2;
    Run("Debug.Message(1/3)");
    EXPECT_EQ(LastMessage(2), "0.33333");
}

TEST_F(LuaManagerTest, ScriptsGetOnlyTheBaseLibraryWithoutLoadersFilesOrEnvironments) {
    Run("removed = 0 for _, n in ipairs({'loadstring', 'load', 'dofile', 'loadfile', 'getfenv', 'setfenv', "
        "'newproxy', 'io', 'os', 'string', 'debug', 'package', 'require'}) do "
        "  if _G[n] ~= nil then removed = n end end "
        "kept = type(coroutine.create) .. type(pcall) .. type(setmetatable)");
    EXPECT_EQ(Global("removed"), "0");
    EXPECT_EQ(Global("kept"), "functionfunctionfunction");
    // Nothing in reach reads a file or turns bytes into code.
    EXPECT_EQ(Run("ok = pcall(dofile, '/etc/hostname')"), 1);
    EXPECT_EQ(Global("ok"), "false");
}

TEST_F(LuaManagerTest, GlobalAssignmentsLandInTheSharedTableAndLeaveClassesAlone) {
    MakeMap(1);
    RegionTable(0);
    Run("ContentObject = nil Math = nil", "shared.lua");
    EXPECT_EQ(MasterThread().LoadScript(0, "Own", "ScriptVersion = '1.51' Vector = 5 seen = type(Math)", nullptr), 1);
    EXPECT_EQ(MasterThread().LoadScript(0, "Other", "ScriptVersion = '1.51' seen = type(Vector)", nullptr), 1);
    ScriptVarValue v = {};
    ASSERT_TRUE(ReadScriptVarTyped(0, "Own", "seen", kScriptVarString, v));
    EXPECT_STREQ(v.s, "table");
    ASSERT_TRUE(ReadScriptVarTyped(0, "Other", "seen", kScriptVarString, v));
    EXPECT_STREQ(v.s, "table");
    EXPECT_EQ(Global("ContentObject").rfind("table", 0), 0u);
    EXPECT_EQ(Global("Math").rfind("table", 0), 0u);
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(LuaManagerTest, ReadsAndWritesVariablesByPath) {
    LuaThread& t = MasterThread();
    Run("n = 7.9 s = 'abc' a = 5 v = {1, 2, 3} tab = { inner = { x = 'deep' } }");
    EXPECT_EQ(t.GetIntVar("n"), 7);
    lua_settop(L(), 0);
    EXPECT_STREQ(t.GetStringVar("tab.inner.x"), "deep");
    lua_settop(L(), 0);
    Vec4 v;
    EXPECT_TRUE(t.GetVectorVar("v", v));
    EXPECT_EQ(v.z, 3.0f);
    ScriptLogClear();
    // A broken path empties the whole stack, not only what the lookup pushed.
    lua_pushnumber(L(), 1);
    EXPECT_EQ(t.GetFloatVar("a.b"), 0.0f);
    EXPECT_EQ(LastMessage(3), "Tried to read non-existant var - a.b");
    EXPECT_EQ(lua_gettop(L()), 0);
    lua_pushnumber(L(), 1);
    EXPECT_FALSE(t.PrepareSetVar("a.b"));
    EXPECT_EQ(lua_gettop(L()), 0);

    // A script's own table is the global table while it runs: fTimeDelta lands there.
    MakeMap(1);
    RegionTable(0);
    ASSERT_EQ(t.LoadScript(0, "Clock", "ScriptVersion = '1.51' n = 7.9 word = 'abc'", nullptr), 1);
    ASSERT_TRUE(t.SetScriptGlobals(0, "Clock"));
    t.SetTimeDelta(0.25f);
    t.RestoreGlobals();
    ScriptVarValue out = {};
    EXPECT_TRUE(ReadScriptVarTyped(0, "Clock", "fTimeDelta", kScriptVarFloat, out));
    EXPECT_EQ(out.f, 0.25f);
    EXPECT_EQ(Global("fTimeDelta"), "nil");
    EXPECT_TRUE(ReadScriptVarTyped(0, "Clock", "n", kScriptVarInt, out));
    EXPECT_EQ(out.i, 7);
    ScriptLogClear();
    EXPECT_TRUE(ReadScriptVarTyped(0, "Clock", "word", kScriptVarInt, out));
    EXPECT_EQ(out.i, 0);
    EXPECT_EQ(LastMessage(1), "0->[Clock]: tried to read word as integer got string");
    ScriptVarValue written = {};
    written.v = Vec4{4, 5, 6, 0};
    EXPECT_TRUE(WriteScriptVarTyped(0, "Clock", "pos", kScriptVarVector, written));
    EXPECT_TRUE(ReadScriptVarTyped(0, "Clock", "pos", kScriptVarVector, out));
    EXPECT_EQ(out.v.y, 5.0f);
    EXPECT_FALSE(ReadScriptVarTyped(0, "Nobody", "n", kScriptVarInt, out));

    // Typed string reads give the whole text.
    ASSERT_EQ(t.LoadScript(0, "Text", "ScriptVersion = '1.51' long = '' for i = 1, 100 do long = long .. '0123456789' end",
                           nullptr),
              1);
    ASSERT_TRUE(ReadScriptVarTyped(0, "Text", "long", kScriptVarString, out));
    std::string digits;
    for (int i = 0; i < 100; ++i) digits += "0123456789";
    EXPECT_EQ(std::string(out.s), digits);
}

int s_globalRegistrations = 0;

TEST_F(LuaManagerTest, InitOnceAndShutdownRegistersOnlyTheGlobalFunctionsAgain) {
    lua_State* before = L();
    int functions = g_LuaManager.gameFuncCount;
    EXPECT_GT(functions, 40);
    EXPECT_EQ(LuaManager::Init(), 1);
    EXPECT_EQ(L(), before);
    EXPECT_EQ(g_LuaManager.gameFuncCount, functions);

    s_globalRegistrations = 0;  // counted afresh each run (the test may run again in one process)
    g_ScriptServices.registerGlobalGameFuncs = [] { ++s_globalRegistrations; };
    LuaManager::Shutdown();
    g_ScriptServices.registerGlobalGameFuncs = nullptr;
    EXPECT_FALSE(LuaManager::IsRunning());
    EXPECT_EQ(s_globalRegistrations, 1);
    EXPECT_EQ(g_LuaManager.gameFuncCount, 0);
    EXPECT_EQ(FindGameFunc("Math_Sqrt"), nullptr);
    EXPECT_STREQ(MasterThread().name, "DEAD!");
    EXPECT_NE(FindScriptFuncDef("OnRegionExit"), nullptr);
    ASSERT_EQ(LuaManager::Init(), 1);
    EXPECT_NE(FindGameFunc("Math_Sqrt"), nullptr);

    // The game's registrar brings back the Flash functions scripts may call.
    g_ScriptServices.registerGlobalGameFuncs = RegisterScriptBaseFunctions;
    LuaManager::Shutdown();
    g_ScriptServices.registerGlobalGameFuncs = nullptr;
    for (const auto& [name, signature] : {std::pair{"gotoAndPlay", "s"}, std::pair{"SetFear", "f"}}) {
        const FlashFuncRegistryEntry* f = FindFlashFunc(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_STREQ(f->signature, signature);
    }
    ASSERT_EQ(LuaManager::Init(), 1);
}

TEST_F(LuaManagerTest, StateMemoryIsCappedAndRunsOutAsAMemoryError) {
    // On a loaded machine the doubling may take longer than a call's time limit: the memory limit is the one held.
    g_fScriptTimeLimit.value = 600.0f;
    Run("s = 'x' for i = 1, 40 do s = s .. s end");
    g_fScriptTimeLimit.value = kScriptTimeLimitSeconds;
    EXPECT_EQ(LastMessage(0).rfind("Memory alloc error: ", 0), 0u);
    EXPECT_LE(g_LuaManager.memoryInUse, kScriptMemoryLimit);
    Run("s = nil collectgarbage() small = 'fine'");
    EXPECT_EQ(Global("small"), "fine");
}

}  // namespace
