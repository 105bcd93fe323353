#include "models/scenes/game_scenes.h"

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "game/game_flow.h"
#include "models/drawing/model_flares.h"
#include "models/files/model_loading.h"
#include "models/instances/model_parts.h"
#include "models/scenes/scene_files.h"
#include "render/services/occluders.h"
#include "render/services/scene_emitters.h"
#include "render/texture_table.h"

#include <vector>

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

int32_t RegisterSceneOccluder(const uint8_t* record, size_t size) {
    SceneLoadPlacement placement;
    placement.scale = g_fModelLoadScale * (g_ModelCentimetreSwitch ? 100.0f : 1.0f);
    placement.offset = MakeVec3(g_ModelLoadOffset.x, g_ModelLoadOffset.y, g_ModelLoadOffset.z);
    return CreateOccluder(record, size, placement);
}

void InstallSceneParticleServices() {
    // Scene particle systems are the renderer's scene emitters: the description is the emitter's parameter block,
    // with the loaded texture's handle stored at its offset 4.
    GetSceneServices().registerParticleSystem = [](int32_t texture, const uint8_t* description, size_t size, float,
                                                   int32_t previous, uint32_t tag) {
        if (size < kSceneEmitterBlockSize) return int32_t(0);
        std::vector<uint8_t> block(description, description + size);
        StoreLE32(block.data() + 4, uint32_t(texture));
        const int32_t id = CreateSceneEmitter(block.data(), block.size());
        if (!id) return int32_t(0);
        if (previous) SetSceneEmitterNext(previous, id);
        SetSceneEmitterGroup(id, tag);
        return id;
    };
    GetSceneServices().attachParticleSystem = [](int32_t system, ModelInstanceHandle handle, const Vec4& position,
                                                 const Vec4& a, const Vec4& b, const Vec4& c, uint32_t value) {
        const Vec4 axes[3] = {a, b, c};
        SetSceneEmitterTransform(position, axes, system, uint32_t(handle), value);
    };
    GetSceneServices().destroyParticleSystem = [](int32_t system) { ReleaseSceneEmitter(system); };
}

int InstallSceneHooks() {
    GetSceneServices().registerOccluder = RegisterSceneOccluder;
    // Scene flares become flare points of their model.
    GetSceneServices().attachFlarePoint = [](ModelInstanceHandle handle, const Vec4& position, const Vec4& colour,
                                             float size, const uint32_t words[3], float value, uint32_t textureKey) {
        return AttachModelFlarePoint(handle, colour, position, size, KLTextureManager::FindByKey(textureKey), words,
                                     value);
    };
    InstallSceneParticleServices();
    int ok = RegisterGameFlowStep(kStepsGameInit, OnGameInit, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, OnGameShutdown, nullptr);
    return ok;
}
