#include "water/water_game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "game/game_update.h"
#include "physics/body_records.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "physics/water/body_water_forces.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "player/player_character.h"
#include "player/player_queries.h"
#include "player/player_record.h"
#include "render/device_user.h"
#include "render/lighting/game/game_pre_render.h"
#include "render/lighting/game/game_render_list.h"
#include "render/light_set.h"
#include "render/lighting/particles/psys_game.h"
#include "render/render_target.h"
#include "render/scene_targets.h"
#include "render/shader/screen_quads.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "water/screen_water_effects.h"
#include "water/source_head_heights.h"
#include "water/spray_pool.h"
#include "water/water_arcs.h"
#include "water/water_bump_maps.h"
#include "water/water_construction.h"
#include "water/water_fog.h"
#include "water/water_frame.h"
#include "water/water_grid_manager.h"
#include "water/water_items.h"
#include "water/water_particle_render.h"
#include "water/water_particles.h"
#include "water/water_particulates.h"
#include "water/water_physics.h"
#include "water/water_powers.h"
#include "water/water_visuals.h"
#include "water/water_windows.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/streaming/preset_runtime.h"
#include "world/streaming/region_visuals.h"
#include "world/water_surface.h"

namespace {

WaterDropletDrawCounts g_dropletDraws;

QenWaterGridManager g_manager;
ZWMap* g_managedMap = nullptr;
// The grids are reported once the first regions of a new play are in.
bool g_reportPending = false;
// Volume the map items added (sources) or took (drains) over the play, for the shut-down report.
double g_itemVolume = 0.0;

// Regions whose level has been taken from the act in this play.
std::vector<uint8_t> g_seeded;
// Regions whose level marker was moved since the last water update (the editor's commits).
std::vector<int> g_movedMarkers;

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
    g_manager.SetActiveRegions(&GetWaterVisuals(), n, ids, values);
}

// Every grid and then every surface mesh (the grids' release marks their meshes first). The seam's
// queries from other threads hold WaterGridLock, so the grid table never changes under them.
void DropAllWater() {
    ScopedLock lock(WaterGridLock);
    g_manager.Reset();
    GetWaterVisuals().DestroyMeshes();
}

void CreateWaterGridHook() {
    ZWMap* map = GetLiveMap();
    if (map == g_managedMap) return;
    WaitForWaterAll();
    DropAllWater();
    g_managedMap = map;
    g_seeded.clear();
    g_movedMarkers.clear();
    g_itemVolume = 0.0;
}

}  // namespace

// The edges join the shape hash while the first switch of the game flow's position override is clear.
void MoveRegionWaterLevel(int region) {
    if (region >= 0 && std::find(g_movedMarkers.begin(), g_movedMarkers.end(), region) == g_movedMarkers.end())
        g_movedMarkers.push_back(region);
}

int WaterHashMode() { return g_PlayerQueryOverrides.positionSwitch[0] ? 0 : 1; }

namespace {

// The droplets' strips: built after the g-buffer, drawn by the spray pass and particle layer 0. Their device
// buffers go at a device loss and at the end of play.
WaterParticleRenderer g_particleRenderer;

// Each such region's water goes to its marker's level: its grids rise or fall by the difference. Between the wait
// for the water's jobs and their next start, under the grid lock.
void ApplyMovedLevelMarkers(ZWMap& map) {
    for (int r : g_movedMarkers) {
        float h = 0.0f;
        if (!GetRegionFlatWaterLevel(map, r, &h)) continue;
        WaterRegionTableEntry& e = g_manager.RegionEntry(r);
        const float change = h - e.level;
        e.level = h;
        SetRegionWaterGridLevel(g_manager, r, change, h);
        // The level the water stood at: the marker's old level, less what ran out since (an open door).
        ConsolePrint("Water: region %d level %.0f (%+.1f from %.1f)\n", r, h, change, h - change);
    }
    g_movedMarkers.clear();
}

void ConstructWaterGridPhase(const GameFrameContext& frame, void*) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    if (map != g_managedMap) CreateWaterGridHook();
    GatherActiveRegions(*map);
    const Vec3 p = GetPlayerPosition(g_Player);
    // The level's water settings of the player's region (looked up a little above the feet, up being -z), as the
    // live records fade between regions, feed the surface and the fogs.
    map->UpdateLiveEnvironmentSettings(map->GetRegionAtFocus(MakeVec3(p.x, p.y, p.z - 10.0f)));
    GetWaterVisuals().SetLevelWaterSettings(map->GetLiveWaterParams());
    g_manager.playerDepthForItems = g_manager.GetWaterSurfaceHeight(0, {p.x, p.y, p.z, 0.0f});
    g_manager.hashMode = WaterHashMode();
    g_manager.itemStepTime = frame.seconds;
    AdvanceSourceHeadHeights(*map, frame.seconds);
    {
        ScopedLock lock(WaterGridLock);
        ApplyMovedLevelMarkers(*map);
        g_manager.Update(map);
        g_manager.ApplyQueuedBodyWater();
    }
    g_itemVolume += double(g_manager.volumeAdded);
    // A replay or a capture steps 1/30 s a frame whatever the machine's speed: its water must not depend on it.
    const bool fixedStep = FixedStepMode || ReplayClockMode.load();
    g_manager.UpdateWaterQualityAndVisibility(fixedStep ? double(AnimationTickCount) : -1.0);
    if (g_reportPending && g_manager.RecordCount() > 0) {
        ConsolePrint("Water: %u grids in %d regions\n", g_manager.GridCount(), g_manager.RecordCount());
        g_reportPending = false;
    }
}

