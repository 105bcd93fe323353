#include "world/regions/map_update.h"

#include "game/game_update.h"
#include "world/map.h"
#include "world/regions/door_motion.h"

namespace {

// Start of the frame's fix-ups: the regions' frame words clear; queued named callbacks run here
// while the map has no background model builder to run them.
void FixupsPhase(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    if (!map->m_modelBuilder.thread) map->RunNamedCallbacks();
    map->ClearRegionFrameFlags();
}

// "Update Regions": moved content changes region, pair records follow the wall segments, and
// the region light lists are rebuilt when lights changed since the last frame. Regions get their
// bounds trees when they stream in (their staging).
void RegionsPhase(const GameFrameContext& frame, void*) {
    ZWMap* map = GetLiveMap();
    if (!map || map->GetCurrentArea() < 0) return;
    // Doors: openings move towards their targets by the frame's game steps and the moved leaves are placed.
    map->AdvanceDoorClock(frame.seconds);
    map->StepDoors(frame.ticks);
    map->UpdateContentRegions();
    map->AttachPairRecords();
    // An update asked for (a door's traversal blocked) re-evaluates the regions the lights reach through doors.
    ZWMapUpdateRequest& request = g_ZWMapUpdateRequest;
    if (++request.counter == request.stamp) map->m_services.lightsChanged = 1;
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
