#pragma once
// What the camera, effect and movie classes share with the tests: the live camera slot of a
// camera handle, the view direction rule and the field-of-view setter.
#include <cstdint>

#include "app/core/maths.h"

class ZWMap;
class ZWCameraObject;
struct lua_State;

// The camera-table slot (1..64) of a camera handle's live camera; 0 for none.
int GetScriptCameraSlot(ZWMap* map, uint32_t handle);
// The unit vector from position to target with z negated, w 0; the zero vector when they coincide.
Vec4 ScriptCameraDirection(const Vec3& position, const Vec3& target);
// Field of view in degrees, requested and current; false (nothing set) outside 0..180 exclusive.
bool SetScriptCameraFov(ZWCameraObject* camera, float degrees);

void RegisterCameraClass(lua_State* L);
void RegisterFxClass(lua_State* L);
void RegisterFlashMovieClass(lua_State* L);
