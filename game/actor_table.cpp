#include "game/actor_table.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

CActorManager s_actorManager;

constexpr int kMaxCameraTargets = 8;
int32_t* s_cameraTargets[kMaxCameraTargets] = {};
int32_t s_playerTargetId = 0;

}  // namespace

CActor* CActorManager::AddActor(int32_t type, const char* name) {
    for (CActor& a : actors) {
        if (a.live) continue;
        std::memset(static_cast<void*>(&a), 0, sizeof a);
        a.live = 1;
        a.type = type;
        a.handle = -1;
        a.runningId = nextRunningId++;
        std::snprintf(a.name, sizeof a.name, "%s", name ? name : "");
        a.region = -1;
        a.facing = MakeVec3(1, 0, 0);
        a.health = 1.0f;
        a.air = 1.0f;
        a.contentIndex = -1;
        a.heldItem = -1;
        a.shockInterval = kActorShockInterval;
        return &a;
    }
    return nullptr;
}

int CActorManager::FindActorByUid(uint32_t uid) const {
    if (uid == 0) return -1;
    for (int i = 0; i < kActorCount; ++i)
        if (actors[i].live && actors[i].uid == uid) return i;
    return -1;
}

void CActorManager::RemoveActor(CActor* actor) {
    if (actor < actors || actor >= actors + kActorCount) return;
    if (actor->handle >= 0 && actor->handle < kHandleCount && byHandle[actor->handle] == actor)
        byHandle[actor->handle] = nullptr;
    ForgetActorRequests(actor->runningId);
    actor->live = 0;
    actor->brain = nullptr;
}

CActor* CActorManager::AddNpcActor(int32_t type, const char* name, int32_t npcRecord) {
    if (npcRecord < 0 || npcRecord >= kHandleCount) return nullptr;
    CActor* a = AddActor(type, name);
    if (!a) return nullptr;
    CAIController& brain = brains[a - actors];
    brain = CAIController{};
    brain.npcRecord = npcRecord;
    brain.stateRecord = &brain.ownState;
    a->brain = &brain;
    a->handle = npcRecord;
    a->present = 1;
    a->requestedAnimation = a->forwardedAnimation = -1;
    byHandle[npcRecord] = a;
    return a;
}

CActor* CActorManager::GetActor(int32_t handle) {
    if (handle < 0 || handle >= kHandleCount) return nullptr;
    CActor* a = byHandle[handle];
    if (a && a->live && a->handle == handle && (a->brain || a->character)) return a;
    // An actor made since the last refresh (the player's among them).
    for (CActor& b : actors)
        if (b.live && b.handle == handle && (b.brain || b.character)) return byHandle[handle] = &b;
    return nullptr;
}

CActor* CActorManager::FindActorByCharacter(const CharacterController* character) {
    if (!character) return nullptr;
    for (CActor& a : actors)
        if (a.live && a.brain && a.brain->character == character) return &a;
    return nullptr;
}

void CActorManager::RefreshNpcTable() {
    std::memset(byHandle, 0, sizeof byHandle);
    for (CActor& a : actors)
        if (a.live && (a.brain || a.character) && a.handle >= 0 && a.handle < kHandleCount && !byHandle[a.handle])
            byHandle[a.handle] = &a;
}

int CActorManager::AddActorRequest(int32_t runningId, const char* request) {
    if (runningId <= 0 || !request) return 0;
    for (Request& r : requests) {
        if (r.runningId) continue;
        r.runningId = runningId;
        std::snprintf(r.name, sizeof r.name, "%s", request);
        return 1;
    }
    return 0;
}

void CActorManager::ForgetActorRequests(int32_t runningId) {
    if (runningId <= 0) return;
    for (Request& r : requests)
        if (r.runningId == runningId) r = Request{};
}

int CActorManager::HasActorRequest(int32_t runningId) const {
    if (runningId <= 0) return 0;
    for (const Request& r : requests)
        if (r.runningId == runningId) return 1;
    return 0;
}

ActorHooks g_ActorHooks = {};

void CActor::OnCharacterAttached() {
    if (g_ActorHooks.characterAttached) g_ActorHooks.characterAttached(*this, 0);
}
void CActor::OnCharacterAttachedLate() {
    if (g_ActorHooks.characterAttached) g_ActorHooks.characterAttached(*this, 1);
}
void CActor::OnCharacterDetached() {
    if (g_ActorHooks.characterDetached) g_ActorHooks.characterDetached(*this);
}
void CActor::ShowModel() {
    if (g_ActorHooks.showModel) g_ActorHooks.showModel(*this);
}
float CActor::TakeDamage(float amount, int32_t damageKind, const CActor* source, const Vec3* position,
                         const Vec3* direction) {
    if (IsDead() || !(amount > 0.0f)) return 0.0f;
    health -= amount;
    if (type == kActorPlayer) {
        if (position && g_ActorHooks.playerHitFromPosition) g_ActorHooks.playerHitFromPosition(*position);
        if (direction && g_ActorHooks.playerHitAlongDirection) g_ActorHooks.playerHitAlongDirection(*direction, source);
    }
    if (IsDead()) {
        if (g_ActorHooks.died) g_ActorHooks.died(*this, damageKind);
        if (deathCallback) deathCallback(*this);
    }
    return -amount;
}

