#pragma once
// Script messages: the one short on-screen list, "Lua Messages", through which the scripting core
// reports (registration failures, argument mismatches, missing variables, Lua errors with their
// tracebacks, version warnings) and scripts print. Levels: 0 error, 1 warning, 2 script output,
// 3 missing variables; a message is kept only while its level is not above the runner's message
// level. Main thread only.
#include <cstdint>
#include <vector>

struct lua_State;

constexpr int kScriptLogEntries = 16;
constexpr int kScriptLogTextSize = 128;

struct ScriptLogEntry {
    char text[kScriptLogTextSize];
    int32_t level;
};

struct ScriptLogList {
    ScriptLogEntry entries[kScriptLogEntries];
    int32_t count;
};

// Adds a message (formatted, at most 127 characters, line feeds turned into blanks) when level
// is not above the message level; a full list first loses its oldest entry.
void ScriptLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Adds text as it is, never used as a format.
void ScriptLogText(int level, const char* text);
void ScriptLogDropOldest();
void ScriptLogClear();
const ScriptLogList& GetScriptLog();

// Every message kept is also handed to the echo, when one is installed (null removes it).
using ScriptLogEcho = void (*)(int level, const char* text);
void SetScriptLogEcho(ScriptLogEcho echo);
// An echo that writes each message to the console as "Lua: TEXT".
void EchoScriptLogToConsole(int level, const char* text);

// Reports the error value on top of the stack after a failed call with its status (2 run,
// 3 syntax, 4 memory, 5 error handler), pops it, and marks the current script record failed.
void ReportScriptError(int status, lua_State* L);
// The global "Error" and the error function of every protected call: logs one traceback line
// per stack frame and returns the error value unchanged.
int ScriptErrorHandler(lua_State* L);

// One text of the message list's drawing: virtual-screen position, the two size values, flags
// and colour 0xAARRGGBB.
struct ScriptTextCommand {
    const char* text;
    float x, y;
    int32_t sizeX, sizeY;
    uint32_t flags;
    uint32_t colour;
};

// The message list's texts in drawing order (title, then each shown line's shadow and the line) for a debug font
// line of lineHeight pixels; the renderer's debug text draws them (`ScriptRunner::DrawLog`).
std::vector<ScriptTextCommand> ScriptLogTextCommands(int messageLevel, int lineHeight);
