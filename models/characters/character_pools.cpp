#include <cstring>

#include "app/core/console.h"
#include "character/character_controller.h"
#include "character/character_groups.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "ai/los_cache.h"
#include "models/characters/character_effects.h"
#include "models/characters/character_loading.h"

const PoolFileSet kPoolFileSets[kPoolKinds] = {
    {0, 1, "havokbehaviour\\marra_m", "Qenta_Main.hkx", "characters\\Marra06_Skeleton.hkx", "characters\\Marra06_Ragdoll.hkx", 1, 0, {}},
    {1, 8, "havokbehaviour\\Terrorist_SG", "Terrorist", "characters\\Terrorist_Ragdoll_v02.hkx", "characters\\Terrorist_Ragdoll_v02.hkx", 1, 2, {}},
    {2, 8, "havokbehaviour\\Terrorist_SG", "Terrorist_Dead", "characters\\Terrorist_Ragdoll_v02.hkx", "characters\\Terrorist_Ragdoll_v02.hkx", 0, 2, {}},
    {3, 1, "havokbehaviour\\PYRA", "BehaviorGraph00.hkx", "characters\\PYRA_Ragdoll.hkx", "characters\\PYRA_Ragdoll.hkx", 0, 3, {0.0f, 0.0f, -10.0f, 0.0f}},
    {4, 1, "havokbehaviour\\robot", "robot.hkx", "characters\\Robot_Ragdoll_XB.hkx", "characters\\Robot_Ragdoll_XB.hkx", 0, 4, {}},
    {5, 1, "havokbehaviour\\marra_m", "Qenta_Main.hkx", "characters\\Marra06_Skeleton.hkx", "characters\\Marra06_Ragdoll.hkx", 1, 0, {}},
    {6, 5, "havokbehaviour\\cs_passenger_m", "CS_Passenger_M_Dead", "characters\\passenger_m_cutscene.hkx", "characters\\passenger_m_cutscene.hkx", 0, 9, {}},
    {7, 5, "havokbehaviour\\cs_passenger_f", "CS_Passenger_F_Dead", "characters\\passenger_f_cutscene.hkx", "characters\\passenger_f_cutscene.hkx", 0, 10, {}},
    {8, 0, "havokbehaviour\\cassine", "cassine", "characters\\cassine_ragdoll.hkx", "characters\\cassine_ragdoll.hkx", 0, 5, {}},
    {9, 1, "havokbehaviour\\pobbin", "pobbin", "characters\\pobbin_ragdoll.hkx", "characters\\pobbin_ragdoll.hkx", 0, 6, {}},
    {10, 1, "havokbehaviour\\chief_quillfort", "chief_behaviour", "characters\\quillfort_ragdoll.hkx", "characters\\quillfort_ragdoll.hkx", 0, 7, {}},
    {11, 1, "havokbehaviour\\PYRAHead", "PYRAHEad.hkx", "characters\\PYRAHead_Ragdoll.hkx", "characters\\PYRAHead_Ragdoll.hkx", 0, 8, {0.0f, 0.0f, -10.0f, 0.0f}},
    {12, 5, "havokbehaviour\\cs_passenger_m", "cs_passenger_m", "characters\\passenger_m_cutscene.hkx", "characters\\passenger_m_cutscene.hkx", 0, 9, {}},
    {13, 5, "havokbehaviour\\cs_passenger_f", "cs_passenger_f", "characters\\passenger_f_cutscene.hkx", "characters\\passenger_f_cutscene.hkx", 0, 10, {}},
};

