#include "ai/actor_model.h"

#include "ai/actors/actor.h"
#include "ai/actors/ai_enums.h"
#include "app/core/console.h"
#include "app/core/engine_locks.h"
#include "app/core/sync.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"

void ShowActorModel(CActor& actor) {
    const ModelInstanceHandle torso = ModelInstanceHandle(actor.modelHandle);
    ScopedLock frame(GlobalFrameLock);
    ModelInstanceRecord* r = GetModelInstance(torso);
    if (!r) return;
    ClearModelFlags(r, kModelFlagClone);
    if (actor.m_eType != ActorType_Cindral && actor.m_eType != ActorType_Engineer) return;
    const uint8_t t = uint8_t(kSoldierModelTint);
    // Whether the instance took the tint (its first part carries it).
    const auto tint = [t](ModelInstanceHandle h) {
        SetModelInstancePartTint(h, -1, t, t, t, 1);
        uint8_t rgb[3] = {};
        uint32_t flags = 0;
        return GetModelInstancePartTint(h, 0, rgb, &flags) == 1 && rgb[0] == t ? 1 : 0;
    };
    int32_t tinted = tint(torso);
    constexpr int32_t kMostChildren = 64;
    ModelInstanceHandle children[kMostChildren];
    const int32_t n = GetAttachedModelInstances(torso, children, kMostChildren);
    for (int32_t i = 0; i < n && i < kMostChildren; ++i) tinted += tint(children[i]);
    ConsolePrint("Characters: \"%s\" model tinted %d: %d instances\n", actor.m_szName, kSoldierModelTint, tinted);
}
