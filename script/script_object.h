#pragma once
// Game objects in scripts: small `QenObject` handles (one 32-bit word in a full userdata) with a
// metatable of their own whose private field table inherits from the class meta "%sMeta" of the
// object's type, and vectors as plain tables {x, y, z} with the metatable "VectorMeta". Handles
// are record indices of the current area (or ids, by type) resolved again on every call.
#include <cstdint>

#include "app/core/maths.h"
#include "script/game_func_registry.h"

class ZWMap;

enum ScriptObjectType {
    kScriptObjectNone = 0,
    kScriptObjectLight = 1,
    kScriptObjectSound = 2,
    kScriptObjectSourceSink = 3,
    kScriptObjectCamera = 4,
    kScriptObjectDoor = 5,
    kScriptObjectPSys = 6,
    kScriptObjectContent = 7,
    kScriptObjectAreaTrigger = 8,
    kScriptObjectSpline = 9,
    kScriptObjectCurve = 10,
    kScriptObjectScript = 11,
    kScriptObjectFlashMovie = 12,
    kScriptObjectMusic = 13,
    kScriptObjectStream = 14,
    kScriptObjectPlayer = 15,
    kScriptObjectTypeCount = 16,
};

// The fixed handle of "MainMusic".
constexpr uint32_t kMainMusicHandle = 0x12345678u;
// Handles of the main and first-person cameras: this base plus the camera slot (1..64). A
// camera object's address does not fit a handle here, so the slot stands for the object.
constexpr uint32_t kCameraSlotHandleBase = 0x40000000u;
constexpr int kScriptMovieSlots = 12;

// A class's methods or metamethods: {name, function}, ended by a null name.
struct ScriptMethod {
    const char* name;
    GameFuncThunk function;
};

// Creates the class table (methods, "szClassname", "GetClassname", "GetClass") as a global and in
// the registry under the class name, and the class meta "%sMeta" with "__index" = the class table
// and the metamethods. The stack is left as it was.
void RegisterScriptClass(const ScriptMethod* methods, lua_State* L, const char* className,
                         const ScriptMethod* metamethods);
// Pushes the class meta; false (nothing pushed) when there is none.
bool PushClassMeta(lua_State* L, const char* className);
// Gives the value on top of the stack a new object metatable.
void CreateObjectMetatable(lua_State* L, GameFuncThunk gc, GameFuncThunk toText);
// Pushes a new object of type 1..15 holding handle; 1.
int PushScriptObject(lua_State* L, int type, uint32_t handle);
GameFuncThunk GetObjectToStringFunc(int type);
int ClassNameToObjectType(const char* name);
const char* GetObjectTypeName(int type);
// True when the value at index is a `QenObject`; handle receives its word.
bool ReadScriptObjectHandle(lua_State* L, int index, uint32_t* handle);

// The record a handle names, or for some types the handle itself; null when it resolves to
// nothing. Resolves against the map's current area.
void* GetScriptObjectRecord(ZWMap* map, uint32_t handle, int type, int32_t userValue);

void PushScriptVector(lua_State* L, const Vec4& v);
// out = (element 1, 2, 3, 0) of a table, non-numbers 0; false (and zero) for a non-table.
bool ReadScriptVector(lua_State* L, int index, Vec4& out);
// The number at index, or 0 when it is none (strings convert).
float ReadScriptNumberAt(lua_State* L, int index);

int ScriptGetClassname(lua_State* L);
int ScriptGetClass(lua_State* L);

// Every script class, in registration order (classes/script_classes.cpp).
void RegisterAllScriptClasses(lua_State* L);
// "MainCamera", "MainFPCamera", "MainMusic" and one "PlayerObject" global per named live actor.
void RegisterGlobalScriptObjects();
