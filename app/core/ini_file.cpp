#include "app/core/ini_file.h"

#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/host_file.h"
#include "app/core/sync.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

struct IniValue {
    std::string section;
    std::string key;
    int value;
};

struct SectionLevel {
    char section[64];
    int level;
};

// Settings files are a few kilobytes of text; a bound keeps a wrong path from reading a huge file.
constexpr uint64_t kMaxIniFileBytes = 16u << 20;

const char* const kLevelNames[kIniQualityLevels] = {"null", "low", "med", "high", "veryhigh"};

CriticalSection g_iniLock;
bool g_loaded = false;
std::vector<IniValue> g_values;
SectionLevel g_levels[kMaxIniSectionLevels];
int g_levelCount = 0;

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// Decimal or "0x" hexadecimal, optionally signed, with nothing after it but a comment.
bool ParseInt(const std::string& text, int& out) {
    const char* p = text.c_str();
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (!*p || *p == '+' || *p == '-') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(p, &end, base);
    if (end == p || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end && *end != ';' && *end != '#') return false;
    // Hexadecimal words up to 0xFFFFFFFF are bit patterns; decimals must fit an int.
    const unsigned long long limit = negative ? 0x80000000ull : (base == 16 ? 0xFFFFFFFFull : 0x7FFFFFFFull);
    if (v > limit) return false;
    const long long s = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    out = base == 16 && !negative ? static_cast<int>(static_cast<uint32_t>(v)) : static_cast<int>(s);
    return true;
}

void ParseLocked(const char* text, const char* sourceName) {
    g_values.clear();
    g_loaded = true;
    if (!text) return;
    std::string section;
    int lineNumber = 0;
    for (const char* p = text; *p;) {
        const char* eol = strchr(p, '\n');
        const size_t len = eol ? size_t(eol - p) : strlen(p);
        const std::string line = Trim(std::string(p, len));
        p += len + (eol ? 1 : 0);
        ++lineNumber;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos) {
                ConsolePrint("%s line %d: section name without ']'", sourceName, lineNumber);
                section.clear();
                continue;
            }
            section = Trim(line.substr(1, close - 1));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            ConsolePrint("%s line %d: expected key = value", sourceName, lineNumber);
            continue;
        }
        const std::string key = Trim(line.substr(0, eq));
        const std::string valueText = Trim(line.substr(eq + 1));
        int value = 0;
        if (key.empty() || !ParseInt(valueText, value)) {
            ConsolePrint("%s line %d: value of \"%s\" is not an integer", sourceName, lineNumber, key.c_str());
            continue;
        }
        g_values.push_back({section, key, value});
    }
}

const IniValue* FindLocked(const std::string& section, const char* key) {
    for (const IniValue& v : g_values)
        if (strcasecmp(v.section.c_str(), section.c_str()) == 0 && strcasecmp(v.key.c_str(), key) == 0) return &v;
    return nullptr;
}

int FindLevelLocked(const char* section) {
    for (int i = 0; i < g_levelCount; ++i)
        if (strcasecmp(g_levels[i].section, section) == 0) return i;
    return -1;
}

int LoadIniFileLocked(const char* path) {
    std::string text;
    const int read = ReadHostFile(path, text, kMaxIniFileBytes);
    if (read != 1) {
        const int error = errno;
        ParseLocked(nullptr, path);
        if (read == 0) ConsolePrint("Cannot read settings file %s (%s)", path, strerror(error));
        return read;
    }
    ParseLocked(text.c_str(), path);
    return 1;
}

}  // namespace

int LoadIniFile(const char* path) {
    ScopedLock lock(g_iniLock);
    return LoadIniFileLocked(path ? path : "");
}

void LoadIniText(const char* text) {
    ScopedLock lock(g_iniLock);
    ParseLocked(text, kIniFileName);
}

void ResetIniSettings() {
    ScopedLock lock(g_iniLock);
    g_values.clear();
    g_loaded = false;
}

int GetIniSetting(const char* section, const char* key, int defaultValue) {
    if (!section || !key) return defaultValue;
    ScopedLock lock(g_iniLock);
    if (!g_loaded) {
        std::string path;
        if (ResolveLoosePath(GetDataRoot(), kIniFileName, path))
            LoadIniFileLocked(path.c_str());
        else
            ParseLocked(nullptr, kIniFileName);
    }
    std::string name = section;
    const int slot = FindLevelLocked(section);
    if (slot >= 0) name = name + "." + kLevelNames[g_levels[slot].level];
    const IniValue* v = FindLocked(name, key);
    return v ? v->value : defaultValue;
}

int RegisterIniSectionLevel(const char* section, int level) {
    if (!section || !*section || strlen(section) >= sizeof(SectionLevel::section)) {
        ConsolePrint("RegisterIniSectionLevel: bad section name");
        return 0;
    }
    if (level < 0 || level >= kIniQualityLevels) {
        ConsolePrint("RegisterIniSectionLevel: level %d of %s is outside 0-4", level, section);
        return 0;
    }
    ScopedLock lock(g_iniLock);
    int slot = FindLevelLocked(section);
    if (slot < 0) {
        if (g_levelCount >= kMaxIniSectionLevels) {
            ConsolePrint("RegisterIniSectionLevel: table of %d section levels is full, %s not registered",
                         kMaxIniSectionLevels, section);
            return 0;
        }
        slot = g_levelCount++;
        snprintf(g_levels[slot].section, sizeof g_levels[slot].section, "%s", section);
    }
    g_levels[slot].level = level;
    return 1;
}

void ClearIniSectionLevels() {
    ScopedLock lock(g_iniLock);
    g_levelCount = 0;
}

const char* IniQualityLevelName(int level) {
    return level >= 0 && level < kIniQualityLevels ? kLevelNames[level] : nullptr;
}