namespace {

// The body and facial animation folders by animation pool slot (null: none).
struct AnimationPoolFolders {
    int32_t slot;
    const char* body;
    const char* facial;
};
const AnimationPoolFolders kAnimationPools[] = {
    {0, "havokbehaviour\\animationpool\\marra_dovra", "havokbehaviour\\animationpool\\marra_dovra_facial"},
    {2, "havokbehaviour\\animationpool\\cindr_eng_shotgun", nullptr},
    {3, "havokbehaviour\\animationpool\\pyra", nullptr},
    {4, "havokbehaviour\\animationpool\\robot", nullptr},
    {5, "havokbehaviour\\animationpool\\cassine", nullptr},
    {6, "havokbehaviour\\animationpool\\pobbin", "havokbehaviour\\animationpool\\Pobbin_Facial"},
    {7, "havokbehaviour\\animationpool\\chief_quillfort", "havokbehaviour\\animationpool\\chief_quillfort_facial"},
    {8, "havokbehaviour\\animationpool\\PYRAHead", nullptr},
    {9, "havokbehaviour\\animationpool\\CS_Passenger_M", nullptr},
    {10, "havokbehaviour\\animationpool\\CS_Passenger_F", nullptr},
};

// The order the pools are built in, and the order a reset returns them.
constexpr int32_t kBuildOrder[] = {1, 2, 6, 7, 3, 11, 4, 5, 8, 9, 10, 12, 13};
constexpr int32_t kResetOrder[] = {1, 2, 7, 6, 3, 11, 4, 5, 8, 9, 10, 12, 13};

CharacterController* MakeMember(CharacterLoader& loader, int32_t kind) {
    if (!g_CharacterLoaderServices.createCharacter) return nullptr;
    CharacterController* c = g_CharacterLoaderServices.createCharacter(kPoolFileSets[kind], loader.nextCharacterId++);
    if (c && g_CharacterLoaderServices.characterSetUp && !g_CharacterLoaderServices.characterSetUp(c)) {
        if (g_CharacterLoaderServices.destroyCharacter) g_CharacterLoaderServices.destroyCharacter(c);
        return nullptr;
    }
    return c;
}

}  // namespace

int32_t GetDeadPoolKind(int32_t kind) {
    switch (kind) {
    case 1: return 2;
    case 12: return 6;
    case 13: return 7;
    default: return kNoPool;
    }
}

PoolMember* FindPoolMember(CharacterLoader& loader, const CharacterController* c) {
    if (!c) return nullptr;
    for (int32_t k = 0; k < kPoolKinds; ++k)
        for (int32_t i = 0; i < loader.poolSizes[k]; ++i)
            if (loader.pools[k][i].character == c) return &loader.pools[k][i];
    return nullptr;
}

int32_t GetCharacterPoolKind(int32_t npc) {
    const CharacterLoader& loader = GetCharacterLoader();
    if (!loader.map) return kNoPool;
    CActorManager* actors = GetActorManager();
    const CActor* a = actors ? actors->GetActor(npc) : nullptr;
    const NpcGroupActor of = a ? NpcGroupActorOf(*a) : NpcGroupActor{};
    return NpcCharacterGroup(loader.map->m_npcs, npc, a ? &of : nullptr);
}

