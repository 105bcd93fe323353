#pragma once
// Command-line values of the tools. A bad value is reported with the argument's name and what it must be
// ("qentara-dxv: WIDTH \"x\" is not a whole number from 4 to 4096"); the tools then end with status 2, the status
// of a usage error. "--help" (or "-h", "help") prints the usage to standard output and ends with 0.
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr int kToolUsageError = 2;

inline bool IsToolHelpArgument(const char* arg) {
    return arg && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "help") == 0);
}

struct ToolArgs {
    const char* tool;

    // Prints "TOOL: TEXT" to standard error; returns the usage-error status.
    int Fail(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
        std::fprintf(stderr, "%s: ", tool);
        va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
        std::fputc('\n', stderr);
        return kToolUsageError;
    }

    // A whole number in decimal (or 0x hexadecimal) from min to max.
    bool Unsigned(const char* what, const char* text, uint32_t min, uint32_t max, uint32_t* out) const {
        errno = 0;
        char* end = nullptr;
        const unsigned long long v = text && *text && *text != '-' ? std::strtoull(text, &end, 0) : 0;
        if (!end || *end || errno || v < min || v > max) {
            Fail("%s \"%s\" is not a whole number from %u to %u", what, text ? text : "", min, max);
            return false;
        }
        *out = uint32_t(v);
        return true;
    }

    // A number (decimal point allowed) from min to max.
    bool Float(const char* what, const char* text, float min, float max, float* out) const {
        errno = 0;
        char* end = nullptr;
        const float v = text && *text ? std::strtof(text, &end) : 0.0f;
        if (!end || *end || errno || !std::isfinite(v) || v < min || v > max) {
            Fail("%s \"%s\" is not a number from %g to %g", what, text ? text : "", double(min), double(max));
            return false;
        }
        *out = v;
        return true;
    }

    // A colour written AARRGGBB: eight hexadecimal digits.
    bool Colour(const char* what, const char* text, uint32_t* out) const {
        bool ok = text && std::strlen(text) == 8;
        for (int i = 0; ok && i < 8; ++i) ok = std::strchr("0123456789abcdefABCDEF", text[i]) != nullptr;
        if (!ok) {
            Fail("%s \"%s\" is not a colour AARRGGBB (eight hexadecimal digits, for example FF2040C0)", what,
                 text ? text : "");
            return false;
        }
        *out = uint32_t(std::strtoul(text, nullptr, 16));
        return true;
    }
};
