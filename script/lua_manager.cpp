#include "script/lua_manager.h"

#include <cstdio>
#include <cstring>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include "app/core/engine_heap.h"
#include "script/script_object.h"
#include "script/script_runner.h"
#include "script/script_services.h"
#include "world/map.h"

LuaManager g_LuaManager;
ScriptServicesTable g_ScriptServices = {};

namespace {

constexpr int kPathPartSize = 128;
constexpr const char* kSharedTableName = "g_AllScriptingGlobals";
constexpr const char* kProtectedTableName = "g_ProtectedScriptGlobals";
constexpr const char* kRegionMetaKey = "QenRegionMeta";
constexpr const char* kBaseTableKey = "QenBaseTable";

// Base-library functions scripts do not get: they would load unverified bytecode or other text
// than the map's (loadstring, load), reach files (dofile, loadfile), swap the environments the
// manager keeps (getfenv, setfenv), or give a userdata a collector that runs with hooks off
// (newproxy).
const char* const kRemovedBaseFunctions[] = {"loadstring", "load", "dofile", "loadfile", "getfenv", "setfenv",
                                             "newproxy"};

// Lua state memory: zero-filled 16-byte-aligned engine-heap blocks that never shrink, within the
// cap on what the state holds and the running call's budget.
void* ScriptAlloc(void*, void* block, size_t oldSize, size_t newSize) {
    size_t& inUse = g_LuaManager.memoryInUse;
    if (newSize == 0) {
        EngineHeapFree(block);
        inUse -= oldSize <= inUse ? oldSize : inUse;
        return nullptr;
    }
    if (block && oldSize >= newSize) {
        inUse -= oldSize - newSize <= inUse ? oldSize - newSize : inUse;
        return block;
    }
    size_t grown = newSize - (block ? oldSize : 0);
    if (!ChargeScriptAllocation(grown, inUse + grown)) return nullptr;
    void* fresh = EngineHeapAlloc(newSize);
    if (!fresh) return nullptr;
    if (block) {
        std::memcpy(fresh, block, oldSize);
        EngineHeapFree(block);
    }
    inUse += grown;
    return fresh;
}

int ScriptPanic(lua_State* L) {
    ScriptLog(0, "Unprotected Lua error: %s\n", lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "?");
    return 0;
}

int FlashCallMissing(lua_State*) { return 0; }

// Pushes the shared table; false (nil pushed) before it exists.
bool PushSharedTable(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kSharedTableName);
    return lua_type(L, -1) == LUA_TTABLE;
}

// Pushes "Qen_RegionList" as the protected table holds it; false (and nothing pushed) without it.
bool PushRegionList(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "MasterGlobals");
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_pushliteral(L, "Qen_RegionList");
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (lua_type(L, -1) == LUA_TTABLE) return true;
    }
    lua_pop(L, 1);
    return false;
}

// Copies part i of a dotted path; false when there is no such part.
bool PathPart(const char* path, int i, char* out) {
    const char* at = path;
    for (int k = 0; k < i; ++k) {
        at = std::strchr(at, '.');
        if (!at) return false;
        ++at;
    }
    const char* end = std::strchr(at, '.');
    size_t n = end ? size_t(end - at) : std::strlen(at);
    if (n >= size_t(kPathPartSize)) n = kPathPartSize - 1;
    std::memcpy(out, at, n);
    out[n] = 0;
    return true;
}

int CountPathParts(const char* path) {
    int n = 1;
    for (const char* c = path; *c; ++c) n += *c == '.';
    return n;
}

int RegionIndexLookup(lua_State* L) {
    bool ours = false;
    if (lua_getmetatable(L, 1)) {
        lua_getfield(L, -1, "__index");
        ours = lua_tocfunction(L, -1) == RegionIndexLookup;
        lua_pop(L, 2);
    }
    lua_pushvalue(L, 2);
    if (ours) lua_rawget(L, 1);
    else lua_gettable(L, 1);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);

    lua_pushliteral(L, "_G");
    lua_rawget(L, 1);
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        if (!lua_isnil(L, -1)) return 1;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    lua_pushliteral(L, "nRegion");
    lua_rawget(L, 1);
    float region = lua_type(L, -1) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : -2.0f;
    lua_pop(L, 1);
    ZWMap* map = g_ScriptRunner.map;
    int regionCount = map ? map->GetRegionCount() : 0;
    if (region >= -1.0f && region <= float(regionCount - 1) && lua_type(L, 2) == LUA_TSTRING) {
        if (PushSharedTable(L)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (!lua_isnil(L, -1)) return 1;
        }
    }
    return 0;
}

