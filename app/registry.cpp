#include "app/registry.h"

#include "app/core/console.h"
#include "app/core/host_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

StartupSettings g_StartupSettings = DefaultStartupSettings();
InstallSettings g_InstallSettings;

namespace {

bool FitsName(const char* s, int limit) { return s && *s && std::strlen(s) < size_t(limit); }

bool IsCleanText(const char* s) {
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) < 0x20 || *s == 0x7f) return false;
    return true;
}

// Parses "dword:XXXXXXXX" or a quoted string with \\ and \" escapes; false on anything else.
bool ParseValue(const char* v, RegistryValue* out) {
    if (std::strncmp(v, "dword:", 6) == 0) {
        const char* hex = v + 6;
        if (std::strlen(hex) != 8) return false;
        uint32_t value = 0;
        for (int i = 0; i < 8; ++i) {
            char c = hex[i];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            value = (value << 4) | uint32_t(d);
        }
        out->isText = 0;
        out->dword = value;
        return true;
    }
    if (*v != '"') return false;
    int n = 0;
    for (++v; *v && *v != '"'; ++v) {
        char c = *v;
        if (c == '\\') {
            ++v;
            if (*v != '\\' && *v != '"') return false;
            c = *v;
        }
        if (n >= kRegistryTextChars - 1) return false;
        out->text[n++] = c;
    }
    if (*v != '"' || v[1] != 0) return false;
    out->text[n] = 0;
    out->isText = 1;
    return true;
}

} // namespace

const RegistryValue* RegistryStore::Find(const char* key, const char* name) const {
    if (!key || !name) return nullptr;
    for (int i = 0; i < m_count; ++i)
        if (strcasecmp(m_values[i].key, key) == 0 && strcasecmp(m_values[i].name, name) == 0) return &m_values[i];
    return nullptr;
}

RegistryValue* RegistryStore::FindOrAdd(const char* key, const char* name) {
    if (!FitsName(key, kRegistryKeyChars) || !FitsName(name, kRegistryNameChars)) return nullptr;
    if (!IsCleanText(key) || !IsCleanText(name) || std::strchr(name, '=') || std::strchr(key, ']')) return nullptr;
    // The file would read such a name back as a comment or a key line.
    if (name[0] == ';' || name[0] == '[') return nullptr;
    if (const RegistryValue* v = Find(key, name)) return const_cast<RegistryValue*>(v);
    if (m_count >= kRegistryMaxValues) return nullptr;
    RegistryValue* v = &m_values[m_count++];
    std::memset(v, 0, sizeof *v);
    std::snprintf(v->key, sizeof v->key, "%s", key);
    std::snprintf(v->name, sizeof v->name, "%s", name);
    return v;
}

int RegistryStore::GetDword(const char* key, const char* name, uint32_t* out) const {
    const RegistryValue* v = Find(key, name);
    if (!v) return -1;
    if (v->isText) return 0;
    if (out) *out = v->dword;
    return 1;
}

uint32_t RegistryStore::GetDword(const char* key, const char* name, uint32_t defaultValue) const {
    uint32_t value = defaultValue;
    return GetDword(key, name, &value) == 1 ? value : defaultValue;
}

int RegistryStore::GetString(const char* key, const char* name, char* out, int size) const {
    const RegistryValue* v = Find(key, name);
    if (!v) return -1;
    if (!v->isText) return 0;
    if (out && size > 0) std::snprintf(out, size_t(size), "%s", v->text);
    return 1;
}

int RegistryStore::SetDword(const char* key, const char* name, uint32_t value) {
    RegistryValue* v = FindOrAdd(key, name);
    if (!v) return 0;
    v->isText = 0;
    v->dword = value;
    return 1;
}

int RegistryStore::SetString(const char* key, const char* name, const char* text) {
    if (!text || std::strlen(text) >= size_t(kRegistryTextChars) || !IsCleanText(text)) return 0;
    RegistryValue* v = FindOrAdd(key, name);
    if (!v) return 0;
    v->isText = 1;
    std::snprintf(v->text, sizeof v->text, "%s", text);
    return 1;
}

