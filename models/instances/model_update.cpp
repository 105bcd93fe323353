#include "models/instances/model_update.h"

#include <cstdio>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "models/drawing/model_flares.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/scenes/scene_files.h"
#include "render/scene/bitmap_font.h"
#include "render/texture_table.h"

ModelCountSnapshot g_ModelCountSnapshot;
ModelUpdateCounts g_ModelUpdateCounts;

void SnapshotModelCounts() {
    ModelCountSnapshot s;
    s.instanceBound = int32_t(g_ModelInstanceTable.highWater);
    const uint32_t textureBound = KLTextureManager::HighWater();
    for (uint32_t h = 1; h <= textureBound; ++h) s.textures += KLTextureManager::IsUsable(int32_t(h)) ? 1 : 0;
    s.scenes = GetSceneCount();
    for (int32_t i = 0; i < s.scenes; ++i)
        if (const SceneRecord* scene = GetSceneByIndex(i)) s.sceneEffects += scene->effectCount;
    s.flarePoints = kModelFlareNodes - FreeModelFlareNodes();
    s.modelsSubmitted = LastFrameModelStats.submitted;
    s.modelsDrawn = LastFrameModelStats.drawn;
    g_ModelCountSnapshot = s;
}

int FormatModelCountLine(char* out, int32_t size) {
    if (!out || size <= 0) return 0;
    const ModelCountSnapshot& s = g_ModelCountSnapshot;
    const int n = std::snprintf(out, size_t(size), "models %d/%d, slots %d, textures %d, scenes %d (%d effects), flares %d",
                                s.modelsDrawn, s.modelsSubmitted, s.instanceBound, s.textures, s.scenes,
                                s.sceneEffects, s.flarePoints);
    return n < 0 ? 0 : n < size ? n : size - 1;
}

void DrawModelCountStatistics() {
    char line[160];
    if (FormatModelCountLine(line, int32_t(sizeof line)) > 0) DrawStatisticsText(line, 1);
}

void RunModelUpdateStep() {
    SnapshotModelCounts();
    g_ModelUpdateCounts.released += uint32_t(ResetModelMaterialExtensions());
    ++g_ModelUpdateCounts.updates;
}

void ReportModelUpdateCounts() {
    const ModelCountSnapshot& s = g_ModelCountSnapshot;
    ConsolePrint("Models: %u updates reset the material extensions, %u released; last counts: %d instance slots, "
                 "%d textures, %d scenes, %d flare points, %d scene effects, %d of %d models drawn\n",
                 g_ModelUpdateCounts.updates, g_ModelUpdateCounts.released, s.instanceBound, s.textures, s.scenes,
                 s.flarePoints, s.sceneEffects, s.modelsDrawn, s.modelsSubmitted);
    g_ModelUpdateCounts = {};
    g_ModelCountSnapshot = {};
}
