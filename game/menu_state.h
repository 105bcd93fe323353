#pragma once
// The menus' share of the game flow: the full-screen main menu switch and the attract mode, the save
// store's answers, the option storage (the options kept as values of the settings store under their own
// key, loaded back by a request the game update serves), the unlocked acts and the act to load, and the
// game-wide switches the menus flip (invincibility, the first-time challenge). Main thread.
#include <cstdint>

class RegistryStore;

struct GameFlowMenuFields {
    int32_t fullScreenMenu;  // the full-screen main menu switch
    float fadeTime, targetTime;
    int32_t noBackground;
    int32_t instant;
    int32_t attractMode;
    int32_t loadGame;  // a saved game can be loaded from the menu
};
extern GameFlowMenuFields GameFlowMenu;

// How much the full-screen main menu covers the game frame behind it, 0 to 1: 0 while the switch is off; while
// it is on, 1 - fade time / target time as the fade time runs down (1 at once with the instant flag, and for a
// time that is not above 0). The front end advances it once per update and draws its backdrop by it (none with
// the no-background flag); the switch goes off when the menu leaves for play.
float FullScreenMenuCover();
float UpdateFullScreenMenu(float seconds);
void EndFullScreenMenu();

// Written when the platform's save store reports back.
struct SaveStoreState {
    int32_t requestPending;
    int32_t saveAvailable;  // a saved game was reported
};
extern SaveStoreState SaveStore;

enum : int32_t { kOptionsLoadIdle = 0, kOptionsLoadRequested = 1, kOptionsLoadReading = 2, kOptionsLoadComplete = 6 };

struct OptionStorageState {
    int32_t profileStore;  // the store can hold the options (always on this platform)
    int32_t loadState;     // kOptionsLoad*
    int32_t displayCalibrated;
    uint32_t unlockedActs;  // one bit per sub-act; bit 0 is act 1
    int32_t signedIn;
    int32_t userIndex;
};
extern OptionStorageState OptionStorage;

// The actors' invincibility switch (the damage code reads it) and the challenge room's first unlock.
extern int32_t InvincibleSwitch;
extern int32_t FirstTimeChallengeUnlocked;

// When bit (useSubAct ? subAct mod 32 : 0) of the unlocked acts is set: the flag is kept and the act to load
// becomes act + subAct * 0.1 (1, flag cleared, outside 1..3.3). A negative sub-act is no act: nothing
// changes. 1 when selected.
int SelectActToLoad(int32_t useSubAct, int32_t subAct, int32_t act);
// Bit (subAct mod 32) with the flag, bit 0 without; false for a negative sub-act.
bool IsActSubActUnlocked(int32_t subAct, bool useSubAct);

// The settings store key the options live under.
constexpr const char* kOptionsRegistryKey = "SOFTWARE\\Velloran\\Qentara\\OPTIONS";

// The option image: the game and display options, the pointer and mouse settings and the unlocked acts as
// they stand.
struct ProfileOptionImage {
    int32_t invertY[2], vibration, waypoints, subtitles;
    float brightness, contrast;
    float deadZoneX, deadZoneY, mouseSensitivity;
    uint32_t unlockedActs;
};
namespace ProfileOptions {
// The settings file the options are kept in; empty (the default) keeps them nowhere.
void SetStorePath(const char* path);
const char* StorePath();
// Nonzero when the image was built.
int Build(ProfileOptionImage* out);
// Puts the image into the settings file (its other keys kept); 1 when written.
int Write(const ProfileOptionImage& image);
// The stored image; 0 when the file or the key holds none (out untouched).
int Read(ProfileOptionImage* out);
// Makes the image the options in force (values out of range keep the current ones).
void Apply(const ProfileOptionImage& image);
// The image as the console reports it: "subtitles on, vibration on, y-axis inverted off, brightness 0.50,
// contrast 0.50" (the sliders' values).
void Describe(const ProfileOptionImage& image, char* out, int size);
}  // namespace ProfileOptions

// The option load requested from the menu: read and applied, then complete. Once per game update.
void UpdateOptionStorage();
// Start values (game initialisation).
void ResetMenuState();
