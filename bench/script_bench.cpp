// Scripts calling a game function through the dispatcher against a bare Lua C function doing the
// same work (the function sits last of a full registry, so a scan of the registry would show), and
// the script runner's update of 100 scripts against calling their bodies directly, and a method
// call on a light handle (the handle resolved against the map on every call) against a bare Lua C
// function storing the same value into the same record; and a million calls of two global game functions
// (one without arguments, one with an integer and a string) through their thunks and the dispatcher against
// plain Lua C functions doing the same work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <lua.h>

#include "app/core/engine_heap.h"
#include "game/leaderboard.h"
#include "script/game/game_function_areas.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"
#include "script/lua_manager.h"
#include "script/script_object.h"
#include "script/script_runner.h"
#include "world/map.h"

namespace {

void Nothing(ScriptValueBlock&, ScriptValueBlock&) {}
void Sqrt(ScriptValueBlock& a, ScriptValueBlock& r) { r.AddFloat(std::sqrt(a.GetFloat(0))); }

int BareSqrt(lua_State* L) {
    lua_pushnumber(L, std::sqrt(float(lua_tonumber(L, 1))));
    return 1;
}

// Compiles text in the shared table and leaves the function in the registry under name.
void Compile(lua_State* L, const char* name, const char* text) {
    struct Reader {
        const char* text;
        bool done;
        static const char* Read(lua_State*, void* user, size_t* size) {
            Reader& r = *static_cast<Reader*>(user);
            *size = r.done ? 0 : std::strlen(r.text);
            r.done = true;
            return *size ? r.text : nullptr;
        }
    } reader = {text, false};
    lua_load(L, Reader::Read, &reader, name);
    lua_setfield(L, LUA_REGISTRYINDEX, name);
}

double TimeCall(lua_State* L, const char* name) {
    lua_getfield(L, LUA_REGISTRYINDEX, name);
    auto t0 = std::chrono::steady_clock::now();
    lua_pcall(L, 0, 0, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_GameFunctionCallRoundTrip(benchmark::State& state) {
    LuaManager::Init();
    lua_State* L = MasterThread().state;
    while (g_LuaManager.gameFuncCount < kGameFuncSlots - 1)
        LuaManager::RegisterGameFunc("Bench_Filler", &GameFuncThunkOf<Nothing>, "v v", Nothing);
    lua_register(L, "DispatchedSqrt", LuaManager::RegisterGameFunc("Bench_Sqrt", &GameFuncThunkOf<Sqrt>, "f f", Sqrt));
    lua_register(L, "BareSqrt", BareSqrt);
    Compile(L, "dispatched", "local s = 0 for i = 1, 1000 do s = s + DispatchedSqrt(i) end");
    Compile(L, "bare", "local s = 0 for i = 1, 1000 do s = s + BareSqrt(i) end");
    double dispatched = 0, bare = 0;
    for (auto _ : state) {
        dispatched += TimeCall(L, "dispatched");
        bare += TimeCall(L, "bare");
    }
    state.counters["ratio_to_bare"] = bare > 0 ? dispatched / bare : 0;
    LuaManager::Shutdown();
}
BENCHMARK(BM_GameFunctionCallRoundTrip);

ZWLight* g_benchLight = nullptr;

int BareSetIntensity(lua_State* L) {
    float f = float(lua_tonumber(L, 2));
    if (std::isfinite(f)) std::memcpy(&g_benchLight->values5[11], &f, 4);
    return 0;
}

void BM_LightMethodAgainstBareStore(benchmark::State& state) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectArea(0);
    map->m_lights.count[0] = 8;
    map->m_lights.GrowToCount(0, 8);
    g_benchLight = map->m_lights.At(0, 7);
    ResetScriptRunner(g_ScriptRunner, map.get());
    LuaManager::Init();
    lua_State* L = MasterThread().state;
    MasterThread().RestoreGlobals();
    PushScriptObject(L, 1, 7);
    lua_setglobal(L, "light");
    lua_register(L, "BareSetIntensity", BareSetIntensity);
    Compile(L, "method", "for i = 1, 1000 do light:SetIntensity(i) end");
    Compile(L, "bareStore", "for i = 1, 1000 do BareSetIntensity(light, i) end");
    double method = 0, bare = 0;
    for (auto _ : state) {
        method += TimeCall(L, "method");
        bare += TimeCall(L, "bareStore");
    }
    state.counters["ratio_to_bare"] = bare > 0 ? method / bare : 0;
    LuaManager::Shutdown();
    ResetScriptRunner(g_ScriptRunner, nullptr);
    map->ClearContents();
}
BENCHMARK(BM_LightMethodAgainstBareStore);

char* Copy(const char* text) {
    char* p = static_cast<char*>(EngineHeapAlloc(std::strlen(text) + 1));
    std::memcpy(p, text, std::strlen(text) + 1);
    return p;
}

void BM_RunnerUpdateOf100Scripts(benchmark::State& state) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectArea(0);
    map->SetRegionCount(1);
    ResetScriptRunner(g_ScriptRunner, map.get());
    for (int i = 0; i < 100; ++i) {
        ZWScriptRecord s = {};
        char name[32];
        std::snprintf(name, sizeof name, "Script%03d", i);
        s.key = uint32_t(1000 + i);
        s.name = Copy(name);
        s.text = Copy("ScriptVersion = '1.51' n = (n or 0) + fTimeDelta");
        UidTableAdd(kUidScriptRecord, s.key, map->CurrentHeader()->scriptRecords.PushBack(s));
    }
    ScriptRunner::SetEnabled(g_ScriptRunner, 1);
    int32_t region = 0;
    ScriptRunner::Update(g_ScriptRunner, 0.0f, 1, &region, 0);
    // The same bodies, called one after the other from one Lua function.
    lua_State* L = MasterThread().state;
    lua_newtable(L);
    for (int i = 0; i < 100; ++i) {
        MasterThread().GetScriptTable(-1, GetScriptRecord(map.get(), i)->name);
        lua_getfield(L, -1, "_Update");
        lua_rawseti(L, -3, i + 1);
        lua_pop(L, 1);
    }
    lua_setfield(L, LUA_REGISTRYINDEX, "BenchBodies");
    MasterThread().RestoreGlobals();
    Compile(L, "direct", "local bodies = ... for i = 1, 100 do bodies[i]() end");
    double runner = 0, direct = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ScriptRunner::Update(g_ScriptRunner, 1.0f, 1, &region, 0);
        auto t1 = std::chrono::steady_clock::now();
        lua_getfield(L, LUA_REGISTRYINDEX, "direct");
        lua_getfield(L, LUA_REGISTRYINDEX, "BenchBodies");
        lua_pcall(L, 1, 0, 0);
        auto t2 = std::chrono::steady_clock::now();
        runner += std::chrono::duration<double>(t1 - t0).count();
        direct += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio_to_direct"] = direct > 0 ? runner / direct : 0;
    ScriptRunner::SetEnabled(g_ScriptRunner, 0);
    map->ClearContents();
}
BENCHMARK(BM_RunnerUpdateOf100Scripts);

}  // namespace

