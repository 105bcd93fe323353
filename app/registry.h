#pragma once
// The settings store: registry keys and values kept in one human-readable text file under the
// user's config folder, written atomically (temporary file, then rename).
//
//   ; Qentara settings
//   [SOFTWARE\Velloran\Qentara\STARTUP]
//   REQW=dword:00000500
//   [SOFTWARE\Velloran\Qentara\1.00]
//   Base Path="data"
//   ; end
//
// The closing "; end" line tells a complete file from a truncated one.
#include <cstdint>

constexpr const char* kRegistryStartupKey = "SOFTWARE\\Velloran\\Qentara\\STARTUP";
constexpr const char* kRegistryVersionKey = "SOFTWARE\\Velloran\\Qentara\\1.00";
constexpr const char* kRegistryProductKey = "SOFTWARE\\Velloran\\Qentara";

enum : int32_t {
    kRegistryMaxValues = 96,
    kRegistryKeyChars = 64,
    kRegistryNameChars = 64,
    kRegistryTextChars = 260,
};

struct RegistryValue {
    char key[kRegistryKeyChars];
    char name[kRegistryNameChars];
    int32_t isText;
    uint32_t dword;
    char text[kRegistryTextChars];
};

class RegistryStore {
public:
    // 1 loaded; -1 no file (the store is empty); 0 damaged: reported, and the store is empty.
    int Load(const char* path);
    // 1 on success; the previous file stays intact on failure.
    int Save(const char* path) const;
    void Clear() { m_count = 0; }
    int Count() const { return m_count; }

    // 1 found, -1 missing (out untouched), 0 present with the other type.
    int GetDword(const char* key, const char* name, uint32_t* out) const;
    uint32_t GetDword(const char* key, const char* name, uint32_t defaultValue) const;
    int GetString(const char* key, const char* name, char* out, int size) const;
    // 0 when the table is full, a name is too long, or text holds a control character.
    int SetDword(const char* key, const char* name, uint32_t value);
    int SetString(const char* key, const char* name, const char* text);

private:
    const RegistryValue* Find(const char* key, const char* name) const;
    RegistryValue* FindOrAdd(const char* key, const char* name);

    RegistryValue m_values[kRegistryMaxValues];
    int32_t m_count = 0;
};

// "$XDG_CONFIG_HOME/qentara/registry.txt" (or ~/.config/...); the folder is made when missing.
const char* RegistryFilePath();

// The settings dialog's choices, all 4-byte values of the STARTUP key.
struct StartupSettings {
    int32_t REQW, REQH, REQBPP, REFRESHRATE, FULLSCREEN, VSYNC, MULTISAMPLE, ANTIALIASING, ANISOTROPY,
        SHADOWS, CHARACTERSHADOW, AMBIENTOCC, DEPTHOFFIELD, DETAILLEVEL, HIRESTEXTURES, PARTICLEQUALITY,
        WATERDETAIL, AUDIODEVICE, LANGUAGE, INDEX, GAMMA, BRIGHTNESS;
    uint32_t CHECKSUM;
};

StartupSettings DefaultStartupSettings();
// Rotate-left-by-5 xor over the other values in their listed order.
uint32_t StartupChecksum(const StartupSettings& s);
// Missing values keep their defaults; 0 when the stored CHECKSUM does not match (reported; all
// defaults), 1 otherwise. Values out of range are reported and replaced by their defaults.
int ReadStartupSettings(const RegistryStore& store, StartupSettings* out);
void WriteStartupSettings(RegistryStore& store, const StartupSettings& s);

// The render device the settings dialog chose: RENDERDEVICE under the STARTUP key, kept beside the checksummed
// choices (stored files without it stay valid). 0 the OpenGL device, 1 no output (the null device).
constexpr int32_t kRenderDeviceOpenGL = 0, kRenderDeviceNone = 1;
// The stored device, kRenderDeviceOpenGL when absent or out of range.
int32_t ReadRenderDeviceSetting(const RegistryStore& store);
void WriteRenderDeviceSetting(RegistryStore& store, int32_t device);
extern int32_t g_RenderDevice;
// The render option DEFERREDLIGHTING under the STARTUP key beside the render device: 1 (the default, also when
// absent or out of range) lights the main view by deferred lights, 0 draws it with the simple list.
int32_t ReadDeferredLightingSetting(const RegistryStore& store);
void WriteDeferredLightingSetting(RegistryStore& store, int32_t on);
extern int32_t g_DeferredLighting;
// The render preset RENDERPRESET under the STARTUP key beside the render device: 0 chosen by the device (the low
// preset on a software rasteriser, else the full one; also when absent or out of range), 1 the low preset (the scene
// at a fraction of the window, the costliest screen effects off), 2 the full preset.
constexpr int32_t kRenderPresetByDevice = 0, kRenderPresetLow = 1, kRenderPresetFull = 2;
int32_t ReadRenderPresetSetting(const RegistryStore& store);
void WriteRenderPresetSetting(RegistryStore& store, int32_t preset);
extern int32_t g_RenderPreset;

// Paths and product values of the other two keys.
struct InstallSettings {
    char basePath[kRegistryTextChars];
    char baseDataPath[kRegistryTextChars];
    char baseMediaPath[kRegistryTextChars];
    char baseCommentryPath[kRegistryTextChars];
    char installDir[kRegistryTextChars];
    char serverName[kRegistryTextChars];
    char name[kRegistryTextChars];
};
void ReadInstallSettings(const RegistryStore& store, InstallSettings* out);
void WriteInstallSettings(RegistryStore& store, const InstallSettings& s);

// The choices in force for this run, and the names other subsystems read.
extern StartupSettings g_StartupSettings;
inline int32_t& LanguageSetting = g_StartupSettings.LANGUAGE;
inline int32_t& HIRESTEXTURES = g_StartupSettings.HIRESTEXTURES;
inline int32_t& PARTICLEQUALITY = g_StartupSettings.PARTICLEQUALITY;
inline int32_t& AUDIODEVICE = g_StartupSettings.AUDIODEVICE;
inline int32_t& CHARACTERSHADOW = g_StartupSettings.CHARACTERSHADOW;
inline int32_t& SHADOWS = g_StartupSettings.SHADOWS;
extern InstallSettings g_InstallSettings;
