#include "script/script_object.h"

#include <cstdio>
#include <cstring>

#include <lua.h>

#include "camera/game_cameras.h"
#include "ai/actors/actor_manager.h"
#include "script/lua_manager.h"
#include "script/script_log.h"
#include "script/script_runner.h"
#include "script/script_services.h"
#include "world/map.h"

namespace {

struct ObjectTypeInfo {
    const char* className;
    const char* toText;  // registry name of the to-text function, null when none
};

const ObjectTypeInfo kObjectTypes[kScriptObjectTypeCount] = {
    {nullptr, nullptr},
    {"LightObject", "Light_ToString"},
    {"SoundObject", "Sound_ToString"},
    {"SourceSinkObject", "SourceSink_ToString"},
    {"CameraObject", "Camera_ToString"},
    {"DoorObject", "Door_ToString"},
    {"PSysObject", "PSys_ToString"},
    {"ContentObject", "Content_ToString"},
    {"AreaTrigger", "AreaTrigger_ToString"},
    {"SplineObject", "Spline_ToString"},
    {"CurveObject", "Curve_ToString"},
    {"ScriptObject", nullptr},
    {"FlashMovieObject", nullptr},
    {"MusicObject", "Stream_ToString"},
    {"StreamObject", nullptr},
    {"PlayerObject", "Player_ToString"},
};

// The key every object metatable carries, so that a handle is read only from a userdata made by
// PushScriptObject and never from a foreign or empty one.
const char s_objectTag = 0;

void PushClassMetaName(lua_State* L, const char* className) { lua_pushfstring(L, "%sMeta", className); }

void RawSetFunction(lua_State* L, int table, const char* name, lua_CFunction function) {
    lua_pushstring(L, name);
    lua_pushcfunction(L, function);
    lua_rawset(L, table);
}

template <class T>
void* RecordOf(const ZWAreaColumn<T>& column, int area, uint32_t handle) {
    return column.At(area, int(handle));
}

}  // namespace

void RegisterScriptClass(const ScriptMethod* methods, lua_State* L, const char* className,
                         const ScriptMethod* metamethods) {
    if (!L || !className) return;
    int top = lua_gettop(L);
    lua_newtable(L);
    int classTable = lua_gettop(L);
    for (const ScriptMethod* m = methods; m && m->name; ++m)
        if (m->function) RawSetFunction(L, classTable, m->name, m->function);
    lua_pushliteral(L, "szClassname");
    lua_pushstring(L, className);
    lua_rawset(L, classTable);
    RawSetFunction(L, classTable, "GetClassname", ScriptGetClassname);
    RawSetFunction(L, classTable, "GetClass", ScriptGetClass);

    lua_pushvalue(L, classTable);
    lua_setfield(L, LUA_REGISTRYINDEX, className);
    lua_pushstring(L, className);
    lua_pushvalue(L, classTable);
    lua_rawset(L, LUA_GLOBALSINDEX);

    lua_newtable(L);
    lua_pushliteral(L, "__index");
    lua_pushvalue(L, classTable);
    lua_rawset(L, -3);
    for (const ScriptMethod* m = metamethods; m && m->name; ++m)
        if (m->function) RawSetFunction(L, lua_gettop(L), m->name, m->function);
    PushClassMetaName(L, className);
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_settop(L, top);
}

bool PushClassMeta(lua_State* L, const char* className) {
    if (!L || !className) return false;
    PushClassMetaName(L, className);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) == LUA_TTABLE) return true;
    lua_pop(L, 1);
    return false;
}

void CreateObjectMetatable(lua_State* L, GameFuncThunk gc, GameFuncThunk toText) {
    lua_newtable(L);                // metatable
    lua_newtable(L);                // private field table
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "__index");
    lua_setfield(L, -2, "__newindex");
    if (toText) {
        lua_pushcfunction(L, toText);
        lua_setfield(L, -2, "__tostring");
        lua_pushcfunction(L, toText);
        lua_setfield(L, -2, "__concat");
    }
    if (gc) {
        lua_pushcfunction(L, gc);
        lua_setfield(L, -2, "__gc");
    }
    lua_pushlightuserdata(L, const_cast<char*>(&s_objectTag));
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
}

