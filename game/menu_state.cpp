#include "game/menu_state.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/console.h"
#include "app/input.h"
#include "app/registry.h"
#include "game/game_flow.h"

GameFlowMenuFields GameFlowMenu = {};
SaveStoreState SaveStore = {};
OptionStorageState OptionStorage = {1, kOptionsLoadIdle, 1, 1u, 0, 0};
int32_t InvincibleSwitch = 0;
int32_t FirstTimeChallengeUnlocked = 0;

namespace {

std::string s_storePath;

bool IsUnit(float v) { return v >= 0.0f && v <= 1.0f; }

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Names of the values under the options key, in image order.
constexpr const char* kNames[] = {"InvertY0",   "InvertY1",  "Vibration", "Waypoints",        "Subtitles", "Brightness",
                                  "Contrast",   "DeadZoneX", "DeadZoneY", "MouseSensitivity", "UnlockedActs"};

}  // namespace

float FullScreenMenuCover() {
    const GameFlowMenuFields& m = GameFlowMenu;
    if (!m.fullScreenMenu) return 0.0f;
    if (m.instant || !(m.fadeTime > 0.0f) || !(m.targetTime > 0.0f)) return 1.0f;
    const float cover = 1.0f - m.fadeTime / m.targetTime;  // a fade time kept above a shorter new target: 0
    return cover > 0.0f ? cover : 0.0f;
}

float UpdateFullScreenMenu(float seconds) {
    GameFlowMenuFields& m = GameFlowMenu;
    if (m.fullScreenMenu && !m.instant && m.fadeTime > 0.0f && seconds > 0.0f)
        m.fadeTime = m.fadeTime > seconds ? m.fadeTime - seconds : 0.0f;
    return FullScreenMenuCover();
}

void EndFullScreenMenu() {
    GameFlowMenu.fullScreenMenu = 0;
    GameFlowMenu.instant = 0;
    GameFlowMenu.noBackground = 0;
}

bool IsActSubActUnlocked(int32_t subAct, bool useSubAct) {
    if (useSubAct && subAct < 0) return false;
    const int bit = useSubAct ? subAct % 32 : 0;
    return (OptionStorage.unlockedActs >> bit) & 1u;
}

int SelectActToLoad(int32_t useSubAct, int32_t subAct, int32_t act) {
    if (!IsActSubActUnlocked(subAct, useSubAct != 0)) return 0;
    GameStartRequest.useSubAct = useSubAct ? 1 : 0;
    float value = float(act) + float(subAct) * 0.1f;
    if (!(value >= 1.0f && value <= 3.3f + 1e-4f)) {
        value = 1.0f;
        GameStartRequest.useSubAct = 0;
    }
    GameStartRequest.actToLoad = value;
    return 1;
}

