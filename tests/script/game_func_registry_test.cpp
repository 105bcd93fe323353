#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_fixture.h"
#include "script/game_func_registry.h"
#include "script/script_object.h"

namespace {

ScriptValueBlock s_args;
void Capture(ScriptValueBlock& a, ScriptValueBlock&) { s_args = a; }
void Nothing(ScriptValueBlock&, ScriptValueBlock&) {}
void TwoResults(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddInt(4);
    r.AddString("four");
}
void FirstOfTwo(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(1); }

// A class "Test" whose functions capture their arguments, one per signature.
class Dispatcher : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        static const ScriptClassRow rows[] = {
            {"Bool", "Test_Bool", "b v", &GameFuncThunkOf<Capture, 1>},
            {"Int", "Test_Int", "i v", &GameFuncThunkOf<Capture, 2>},
            {"Float", "Test_Float", "f v", &GameFuncThunkOf<Capture, 3>},
            {"Str", "Test_Str", "s v", &GameFuncThunkOf<Capture, 4>},
            {"Ptr", "Test_Ptr", "p v", &GameFuncThunkOf<Capture, 5>},
            {"Thread", "Test_Thread", "x v", &GameFuncThunkOf<Capture, 6>},
            {"Vec", "Test_Vec", "z v", &GameFuncThunkOf<Capture, 7>},
            {"Two", "Test_Two", "ff v", &GameFuncThunkOf<Capture, 8>},
            {"PtrStr", "Test_PtrStr", "p s", &GameFuncThunkOf<Capture, 9>},
            {"None", "Test_None", "v f", &GameFuncThunkOf<Nothing>},
            {"Results", "Test_Results", "v is", &GameFuncThunkOf<TwoResults>},
            {"FirstOfTwo", "Test_FirstOfTwo", "v bp", &GameFuncThunkOf<FirstOfTwo>},
        };
        ScriptMethod methods[sizeof rows / sizeof rows[0] + 1] = {};
        int n = 0;
        for (const ScriptClassRow& r : rows) {
            GameFuncImpl impl = r.thunk == &GameFuncThunkOf<Nothing> ? Nothing
                                : r.thunk == &GameFuncThunkOf<TwoResults> ? TwoResults
                                : r.thunk == &GameFuncThunkOf<FirstOfTwo> ? FirstOfTwo
                                                                          : Capture;
            methods[n++] = {r.method, LuaManager::RegisterGameFunc(r.name, r.thunk, r.signature, impl)};
        }
        RegisterScriptClass(methods, L(), "Test", nullptr);
        s_args.Clear();
        ScriptLogClear();
    }
    struct ScriptClassRow {
        const char* method;
        const char* name;
        const char* signature;
        GameFuncThunk thunk;
    };
};

TEST_F(Dispatcher, ReportsEachMismatchAndRunsWithTheDefault) {
    const struct {
        const char* call;
        std::vector<std::string> messages;
    } cases[] = {
        {"Test.Bool(true)", {}},
        {"Test.Bool(nil)", {"-1->[] Test_Bool: arg 0 mismatch expected boolean got nil"}},
        {"Test.Bool(0)", {"-1->[] Test_Bool: arg 0 mismatch expected boolean got number"}},
        {"Test.Int('12')", {}},
        {"Test.Int('abc')", {"-1->[] Test_Int: arg 0 mismatch expected number (i) got string"}},
        {"Test.Float({})", {"-1->[] Test_Float: arg 0 mismatch expected number (f) got table"}},
        {"Test.Str(2.5)", {}},
        {"Test.Str({})", {"-1->[] Test_Str: arg 0 mismatch expected string got table"}},
        {"Test.Ptr(5)", {"-1->[] Test_Ptr: arg 0 mismatch expected pointer got number"}},
        {"Test.Thread(coroutine.create(function() end))", {}},
        {"Test.Thread(1)", {"-1->[] Test_Thread: arg 0 mismatch expected thread got number"}},
        {"Test.Vec({1, 2, 3})", {}},
        {"Test.Vec(1)", {"-1->[] Test_Vec: arg 0 mismatch expected vector got number"}},
        {"Test.Two(1)",
         {"-1->[] Warning: expected 2 args for function Test_Two got 1 instead",
          "-1->[] Test_Two: arg 1 mismatch expected number (f) got no value"}},
        {"Test.Two(1, 2, 3)", {"-1->[] Warning: expected 2 args for function Test_Two got 3 instead"}},
        {"local s = 'x' .. MainMusic",
         {"-1->[] Warning: expected 1 args for function Test_PtrStr got 2 instead",
          "-1->[] Test_PtrStr: arg 0 mismatch expected pointer got string"}},
    };
    // Concatenation hands the object second, as its "__concat" metamethod sees it.
    lua_getglobal(L(), "MainMusic");
    lua_getmetatable(L(), -1);
    lua_getglobal(L(), "Test");
    lua_getfield(L(), -1, "PtrStr");
    lua_setfield(L(), -3, "__concat");
    lua_settop(L(), 0);
    for (const auto& c : cases) {
        ScriptLogClear();
        Run(c.call);
        EXPECT_EQ(Messages(), c.messages) << c.call;
    }
}

TEST_F(Dispatcher, ConvertsNumbersStringsAndVectorsByTheirLetters) {
    const struct {
        const char* call;
        int32_t value;
    } ints[] = {{"Test.Int('12')", 12}, {"Test.Int(2.9)", 2}, {"Test.Int(-2.9)", -2}, {"Test.Int(1e30)", INT32_MAX},
                {"Test.Int(0/0)", 0}};
    for (const auto& c : ints) {
        Run(c.call);
        EXPECT_EQ(s_args.GetInt(0), c.value) << c.call;
    }
    Run("Test.Str(0.1)");
    EXPECT_STREQ(s_args.GetString(0), "0.1");
    Run("Test.Vec({1, '2', x = 3})");
    Vec4 v = s_args.GetVector(0);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 0.0f);
    Run("Test.Bool(false)");
    EXPECT_EQ(s_args.count, 1);
    EXPECT_FALSE(s_args.GetBool(0));
}

