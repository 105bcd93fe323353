#include "world/regions/map_update.h"

#include "game/game_update.h"
#include "world/map.h"

namespace {

// Start of the frame's fix-ups: the regions' frame words clear; queued named callbacks run here
// while the map has no background model builder to run them.
void FixupsPhase(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    if (!map->m_modelBuilder.thread) map->RunNamedCallbacks();
    map->ClearRegionFrameFlags();
}

// Until regions stream in one by one, every region of the current area is present: one region a
// frame without a bounds tree gets its tree, its objects filed in it and its resource lists, and
// is then marked present.
void StageOneRegion(ZWMap& map) {
    for (int r = 0; r < map.GetRegionCount(); ++r) {
        ZWRegion* region = map.GetRegion(r);
        if (region->treeWord || region->rects.Count() <= 0) continue;
        map.BuildRegionBoundsTree(r);
        for (int k = 0; k < region->items.Count(); ++k) map.UpdateObjectInRegionTree(r, k);
        map.BuildRegionResources(r);
        region->state = 1;
        return;
    }
}

// "Update Regions": moved content changes region, pair records follow the wall segments, and
// the region light lists are rebuilt when lights changed since the last frame.
void RegionsPhase(const GameFrameContext& frame, void*) {
    ZWMap* map = GetLiveMap();
    if (!map || map->GetCurrentArea() < 0) return;
    StageOneRegion(*map);
    // Doors: openings move towards their targets and the moved leaves are placed.
    map->m_doorClockMs += uint32_t(frame.seconds * 1000.0f);
    map->UpdateDoors();
    map->UpdateContentRegions();
    map->AttachPairRecords();
    if (map->m_services.lightsChanged) map->RefreshRegionLights();
}

}  // namespace

int InstallMapUpdateHooks() {
    int ok = RegisterGamePhaseHook(kPhaseStuffAndFixups, FixupsPhase, nullptr);
    return ok & RegisterGamePhaseHook(kPhaseUpdateRegions, RegionsPhase, nullptr);
}

void UninstallMapUpdateHooks() {
    UnregisterGamePhaseHook(kPhaseStuffAndFixups, FixupsPhase, nullptr);
    UnregisterGamePhaseHook(kPhaseUpdateRegions, RegionsPhase, nullptr);
}
