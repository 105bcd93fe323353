#include "ai/actors/actor_manager.h"

#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/ai_clock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "app/core/console.h"
#include "app/core/hash.h"
#include "game/acts.h"
#include "game/region_lists.h"

ActorTableLockType ActorTableLock;
ActorCharacterHooks g_ActorCharacterHooks = {};
ActorFreeHook g_ActorFreeHook = nullptr;
AIClassFactory g_AIClassFactory = {};

ActorTableReadScope::ActorTableReadScope() {
    std::lock_guard<std::mutex> enter(ActorTableLock.section);
    ActorTableLock.readers.fetch_add(1);
}
ActorTableReadScope::~ActorTableReadScope() { ActorTableLock.readers.fetch_sub(1); }


float AIFrameTime = 0.0166f;
float AITime = 0.0f;
int32_t AIFramePhase = 0;
int32_t AIFrameNumber = 0;

namespace {

// Mixed with the chapter into the level's seed of the actors' random streams.
constexpr uint32_t kLevelRandomSalt = 0x51E7D2A3u;

// The writer: holds the section and waits until no reader is counted in.
struct ActorTableWriteScope {
    std::lock_guard<std::mutex> held{ActorTableLock.section};
    ActorTableWriteScope() {
        while (ActorTableLock.readers.load() != 0) std::this_thread::yield();
    }
};

bool SameNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        const unsigned char lx = x >= 'A' && x <= 'Z' ? x + 32 : x, ly = y >= 'A' && y <= 'Z' ? y + 32 : y;
        if (lx != ly) return false;
        if (!x) return true;
    }
}

CActor* NewActorOfType(int32_t type) {
    switch (type) {
    case ActorType_Player: return new (std::nothrow) CPlayerPawn;
    case ActorType_Cindral: return new (std::nothrow) CCindralPawn;
    case ActorType_Passenger: return new (std::nothrow) CPassengerPawn;
    case ActorType_Bullet: return new (std::nothrow) CBullet;
    case ActorType_Grenade: return new (std::nothrow) CGrenade;
    case ActorType_Incidental: return new (std::nothrow) CIncidentalPawn;
    case ActorType_Engineer: return new (std::nothrow) CEngineerPawn;
    case ActorType_Pyra:
    case ActorType_PyraHead: return g_AIClassFactory.newPawn ? g_AIClassFactory.newPawn(type) : nullptr;
    case ActorType_ConstructionBot: return new (std::nothrow) CConstructionBotPawn;
    case ActorType_GunTurret: return new (std::nothrow) CGunTurretPawn;
    default: return nullptr;
    }
}

}  // namespace

AIEvent* MakeAIEvent(AIEvent* out, int kind, int description, const Vec3* position, const Vec4* direction,
                     float radius, CActor* source, CActor* instigator) {
    if (!out) return nullptr;
    out->kind = kind;
    out->description = description;
    out->position = position ? *position : Vec3{};
    out->source = source;
    out->subject = nullptr;
    out->radius = radius;
    out->direction = direction ? *direction : Vec4{};
    out->instigator = instigator;
    return out;
}

void SendEventToActor(CActor* actor, const AIEvent* event) {
    if (!actor || !actor->m_pController || !event) return;
    RandomStreamScope stream(&actor->m_Random);
    actor->m_pController->OnEvent(event);
}

CActorManager::CActorManager() {
    std::memset(m_apLiveActors, 0, sizeof m_apLiveActors);
    for (auto& slot : m_apActorsByHandle) slot.store(nullptr, std::memory_order_relaxed);
    std::memset(m_aRegionChain, 0, sizeof m_aRegionChain);
    std::memset(m_aRegionHeads, 0, sizeof m_aRegionHeads);
}

CActorManager::~CActorManager() { Reset(); }

CActor* CActorManager::GetActor(int handle) {
    if (handle < 0) return nullptr;
    ActorTableReadScope read;
    if (handle < kHandleCount) return HandleSlot(handle);
    for (CActor* a : m_apLiveActors)
        if (a && a->m_pController && a->m_pController->m_iNpcRecord == handle) return a;
    return nullptr;
}

CActor* CActorManager::FindActorById(int id) {
    for (CActor* a : m_apLiveActors)
        if (a && a->m_iId == id) return a;
    return nullptr;
}

