#include "ai/actor_model.h"

#include "ai/actors/actor.h"
#include "ai/actors/ai_enums.h"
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
    SetModelInstancePartTint(torso, -1, t, t, t, 1);
    constexpr int32_t kMostChildren = 64;
    ModelInstanceHandle children[kMostChildren];
    const int32_t n = GetAttachedModelInstances(torso, children, kMostChildren);
    for (int32_t i = 0; i < n && i < kMostChildren; ++i) SetModelInstancePartTint(children[i], -1, t, t, t, 1);
}
