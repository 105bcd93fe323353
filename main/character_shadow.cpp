#include "main/character_shadow.h"

#include <algorithm>
#include <cmath>

#include "app/core/console_handler.h"
#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "models/instances/model_transforms.h"
#include "render/lighting/dir_shadows.h"
#include "world/map.h"

namespace {

// The light camera's offset from the character's centre (x, y, z) and the degrees added to its field of view (w);
// the size factor and addend of the character's width (x, y) and, when w is non-zero, an orthographic map that
// wide.
KSLConsoleV4 g_Dir0("qenta.dir0", 60.0f, 0.0f, -200.0f, -12.0f);
KSLConsoleV4 g_Dir1("qenta.dir1", 4.0f, 0.0f, 0.0f, 0.0f);

KLDSM_ShadowNode* g_node = nullptr;

void MakeShadowNode(void*) {
    if (!g_node) g_node = AddDirShadow();
}

// The player character's shadow: her models (and the model of the content she holds, listed twice) are the casters,
// the light camera looks at her centre from "qenta.dir0" away, its view wide enough for her size.
void UpdateCharacterDirShadow(const GameFrameContext&, void*) {
    ClearDirShadowCasters();
    const CharacterController* c = GetPlayerCharacterController();
    if (!g_node) return;
    const std::vector<int32_t>* models = c ? &c->BoundPartModels() : nullptr;
    Vec4 centre, lo, hi;
    if (!models || models->empty() || !GetModelInstanceCentre(centre, ModelInstanceHandle(models->front()), 1) ||
        !GetModelInstanceBounds(ModelInstanceHandle(models->front()), hi, lo)) {
        g_node->enabled = 0;
        return;
    }
    g_node->enabled = 1;
    for (int32_t h : *models) AddDirShadowCaster(uint32_t(h));
    CActorManager* actors = GetActorManager();
    const CActor* player = actors ? actors->GetPlayer() : nullptr;
    ZWMap* map = GetLiveMap();
    const ZWContent* held = player && map && player->contentIndex >= 0 ? map->GetContent(player->contentIndex) : nullptr;
    if (held && held->modelInstance) {
        AddDirShadowCaster(held->modelInstance);
        AddDirShadowCaster(held->modelInstance);
    }
    const float* d0 = g_Dir0.value;
    const float* d1 = g_Dir1.value;
    g_node->target = Vec4{centre.x, centre.y, centre.z, 1.0f};
    g_node->eye = Vec4{centre.x + d0[0], centre.y + d0[1], centre.z + d0[2], 1.0f};
    const float size = std::max(hi.x - lo.x, hi.y - lo.y) * d1[0] + d1[1];
    const float height = std::max(hi.z - lo.z, 1.0f);
    if (d1[3] != 0.0f) {
        SetDirShadowOrthographic(g_node, size, size);
        return;
    }
    g_node->orthographic = 0;
    const float degrees = std::atan2(size, height) * 57.295776f + d0[3];
    SetDirShadowPerspective(g_node, std::clamp(degrees, 1.0f, 170.0f) * 0.017453292f);
}

}  // namespace

int InstallCharacterShadow() {
    RegisterGameFlowStep(kStepsGameInit, MakeShadowNode, nullptr);
    return RegisterGamePhaseHook(kPhaseUpdate9, UpdateCharacterDirShadow, nullptr);
}