int PushScriptObject(lua_State* L, int type, uint32_t handle) {
    if (type <= 0 || type >= kScriptObjectTypeCount) {
        lua_pushnil(L);
        return 0;
    }
    void* word = lua_newuserdata(L, sizeof handle);
    std::memcpy(word, &handle, sizeof handle);
    CreateObjectMetatable(L, nullptr, GetObjectToStringFunc(type));
    lua_getmetatable(L, -1);
    lua_getfield(L, -1, "__index");
    if (PushClassMeta(L, kObjectTypes[type].className)) {
        lua_setmetatable(L, -2);
    } else {
        ScriptLog(1, "Couldn't set metatable for QenObject of type %s\n", kObjectTypes[type].className);
    }
    lua_pop(L, 2);
    return 1;
}

bool ReadScriptObjectHandle(lua_State* L, int index, uint32_t* handle) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(uint32_t)) return false;
    if (!lua_getmetatable(L, index)) return false;
    lua_pushlightuserdata(L, const_cast<char*>(&s_objectTag));
    lua_rawget(L, -2);
    bool ours = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
    if (ours && handle) std::memcpy(handle, lua_touserdata(L, index), sizeof *handle);
    return ours;
}

GameFuncThunk GetObjectToStringFunc(int type) {
    if (type <= 0 || type >= kScriptObjectTypeCount || !kObjectTypes[type].toText) return nullptr;
    const GameFuncRegistryEntry* entry = FindGameFunc(kObjectTypes[type].toText);
    return entry ? entry->thunk : nullptr;
}

int ClassNameToObjectType(const char* name) {
    if (!name) return 0;
    for (int t = 1; t < kScriptObjectTypeCount; ++t)
        if (!std::strcmp(kObjectTypes[t].className, name)) return t;
    return 0;
}

const char* GetObjectTypeName(int type) {
    return type >= 0 && type < kScriptObjectTypeCount ? kObjectTypes[type].className : nullptr;
}

void* GetScriptObjectRecord(ZWMap* map, uint32_t handle, int type, int32_t userValue) {
    if (!map || int32_t(handle) < 0 || type <= 0 || type >= kScriptObjectTypeCount) return nullptr;
    void* itself = reinterpret_cast<void*>(uintptr_t(handle));
    int area = map->GetCurrentArea();
    switch (type) {
    case kScriptObjectMusic:
    case kScriptObjectStream:
    case kScriptObjectPlayer: return itself;
    case kScriptObjectLight: return RecordOf(map->m_lights, area, handle);
    case kScriptObjectSound: return userValue != 0 ? itself : RecordOf(map->m_sounds, area, handle);
    case kScriptObjectSourceSink: return RecordOf(map->m_waterSources, area, handle);
    case kScriptObjectCamera: {
        int count = area >= 0 && area < kZWMaxAreas ? map->m_cameras.count[area] : 0;
        return int32_t(handle) >= count ? itself : RecordOf(map->m_cameras, area, handle);
    }
    case kScriptObjectDoor: {
        ZWEdge* edge = int(handle) < map->GetEdgeCount() ? map->GetEdge(int(handle)) : nullptr;
        return edge ? map->GetEdgeDesc(edge) : nullptr;
    }
    case kScriptObjectPSys: return RecordOf(map->m_particleSystems, area, handle);
    case kScriptObjectContent: return map->GetContent(int(handle));
    case kScriptObjectAreaTrigger: return RecordOf(map->m_triggers, area, handle);
    case kScriptObjectSpline: return RecordOf(map->m_splines, area, handle);
    case kScriptObjectCurve: return RecordOf(map->m_beziers, area, handle);
    case kScriptObjectScript: return GetScriptRecord(map, int(handle));
    case kScriptObjectFlashMovie:  // a slot of the front end's movie table
        return handle < uint32_t(kScriptMovieSlots) && g_ScriptGameServices.flashMovieSlot
                   ? g_ScriptGameServices.flashMovieSlot(int(handle))
                   : nullptr;
    default: return nullptr;
    }
}

