#include "models/characters/view_characters.h"

#include <algorithm>

#include "ai/actors/actor.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_enums.h"
#include "app/core/engine_locks.h"
#include "models/drawing/model_submission.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "render/lighting/game/game_render_list.h"
#include "world/streaming/region_visuals.h"

namespace {

bool NeedsNoCharacter(int32_t type) {
    return type == ActorType_Ostren || type == ActorType_Bullet || type == ActorType_Grenade ||
           type == ActorType_GunTurret;
}

// The regions the views saw (the region actor table's entries).
int SeenRegions(int32_t* out) {
    int n = 0;
    for (const QenGameView& v : g_GameViews)
        for (int32_t i = 0; i < std::clamp(v.regionCount, 0, kGameViewRegions); ++i)
            if (n < kGameViewRegions && std::find(out, out + n, v.regions[i]) == out + n) out[n++] = v.regions[i];
    return n;
}

void SubmitShown(ModelInstanceHandle handle, int32_t kind, bool viewTest) {
    if (IsModelInstanceHidden(handle)) return;
    if (viewTest && !IsModelInstanceInView(handle)) return;
    SubmitGameModel(handle, kind);
}

bool IsViewCharacter(const CActor& a, const int32_t* regions, int n) {
    if (!a.m_bActive || int32_t(a.modelHandle) <= 0 || a.m_eType == ActorType_Player) return false;
    if (!NeedsNoCharacter(a.m_eType) && !a.GetCharacter()) return false;
    return std::find(regions, regions + n, a.m_iRegion) != regions + n;
}

}  // namespace

void MarkCharacterModelsOwnPass(const int32_t* handles, int count) {
    ScopedLock frame(GlobalFrameLock);
    for (int i = 0; i < count; ++i)
        if (ModelInstanceRecord* r = handles[i] > 0 ? GetModelInstance(handles[i]) : nullptr)
            SetModelFlags(r, kModelFlagOwnPass);
}

void SubmitViewCharacters(const QenGameView& view) {
    if (!(view.viewFlags & kGameViewCharacters) || !GetActorManager()) return;
    int32_t regions[kGameViewRegions];
    const int n = SeenRegions(regions);
    for (int r = 0; r < n; ++r) {
        const RegionActorList* list = GetRegionActorList(regions[r]);
        for (int i = 0; list && i < list->count; ++i) {
            const CActor* a = list->actors[i];
            if (!a || !IsViewCharacter(*a, regions, n)) continue;
            const bool head = a->m_eType == ActorType_PyraHead;
            // The torso, then the parts its skeleton places (instances of their own).
            ModelInstanceHandle models[kMostCharacterModels];
            const int32_t count = GetCharacterModelInstances(ModelInstanceHandle(a->modelHandle), models);
            for (int32_t m = 0; m < count; ++m) SubmitShown(models[m], head ? 1 : 0, !head);
        }
    }
}