// The same work as the two rows with an empty owners table, read straight off the Lua stack.
int PlainHealth(lua_State* L) {
    ScriptPlayerActor a{};
    const bool actor = g_ScriptGameOwners.player.actor && g_ScriptGameOwners.player.actor(&a);
    lua_pushnumber(L, actor ? a.health : 1.0f);
    return 1;
}
int PlainAttributeInt(lua_State* L) {
    const int entry = int(lua_tonumber(L, 1));
    const char* name = lua_tostring(L, 2);
    const int code = GetInventoryAttributeCode(name ? name : "");
    const auto& inv = g_ScriptGameOwners.inventory;
    const int count = inv.entryCount ? inv.entryCount() : 0;
    lua_pushnumber(L, entry >= 1 && entry <= count && code == 12 && inv.entryStack ? float(inv.entryStack(entry - 1)) : 0.0f);
    return 1;
}

void BM_GlobalGameFunctionsMillionCalls(benchmark::State& state) {
    g_ScriptGameOwners = {};
    LuaManager::Init();
    RegisterGameScriptFunctions();
    lua_State* L = MasterThread().state;
    lua_register(L, "PlainHealth", PlainHealth);
    lua_register(L, "PlainAttributeInt", PlainAttributeInt);
    Compile(L, "rows", "local s = 0 for i = 1, 500000 do s = s + script_GetHealth() + "
                       "script_GetInventoryItemAttributeInt(1, 'nStacked') end");
    Compile(L, "plain", "local s = 0 for i = 1, 500000 do s = s + PlainHealth() + PlainAttributeInt(1, 'nStacked') end");
    double rows = 0, plain = 0;
    for (auto _ : state) {
        rows += TimeCall(L, "rows");
        plain += TimeCall(L, "plain");
    }
    const double calls = 1000000.0 * double(state.iterations());
    state.counters["calls_per_s"] = rows > 0 ? calls / rows : 0;
    state.counters["plain_calls_per_s"] = plain > 0 ? calls / plain : 0;
    state.counters["ratio_to_plain"] = plain > 0 ? rows / plain : 0;
    LuaManager::Shutdown();
}
BENCHMARK(BM_GlobalGameFunctionsMillionCalls)->Iterations(3)->Unit(benchmark::kMillisecond);

