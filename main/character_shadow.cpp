#include "main/character_shadow.h"

#include "game/game_flow.h"
#include "game/game_update.h"
#include "models/instances/model_transforms.h"
#include "render/lighting/dir_shadows.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kFigureUid = 2004;
// The light camera stands 1200 above the figure (up is -z), leaning a little towards -x and -y so that its
// up direction is not its line of sight; the map covers 400 x 400 around the figure.
constexpr float kLightHeight = 1200.0f, kLightLean = 150.0f, kMapExtent = 400.0f;

KLDSM_ShadowNode* g_node = nullptr;

void MakeShadowNode(void*) {
    if (g_node) return;
    g_node = AddDirShadow();
    if (g_node) SetDirShadowOrthographic(g_node, kMapExtent, kMapExtent);
}

void FollowFigure(const GameFrameContext&, void*) {
    ClearDirShadowCasters();
    ZWMap* map = GetLiveMap();
    if (!g_node || !map) return;
    const int figure = map->FindIndexByUid(kUidContent, kFigureUid);
    const ZWContent* content = figure >= 0 ? map->GetContent(figure) : nullptr;
    Vec4 at = {};
    if (!content || !content->modelInstance || !GetModelInstancePosition(ModelInstanceHandle(content->modelInstance), at)) {
        g_node->enabled = 0;
        return;
    }
    g_node->enabled = 1;
    g_node->target = at;
    g_node->eye = {at.x - kLightLean, at.y - kLightLean, at.z - kLightHeight, 1.0f};
    AddDirShadowCaster(content->modelInstance);
}

}  // namespace

int InstallCharacterShadow() {
    RegisterGameFlowStep(kStepsGameInit, MakeShadowNode, nullptr);
    return RegisterGamePhaseHook(kPhaseUpdate9, FollowFigure, nullptr);
}
