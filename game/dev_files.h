#pragma once
// The developer files: "GameSetup.cfg" (section "__Setup__" flags), "codeVersion.txt",
// "dataVersion.txt" and "zwStartup.txt", all read through the engine file layer.
#include <cstdint>

extern int32_t g_bDisableMainMenu;
extern int32_t g_bDisableSplash;
extern int32_t g_bUseEasyObjectives;
extern int32_t g_bInvertYAxis;
extern int32_t g_bDontReduceCharacters;
extern int32_t g_bUseAnimatedNormalMaps;
extern int32_t g_bEnableSecurityOverride;
extern int32_t g_bEnableFullZEPT;
extern int32_t g_bCaptureMenuImage;
extern int32_t g_bCaptureBuild;

constexpr uint32_t kSetupFlagCaptureMenuImage = 0x10;
// One bit per flag set in the file; bit 0x10 is "g_bCaptureMenuImage".
extern uint32_t SetupFlagsWord;
uint32_t ReadSetupFlags();

// Parses setup text: "[section]" lines, and "name = value" (or "name value") lines in the
// section "__Setup__" with an integer or true/false value; ';', '#' and "//" start comments.
// Returns the number of flags set; unknown names are reported.
int ParseGameSetupText(const char* text, uint32_t size);
// Reads "GameSetup.cfg": the flags set, -1 when the file is missing.
int LoadGameSetupFile();
void ResetSetupFlags();

// "v" and up to four bytes of "dataVersion.txt" in place of "XXXX"; read once.
const char* GetDataVersionText();
// First line of "codeVersion.txt" (at most 63 characters), "" when missing; read once.
const char* GetCodeVersionText();
void ResetVersionTexts();

// The main-menu camera: position (w = 1234.5 until taken from the map), direction, field of view.
struct MainMenuCameraRecord {
    float position[4];
    float direction[4];
    float fov;
};
extern MainMenuCameraRecord MainMenuCamera;
// Its values before the developer file's (a place outside the demo's act).
extern const MainMenuCameraRecord kMainMenuCameraStartUp;
constexpr float kMainMenuCameraUnset = 1234.5f;
// How many "Cam:" words the developer file gave (0 to 7); play stays in the free camera with the six of a view.
extern int32_t StartupCameraWords;
extern int32_t StartupMapNumber;
extern uint32_t StartupDisplayWords[7];

// Scans "Map:%d\nCam:%x x7\nDisplay:%x x6 %d"; each camera word scanned replaces that value
// bit for bit. Returns the fields scanned.
int ParseStartupText(const char* text, uint32_t size);
// Reads "zwStartup.txt" when present and not empty (the main-menu camera from its start-up values first), then
// marks the camera position unset.
int LoadStartupFile();

// True while "g_bInvertYAxis" is on and no script override is set.
extern int32_t InvertYAxisScriptOverride;
bool IsInvertYAxisForced();