// Pushes a new table with metatable {"__index" = the value at index}.
void PushTableInheriting(lua_State* L, int index) {
    index = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
    lua_newtable(L);
    lua_newtable(L);
    lua_pushvalue(L, index);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
}

// The master state's tables, as a protected entry.
int BuildMasterTables(lua_State* L, void*) {
    LuaManager& m = g_LuaManager;
    lua_pushcfunction(L, luaopen_base);
    lua_pushliteral(L, "");
    lua_call(L, 1, 0);
    lua_settop(L, 0);
    for (const char* name : kRemovedBaseFunctions) {
        lua_pushnil(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    InstallBudgetedCoroutines(L);

    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, LUA_REGISTRYINDEX, kBaseTableKey);
    PushTableInheriting(L, LUA_GLOBALSINDEX);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_GLOBALSINDEX, kProtectedTableName);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, "MasterGlobals");
    lua_replace(L, LUA_GLOBALSINDEX);

    lua_register(L, "Error", ScriptErrorHandler);
    RegisterScriptFuncDefs();
    std::snprintf(m.version, sizeof m.version, "%i.%i", kScriptVersionMajor, kScriptVersionMinor);
    m.threads[0].SetScriptVersion();
    RegisterAllScriptClasses(L);
    lua_register(L, "FlashCall", g_ScriptServices.flashCall ? g_ScriptServices.flashCall : FlashCallMissing);
    for (int i = 0; i < m.globalGameFuncCount && i < m.gameFuncCount; ++i)
        lua_register(L, m.gameFuncRegistry[i].name, m.gameFuncRegistry[i].thunk);
    LuaManager::InitRegionList();

    lua_newtable(L);
    lua_pushcfunction(L, RegionIndexLookup);
    lua_setfield(L, -2, "__index");
    lua_setfield(L, LUA_REGISTRYINDEX, kRegionMetaKey);

    PushTableInheriting(L, LUA_GLOBALSINDEX);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kSharedTableName);
    lua_getfield(L, LUA_REGISTRYINDEX, kBaseTableKey);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, kSharedTableName);
    lua_pop(L, 1);
    lua_replace(L, LUA_GLOBALSINDEX);

    RegisterGlobalScriptObjects();
    return 0;
}

}  // namespace

LuaThread& MasterThread() { return g_LuaManager.threads[0]; }

// --- Manager ----------------------------------------------------------------------------------------

int LuaManager::Init() {
    LuaManager& m = g_LuaManager;
    LuaThread& master = m.threads[0];
    if (master.state) return 1;
    if (m.threadCount <= 1) m.threadCount = kLuaThreadRecords;
    // What the registrar left in the registry: the global functions (the classes' come after them).
    m.globalGameFuncCount = m.gameFuncCount;
    m.memoryInUse = 0;
    lua_State* L = lua_newstate(ScriptAlloc, nullptr);
    if (!L) return 0;
    lua_atpanic(L, ScriptPanic);
    // A collector step does a fixed amount of work whatever the size of the allocation that asked
    // for it, so a script that makes large blocks one after another (strings of a megabyte) piles up
    // garbage in proportion to everything the state holds (the classes, their tables) before a cycle
    // ends; five times the default pace keeps that garbage well below the memory limit.
    lua_gc(L, LUA_GCSETSTEPMUL, 1000);
    master.state = L;
    master.slot = 0;
    CopyNameBounded("MasterThread", master.name, sizeof master.name);
    if (RunProtected(BuildMasterTables, nullptr) != 0) {
        lua_close(L);
        master.Reset();
        return 0;
    }
    return 1;
}

void LuaManager::Shutdown() {
    LuaManager& m = g_LuaManager;
    CollectAllGarbage();
    if (m.threads[0].state) {
        for (int i = 1; i < m.threadCount && i < kLuaThreadRecords; ++i) m.threads[i].Reset();
        lua_close(m.threads[0].state);
        m.threadCount = 0;
        m.threads[0].Reset();
    }
    ScriptLogClear();
    m.gameFuncCount = 0;
    m.globalGameFuncCount = 0;
    m.flashFuncCount = 0;
    std::memset(m.thunkIndex, 0, sizeof m.thunkIndex);
    if (g_ScriptServices.registerGlobalGameFuncs) g_ScriptServices.registerGlobalGameFuncs();
}

