#include "app/core/console.h"

#include "app/core/host_file.h"
#include "app/core/sync.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

bool g_bDebugOutputSuppress = false;
bool g_bDebugOutputVerbose = false;
bool g_bDebugOutputPackMounted = false;

namespace {

std::atomic<ConsoleForwardHook> g_forwardHook{nullptr};
std::atomic<ConsoleViewerHook> g_viewerHook{nullptr};
FILE* g_logFile = nullptr;

// A hook that prints must not be handed its own text again.
thread_local int t_printDepth = 0;

// Built in place and never destroyed, so prints from static constructors and
// destructors of any file still find it.
CriticalSection& OutputLock() {
    alignas(CriticalSection) static unsigned char storage[sizeof(CriticalSection)];
    static CriticalSection* lock = new (storage) CriticalSection;
    return *lock;
}

void WriteLine(FILE* f, const char* text, size_t n) {
    fwrite(text, 1, n, f);
    if (n == 0 || text[n - 1] != '\n') fputc('\n', f);
}

} // namespace

ConsoleForwardHook SetConsoleForwardHook(ConsoleForwardHook hook) {
    return g_forwardHook.exchange(hook);
}

ConsoleViewerHook SetConsoleViewerHook(ConsoleViewerHook hook) {
    return g_viewerHook.exchange(hook);
}

int OpenConsoleLog(const char* fileName) {
    ScopedLock lock(OutputLock());
    if (g_logFile) {
        fclose(g_logFile);
        g_logFile = nullptr;
    }
    if (!fileName || !fileName[0]) return 0;
    // The log grows line by line: a stream, not a file written whole.
    g_logFile = fopen(fileName, "w");
    if (!g_logFile) {
        fprintf(stderr, "Could not create log file \"%s\"\n", fileName);
        return 0;
    }
    return 1;
}

void CloseConsoleLog() {
    ScopedLock lock(OutputLock());
    if (g_logFile) fclose(g_logFile);
    g_logFile = nullptr;
}

int ParseViewerMarker(const char* text, char* name, int nameSize, const char** body) {
    if (!text || text[0] != '#' || text[1] != '!' || !name || nameSize <= 1) return 0;
    const char* start = text + 2;
    const char* end = strstr(start, "!#");
    if (!end || end == start || end - start >= nameSize) return 0;
    memcpy(name, start, static_cast<size_t>(end - start));
    name[end - start] = 0;
    if (body) *body = end + 2;
    return 1;
}

void ConsolePrintV(int channel, int reliable, const char* format, va_list args) {
    if (!format) return;
    char local[4096];
    char* text = local;
    char* allocated = nullptr;
    va_list copy;
    va_copy(copy, args);
    int len = vsnprintf(local, sizeof local, format, args);
    if (len < 0) {
        va_end(copy);
        return;
    }
    // Long dumps are printed whole rather than cut at the stack buffer.
    if (static_cast<size_t>(len) >= sizeof local) {
        allocated = new (std::nothrow) char[static_cast<size_t>(len) + 1];
        if (allocated) {
            vsnprintf(allocated, static_cast<size_t>(len) + 1, format, copy);
            text = allocated;
        } else {
            len = static_cast<int>(sizeof local) - 1;
        }
    }
    va_end(copy);
    const size_t n = static_cast<size_t>(len);

    {
        ScopedLock lock(OutputLock());
        ++t_printDepth;
        const bool nested = t_printDepth > 1;
        if (g_logFile) {
            WriteLine(g_logFile, text, n);
            fflush(g_logFile);
        }
        char viewer[64];
        const char* body = nullptr;
        ConsoleViewerHook viewerHook = g_viewerHook.load();
        if (viewerHook && ParseViewerMarker(text, viewer, sizeof viewer, &body)) {
            if (!nested) viewerHook(viewer, body);
        } else {
            WriteLine(stderr, text, n);
            ConsoleForwardHook hook = g_forwardHook.load();
            if (hook && !nested) hook(channel, text, reliable);
        }
        --t_printDepth;
    }
    delete[] allocated;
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

bool DebugOutputEnabled() {
    return !g_bDebugOutputSuppress && (g_bDebugOutputVerbose || !g_bDebugOutputPackMounted);
}

void DebugHook(...) {}

namespace {

bool DebuggerAttached() {
    std::string status;
    if (ReadHostFile("/proc/self/status", status, 64u * 1024u) != 1) return false;
    const size_t at = status.find("\nTracerPid:");
    int pid = 0;
    return at != std::string::npos && sscanf(status.c_str() + at + 11, "%d", &pid) == 1 && pid != 0;
}

} // namespace

void EngineAssertFailed(int line, const char* file) {
    ConsolePrint(">>Assert<< line %d in file %s\n", line, file ? file : "");
    DebugHook();
    if (DebuggerAttached()) raise(SIGTRAP);
}
