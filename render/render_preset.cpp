#include "render/render_preset.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/core/console.h"
#include "render/renderer_init.h"
#include "render/scene_targets.h"

namespace {

bool g_lowPreset = false;
std::string g_presetDevice;

}  // namespace

bool IsSoftwareRasteriser(const char* rendererName) {
    if (!rendererName) return false;
    for (const char* word : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (std::strstr(rendererName, word)) return true;
    return false;
}

float LowPresetSceneScale(const char* value) {
    if (!value || !*value) return kLowPresetSceneScale;
    char* end = nullptr;
    const float v = std::strtof(value, &end);
    if (*end != '\0' || !(v >= 0.1f && v <= 1.0f)) {
        ConsolePrint("QENTARA_SCENE_SCALE = \"%s\" is not a scale from 0.1 to 1: using %.2f\n", value,
                     double(kLowPresetSceneScale));
        return kLowPresetSceneScale;
    }
    return v;
}

bool LowPresetChosen(int32_t setting, const char* rendererName) {
    if (setting == kRenderPresetLow) return true;
    if (setting == kRenderPresetFull) return false;
    return IsSoftwareRasteriser(rendererName);
}

void ApplyLowPreset(StartupSettings* settings) {
    if (!settings) return;
    settings->ANTIALIASING = 0;
    settings->DEPTHOFFIELD = 0;
    settings->AMBIENTOCC = 0;
    settings->CHARACTERSHADOW = 0;
}

bool ChooseRenderPreset(int32_t setting) {
    GfxAdapterIdentifier id;
    const char* name = "";
    if (RendererSystem && RendererSystem->GetAdapterIdentifier(0, 0, &id) == kGfxOk) name = id.description;
    g_presetDevice = name;
    g_lowPreset = LowPresetChosen(setting, name);
    SceneRenderScale = g_lowPreset ? LowPresetSceneScale(std::getenv("QENTARA_SCENE_SCALE")) : 1.0f;
    if (g_lowPreset) ApplyLowPreset(&g_StartupSettings);
    return g_lowPreset;
}

void PrintRenderPreset() {
    if (!g_lowPreset) return;
    const char* why = g_RenderPreset == kRenderPresetLow ? "chosen in the settings" : "the device rasterises in software";
    ConsolePrint("Render preset low (%s: %s): the scene drawn at %u x %u and scaled up to %u x %u; edge "
                 "anti-aliasing, depth of field, ambient occlusion and the directional shadows off; the water's "
                 "splash map at a quarter size, its reflection at half size and without its point "
                 "lights; the point lights' shadow maps at half size; the main view's omni lights shaded at half the scene's "
                 "size\n",
                 why, g_presetDevice.c_str(), SceneTargetWidth(), SceneTargetHeight(), CurrentRendererSettings.width,
                 CurrentRendererSettings.height);
}