bool LuaManager::IsRunning() { return g_LuaManager.threads[0].state != nullptr; }

void LuaManager::CollectAllGarbage() {
    for (LuaThread& t : g_LuaManager.threads) t.CollectGarbage();
}

void LuaManager::InitRegionList() {
    lua_State* L = g_LuaManager.threads[0].state;
    if (!L) return;
    lua_newtable(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "Qen_RegionList");
}

// --- Thread records -----------------------------------------------------------------------------

void LuaThread::Reset() {
    CopyNameBounded("DEAD!", name, sizeof name);
    state = nullptr;
    slot = -1;
}

LuaManager::~LuaManager() {
    // The static records are killed when the program ends.
    for (LuaThread& t : threads) t.Kill();
}

void LuaThread::Kill() {
    if (state) {
        lua_getfield(state, LUA_REGISTRYINDEX, "MasterGlobals");
        if (lua_type(state, -1) == LUA_TTABLE) {
            lua_pushnil(state);
            lua_setfield(state, -2, name);
        }
        lua_pop(state, 1);
    }
    Reset();
}

void LuaThread::CollectGarbage() {
    if (state) lua_gc(state, LUA_GCCOLLECT, 0);
}

bool LuaThread::ResolveVar(const char* path) {
    lua_State* L = state;
    if (!L || !path) return false;
    char part[kPathPartSize];
    int parts = CountPathParts(path);
    if (parts == 1) {
        PathPart(path, 0, part);
        lua_getfield(L, LUA_GLOBALSINDEX, part);
        return !lua_isnil(L, -1);
    }
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    for (int i = 0; i < parts; ++i) {
        int type = lua_type(L, -1);
        bool last = i == parts - 1;
        // A broken path empties the whole stack.
        if (type != LUA_TTABLE && !(last && type == LUA_TUSERDATA)) {
            lua_settop(L, 0);
            return false;
        }
        PathPart(path, i, part);
        lua_getfield(L, -1, part);
        lua_remove(L, -2);
    }
    return !lua_isnil(L, -1);
}

bool LuaThread::PrepareSetVar(const char* path) {
    lua_State* L = state;
    if (!L || !path) return false;
    const char* dot = std::strchr(path, '.');
    if (!dot) {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        lua_pushstring(L, path);
        return true;
    }
    char head[kPathPartSize];
    PathPart(path, 0, head);
    lua_getfield(L, LUA_GLOBALSINDEX, head);
    if (lua_type(L, -1) != LUA_TTABLE) {
        lua_settop(L, 0);
        return false;
    }
    lua_pushstring(L, dot + 1);
    return true;
}

void LuaThread::SetTimeDelta(float seconds) {
    if (!state) return;
    if (!PrepareSetVar("fTimeDelta")) {
        ScriptLog(1, "Failed to set var - %s\n", "fTimeDelta");
        return;
    }
    lua_pushnumber(state, seconds);
    lua_settable(state, -3);
    lua_pop(state, 1);
}

void LuaThread::SetScriptVersion() {
    if (!state) return;
    if (!PrepareSetVar("SCRIPT_VERSION")) {
        ScriptLog(1, "Failed to set var - %s\n", "SCRIPT_VERSION");
        return;
    }
    lua_pushstring(state, g_LuaManager.version);
    lua_settable(state, -3);
    lua_pop(state, 1);
}

bool LuaThread::GetBoolVar(const char* path) {
    if (!ResolveVar(path)) {
        ScriptLog(3, "Tried to read non-existant var - %s\n", path ? path : "");
        return false;
    }
    return lua_toboolean(state, -1) != 0;
}

float LuaThread::GetFloatVar(const char* path) {
    if (!ResolveVar(path)) {
        ScriptLog(3, "Tried to read non-existant var - %s\n", path ? path : "");
        return 0.0f;
    }
    return lua_isnumber(state, -1) ? float(lua_tonumber(state, -1)) : 0.0f;
}