// The previous frame's chain is waited for while the water runs.
void WaitForWaterPhase(const GameFrameContext&, void*) {
    if (GameFlags.inGame) WaitForWaterAll();
}

// The droplets' displayed list flips once a frame unless the game is paused.
void CycleSprayBuffersPhase(const GameFrameContext& frame, void*) {
    if (GameFlags.inGame && frame.seconds != 0.0f) GetWaterParticles().CycleBuffers();
}

void PlaceLandingSystem(const WaterRippleInputs& in);

// The bump-map jobs start from the snapshot the last physics step handed over, now that the step has been waited
// for, with the player's landing system placed from it (a particle system the frame draws); the frame's pre-render
// uploads their maps.
void StartBumpMapsPhase(const GameFrameContext&, void*) {
    if (!GameFlags.inGame) return;
    float step = 0.0f;
    WaterRippleInputs in;
    if (!GetWaterBumpMaps().TakeHanded(step, in)) return;
    PlaceLandingSystem(in);
    GetWaterBumpMaps().Start(step, in);
}

// The next chain starts with the frame's step (0 while paused), not in the state without water jobs.
void StartWaterPhase(const GameFrameContext& frame, void*) {
    if (!GameFlags.inGame || GameStateNumber == kStateNoWaterJobs || !GetLiveMap()) return;
    // The chain is idle here: the specks' builds until the next start read this copy of the offsets.
    PublishWaterParticulateFrame(GetWaterParticulates(), g_manager);
    g_manager.StartJobs(&GetWaterVisuals(), frame.seconds);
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
    ResetWaterWindows();
    g_reportPending = true;
}

void StopAllArcEmitters() {
    for (int32_t i = 0; i < kWaterArcEmitters; ++i) StopWaterArcEmitter(GetWaterArcs(), i);
}

void ResetPlayStep(void*) {
    GetWaterBumpMaps().WaitAndUpload();
    WaitForWaterAll();
    DropAllWater();
    ClearSourceHeadHeightChanges();
    GetWaterParticles().Reset();
    ReleaseWaterParticulates(GetWaterParticulates());
    ReleaseWaterParticleBuffers(g_particleRenderer);
    StopAllArcEmitters();
    GetWaterVisuals().ClearViewModels();
    g_seeded.clear();
    g_movedMarkers.clear();
    g_itemVolume = 0.0;
}

void ForgetLandingSystem();

void ShutdownStep(void*) {
    GetWaterBumpMaps().WaitAndUpload();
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
    if (SprayParticlePool* pool = g_manager.SprayPool()) {
        ConsolePrint("Water particles: spray peak %d, droplets peak %d, specks peak %d, bolts %d\n", pool->peakLive,
                     GetWaterParticles().PeakLive(), GetWaterParticulates().peak, GetWaterArcs().boltsStarted);
        pool->peakLive = 0;  // the next game's line counts its own
    }
    ConsolePrint("Water droplets drawn: %ld by the spray pass, %ld over the scene (passes that drew), %ld ranges through "
                 "their material shader\n",
                 g_dropletDraws.spray, g_dropletDraws.overScene, g_dropletDraws.materialRanges);
    g_dropletDraws = {};
    GetWaterParticles().ResetPeakLive();
    GetWaterParticulates().peak = 0;
    GetWaterArcs().boltsStarted = 0;
    const QenWaterVisuals& v = GetWaterVisuals();
    int inView = 0;
    for (uint32_t i = 0; i < g_manager.GridCount(); ++i) inView += g_manager.Grid(int(i))->visibility == 2;
    char level[64] = "no water seen";
    if (v.reflectionLevel != kWaterNoReflectionLevel)
        std::snprintf(level, sizeof level, "reflection level %.1f", double(v.reflectionLevel));
    ConsolePrint("Water: %d surface meshes, %s, %d of %u grids in the view%s\n", v.MeshCount(), level, inView,
                 g_manager.GridCount(), g_manager.frustumValid ? "" : " (no view yet)");
    ReportFloatingBodies();  // while the grids still answer the look-ups
    DropAllWater();
    g_manager.RestartClocks();
    ReleaseWaterParticulates(GetWaterParticulates());
    ReleaseWaterParticleBuffers(g_particleRenderer);
    FreeWaterWindows();
    g_managedMap = nullptr;
    // The map goes after this step: the physics' look-ups of a region's level have none to read until the next
    // game's first water update names its own, and the landing system goes with it.
    g_manager.map = nullptr;
    ForgetLandingSystem();
    ForgetWaterToldLines();
}

