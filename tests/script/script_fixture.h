#pragma once
// A running master state with every message kept (level 3), and the helpers the script tests
// share: running text, reading globals and messages, a small map whose regions hold scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <lua.h>

#include "app/core/engine_heap.h"
#include "script/lua_manager.h"
#include "script/script_log.h"
#include "script/script_runner.h"
#include "world/map.h"

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetScriptRunner(g_ScriptRunner, nullptr);
        g_ScriptRunner.messageLevel = 3;
        g_LuaManager.scriptFuncDefCount = 0;  // kept across shut-downs; each test starts with the game's own
        ASSERT_EQ(LuaManager::Init(), 1);
        ScriptLogClear();
    }
    void TearDown() override {
        LuaManager::Shutdown();
        ResetScriptRunner(g_ScriptRunner, nullptr);
        if (map) map->ClearContents();
    }

    lua_State* L() { return MasterThread().state; }

    // Runs text as a script of the shared table (region -1); 1 when it compiled.
    int Run(const std::string& text, const char* name = "test.lua") {
        return MasterThread().LoadScript(-1, name, text.c_str(), nullptr);
    }
    // A global of the shared table as Lua's text of it ("nil" when absent).
    std::string Global(const char* name) {
        lua_State* s = L();
        int top = lua_gettop(s);
        MasterThread().RestoreGlobals();
        lua_getglobal(s, name);
        lua_getglobal(s, "tostring");
        lua_insert(s, -2);
        lua_call(s, 1, 1);
        std::string text = lua_tostring(s, -1) ? lua_tostring(s, -1) : "";
        lua_settop(s, top);
        return text;
    }
    // Kept messages of a level (-1: every level), trailing blanks cut.
    std::vector<std::string> Messages(int level = -1) {
        std::vector<std::string> out;
        const ScriptLogList& log = GetScriptLog();
        for (int i = 0; i < log.count; ++i) {
            if (level >= 0 && log.entries[i].level != level) continue;
            std::string t = log.entries[i].text;
            while (!t.empty() && t.back() == ' ') t.pop_back();
            out.push_back(t);
        }
        return out;
    }
    std::string LastMessage(int level = -1) {
        std::vector<std::string> m = Messages(level);
        return m.empty() ? std::string() : m.back();
    }
    static std::string Fixture(const char* file) {
        std::ifstream in(std::string(QEN_SCRIPT_FIXTURES) + "/" + file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // A map of `regions` regions, each with one rectangle (uid 100 + region); area 0 current.
    void MakeMap(int regions) {
        map.reset(new ZWMap);
        map->SelectArea(0);
        map->SetRegionCount(regions);
        for (int r = 0; r < regions; ++r) {
            int i = map->AddRect();
            ZWRect* rect = map->GetRect(i);
            rect->uid = uint32_t(100 + r);
            rect->region = r;
            UidTableAdd(kUidRect, rect->uid, i);
        }
        g_ScriptRunner.map = map.get();
    }
    void RegionTable(int region) {
        MasterThread().CreateRegionTable(region, false);
        lua_settop(L(), 0);
        MasterThread().RestoreGlobals();
    }
    // A script record of the current area in region (-1 map-wide) with uid 500 + its index.
    ZWScriptRecord* AddScript(const char* name, int region, const std::string& text) {
        ZWScriptRecord s = {};
        s.value = region >= 0 ? uint32_t(100 + region) : 0;
        s.name = Copy(name);
        s.text = Copy(text.c_str());
        KLTArrayOf<ZWScriptRecord>& list = map->CurrentHeader()->scriptRecords;
        s.key = uint32_t(500 + list.Count());
        int i = list.PushBack(s);
        UidTableAdd(kUidScriptRecord, s.key, i);
        return list.At(i);
    }
    static char* Copy(const char* text) {
        char* p = static_cast<char*>(EngineHeapAlloc(std::strlen(text) + 1));
        std::memcpy(p, text, std::strlen(text) + 1);
        return p;
    }
    // Every listed region updated for ticks 1/30 s steps, the first as the player's.
    void Update(std::vector<int32_t> regions, float ticks = 1.0f) {
        ScriptRunner::Update(g_ScriptRunner, ticks, int(regions.size()), regions.data(), 0);
    }
    // A script variable read back through the typed access of sequences and graphs.
    int32_t IntVar(int region, const char* script, const char* var) {
        ScriptVarValue v = {};
        ReadScriptVarTyped(region, script, var, kScriptVarInt, v);
        return v.i;
    }

    std::unique_ptr<ZWMap> map;
};