namespace ProfileOptions {

void SetStorePath(const char* path) { s_storePath = path ? path : ""; }
const char* StorePath() { return s_storePath.c_str(); }

int Build(ProfileOptionImage* out) {
    if (!out) return 0;
    const InputPointerAndMouseSettings& input = InputPointerAndMouseState;
    *out = {{GameOptions.invertY[0], GameOptions.invertY[1]},
            GameOptions.vibration,
            GameOptions.waypoints,
            GameOptions.subtitles,
            GameOptions.brightness,
            GameOptions.contrast,
            input.deadZoneX,
            input.deadZoneY,
            input.mouseSensitivity[0],
            OptionStorage.unlockedActs};
    return 1;
}

int Write(const ProfileOptionImage& image) {
    if (s_storePath.empty()) return 0;
    RegistryStore store;
    if (store.Load(s_storePath.c_str()) == 0) return 0;  // damaged: the user's other settings are not overwritten
    const uint32_t values[] = {uint32_t(image.invertY[0]),    uint32_t(image.invertY[1]), uint32_t(image.vibration),
                               uint32_t(image.waypoints),     uint32_t(image.subtitles),  FloatBits(image.brightness),
                               FloatBits(image.contrast),     FloatBits(image.deadZoneX), FloatBits(image.deadZoneY),
                               FloatBits(image.mouseSensitivity), image.unlockedActs};
    for (int i = 0; i < int(sizeof values / sizeof *values); ++i)
        if (!store.SetDword(kOptionsRegistryKey, kNames[i], values[i])) return 0;
    return store.Save(s_storePath.c_str());
}

int Read(ProfileOptionImage* out) {
    if (!out || s_storePath.empty()) return 0;
    RegistryStore store;
    if (store.Load(s_storePath.c_str()) != 1) return 0;
    uint32_t v[sizeof kNames / sizeof *kNames];
    for (int i = 0; i < int(sizeof kNames / sizeof *kNames); ++i)
        if (store.GetDword(kOptionsRegistryKey, kNames[i], &v[i]) != 1) return 0;
    *out = {{int32_t(v[0]), int32_t(v[1])}, int32_t(v[2]), int32_t(v[3]), int32_t(v[4]), BitsFloat(v[5]),
            BitsFloat(v[6]), BitsFloat(v[7]), BitsFloat(v[8]), BitsFloat(v[9]), v[10]};
    return 1;
}

void Apply(const ProfileOptionImage& image) {
    for (int s = 0; s < 2; ++s) GameOptions.invertY[s] = image.invertY[s] ? 1 : 0;
    GameOptions.invertLook = GameOptions.invertY[0];
    GameOptions.vibration = image.vibration ? 1 : 0;
    InputVibrationEnable = GameOptions.vibration;
    GameOptions.waypoints = image.waypoints ? 1 : 0;
    GameOptions.subtitles = image.subtitles ? 1 : 0;
    // Brightness is kept as slider - 0.5, contrast as slider + 0.5.
    if (IsUnit(image.brightness + 0.5f)) GameOptions.brightness = image.brightness;
    if (IsUnit(image.contrast - 0.5f)) GameOptions.contrast = image.contrast;
    GameOptions.displayChanged = 1;
    InputPointerAndMouseSettings& input = InputPointerAndMouseState;
    if (image.deadZoneX >= 0.1f && image.deadZoneX <= 0.9f) input.deadZoneX = image.deadZoneX;
    if (image.deadZoneY >= 0.1f && image.deadZoneY <= 0.9f) input.deadZoneY = image.deadZoneY;
    if (image.mouseSensitivity >= 0.5f && image.mouseSensitivity <= 5.0f)
        input.mouseSensitivity[0] = input.mouseSensitivity[1] = image.mouseSensitivity;
    OptionStorage.unlockedActs = image.unlockedActs | 1u;  // act 1 is always open
}

void Describe(const ProfileOptionImage& image, char* out, int size) {
    if (!out || size <= 0) return;
    auto onOff = [](int32_t v) { return v ? "on" : "off"; };
    std::snprintf(out, size_t(size), "subtitles %s, vibration %s, y-axis inverted %s, brightness %.2f, contrast %.2f",
                  onOff(image.subtitles), onOff(image.vibration), onOff(image.invertY[0]),
                  double(image.brightness + 0.5f), double(image.contrast - 0.5f));
}

}  // namespace ProfileOptions

void UpdateOptionStorage() {
    if (OptionStorage.loadState == kOptionsLoadRequested) {
        OptionStorage.loadState = kOptionsLoadReading;
        return;  // the read is served on the next update, as the store answers
    }
    if (OptionStorage.loadState != kOptionsLoadReading) return;
    ProfileOptionImage image;
    if (ProfileOptions::Read(&image)) {
        ProfileOptions::Apply(image);
        ProfileOptions::Build(&image);  // as applied: values out of range were kept
        char text[160];
        ProfileOptions::Describe(image, text, sizeof text);
        ConsolePrint("Options: loaded from the settings file (%s)\n", text);
    } else {
        ConsolePrint("Options: none in the settings file; the options in force are kept\n");
    }
    OptionStorage.loadState = kOptionsLoadComplete;
}

void ResetMenuState() {
    GameFlowMenu = {};
    OptionStorage.loadState = kOptionsLoadIdle;
    InvincibleSwitch = 0;
}
