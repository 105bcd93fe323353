#include "game/actor_table.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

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
        return &a;
    }
    return nullptr;
}

void CActorManager::RemoveActor(CActor* actor) {
    if (actor >= actors && actor < actors + kActorCount) actor->live = 0;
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
