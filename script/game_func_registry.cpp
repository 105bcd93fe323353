#include "script/game_func_registry.h"

#include <cstring>

#include <lua.h>

#include "app/core/hash.h"
#include "script/lua_manager.h"
#include "script/script_log.h"
#include "script/script_object.h"
#include "script/script_runner.h"

namespace {

constexpr int kThunkIndexSize = int(sizeof(LuaManager::thunkIndex) / sizeof(LuaManager::thunkIndex[0]));
static_assert((kThunkIndexSize & (kThunkIndexSize - 1)) == 0 && kThunkIndexSize >= 2 * kGameFuncSlots);

uint32_t ThunkSlot(GameFuncThunk thunk) {
    uint64_t p = reinterpret_cast<uintptr_t>(thunk);
    return uint32_t(((p >> 4) ^ (p >> 20)) * 2654435761u) & uint32_t(kThunkIndexSize - 1);
}

// Remembers the first entry of a thunk; later entries of the same thunk are found by the scan
// they would lose to anyway.
void IndexThunk(GameFuncThunk thunk, int entry) {
    LuaManager& m = g_LuaManager;
    for (uint32_t s = ThunkSlot(thunk);; s = (s + 1) & uint32_t(kThunkIndexSize - 1)) {
        int16_t& slot = m.thunkIndex[s];
        if (slot == 0) {
            slot = int16_t(entry + 1);
            return;
        }
        if (m.gameFuncRegistry[slot - 1].thunk == thunk) return;
    }
}

// The most letters one side of a signature may have: the value block holds eight values.
bool SignatureFits(const char* signature) {
    int32_t args = 0, results = 0;
    CountSignature(signature, &args, &results);
    return args <= kScriptValueMax && results <= kScriptValueMax;
}

const char* TypeName(lua_State* L, int index) { return lua_typename(L, lua_type(L, index)); }

// A number's value as an integer, truncated toward zero and held to the 32-bit range.
int32_t TruncateToInt(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f);
}

void Mismatch(const char* expected, const char* functionName, int arg, lua_State* L, int index) {
    ScriptLog(1, "%i->[%s] %s: arg %i mismatch expected %s got %s\n", CurrentScriptRegion(), CurrentScriptName(),
              functionName ? functionName : "", arg, expected, TypeName(L, index));
}

void ConvertObject(lua_State* L, ScriptValueBlock& block, int at, const char* functionName, int arg) {
    uint32_t handle = 0;
    if (!ReadScriptObjectHandle(L, at, &handle)) {
        Mismatch("pointer", functionName, arg, L, at);
        block.AddObjectRef(0, 0, 0);
        return;
    }
    int type = 0;
    int32_t userValue = 0;
    lua_getfield(L, at, "szClassname");
    const char* className = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    if (className && *className) {
        type = ClassNameToObjectType(className);
        if (!std::strcmp(className, "ContentObject") || !std::strcmp(className, "SoundObject")) {
            lua_getfield(L, at, "nUserValue");
            if (lua_type(L, -1) == LUA_TNUMBER) userValue = TruncateToInt(float(lua_tonumber(L, -1)));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    block.AddObjectRef(handle, type, userValue);
}

// The first entry whose hash and exact name match.
template <class Entry>
const Entry* FindNamed(const Entry* entries, int count, const char* name) {
    if (!name) return nullptr;
    uint32_t hash = HashFileName(name);
    for (int i = 0; i < count; ++i)
        if (entries[i].nameHash == hash && !std::strcmp(entries[i].name, name)) return &entries[i];
    return nullptr;
}

}  // namespace

const char* ResultLetters(const char* signature) {
    const char* blank = signature ? std::strchr(signature, ' ') : nullptr;
    return blank ? blank + 1 : "";
}

GameFuncThunk LuaManager::RegisterGameFunc(const char* name, GameFuncThunk thunk, const char* signature,
                                           GameFuncImpl impl) {
    LuaManager& m = g_LuaManager;
    if (!name || !thunk || !signature || !impl) {
        ScriptLog(0, "%s: Couldn't register as one or more parameters are NULL\n", "LuaManager::RegisterGameFunc");
        return nullptr;
    }
    if (m.gameFuncCount >= kGameFuncSlots || m.gameFuncCount < 0) {
        ScriptLog(0, "%s: gameFuncRegistry ran out of slots :(\n", name);
        return nullptr;
    }
    if (!SignatureFits(signature)) {
        ScriptLog(0, "%s: signature \"%s\" has more than %i values a side\n", name, signature, kScriptValueMax);
        return nullptr;
    }
    GameFuncRegistryEntry& e = m.gameFuncRegistry[m.gameFuncCount];
    e.nameHash = HashFileName(name);
    e.name = name;
    e.thunk = thunk;
    e.signature = signature;
    CountSignature(signature, &e.argCount, &e.resultCount);
    e.impl = impl;
    IndexThunk(thunk, m.gameFuncCount);
    ++m.gameFuncCount;
    return thunk;
}

GameFuncThunk LuaManager::RegisterGlobalGameFunc(const char* name, GameFuncThunk thunk, const char* signature,
                                                 GameFuncImpl impl) {
    if (!RegisterGameFunc(name, thunk, signature, impl)) return nullptr;
    lua_State* L = g_LuaManager.threads[0].state;
    if (L) {
        lua_getfield(L, LUA_REGISTRYINDEX, "MasterGlobals");
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, thunk);
            lua_setfield(L, -2, name);
        }
        lua_pop(L, 1);
    }
    return thunk;
}

