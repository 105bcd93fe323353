#include "script/script_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <lua.h>

#include "app/core/console.h"
#include "script/lua_manager.h"
#include "script/script_runner.h"

namespace {

ScriptLogEcho s_echo = nullptr;

void Store(int level, const char* text) {
    ScriptLogList& log = g_LuaManager.log;
    if (log.count >= kScriptLogEntries) ScriptLogDropOldest();
    if (log.count < 0) log.count = 0;
    ScriptLogEntry& e = log.entries[log.count++];
    CopyNameBounded(text, e.text, kScriptLogTextSize);
    for (char* c = e.text; *c; ++c)
        if (*c == '\n') *c = ' ';
    e.level = level;
    if (s_echo) s_echo(level, e.text);
}

}  // namespace

void ScriptLog(int level, const char* format, ...) {
    if (level > g_ScriptRunner.messageLevel || !format) return;
    char text[kScriptLogTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Store(level, text);
}

void ScriptLogText(int level, const char* text) {
    if (level > g_ScriptRunner.messageLevel) return;
    Store(level, text ? text : "");
}

void ScriptLogDropOldest() {
    ScriptLogList& log = g_LuaManager.log;
    if (log.count <= 0) return;
    std::memmove(&log.entries[0], &log.entries[1], sizeof(ScriptLogEntry) * size_t(log.count - 1));
    --log.count;
}

void ScriptLogClear() { g_LuaManager.log.count = 0; }

const ScriptLogList& GetScriptLog() { return g_LuaManager.log; }

void SetScriptLogEcho(ScriptLogEcho echo) { s_echo = echo; }

void EchoScriptLogToConsole(int /*level*/, const char* text) { ConsolePrint("Lua: %s\n", text); }

void ReportScriptError(int status, lua_State* L) {
    char text[256];
    int n;
    switch (status) {
    case LUA_ERRRUN: n = std::snprintf(text, sizeof text, "Run error: "); break;
    case LUA_ERRSYNTAX: n = std::snprintf(text, sizeof text, "Syntax error: "); break;
    case LUA_ERRMEM: n = std::snprintf(text, sizeof text, "Memory alloc error: "); break;
    case LUA_ERRERR: n = std::snprintf(text, sizeof text, "Calling the error handler!: "); break;
    default: n = std::snprintf(text, sizeof text, "Unknown error of type %i: ", status); break;
    }
    if (L && lua_gettop(L) > 0) {
        int type = lua_type(L, -1);
        const char* message = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, -1) : "";
        std::snprintf(text + n, sizeof text - size_t(n), "%s", message ? message : "");
        lua_pop(L, 1);
    }
    ScriptLog(0, "%s\n\n", text);
    if (ZWScriptRecord* record = g_ScriptRunner.currentScript) SetScriptFlags(*record, ScriptFlags(*record) | kScriptFailed);
}

int ScriptErrorHandler(lua_State* L) {
    lua_Debug ar;
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Snluf", &ar)) break;
        const char* name;
        int line;
        if (lua_iscfunction(L, -1)) {
            const GameFuncRegistryEntry* entry = FindGameFuncByThunk(lua_tocfunction(L, -1));
            name = entry ? entry->name : ar.name ? ar.name : "?";
            line = 0;
        } else {
            name = ar.short_src;
            line = ar.currentline;
        }
        lua_pop(L, 1);
        ScriptLog(1, "Stack[%i] -> %s: %i (%s)", level, name, line, ar.what ? ar.what : "");
    }
    return 1;
}
