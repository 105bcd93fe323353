#include "vantalib/script/script_hooks.h"

#include "app/core/console.h"
#include "vantalib/script/interpreter.h"

#include <cstdarg>
#include <cstdio>

namespace vantalib {

CScriptHooks ScriptHooks = {RunActionBufferHook, CallFunctionHook};

const CPooledString& GetEventName(int id) {
    static const char* const kNames[kEventIdCount] = {
        "INVALID", "onPress", "onRelease", "onRelease_Outside", "onRollOver", "onRollOut", "onDragOver",
        "onDragOut", "onKeyPress", "onInitialize", "onLoad", "onUnload", "onEnterFrame", "onMouseDown",
        "onMouseUp", "onMouseMove", "onKeyDown", "onKeyUp", "onData",
    };
    struct Table {
        CPooledString names[kEventIdCount + 1];
        Table() {
            for (int i = 0; i < kEventIdCount; ++i) names[i].Assign(kNames[i]);
        }
    };
    static const Table table;
    return table.names[(id >= 0 && id < kEventIdCount) ? id : kEventIdCount];
}

void PlayerDebugPrint(const char* format, ...) {
    if (!DebugOutputEnabled()) return;
    va_list args;
    va_start(args, format);
    ConsolePrintV(0, 1, format, args);
    va_end(args);
}

}  // namespace vantalib
