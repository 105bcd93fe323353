#include <cstdint>

#include "script/graph_support.h"
#include "script/script_log.h"
#include "script/script_runner.h"

void GSActions::DebugPrint(const char* text, int region, uint32_t owner) {
    if (g_ScriptRunner.messageLevel == -1) g_ScriptRunner.messageLevel = 0;
    ScriptLog(0, "GSDbg: [%d %x] %s", region, owner, text ? text : "");
}

int TestScriptText(int32_t, const char*) { return 0; }
