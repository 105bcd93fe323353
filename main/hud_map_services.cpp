#include "main/hud_map_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "frontend/flash/movie_table.h"
#include "frontend/hudmap/hud_map.h"
#include "frontend/hudmap/hud_map_display.h"
#include "frontend/zept/zept_effect.h"
#include "render/device_user.h"
#include "game/game_flow.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/scenes/scene_files.h"
#include "game/game_update.h"
#include "gameplay/item_table.h"
#include "render/lighting/game/game_pre_render.h"
#include "script/game/game_function_owners.h"
#include "script/script_value_block.h"
#include "world/map.h"
#include "world/regions/region_walk.h"

namespace {

const ZWRect* LiveRect(ZWMap& map, int32_t i) {
    if (i < 0 || i >= map.GetRectCount()) return nullptr;
    return map.GetRect(i);
}

int32_t RectCount() {
    ZWMap* map = GetLiveMap();
    return map ? map->GetRectCount() : 0;
}

int Rect(int32_t i, MiniMapRect& out) {
    ZWMap* map = GetLiveMap();
    const ZWRect* r = map ? LiveRect(*map, i) : nullptr;
    if (!r) return 0;
    out = {r->uid, r->word2, r->region, r->x1, r->y1, r->x2, r->y2, r->top, r->base, r->assetRef[0] != -1};
    return 1;
}

int32_t FindRect(const Vec3& p) {
    ZWMap* map = GetLiveMap();
    return map ? map->FindRectAtPoint(p, map->m_defaultRangeLow, map->m_defaultRangeHigh) : -1;
}

int32_t RegionCount() {
    ZWMap* map = GetLiveMap();
    return map ? map->GetRegionCount() : 0;
}

int32_t RegionRects(int32_t r, int32_t* out, int32_t max) {
    ZWMap* map = GetLiveMap();
    ZWRegion* region = map && r >= 0 && r < map->GetRegionCount() ? map->GetRegion(r) : nullptr;
    if (!region) return 0;
    int32_t n = 0;
    for (int k = 0; k < region->rects.Count() && n < max; ++k) out[n++] = *region->rects.At(k);
    return n;
}

int32_t RegionEdges(int32_t r, int32_t* out, int32_t max) {
    ZWMap* map = GetLiveMap();
    ZWRegion* region = map && r >= 0 && r < map->GetRegionCount() ? map->GetRegion(r) : nullptr;
    if (!region) return 0;
    int32_t n = 0;
    for (int k = 0; k < region->edgeRefs.Count() && n < max; ++k)
        out[n++] = int32_t(uint32_t(*region->edgeRefs.At(k)) & 0x3FFFFFFFu);
    return n;
}

uint32_t RegionSelector(int32_t r) {
    ZWMap* map = GetLiveMap();
    ZWRegion* region = map && r >= 0 && r < map->GetRegionCount() ? map->GetRegion(r) : nullptr;
    return region ? region->variant : 0;
}

int32_t EdgeCount() {
    ZWMap* map = GetLiveMap();
    return map ? map->GetEdgeCount() : 0;
}

int Edge(int32_t i, MiniMapEdge& out) {
    ZWMap* map = GetLiveMap();
    const ZWEdge* e = map && i >= 0 && i < map->GetEdgeCount() ? map->GetEdge(i) : nullptr;
    if (!e || !e->rect) return 0;
    out = {};
    out.rect = e->rectIndex;
    out.neighbour = e->neighbourRect;
    out.side = e->side;
    out.wall = e->linkWord;
    out.door = e->assetRef;
    // The stair word is the edge's step asset; slot 0xFFFF is the plain "none" of the group.
    out.stair = e->assetLink2 == -1 || (uint32_t(e->assetLink2) & 0xFFFFu) == 0xFFFFu ? -1 : e->assetLink2;
    out.desc = e->doorRecord;
    Vec3 lo{}, hi{};
    e->GetEndpoints(lo, hi);
    out.start = lo, out.end = hi;
    out.bottom = e->GetBottom(), out.top = e->GetTop();
    if (out.top > out.bottom) std::swap(out.top, out.bottom);
    return 1;
}

int EdgeDesc(int32_t desc, MiniMapEdgeDesc& out) {
    ZWMap* map = GetLiveMap();
    const ZWEdgeDesc* d = map ? map->GetDoor(desc) : nullptr;
    if (!d) return 0;
    const ZWEdge* primary = d->edge >= 0 && d->edge < map->GetEdgeCount() ? map->GetEdge(d->edge) : nullptr;
    const ZWAsset* asset = primary && primary->assetRef >= 0 ? map->GetAssetOfKind(2, primary->assetRef) : nullptr;
    out = {d->edge, d->kind, d->flags, d->accessLevel, 0u, asset ? asset->name : nullptr};
    return 1;
}

// The door's box on the edge; its size is the asset's once the model is known (the answer's 0 says only that the
// size is not loaded yet), so any box with extent counts.
int DoorPlacement(int32_t edge, Vec3 corners[4]) {
    ZWMap* map = GetLiveMap();
    if (!map) return 0;
    map->GetEdgeAssetPlacement(edge, corners);
    return Vec3DistanceSquared(corners[0], corners[3]) > 0.0f;
}

int32_t EdgeOpening(int32_t edge, float& lowerFloor, float& otherFloor) {
    ZWMap* map = GetLiveMap();
    const ZWEdge* e = map && edge >= 0 && edge < map->GetEdgeCount() ? map->GetEdge(edge) : nullptr;
    lowerFloor = otherFloor = 0.0f;
    return e ? map->GetEdgeOpening(e, &lowerFloor, &otherFloor, nullptr) : -1;
}

int32_t ContentCount() {
    ZWMap* map = GetLiveMap();
    return map ? map->GetContentCount() : 0;
}

int Content(int32_t i, MiniMapContent& out) {
    ZWMap* map = GetLiveMap();
    const ZWContent* c = map && i >= 0 && i < map->GetContentCount() ? map->GetContent(i) : nullptr;
    if (!c) return 0;
    const ZWAsset* a = c->assetRef < 0 ? nullptr : map->GetAssetOfKind(5, c->assetRef);
    out = {};
    out.region = c->region;
    out.selector = c->variant;
    out.flags = c->flags;
    out.live = 1;
    out.position = MakeVec3(c->position.x, c->position.y, c->position.z);
    out.hasAsset = a != nullptr;
    if (a) {
        out.assetFlags = a->flags;
        out.halfSize = MakeVec3(a->size[0] * 0.5f, a->size[2] * 0.5f, a->size[1] * 0.5f);
    }
    // The item table's word on it: ammunition (class 2) of its type, a story item's type.
    const QenMap* game = dynamic_cast<const QenMap*>(map);
    const ItemDef* d = game && a ? GetAssetItemRecord(*game, a) : nullptr;
    out.itemClass = d ? ItemClass(*d) : -1;
    out.isAmmo = out.itemClass == kItemClassAmmunition;
    if (out.isAmmo) out.ammoType = d->words[kItemDefAmmoTypeWord];
    if (StoryItemWords w{}; d && StoryItemOf(*d, *c, w))
        out.storyType = w.storyType, out.collectable = w.collectable, out.collectable2 = w.prerequisite;
    return 1;
}

int PlayerPosition(Vec3& out) {
    CActorManager* m = GetActorManager();
    const CActor* p = m ? m->GetPlayer() : nullptr;
    if (p) out = p->GetPosition();
    return p != nullptr;
}

int32_t ConnectedCount() {
    ZWMap* map = GetLiveMap();
    return map ? map->m_connectedContent.count[map->GetCurrentArea()] : 0;
}

int Connected(int32_t i, MiniMapConnected& out) {
    ZWMap* map = GetLiveMap();
    const ZWConnectedContent* c = map && i >= 0 && i < ConnectedCount() ? map->GetConnectedContent(i) : nullptr;
    if (!c) return 0;
    // The piece runs along its first vector, whose length is its own.
    const Vec3 along = MakeVec3(c->vectors[0].x, c->vectors[0].y, c->vectors[0].z);
    const ZWAsset* a = map->GetAssetForObject(c);
    out = {};
    out.region = c->region;
    out.selector = c->variant;
    out.position = MakeVec3(c->position.x, c->position.y, c->position.z);
    out.along = Vec3Normalise(along);
    out.across = Vec3Normalise(MakeVec3(c->vectors[1].x, c->vectors[1].y, c->vectors[1].z));
    out.length = Vec3Length(along);
    out.hasAsset = a != nullptr;
    if (a) {
        out.assetFlags = a->flags;
        out.halfSize = MakeVec3(a->size[0] * 0.5f, a->size[2] * 0.5f, a->size[1] * 0.5f);
    }
    return 1;
}

int32_t TriggerCount(int32_t region) {
    ZWMap* map = GetLiveMap();
    return map && region >= 0 && region < map->GetRegionCount() ? map->GetAreaTriggerCount(region) : 0;
}

int Trigger(int32_t region, int32_t i, const char*& name, Vec3& lo, Vec3& hi) {
    ZWMap* map = GetLiveMap();
    const AreaTrigger* t = map && region >= 0 && region < map->GetRegionCount() ? map->GetAreaTrigger(region, i) : nullptr;
    if (!t) return 0;
    name = t->name;
    lo = MakeVec3(t->boxMin.x, t->boxMin.y, t->boxMin.z);
    hi = MakeVec3(t->boxMax.x, t->boxMax.y, t->boxMax.z);
    return 1;
}

int32_t FindRoute(int32_t from, int32_t to, int32_t mode, uint32_t level, int32_t* out, int32_t max) {
    ZWMap* map = GetLiveMap();
    if (!map) return 0;
    KLTArrayOf<int32_t> route = {};
    const uint32_t kinds[1] = {level};
    ZWRegionRouteQuery q = {from, to, &route, mode, kinds, 1, 16};
    int32_t n = 0;
    if (FindRegionRoute(*map, q, -1, -1))
        for (int k = 0; k < route.Count() && n < max; ++k) out[n++] = *route.At(k);
    route.Free();
    return n;
}

int32_t RegionNameIndex(uint32_t uid) {
    ZWMap* map = GetLiveMap();
    return map ? map->GetAreaRegionIndex(uid) : -1;
}

const char* RegionName(uint32_t uid) {
    ZWMap* map = GetLiveMap();
    const char* name = map ? map->GetAreaRegionName(uid) : nullptr;
    return name ? name : "";
}

// A queued call on a loaded movie: "Target.function" names a target path.
void CallMovie(const char* movie, const char* function, const char* signature, const char* arg) {
    FlashMovieTable& table = GameFlashMovies();
    const int slot = FindFlashMovie(table, movie, 0);
    if (slot < 0 || !table.slots[slot].movie.HasRoot()) return;
    char target[64] = {};
    const char* dot = std::strchr(function, '.');
    if (dot && size_t(dot - function) < sizeof target) {
        std::memcpy(target, function, size_t(dot - function));
        function = dot + 1;
    }
    ScriptValueBlock args{};
    const char sig = signature && signature[0] != 'v' ? signature[0] : 0;
    if (sig == 's') args.AddString(arg ? arg : "");
    else if (sig == 'i' || sig == 'b') args.AddInt(arg ? int32_t(std::strtol(arg, nullptr, 10)) : 0);
    table.slots[slot].movie.CallFunction(nullptr, sig ? signature : "", target[0] ? target : nullptr, function,
                                         sig ? &args : nullptr, nullptr);
}

int ActionState(int32_t action) { return g_MiniMapActionSet > 0 ? GetActionState(g_MiniMapActionSet, action) : 5; }

void ActionValue(int32_t action, float& x, float& y) {
    x = y = 0.0f;
    if (g_MiniMapActionSet <= 0) return;
    const InputValue v = GetActionValue(g_MiniMapActionSet, action);
    x = v.x, y = v.y;
}

int32_t ControlScheme() { return g_InputActionMap.controlScheme; }
double Now() { return double(RealTimeTicks.load()) * 0.01; }

void UpdateMiniMap(const GameFrameContext&, void*) {
    g_MiniMap.Update();
    EnableMiniMapActionSet(g_MiniMap.m_open);
}

// The display's size: the back buffer's.
void DisplaySize(int32_t& w, int32_t& h) {
    const GfxPresentParameters& p = MainDevice.presentParameters;
    w = p.backBufferWidth ? int32_t(p.backBufferWidth) : 640;
    h = p.backBufferHeight ? int32_t(p.backBufferHeight) : 480;
}

void DrawMarkerModels(uint32_t ring, uint32_t arrow, float zoom) {
    int32_t w, h;
    DisplaySize(w, h);
    RenderMiniMapMarkerModels(ring, arrow, zoom, w, h);
}

// The display cleared, then the lit markers added over its ground.
int BeginOverlay() {
    int32_t w, h;
    DisplaySize(w, h);
    if (!BeginMiniMapDisplay(w, h)) return 0;
    DrawMiniMapMarkerImage();
    return 1;
}

// Drawn into the display texture (the back buffer's size) through the map's camera.
void RenderMiniMap() {
    QenMiniMap& m = g_MiniMap;
    if (!m.m_open || !m.m_built) return;
    int32_t w, h;
    DisplaySize(w, h);
    SetMiniMapDisplayView(m.m_eye, m.m_target, m.UpVector(), float(w) / float(h));
    m.Render();
    // The device's screen shows the map: its texture into the device's 2D layer, over the layer's movie.
    if (ZeptViewWanted()) GameZeptEffect().DrawIntoOverlay(MiniMapDisplayTextureHandle());
}

constexpr const char* kMarkerScene = "scenes\\minimap.ksf";

// The markers: the arrow and the ring placed for the map's render, out of shadows, pivoted at their origin.

// The marker scene, loaded once at game initialisation (a scene of that name already loaded is taken); its
// models stay hidden in the world.
void LoadMarkerScene(void*) {
    if (g_MiniMap.SceneLoaded()) return;
    SceneRecord* scene = nullptr;
    if (!NgfSceneLoader(kMarkerScene, &scene) || !scene) {
        ConsolePrint("HUD map: marker scene \"%s\" did not load; the map draws without markers\n", kMarkerScene);
        return;
    }
    int32_t textures[kMiniMapMarkerTextures];
    for (int32_t i = 0; i < kMiniMapMarkerTextures; ++i) textures[i] = GetSceneTexture(0, i, scene);
    const uint32_t models[2] = {uint32_t(GetSceneModel(0, 0, scene)), uint32_t(GetSceneModel(0, 1, scene))};
    for (uint32_t m : models)
        if (m) SetModelInstanceHidden(ModelInstanceHandle(m), 1);
    g_MiniMap.SetScene(textures, kMiniMapMarkerTextures, models, 2);
    ConsolePrint("HUD map: marker scene \"%s\" bound, %d models, %d textures\n", kMarkerScene,
                 int((models[0] != 0) + (models[1] != 0)), int(scene->textures.size()));
}

// The device's screens at game shutdown: the map's texture and the view effect's targets and movie (one step: the
// shutdown list is full).
void ReleaseDisplay(void*) {
    ReleaseMiniMapDisplay();
    ReleaseZeptEffect();
}

void CloseMiniMap(void*) {
    g_MiniMap.RequestClose();
    g_MiniMap.Update();
    EnableMiniMapActionSet(0);
}

bool ScriptState(ScriptMiniMapState* out) {
    QenMiniMap& m = g_MiniMap;
    *out = {};
    out->valid = GetLiveMap() != nullptr;
    out->open = m.m_open != 0;
    const Vec3 f = m.CurrentFocus();
    out->cursor[0] = f.x, out->cursor[1] = f.y, out->cursor[2] = f.z;
    out->offset[0] = m.m_focusOffset.x, out->offset[1] = m.m_focusOffset.y, out->offset[2] = m.m_focusOffset.z;
    out->regionUid = m.GetFocusRectUid();
    out->regionIndex = out->regionUid >= 0 ? RegionNameIndex(uint32_t(out->regionUid)) : -1;
    out->regionName = out->regionUid >= 0 ? RegionName(uint32_t(out->regionUid)) : "";
    out->objectiveVerticalOffset = m.m_open ? m.m_objVerticalOffset : 0.0f;  // closed: the neutral answers
    out->texture = m.m_open ? MiniMapDisplayTextureHandle() : 0;
    return true;
}

void ScriptOpen(int, const float p[3], const float d[3]) {
    g_MiniMap.RequestOpen(MakeVec3(p[0], p[1], p[2]), MakeVec3(d[0], d[1], d[2]));
}

void ScriptClose() { g_MiniMap.RequestClose(); }
void ScriptControls(bool on) { g_MiniMap.SetControlsEnabled(on ? 1 : 0); }

}  // namespace

