#include "app/console.h"

#include <cstdio>
#include <cstring>
#include <atomic>

namespace {
std::atomic<ConsoleForwardHook> g_forwardHook{nullptr};
}

ConsoleForwardHook SetConsoleForwardHook(ConsoleForwardHook hook) {
    return g_forwardHook.exchange(hook);
}

void ConsolePrintV(int channel, int reliable, const char* format, va_list args) {
    char text[4096];
    vsnprintf(text, sizeof text, format, args);
    fputs(text, stderr);
    size_t n = strlen(text);
    if (n == 0 || text[n - 1] != '\n') fputc('\n', stderr);
    if (ConsoleForwardHook hook = g_forwardHook.load()) hook(channel, text, reliable);
}

void ConsolePrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ConsolePrintV(0, 1, format, args);
    va_end(args);
}

void ConsolePrintChannel(int channel, int reliable, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ConsolePrintV(channel, reliable, format, args);
    va_end(args);
}

void DebugHook(...) {}

void EngineAssertFailed(int line, const char* file) {
    ConsolePrint(">>Assert<< line %d in file %s\n", line, file);
    DebugHook();
}