int RegistryStore::Load(const char* path) {
    Clear();
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return -1;
    // The longest line Save writes: a full name, '=', and a quoted text whose every character is escaped.
    char line[kRegistryNameChars + 2 * kRegistryTextChars + 8];
    char key[kRegistryKeyChars] = "";
    int lineNumber = 0;
    bool ended = false;
    const char* problem = nullptr;
    for (int c = std::getc(f); !problem && c != EOF; c = std::getc(f)) {
        ++lineNumber;
        size_t len = 0;
        for (; c != EOF && c != '\n'; c = std::getc(f)) {
            if (c == 0) problem = "NUL byte";
            else if (len + 1 >= sizeof line) problem = "line too long";
            if (problem) break;
            line[len++] = char(c);
        }
        if (problem) break;
        line[len] = 0;
        if (len && line[len - 1] == '\r') line[--len] = 0;
        if (ended) { problem = "text after the end line"; break; }
        if (len == 0) continue;
        if (line[0] == ';') {
            if (std::strcmp(line, "; end") == 0) ended = true;
            continue;
        }
        if (line[0] == '[') {
            if (line[len - 1] != ']' || len - 2 >= size_t(kRegistryKeyChars) || len < 3) { problem = "bad key line"; break; }
            std::memcpy(key, line + 1, len - 2);
            key[len - 2] = 0;
            continue;
        }
        char* eq = std::strchr(line, '=');
        RegistryValue parsed;
        std::memset(&parsed, 0, sizeof parsed);
        if (!key[0] || !eq) { problem = "value outside a key"; break; }
        *eq = 0;
        if (!ParseValue(eq + 1, &parsed)) { problem = "bad value"; break; }
        RegistryValue* v = FindOrAdd(key, line);
        if (!v) { problem = "bad or too many names"; break; }
        v->isText = parsed.isText;
        v->dword = parsed.dword;
        std::memcpy(v->text, parsed.text, sizeof v->text);
    }
    if (!problem && std::ferror(f)) problem = "read error";
    std::fclose(f);
    if (!problem && !ended) problem = "file is incomplete";
    if (problem) {
        ConsolePrint("Settings file %s is damaged (%s at line %d): using defaults\n", path, problem, lineNumber);
        Clear();
        return 0;
    }
    return 1;
}

int RegistryStore::Save(const char* path) const {
    if (!path) return 0;
    std::string text = "; Qentara settings\n";
    char line[kRegistryNameChars + 32];
    // Keys in the order of their first value.
    for (int i = 0; i < m_count; ++i) {
        bool seen = false;
        for (int j = 0; j < i && !seen; ++j) seen = strcasecmp(m_values[j].key, m_values[i].key) == 0;
        if (seen) continue;
        text += '[';
        text += m_values[i].key;
        text += "]\n";
        for (int j = i; j < m_count; ++j) {
            const RegistryValue& v = m_values[j];
            if (strcasecmp(v.key, m_values[i].key) != 0) continue;
            if (!v.isText) {
                std::snprintf(line, sizeof line, "%s=dword:%08x\n", v.name, v.dword);
                text += line;
                continue;
            }
            text += v.name;
            text += "=\"";
            for (const char* c = v.text; *c; ++c) {
                if (*c == '\\' || *c == '"') text += '\\';
                text += *c;
            }
            text += "\"\n";
        }
    }
    text += "; end\n";
    if (!WriteHostFileAtomic(path, text.data(), text.size())) {
        ConsolePrint("Cannot write settings file %s\n", path);
        return 0;
    }
    return 1;
}

const char* RegistryFilePath() {
    static std::string path;
    std::string folder;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') folder = config;
    else folder = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/.config";
    folder += "/qentara";
    MakeHostFolders(folder.c_str());
    path = folder + "/registry.txt";
    return path.c_str();
}

// --- Start-up settings ------------------------------------------------------------------------