// The map's water drawing: off, neither the surfaces nor their views are drawn (the simulation runs on).
KSLConsoleFloat& DrawWaterSurfaces() {
    static KSLConsoleFloat* v = new KSLConsoleFloat("qenta.drawwatersurfaces", 1.0f);
    return *v;
}

// The pre-render of the water for the camera's view: the under-water flag, the focus point, the caustic
// callback and the reflection level.
void PreRenderStep(void*) {
    if (!GameFlags.inGame || !GetLiveMap()) return;
    // The bump maps of the last world step, uploaded for the surface.
    WaterBumpMapSystem& bumps = GetWaterBumpMaps();
    bumps.WaitAndUpload();
    QenWaterVisuals& visuals = GetWaterVisuals();
    visuals.waveBumpTextures[0] = bumps.WaveTexture(0);
    visuals.waveBumpTextures[1] = bumps.WaveTexture(1);
    visuals.rippleTexture = bumps.RippleTexture();
    visuals.rippleFocus[0] = bumps.RippleFocus().x;
    visuals.rippleFocus[1] = bumps.RippleFocus().y;
    GetWaterVisuals().PreRender(PlayerRegionIndex, nullptr);
    if (DrawWaterSurfaces().value != 0.0f) GetWaterVisuals().RenderViews();
    // The camera's window on the near plane: P0 bottom left, P1 top left, P2 top right, P3 bottom right.
    const Vec3* c = CurrentView.corners;
    const Vec3 q[4] = {c[kCornerNearBottomLeft], c[kCornerNearTopLeft], c[kCornerNearTopRight],
                       c[kCornerNearBottomRight]};
    float corners[16];
    for (int k = 0; k < 4; ++k) {
        corners[k * 4 + 0] = q[k].x;
        corners[k * 4 + 1] = q[k].y;
        corners[k * 4 + 2] = q[k].z;
        corners[k * 4 + 3] = 0.0f;
    }
    SetWaterWindowQuad(kCameraWaterWindow, corners);
    UpdateWaterWindows(&g_manager);
}

// The player's head, for the reflection level: the actor's place raised by a standing head's height.
constexpr float kPlayerHeadHeight = 170.0f;
int PlayerHead(Vec3* out) {
    if (!g_Player.actor) return 0;
    const Vec3 p = g_Player.actor->GetPosition();
    *out = MakeVec3(p.x, p.y, p.z - kPlayerHeadHeight);
    return 1;
}

void InitVisuals() {
    QenWaterVisuals& v = GetWaterVisuals();
    v.playerHead = PlayerHead;
    v.Init(&g_manager);
}

float DepthAtPoint(const Vec3& p) { return g_manager.GetWaterSurfaceHeight(1, {p.x, p.y, p.z, 0.0f}); }
Vec3 VelocityAtPoint(const Vec3& p) {
    const Vec4 v = g_manager.GetWaterVelocityAt({p.x, p.y, p.z, 0.0f});
    return MakeVec3(v.x, v.y, 0.0f);
}
int CellAtPoint(const Vec3& p, int32_t* grid, int32_t* x, int32_t* y) {
    int32_t g, cx, cy;
    if (!g_manager.FindCellAtPoint({p.x, p.y, -p.z, 0.0f}, g, cx, cy)) return 0;
    if (grid) *grid = g;
    if (x) *x = cx;
    if (y) *y = cy;
    return 1;
}
int SegmentCrossing(const Vec3& a, const Vec3& b, Vec3* out) {
    Vec4 hit = {};
    if (!g_manager.IntersectSegmentWithWater({b.x, b.y, b.z, 0.0f}, {a.x, a.y, a.z, 0.0f}, hit)) return 0;
    if (out) *out = MakeVec3(hit.x, hit.y, hit.z);
    return 1;
}

// The main view's water phase: the surface batches join the alpha list the render list draws next.
void RenderWaterSurface(const QenGameView&) {
    if (DrawWaterSurfaces().value != 0.0f) GetWaterVisuals().SubmitSurfaceBatches();
}

