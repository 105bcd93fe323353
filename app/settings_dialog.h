#pragma once
// The settings dialog shown before the window opens: its model (the choices and their mapping
// to the start-up settings) and the dialog itself, drawn with Dear ImGui on SDL's renderer.
#include <cstdint>

#include "app/registry.h"
#include "platform/window/window.h"

enum : int32_t {
    kDialogMaxModes = 96,
    kDialogMaxAudioDevices = 16,
    kDialogNameChars = 64,
};

struct SettingsDialogModel {
    // Display-mode entries: windowed sizes as "%d x %d", then full-screen modes as
    // "%d x %d     %dHz".
    struct Mode {
        int32_t width, height, refreshRate, fullScreen;
        char label[kDialogNameChars];
    };
    Mode modes[kDialogMaxModes];
    int32_t modeCount;
    char audioDevices[kDialogMaxAudioDevices][kDialogNameChars];   // entry 0 is "Automatic"
    int32_t audioDeviceCount;
    // Entry 0 the OpenGL device (its renderer's name), entry 1 "No output"; the index is the render device setting.
    char renderDevices[2][kDialogNameChars];

    // Selections, each an index into its list.
    int32_t language, renderDevice, audioDevice, mode, antiAliasing, shadowQuality, characterShadow,
        waterDetail, particleQuality;
    int32_t ambientOcclusion, vsync, depthOfField, hiresTextures;
    // The render option of deferred lighting (DEFERREDLIGHTING, kept beside the render device).
    int32_t deferredLighting = 1;
    // The render preset (RENDERPRESET, beside the render device): an index into kDialogRenderPresetNames.
    int32_t renderPreset = 0;

    // Builds the lists from the display's modes and the audio devices (either may be empty).
    void Init(const PlatformDisplayMode* displayModes, int displayModeCount, const char* const* audioNames,
              int audioCount);
    // Selections from stored settings; a stored size that is in no list is added as an entry.
    void FromSettings(const StartupSettings& s);
    // Writes the selections back; values the dialog does not show are kept from base.
    StartupSettings ToSettings(const StartupSettings& base) const;
    // The render device list: the OpenGL renderer's name, and the setting's entry selected.
    void SetRenderDevices(const char* openGLName, int32_t setting);
    // The largest listed size (by area) that fits a screen of width x height; 0 when none does.
    int LargestFittingSize(int width, int height, int32_t* outWidth, int32_t* outHeight) const;
};

extern const char* const kDialogLanguages[8];
extern const char* const kDialogQualityNames[5];
extern const char* const kDialogRenderPresetNames[3];
extern const char* const kDialogAntiAliasingNames[4];
extern const char* const kDialogDetailNames[3];
extern const char* const kDialogParticleNames[3];

// Shows the dialog until Start (1) or Quit or closing it (0); -1 when it cannot be shown.
int RunSettingsDialog(SettingsDialogModel& model);

// Called once per dialog frame with the frame number and the Start button's rectangle in
// window pixels (x, y, w, h); tests drive the dialog through it.
extern void (*SettingsDialogFrameHook)(int frame, const float* startRect);
// The dialog's own window while it is open, null otherwise.
void* SettingsDialogWindow();

// Without a stored display size (the first start) the window is the largest listed size that fits the screen
// it opens on, windowed; headless, or on a screen nothing fits, the defaults stay. 1 when s was changed.
int FitDefaultDisplayMode(const RegistryStore& store, StartupSettings* s);
// Fills a model from the display and s, runs the dialog and, on Start, stores the choices
// in s, g_RenderDevice and the settings file. 1 Start, 0 Quit, -1 no dialog could be shown (s untouched).
int RunStartupSettingsDialog(RegistryStore& store, const char* path, StartupSettings* s);