namespace {

struct StartupField {
    const char* name;
    int32_t StartupSettings::*field;
    int32_t defaultValue, minimum, maximum;
};

const StartupField kStartupFields[] = {
    {"REQW", &StartupSettings::REQW, 1280, 320, 16384},
    {"REQH", &StartupSettings::REQH, 960, 200, 16384},
    {"REQBPP", &StartupSettings::REQBPP, 32, 16, 32},
    {"REFRESHRATE", &StartupSettings::REFRESHRATE, 60, 0, 1000},
    {"FULLSCREEN", &StartupSettings::FULLSCREEN, 0, 0, 1},
    {"VSYNC", &StartupSettings::VSYNC, 1, 0, 1},
    {"MULTISAMPLE", &StartupSettings::MULTISAMPLE, 0, 0, 16},
    {"ANTIALIASING", &StartupSettings::ANTIALIASING, 1, 0, 3},
    {"ANISOTROPY", &StartupSettings::ANISOTROPY, 4, 0, 16},
    {"SHADOWS", &StartupSettings::SHADOWS, 2, 0, 4},
    {"CHARACTERSHADOW", &StartupSettings::CHARACTERSHADOW, 2, 0, 4},
    {"AMBIENTOCC", &StartupSettings::AMBIENTOCC, 1, 0, 1},
    {"DEPTHOFFIELD", &StartupSettings::DEPTHOFFIELD, 1, 0, 1},
    {"DETAILLEVEL", &StartupSettings::DETAILLEVEL, 2, 0, 4},
    {"HIRESTEXTURES", &StartupSettings::HIRESTEXTURES, 0, 0, 1},
    {"PARTICLEQUALITY", &StartupSettings::PARTICLEQUALITY, 1, 0, 2},
    {"WATERDETAIL", &StartupSettings::WATERDETAIL, 2, 0, 2},
    {"AUDIODEVICE", &StartupSettings::AUDIODEVICE, -1, -1, 255},
    {"LANGUAGE", &StartupSettings::LANGUAGE, 0, 0, 7},
    {"INDEX", &StartupSettings::INDEX, 0, 0, 1023},
    {"GAMMA", &StartupSettings::GAMMA, 100, 10, 400},
    {"BRIGHTNESS", &StartupSettings::BRIGHTNESS, 50, 0, 100},
};

} // namespace

StartupSettings DefaultStartupSettings() {
    StartupSettings s;
    std::memset(&s, 0, sizeof s);
    for (const StartupField& f : kStartupFields) s.*f.field = f.defaultValue;
    s.CHECKSUM = StartupChecksum(s);
    return s;
}

uint32_t StartupChecksum(const StartupSettings& s) {
    uint32_t sum = 0;
    for (const StartupField& f : kStartupFields) sum = ((sum << 5) | (sum >> 27)) ^ uint32_t(s.*f.field);
    return sum;
}

int ReadStartupSettings(const RegistryStore& store, StartupSettings* out) {
    if (!out) return 0;
    StartupSettings s = DefaultStartupSettings();
    bool any = false;
    for (const StartupField& f : kStartupFields) {
        uint32_t v;
        if (store.GetDword(kRegistryStartupKey, f.name, &v) != 1) continue;
        any = true;
        int32_t value = int32_t(v);
        if (value < f.minimum || value > f.maximum) {
            ConsolePrint("Setting %s = %d is out of range: using %d\n", f.name, value, f.defaultValue);
            value = f.defaultValue;
        }
        s.*f.field = value;
    }
    uint32_t stored;
    if (any && store.GetDword(kRegistryStartupKey, "CHECKSUM", &stored) == 1) {
        // The checksum covers the values as stored, before range repairs.
        StartupSettings raw = DefaultStartupSettings();
        for (const StartupField& f : kStartupFields) {
            uint32_t v;
            if (store.GetDword(kRegistryStartupKey, f.name, &v) == 1) raw.*f.field = int32_t(v);
        }
        if (StartupChecksum(raw) != stored) {
            ConsolePrint("Settings checksum does not match: using the default settings\n");
            *out = DefaultStartupSettings();
            return 0;
        }
    }
    s.CHECKSUM = StartupChecksum(s);
    *out = s;
    return 1;
}

