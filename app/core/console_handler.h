#pragma once
// Console variables and commands: named handlers in one fixed table, run from text lines
// typed locally, sent by the editor link or given per frame.
#include <cstdint>

inline constexpr int kMaxConsoleHandlers = 256;
inline constexpr int kMaxConsoleNameLength = 63;

// A named console entry. Constructing one with its name registers it (also from static
// initialisers in any file); destroying it takes it out of the table again.
class KSLConsoleHandler {
public:
    explicit KSLConsoleHandler(const char* name);
    virtual ~KSLConsoleHandler();
    KSLConsoleHandler(const KSLConsoleHandler&) = delete;
    KSLConsoleHandler& operator=(const KSLConsoleHandler&) = delete;

    // args is the text after the name; its first character is the separator (a blank
    // when the line held the name alone). Prints the usage text for "?". Returns 1 when
    // handled.
    virtual int Execute(const char* args) = 0;

    const char* Name() const { return m_name; }

protected:
    char m_name[kMaxConsoleNameLength + 1] = {};
};

// Integer variable: "%d" sets it, no number shows it.
class KSLConsoleInt : public KSLConsoleHandler {
public:
    explicit KSLConsoleInt(const char* name, int32_t initial = 0);
    int Execute(const char* args) override;
    int32_t value;
};

// Float variable: "%f" sets it, no number shows it.
class KSLConsoleFloat : public KSLConsoleHandler {
public:
    explicit KSLConsoleFloat(const char* name, float initial = 0.0f);
    int Execute(const char* args) override;
    float value;
};

// Four floats: "%f %f %f %f" sets as many as are given in order, no number shows them.
class KSLConsoleV4 : public KSLConsoleHandler {
public:
    KSLConsoleV4(const char* name, float x = 0.0f, float y = 0.0f, float z = 0.0f, float w = 0.0f);
    int Execute(const char* args) override;
    float value[4];
};

// Command: the function receives the argument text (first character the separator) and
// the user data given at construction, and returns non-zero when handled.
using KSLConsoleFunc = int (*)(const char* args, void* userData);

class KSLConsoleCallback : public KSLConsoleHandler {
public:
    KSLConsoleCallback(const char* name, KSLConsoleFunc function, void* userData = nullptr);
    int Execute(const char* args) override;

private:
    KSLConsoleFunc m_function;
    void* m_userData;
};

// Enters a handler whose name is already set; one of the same name (without regard to
// case) is replaced. Returns 1, or 0 with a message for a null or unnamed handler or a
// full table.
int RegisterConsoleHandler(KSLConsoleHandler* handler);
// Returns 1 when the handler was in the table, else 0.
int UnregisterConsoleHandler(KSLConsoleHandler* handler);
// Looks a name up without regard to case; null when none.
KSLConsoleHandler* FindConsoleHandler(const char* name);
int ConsoleHandlerCount();

// Runs one line "name[ arguments]": the handler's result, -1 with a message for an
// unknown name, 0 for a blank line. flags tell where the line came from; no flag changes
// how it runs.
int RunConsoleLine(int flags, const char* line);
// Runs a per-frame text: split at "&", each part with its leading blanks removed runs as
// one line. Returns 1 when every non-blank part returned 1, else 0.
int RunConsoleLines(int flags, const char* text);