int32_t LuaThread::GetIntVar(const char* path) {
    float f = GetFloatVar(path);
    if (!(f == f)) return 0;
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f);
}

const char* LuaThread::GetStringVar(const char* path) {
    if (!ResolveVar(path)) {
        ScriptLog(3, "Tried to read non-existant var - %s\n", path ? path : "");
        return "";
    }
    int type = lua_type(state, -1);
    const char* text = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(state, -1) : nullptr;
    return text ? text : "";
}

bool LuaThread::GetVectorVar(const char* path, Vec4& out) {
    out = Vec4{0, 0, 0, 0};
    if (!state) return false;
    int top = lua_gettop(state);
    if (!ResolveVar(path)) {
        ScriptLog(3, "Tried to read non-existant var - %s\n", path ? path : "");
        lua_settop(state, top);
        return false;
    }
    float xyz[3] = {0, 0, 0};
    if (lua_type(state, -1) == LUA_TTABLE)
        for (int k = 0; k < 3; ++k) {
            lua_rawgeti(state, -1, k + 1);
            xyz[k] = ReadScriptNumberAt(state, -1);
            lua_pop(state, 1);
        }
    out = Vec4{xyz[0], xyz[1], xyz[2], 0.0f};
    lua_settop(state, top);
    return true;
}

bool LuaThread::GetRegionTable(int region) {
    lua_State* L = state;
    if (!L) return false;
    RestoreGlobals();
    if (region < -1 || !PushRegionList(L)) return false;
    lua_rawgeti(L, -1, region + 1);
    lua_remove(L, -2);
    if (lua_type(L, -1) == LUA_TTABLE) return true;
    lua_pop(L, 1);
    return false;
}

bool LuaThread::CreateRegionTable(int region, bool replace) {
    lua_State* L = state;
    if (!L || region < -1) return false;
    if (!replace && GetRegionTable(region)) return true;
    RestoreGlobals();
    if (!PushRegionList(L)) return false;
    lua_newtable(L);
    lua_pushnumber(L, lua_Number(region));
    lua_setfield(L, -2, "nRegion");  // a new table has no metamethods: raw
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "_G");
    lua_getfield(L, LUA_REGISTRYINDEX, kRegionMetaKey);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, region + 1);
    lua_remove(L, -2);
    lua_pushvalue(L, -1);
    lua_replace(L, LUA_GLOBALSINDEX);
    return true;
}

bool LuaThread::ResetRegionTable(int region) {
    if (region < -1 || !CreateRegionTable(region, true)) return false;
    lua_pop(state, 1);
    return true;
}

bool LuaThread::SetRegionGlobals(int region) {
    if (!GetRegionTable(region)) return false;
    lua_replace(state, LUA_GLOBALSINDEX);
    return true;
}

bool LuaThread::GetScriptTable(int region, const char* scriptName) {
    lua_State* L = state;
    if (!L || !scriptName) return false;
    int top = lua_gettop(L);
    if (!GetRegionTable(region)) return false;
    lua_pushstring(L, scriptName);
    lua_rawget(L, -2);
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_pushliteral(L, "_isScriptTable");
        lua_rawget(L, -2);
        bool isScript = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        if (isScript) {
            lua_remove(L, -2);
            return true;
        }
    }
    lua_settop(L, top);
    return false;
}

bool LuaThread::CreateScriptTable(int region, const char* scriptName) {
    lua_State* L = state;
    if (!L || !scriptName) return false;
    if (GetScriptTable(region, scriptName)) return true;
    if (!GetRegionTable(region)) return false;
    PushTableInheriting(L, -1);
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, "_isScriptTable");  // no __newindex: raw
    lua_pushstring(L, scriptName);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
    lua_pushvalue(L, -1);
    lua_replace(L, LUA_GLOBALSINDEX);
    return true;
}

bool LuaThread::SetScriptGlobals(int region, const char* scriptName) {
    if (!state) return false;
    if (region < -1) {
        RestoreGlobals();
        return true;
    }
    if (!GetScriptTable(region, scriptName)) return false;
    lua_replace(state, LUA_GLOBALSINDEX);
    return true;
}

void LuaThread::RestoreGlobals() {
    if (!state) return;
    if (PushSharedTable(state)) lua_replace(state, LUA_GLOBALSINDEX);
    else lua_pop(state, 1);
}

// --- Typed variables of script tables -----------------------------------------------------------