CActor* CActorManager::FindActorByName(const char* name) {
    if (!name) return nullptr;
    for (CActor* a : m_apLiveActors)
        if (a && SameNoCase(a->m_szName, name)) return a;
    return nullptr;
}

CActor* CActorManager::GetPlayer() {
    for (CActor* a : m_apLiveActors)
        if (a && a->m_eType == ActorType_Player) return a;
    return nullptr;
}

CActor* CActorManager::FindActorByCharacter(const CharacterController* character) {
    if (!character) return nullptr;
    for (CActor* a : m_apLiveActors)
        if (a && a->m_pController && a->m_pController->m_pCharacter == character) return a;
    return nullptr;
}

bool CActorManager::IsLiveActor(const CActor* actor) const { return actor && GetSlotOfActor(actor) >= 0; }

int CActorManager::GetSlotOfActor(const CActor* actor) const {
    for (int i = 0; actor && i < kActorCount; ++i)
        if (m_apLiveActors[i] == actor) return i;
    return -1;
}

int CActorManager::GetSlotOfId(int32_t id) const {
    for (int i = 0; i < kActorCount; ++i)
        if (m_apLiveActors[i] && m_apLiveActors[i]->m_iId == id) return i;
    return -1;
}

int CActorManager::FindActorByUid(uint32_t uid) const {
    for (int i = 0; uid && i < m_iLiveCount; ++i)
        if (m_apLiveActors[i]->uid == uid) return i;
    return -1;
}

int32_t CActorManager::FindActorIdByName(const char* name) const {
    for (const CActor* a : m_apLiveActors)
        if (a && name && std::strcmp(a->m_szName, name) == 0) return a->m_iId;
    return -1;
}

CActor* CActorManager::FirstLiveActor(LiveActorIterator& it) {
    it.slot = -1;
    return NextLiveActor(it);
}

CActor* CActorManager::NextLiveActor(LiveActorIterator& it) {
    for (int i = it.slot + 1; i < kActorCount; ++i)
        if (m_apLiveActors[i]) {
            it.slot = i;
            return m_apLiveActors[i];
        }
    it.slot = kActorCount;
    return nullptr;
}

void CActorManager::Update() {
    m_bActorUpdated = 0;
    for (CActor* a : m_apLiveActors)
        if (a) {
            RandomStreamScope stream(&a->m_Random);
            a->Update();
        }
    for (int i = 0; i < kActorCount; ++i)
        while (m_apLiveActors[i] && m_apLiveActors[i]->IsExpired()) RemoveActor(m_apLiveActors[i]);
}

void CActorManager::BroadcastEvent(const AIEvent* event) {
    if (!event) return;
    const bool hearing = event->kind == Event_HearThreatening || event->kind == Event_HearNonThreatening;
    for (int i = 0; i < m_iLiveCount; ++i) {
        CActor* a = m_apLiveActors[i];
        if (!a || !a->m_pController || !a->m_pController->m_pCharacter) continue;
        if (a == event->source || a == event->instigator) continue;
        if (a->m_eType == ActorType_Bullet || a->m_eType == ActorType_Grenade) continue;
        if (event->instigator && a->m_pController->GetBehaviourTo(event->instigator) == BehaviourToGroup_Friend)
            continue;
        if (hearing && Vec3DistanceSquared(a->GetPosition(), event->position) > event->radius * event->radius)
            continue;
        // What the receiver draws in its reaction is its own.
        RandomStreamScope stream(&a->m_Random);
        a->m_pController->OnEvent(event);
    }
}

bool CActorManager::StoreNewActor(CActor* actor, int32_t type, int32_t id) {
    if (!actor || m_iLiveCount >= kActorCount) return false;
    m_apLiveActors[m_iLiveCount++] = actor;
    actor->m_eType = type;
    actor->Init(id);
    actor->m_Random.state = RandomStreamSeed(m_uLevelRandomSeed, uint32_t(id));
    return true;
}

CActor* CActorManager::CreateActor(int32_t type) {
    if (m_iLiveCount >= kActorCount) return nullptr;
    CActor* a = NewActorOfType(type);
    if (!a) return nullptr;
    // The player's pawn is 100 whenever no live actor holds it (a respawned player is 100 again).
    const bool player = type == ActorType_Player && GetSlotOfId(kPlayerId) < 0;
    StoreNewActor(a, type, player ? kPlayerId : m_iNextId);
    if (!player) ++m_iNextId;
    RebuildHandleTable();
    return a;
}