void WriteStartupSettings(RegistryStore& store, const StartupSettings& s) {
    for (const StartupField& f : kStartupFields) store.SetDword(kRegistryStartupKey, f.name, uint32_t(s.*f.field));
    store.SetDword(kRegistryStartupKey, "CHECKSUM", StartupChecksum(s));
}

int32_t g_RenderDevice = kRenderDeviceOpenGL;

int32_t ReadRenderDeviceSetting(const RegistryStore& store) {
    uint32_t v = 0;
    if (store.GetDword(kRegistryStartupKey, "RENDERDEVICE", &v) != 1) return kRenderDeviceOpenGL;
    if (v > uint32_t(kRenderDeviceNone)) {
        ConsolePrint("Setting RENDERDEVICE = %u is out of range: using %d\n", v, kRenderDeviceOpenGL);
        return kRenderDeviceOpenGL;
    }
    return int32_t(v);
}

void WriteRenderDeviceSetting(RegistryStore& store, int32_t device) {
    store.SetDword(kRegistryStartupKey, "RENDERDEVICE", uint32_t(device));
}

int32_t g_DeferredLighting = 1;

int32_t ReadDeferredLightingSetting(const RegistryStore& store) {
    uint32_t v = 0;
    if (store.GetDword(kRegistryStartupKey, "DEFERREDLIGHTING", &v) != 1) return 1;
    if (v > 1) {
        ConsolePrint("Setting DEFERREDLIGHTING = %u is out of range: using 1\n", v);
        return 1;
    }
    return int32_t(v);
}

void WriteDeferredLightingSetting(RegistryStore& store, int32_t on) {
    store.SetDword(kRegistryStartupKey, "DEFERREDLIGHTING", on ? 1u : 0u);
}

int32_t g_RenderPreset = kRenderPresetByDevice;

int32_t ReadRenderPresetSetting(const RegistryStore& store) {
    uint32_t v = 0;
    if (store.GetDword(kRegistryStartupKey, "RENDERPRESET", &v) != 1) return kRenderPresetByDevice;
    if (v > uint32_t(kRenderPresetFull)) {
        ConsolePrint("Setting RENDERPRESET = %u is out of range: the device chooses\n", v);
        return kRenderPresetByDevice;
    }
    return int32_t(v);
}

void WriteRenderPresetSetting(RegistryStore& store, int32_t preset) {
    store.SetDword(kRegistryStartupKey, "RENDERPRESET",
                   preset >= kRenderPresetByDevice && preset <= kRenderPresetFull ? uint32_t(preset) : 0u);
}

void ReadInstallSettings(const RegistryStore& store, InstallSettings* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    store.GetString(kRegistryVersionKey, "Base Path", out->basePath, kRegistryTextChars);
    store.GetString(kRegistryVersionKey, "Base Data Path", out->baseDataPath, kRegistryTextChars);
    store.GetString(kRegistryVersionKey, "Base Media Path", out->baseMediaPath, kRegistryTextChars);
    store.GetString(kRegistryVersionKey, "Base Commentry Path", out->baseCommentryPath, kRegistryTextChars);
    store.GetString(kRegistryProductKey, "InstallDir", out->installDir, kRegistryTextChars);
    store.GetString(kRegistryProductKey, "Servername", out->serverName, kRegistryTextChars);
    store.GetString(kRegistryProductKey, "Name", out->name, kRegistryTextChars);
}

void WriteInstallSettings(RegistryStore& store, const InstallSettings& s) {
    store.SetString(kRegistryVersionKey, "Base Path", s.basePath);
    store.SetString(kRegistryVersionKey, "Base Data Path", s.baseDataPath);
    store.SetString(kRegistryVersionKey, "Base Media Path", s.baseMediaPath);
    store.SetString(kRegistryVersionKey, "Base Commentry Path", s.baseCommentryPath);
    store.SetString(kRegistryProductKey, "InstallDir", s.installDir);
    store.SetString(kRegistryProductKey, "Servername", s.serverName);
    store.SetString(kRegistryProductKey, "Name", s.name);
}