// A view drawn without the deferred lists draws the surfaces at once, lit by their own lights.
void RenderWaterSurfaceSimple(const QenGameView&) {
    if (DrawWaterSurfaces().value != 0.0f) GetWaterVisuals().DrawSurfaces();
}

// The fog of the water windows and, under water, of the screen, in the level's water colour and fall-off.
WaterFogSettings& FogSettings() {
    WaterFogSettings& s = GetWaterFogSettings();
    const QenWaterVisuals& v = GetWaterVisuals();
    const float* c = v.fogColour;
    SetWindowWaterFog(s, c[0], c[1], c[2], c[3], v.fogFalloff[0], v.fogFalloff[1], 0.9f);
    const bool under = (v.flags & kWaterVisualsUnderwater) != 0;
    SetScreenWaterFog(s, c[0], c[1], c[2], c[3], v.fogFalloff[0], v.fogFalloff[1], under ? 0.9f : 0.0f);
    return s;
}
bool WaterPassesOn() { return DrawWaterSurfaces().value != 0.0f && GameFlags.inGame && GetLiveMap(); }
int WaterWindowsNeedScene() {
    if (!WaterPassesOn()) return 0;
    return CountVisibleWaterWindows() != 0 || IsScreenWaterFogOn(FogSettings()) ? 1 : 0;
}
// What "Render_WW" asks the scene's copy for: the sub-view's fade (the screen fog's third fall-off, above 0.01
// while the camera is under water in a level with the fog on) and the active sources, the water windows in view.
float SubViewFade() { return WaterPassesOn() ? FogSettings().screenFalloff[2] : 0.0f; }
int32_t CountActiveSprays() { return WaterPassesOn() ? CountVisibleWaterWindows() : 0; }
// "Render_WW" over the scene's copy (without one nothing is fogged).
void RenderWaterWindowsPass(int32_t captureTexture, int32_t) {
    if (!WaterWindowsNeedScene() || captureTexture == 0) return;
    const int draws = RenderWaterWindows(FogSettings(), captureTexture);
    if (draws > 0 && CountVisibleWaterWindows() > 0 && TellWaterLineOnce(kToldWindowsFogged)) {
        ConsolePrint("Water: %d water windows fogged\n", CountVisibleWaterWindows());
    }
}
void RenderWaterSubView() {
    if (DrawWaterSurfaces().value != 0.0f && GameFlags.inGame && GetLiveMap()) RenderSubViewWaterMask(FogSettings());
}

// After the frame: the views' debug quads, and the bump maps' while their debug flag is set.
KSLConsoleFloat& BumpMapDebug() {
    static KSLConsoleFloat* v = new KSLConsoleFloat("qenta.bumpmap_show", 0.0f);
    return *v;
}
void DrawWaterDebugViews(void*) {
    if (!GameFlags.inGame || !GetLiveMap()) return;
    GetWaterVisuals().DrawDebugViews();
    if (BumpMapDebug().value != 0.0f) DrawWaterBumpMapDebug();
}

// The player's landing system: the act's falling drops ("drips") from the player's waist, their landing plane
// the water's surface under the player (normal up, z down); each landing writes a ripple where it lands.
constexpr float kLandingDropHeight = 100.0f;
ZWParticleSystemHandle g_landingSystem;
const ZWMap* g_landingMap = nullptr;
const ZWMap* g_landingUndefinedOn = nullptr;  // a map without the system's definition is not asked every frame
bool g_landingReported = false;                // once a game
// The next game's map may take the freed one's address: nothing of this one's system may stand for it.
void ForgetLandingSystem() {
    g_landingSystem = {};
    g_landingMap = g_landingUndefinedOn = nullptr;
    g_landingReported = false;
}
void LandOnWater(PSysInstance&, int, PSysParticle& p) {
    QueueRippleLanding(MakeVec3(p.position.x, p.position.y, p.position.z));
}
Vec4 LandingEmitter(const WaterRippleInputs& in) {
    return {in.focus.x, in.focus.y, in.focus.z - kLandingDropHeight, 0.0f};
}
void SetupPlayerLandingSystem(ZWMap& map, const WaterRippleInputs& in) {
    ZWParticlePlacement p{};
    p.position = LandingEmitter(in);
    p.directionMin = {1.0f, 0.0f, 0.0f, 0.0f};
    p.directionMax = {0.0f, 1.0f, 0.0f, 0.0f};
    map.StartParticleSystem("drips", p, nullptr, 0, 0.0f, nullptr, 0, 0.0f, g_landingSystem);
    g_landingMap = &map;
    if (!g_landingSystem.slot && !map.FindEffectLayerByName("drips")) g_landingUndefinedOn = &map;
    if (g_landingSystem.slot && !g_landingReported) {
        g_landingReported = true;
        ConsolePrint("Water: the player's landing drops stir the ripples (system %u)\n", g_landingSystem.slot);
    }
}
// When the ripple jobs are pushed: the system made for a new map (or again when it went) at the player, its plane
// at the surface the ripple step takes.
void PlaceLandingSystem(const WaterRippleInputs& in) {
    ZWMap* map = GetLiveMap();
    if (!map || !in.havePlayer || map == g_landingUndefinedOn) return;
    int32_t state = 0, live = 0;
    if (g_landingMap != map || !g_landingSystem.slot ||
        !PSysSystemState(int32_t(g_landingSystem.id), int32_t(g_landingSystem.slot), &state, &live))
        SetupPlayerLandingSystem(*map, in);
    if (!g_landingSystem.slot || !std::isfinite(in.surface)) return;
    PSysRequestLandingPlane(int32_t(g_landingSystem.id), int32_t(g_landingSystem.slot), {0.0f, 0.0f, -1.0f, 0.0f},
                            in.surface, LandOnWater);
}

