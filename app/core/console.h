#pragma once
// Console output: the one hook through which console, log and debug text leave the engine.
// Every print goes to stderr and to the log file (when open), and to the editor link's
// forwarding hook. Text that begins with a viewer marker "#!name!#" goes to the viewer
// hook instead of stderr and the link, when one is installed. Safe on any thread.
#include <cstdarg>

// Channel 0 is the general console. Reliable output goes to the editor link's queue,
// the rest as datagrams.
using ConsoleForwardHook = void (*)(int channel, const char* text, int reliable);

// Receives text routed by a viewer marker: the viewer's name and the text after the marker.
using ConsoleViewerHook = void (*)(const char* viewer, const char* text);

void ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsolePrintChannel(int channel, int reliable, const char* format, ...) __attribute__((format(printf, 3, 4)));
void ConsolePrintV(int channel, int reliable, const char* format, va_list args);

// Installs the forwarding hook of the editor link (null removes it); returns the previous one.
ConsoleForwardHook SetConsoleForwardHook(ConsoleForwardHook hook);

// Installs the external viewer's hook (null removes it); returns the previous one.
ConsoleViewerHook SetConsoleViewerHook(ConsoleViewerHook hook);

// The log file start-up opens in the working folder.
inline constexpr const char* kConsoleLogFileName = "qentara.log";

// Opens (truncating) the log file every later print is appended to; a log already open is
// closed first. Returns 1, or 0 with a message when the file cannot be created.
int OpenConsoleLog(const char* fileName);
void CloseConsoleLog();

// Finds a viewer marker at the start of text: 1 with the name copied into name (at most
// nameSize - 1 characters) and *body set to the text after the marker, else 0.
int ParseViewerMarker(const char* text, char* name, int nameSize, const char** body);

// Debug output switches: the suppress setting wins; otherwise output is on while the
// verbose setting is set or no pack file is mounted. The file layer sets the last one.
extern bool g_bDebugOutputSuppress;
extern bool g_bDebugOutputVerbose;
extern bool g_bDebugOutputPackMounted;
bool DebugOutputEnabled();

// Empty routine called where an internal check fails: a place for a breakpoint.
void DebugHook(...);

// Prints ">>Assert<< line %d in file %s\n" and breaks into an attached debugger.
void EngineAssertFailed(int line, const char* file);
#define KL_ASSERT(cond) do { if (!(cond)) EngineAssertFailed(__LINE__, __FILE__); } while (0)