int LuaManager::UnregisterGameFunc(GameFuncThunk thunk) {
    LuaManager& m = g_LuaManager;
    if (!thunk) return 0;
    lua_State* L = m.threads[0].state;
    int kept = 0, removed = 0;
    for (int i = 0; i < m.gameFuncCount; ++i) {
        GameFuncRegistryEntry& e = m.gameFuncRegistry[i];
        if (e.thunk != thunk) {
            m.gameFuncRegistry[kept++] = e;
            continue;
        }
        ++removed;
        if (!L) continue;
        lua_getfield(L, LUA_REGISTRYINDEX, "MasterGlobals");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, e.name);
            const bool ours = lua_tocfunction(L, -1) == thunk;
            lua_pop(L, 1);
            if (ours) {
                lua_pushnil(L);
                lua_setfield(L, -2, e.name);
            }
        }
        lua_pop(L, 1);
    }
    if (!removed) return 0;
    m.gameFuncCount = kept;
    for (int16_t& slot : m.thunkIndex) slot = 0;
    for (int i = 0; i < kept; ++i) IndexThunk(m.gameFuncRegistry[i].thunk, i);
    return removed;
}

int LuaManager::RegisterFlashFunc(const char* name, const char* signature) {
    LuaManager& m = g_LuaManager;
    if (!name || !signature) {
        ScriptLog(0, "%s: Couldn't register as one or more parameters are NULL\n", "LuaManager::RegisterFlashFunc");
        return 0;
    }
    if (m.flashFuncCount >= kFlashFuncSlots || m.flashFuncCount < 0) {
        ScriptLog(0, "%s: flashFuncRegistry ran out of slots :(\n", name);
        return 0;
    }
    m.flashFuncRegistry[m.flashFuncCount++] = {HashFileName(name), name, signature};
    return 1;
}

const GameFuncRegistryEntry* FindGameFunc(const char* name) {
    return FindNamed(g_LuaManager.gameFuncRegistry, g_LuaManager.gameFuncCount, name);
}

const FlashFuncRegistryEntry* FindFlashFunc(const char* name) {
    return FindNamed(g_LuaManager.flashFuncRegistry, g_LuaManager.flashFuncCount, name);
}

const GameFuncRegistryEntry* FindGameFuncByThunk(GameFuncThunk thunk) {
    const LuaManager& m = g_LuaManager;
    if (!thunk) return nullptr;
    for (uint32_t s = ThunkSlot(thunk);; s = (s + 1) & uint32_t(kThunkIndexSize - 1)) {
        int16_t slot = m.thunkIndex[s];
        if (slot == 0) return nullptr;
        if (slot <= m.gameFuncCount && m.gameFuncRegistry[slot - 1].thunk == thunk) return &m.gameFuncRegistry[slot - 1];
    }
}

const ScriptFuncDef* FindScriptFuncDef(const char* name) {
    if (!name) return nullptr;
    const LuaManager& m = g_LuaManager;
    for (int i = 0; i < m.scriptFuncDefCount; ++i)
        if (!std::strcmp(m.scriptFuncDefs[i].name, name)) return &m.scriptFuncDefs[i];
    return nullptr;
}

int RegisterScriptFuncDef(const char* name, const char* signature) {
    LuaManager& m = g_LuaManager;
    if (!name) return 0;
    for (int i = 0; i < m.scriptFuncDefCount; ++i)
        if (!std::strcmp(m.scriptFuncDefs[i].name, name)) {
            m.scriptFuncDefs[i].signature = signature;
            return 1;
        }
    if (m.scriptFuncDefCount >= kScriptFuncDefSlots || m.scriptFuncDefCount < 0) {
        ScriptLog(1, "Couldn't register %s, no more slots in scriptFuncDefs :(\n", name);
        return 0;
    }
    ScriptFuncDef& d = m.scriptFuncDefs[m.scriptFuncDefCount++];
    CopyNameBounded(name, d.name, kScriptFuncNameSize);
    d.signature = signature;
    CountSignature(signature, &d.argCount, &d.resultCount);
    return 1;
}