// The render list's last step: the water visuals' particle system (the landing drops, the one the game makes)
// moved to where the player stands this frame.
void PlaceParticleSystemsPass() {
    ZWMap* map = GetLiveMap();
    if (!GameFlags.inGame || !map || g_landingMap != map || !g_landingSystem.slot || !g_Player.actor) return;
    const Vec3 p = g_Player.actor->GetPosition();
    if (!std::isfinite(p.x + p.y + p.z)) return;
    PSysRequestMove(int32_t(g_landingSystem.id), int32_t(g_landingSystem.slot), {p.x, p.y, p.z - kLandingDropHeight, 0.0f});
}

// The dynamic bodies within reach of the focus that lie over water, as the ripple job reads them: centre, axes
// and velocity in world axes (game units, z down), the half extents of the model's box, the surface under the
// centre. The surface is the grids' saved one: their current buffers belong to the water chain while the physics
// step runs.
void SnapshotRippleBodies(WaterRippleInputs& in) {
    if (!in.havePlayer || !g_BodyWaterModels.bounds) return;
    PhysicsReadScope read;
    const int n = GetBodyMotionListCount(0);
    for (int i = 0; i < n && in.bodyCount < kRippleMaxBodies; ++i) {
        const PhysicsBodyRecord* r = GetBodyRecord(GetBodyMotionListEntry(0, i));
        if (!r || r->retiring || !r->body || !r->body->IsInWorld()) continue;
        const PhysTransform t = r->body->GetTransform();
        const Vec3 centre = MakeVec3(t.position.x * 100.0f, t.position.y * 100.0f, -t.position.z * 100.0f);
        if (!(std::fabs(centre.x - in.focus.x) < kRippleBodyReach && std::fabs(centre.y - in.focus.y) < kRippleBodyReach))
            continue;
        Vec3 lo, hi;
        if (!g_BodyWaterModels.bounds(r->modelHandle, &lo, &hi)) continue;
        const Vec4 at = {centre.x, centre.y, -centre.z, 0.0f};
        const int grid = g_manager.FindGridAtPoint(at);
        if (grid < 0) continue;
        WaterRippleBody& b = in.bodies[in.bodyCount];
        b.centre = centre;
        b.half = MakeVec3(std::fabs(hi.x - lo.x) * 0.5f, std::fabs(hi.y - lo.y) * 0.5f, std::fabs(hi.z - lo.z) * 0.5f);
        if (r->body->Shape() && r->body->Shape()->Type() == kPhysShapeSphere)
            b.half.x = b.half.y = std::max(b.half.x, b.half.y) * 0.70710677f;
        for (int k = 0; k < 3; ++k) {
            const Vec3 a = k < 2 ? PhysRotationAxis(t.rotation, k)
                                 : Vec3Cross(PhysRotationAxis(t.rotation, 0), PhysRotationAxis(t.rotation, 1));
            b.axes[k] = MakeVec3(a.x, a.y, -a.z);
        }
        b.surface = g_manager.Grid(grid)->SampleSurface(centre.x, centre.y);
        const Vec3 v = r->body->GetLinearVelocity();
        const Vec4 water = g_manager.GetWaterVelocityAt(at);
        b.moving = (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f || water.x * water.x + water.y * water.y > 25.0f) ? 1 : 0;
        if (!std::isfinite(b.surface + b.half.x + b.half.y + b.half.z + centre.x + centre.y + centre.z)) continue;
        ++in.bodyCount;
    }
}

