#include "models/scenes/game_scenes.h"

#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "game/game_flow.h"
#include "models/drawing/model_flares.h"
#include "models/files/model_loading.h"
#include "models/instances/model_parts.h"
#include "models/scenes/scene_files.h"
#include "render/services/occluders.h"
#include "render/texture_table.h"

namespace {

void OnGameInit(void*) {
    if (!EngineFileExists(kHudScene)) return;
    SceneRecord* scene = nullptr;
    if (!NgfSceneLoader(kHudScene, &scene)) {
        ConsolePrint("Scene: %s did not load\n", kHudScene);
        return;
    }
    // The HUD's models are the front end's to show; until it does they stay out of the world's frame.
    for (ModelInstanceHandle handle : scene->models) SetModelInstanceHidden(handle, 1);
    ConsolePrint("Scene: %s - %d models, %d textures, %zu string tables, %zu fonts, %zu sounds\n", scene->name,
                 scene->modelCount, scene->textureCount, scene->strings.size(), scene->fonts.size(),
                 scene->sounds.size());
}

void OnGameShutdown(void*) { ResetSceneTable(); }

}  // namespace

int InstallSceneHooks() {
    // Scene occluders go to the renderer's occluder table, placed with the model load scale.
    GetSceneServices().registerOccluder = [](const uint8_t* record, size_t size) {
        SceneLoadPlacement placement;
        placement.scale = g_fModelLoadScale;
        return CreateOccluder(record, size, placement);
    };
    // Scene flares become flare points of their model.
    GetSceneServices().attachFlarePoint = [](ModelInstanceHandle handle, const Vec4& position, const Vec4& colour,
                                             float size, const uint32_t words[3], float value, uint32_t textureKey) {
        return AttachModelFlarePoint(handle, colour, position, size, KLTextureManager::FindByKey(textureKey), words,
                                     value);
    };
    int ok = RegisterGameFlowStep(kStepsGameInit, OnGameInit, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, OnGameShutdown, nullptr);
    return ok;
}