void PushScriptVector(lua_State* L, const Vec4& v) {
    lua_createtable(L, 3, 0);
    lua_getfield(L, LUA_REGISTRYINDEX, "VectorMeta");
    if (lua_type(L, -1) == LUA_TTABLE) lua_setmetatable(L, -2);
    else lua_pop(L, 1);
    const float xyz[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) {
        lua_pushnumber(L, xyz[k]);
        lua_rawseti(L, -2, k + 1);
    }
}

float ReadScriptNumberAt(lua_State* L, int index) { return lua_isnumber(L, index) ? float(lua_tonumber(L, index)) : 0.0f; }

bool ReadScriptVector(lua_State* L, int index, Vec4& out) {
    out = Vec4{0, 0, 0, 0};
    if (lua_type(L, index) != LUA_TTABLE) return false;
    float xyz[3];
    for (int k = 0; k < 3; ++k) {
        lua_rawgeti(L, index, k + 1);
        xyz[k] = ReadScriptNumberAt(L, -1);
        lua_pop(L, 1);
    }
    out = Vec4{xyz[0], xyz[1], xyz[2], 0.0f};
    return true;
}

int ScriptGetClassname(lua_State* L) {
    int type = lua_type(L, -1);
    if (type != LUA_TTABLE && type != LUA_TUSERDATA) return 0;
    lua_getfield(L, -1, "szClassname");
    return lua_type(L, -1) == LUA_TSTRING ? 1 : 0;
}

// A table answers itself; an object handle answers its class table.
int ScriptGetClass(lua_State* L) {
    int type = lua_type(L, 1);
    if (type == LUA_TTABLE) {
        lua_settop(L, 1);
        return 1;
    }
    if (type != LUA_TUSERDATA || !ReadScriptObjectHandle(L, 1, nullptr)) return 0;
    lua_getfield(L, 1, "szClassname");
    if (lua_type(L, -1) != LUA_TSTRING) return 0;
    lua_rawget(L, LUA_REGISTRYINDEX);
    return lua_type(L, -1) == LUA_TTABLE ? 1 : 0;
}

void LuaThread::SetGlobalObject(const char* globalName, int type, uint32_t handle) {
    lua_State* L = state;
    if (!L || !globalName) return;
    if (!PrepareSetVar(globalName)) {
        const char* className = GetObjectTypeName(type);
        ScriptLog(1, "Failed to set var - %s(%s)\n", globalName, className ? className : "");
        return;
    }
    if (type <= 0 || type >= kScriptObjectTypeCount) {
        ScriptLog(1, "Couldn't create global %s\n", globalName);
        lua_pop(L, 2);
        return;
    }
    PushScriptObject(L, type, handle);
    lua_settable(L, -3);
    lua_pop(L, 1);
}

void RegisterGlobalScriptObjects() {
    LuaThread& t = MasterThread();
    if (!t.state) return;
    ZWMap* map = g_ScriptRunner.map;
    // The main camera is the chase camera's slot, the first-person one the device camera's (the sequences' "First
    // Person" key binds it).
    auto cameraHandle = [map](int32_t k) -> uint32_t {
        if (!map || k < 1 || k > kZWCameraSlots || !map->m_cameraTable[k]) return 0;
        return kCameraSlotHandleBase + uint32_t(k);
    };
    t.SetGlobalObject("MainCamera", kScriptObjectCamera, cameraHandle(g_GameCameraSlots.thirdPerson));
    t.SetGlobalObject("MainFPCamera", kScriptObjectCamera, cameraHandle(g_GameCameraSlots.zept));
    t.SetGlobalObject("MainMusic", kScriptObjectMusic, kMainMusicHandle);
    // One PlayerObject per named live actor of the actor table.
    CActorManager* actors = GetActorManager();
    for (int k = 0; actors && k < CActorManager::kActorCount; ++k) {
        const CActor* at = actors->LiveActorAt(k);
        if (!at) continue;
        const CActor& a = *at;
        if (a.m_szName[0]) t.SetGlobalObject(a.m_szName, kScriptObjectPlayer, uint32_t(a.m_iId));
    }
}
