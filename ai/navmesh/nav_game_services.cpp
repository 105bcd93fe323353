#include "ai/navmesh/nav_game_services.h"

#include <atomic>
#include <vector>

#include "app/core/sync.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_manager.h"
#include "character/character_controller.h"
#include "game/region_lists.h"
#include "world/map.h"
#include "world/regions/region_walk.h"

NavGameHooks g_NavGameHooks = {};
void (*g_NavLockRetrySleep)(int milliseconds) = nullptr;

namespace NavGame {

namespace {

// The answers of this frame's region checks.
struct RegionCheck {
    int32_t region;
    int32_t answer;
};
std::vector<RegionCheck>& CheckLog() {
    static std::vector<RegionCheck> log;
    return log;
}

bool IsLoaded(ZWMap& map, int region) {
    const ZWRegion* r = region >= 0 ? map.GetRegion(region) : nullptr;
    return r && r->loaded;
}

}  // namespace

void RefreshActiveRegions(ZWMap& map) {
    int32_t found[kMaxActiveRegions];
    int n = 0;
    for (int r = 0; r < map.GetRegionCount() && n < kMaxActiveRegions; ++r)
        if (IsLoaded(map, r)) found[n++] = r;
    SetActiveRegions(found, n);
}

void ClearActiveRegions() { SetActiveRegions(nullptr, 0); }

int GetActiveRegions(int32_t* out, int max) { return ::GetActiveRegions(out, max); }

void StartRegionCheckLog() { CheckLog().clear(); }

int IsRegionClearOfActors(ZWMap& map, int region) {
    for (const RegionCheck& c : CheckLog())
        if (c.region == region) return c.answer;
    int answer = IsLoaded(map, region) ? 1 : 0;
    if (answer) {
        ZWRegionWalkList connected = {};
        GatherNeighbourRegions(map, region, connected);
        for (uint32_t k = 0; k < connected.count && answer; ++k) answer = IsLoaded(map, connected.entries[k].region);
    }
    CheckLog().push_back({region, answer});
    return answer;
}

// Not live: a dead actor, an inactive one, or one two seconds under water whose character swims (behaviour state
// group 2).
bool IsActorLive(const CActor& actor) {
    if (!GetActorManager()->IsLiveActor(&actor) || actor.IsDead() || !actor.m_bActive) return false;
    const CharacterController* c = actor.GetCharacter();
    return !(actor.m_fTimeUnderWater.load() >= 2.0f && c && c->IsInStateGroup2());
}

const CActor* GetPlayerActor() {
    CActorManager* actors = GetActorManager();
    return actors ? actors->GetPlayer() : nullptr;
}

int TryItemLock(ZWMap& map) {
    if (!map.m_regionItemLock.TryEnter()) return 0;
    if (map.m_regionItemBusy.load() != 0) {
        map.m_regionItemLock.Leave();
        return 0;
    }
    return 1;
}

void ReleaseItemLock(ZWMap& map) { map.m_regionItemLock.Leave(); }

void GetSoundEventSphere(int slot, Vec3* centre, float* radius) {
    Vec3 c = MakeVec3(0, 0, 0);
    float r = 0.0f;
    if (g_NavGameHooks.soundEventSphere && slot >= 0 && slot < kSoundEventSlots) g_NavGameHooks.soundEventSphere(slot, &c, &r);
    if (centre) *centre = c;
    if (radius) *radius = r;
}

int CountLiveServices() { return g_NavGameHooks.liveServiceCount ? g_NavGameHooks.liveServiceCount() : 0; }

int CountControllersInRegion(int region) { return CountActorsInRegion(region); }

}  // namespace NavGame
