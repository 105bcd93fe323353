#include "world/streaming/region_visuals.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "render/light_set.h"
#include "render/view.h"
#include "world/map.h"
#include "world/streaming/band_stack.h"
#include "world/streaming/door_scanners.h"
#include "world/regions/environment_blend.h"
#include "world/streaming/light_runtime.h"
#include "world/streaming/region_light_set.h"
#include "world/streaming/region_visibility.h"
#include "world/streaming/world_decals.h"

RegionVisualsFrameStats g_RegionVisualsStats = {};
RegionVisualsWaterHooks g_RegionVisualsWaterHooks = {};
float g_fEnvironmentTransitionSeconds = 1.0f;

namespace {

VisibilityWalker g_walker = {nullptr, 1};
VisibilitySet g_set;
int32_t g_environmentRegion = -2;
bool g_reported = false;  // the first query of an act is reported on the console
bool g_lightsReported = false;  // and the first that lends lights, with the lights it lent

// The game's own light filter value.
void GameLightFilter(const ZWLight&, int, int32_t& value) { value = -25; }

Vec3 ViewEye() {
    const Matrix4& m = CurrentView.inverseView;
    return MakeVec3(m.m[3][0], m.m[3][1], m.m[3][2]);
}

void InitVisuals(void*) {
    InitWorldDecals();
    g_RegionLightSet.Init();
    g_RegionLightSet.filter = GameLightFilter;
    g_RegionLightSet.frustumTest = 1;
    InitScannerBlock();
    g_BandStack = BandStack{};
    if (g_RegionVisualsWaterHooks.initWaterVisuals) g_RegionVisualsWaterHooks.initWaterVisuals();
}

// The decal materials follow the live map's: the act's materials are in the table before its regions are built
// and queue their decals, whether that is before play starts or after. A table that holds them already keeps its
// decals.
void FollowActMaterials() {
    ZWMap* map = GetLiveMap();
    if (!map || WorldMaterialsAre(map->m_decalTemplates.begin(), map->m_decalTemplates.Count())) return;
    ClearWorldMaterials();
    for (const ZWMapMaterial& m : map->m_decalTemplates) AddWorldMaterial(m);
}

void StartOfPlay(void*) {
    ZWMap* map = GetLiveMap();
    // Regions the load built before play started keep the map's decals on their models; the other decals go.
    if (!map) ClearWorldMaterials();
    FollowActMaterials();
    if (map) LoadWorldMaterialTextures(*map);
    KeepMapDecalsOnly();
    ClearLightRuntime();
    ClearConnectedVisuals();
    g_RegionLightSet.map = map;
    g_RegionLightSet.Reset();
    g_walker.map = map;
    g_environmentRegion = -2;
    g_reported = false;
    g_lightsReported = false;
}

// How often each material's decals were drawn with a texture since the last count, and how many it holds.
void PrintDrawnDecals() {
    for (int i = 0; i < WorldMaterialCount(); ++i) {
        WorldMaterial* m = GetWorldMaterial(i);
        if (m->timesShown <= 0) continue;
        ConsolePrint("Decals: \"%s\" shown %d times, %d decals left\n", m->name, int(m->timesShown), int(m->decalCount));
        m->timesShown = 0;
    }
}

// The decals of the session go; the map's stay with their regions' models. The pooled lights go back with the
// level, and the view of its last frame goes too: the next act's first query, before its own camera sets a view,
// would lend the lights of play's last rooms (the menu after play began with five of them lent, the first with none).
void ResetPlay(void*) {
    if (g_RegionLightSet.map != GetLiveMap()) g_RegionLightSet.map = nullptr;
    GiveBackRegionLights(g_RegionLightSet);
    g_RegionVisualsStats.pooledLights = RegionLightsInUse();
    ResetViewState();
    PrintDrawnDecals();
    KeepMapDecalsOnly();
    g_BandStack.Reset();
    ClearScannerBeams();
}

void Shutdown(void*) {
    PrintDrawnDecals();
    ClearScannerBeams();
    ClearWorldMaterials();
    FreeDecalScratch();
    g_RegionLightSet.map = nullptr;
    g_walker.map = nullptr;
}

int PrintRegionVisuals(const char* args, void*);

// The lights the view was lent, as the light set publishes them: where each stands, its colour and reach (its
// balance left out: a light's curve moves it with the clock).
void PrintLentLights() {
    char line[1024];
    int at = std::snprintf(line, sizeof line, "Region lights: %d lent to the view:", RegionLightsInUse());
    for (int i = 0; i < kRegionLightPool && at > 0 && size_t(at) < sizeof line; ++i) {
        const LightRecord& r = g_LightSet.records[kFirstRegionLightRecord + i];
        if (r.flags & kLightFlagOff) continue;
        at += std::snprintf(line + at, sizeof line - size_t(at), " (%.0f, %.0f, %.0f) %.2f %.2f %.2f r %.0f",
                            double(r.position.x), double(r.position.y), double(r.position.z), double(r.colour.x),
                            double(r.colour.y), double(r.colour.z), double(r.outerRadius));
    }
    ConsolePrint("%s\n", line);
}

void StepEnvironment(ZWMap& map, int region, float seconds) {
    ZWRegion* r = map.GetRegion(region);
    if (region != g_environmentRegion && r) {
        g_environmentRegion = region;
        map.m_blend[1] = 0.0f;
    }
    if (map.m_blend[1] >= 1.0f) return;
    float step = g_fEnvironmentTransitionSeconds > 0.0f ? seconds / g_fEnvironmentTransitionSeconds : 1.0f;
    map.m_blend[1] = map.m_blend[1] + step > 1.0f ? 1.0f : map.m_blend[1] + step;
    BlendEnvironmentMidway(map.m_environment[0], map.m_environment[1], map.m_blend[1]);
}

void UpdateRegions(const GameFrameContext& frame, void*) {
    ZWMap* map = GetLiveMap();
    if (!map || map != g_walker.map) return;
    Vec3 eye = ViewEye();
    VisibilityQuery q = {};
    for (const KLFrustumPlaneRecord& p : CurrentView.planes) {
        VolumePlane vp = {{p.point.x, p.point.y, p.point.z, 1.0f},
                          {p.normal.x, p.normal.y, p.normal.z, -Vec3Dot(p.normal, p.point)}};
        q.volume.AddPlane(vp);
    }
    q.eye = {eye.x, eye.y, eye.z, 1.0f};
    q.flags = kVisRegionWalk | kVisRegions | kVisLights;
    g_set.Clear();
    RunVisibilityQuery(g_walker, q, g_set);
    int32_t regions[kRegionLightSlots];
    int n = 0;
    for (int i = 0; i < g_set.regionCount && n < kRegionLightSlots; ++i)
        if (g_set.regions[i] >= 0) regions[n++] = g_set.regions[i];
    g_RegionLightSet.view = q.volume;
    g_RegionLightSet.SetActiveRegions(n, regions);
    PublishRegionLights();
    g_RegionVisualsStats = {g_set.regionCount, g_set.lightCount, RegionLightsInUse()};
    if (!g_reported) {
        g_reported = true;
        PrintRegionVisuals(nullptr, nullptr);
    }
    if (!g_lightsReported && RegionLightsInUse() > 0) {
        g_lightsReported = true;
        PrintLentLights();
    }

    int playerRegion = PlayerRegionIndex >= 0 ? PlayerRegionIndex : (n > 0 ? regions[0] : -1);
    StepEnvironment(*map, playerRegion, frame.seconds);
    const Matrix4& v = CurrentView.inverseView;
    UpdateDoorScanners(*map, playerRegion, eye, eye, MakeVec3(v.m[2][0], v.m[2][1], v.m[2][2]));
    // An access check on a machine of fewer than three cores gives the scan time.
    if (FindFirstActiveContentEntry(nullptr) && std::thread::hardware_concurrency() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    UpdateBandStack(g_BandStack, 1.0f, 0.0f);
}

void UpdateDecals(const GameFrameContext&, void*) {
    FollowActMaterials();
    UpdateWorldDecals();
}

int PrintRegionVisuals(const char* args, void*) {
    if (args && args[0] && args[1] == '?') {
        ConsolePrint("zw.regionvisuals: prints the regions and lights the camera sees, the pooled lights and the decals\n");
        return 1;
    }
    int decals = 0;
    for (int i = 0; i < WorldMaterialCount(); ++i) decals += GetWorldMaterial(i)->decalCount;
    ConsolePrint("Region visuals: %d regions seen, %d lights seen, %d of %d pooled lights lent, %d decals in %d "
                 "materials, %d scanner beams\n",
                 g_RegionVisualsStats.regionsSeen, g_RegionVisualsStats.lightsSeen, g_RegionVisualsStats.pooledLights,
                 kRegionLightPool, decals, WorldMaterialCount(), g_ScannerBeams.inUseCount);
    return 1;
}

}  // namespace

int GetRegionsSeen(int32_t* out, int max) {
    int n = 0;
    for (int i = 0; i < g_set.regionCount && n < max; ++i)
        if (g_set.regions[i] >= 0) out[n++] = g_set.regions[i];
    return n;
}

void InstallRegionVisualsHooks() {
    static KSLConsoleCallback info("zw.regionvisuals", PrintRegionVisuals);
    RegisterGameFlowStep(kStepsGameInit, InitVisuals, nullptr);
    RegisterGameFlowStep(kStepsStartOfPlay, StartOfPlay, nullptr);
    RegisterGameFlowStep(kStepsMenuBackground, StartOfPlay, nullptr);  // the menu's view of the act
    RegisterGameFlowStep(kStepsResetPlaySession, ResetPlay, nullptr);
    RegisterGameFlowStep(kStepsGameShutdown, Shutdown, nullptr);
    RegisterGamePhaseHook(kPhaseUpdateRegions, UpdateRegions, nullptr);
    RegisterGamePhaseHook(kPhaseUpdateAlways, UpdateDecals, nullptr);
    RegisterScannerCheckpointSection();
}
