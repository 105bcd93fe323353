#include "script/classes/script_classes.h"

#include <cmath>

#include "script/classes/placed_objects.h"
#include "script/lua_manager.h"
#include "script/script_sound.h"
#include "script/script_object.h"

namespace {

constexpr int kMaxClassFuncs = 32;

// Object classes whose handles the scripting core itself makes ("Script", "MainCamera",
// "MainFPCamera", "MainMusic", the actor globals); their methods come with their class code.
void RegisterObjectClass(lua_State* L, int type) {
    const ScriptMethod none[1] = {{nullptr, nullptr}};
    RegisterScriptClass(none, L, GetObjectTypeName(type), nullptr);
}

}  // namespace

ScriptSoundSystemTable g_ScriptSoundSystem = {};

bool IsFiniteScriptNumber(float f) { return std::isfinite(f); }


void RegisterScriptClassFuncs(lua_State* L, const char* className, const ScriptClassFunc* funcs, int count,
                              const ScriptClassFunc* metas, int metaCount) {
    ScriptMethod methods[kMaxClassFuncs + 1] = {};
    ScriptMethod metamethods[kMaxClassFuncs + 1] = {};
    auto fill = [](const ScriptClassFunc* list, int n, ScriptMethod* out) {
        int k = 0;
        for (int i = 0; i < n && k < kMaxClassFuncs; ++i) {
            GameFuncThunk thunk = LuaManager::RegisterGameFunc(list[i].name, list[i].thunk, list[i].signature, list[i].impl);
            if (thunk && list[i].method) out[k++] = {list[i].method, thunk};
        }
    };
    fill(funcs, count, methods);
    fill(metas, metaCount, metamethods);
    RegisterScriptClass(methods, L, className, metaCount > 0 ? metamethods : nullptr);
}

void RegisterAllScriptClasses(lua_State* L) {
    RegisterAreaTriggerClass(L);
    RegisterObjectClass(L, kScriptObjectCamera);
    RegisterSplineClass(L);
    RegisterStreamClass(L);
    RegisterSourceSinkClass(L);
    RegisterLightClass(L);
    RegisterSoundClass(L);
    RegisterDoorClass(L);
    RegisterCurveClass(L);
    RegisterPSysClass(L);
    RegisterMusicClass(L);
    RegisterObjectClass(L, kScriptObjectPlayer);
    RegisterVectorClass(L);
    RegisterMathClass(L);
    RegisterDebugClass(L);
    RegisterScriptObjectClass(L);
    RegisterGameClass(L);
    RegisterDirtMapClass(L);
    RegisterExertionClass(L);
}