int BuildCharacterPools(CharacterLoader& loader) {
    if (loader.poolsBuilt) {
        if (g_CharacterLoaderServices.clearSoundListeners) g_CharacterLoaderServices.clearSoundListeners();
        CharacterController* player = loader.pools[0][0].character;
        if (player && g_CharacterLoaderServices.installSoundListeners) g_CharacterLoaderServices.installSoundListeners(player);
        for (int32_t kind : kResetOrder)
            for (int32_t i = 0; i < loader.poolSizes[kind]; ++i) {
                PoolMember& m = loader.pools[kind][i];
                if (!m.character) continue;
                if (g_CharacterLoaderServices.startRagdoll) g_CharacterLoaderServices.startRagdoll(m.character);
                // Back in its pool no actor drives it, whether or not its last actor handed it back.
                m.character->actor = CharacterActorRecord{};
                m.ragdoll = 1;
                m.inUse = 0;
                m.owner = -1;
                if (g_CharacterLoaderServices.installSoundListeners) g_CharacterLoaderServices.installSoundListeners(m.character);
            }
        return 1;
    }
    for (int32_t k = 0; k < kPoolKinds; ++k) loader.poolSizes[k] = kPoolFileSets[k].size;
    for (const AnimationPoolFolders& f : kAnimationPools) {
        if (!g_CharacterLoaderServices.setAnimationPoolFolder) break;
        g_CharacterLoaderServices.setAnimationPoolFolder(f.body, f.slot, 0);
        if (f.facial) g_CharacterLoaderServices.setAnimationPoolFolder(f.facial, f.slot, 1);
    }
    ReadCutsceneClipLists();
    if (g_CharacterLoaderServices.setUpCharacterData) g_CharacterLoaderServices.setUpCharacterData();
    std::memset(static_cast<void*>(loader.pools), 0, sizeof loader.pools);
    for (auto& pool : loader.pools)
        for (PoolMember& m : pool) m.owner = -1;
    ClearCharacterGroups();
    CharacterController* player = loader.pools[0][0].character = MakeMember(loader, 0);
    SetCharacterGroupMember(0, 0, player);
    if (!player) {
        ConsolePrint("Characters: the player's behaviour character did not load: no pools\n");
        return 0;
    }
    loader.pools[0][0].inUse = 1;
    if (g_CharacterLoaderServices.setPlayerCharacter) g_CharacterLoaderServices.setPlayerCharacter(player);
    if (g_CharacterLoaderServices.installSoundListeners) g_CharacterLoaderServices.installSoundListeners(player);
    int32_t made = 1;
    for (int32_t kind : kBuildOrder) {
        for (int32_t i = 0; i < loader.poolSizes[kind]; ++i) {
            CharacterController* c = MakeMember(loader, kind);
            if (!c) {
                ConsolePrint("Characters: pool %d member %d did not load (\"%s\\%s\"): the pools are not built\n", kind,
                             i, kPoolFileSets[kind].folder, kPoolFileSets[kind].behaviour);
                return 0;
            }
            PoolMember& m = loader.pools[kind][i];
            m.character = c;
            SetCharacterGroupMember(kind, i, c);
            m.owner = -1;
            m.ragdoll = 1;
            if (g_CharacterLoaderServices.installSoundListeners) g_CharacterLoaderServices.installSoundListeners(c);
            ++made;
        }
    }
    if (g_CharacterLoaderServices.createCoverPhantoms) g_CharacterLoaderServices.createCoverPhantoms();
    loader.poolsBuilt = 1;
    ConsolePrint("Characters: %d behaviour characters pooled\n", made);
    return 1;
}

void ResetCharacterLoading(CharacterLoader& loader) {
    loader.loaded.Clear();
    for (auto& list : loader.variantTextures) list.Clear();
    if (loader.poolsBuilt) BuildCharacterPools(loader);
}

void BindCharacterModels(CharacterLoader& loader, int row) {
    auto* c = reinterpret_cast<CharacterController*>(LoadedWord(loader, row, kLoadedCharacterColumn));
    if (!c || !g_CharacterLoaderServices.bindModel) return;
    for (int s = 0; s < kCharacterPartSlots; ++s)
        if (const int32_t h = int32_t(LoadedWord(loader, row, 1 + s))) g_CharacterLoaderServices.bindModel(c, h);
}

void UnbindCharacterModels(CharacterLoader& loader, int row) {
    auto* c = reinterpret_cast<CharacterController*>(LoadedWord(loader, row, kLoadedCharacterColumn));
    if (!c || !g_CharacterLoaderServices.unbindModel) return;
    for (int s = 0; s < kCharacterPartSlots; ++s)
        if (const int32_t h = int32_t(LoadedWord(loader, row, 1 + s))) g_CharacterLoaderServices.unbindModel(c, h);
}

