// Loading scripts and calling into Lua: every call from the game runs protected and under the
// instruction limit.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lauxlib.h>
#include <lua.h>

#include "app/core/console_handler.h"
#include "app/core/stop_request.h"
#include "script/lua_manager.h"
#include "script/script_object.h"
#include "script/script_runner.h"
#include "world/map_records.h"

// The instructions a thread has left before its count hook fires, which Lua's interface does not
// tell (lua_hook_count.c).
extern "C" int QenLuaHookCountLeft(lua_State* L);

KSLConsoleFloat g_fScriptTimeLimit("qenta.ScriptTimeLimit", kScriptTimeLimitSeconds);

namespace {

// One budget for each protected call from the game, over every thread the call runs: the count
// hook charges each window of instructions it counted, a resume charges what the coroutine ran of
// its window when it yields or ends, and every thread gets a window of at most what is left.
// Nested calls (a game function calling back into a script) run on the outer call's budget, so
// neither they nor a loop after them can outlast it.
constexpr int kHookGranule = 1000;
// Windows start short and grow while they pass quickly, and shrink when one takes long (slow
// instructions on long strings), so that the clock and the stop flag are looked at every few
// milliseconds whatever the script does.
constexpr int kFirstWindow = 100;
constexpr double kQuickWindowSeconds = 0.001;
constexpr double kSlowWindowSeconds = 0.01;
// A block this large also looks at the clock and the stop flag: one instruction may copy megabytes.
constexpr size_t kCheckedBlockBytes = 64u * 1024u;
// Once a call is stopped only blocks this small are given: what its error message and traceback need.
constexpr size_t kStoppedBlockBytes = 4096;

enum class Stop { None, GameEnding, Instructions, Time, MemoryHeld, MemoryAllocated };

using Clock = std::chrono::steady_clock;

struct CallBudget {
    int instructions;  // charged so far
    int window;        // instructions between two looks at the limits
    // Taken at the first look (the hook's first window, or the first large block), so that a call
    // too short to be looked at never reads the clock.
    Clock::time_point start;
    Clock::time_point lastLook;
    bool started;
    size_t allocated;  // bytes the call has allocated
    Stop stop;
    bool placed;  // the message names the source and line where the call stopped
    char message[256];
};
CallBudget s_budget;
int s_guardDepth = 0;  // protected entries and protected calls in progress
int s_pcallDepth = 0;  // protected calls in progress

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

Stop CheckLimits(Clock::time_point now) {
    if (!s_budget.started) {
        s_budget.start = s_budget.lastLook = now;
        s_budget.started = true;
    }
    if (GameStopRequested()) return Stop::GameEnding;
    if (s_budget.instructions >= kScriptInstructionLimit) return Stop::Instructions;
    if (Seconds(now - s_budget.start) > double(g_fScriptTimeLimit.value)) return Stop::Time;
    return Stop::None;
}

void AdaptWindow(Clock::time_point now) {
    const double spent = Seconds(now - s_budget.lastLook);
    s_budget.lastLook = now;
    int& w = s_budget.window;
    if (spent < kQuickWindowSeconds) w = w * 2 < kHookGranule ? w * 2 : kHookGranule;
    else if (spent > kSlowWindowSeconds) w = w / 4 > 1 ? w / 4 : 1;
}

void ScriptCountHook(lua_State* L, lua_Debug* ar);

// Past a stop every instruction fails, so a script that catches the error (pcall, a coroutine)
// cannot run on.
void Arm(lua_State* L) {
    const int left = kScriptInstructionLimit - s_budget.instructions;
    const int window = s_budget.stop != Stop::None || left < 1 ? 1 : left < s_budget.window ? left : s_budget.window;
    lua_sethook(L, ScriptCountHook, LUA_MASKCOUNT, window);
}

// What the thread ran of the window its hook was last given.
void ChargeRan(lua_State* co) {
    if (lua_gethook(co) == ScriptCountHook && (lua_gethookmask(co) & LUA_MASKCOUNT))
        s_budget.instructions += lua_gethookcount(co) - QenLuaHookCountLeft(co);
}

void FormatStop(lua_State* L) {
    if (s_budget.placed) return;
    char what[128];
    const double mb = 1.0 / (1024.0 * 1024.0);
    switch (s_budget.stop) {
    case Stop::Instructions:
        // Lua's own formatting would write the number as "%.5g" (1e+05).
        std::snprintf(what, sizeof what, "Exceeded instruction limit (%i) - check for infinite loops!",
                      kScriptInstructionLimit);
        break;
    case Stop::Time:
        std::snprintf(what, sizeof what, "Exceeded time limit (%g s) - check for long loops!",
                      double(g_fScriptTimeLimit.value));
        break;
    case Stop::MemoryHeld:
        std::snprintf(what, sizeof what, "Exceeded memory limit (%g MB held) - check for growing strings and tables!",
                      double(kScriptMemoryLimit) * mb);
        break;
    case Stop::MemoryAllocated:
        std::snprintf(what, sizeof what,
                      "Exceeded memory limit (%g MB allocated in one call) - check for repeated concatenation!",
                      double(kScriptCallAllocationLimit) * mb);
        break;
    default: std::snprintf(what, sizeof what, "Stopped: the game is ending"); break;
    }
    // The innermost Lua function running (none inside the allocator's refusal).
    lua_Debug ar;
    for (int level = 0; L && lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Sl", &ar);
        if (std::strcmp(ar.what, "C") == 0) continue;
        std::snprintf(s_budget.message, sizeof s_budget.message, "%s:%i: %s", ar.short_src, ar.currentline, what);
        s_budget.placed = true;
        return;
    }
    std::snprintf(s_budget.message, sizeof s_budget.message, "%s", what);
}

int RaiseStop(lua_State* L) {
    Arm(L);
    FormatStop(L);
    lua_pushstring(L, s_budget.message);
    return lua_error(L);
}

void ScriptCountHook(lua_State* L, lua_Debug* ar) {
    if (ar->event != LUA_HOOKCOUNT) return;
    if (s_guardDepth == 0) {
        // A coroutine left suspended by an earlier call, run outside any call: nothing to charge.
        lua_sethook(L, nullptr, 0, 0);
        return;
    }
    if (s_budget.stop == Stop::None) {
        s_budget.instructions += lua_gethookcount(L);
        const Clock::time_point now = Clock::now();
        s_budget.stop = CheckLimits(now);
        if (s_budget.stop == Stop::None) {
            AdaptWindow(now);
            Arm(L);
            return;
        }
    }
    RaiseStop(L);
}

void BeginBudget(lua_State* L) {
    s_budget.instructions = 0;
    s_budget.window = kFirstWindow;
    s_budget.started = false;
    s_budget.allocated = 0;
    s_budget.stop = Stop::None;
    s_budget.placed = false;
    Arm(L);
}

// A failed call reports the stop, whatever the script made of it on its way out.
void ReportCallError(int status, lua_State* L) {
    if (s_budget.stop != Stop::None) {
        FormatStop(nullptr);
        lua_pop(L, 1);
        lua_pushstring(L, s_budget.message);
        const bool memory = s_budget.stop == Stop::MemoryHeld || s_budget.stop == Stop::MemoryAllocated;
        status = memory ? LUA_ERRMEM : status == LUA_ERRMEM ? LUA_ERRRUN : status;
    }
    ReportScriptError(status, L);
}

// As coroutine.status tells "suspended": yielded, or not yet started.
bool IsSuspended(lua_State* L, lua_State* co) {
    if (co == L) return false;
    if (lua_status(co) == LUA_YIELD) return true;
    lua_Debug ar;
    return lua_status(co) == 0 && lua_getstack(co, 0, &ar) == 0 && lua_gettop(co) > 0;
}

// Resumes the coroutine at index 1 with the values above it through Lua's own resume (upvalue
// 1), on the call's budget; resume's results are left above index 1.
void ResumeOnBudget(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    // Only a suspended coroutine runs: arming a running or a normal one (itself, or one that
    // resumed it) would reset a window that is still counting.
    const bool budgeted = s_guardDepth > 0 && IsSuspended(L, co);
    if (s_guardDepth > 0 && s_budget.stop != Stop::None) RaiseStop(L);
    if (budgeted) Arm(co);
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_pushvalue(L, 2);
    lua_insert(L, 1);  // the coroutine stays anchored below the call
    lua_call(L, n, LUA_MULTRET);
    if (budgeted) {
        ChargeRan(co);
        if (s_budget.stop != Stop::None) RaiseStop(L);
    }
}

int BudgetedResume(lua_State* L) {
    ResumeOnBudget(L);
    return lua_gettop(L) - 1;
}

// The function coroutine.wrap returns: upvalue 1 Lua's resume, 2 the coroutine.
int BudgetedWrapCall(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    ResumeOnBudget(L);
    if (!lua_toboolean(L, 2)) {
        if (lua_isstring(L, -1)) {
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        return lua_error(L);
    }
    return lua_gettop(L) - 2;
}

// coroutine.wrap: upvalue 1 Lua's resume, 2 Lua's create.
int BudgetedWrap(lua_State* L) {
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, -2);
    lua_pushcclosure(L, BudgetedWrapCall, 2);
    return 1;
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
    if (status != 0) ReportCallError(status, L);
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
    if (status != 0) ReportCallError(status, L);
    if (s_pcallDepth == 0) {
        // What the game does next (inside a protected entry) gets a budget of its own.
        if (s_guardDepth == 0) lua_sethook(L, nullptr, 0, 0);
        else BeginBudget(L);
    }
    return status;
}

bool ChargeScriptAllocation(size_t bytes, size_t heldAfter) {
    const bool held = heldAfter > kScriptMemoryLimit;
    if (s_guardDepth == 0) return !held;
    if (s_budget.stop != Stop::None) return !held && bytes <= kStoppedBlockBytes;
    Stop stop = Stop::None;
    if (held) stop = Stop::MemoryHeld;
    else if (bytes > kScriptCallAllocationLimit - s_budget.allocated) stop = Stop::MemoryAllocated;
    else if (bytes >= kCheckedBlockBytes) stop = CheckLimits(Clock::now());
    if (stop != Stop::None) {
        s_budget.stop = stop;
        return false;
    }
    s_budget.allocated += bytes;
    return true;
}

void InstallBudgetedCoroutines(lua_State* L) {
    lua_getglobal(L, "coroutine");
    if (lua_type(L, -1) != LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "resume");
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, BudgetedResume, 1);
    lua_setfield(L, -3, "resume");
    lua_getfield(L, -2, "create");
    lua_pushcclosure(L, BudgetedWrap, 2);
    lua_setfield(L, -2, "wrap");
    lua_pop(L, 1);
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
        ReportCallError(status, L);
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
