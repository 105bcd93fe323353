#include "ai/ai_controller_table.h"

#include <new>

#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/gun_turret.h"

namespace {

AIControllerTable s_controllers;

CAIController* NewControllerOfKind(int32_t kind) {
    switch (kind) {
    case ObjectType_PlayerController: return new (std::nothrow) CPlayerController;
    case ObjectType_CindralAI: return new (std::nothrow) CCindralAIController;
    case ObjectType_PassengerAI: return new (std::nothrow) CPassengerAIController;
    case ObjectType_IncidentalAI: return new (std::nothrow) CIncidentalAIController;
    case ObjectType_EngineerAI: return new (std::nothrow) CEngineerAIController;
    case ObjectType_PyraAI:
    case ObjectType_PyraHeadAI:
        return g_AIClassFactory.newController ? g_AIClassFactory.newController(kind) : nullptr;
    case ObjectType_ConstructionBotAI: return new (std::nothrow) CConstructionBotAIController;
    case ObjectType_GunTurretAI: return new (std::nothrow) CGunTurretAIController;
    default: return nullptr;
    }
}

}  // namespace

AIControllerTable& GetControllerTable() { return s_controllers; }

CAIController* CreateController(int32_t kind) {
    int slot = 0;
    while (slot < kControllerTableSize && s_controllers.entries[slot]) ++slot;
    if (slot == kControllerTableSize) return nullptr;
    CAIController* c = NewControllerOfKind(kind);
    if (!c) return nullptr;
    s_controllers.entries[slot] = c;
    ++s_controllers.count;
    c->Init();
    c->m_eKind = kind;
    return c;
}

int32_t ControllerKindOfActorType(int32_t actorType) {
    switch (actorType) {
    case ActorType_Player: return ObjectType_PlayerController;
    case ActorType_Cindral: return ObjectType_CindralAI;
    case ActorType_Passenger: return ObjectType_PassengerAI;
    case ActorType_Incidental: return ObjectType_IncidentalAI;
    case ActorType_Engineer: return ObjectType_EngineerAI;
    case ActorType_Pyra: return ObjectType_PyraAI;
    case ActorType_ConstructionBot: return ObjectType_ConstructionBotAI;
    case ActorType_GunTurret: return ObjectType_GunTurretAI;
    case ActorType_PyraHead: return ObjectType_PyraHeadAI;
    default: return -1;
    }
}

void ReleaseAllControllers() {
    for (int i = 0; i < kControllerTableSize; ++i) {
        CAIController* c = s_controllers.entries[i];
        if (!c) continue;
        c->Destroy();
        if (CActor* pawn = c->m_pPawn; pawn && pawn->m_pController == c) pawn->m_pController = nullptr;
        for (int k = i; k < kControllerTableSize; ++k)
            if (s_controllers.entries[k] == c) s_controllers.entries[k] = nullptr, --s_controllers.count;
        delete c;
    }
    s_controllers.count = 0;
}

CActor* CreateNpcActor(int32_t actorType, const char* name, int32_t npcRecord) {
    CActorManager* actors = GetActorManager();
    if (actorType == ActorType_Player || ControllerKindOfActorType(actorType) < 0 || npcRecord < 0 ||
        npcRecord >= CActorManager::kHandleCount || actors->LiveCount() >= CActorManager::kActorCount)
        return nullptr;
    CAIController* c = CreateController(ControllerKindOfActorType(actorType));
    // The record is the actor's handle: set before the table publishes the actor to its readers.
    if (c) c->m_iNpcRecord = npcRecord;
    CActor* a = c ? actors->CreateNpcActor(actorType, name, npcRecord, c) : nullptr;
    if (a) c->SetPawn(a);
    if (a) c->ReadNpcSettings(npcRecord);
    if (a) LinkGunTurret(*a);
    return a;
}
