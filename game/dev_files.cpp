#include "game/dev_files.h"

#include "app/core/console.h"
#include "app/core/file_layer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int32_t g_bDisableMainMenu = 0;
int32_t g_bDisableSplash = 0;
int32_t g_bUseEasyObjectives = 0;
int32_t g_bInvertYAxis = 0;
int32_t g_bDontReduceCharacters = 0;
int32_t g_bUseAnimatedNormalMaps = 0;
int32_t g_bEnableSecurityOverride = 0;
int32_t g_bEnableFullZEPT = 0;
int32_t g_bCaptureMenuImage = 0;
int32_t g_bCaptureBuild = 0;
uint32_t SetupFlagsWord = 0;

const MainMenuCameraRecord kMainMenuCameraStartUp = {
    {-6003.3008f, -59572.984f, 9996.914f, 0.0f}, {-0.57789826f, 0.78784287f, -0.2129256f, 0.0f}, 45.0f};
MainMenuCameraRecord MainMenuCamera = kMainMenuCameraStartUp;
int32_t StartupCameraWords = 0;
int32_t StartupMapNumber = 0;
uint32_t StartupDisplayWords[7] = {};
int32_t InvertYAxisScriptOverride = 0;

namespace {

struct SetupFlagEntry {
    const char* name;
    int32_t* value;
    uint32_t bit;
};

const SetupFlagEntry kSetupFlags[] = {
    {"g_bDisableMainMenu", &g_bDisableMainMenu, 0x01},
    {"g_bDisableSplash", &g_bDisableSplash, 0x02},
    {"g_bUseEasyObjectives", &g_bUseEasyObjectives, 0x04},
    {"g_bInvertYAxis", &g_bInvertYAxis, 0x08},
    {"g_bCaptureMenuImage", &g_bCaptureMenuImage, kSetupFlagCaptureMenuImage},
    {"g_bDontReduceCharacters", &g_bDontReduceCharacters, 0x20},
    {"g_bUseAnimatedNormalMaps", &g_bUseAnimatedNormalMaps, 0x40},
    {"g_bEnableSecurityOverride", &g_bEnableSecurityOverride, 0x80},
    {"g_bEnableFullZEPT", &g_bEnableFullZEPT, 0x100},
    {"g_bCaptureBuild", &g_bCaptureBuild, 0x200},
};

constexpr uint32_t kMaxDeveloperFileSize = 1024 * 1024;

// Reads a developer file whole through the file layer; false when missing or empty.
bool ReadDeveloperFile(const char* name, std::string& out) {
    out.clear();
    uint32_t size = EngineFileOpen(name);
    if (size == 0) return false;
    if (size > kMaxDeveloperFileSize) {
        EngineFileClose();
        ConsolePrint("%s is too large (%u bytes); ignored\n", name, unsigned(size));
        return false;
    }
    out.resize(size);
    uint32_t got = EngineFileRead(&out[0], size);
    EngineFileClose();
    out.resize(got);
    return got > 0;
}

bool ParseFlagValue(const char* s, int32_t* out) {
    if (strcasecmp(s, "true") == 0 || strcasecmp(s, "yes") == 0 || strcasecmp(s, "on") == 0) { *out = 1; return true; }
    if (strcasecmp(s, "false") == 0 || strcasecmp(s, "no") == 0 || strcasecmp(s, "off") == 0) { *out = 0; return true; }
    char* end = nullptr;
    long v = strtol(s, &end, 0);
    if (end == s || *end != 0) return false;
    *out = int32_t(v);
    return true;
}

char s_dataVersion[8] = "";
char s_codeVersion[64] = "";
bool s_dataVersionRead = false;
bool s_codeVersionRead = false;

}  // namespace

void ResetSetupFlags() {
    for (const SetupFlagEntry& e : kSetupFlags) *e.value = 0;
    SetupFlagsWord = 0;
}

uint32_t ReadSetupFlags() { return SetupFlagsWord; }

