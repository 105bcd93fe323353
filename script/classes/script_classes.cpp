#include "script/classes/script_classes.h"

#include <cmath>
#include <vector>

#include "script/classes/placed_objects.h"
#include "script/classes/camera_fx_objects.h"
#include "script/classes/content_objects.h"
#include "script/classes/inventory_objects.h"
#include "script/classes/player_objects.h"
#include "script/lua_manager.h"
#include "script/script_log.h"
#include "script/script_sound.h"
#include "script/script_object.h"

ScriptSoundSystemTable g_ScriptSoundSystem = {};

bool IsFiniteScriptNumber(float f) { return std::isfinite(f); }


void RegisterScriptClassFuncs(lua_State* L, const char* className, const ScriptClassFunc* funcs, int count,
                              const ScriptClassFunc* metas, int metaCount) {
    // The tables hold every function of the lists and their end marks.
    std::vector<ScriptMethod> methods, metamethods;
    auto fill = [className](const ScriptClassFunc* list, int n, std::vector<ScriptMethod>& out) {
        for (int i = 0; i < n; ++i) {
            GameFuncThunk thunk = LuaManager::RegisterGameFunc(list[i].name, list[i].thunk, list[i].signature, list[i].impl);
            if (!thunk) ScriptLog(0, "%s: %s was refused and is not in the class", className, list[i].name);
            else if (list[i].method) out.push_back({list[i].method, thunk});
        }
        out.push_back({nullptr, nullptr});
    };
    fill(funcs, count > 0 ? count : 0, methods);
    fill(metas, metaCount > 0 ? metaCount : 0, metamethods);
    RegisterScriptClass(methods.data(), L, className, metaCount > 0 ? metamethods.data() : nullptr);
}

void RegisterAllScriptClasses(lua_State* L) {
    RegisterAreaTriggerClass(L);
    RegisterCameraClass(L);
    RegisterSplineClass(L);
    RegisterStreamClass(L);
    RegisterSourceSinkClass(L);
    RegisterLightClass(L);
    RegisterSoundClass(L);
    RegisterDoorClass(L);
    RegisterCurveClass(L);
    RegisterPSysClass(L);
    RegisterMusicClass(L);
    RegisterPlayerClass(L);
    RegisterVectorClass(L);
    RegisterMathClass(L);
    RegisterDebugClass(L);
    RegisterScriptObjectClass(L);
    RegisterGameClass(L);
    RegisterDirtMapClass(L);
    RegisterExertionClass(L);
    RegisterContentClass(L);
    RegisterFxClass(L);
    RegisterFlashMovieClass(L);
    RegisterInventoryClass(L);
}
