#include "water/water_game.h"

#include <algorithm>
#include <vector>

#include "app/core/console.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "water/water_grid_manager.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/water_surface.h"

namespace {

QenWaterGridManager g_manager;
ZWMap* g_managedMap = nullptr;
// The grids are reported once the first regions of a new play are in.
bool g_reportPending = false;

// The regions the game wants present, at most 32, each with its index as its value.
void GatherActiveRegions(ZWMap& map) {
    int32_t ids[kWaterMaxActiveRegions], values[kWaterMaxActiveRegions];
    int n = 0;
    for (int r = 0; r < map.GetRegionCount() && n < kWaterMaxActiveRegions; ++r) {
        const ZWRegion* region = map.GetRegion(r);
        if (!region || !region->state) continue;
        ids[n] = r;
        values[n] = r;
        ++n;
    }
    g_manager.SetActiveRegions(nullptr, n, ids, values);
}

// The region's level from the act's level marker, when the table has none yet.
void SeedRegionLevels(ZWMap& map) {
    for (int r = 0; r < map.GetRegionCount(); ++r) {
        float h = 0.0f;
        if (GetRegionFlatWaterLevel(map, r, &h)) g_manager.RegionEntry(r).level = h;
    }
}

void CreateWaterGridHook() {
    ZWMap* map = GetLiveMap();
    if (map == g_managedMap) return;
    g_manager.Reset();
    g_managedMap = map;
    if (map) SeedRegionLevels(*map);
}

void ConstructWaterGridPhase(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    if (map != g_managedMap) CreateWaterGridHook();
    GatherActiveRegions(*map);
    g_manager.Update(map);
    if (g_reportPending && g_manager.RecordCount() > 0) {
        ConsolePrint("Water: %u grids in %d regions\n", g_manager.GridCount(), g_manager.RecordCount());
        g_reportPending = false;
    }
}

void StartOfPlayStep(void*) {
    CreateWaterGridHook();
    g_reportPending = true;
}

void ResetPlayStep(void*) { g_manager.Reset(); }

void ShutdownStep(void*) {
    for (int i = 0; i < g_manager.RecordCount(); ++i) {
        const WaterRegionRecordHead& rec = g_manager.Record(i);
        double volume, depth;
        MeasureWaterRecord(g_manager, rec, volume, depth);
        ConsolePrint("Water: region %d depth %.1f (start %.1f), volume %.0f (start %.0f)\n", rec.regionId, depth,
                     double(rec.startDepth), volume, double(rec.startVolume));
    }
    g_manager.Reset();
    g_managedMap = nullptr;
}

}  // namespace

QenWaterGridManager& GetWaterGridManager() { return g_manager; }

int InstallWaterGame() {
    g_QenMapPhysicsHooks.createWaterGrid = CreateWaterGridHook;
    int ok = RegisterGamePhaseHook(kPhaseConstructWaterGrid, ConstructWaterGridPhase, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, StartOfPlayStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, ResetPlayStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ShutdownStep, nullptr);
    return ok;
}
