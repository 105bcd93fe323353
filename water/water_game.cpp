#include "water/water_game.h"

#include <algorithm>
#include <vector>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "water/water_frame.h"
#include "water/water_grid_manager.h"
#include "water/water_items.h"
#include "world/fires.h"
#include "world/streaming/preset_runtime.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/water_surface.h"

namespace {

QenWaterGridManager g_manager;
ZWMap* g_managedMap = nullptr;
// The grids are reported once the first regions of a new play are in.
bool g_reportPending = false;
// Volume the map items added (sources) or took (drains) over the play, for the shut-down report.
double g_itemVolume = 0.0;

// Regions whose level has been taken from the act in this play.
std::vector<uint8_t> g_seeded;

// The region's level from the act, once a play when the region first comes into play (the map's
// regions are read after the start of play): its level marker, else the height of its first
// enabled source item (a source keeps its region topped up to that height).
void SeedRegionLevel(ZWMap& map, int r) {
    if (r < 0) return;
    if (size_t(r) >= g_seeded.size()) g_seeded.resize(size_t(r) + 1, 0);
    if (g_seeded[size_t(r)]) return;
    g_seeded[size_t(r)] = 1;
    float h = 0.0f;
    if (GetRegionFlatWaterLevel(map, r, &h)) {
        g_manager.RegionEntry(r).level = h;
        return;
    }
    for (const WaterMapItem& it : GatherWaterMapItems(map, r))
        if (it.Kind() == 2 && (it.flags & 2u)) {
            g_manager.RegionEntry(r).level = -it.z;
            return;
        }
}

// The regions the game wants present, at most 32, each with its index as its value.
void GatherActiveRegions(ZWMap& map) {
    int32_t ids[kWaterMaxActiveRegions], values[kWaterMaxActiveRegions];
    int n = 0;
    for (int r = 0; r < map.GetRegionCount() && n < kWaterMaxActiveRegions; ++r) {
        const ZWRegion* region = map.GetRegion(r);
        if (!region || !region->state) continue;
        SeedRegionLevel(map, r);
        ids[n] = r;
        values[n] = r;
        ++n;
    }
    g_manager.SetActiveRegions(nullptr, n, ids, values);
}

void CreateWaterGridHook() {
    ZWMap* map = GetLiveMap();
    if (map == g_managedMap) return;
    WaitForWaterAll();
    g_manager.Reset();
    g_managedMap = map;
    g_seeded.clear();
    g_itemVolume = 0.0;
}

void ConstructWaterGridPhase(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    if (map != g_managedMap) CreateWaterGridHook();
    GatherActiveRegions(*map);
    g_manager.Update(map);
    g_itemVolume += double(g_manager.volumeAdded);
    g_manager.UpdateWaterQualityAndVisibility();
    if (g_reportPending && g_manager.RecordCount() > 0) {
        ConsolePrint("Water: %u grids in %d regions\n", g_manager.GridCount(), g_manager.RecordCount());
        g_reportPending = false;
    }
}

// The previous frame's chain is waited for while the water runs.
void WaitForWaterPhase(const GameFrameContext&, void*) {
    if (GameFlags.inGame) WaitForWaterAll();
}

// The next chain starts with the frame's step (0 while paused), not in the state without water jobs.
void StartWaterPhase(const GameFrameContext& frame, void*) {
    if (!GameFlags.inGame || GameStateNumber == kStateNoWaterJobs || !GetLiveMap()) return;
    g_manager.StartJobs(nullptr, frame.seconds);
}

int DumpFlowFieldCommand(const char*, void*) {
    g_manager.dumpRequested = 1;
    ConsolePrint("Water: the flow dump is written at the start of the next water frame\n");
    return 1;
}

// The surface answers of the seams: an upward surface height, kNoWaterSurface where none.
float SurfaceAtPoint(ZWMap&, const Vec3& p) { return g_manager.GetSurfaceHeight({p.x, p.y, p.z, 0.0f}); }
float SurfaceAtColumn(float x, float y) { return g_manager.GetSurfaceHeight({x, y, -1e9f, 0.0f}); }

void StartOfPlayStep(void*) {
    CreateWaterGridHook();
    g_reportPending = true;
}

void ResetPlayStep(void*) {
    WaitForWaterAll();
    g_manager.Reset();
    g_seeded.clear();
    g_itemVolume = 0.0;
}

void ShutdownStep(void*) {
    WaitForWaterAll();
    double total = 0.0, start = 0.0;
    for (int i = 0; i < g_manager.RecordCount(); ++i) {
        const RegionWaterRecord& rec = g_manager.Record(i);
        double volume, mean;
        MeasureWaterRecord(g_manager, rec, volume, mean);
        ConsolePrint("Water: region %d depth %.1f (start %.1f), volume %.0f (start %.0f)\n", rec.regionId,
                     double(RegionWaterDepth(rec, mean)), double(rec.startDepth), volume,
                     double(rec.startVolume));
        if (rec.flooded) continue;
        total += volume;
        start += double(rec.startVolume);
    }
    // The moving water is held at its start plus what the items added: the exchange between the
    // grids neither makes nor loses water.
    if (g_manager.RecordCount() > 0)
        ConsolePrint("Water: total volume %.0f (start %.0f, added by items %.0f)\n", total, start, g_itemVolume);
    g_manager.Reset();
    g_managedMap = nullptr;
}

}  // namespace

QenWaterGridManager& GetWaterGridManager() { return g_manager; }

int InstallWaterGame() {
    g_QenMapPhysicsHooks.createWaterGrid = CreateWaterGridHook;
    g_WaterSurfaceHooks.surfaceHeight = SurfaceAtPoint;
    g_PresetRuntimeServices.waterSurfaceHeight = SurfaceAtColumn;
    static KSLConsoleCallback dump("qenta.dumpflowfield", DumpFlowFieldCommand);
    int ok = RegisterGamePhaseHook(kPhaseWaitForWater, WaitForWaterPhase, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseConstructWaterGrid, ConstructWaterGridPhase, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseStartWater, StartWaterPhase, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, StartOfPlayStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, ResetPlayStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ShutdownStep, nullptr);
    return ok;
}