int ParseGameSetupText(const char* text, uint32_t size) {
    if (!text) return 0;
    std::string all(text, size);
    bool inSetup = false;
    int set = 0;
    size_t pos = 0;
    int lineNumber = 0;
    while (pos <= all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        for (const char* c : {";", "#", "//"}) {
            size_t k = line.find(c);
            if (k != std::string::npos) line.resize(k);
        }
        size_t b = line.find_first_not_of(" \t\r");
        if (b == std::string::npos) continue;
        size_t e = line.find_last_not_of(" \t\r");
        line = line.substr(b, e - b + 1);
        if (line[0] == '[') {
            size_t close = line.find(']');
            if (close == std::string::npos)
                ConsolePrint("GameSetup.cfg line %d: section header \"%s\" has no ']'; its lines are ignored\n",
                             lineNumber, line.c_str());
            inSetup = close != std::string::npos && line.substr(1, close - 1) == "__Setup__";
            continue;
        }
        if (!inSetup) continue;
        size_t split = line.find_first_of(" \t=");
        std::string name = line.substr(0, split);
        std::string value = split == std::string::npos ? std::string("1") : line.substr(split);
        size_t vb = value.find_first_not_of(" \t=");
        value = vb == std::string::npos ? std::string("1") : value.substr(vb);
        const SetupFlagEntry* entry = nullptr;
        for (const SetupFlagEntry& f : kSetupFlags)
            if (name == f.name) entry = &f;
        int32_t v = 0;
        if (!entry) {
            ConsolePrint("GameSetup.cfg line %d: unknown flag %s\n", lineNumber, name.c_str());
            continue;
        }
        if (!ParseFlagValue(value.c_str(), &v)) {
            ConsolePrint("GameSetup.cfg line %d: bad value for %s\n", lineNumber, name.c_str());
            continue;
        }
        *entry->value = v;
        if (v) SetupFlagsWord |= entry->bit;
        else SetupFlagsWord &= ~entry->bit;
        ++set;
    }
    return set;
}

int LoadGameSetupFile() {
    std::string text;
    if (!ReadDeveloperFile("GameSetup.cfg", text)) return -1;
    return ParseGameSetupText(text.data(), uint32_t(text.size()));
}

const char* GetDataVersionText() {
    if (!s_dataVersionRead) {
        s_dataVersionRead = true;
        memcpy(s_dataVersion, "vXXXX", 6);
        std::string text;
        if (ReadDeveloperFile("dataVersion.txt", text))
            for (size_t i = 0; i < 4 && i < text.size(); ++i) s_dataVersion[1 + i] = text[i];
    }
    return s_dataVersion;
}

const char* GetCodeVersionText() {
    if (!s_codeVersionRead) {
        s_codeVersionRead = true;
        s_codeVersion[0] = 0;
        std::string text;
        if (ReadDeveloperFile("codeVersion.txt", text)) {
            size_t end = text.find_first_of("\r\n");
            if (end != std::string::npos) text.resize(end);
            snprintf(s_codeVersion, sizeof s_codeVersion, "%s", text.c_str());
        }
    }
    return s_codeVersion;
}

void ResetVersionTexts() {
    s_dataVersionRead = false;
    s_codeVersionRead = false;
}

int ParseStartupText(const char* text, uint32_t size) {
    if (!text) return 0;
    std::string copy(text, size);  // NUL-terminated for the scan
    int32_t map = 0;
    uint32_t cam[7] = {};
    uint32_t disp[6] = {};
    int32_t dispLast = 0;
    int n = sscanf(copy.c_str(), "Map:%d\nCam:%x %x %x %x %x %x %x\nDisplay:%x %x %x %x %x %x %d", &map, &cam[0],
                   &cam[1], &cam[2], &cam[3], &cam[4], &cam[5], &cam[6], &disp[0], &disp[1], &disp[2], &disp[3],
                   &disp[4], &disp[5], &dispLast);
    if (n < 0) n = 0;
    if (n >= 1) StartupMapNumber = map;
    float* camValues[7] = {&MainMenuCamera.position[0], &MainMenuCamera.position[1], &MainMenuCamera.position[2],
                           &MainMenuCamera.direction[0], &MainMenuCamera.direction[1], &MainMenuCamera.direction[2],
                           &MainMenuCamera.fov};
    for (int i = 0; i < 7 && 1 + i < n; ++i) memcpy(camValues[i], &cam[i], 4);
    if (n > 1) StartupCameraWords = n - 1 < 7 ? n - 1 : 7;
    for (int i = 0; i < 6 && 8 + i < n; ++i) StartupDisplayWords[i] = disp[i];
    if (n >= 15) StartupDisplayWords[6] = uint32_t(dispLast);
    return n;
}

int LoadStartupFile() {
    std::string text;
    int n = 0;
    MainMenuCamera = kMainMenuCameraStartUp;
    StartupCameraWords = 0;
    if (ReadDeveloperFile("zwStartup.txt", text)) n = ParseStartupText(text.data(), uint32_t(text.size()));
    MainMenuCamera.position[3] = kMainMenuCameraUnset;
    return n;
}

bool IsInvertYAxisForced() { return g_bInvertYAxis != 0 && InvertYAxisScriptOverride == 0; }