CActor* CActorManager::CreateActor(int32_t type, const char* name) {
    CActor* a = CreateActor(type);
    if (a) CopyBoundedName(a->m_szName, name);
    return a;
}

CActor* CActorManager::CreateNpcActor(int32_t type, const char* name, int32_t npcRecord, CAIController* controller) {
    if (!controller || npcRecord < 0 || npcRecord >= kHandleCount) return nullptr;
    if (m_iLiveCount >= kActorCount) return nullptr;
    CActor* a = NewActorOfType(type);
    if (!a) return nullptr;
    StoreNewActor(a, type, m_iNextId++);
    CopyBoundedName(a->m_szName, name);
    controller->m_iNpcRecord = npcRecord;
    controller->m_pPawn = a;
    a->m_pController = controller;
    if (type == ActorType_ConstructionBot) static_cast<CConstructionBotPawn*>(a)->BindBotController(controller);
    a->handle = npcRecord;
    a->present = 1;
    RebuildHandleTable();
    return a;
}

bool CActorManager::AddBuiltActor(CActor* actor, int32_t type) {
    if (!actor || IsLiveActor(actor) || !StoreNewActor(actor, type, m_iNextId)) return false;
    ++m_iNextId;
    RebuildHandleTable();
    return true;
}

void CActorManager::RemoveActor(CActor* actor) {
    const int slot = GetSlotOfActor(actor);
    if (slot < 0) return;
    // A fire burning on it goes out with it (the handle may be given to another actor).
    actor->PutOutFires();
    // Out of the live slots and the handle slots first, under the writer lock, so that no reader on another thread
    // can still reach the actor when it is freed.
    for (int i = slot; i + 1 < kActorCount; ++i) m_apLiveActors[i] = m_apLiveActors[i + 1];
    m_apLiveActors[kActorCount - 1] = nullptr;
    --m_iLiveCount;
    RebuildHandleTable();
    if (g_ActorFreeHook) g_ActorFreeHook(actor);
    actor->Release();
    RemovePendingRequests(actor->m_iId);
    ForgetCharacterStepActor(actor);
    // The controller stays the controller table's until the level's end; it no longer drives anything.
    if (CAIController* c = actor->m_pController) {
        c->m_pPawn = c->m_pFactionPawn = nullptr;
        c->m_pCharacter = nullptr;
        c->m_bHasCharacter = 0;
        actor->m_pController = nullptr;
    }
    delete actor;
}

CActor* CActorManager::FindOrCreateActor(int32_t type, uint32_t nameHash) {
    if (type < 0 || type > ActorType_PyraHead) return nullptr;
    if (type != ActorType_Ostren && type != ActorType_Bullet && type != ActorType_Grenade)
        for (int i = 0; i < m_iLiveCount; ++i) {
            CActor* a = m_apLiveActors[i];
            if (a->m_eType == type && a->HasController() && HashFileName(a->m_szName) == nameHash) return a;
        }
    if (type == ActorType_Bullet || type == ActorType_Grenade) return CreateActor(type);
    return nullptr;
}

void CActorManager::RemoveAllActors() {
    {
        ActorTableWriteScope write;
        for (auto& slot : m_apActorsByHandle) slot.store(nullptr, std::memory_order_relaxed);
    }
    for (int i = 0; i < kActorCount; ++i)
        while (CActor* a = m_apLiveActors[i]) {
            a->Shutdown();
            RemoveActor(a);
        }
    m_iRegionCount = 0;
}

void CActorManager::RemoveAllBullets() {
    for (int i = 0; i < m_iLiveCount; ++i)
        while (m_apLiveActors[i] && m_apLiveActors[i]->m_eType == ActorType_Bullet) RemoveActor(m_apLiveActors[i]);
}

void CActorManager::Reset() {
    RemoveAllActors();
    m_aPendingRequests.clear();
    m_aPendingRequests.shrink_to_fit();
    m_iNextId = kFirstNpcId;
    m_uLevelRandomSeed = RandomStreamSeed(kLevelRandomSalt, uint32_t(ChapterNumber));
    ForgetPlayerCameraTargetId();
    m_bRestoredFromSave = 0;
    m_iUpdatedCount = 0;
    m_bActorUpdated = 0;
    m_iRespawnCount = 0;
}