// The physics step's water jobs: the two bump-map jobs' snapshot, handed to the frame (which starts them), with the
// time since the last queue (the step queues them every second request): the player's bones, the bodies near the
// player and the water under them.
uint32_t g_bumpTicks = 0;
void QueueBumpMapJobs() {
    const uint32_t now = GameTicks.load();
    const float step = g_bumpTicks && now >= g_bumpTicks ? float(now - g_bumpTicks) * 0.01f : FrameTime;
    g_bumpTicks = now;
    WaterRippleInputs in;
    if (g_Player.actor) {
        in.havePlayer = 1;
        in.focus = g_Player.actor->GetPosition();
        in.surface = g_manager.GetSurfaceHeight({in.focus.x, in.focus.y, in.focus.z, 0.0f});
        const Vec4 v = g_manager.GetWaterVelocityAt({in.focus.x, in.focus.y, in.focus.z, 0.0f});
        in.velocity = MakeVec3(v.x, v.y, 0.0f);
        if (CharacterController* c = PlayerCharacter()) {
            in.boneCount = std::min(c->GetRagdollBoneCount(), kRippleMaxBones);
            for (int32_t b = 0; b < in.boneCount; ++b) {
                const Vec4 p = c->GetBonePosition(b);
                in.bones[b] = MakeVec3(p.x, p.y, -p.z);
            }
        }
    }
    SnapshotRippleBodies(in);
    TakeRippleLandings(in);
    GetWaterBumpMaps().Hand(step, in);
}

int VisualsExist() { return (GetWaterVisuals().flags & kWaterVisualsInitialised) ? 1 : 0; }
WaterParticleTextures g_particleTextures;
// The droplets' atlas and its normal and glint sheets, loaded once; the copy of the scene behind them taken anew
// for each draw (the first of the frame takes it, the frame's later draws share it).
WaterParticleTextures& ParticleTextures() {
    WaterParticleTextures& t = g_particleTextures;
    if (!t.diffuse) t.diffuse = KLTextureManager::LoadTexture("textures\\particles\\waterparticles_diff", nullptr, 0);
    if (!t.normal) t.normal = KLTextureManager::LoadTexture("textures\\particles\\waterparticles_nrm", nullptr, 0);
    if (!t.specular) t.specular = KLTextureManager::LoadTexture("textures\\particles\\waterparticles_spec", nullptr, 0);
    KLRenderTargetBase* target = GetSceneTarget();
    KLTextureObjectBase* behind = target && target->GetColourTexture(0) ? CopySceneBehind(*target, true) : nullptr;
    t.scene = behind ? behind->GetTextureHandle() : 0;
    return t;
}
// The water visuals' pass after the g-buffer: the droplets' two strips built for this frame's camera (none without
// displayed droplets), which "Std_Render_Spray" draws.
void BuildWaterParticlesPass() {
    g_particleRenderer.stripA.clear();
    g_particleRenderer.stripB.clear();
    if (!GameFlags.inGame || !GetLiveMap()) return;
    WaterParticleSystem& particles = GetWaterParticles();
    if (particles.DisplayedCount() == 0) return;
    const Matrix4& iv = CurrentView.inverseView;
    WaterParticleCamera camera;
    camera.right = MakeVec3(iv.m[0][0], iv.m[0][1], iv.m[0][2]);
    camera.up = MakeVec3(iv.m[1][0], iv.m[1][1], iv.m[1][2]);
    camera.forward = MakeVec3(iv.m[2][0], iv.m[2][1], iv.m[2][2]);
    camera.position = MakeVec3(iv.m[3][0], iv.m[3][1], iv.m[3][2]);
    g_particleRenderer.Build(particles, g_manager, camera);
    // The release when the device is lost; made with the first buffers, kept for the run.
    static KLDeviceUserProxy* deviceUser = new (std::nothrow) KLDeviceUserProxy(
        [](int32_t) {
            ReleaseWaterParticleBuffers(g_particleRenderer);
            return int32_t(1);
        },
        nullptr);
    (void)deviceUser;
    UploadWaterParticleStrips(g_particleRenderer);
}
// The lighting phase: the light lists of the grids whose droplets the spray pass draws.
void GatherParticleLightsPass() {
    if (GameFlags.inGame && GetLiveMap()) GatherWaterParticleLights(g_particleRenderer, g_manager, GetWaterVisuals().GridSnapshot());
}
// "Std_Render_Spray": kind 3's strip, and particle layer 0's pass: kinds 0-2 over the scene, each while the
// camera is above the water.
void RenderWaterSprayPass() {
    if (!GameFlags.inGame || !GetLiveMap() || (GetWaterVisuals().flags & kWaterVisualsUnderwater)) return;
    if (g_particleRenderer.stripA.empty()) return;
    if (DrawWaterSprayStrip(g_particleRenderer, g_manager, GetWaterParticles().Settings(), ParticleTextures()))
        ++g_dropletDraws.spray;
    g_dropletDraws.materialRanges += TakeWaterParticleMaterialRanges();
}
void RenderWaterParticlesOverScenePass() {
    if (!GameFlags.inGame || !GetLiveMap() || (GetWaterVisuals().flags & kWaterVisualsUnderwater)) return;
    if (g_particleRenderer.stripB.empty()) return;
    if (DrawWaterParticlesOverScene(g_particleRenderer, g_manager, GetWaterParticles().Settings(), ParticleTextures()))
        ++g_dropletDraws.overScene;
    g_dropletDraws.materialRanges += TakeWaterParticleMaterialRanges();
}