int InstallHudMapServices() {
    MiniMapServicesTable& s = g_MiniMapServices;
    s = {};
    s.rectCount = RectCount;
    s.rect = Rect;
    s.findRect = FindRect;
    s.regionCount = RegionCount;
    s.regionRects = RegionRects;
    s.regionEdges = RegionEdges;
    s.regionSelector = RegionSelector;
    s.edgeCount = EdgeCount;
    s.edge = Edge;
    s.edgeDesc = EdgeDesc;
    s.doorPlacement = DoorPlacement;
    s.edgeOpening = EdgeOpening;
    s.contentCount = ContentCount;
    s.content = Content;
    s.connectedCount = ConnectedCount;
    s.connected = Connected;
    s.triggerCount = TriggerCount;
    s.trigger = Trigger;
    s.findRoute = FindRoute;
    s.regionNameIndex = RegionNameIndex;
    s.regionName = RegionName;
    s.waypointsOn = []() { return GameOptions.waypoints ? 1 : 0; };
    s.playerPosition = PlayerPosition;
    s.playerRegion = []() { return PlayerRegionIndex; };
    s.callMovie = CallMovie;
    s.actionState = ActionState;
    s.actionValue = ActionValue;
    s.controlScheme = ControlScheme;
    s.now = Now;
    s.draw = DrawMiniMapPrimitives;
    s.drawBillboard = DrawMiniMapBillboard;
    s.placeMarker = PlaceMiniMapMarker;
    s.drawMarkerModels = DrawMarkerModels;
    s.beginOverlay = BeginOverlay;
    s.endOverlay = EndMiniMapDisplay;
    g_MiniMap.Init();
    RegisterGameFlowStep(kStepsGameInit, [](void*) { g_MiniMap.ReadDeviceLimits(); }, nullptr);
    RegisterMiniMapConsole();
    g_GamePreRenderServices.renderMiniMap = RenderMiniMap;
    g_ScriptGameOwners.minimap.state = ScriptState;
    g_ScriptGameOwners.minimap.open = ScriptOpen;
    g_ScriptGameOwners.minimap.requestClose = ScriptClose;
    g_ScriptGameOwners.minimap.setControlsEnabled = ScriptControls;
    g_ScriptGameOwners.flow.clearHudMapPrompt = []() { g_MiniMap.ClearPrompt(); };
    int ok = RegisterGamePhaseHook(kPhaseUpdatePlay, UpdateMiniMap, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, CloseMiniMap, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, CloseMiniMap, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ReleaseDisplay, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameInit, LoadMarkerScene, nullptr);
    return ok;
}