void CActorManager::RebuildHandleTable() {
    ActorTableWriteScope write;
    for (auto& slot : m_apActorsByHandle) slot.store(nullptr, std::memory_order_relaxed);
    for (CActor* a : m_apLiveActors) {
        if (!a) continue;
        const uint32_t h = uint32_t(a->GetHandle());
        if (h < uint32_t(kHandleCount)) m_apActorsByHandle[h].store(a, std::memory_order_release);
    }
}

void CActorManager::RebuildRegionIndex() {
    m_iRegionCount = 0;
    int entry = 0;
    for (int slot = 0; slot < m_iLiveCount; ++slot) {
        const CActor* a = m_apLiveActors[slot];
        if (!a || !a->m_pController || a->m_eType == ActorType_Bullet || a->m_eType == ActorType_Grenade ||
            a->m_iRegion == -1)
            continue;
        int head = 0;
        while (head < m_iRegionCount && m_aRegionHeads[head].region != a->m_iRegion) ++head;
        if (head < m_iRegionCount) {
            m_aRegionChain[entry] = {slot, m_aRegionHeads[head].first};
            m_aRegionHeads[head].first = entry;
        } else {
            m_aRegionChain[entry] = {slot, -1};
            m_aRegionHeads[m_iRegionCount++] = {entry, a->m_iRegion};
        }
        ++entry;
    }
}

int CActorManager::CollectRegionActors(int32_t region, CActor** out) {
    int n = 0;
    for (int h = 0; out && h < m_iRegionCount; ++h) {
        if (m_aRegionHeads[h].region != region) continue;
        for (int e = m_aRegionHeads[h].first; e >= 0 && e < kActorCount && n < kRegionActorMax;
             e = m_aRegionChain[e].next)
            out[n++] = m_apLiveActors[m_aRegionChain[e].slot];
    }
    return n;
}

void CActorManager::AddPendingRequest(int32_t id, int32_t request, const char* name) {
    if (HasPendingRequest(id)) return;
    PendingRequest r = {id, request, {}};
    CopyBoundedName(r.name, name);
    m_aPendingRequests.push_back(r);
}

void CActorManager::RemovePendingRequests(int32_t id) {
    for (size_t i = m_aPendingRequests.size(); i-- > 0;)
        if (m_aPendingRequests[i].id == id) m_aPendingRequests.erase(m_aPendingRequests.begin() + long(i));
}

bool CActorManager::HasPendingRequest(int32_t id) const {
    for (const PendingRequest& r : m_aPendingRequests)
        if (r.id == id) return true;
    return false;
}

bool CActorManager::ApplyPendingRequests(bool dropUnbodied) {
    if (m_aPendingRequests.empty()) return true;
    int32_t active[32];
    const int activeCount = GetActiveRegions(active, 32);
    for (size_t i = m_aPendingRequests.size(); i-- > 0;) {
        const PendingRequest r = m_aPendingRequests[i];
        const auto drop = [&] { m_aPendingRequests.erase(m_aPendingRequests.begin() + long(i)); };
        CActor* a = FindActorById(r.id);
        if (!a || !a->m_bActive || a->IsDead()) {
            drop();
            continue;
        }
        if (a->GetCharacter()) {
            const bool clipName = r.request != -1 && r.name[0] == '_';
            if (clipName && !(g_ActorCharacterHooks.findCutsceneClip &&
                              g_ActorCharacterHooks.findCutsceneClip(*a, r.request, r.name)))
                continue;
            a->m_bScriptControlled = 1;
            a->m_iPendingReaction = r.request;
            if (g_ActorCharacterHooks.mirrorFlags) g_ActorCharacterHooks.mirrorFlags(*a);
            drop();
            continue;
        }
        bool inActive = false;
        for (int k = 0; k < activeCount; ++k) inActive |= active[k] == a->m_iRegion;
        if (dropUnbodied && !inActive) drop();
    }
    if (!m_aPendingRequests.empty()) return false;
    m_aPendingRequests.shrink_to_fit();
    return true;
}

void CActorManager::BroadcastContentRemoved(uint32_t uid, int32_t contentIndex) {
    for (CActor* a : m_apLiveActors)
        if (a) a->OnContentRemoved(uid, contentIndex);
}

CActorManager* GetActorManager() {
    static CActorManager manager;
    return &manager;
}
