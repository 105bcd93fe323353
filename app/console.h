#pragma once
// Console output: the one hook through which console, log and debug text leave the engine.
#include <cstdarg>

// Channel 0 is the general console. Reliable output goes to the editor link's queue,
// the rest as datagrams.
using ConsoleForwardHook = void (*)(int channel, const char* text, int reliable);

void ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsolePrintChannel(int channel, int reliable, const char* format, ...) __attribute__((format(printf, 3, 4)));
void ConsolePrintV(int channel, int reliable, const char* format, va_list args);

// Installs the forwarding hook of the editor link (null removes it); returns the previous one.
ConsoleForwardHook SetConsoleForwardHook(ConsoleForwardHook hook);

// Empty routine called where an internal check fails: a place for a breakpoint.
void DebugHook(...);

// Prints ">>Assert<< line %d in file %s\n" and breaks into an attached debugger.
void EngineAssertFailed(int line, const char* file);
#define KL_ASSERT(cond) do { if (!(cond)) EngineAssertFailed(__LINE__, __FILE__); } while (0)
