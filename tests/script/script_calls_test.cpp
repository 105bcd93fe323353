#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lauxlib.h>

#include "script_fixture.h"
#include "script/script_object.h"

namespace {

// Raises a Lua error from inside a game function.
void Fail(ScriptValueBlock& a, ScriptValueBlock&) {
    ScriptTableRef ref;
    a.GetTableRef(0, ref);
    luaL_error(ref.state, "the game function failed");
}
// Calls back into the running script's "OnCallback".
void CallBack(ScriptValueBlock&, ScriptValueBlock&) { MasterThread().CallScriptFunc(0, "Looping", "OnCallback"); }

ScriptValueBlock s_damage;
void Received(ScriptValueBlock& a, ScriptValueBlock&) { s_damage = a; }

class ScriptCalls : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        const ScriptMethod methods[] = {
            {"Fail", LuaManager::RegisterGameFunc("Test_Fail", &GameFuncThunkOf<Fail>, "t v", Fail)},
            {"CallBack", LuaManager::RegisterGameFunc("Test_CallBack", &GameFuncThunkOf<CallBack>, "v v", CallBack)},
            {"Received", LuaManager::RegisterGameFunc("Test_Received", &GameFuncThunkOf<Received>, "f v", Received)},
            {nullptr, nullptr}};
        RegisterScriptClass(methods, L(), "Test", nullptr);
        RegisterScriptFuncDef("OnCallback", "v v");
        MakeMap(2);
        RegionTable(0);
        ScriptLogClear();
    }
    int Load(const char* name, const std::string& text, int region = 0) {
        return MasterThread().LoadScript(region, name, text.c_str(), nullptr);
    }
};

TEST_F(ScriptCalls, ChecksTheDeclaredScriptVersion) {
    const struct {
        const char* declaration;
        const char* warning;
    } cases[] = {
        {"ScriptVersion = '1.51'", ""},
        {"ScriptVersion = 1.51", ""},
        {"ScriptVersion = '1'", ""},
        {"ScriptVersion = '1.60'", "0->[V]: ScriptVersion minor mismatch, 60 is more recent than 51!"},
        {"ScriptVersion = '2.0'", "0->[V]: ScriptVersion major mismatch, got 2 expected 1"},
        {"x = 1", "0->[V]: ScriptVersion must be a string variable in the script"},
        {"ScriptVersion = ''", "0->[V]: ScriptVersion must be a string variable in the script"},
    };
    for (const auto& c : cases) {
        ScriptLogClear();
        MasterThread().ResetRegionTable(0);
        EXPECT_EQ(Load("V", c.declaration), 1) << c.declaration;
        EXPECT_EQ(LastMessage(1), c.warning) << c.declaration;
    }
    ScriptLogClear();
    EXPECT_EQ(Load("Wide", "x = 1", -1), 1);
    EXPECT_TRUE(Messages(1).empty());
}

TEST_F(ScriptCalls, ReportsSyntaxErrorsWithTheChunkNameAndLine) {
    ZWScriptRecord* record = AddScript("syntax_error", 0, Fixture("syntax_error.lua"));
    g_ScriptRunner.currentScript = record;
    EXPECT_EQ(Load("syntax_error", record->text), 0);
    g_ScriptRunner.currentScript = nullptr;
    EXPECT_EQ(LastMessage(0), "Syntax error: [string \"syntax_error->(0)\"]:2: unexpected symbol near '='");
    EXPECT_EQ(ScriptFlags(*record), kScriptFailed);
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(ScriptCalls, RunErrorsAreReportedAfterOneTracebackLinePerFrame) {
    ZWScriptRecord* record = AddScript("runtime_error", 0, Fixture("runtime_error.lua"));
    g_ScriptRunner.currentScript = record;
    EXPECT_EQ(Load("runtime_error", record->text), 1);  // it compiled; running it failed
    g_ScriptRunner.currentScript = nullptr;
    const std::string chunk = "[string \"runtime_error->(0)\"]";
    const std::vector<std::string> expected = {
        "Stack[1] -> Test_Fail: 0 (C)",
        "Stack[2] -> " + chunk + ": 3 (Lua)",
        "Stack[3] -> " + chunk + ": 6 (Lua)",
        "Stack[4] -> " + chunk + ": 8 (main)",
        "Run error: " + chunk + ":3: the game function failed",
    };
    EXPECT_EQ(Messages(), expected);
    EXPECT_EQ(ScriptFlags(*record) & kScriptFailed, kScriptFailed);
}

TEST_F(ScriptCalls, PrecompiledChunksAreRefused) {
    EXPECT_EQ(Load("Binary", std::string("\033Lua\x51\x00\x01\x04", 8)), 0);
    EXPECT_EQ(LastMessage(0), "Run error: Precompiled scripts are not currently supported");
    EXPECT_EQ(Load("Empty", ""), 1);
    EXPECT_EQ(Load("Escape", "\033x"), 0);
}

TEST_F(ScriptCalls, EndlessLoopsStopAtTheInstructionLimit) {
    const std::string limit = "Exceeded instruction limit (100000) - check for infinite loops!";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a loop", Fixture("endless_loop.lua")},
        {"a loop after a nested callback", Fixture("loop_after_callback.lua")},
        {"a loop catching the error", "while true do pcall(function() while true do end end) end"},
        {"a loop in a coroutine", "while true do coroutine.resume(coroutine.create(function() while true do end end)) end"},
    };
    const std::string source = "Run error: [string \"Looping->(0)\"]:";
    for (const auto& c : cases) {
        ScriptLogClear();
        MasterThread().ResetRegionTable(0);
        ZWScriptRecord* record = AddScript("Looping", 0, c.text);
        g_ScriptRunner.currentScript = record;
        EXPECT_EQ(Load("Looping", c.text), 1) << c.what;
        g_ScriptRunner.currentScript = nullptr;
        std::string last = LastMessage(0);
        EXPECT_EQ(last.rfind(source, 0), 0u) << c.what << ": " << last;
        EXPECT_EQ(last.substr(last.size() - limit.size()), limit) << c.what;
        EXPECT_EQ(ScriptFlags(*record), kScriptFailed) << c.what;
    }
    // Every call starts with a fresh budget.
    ScriptLogClear();
    EXPECT_EQ(Load("Sum", "total = 0 for i = 1, 20000 do total = total + i end", -1), 1);
    EXPECT_TRUE(Messages(0).empty());
}