// The menus' look-ups as plain Lua C functions: the key name of a button id and a leaderboard row's text.
int PlainKeyName(lua_State* L) {
    char buffer[64];
    const char* name = KeyNameOfButton(int(lua_tonumber(L, 1)), buffer, int(sizeof buffer));
    if (!name) return 0;
    lua_pushstring(L, name);
    return 1;
}
int PlainEntryStr(lua_State* L) {
    const int row = int(lua_tonumber(L, 1));
    const char* key = lua_tostring(L, 2);
    if (key && std::strcmp(key, "Name") == 0) {
        const char* name = "";
        Leaderboard::GetEntryName(row, GameLeaderboard, &name);
        lua_pushstring(L, name);
        return 1;
    }
    int32_t points = 0;
    char text[16] = "-";
    if (key && std::strcmp(key, "Points") == 0 && Leaderboard::GetEntryPoints(row, GameLeaderboard, &points))
        std::snprintf(text, sizeof text, "%i", points);
    lua_pushstring(L, key && std::strcmp(key, "Points") == 0 ? text : "");
    return 1;
}

void BM_MenuFunctionsMillionCalls(benchmark::State& state) {
    g_ScriptGameOwners = {};
    LeaderboardObject& board = GameLeaderboard;
    board = LeaderboardObject{};
    board.firstRank = 11;
    board.count = 64;
    for (int i = 0; i < 64; ++i) {
        board.entries[i].kind = kLeaderboardEntryDownloaded;
        board.entries[i].points = 5000 - i;
        std::snprintf(board.entries[i].name, sizeof board.entries[i].name, "player%d", i);
    }
    LuaManager::Init();
    RegisterGameScriptFunctions();
    lua_State* L = MasterThread().state;
    lua_register(L, "PlainKeyName", PlainKeyName);
    lua_register(L, "PlainEntryStr", PlainEntryStr);
    // Ids of every kind of answer: bound actions, movement keys, fixed texts and the keyboard's names.
    const char* ids = "local ids = {0, 1, 2, 5, 11, 12, 19, 22, 31, 34, 40, 47} local n = 0 ";
    Compile(L, "rows", (std::string(ids) + "for i = 1, 500000 do n = n + #script_GetKeyName(ids[i % 12 + 1]) + "
                       "#script_GetLeaderboardEntryStr(10 + i % 70, i % 2 == 0 and 'Name' or 'Points') end").c_str());
    Compile(L, "plain", (std::string(ids) + "for i = 1, 500000 do n = n + #PlainKeyName(ids[i % 12 + 1]) + "
                        "#PlainEntryStr(10 + i % 70, i % 2 == 0 and 'Name' or 'Points') end").c_str());
    double rows = 0, plain = 0;
    for (auto _ : state) {
        rows += TimeCall(L, "rows");
        plain += TimeCall(L, "plain");
    }
    const double calls = 1000000.0 * double(state.iterations());
    state.counters["calls_per_s"] = rows > 0 ? calls / rows : 0;
    state.counters["plain_calls_per_s"] = plain > 0 ? calls / plain : 0;
    state.counters["ratio_to_plain"] = plain > 0 ? rows / plain : 0;
    LuaManager::Shutdown();
    board = LeaderboardObject{};
}
BENCHMARK(BM_MenuFunctionsMillionCalls)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
