#include "main/character_shadow.h"

#include <algorithm>
#include <cmath>

#include "app/core/console_handler.h"
#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "render/lighting/dir_shadows.h"
#include "world/map.h"

namespace {

// The shadow view's eye offset from the centre of the player's box (x, y, z; z down, so negative is above) and the
// degrees added to its view angle (w); the factor and addend of the box's larger horizontal half extent that give
// the view's radius (x, y) and, when w is non-zero, an orthographic view that wide and high.
KSLConsoleV4 g_Dir0("qenta.dir0", 60.0f, 0.0f, -200.0f, -12.0f);
KSLConsoleV4 g_Dir1("qenta.dir1", 4.0f, 0.0f, 0.0f, 0.0f);

KLDSM_ShadowNode* g_node = nullptr;

void MakeShadowNode(void*) {
    if (!g_node) g_node = AddDirShadow();
}

// The player character's shadow: her models (and the model of the content she holds, listed twice) are the casters,
// the light camera looks at the centre of her actor's box from "qenta.dir0" away.
void UpdateCharacterDirShadow(const GameFrameContext&, void*) {
    ClearDirShadowCasters();
    const CharacterController* c = GetPlayerCharacterController();
    if (!g_node) return;
    CActorManager* actors = GetActorManager();
    const CActor* player = actors ? actors->GetPlayer() : nullptr;
    const std::vector<int32_t>* models = c ? &c->BoundPartModels() : nullptr;
    Vec3 centre, half;
    if (!player || !models || models->empty() || !player->GetVectorPairIfSet(centre, half)) {
        g_node->enabled = 0;
        return;
    }
    g_node->enabled = 1;
    for (int32_t h : *models) AddDirShadowCaster(uint32_t(h));
    ZWMap* map = GetLiveMap();
    const ZWContent* held = map && player->contentIndex >= 0 ? map->GetContent(player->contentIndex) : nullptr;
    if (held && held->modelInstance) {
        AddDirShadowCaster(held->modelInstance);
        AddDirShadowCaster(held->modelInstance);
    }
    PlacePlayerShadowView(*g_node, centre, half, g_Dir0.value, g_Dir1.value);
}

}  // namespace

void PlacePlayerShadowView(KLDSM_ShadowNode& node, const Vec3& centre, const Vec3& half, const float d0[4],
                           const float d1[4]) {
    node.target = Vec4{centre.x, centre.y, centre.z, centre.w};
    node.eye = Vec4{centre.x + d0[0], centre.y + d0[1], centre.z + d0[2], 0.0f};
    const float r = std::max(half.x, half.y) * d1[0] + d1[1];
    // With the eye above (d0.z < 0) the angle is negative and handed on so: the projection then turns the map half a
    // turn, and the apply pass reads it through the same matrix. Only 0 / 0 has no angle: the last one stays.
    const float angle = std::atan(r / d0[2]) + d0[3] * 0.017453292f;
    if (std::isfinite(angle))
        SetDirShadowPerspective(&node, angle);
    else
        node.orthographic = 0;
    if (d1[3] != 0.0f) SetDirShadowOrthographic(&node, r, r);
}

int InstallCharacterShadow() {
    RegisterGameFlowStep(kStepsGameInit, MakeShadowNode, nullptr);
    return RegisterGamePhaseHook(kPhaseUpdate9, UpdateCharacterDirShadow, nullptr);
}