TEST_F(ScriptCalls, NestedCallbacksRunOnTheOuterCallsBudget) {
    RegionTable(0);
    EXPECT_EQ(Load("Looping", Fixture("loop_after_callback.lua")), 1);
    EXPECT_EQ(IntVar(0, "Looping", "nCallbacks"), 1);
    EXPECT_NE(LastMessage(0).find("Exceeded instruction limit"), std::string::npos);
}

TEST_F(ScriptCalls, CallsScriptFunctionsByNameWithTypedArguments) {
    LuaThread& t = MasterThread();
    ASSERT_EQ(Load("Target", "ScriptVersion = '1.51' function Damage(f) Test.Received(f) end "
                             "tab = { Damage = function(self, f) Test.Received(f * 2) end }"), 1);
    t.CallScriptFunc(0, "Target", "Damage", 0.5);
    EXPECT_EQ(s_damage.count, 1);
    EXPECT_EQ(s_damage.GetFloat(0), 0.5f);
    t.CallScriptFunc(0, "Target", "tab:Damage", 2.0);
    EXPECT_EQ(s_damage.GetFloat(0), 4.0f);

    ScriptLogClear();
    t.CallScriptFunc(0, "Target", "OnScriptUnload");
    EXPECT_EQ(LastMessage(3), "Debug warning-> calling script function: OnScriptUnload - not registered with Lua");
    t.CallScriptFunc(0, "Target", "NoSuchDefinition");
    EXPECT_EQ(LastMessage(3), "Debug warning-> calling script function: NoSuchDefinition - unknown name");
    EXPECT_EQ(lua_gettop(L()), 0);
    lua_pushvalue(L(), LUA_GLOBALSINDEX);
    lua_getfield(L(), LUA_REGISTRYINDEX, "g_AllScriptingGlobals");
    EXPECT_TRUE(lua_rawequal(L(), -1, -2));
    lua_settop(L(), 0);

    // The shared result block holds a call's typed results, zero words padding what is missing.
    ASSERT_EQ(Load("Maths", "ScriptVersion = '1.51' function Pair(a, b) return a + b, 'sum' end "
                            "function One() return 1 end"), 1);
    CallScriptFuncBySignature("ii is", 0, "Maths", nullptr, "Pair", 2, 3);
    EXPECT_EQ(g_LuaManager.resultBlock.GetInt(0), 5);
    EXPECT_STREQ(g_LuaManager.resultBlock.GetString(1), "sum");
    CallScriptFuncBySignature("v ii", 0, "Maths", nullptr, "One");
    EXPECT_EQ(g_LuaManager.resultBlock.count, 2);
    EXPECT_EQ(g_LuaManager.resultBlock.GetInt(0), 1);
    EXPECT_EQ(g_LuaManager.resultBlock.GetInt(1), 0);
    EXPECT_EQ(LastMessage(1), "-1->[] One: arg 1 mismatch expected number (i) got no value");
}

}  // namespace
