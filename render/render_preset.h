#pragma once
// The render presets: the full one, and the low one for a device that rasterises in software (the scene drawn at
// half the window's size each way and stretched up, the edge anti-aliasing, the depth of field, the ambient
// occlusion and the directional shadows off, the water's splash map and reflection and the point lights' shadow
// maps at half size, the water's reflection lit without its point lights, the main view's omni lights shaded at
// half the scene's size each way; the HUD and the front end stay at the window's size).
#include <cstdint>

#include "app/registry.h"

constexpr float kLowPresetSceneScale = 0.5f;

// The low preset's scale: a developer's QENTARA_SCENE_SCALE value from 0.1 to 1 (a number and nothing else), else
// kLowPresetSceneScale.
float LowPresetSceneScale(const char* value);

// A renderer name of Mesa's software rasterisers ("llvmpipe", "softpipe", "swrast", "Software Rasterizer").
bool IsSoftwareRasteriser(const char* rendererName);
// The RENDERPRESET setting with the device's renderer name: true for the low preset.
bool LowPresetChosen(int32_t setting, const char* rendererName);
// The settings of this run the low preset turns off (not stored).
void ApplyLowPreset(StartupSettings* settings);
// Chooses the preset for the adapter the renderer is about to start on, sets the scene's scale and, for the low
// preset, this run's settings; true for the low preset. The start-up line follows once the renderer runs.
bool ChooseRenderPreset(int32_t setting);
void PrintRenderPreset();
