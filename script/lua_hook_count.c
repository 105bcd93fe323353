/* The instructions a thread has left before its count hook fires: Lua's interface gives only the
   hook's period, and the budget of a script call charges what a coroutine ran of its window. */
#include "lstate.h"

int QenLuaHookCountLeft(lua_State* L) { return L->hookcount; }
