// Loading scripts and calling into Lua: every call from the game runs protected and under the
// instruction limit.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lua.h>

#include "script/lua_manager.h"
#include "script/script_object.h"
#include "script/script_runner.h"
#include "world/map_records.h"

namespace {

// The count hook fires every kHookGranule instructions and charges them to the budget of the
// outermost protected call. Nested calls (a game function calling back into a script) run on the
// same budget, so neither they nor a loop after them can outlast the outer call's limit.
constexpr int kHookGranule = 1000;
int s_guardDepth = 0;  // protected entries and protected calls in progress
int s_pcallDepth = 0;  // protected calls in progress
int s_instructionsUsed = 0;
bool s_limitHit = false;

void ScriptCountHook(lua_State* L, lua_Debug* ar) {
    if (ar->event != LUA_HOOKCOUNT) return;
    if (!s_limitHit) {
        int step = lua_gethookcount(L);
        s_instructionsUsed += step;
        if (step != kHookGranule) lua_sethook(L, ScriptCountHook, LUA_MASKCOUNT, kHookGranule);
        if (s_instructionsUsed < kScriptInstructionLimit) return;
        s_limitHit = true;
    }
    // Past the limit every further instruction fails, so a script that catches the error (pcall,
    // a coroutine) cannot run on.
    lua_sethook(L, ScriptCountHook, LUA_MASKCOUNT, 1);
    lua_getinfo(L, "Sl", ar);
    // Lua's own formatting would write the numbers as "%.5g" (1e+05).
    char message[LUA_IDSIZE + 96];
    std::snprintf(message, sizeof message, "%s:%i: Exceeded instruction limit (%i) - check for infinite loops!",
                  ar->short_src, ar->currentline, kScriptInstructionLimit);
    lua_pushstring(L, message);
    lua_error(L);
}

void BeginBudget(lua_State* L) {
    s_instructionsUsed = 0;
    s_limitHit = false;
    lua_sethook(L, ScriptCountHook, LUA_MASKCOUNT, kHookGranule);
}

struct ProtectedBody {
    int (*body)(lua_State* L, void* user);
    void* user;
};

int RunBody(lua_State* L) {
    ProtectedBody* b = static_cast<ProtectedBody*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    return b->body(L, b->user);
}

struct ChunkReader {
    const char* text;
    size_t length;
    bool done;
};

// Hands over the whole text in one piece; precompiled chunks are refused.
const char* ReadScriptChunk(lua_State* L, void* user, size_t* size) {
    ChunkReader& r = *static_cast<ChunkReader*>(user);
    *size = 0;
    if (r.done) return nullptr;
    r.done = true;
    if (r.length >= 4 && std::memcmp(r.text, "\033Lua", 4) == 0) {
        lua_pushliteral(L, "Precompiled scripts are not currently supported");
        lua_error(L);
    }
    *size = r.length;
    return r.length ? r.text : nullptr;
}

void RawSetGlobal(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

void CheckScriptVersion(LuaThread& t, int region, const char* name) {
    const char* text = t.GetStringVar("ScriptVersion");
    if (!text || !*text) {
        ScriptLog(1, "%i->[%s]: ScriptVersion must be a string variable in the script", region, name);
        return;
    }
    char version[32];
    CopyNameBounded(text, version, sizeof version);
    char* dot = std::strchr(version, '.');
    const char* minorText = "0";
    if (dot) {
        *dot = 0;
        minorText = dot + 1;
    }
    int major = int(std::strtol(version, nullptr, 10));
    int minor = int(std::strtol(minorText, nullptr, 10));
    if (major != kScriptVersionMajor)
        ScriptLog(1, "%i->[%s]: ScriptVersion major mismatch, got %d expected %d", region, name, major,
                  kScriptVersionMajor);
    else if (minor > kScriptVersionMinor)
        ScriptLog(1, "%i->[%s]: ScriptVersion minor mismatch, %d is more recent than %d!", region, name, minor,
                  kScriptVersionMinor);
}

}  // namespace

int RunProtected(int (*body)(lua_State* L, void* user), void* user) {
    LuaThread& t = MasterThread();
    lua_State* L = t.state;
    if (!L || !body) return -1;
    bool outer = s_guardDepth == 0;
    if (outer) BeginBudget(L);
    ++s_guardDepth;
    ProtectedBody b = {body, user};
    int status = lua_cpcall(L, RunBody, &b);
    --s_guardDepth;
    if (outer) lua_sethook(L, nullptr, 0, 0);
    if (status != 0) ReportScriptError(status, L);
    t.RestoreGlobals();
    return status;
}

int LuaThread::PCall(int argCount, int resultCount, int errorFunction) {
    lua_State* L = state;
    if (!L) return -1;
    if (s_pcallDepth == 0) BeginBudget(L);
    ++s_guardDepth;
    ++s_pcallDepth;
    int status = lua_pcall(L, argCount, resultCount, errorFunction);
    --s_pcallDepth;
    --s_guardDepth;
    if (s_pcallDepth == 0) {
        // What the game does next (inside a protected entry) gets a budget of its own.
        if (s_guardDepth == 0) lua_sethook(L, nullptr, 0, 0);
        else BeginBudget(L);
    }
    if (status != 0) ReportScriptError(status, L);
    return status;
}

int LuaThread::LoadScript(int region, const char* scriptName, const char* text, ZWScriptRecord* record) {
    if (!text) {
        ScriptLog(0, "%s was passed a NULL script\n", "LuaThread::LoadScript");
        return 0;
    }
    lua_State* L = state;
    if (!L) return 0;
    const char* name = scriptName ? scriptName : "";
    int top = lua_gettop(L);
    bool own = region >= -1 && scriptName && !std::strstr(scriptName, ".lua") && CreateScriptTable(region, name);
    if (own) lua_replace(L, LUA_GLOBALSINDEX);

    lua_pushcfunction(L, ScriptErrorHandler);
    int errorIndex = lua_gettop(L);
    char chunkName[128];
    if (region >= 0) std::snprintf(chunkName, sizeof chunkName, "%s->(%i)", name, region);
    else std::snprintf(chunkName, sizeof chunkName, "%s", name);
    ChunkReader reader = {text, std::strlen(text), false};
    int status = lua_load(L, ReadScriptChunk, &reader, chunkName);
    if (status != 0) {
        ReportScriptError(status, L);
        lua_settop(L, top);
        RestoreGlobals();
        return 0;
    }
    if (own) {
        lua_pushvalue(L, -1);
        RawSetGlobal(L, "_Update");
        lua_pushboolean(L, 1);
        RawSetGlobal(L, "bOnLoad");
        lua_pushnumber(L, 0);
        RawSetGlobal(L, "fTimeDelta");
        if (record) {
            PushScriptObject(L, kScriptObjectScript, uint32_t(GetScriptRecordIndex(g_ScriptRunner.map, record)));
            RawSetGlobal(L, "Script");
        }
    }
    PCall(0, 0, errorIndex);
    if (own && SetScriptGlobals(region, name)) {
        lua_pushboolean(L, 0);
        RawSetGlobal(L, "bOnLoad");
    }
    if (region >= 0) CheckScriptVersion(*this, region, name);
    lua_settop(L, top);
    RestoreGlobals();
    return 1;
}

void LuaThread::CallScriptFunc(int region, const char* scriptName, const char* functionName, ...) {
    if (!state) return;
    if (!functionName) {
        ScriptLog(1, "%s: no name supplied\n", "LuaThread::CallScriptFunc");
        return;
    }
    char tableName[256];
    const char* table = nullptr;
    const char* function = functionName;
    if (const char* colon = std::strchr(functionName, ':')) {
        size_t n = size_t(colon - functionName);
        if (n >= sizeof tableName) n = sizeof tableName - 1;
        std::memcpy(tableName, functionName, n);
        tableName[n] = 0;
        table = tableName;
        function = colon + 1;
    }
    const ScriptFuncDef* def = FindScriptFuncDef(function);
    if (!def) {
        ScriptLog(3, "Debug warning-> calling script function: %s - unknown name\n", functionName);
        return;
    }
    ScriptValueBlock args;
    va_list list;
    va_start(list, functionName);
    FillValueBlockFromArgs(def->signature, args, list);
    va_end(list);
    CallScriptFuncWithParams(region, scriptName, def, args, table);
}

void LuaThread::CallScriptFuncWithParams(int region, const char* scriptName, const ScriptFuncDef* def,
                                         const ScriptValueBlock& args, const char* tableName) {
    if (!def) {
        ScriptLog(1, "%s: no function definition supplied\n", "LuaThread::CallScriptFuncWithParams");
        return;
    }
    lua_State* L = state;
    if (!L) return;
    int top = lua_gettop(L);
    if (!scriptName) {
        SetRegionGlobals(region);
    } else if (!SetScriptGlobals(region, scriptName)) {
        RestoreGlobals();
        return;
    }
    char path[256];
    if (tableName) std::snprintf(path, sizeof path, "%s.%s", tableName, def->name);
    else std::snprintf(path, sizeof path, "%s", def->name);
    lua_checkstack(L, 2 * kScriptValueMax + 4);
    lua_pushcfunction(L, ScriptErrorHandler);
    int errorIndex = lua_gettop(L);
    if (!ResolveVar(path) || lua_type(L, -1) != LUA_TFUNCTION) {
        ScriptLog(3, "Debug warning-> calling script function: %s - not registered with Lua\n", def->name);
        lua_settop(L, top);
        RestoreGlobals();
        return;
    }
    int argCount = 0;
    if (tableName) {
        ResolveVar(tableName);
        ++argCount;
    }
    int pushed = PushScriptValues(L, args, def->signature);
    for (; pushed < def->argCount; ++pushed) lua_pushnil(L);
    argCount += pushed;
    PCall(argCount, LUA_MULTRET, errorIndex);
    ScriptValueBlock& results = g_LuaManager.resultBlock;
    results.Clear();
    ConvertScriptArgs(L, results, ResultLetters(def->signature), def->name, errorIndex + 1);
    for (int k = results.count; k < def->resultCount; ++k) results.AddInt(0);
    lua_settop(L, top);
    RestoreGlobals();
}

namespace {

// Runs a script's function without arguments or results; an update first sets "fTimeDelta".
void RunNamed(LuaThread& t, const char* scriptName, int region, const char* functionName, const float* timeStep) {
    lua_State* L = t.state;
    if (!L || !functionName) return;
    int top = lua_gettop(L);
    if (!scriptName) {
        t.SetRegionGlobals(region);
    } else if (!t.SetScriptGlobals(region, scriptName)) {
        t.RestoreGlobals();
        return;
    }
    lua_pushcfunction(L, ScriptErrorHandler);
    int errorIndex = lua_gettop(L);
    bool found = t.ResolveVar(functionName);
    if (timeStep) t.SetTimeDelta(*timeStep);
    if (found && lua_type(L, -1) == LUA_TFUNCTION) t.PCall(0, 0, errorIndex);
    lua_settop(L, top);
    t.RestoreGlobals();
}

}  // namespace

void LuaThread::RunScriptFunction(const char* scriptName, int region, const char* functionName) {
    RunNamed(*this, scriptName, region, functionName, nullptr);
}

void LuaThread::UpdateScript(const char* scriptName, int region, float timeStep) {
    RunNamed(*this, scriptName, region, "_Update", &timeStep);
}

void CallScriptFuncBySignature(const char* signature, int region, const char* scriptName, const char* tableName,
                               const char* functionName, ...) {
    if (!LuaManager::IsRunning() || !functionName || std::strlen(functionName) >= size_t(kScriptFuncNameSize)) return;
    struct Call {
        ScriptFuncDef def;
        ScriptValueBlock args;
        int region;
        const char* scriptName;
        const char* tableName;
    } call;
    CopyNameBounded(functionName, call.def.name, kScriptFuncNameSize);
    call.def.signature = signature;
    CountSignature(signature, &call.def.argCount, &call.def.resultCount);
    va_list list;
    va_start(list, functionName);
    FillValueBlockFromArgs(signature, call.args, list);
    va_end(list);
    call.region = region;
    call.scriptName = scriptName;
    call.tableName = tableName;
    RunProtected(
        [](lua_State*, void* user) {
            Call& c = *static_cast<Call*>(user);
            MasterThread().CallScriptFuncWithParams(c.region, c.scriptName, &c.def, c.args, c.tableName);
            return 0;
        },
        &call);
}
