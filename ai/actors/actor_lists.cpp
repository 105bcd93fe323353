#include "ai/actors/actor_lists.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ai/actors/actor_manager.h"

namespace {

constexpr int kMaxCameraTargets = 8;
int32_t* s_cameraTargets[kMaxCameraTargets] = {};
int32_t s_playerTargetId = 0;

}  // namespace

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
    s_playerTargetId = actor.m_iId;
    for (int32_t* slot : s_cameraTargets)
        if (slot) *slot = actor.m_iId;
}

int32_t PlayerCameraTargetId() { return s_playerTargetId; }

void ForgetPlayerCameraTargetId() { s_playerTargetId = 0; }

namespace {
std::unordered_map<int, RegionActorList> s_regionLists;
}  // namespace

void ClearRegionActorLists() { s_regionLists.clear(); }

RegionActorList* GetRegionActorList(int region) {
    std::unordered_map<int, RegionActorList>& lists = s_regionLists;
    if (region < -1) return nullptr;
    RegionActorList& list = lists[region];
    list.region = region;
    CActorManager* m = GetActorManager();
    m->RebuildRegionIndex();
    list.count = m->CollectRegionActors(region, list.actors);
    // The index lists a region's actors from the highest slot down; the list keeps them in slot order.
    std::reverse(list.actors, list.actors + list.count);
    return &list;
}

bool AreRegionsClearOfActors(const int32_t* regions, int count) {
    for (int k = 0; regions && k < count; ++k) {
        const RegionActorList* list = GetRegionActorList(regions[k]);
        for (int i = 0; list && i < list->count; ++i) {
            const CActor& a = *list->actors[i];
            const bool ignored = a.m_eType == ActorType_Player || a.m_eType == ActorType_Bullet ||
                                 a.m_eType == ActorType_Grenade || a.m_eType == ActorType_GunTurret;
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

void ForgetCharacterStepActor(CActor* actor) {
    std::lock_guard<std::mutex> lock(s_stepRowLock);
    std::erase_if(s_stepQueue, [actor](const std::pair<CActor*, bool>& q) { return q.first == actor; });
    std::erase(s_stepRows, actor);
}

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
