#include "app/core/console_handler.h"

#include "app/core/console.h"
#include "app/core/fixed_list.h"
#include "app/core/sync.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

namespace {

// Initialised before any constructor runs, so static handlers of any file may register in
// any order.
constinit FixedList<KSLConsoleHandler*, kMaxConsoleHandlers> g_handlers;

// Built in place and never destroyed: handlers leave the table from static destructors.
CriticalSection& TableLock() {
    alignas(CriticalSection) static unsigned char storage[sizeof(CriticalSection)];
    static CriticalSection* lock = new (storage) CriticalSection;
    return *lock;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* SkipBlanks(const char* s) {
    while (IsBlank(*s)) ++s;
    return s;
}

// True when the argument text is "?" alone.
bool AsksUsage(const char* args) {
    const char* s = SkipBlanks(args);
    return s[0] == '?' && *SkipBlanks(s + 1) == 0;
}

int FindSlot(const char* name) {
    return g_handlers.FindIf([name](const KSLConsoleHandler* h) { return strcasecmp(h->Name(), name) == 0; });
}

// The text after the separator; handlers are always given at least the separator.
const char* ArgumentsOf(const char* args) { return args && args[0] ? args + 1 : ""; }

} // namespace

KSLConsoleHandler::KSLConsoleHandler(const char* name) {
    if (!name || !name[0]) {
        ConsolePrint("Console handler without a name not registered\n");
        return;
    }
    if (strlen(name) > static_cast<size_t>(kMaxConsoleNameLength)) {
        ConsolePrint("Console name \"%.63s...\" longer than %d characters not registered\n", name,
                     kMaxConsoleNameLength);
        return;
    }
    strcpy(m_name, name);
    RegisterConsoleHandler(this);
}

KSLConsoleHandler::~KSLConsoleHandler() { UnregisterConsoleHandler(this); }

int RegisterConsoleHandler(KSLConsoleHandler* handler) {
    if (!handler || !handler->Name()[0]) {
        ConsolePrint("RegisterConsoleHandler: handler without a name\n");
        return 0;
    }
    ScopedLock lock(TableLock());
    const int slot = FindSlot(handler->Name());
    if (slot >= 0) {
        *g_handlers.At(slot) = handler;
        return 1;
    }
    if (!g_handlers.Add(handler)) {
        ConsolePrint("RegisterConsoleHandler: table of %d handlers full, \"%s\" not registered\n",
                     kMaxConsoleHandlers, handler->Name());
        return 0;
    }
    return 1;
}

int UnregisterConsoleHandler(KSLConsoleHandler* handler) {
    if (!handler) return 0;
    ScopedLock lock(TableLock());
    return g_handlers.Remove(handler) ? 1 : 0;
}

KSLConsoleHandler* FindConsoleHandler(const char* name) {
    if (!name) return nullptr;
    ScopedLock lock(TableLock());
    const int slot = FindSlot(name);
    return slot >= 0 ? *g_handlers.At(slot) : nullptr;
}

int ConsoleHandlerCount() {
    ScopedLock lock(TableLock());
    return g_handlers.Count();
}

int RunConsoleLine(int flags, const char* line) {
    (void)flags;
    if (!line) return 0;
    const char* start = SkipBlanks(line);
    const char* end = start;
    while (*end && !IsBlank(*end)) ++end;
    const size_t nameLength = static_cast<size_t>(end - start);
    if (nameLength == 0) return 0;
    if (nameLength > static_cast<size_t>(kMaxConsoleNameLength)) {
        ConsolePrint("Unknown console command \"%.*s\"\n", static_cast<int>(nameLength), start);
        return -1;
    }
    char name[kMaxConsoleNameLength + 1];
    memcpy(name, start, nameLength);
    name[nameLength] = 0;

    // The argument text keeps its separator; trailing line ends are dropped.
    std::string args = *end ? end : " ";
    while (args.size() > 1 && (args.back() == '\r' || args.back() == '\n')) args.pop_back();

    // Held while the handler runs so that it cannot leave the table under it; the lock
    // is re-entrant, so a handler may run lines or register handlers itself.
    ScopedLock lock(TableLock());
    const int slot = FindSlot(name);
    if (slot < 0) {
        ConsolePrint("Unknown console command \"%s\"\n", name);
        return -1;
    }
    return (*g_handlers.At(slot))->Execute(args.c_str());
}

int RunConsoleLines(int flags, const char* text) {
    if (!text) return 0;
    int result = 1;
    const char* part = text;
    for (;;) {
        const char* amp = strchr(part, '&');
        std::string line = amp ? std::string(part, static_cast<size_t>(amp - part)) : std::string(part);
        const char* s = SkipBlanks(line.c_str());
        if (*s && RunConsoleLine(flags, s) != 1) result = 0;
        if (!amp) break;
        part = amp + 1;
    }
    return result;
}

KSLConsoleInt::KSLConsoleInt(const char* name, int32_t initial) : KSLConsoleHandler(name), value(initial) {}

int KSLConsoleInt::Execute(const char* args) {
    const char* text = ArgumentsOf(args);
    if (AsksUsage(text)) {
        ConsolePrint("%s <integer>: value %d\n", m_name, value);
        return 1;
    }
    char* end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (end == text) {
        ConsolePrint("%s = %d\n", m_name, value);
        return 1;
    }
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        ConsolePrint("%s: %.*s is out of range\n", m_name, static_cast<int>(end - text), text);
        return 1;
    }
    value = static_cast<int32_t>(v);
    return 1;
}

KSLConsoleFloat::KSLConsoleFloat(const char* name, float initial) : KSLConsoleHandler(name), value(initial) {}

int KSLConsoleFloat::Execute(const char* args) {
    const char* text = ArgumentsOf(args);
    if (AsksUsage(text)) {
        ConsolePrint("%s <float>: value %f\n", m_name, value);
        return 1;
    }
    char* end = nullptr;
    const float v = strtof(text, &end);
    if (end == text) {
        ConsolePrint("%s = %f\n", m_name, value);
        return 1;
    }
    value = v;
    return 1;
}

KSLConsoleV4::KSLConsoleV4(const char* name, float x, float y, float z, float w)
    : KSLConsoleHandler(name), value{x, y, z, w} {}

int KSLConsoleV4::Execute(const char* args) {
    const char* text = ArgumentsOf(args);
    if (AsksUsage(text)) {
        ConsolePrint("%s <x> <y> <z> <w>: value %f %f %f %f\n", m_name, value[0], value[1], value[2], value[3]);
        return 1;
    }
    int read = 0;
    const char* s = text;
    while (read < 4) {
        char* end = nullptr;
        const float v = strtof(s, &end);
        if (end == s) break;
        value[read++] = v;
        s = end;
    }
    if (read == 0) ConsolePrint("%s = %f %f %f %f\n", m_name, value[0], value[1], value[2], value[3]);
    return 1;
}

KSLConsoleCallback::KSLConsoleCallback(const char* name, KSLConsoleFunc function, void* userData)
    : KSLConsoleHandler(name), m_function(function), m_userData(userData) {}

int KSLConsoleCallback::Execute(const char* args) {
    if (!m_function) return 0;
    return m_function(args && args[0] ? args : " ", m_userData);
}