float CActor::ApplyImpactDamage(float speed) {
    const bool humanoid = type == kActorCindral || (type >= 3 && type <= 6) || type == kActorIncidental ||
                          type == kActorEngineer;
    if (!humanoid || IsDead() || !g_ActorHooks.ragdollActive || !g_ActorHooks.ragdollActive(*this)) return 0.0f;
    if (!(speed >= 10.0f)) return 0.0f;
    const float amount = (speed < 40.0f ? speed : 40.0f) * 0.025f * 0.25f;
    return TakeDamage(amount, kDamageGeneric);
}

void CActor::ChangeHealth(float delta, uint32_t now) {
    if (!(delta == delta)) return;
    const bool wasDead = IsDead();
    health += delta;
    health = health < 0.0f ? 0.0f : health > 1.0f ? 1.0f : health;
    if (delta < 0.0f) lastHitTime = now ? now : 1u;
    if (wasDead || !IsDead()) return;
    if (g_ActorHooks.died) g_ActorHooks.died(*this, -1);
    if (deathCallback) deathCallback(*this);
}

CActor* CActorManager::FindActorById(int32_t id) {
    if (id <= 0) return nullptr;
    for (CActor& a : actors)
        if (a.live && a.runningId == id) return &a;
    return nullptr;
}

CActor* CActorManager::GetPlayer() {
    for (CActor& a : actors)
        if (a.live && a.type == kActorPlayer) return &a;
    return nullptr;
}

void CActorManager::Clear() {
    std::memset(static_cast<void*>(actors), 0, sizeof actors);
    std::memset(static_cast<void*>(brains), 0, sizeof brains);
    std::memset(byHandle, 0, sizeof byHandle);
    std::memset(requests, 0, sizeof requests);
    nextRunningId = 1;
}

CActorManager* GetActorManager() { return &s_actorManager; }

int RegisterPlayerCameraTarget(int32_t* targetActorId) {
    if (!targetActorId) return 0;
    for (int32_t*& slot : s_cameraTargets) {
        if (slot && slot != targetActorId) continue;
        slot = targetActorId;
        if (s_playerTargetId) *targetActorId = s_playerTargetId;
        return 1;
    }
    return 0;
}

void UnregisterPlayerCameraTarget(int32_t* targetActorId) {
    for (int32_t*& slot : s_cameraTargets)
        if (slot == targetActorId) slot = nullptr;
}

void PlayerActorSetup(const CActor& actor) {
    s_playerTargetId = actor.runningId;
    for (int32_t* slot : s_cameraTargets)
        if (slot) *slot = actor.runningId;
}

int32_t PlayerCameraTargetId() { return s_playerTargetId; }

RegionActorList* GetRegionActorList(int region) {
    static std::unordered_map<int, RegionActorList> lists;
    if (region < -1) return nullptr;
    RegionActorList& list = lists[region];
    list.region = region;
    list.count = 0;
    for (CActor& a : GetActorManager()->actors)
        if (a.live && a.region == region && list.count < kRegionActorListSize) list.actors[list.count++] = &a;
    return &list;
}

bool AreRegionsClearOfActors(const int32_t* regions, int count) {
    for (int k = 0; regions && k < count; ++k) {
        const RegionActorList* list = GetRegionActorList(regions[k]);
        for (int i = 0; list && i < list->count; ++i) {
            const CActor& a = *list->actors[i];
            const bool ignored = a.type == kActorPlayer || a.type == kActorBullet || a.type == kActorGrenade ||
                                 a.type == kActorGunTurret;
            if (!ignored && a.present && !a.IsDead()) return false;
        }
    }
    return true;
}

namespace {

std::mutex s_stepRowLock;
std::vector<std::pair<CActor*, bool>> s_stepQueue;  // actor, joining
std::vector<CActor*> s_stepRows;

void QueueStep(CActor* actor, bool join) {
    if (!actor) return;
    std::lock_guard<std::mutex> lock(s_stepRowLock);
    for (auto it = s_stepQueue.begin(); it != s_stepQueue.end(); ++it)
        if (it->first == actor && it->second != join) {
            s_stepQueue.erase(it);
            return;
        }
    s_stepQueue.emplace_back(actor, join);
}

}  // namespace

void QueueCharacterStepAdd(CActor* actor) { QueueStep(actor, true); }
void QueueCharacterStepRemove(CActor* actor) { QueueStep(actor, false); }

int ApplyCharacterStepQueue() {
    std::lock_guard<std::mutex> lock(s_stepRowLock);
    int changed = 0;
    for (const auto& [actor, join] : s_stepQueue) {
        const auto at = std::find(s_stepRows.begin(), s_stepRows.end(), actor);
        if (join && at == s_stepRows.end()) s_stepRows.push_back(actor), changed = 1;
        if (!join && at != s_stepRows.end()) s_stepRows.erase(at), changed = 1;
    }
    s_stepQueue.clear();
    return changed;
}

int CharacterStepRowCount() {
    std::lock_guard<std::mutex> lock(s_stepRowLock);
    return int(s_stepRows.size());
}

CActor* CharacterStepRowAt(int row) {
    std::lock_guard<std::mutex> lock(s_stepRowLock);
    return row >= 0 && size_t(row) < s_stepRows.size() ? s_stepRows[size_t(row)] : nullptr;
}

void ClearCharacterStepRows() {
    std::lock_guard<std::mutex> lock(s_stepRowLock);
    s_stepQueue.clear();
    s_stepRows.clear();
}