// "PR:WPart": the splash map from the strip the frame's splash job built.
void RenderSplashMapStep() {
    if (GameFlags.inGame && GetLiveMap()) GetWaterVisuals().RenderSplashMap();
}
// "PR:WPartlts": the specks in the first stretch of the camera's view, at the live water record's density; the
// slots hold their angles in frames that do not step.
void PreRenderParticulatesStep(int32_t) {
    ZWMap* map = GetLiveMap();
    if (!GameFlags.inGame || !map) return;
    const int paused = GameFlowFlags.gamePaused || g_manager.stepTime == 0.0f ? 1 : 0;
    const float density = map->GetLiveWaterParams().params2[kZWWaterParticulateDensityWord - 18];
    BuildWaterParticulates(GetWaterParticulates(), g_manager, CurrentView.corners, paused, density);
}
void RenderParticulatesPass() {
    if (GameFlags.inGame && GetLiveMap()) RenderWaterParticulates(GetWaterParticulates());
}
void InitParticulatesStep(void*) {
    InitWaterParticulates(GetWaterParticulates());
    InitWaterArcs(GetWaterArcs());
}

// The arcs' clock: game milliseconds from 1, so that a replay strikes and sparks as the recorded run did.
uint32_t g_arcClock = 1;
float ArcSurface(const Vec4& p) { return g_manager.GetSurfaceHeight(p); }
// Once a frame in play: the emitters against the live characters.
void UpdateWaterArcsPhase(const GameFrameContext& frame, void*) {
    if (!GameFlags.inGame || !GetLiveMap()) return;
    if (std::isfinite(frame.seconds) && frame.seconds > 0.0f) g_arcClock += uint32_t(std::lround(frame.seconds * 1000.0f));
    static std::vector<CActor*> characters;
    characters.clear();
    if (CActorManager* actors = GetActorManager())
        for (CActor& a : actors->Actors())
            characters.push_back(&a);
    WaterArcWorld world;
    world.surfaceHeight = ArcSurface;
    world.characters = characters.data();
    world.characterCount = int32_t(characters.size());
    world.now = g_arcClock;
    world.playerWithoutHealthTest = PlayerInvulnerable;
    WaterArcs& arcs = GetWaterArcs();
    const int32_t shocks = arcs.shocks;
    UpdateWaterArcs(arcs, world);
    if (arcs.shocks > shocks && TellWaterLineOnce(kToldArcShock)) {
        for (CActor* c : characters)
            if (c->shocked)
                ConsolePrint("Water: an arc shocked %s (pending shock %.2f)\n", c->m_eType == ActorType_Player ? "the player" : c->m_szName,
                             double(c->pendingShock));
    }
}
void RenderArcGlowsPass() {
    if (GameFlags.inGame && GetLiveMap()) DrawWaterArcGlows(GetWaterArcs());
}

int CameraUnderWater() { return (GetWaterVisuals().flags & kWaterVisualsUnderwater) ? 1 : 0; }

// The content refractors' water stencil: nothing to prepare for a view without refractors.
int RefractionReady() {
    const QenGameView* view = CurrentGameView;
    if (!GameFlags.inGame || !GetLiveMap() || !view || view->refractorCount <= 0) return 1;
    return GetWaterVisuals().IsRefractionReady();
}
void PrepareRefraction() { GetWaterVisuals().PrepareRefraction(); }

// The pre-render's candidate list becomes the two views' models before the water's own pre-render draws them.
void PublishViewModels(const ReflectionCandidate* list, int32_t count) {
    QenWaterVisuals& v = GetWaterVisuals();
    v.ClearViewModels();
    int32_t characters = 0;
    for (int32_t i = 0; list && i < count; ++i) {
        v.AddViewModel(uint32_t(list[i].handle), uint32_t(list[i].kind));
        characters += list[i].kind == 16;
    }
    if (count > 0 && TellWaterLineOnce(kToldViewModels))
        ConsolePrint("Water views: %d models from the pre-render's candidates, %d of them characters' models\n", count, characters);
}

}  // namespace

