// The "Debug" script class: script output to the message list and the list's message level.
#include "script/classes/script_classes.h"
#include "script/script_log.h"
#include "script/script_runner.h"

namespace {

// The text is shown as written: never used as a format.
void DebugMessage(ScriptValueBlock& a, ScriptValueBlock&) { ScriptLogText(2, a.GetString(0)); }

// No lower bound: a negative level hides every message.
void DebugSetMessageLevel(ScriptValueBlock& a, ScriptValueBlock&) {
    int32_t level = a.GetInt(0);
    g_ScriptRunner.messageLevel = level > 3 ? 3 : level;
}

}  // namespace

void RegisterDebugClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("Message", "Debug_Message", "s v", DebugMessage),
        QEN_SCRIPT_FUNC("SetMessageLevel", "Debug_SetMessageLevel", "i v", DebugSetMessageLevel),
    };
    RegisterScriptClassFuncs(L, "Debug", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}