void RegisterScriptFuncDefs() {
    static const char* const kDefs[][2] = {{"OnScriptLoad", "v v"}, {"OnScriptUnload", "v v"},
                                           {"OnRegionEnter", "v v"}, {"OnRegionExit", "v v"},
                                           {"Update", "v v"},       {"Damage", "f v"}};
    for (const auto& d : kDefs) RegisterScriptFuncDef(d[0], d[1]);
}

void ConvertScriptArgs(lua_State* L, ScriptValueBlock& block, const char* letters, const char* functionName,
                       int firstIndex) {
    for (const char* c = letters; c && *c && *c != ' '; ++c) {
        int arg = block.count;
        int at = firstIndex + arg;
        int type = lua_type(L, at);
        switch (*c) {
        case 'b':
            if (type != LUA_TBOOLEAN) Mismatch("boolean", functionName, arg, L, at);
            block.AddInt(type == LUA_TBOOLEAN && lua_toboolean(L, at) ? 1 : 0);
            break;
        case 'i':
        case 'f': {
            bool number = type == LUA_TNUMBER || (type == LUA_TSTRING && lua_isnumber(L, at));
            if (!number) Mismatch(*c == 'i' ? "number (i)" : "number (f)", functionName, arg, L, at);
            float value = number ? float(lua_tonumber(L, at)) : 0.0f;
            if (*c == 'i') block.AddInt(TruncateToInt(value));
            else block.AddFloat(value);
            break;
        }
        case 's':
            if (type == LUA_TSTRING || type == LUA_TNUMBER) {
                block.AddString(lua_tostring(L, at));
            } else {
                Mismatch("string", functionName, arg, L, at);
                block.AddString("");
            }
            break;
        case 'p': ConvertObject(L, block, at, functionName, arg); break;
        case 'x':
            if (type != LUA_TTHREAD) Mismatch("thread", functionName, arg, L, at);
            block.AddThread(type == LUA_TTHREAD ? lua_tothread(L, at) : nullptr);
            break;
        case 'z': {
            Vec4 v;
            if (!ReadScriptVector(L, at, v)) Mismatch("vector", functionName, arg, L, at);
            block.AddVector(v);
            break;
        }
        case 't': block.AddTableRef(L, at); break;
        default: break;
        }
    }
}

int PushScriptValues(lua_State* L, const ScriptValueBlock& block, const char* letters) {
    int slot = 0;
    for (const char* c = letters; c && *c && *c != ' '; ++c) {
        bool present = slot < block.count;
        switch (*c) {
        case 'b': lua_pushboolean(L, present && block.GetBool(slot)); break;
        case 'i': lua_pushnumber(L, lua_Number(block.GetInt(slot))); break;
        case 'f': lua_pushnumber(L, block.GetFloat(slot)); break;
        case 's': lua_pushstring(L, block.GetString(slot)); break;
        case 'p': {
            ScriptObjectRef ref = block.GetObjectRef(slot);
            if (!present) {
                lua_pushnil(L);
            } else if (ref.type == 0) {
                lua_pushlightuserdata(L, ref.Pointer());
            } else if (ref.type > 0 && ref.type < kScriptObjectTypeCount && PushScriptObject(L, ref.type, ref.handle)) {
                lua_pushnumber(L, lua_Number(ref.userValue));
                lua_setfield(L, -2, "nUserValue");
            } else {
                lua_pushnil(L);
            }
            break;
        }
        case 'z': PushScriptVector(L, block.GetVector(slot)); break;
        case 't': break;  // the implementation left the table on the stack
        default: continue;
        }
        ++slot;
    }
    return slot;
}

int GameFuncDispatcher(GameFuncThunk self, lua_State* L) {
    const GameFuncRegistryEntry* entry = FindGameFuncByThunk(self);
    if (!entry) {
        ScriptLog(0, "Error in Lua call handler: function %p\n", reinterpret_cast<void*>(self));
        return 0;
    }
    int n = lua_gettop(L);
    if (n != entry->argCount)
        ScriptLog(1, "%i->[%s] Warning: expected %i args for function %s got %i instead\n", CurrentScriptRegion(),
                  CurrentScriptName(), entry->argCount, entry->name, n);
    ScriptValueBlock args;
    args.Clear();
    ConvertScriptArgs(L, args, entry->signature, entry->name, 1);
    if (n > args.count) lua_settop(L, args.count);
    ScriptValueBlock& results = g_LuaManager.resultBlock;
    results.Clear();
    entry->impl(args, results);
    lua_checkstack(L, kScriptValueMax + 1);
    const int pushed = PushScriptValues(L, results, ResultLetters(entry->signature));
    if (results.count < entry->resultCount) {
        // Results the implementation gave stay; those it left out are nil (a value per letter
        // was pushed for them).
        const int given = results.count < pushed ? results.count : pushed;
        lua_pop(L, pushed - given);
        for (int k = given; k < entry->resultCount; ++k) lua_pushnil(L);
        for (int k = results.count; k < entry->resultCount; ++k) results.AddInt(0);
    }
    return entry->resultCount;
}