namespace {

struct ScriptVarAccess {
    int region;
    const char* scriptName;
    const char* varName;
    int kind;
    ScriptVarValue* value;
    bool write;
    bool found;
};

// The text of the last typed string read, whole; grown on the engine heap as needed.
char* s_stringVar = nullptr;
size_t s_stringVarCapacity = 0;

// Copies the text into s_stringVar; a text the heap cannot take is cut to what the buffer holds.
const char* KeepStringVar(const char* text, size_t length) {
    if (length + 1 > s_stringVarCapacity) {
        const size_t capacity = length + 1 < 256 ? 256 : length + 1;
        if (char* grown = static_cast<char*>(EngineHeapAlloc(capacity))) {
            EngineHeapFree(s_stringVar);
            s_stringVar = grown;
            s_stringVarCapacity = capacity;
        }
    }
    if (!s_stringVar) return "";
    const size_t kept = length < s_stringVarCapacity ? length : s_stringVarCapacity - 1;
    std::memcpy(s_stringVar, text, kept);
    s_stringVar[kept] = 0;
    return s_stringVar;
}

const char* const kKindNames[] = {"nil", "boolean", "float", "integer", "vector", "string"};

int AccessScriptVar(lua_State* L, void* user) {
    ScriptVarAccess& a = *static_cast<ScriptVarAccess*>(user);
    LuaThread& t = MasterThread();
    if (!t.GetScriptTable(a.region, a.scriptName)) return 0;
    a.found = true;
    lua_pushstring(L, a.varName);
    ScriptVarValue& v = *a.value;
    if (a.write) {
        switch (a.kind) {
        case kScriptVarBool: lua_pushboolean(L, v.b); break;
        case kScriptVarFloat: lua_pushnumber(L, v.f); break;
        case kScriptVarInt: lua_pushnumber(L, lua_Number(v.i)); break;
        case kScriptVarVector: PushScriptVector(L, v.v); break;
        case kScriptVarString: lua_pushstring(L, v.s ? v.s : ""); break;
        default: lua_pushnil(L); break;
        }
        lua_rawset(L, -3);
        return 0;
    }
    lua_rawget(L, -2);
    int type = lua_type(L, -1);
    bool ok;
    switch (a.kind) {
    case kScriptVarBool:
        ok = type == LUA_TBOOLEAN;
        v.b = ok && lua_toboolean(L, -1);
        break;
    case kScriptVarFloat:
    case kScriptVarInt: {
        ok = lua_isnumber(L, -1) != 0;
        float f = ok ? float(lua_tonumber(L, -1)) : 0.0f;
        if (a.kind == kScriptVarFloat) v.f = f;
        else v.i = f == f && f < 2147483647.0f && f > -2147483648.0f ? int32_t(f) : 0;
        break;
    }
    case kScriptVarVector: ok = ReadScriptVector(L, -1, v.v); break;
    case kScriptVarString:
        ok = type == LUA_TSTRING || type == LUA_TNUMBER;
        if (ok) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            v.s = KeepStringVar(text, strnlen(text, length));
        } else {
            v.s = "";
        }
        break;
    default: return 0;
    }
    if (!ok)
        ScriptLog(1, "%i->[%s]: tried to read %s as %s got %s\n", a.region, a.scriptName, a.varName, kKindNames[a.kind],
                  lua_typename(L, type));
    return 0;
}

bool AccessScriptVarProtected(ScriptVarAccess& a) {
    if (!LuaManager::IsRunning() || !a.scriptName || !a.varName || a.kind < 0 || a.kind > kScriptVarString) return false;
    if (!a.write && a.kind == kScriptVarNil) return false;
    RunProtected(AccessScriptVar, &a);
    return a.found;
}

}  // namespace

bool ReadScriptVarTyped(int region, const char* scriptName, const char* varName, int kind, ScriptVarValue& out) {
    ScriptVarAccess a = {region, scriptName, varName, kind, &out, false, false};
    return AccessScriptVarProtected(a);
}

bool WriteScriptVarTyped(int region, const char* scriptName, const char* varName, int kind,
                         const ScriptVarValue& value) {
    ScriptVarValue copy = value;
    ScriptVarAccess a = {region, scriptName, varName, kind, &copy, true, false};
    return AccessScriptVarProtected(a);
}