CharacterController* AttachPooledCharacter(CharacterLoader& loader, CActor* actor) {
    if (!loader.poolsBuilt || !actor || !actor->m_pController || !actor->m_pController->stateRecord) return nullptr;
    const int32_t npc = actor->m_pController->m_iNpcRecord;
    if (!IsCharacterNpcRecord(npc) && !actor->viewCheck) return nullptr;
    const int32_t kind = GetCharacterPoolKind(npc);
    const int row = FindLoadedCharacterRow(npc);
    if (row < 0 || kind < 0 || kind >= kPoolKinds) return nullptr;
    const Vec3 position = actor->m_vPosition, facing = actor->m_vFacing;
    PoolMember* member = nullptr;
    for (int32_t i = 0; i < loader.poolSizes[kind] && !member; ++i) {
        PoolMember& m = loader.pools[kind][i];
        if (m.character && (!m.inUse || m.owner == npc)) member = &m;
    }
    if (!member) {
        loader.poolExhausted = 1;
        return nullptr;
    }
    CharacterController* c = member->character;
    // The effects that followed the body it was before stay where they are.
    if (member->owner != npc) MoveCharacterEffectTrackers(c, nullptr);
    SetLoadedWord(loader, row, kLoadedCharacterColumn, reinterpret_cast<ParallelTableWord>(c));
    actor->m_pController->SetCharacter(c);
    c->ownerNumber = actor->handle;  // the owner its animation events and state changes name
    QueueCharacterStepAdd(actor);
    actor->m_pController->npcValue[0] = actor->m_pController->npcValue[1] = int32_t(NpcRecordWord(loader, npc, kNpcHoldFlagWord));
    if (g_CharacterLoaderServices.stopRagdoll) g_CharacterLoaderServices.stopRagdoll(c);
    member->ragdoll = 0;
    member->owner = npc;
    // A dead body that lay in its ragdoll when its last character left lies down in that pose again.
    if (!actor->ResetCharacterAtPose() && g_CharacterLoaderServices.placeCharacter)
        g_CharacterLoaderServices.placeCharacter(c, position, facing);
    BindCharacterModels(loader, row);
    if (g_CharacterLoaderServices.setUpActorBody) g_CharacterLoaderServices.setUpActorBody(actor);
    if (g_CharacterLoaderServices.applyStartSettings) g_CharacterLoaderServices.applyStartSettings(c, actor->startRequest.flag, actor->startRequest.value);
    if (actor->startRequest.pending && actor->startRequest.name[0] == '_')
        GetActorManager()->AddPendingRequest(actor->m_iId, c->FindEventId(actor->startRequest.name), actor->startRequest.name);
    loader.poolExhausted = 0;
    member->inUse = 1;
    GetRaycastCache().RequestTrack(actor);
    ConsolePrint("Characters: NPC %u attached (pool %d)\n", NpcRecordWord(loader, npc, 0), kind);
    return c;
}

void DetachPooledCharacter(CharacterLoader& loader, CActor* actor) {
    if (!loader.poolsBuilt || !actor || !actor->m_pController || !actor->m_pController->m_pCharacter) return;
    const int32_t npc = actor->m_pController->m_iNpcRecord;
    const int row = FindLoadedCharacterRow(npc);
    if (row < 0) return;
    CharacterController* c = actor->m_pController->m_pCharacter;
    actor->StoreRagdollPose();
    UnbindCharacterModels(loader, row);
    if (g_CharacterLoaderServices.removeConstraints) g_CharacterLoaderServices.removeConstraints(c);
    if (g_CharacterLoaderServices.startRagdoll) g_CharacterLoaderServices.startRagdoll(c);
    if (g_CharacterLoaderServices.clearRequests) g_CharacterLoaderServices.clearRequests(c);
    if (g_CharacterLoaderServices.applyStartSettings) g_CharacterLoaderServices.applyStartSettings(c, 0, 0);
    if (PoolMember* m = FindPoolMember(loader, c)) {
        m->ragdoll = 1;
        m->owner = -1;
        m->inUse = 0;
    }
    SetLoadedWord(loader, row, kLoadedCharacterColumn, 0);
    QueueCharacterStepRemove(actor);
    // Out of the line-of-sight cache before the body goes back to its pool: no pair job reads it afterwards.
    GetRaycastCache().UntrackNow(actor);
    actor->m_pController->SetCharacter(nullptr);
}

int FreePoolCharacterOfKind(CharacterLoader& loader, int32_t kind) {
    if (kind < 0 || kind >= kNoPool) return 0;
    const int32_t size = loader.poolSizes[kind];
    if (size <= 0) return 0;
    for (int32_t i = 0; i < size; ++i)
        if (loader.pools[kind][i].character && !loader.pools[kind][i].inUse) return 1;
    CActor* longest = nullptr;
    for (int32_t i = 0; i < size; ++i) {
        CActor* a = GetActorManager()->GetActor(loader.pools[kind][i].owner);
        if (!a || !(a->timeUnseen > 0.0f) || a->CountUsableInventory() != 0) continue;
        if (!longest || a->timeUnseen > longest->timeUnseen) longest = a;
    }
    if (!longest) return 0;
    DetachPooledCharacter(loader, longest);
    return 1;
}
