// What the NPC outlines ask of the characters and the player: the characters of the regions the camera's view saw,
// whether one is dead, whether its body still holds loot, the player's water-powers mode and the powers' target
// model (which the reflection's candidate list asks for too).
#include "ai/actors/actor.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/ai_enums.h"
#include "main/player_services.h"
#include "player/player_record.h"
#include "render/lighting/game/game_pre_render.h"
#include "render/lighting/game/npc_outlines.h"
#include "water/water_power_game.h"
#include "world/streaming/region_visuals.h"

namespace {

bool OutlinedType(int32_t type) {
    return type == ActorType_Cindral || type == ActorType_Security || type == ActorType_Engineer;
}

// No record of a character body keeps an outline word, so none is strong but through the console's override.
void CollectCharacters(void (*add)(int32_t model, const void* actor, int32_t outlineWord)) {
    int32_t regions[64];
    const int n = GetRegionsSeen(regions, 64);
    for (int r = 0; r < n; ++r) {
        const RegionActorList* list = GetRegionActorList(regions[r]);
        for (int i = 0; list && i < list->count; ++i) {
            const CActor* a = list->actors[i];
            if (!a || !OutlinedType(a->m_eType) || !a->GetCharacter() || int32_t(a->modelHandle) <= 0) continue;
            add(int32_t(a->modelHandle), a, 0);
        }
    }
}

int IsDead(const void* actor) { return static_cast<const CActor*>(actor)->IsDead() ? 1 : 0; }

int HasUsableLoot(const void* actor) {
    const CActor* a = static_cast<const CActor*>(actor);
    return !a->m_bLooted && a->CountUsableInventory() > 0 ? 1 : 0;
}

int WaterPowersMode() { return (g_Player.modeFlags & kModeWaterPowers) ? 1 : 0; }

}  // namespace

void InstallNpcOutlineServices() {
    NpcOutlineServices& s = g_NpcOutlineServices;
    s.collectCharacters = CollectCharacters;
    s.isDead = IsDead;
    s.hasUsableLoot = HasUsableLoot;
    s.waterPowersMode = WaterPowersMode;
    s.waterPowerTargetModel = GetWaterPowerTargetModel;
    g_GamePreRenderServices.waterPowerTargetModel = GetWaterPowerTargetModel;
}