TEST_F(Dispatcher, PadsMissingResultsWithNilAndPopsSurplusArguments) {
    Run("a = Test.None() b, c = Test.Results(1, 2) d, e = Test.FirstOfTwo()");
    EXPECT_EQ(Global("a"), "nil");
    EXPECT_EQ(Global("d"), "true");  // the result given stays, the one left out is nil
    EXPECT_EQ(Global("e"), "nil");
    EXPECT_EQ(Global("b"), "4");
    EXPECT_EQ(Global("c"), "four");
    EXPECT_EQ(LastMessage(1), "-1->[] Warning: expected 0 args for function Test_Results got 2 instead");
}

TEST_F(Dispatcher, ReadsHandlesOnlyFromQenObjects) {
    lua_State* s = L();
    lua_getglobal(s, "Test");
    lua_getfield(s, -1, "Ptr");
    GameFuncThunk ptr = lua_tocfunction(s, -1);
    lua_settop(s, 0);
    uint32_t word = 0xDEADBEEF;
    auto call = [&](auto push) {
        s_args.Clear();
        ScriptLogClear();
        lua_pushcfunction(s, ptr);
        push();
        lua_call(s, 1, 0);
        return s_args.GetObjectRef(0);
    };
    // Light, zero-size and foreign userdata are refused without reading their memory.
    ScriptObjectRef light = call([&] { lua_pushlightuserdata(s, &word); });
    EXPECT_EQ(light.handle, 0u);
    EXPECT_EQ(LastMessage(1), "-1->[] Test_Ptr: arg 0 mismatch expected pointer got userdata");
    EXPECT_EQ(call([&] { lua_newuserdata(s, 0); }).handle, 0u);
    EXPECT_EQ(call([&] { *static_cast<uint32_t*>(lua_newuserdata(s, 4)) = 77; }).handle, 0u);
    ScriptObjectRef object = call([&] { PushScriptObject(s, kScriptObjectMusic, 1234); });
    EXPECT_EQ(object.handle, 1234u);
    EXPECT_EQ(object.type, int(kScriptObjectMusic));
    EXPECT_TRUE(Messages().empty());
    // The classes that carry a user value read "nUserValue" from the object, truncated.
    ScriptObjectRef content = call([&] {
        PushScriptObject(s, kScriptObjectMusic, 5);
        lua_pushliteral(s, "ContentObject");
        lua_setfield(s, -2, "szClassname");
        lua_pushnumber(s, 3.7f);
        lua_setfield(s, -2, "nUserValue");
    });
    EXPECT_EQ(content.type, int(kScriptObjectContent));
    EXPECT_EQ(content.userValue, 3);
    lua_settop(s, 0);
}

TEST_F(Dispatcher, RegistryRefusesNullsAndEntriesPastItsSlots) {
    EXPECT_EQ(LuaManager::RegisterGameFunc(nullptr, &GameFuncThunkOf<Nothing>, "v v", Nothing), nullptr);
    EXPECT_EQ(LastMessage(0), "LuaManager::RegisterGameFunc: Couldn't register as one or more parameters are NULL");
    EXPECT_EQ(LuaManager::RegisterGameFunc("Test_Wide", &GameFuncThunkOf<Nothing>, "iiiiiiiii v", Nothing), nullptr);
    EXPECT_EQ(LuaManager::RegisterFlashFunc("gotoAndPlay", nullptr), 0);

    while (g_LuaManager.gameFuncCount < kGameFuncSlots)
        ASSERT_NE(LuaManager::RegisterGameFunc("Test_Fill", &GameFuncThunkOf<Nothing, 99>, "v v", Nothing), nullptr);
    EXPECT_EQ(LuaManager::RegisterGameFunc("Test_Over", &GameFuncThunkOf<Nothing, 98>, "v v", Nothing), nullptr);
    EXPECT_EQ(LastMessage(0), "Test_Over: gameFuncRegistry ran out of slots :(");
    EXPECT_EQ(g_LuaManager.gameFuncCount, kGameFuncSlots);
    EXPECT_EQ(FindGameFunc("Test_Over"), nullptr);
    // Lookups by thunk and name find the first entry.
    const GameFuncRegistryEntry* fill = FindGameFuncByThunk(&GameFuncThunkOf<Nothing, 99>);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill, FindGameFunc("Test_Fill"));
    EXPECT_EQ(FindGameFuncByThunk(&GameFuncThunkOf<Nothing, 98>), nullptr);
    EXPECT_STREQ(FindGameFuncByThunk(&GameFuncThunkOf<Capture, 7>)->name, "Test_Vec");

    // An unregistered thunk called from Lua is reported and gives nothing.
    lua_pushcfunction(L(), (&GameFuncThunkOf<Nothing, 98>));
    lua_call(L(), 0, 0);
    EXPECT_EQ(LastMessage(0).rfind("Error in Lua call handler: function ", 0), 0u);

    for (int i = 0; i <= kScriptFuncDefSlots - 6; ++i) RegisterScriptFuncDef(("Def" + std::to_string(i)).c_str(), "v v");
    EXPECT_EQ(LastMessage(1), "Couldn't register Def10, no more slots in scriptFuncDefs :(");
    RegisterScriptFuncDef("Damage", "ff v");
    EXPECT_EQ(FindScriptFuncDef("Damage")->argCount, 1);  // the signature pointer changes, not the counts
}

}  // namespace