QenWaterGridManager& GetWaterGridManager() { return g_manager; }
const WaterDropletDrawCounts& GetWaterDropletDrawCounts() { return g_dropletDraws; }

int InstallWaterGame() {
    g_QenMapPhysicsHooks.createWaterGrid = CreateWaterGridHook;
    g_WaterSurfaceHooks.surfaceHeight = SurfaceAtPoint;
    g_PresetRuntimeServices.waterSurfaceHeight = SurfaceAtColumn;
    g_WaterSurfaceHooks.waterDepth = DepthAtPoint;
    g_WaterSurfaceHooks.velocity = VelocityAtPoint;
    g_WaterSurfaceHooks.cellAtPoint = CellAtPoint;
    g_WaterSurfaceHooks.segmentCrossing = SegmentCrossing;
    InstallWaterPhysics();
    g_manager.particles = &GetWaterParticles();
    g_manager.particulates = &GetWaterParticulates();
    GetWaterParticles().SetManager(&g_manager);
    g_RegionVisualsWaterHooks.initWaterVisuals = InitVisuals;
    g_GameRenderServices.waterVisualsExist = VisualsExist;
    g_GamePreRenderServices.waterVisualsExist = VisualsExist;
    g_GameRenderServices.renderWaterSpray = RenderWaterSprayPass;
    g_GameRenderServices.renderWaterParticlesOverScene = RenderWaterParticlesOverScenePass;
    g_GameRenderServices.renderWaterLights = GatherParticleLightsPass;
    g_GameRenderServices.placeWaterParticleSystems = PlaceParticleSystemsPass;
    g_GameRenderServices.isWaterRefractionReady = RefractionReady;
    g_GameRenderServices.prepareWaterRefraction = PrepareRefraction;
    g_GamePreRenderServices.waitForWaterParticles = WaitForWaterParticles;
    g_GamePreRenderServices.preRenderWaterParticles = RenderSplashMapStep;
    g_GameRenderServices.cameraUnderWater = CameraUnderWater;
    g_GamePreRenderServices.preRenderWaterParticulates = PreRenderParticulatesStep;
    g_GamePreRenderServices.publishReflectionCandidates = PublishViewModels;
    g_GameRenderServices.renderWaterParticulates = RenderParticulatesPass;
    g_GameRenderServices.renderLightningGlow = RenderArcGlowsPass;
    g_GameRenderServices.waitForWaterMeshes = WaitForWaterMeshes;
    g_GameRenderServices.renderWaterSurface = RenderWaterSurface;
    g_GameRenderServices.renderWaterSurfaceSimple = RenderWaterSurfaceSimple;
    g_GameRenderServices.renderWaterWindows = RenderWaterWindowsPass;
    g_GameRenderServices.waterSubViewFade = SubViewFade;
    g_GameRenderServices.countActiveWaterSprays = CountActiveSprays;
    g_GameRenderServices.renderWaterVisualsPass = BuildWaterParticlesPass;
    g_GameRenderServices.renderWaterSubViewEffects = RenderWaterSubView;
    g_PhysicsStepHooks.queueWaterJobs = QueueBumpMapJobs;
    static KSLConsoleCallback dump("qenta.dumpflowfield", DumpFlowFieldCommand);
    // The values the water's passes read: the window fog offsets, the powers' light and box test, the
    // surface's device edge.
    static KSLConsoleV4 windowFog("qenta.waterwindowfogoffsets", 0.0f, 0.0f, 0.4f, 0.0f);
    WaterPowerLightParams();
    static KSLConsoleV4 boxTest("qenta.aabboctest", 0.0f, 10000.0f, 0.0f, 0.0f);
    static KSLConsoleFloat zeptEdge("qenta.waterzeptedge", 0.0f);
    DrawWaterSurfaces();
    int ok = RegisterGamePhaseHook(kPhaseWaitForWater, WaitForWaterPhase, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseCycleSprayBuffers, CycleSprayBuffersPhase, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseConstructWaterGrid, ConstructWaterGridPhase, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseStartWater, StartWaterPhase, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseStartWater, StartBumpMapsPhase, nullptr);
    ok &= RegisterGamePreRenderHook(PreRenderStep, nullptr);
    BumpMapDebug();  // registered before the start-up file's console lines run
    ok &= RegisterGameRenderHook(DrawWaterDebugViews, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameInit, InitParticulatesStep, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdateHazards, UpdateWaterArcsPhase, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, StartOfPlayStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, ResetPlayStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ShutdownStep, nullptr);
    ok &= InstallScreenWaterEffects();
    return ok;
}
