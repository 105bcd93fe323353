#pragma once
// What the classes of placed map objects share: the handle of the first argument resolved against
// the current area on every call, the script/world conversions of positions and distances, and the
// finite-value test of the vectors scripts hand in.
#include "app/core/maths.h"
#include "script/script_object.h"
#include "script/script_runner.h"
#include "script/script_value_block.h"

// The map the scripts run on (the runner's).
inline ZWMap* ScriptMap() { return g_ScriptRunner.map; }

// The record that argument 0 names when it is a handle of the type, else null (also without an
// argument, without a map, or when the index is not below the area's count).
template <class T>
T* ResolveScriptHandle(const ScriptValueBlock& args, int type) {
    if (args.count < 1) return nullptr;
    ScriptObjectRef ref = args.GetObjectRef(0);
    if (ref.type != type) return nullptr;
    return static_cast<T*>(GetScriptObjectRecord(ScriptMap(), ref.handle, type, ref.userValue));
}

// World units to script units: (x, y, -z) / 100, w unchanged; and back.
inline Vec4 WorldToScript(const Vec4& v) { return Vec4{v.x * 0.01f, v.y * 0.01f, -v.z * 0.01f, v.w}; }
inline Vec4 ScriptToWorld(const Vec4& v) { return Vec4{v.x * 100.0f, v.y * 100.0f, -v.z * 100.0f, v.w}; }

// x, y and z are finite (w never comes from a script).
bool IsFiniteScriptVector(const Vec4& v);
// An index argument that selects entry 1..n: the 0-based entry, or -1.
inline int ScriptEntryIndex(int32_t i, int n) { return i >= 1 && i <= n ? i - 1 : -1; }

void RegisterLightClass(lua_State* L);
void RegisterAreaTriggerClass(lua_State* L);
void RegisterPSysClass(lua_State* L);
void RegisterSourceSinkClass(lua_State* L);
void RegisterSplineClass(lua_State* L);
void RegisterCurveClass(lua_State* L);
void RegisterDoorClass(lua_State* L);
void RegisterScriptObjectClass(lua_State* L);
void RegisterSoundClass(lua_State* L);
void RegisterStreamClass(lua_State* L);
void RegisterMusicClass(lua_State* L);
void RegisterDirtMapClass(lua_State* L);
