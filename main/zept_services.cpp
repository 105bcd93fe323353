#include "main/zept_services.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/console.h"
#include "app/input.h"
#include "audio/soundsystem/sound_system.h"
#include "camera/camera_slots.h"
#include "camera/game_cameras.h"
#include "camera/map_cameras.h"
#include "frontend/flash/movie_table.h"
#include "frontend/hudmap/hud_map.h"
#include "frontend/zept/zept_effect.h"
#include "game/front_end_states.h"
#include "frontend/zept/zept_state.h"
#include "anim/model_bone_queries.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "water/water_view_passes.h"
#include "render/lighting/deferred_renderer.h"
#include "render/lighting/game/game_model_compiler.h"
#include "render/lighting/game/game_pre_render.h"
#include "render/lighting/game/game_render_list.h"
#include "script/game/game_function_owners.h"
#include "script/script_value_block.h"
#include "frontend/flash/flash_movie.h"
#include "game/game_flow.h"
#include "game/game_ray_cast.h"
#include "game/game_update.h"
#include "gameplay/damageable_content.h"
#include "gameplay/item_table.h"
#include "models/instances/model_material_tags.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "physics/placement.h"
#include "physics/part_breaking.h"
#include "player/player_lines.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "world/game_map.h"
#include "world/labels.h"
#include "world/map.h"
#include "world/regions/door_motion.h"
#include "world/regions/region_walk.h"
#include "world/spatial/map_ray.h"

namespace {

int CastMapRay(const Vec3& start, const Vec3& end, uint32_t mask, ZeptRayHit& out) {
    ZWMap* map = GetLiveMap();
    if (!map) return 0;
    ZWMapRay ray{start, end, kZWRayDoorsBlock | kZWRayWallsReport | kZWRayContent, 0.0f};
    (void)mask;
    ZWMapRayHit hit{};
    const float t = map->CastRay(ray, hit);
    out = {0, -1, 1.0f};
    if (hit.kind == 3 || hit.kind == 4) out = {1, hit.index, t};
    else if (hit.kind == 5) out = {2, hit.index, t};
    else if (hit.kind == 1 || hit.kind == 2) out = {0, -1, t};
    return 1;
}

int EdgeInfo(int32_t edge, ZeptEdgeInfo& out) {
    ZWMap* map = GetLiveMap();
    if (!map || edge < 0 || edge >= map->GetEdgeCount()) return 0;
    const ZWEdge* e = map->GetEdge(edge);
    const ZWEdgeDesc* d = map->GetEdgeDesc(e);
    if (!e || !d) return 0;
    out = {1, 1, 0, 1.0f, e->doorRecord};
    return 1;
}

// A content item's asset: its slot in kind list 5.
const ZWAsset* ContentAsset(ZWMap& map, const ZWContent& c) { return c.assetRef < 0 ? nullptr : map.GetAssetOfKind(5, c.assetRef); }

int ContentInfo(int32_t index, ZeptContentInfo& out) {
    ZWMap* map = GetLiveMap();
    const ZWContent* c = map && index >= 0 && index < map->GetContentCount() ? map->GetContent(index) : nullptr;
    if (!c) return 0;
    out = {};
    const ZWAsset* a = ContentAsset(*map, *c);
    if (a) out.assetFlags = a->flags;
    // The item table's word: an item the device can use, and a story item's collectables.
    const QenMap* game = dynamic_cast<const QenMap*>(map);
    const ItemDef* d = game && a ? GetAssetItemRecord(*game, a) : nullptr;
    out.hasItemDef = d != nullptr;
    out.itemClass = d ? ItemClass(*d) : -1;
    if (StoryItemWords w{}; d && StoryItemOf(*d, *c, w))
        out.storyType = w.storyType, out.collectable = w.collectable, out.requiredCollectable = w.prerequisite;
    out.disabled = (c->flags & 0x1u) != 0;
    out.deviceLevel = int32_t(int8_t((c->attributes >> 19) & 0xFFu));
    out.position = MakeVec3(c->position.x, c->position.y, c->position.z);
    // The model's rows: x the item's forward, y its up.
    const Vec3 x = Vec3Normalise(MakeVec3(c->orientationA.x, c->orientationA.y, c->orientationA.z));
    const Vec3 y = Vec3Normalise(MakeVec3(c->orientationB.x, c->orientationB.y, c->orientationB.z));
    out.axisX = x, out.axisY = y, out.axisZ = Vec3Cross(x, y);
    out.model = c->modelInstance;
    out.region = c->region;
    return 1;
}

void SetContentDeviceLevel(int32_t index, int32_t level) {
    ZWMap* map = GetLiveMap();
    ZWContent* c = map && index >= 0 && index < map->GetContentCount() ? map->GetContent(index) : nullptr;
    if (c) c->attributes = (c->attributes & ~(0xFFu << 19)) | ((uint32_t(level) & 0xFFu) << 19);
}

void SetContentHidden(int32_t index, int32_t hidden) {
    ZWMap* map = GetLiveMap();
    ZWContent* c = map && index >= 0 && index < map->GetContentCount() ? map->GetContent(index) : nullptr;
    if (c && c->modelInstance) SetModelInstanceHidden(c->modelInstance, hidden);
}

bool IsCamera(ZWMap& map, const ZWContent* c) {
    const ZWAsset* a = c ? ContentAsset(map, *c) : nullptr;
    return a && (a->flags & kZeptAssetCamera);
}

int32_t ConnectedCameras(int32_t region, int32_t* out, int32_t max) {
    ZWMap* map = GetLiveMap();
    if (!map) return 0;
    bool wanted[512] = {};
    const bool all = region < 0 || region >= 512;
    if (!all) {
        ZWRegionWalkRequest request{};
        request.seeds[0].region = region;
        request.seedCount = 1;
        request.flags = kZWWalkPassableDepth | kZWWalkNoClosedDoors;
        request.maxDepth = 2;
        request.maxPassableDepth = 2;
        request.maxDistance = 1e30f;
        ZWRegionWalkList list{};
        GatherConnectedRegions(*map, request, list);
        wanted[region] = true;
        for (uint32_t i = 0; i < list.count && i < 48; ++i)
            if (list.entries[i].region >= 0 && list.entries[i].region < 512) wanted[list.entries[i].region] = true;
    }
    int32_t n = 0;
    for (int32_t i = 0; i < map->GetContentCount() && n < max; ++i) {
        const ZWContent* c = map->GetContent(i);
        if (!IsCamera(*map, c)) continue;
        if (all || (c->region >= 0 && c->region < 512 && wanted[c->region])) out[n++] = i;
    }
    return n;
}

int DoorInfo(int32_t door, ZeptDoorInfo& out) {
    ZWMap* map = GetLiveMap();
    ZWDoor* d = map ? map->GetDoor(door) : nullptr;
    if (!d) return 0;
    const uint32_t flags = ZWDoorFlags(*d);
    out = {};
    out.kind = int32_t(d->kind);
    out.hackable = (flags & kZWDoorContextual) != 0;
    out.openableByDevice = (flags & kZWDoorScriptLocked) == 0;
    out.requiredLevel = int32_t(d->accessLevel);
    out.open = d->targetOpening[0] > 0.5f;
    return 1;
}

void SetDoorOpen(int32_t door, int32_t open) {
    if (ZWMap* map = GetLiveMap()) map->SetDoorTarget(door, -1, open ? 1.0f : 0.0f);
}

void ClearDoorLocks(int32_t door) {
    ZWMap* map = GetLiveMap();
    ZWDoor* d = map ? map->GetDoor(door) : nullptr;
    if (!d) return;
    ZWDoorClearFlags(*d, kZWDoorScriptLocked);
    d->accessLevel = 0;
}

// A breakable door the device acts on is pushed open: 20 along the direction towards the surfaces within 200 of
// the target point (into the door), on each of its parts.
void PushDoorOpen(int32_t door, const Vec3& point) {
    ZWMap* map = GetLiveMap();
    ZWDoor* d = map ? map->GetDoor(door) : nullptr;
    if (!d) return;
    PushDoorParts(*map, *d, Vec3Scale(FindOpenDirection(*map, point, 200.0f), 20.0f));
}

ZWCameraObject* CurrentCamera(ZWMap& map) { return GetCameraObject(map, map.GetCameraSlot(map.m_defaultCameraId)); }

int CameraView(Vec3& eye, Vec3& target) {
    ZWMap* map = GetLiveMap();
    ZWCameraObject* camera = map ? CurrentCamera(*map) : nullptr;
    if (!camera) return 0;
    eye = camera->GetPosition();
    target = camera->GetTarget();
    return 1;
}

// The map camera "SecurityCam" with its static fragment, made once per map.
struct SecurityCamSlot {
    ZWMap* map = nullptr;
    int slot = 0;
    int previousSlot = 0;
    QenStaticCamera* fragment = nullptr;
} s_securityCam;

void SecurityCameraView(int32_t active, const Vec3& eye, const Vec3&, const Vec3& forward, float yaw, float pitch,
                        float fov) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    SecurityCamSlot& s = s_securityCam;
    if (s.map != map) s = SecurityCamSlot{map};
    if (!active) {
        if (s.slot && s.previousSlot && map->GetCameraSlot(map->m_defaultCameraId) == s.slot)
            map->AssignCameraId(s.previousSlot, map->m_defaultCameraId);
        return;
    }
    if (!s.slot) {
        s.slot = CreateCameraObject(*map, "SecurityCam");
        ZWCameraObject* camera = GetCameraObject(*map, s.slot);
        if (!camera) {
            s.slot = 0;
            return;
        }
        s.fragment = new QenStaticCamera(map, nullptr);
        s.fragment->SetYawLimits(360.0f, 0.0f);
        s.fragment->SetPitchLimits(70.0f, -20.0f);
        s.fragment->SetDistance(100.0f);
        const int stored = camera->AddFragment(s.fragment);
        if (stored < 0 || stored >= ZWCameraObject::kFragmentSlots) {
            delete s.fragment;  // not stored: still ours
            s.fragment = nullptr;
            s.slot = 0;
            return;
        }
    }
    const int current = map->GetCameraSlot(map->m_defaultCameraId);
    if (current != s.slot) {
        s.previousSlot = current;
        map->AssignCameraId(s.slot, map->m_defaultCameraId);
    }
    // Look along forward with the game's up (-z); straight up or down takes the x axis as up.
    Vec3 up0 = MakeVec3(0.0f, 0.0f, -1.0f);
    if (Vec3Dot(up0, forward) > 0.99f || Vec3Dot(up0, forward) < -0.99f) up0 = MakeVec3(1.0f, 0.0f, 0.0f);
    const Vec3 side = Vec3Normalise(Vec3Cross(up0, forward));
    s.fragment->SetPosition(eye);
    s.fragment->SetBasis(side, Vec3Cross(forward, side));
    s.fragment->yaw = yaw;
    s.fragment->pitch = pitch;
    s.fragment->fov = fov;
}

int32_t ZeptCallMovie(const char* movie, const char* function, const char* signature, const char* arg, int now) {
    (void)signature;
    // The 2D layer is the device effect's own movie, not a slot of the movie table.
    if (movie && std::strcmp(movie, kZept2DLayerMovie) == 0) {
        FlashMovie& m = GameZeptEffect().OverlayMovie();
        if (!m.HasRoot()) return 0;
        ScriptValueBlock args;
        args.Clear();
        if (arg) args.AddString(arg);
        m.CallFunction(nullptr, arg ? "s" : "", nullptr, function, &args, nullptr);
        return 0;
    }
    const int slot = FindFlashMovie(GameFlashMovies(), movie, 0);
    if (slot < 0 || !GameFlashMovies().slots[slot].movie.HasRoot()) return 0;
    if (!now) {
        if (g_QueueMovieCall) g_QueueMovieCall(&GameFlashMovies().slots[slot].movie, function, "ss", arg ? arg : "", "");
        return 0;
    }
    // At once: the call's integer answer (an ActionScript number comes back as a float), 0 for none.
    ScriptValueBlock args, results;
    args.Clear();
    results.Clear();
    if (arg) args.AddString(arg);
    char types[8] = {};
    if (!GameFlashMovies().slots[slot].movie.CallFunction(types, arg ? "s" : "", nullptr, function, &args, &results) ||
        results.count < 1)
        return 0;
    return types[0] == 'f' ? int32_t(results.GetFloat(0)) : results.GetInt(0);
}

// The device's physics rays between two game points (filter 15): clear when nothing but kind 3 (the map's static
// bodies) stands between them; a character's body met gives its record index.
int RayBetween(const Vec3& start, const Vec3& end, GameRayHit* hit) {
    const Vec3 d = Vec3Sub(end, start);
    const float length = Vec3Length(d);
    if (!(length > 0.0f) || !std::isfinite(length)) return 0;
    return GameRayCast(start, Vec3Scale(d, 1.0f / length), length, 15, hit);
}
int PhysicsRayClear(const Vec3& start, const Vec3& end) {
    GameRayHit hit;
    return !RayBetween(start, end, &hit) || hit.kind == kGameRayHitStatic ? 1 : 0;
}
int32_t PhysicsRayCharacter(const Vec3& start, const Vec3& end, Vec3& point) {
    GameRayHit hit;
    if (!RayBetween(start, end, &hit) || hit.kind != kGameRayHitCharacter || hit.objectWords[0] < 0) return -1;
    point = hit.point;
    return hit.objectWords[0];
}

uint32_t PlaySound(const char* name) {
    const int32_t h = SoundSystem().PlayCue(name, 0, 0, nullptr, 1.0f, 0, 0, 0, 0);
    return h > 0 ? uint32_t(h) : 0;
}

void StopVoice(uint32_t voice) { SoundSystem().StopCueInstance(voice); }

int32_t PlayerDeviceLevel() { return int32_t(g_ZWPlayerAccessLevel); }

int Action(int32_t set, int32_t action, int32_t edge) {
    const int32_t s = set == 0 ? InputActionSets.playSet : InputActionSets.deviceSet;
    if (s <= 0) return 0;
    const int state = GetActionState(s, action);
    return edge ? state == kActionPressed : (state == kActionPressed || state == kActionHeld);
}

void Look(float& x, float& y) {
    x = y = 0.0f;
    if (InputActionSets.deviceSet <= 0) return;
    const InputValue v = GetActionValue(InputActionSets.deviceSet, 0);
    x = v.x, y = v.y;
}

int InvertLook() { return InputActionSets.invertLook != 0; }

void EnableDeviceActions(int32_t on) {
    SetPlayActionSetsEnabled(on ? 0 : 1);
    if (InputActionSets.deviceSet > 0) {
        g_InputActionMap.EnableActionSet(InputActionSets.deviceSet, on);
        FlagActiveActions(on ? InputActionSets.deviceSet : InputActionSets.playSet);
    }
}

void UseDeviceCamera() {
    if (ZWMap* map = GetLiveMap()) UseZEPTCam(*map, 0.0f);
}

int Paused() { return GameFlowFlags.gamePaused != 0; }
int InPlay() { return FrontEndState == kStatePlay && GetLiveMap() != nullptr; }

// The player's device and the state record agree on the open word.
void PlayerSetZeptOpen(int32_t open, int32_t showView) {
    g_ZeptDevice.open = open;
    g_ZeptDevice.viewActive = open && showView ? 1 : 0;
    g_ZeptState.deviceOpen = open;
    SetZeptOpen(open, showView);
}

void PlayerExitZeptView() {
    g_ZeptDevice.viewActive = 0;
    ExitZeptView();
}

// --- The device in her hand ---

// The point of the device model's frame its aim ray passes through.
constexpr Vec3 kDeviceAimPoint = {10.32f, 19.72f, 6.95f};

struct DeviceInHand {
    uint32_t model = 0;        // the device model shown in her hand, 0 none
    uint32_t pistolHidden = 0;  // her pistol's model hidden while the device is in her hand
    bool tinted = false;        // the tinted-model word was set here (the device opened without its callbacks)
};
DeviceInHand s_inHand;

// An inventory entry's placed record; null for none or one never placed.
ZWContent* ContentOfEntry(int32_t entry) {
    ZWMap* map = GetLiveMap();
    const Inventory::Entry* e = g_Player.inventory.At(entry);
    return map && e && e->content >= 0 ? map->GetContent(e->content) : nullptr;
}
// Her device entry's placed record (the model her hand holds).
ZWContent* DeviceContent() { return ContentOfEntry(g_Player.FindItemKind10()); }

// The device stands in her right hand with its screen turned half-way from the sky towards the eye.
void PlaceDeviceInHand(ZWContent& c) {
    Vec3 at{}, forward{}, up{};
    g_Player.ItemInHandFrame(at, forward, up);
    const Vec4& v = g_Player.cameraForward;
    Vec3 view = MakeVec3(v.x, v.y, v.z);
    view = Vec3LengthSquared(view) > 1e-8f ? Vec3Normalise(view) : forward;
    Vec3 screen = Vec3Sub(MakeVec3(0.0f, 0.0f, -1.0f), view);
    screen = Vec3LengthSquared(screen) > 1e-8f ? Vec3Normalise(screen) : MakeVec3(0.0f, 0.0f, -1.0f);
    Vec3 along = Vec3Sub(view, Vec3Scale(screen, Vec3Dot(view, screen)));
    along = Vec3LengthSquared(along) > 1e-8f ? Vec3Normalise(along) : forward;
    SetContentPosition(&c, Vec4{at.x, at.y, at.z, 1.0f});
    SetContentOrientation(Vec4{along.x, along.y, along.z, 0.0f}, Vec4{screen.x, screen.y, screen.z, 0.0f}, &c);
    ApplyContentTransformToModel(&c);
}

// While the device is open her device model is in her hand and her pistol's is hidden; closed, the device model
// is hidden and the pistol shown again.
void UpdateDeviceInHand(bool open) {
    ZWContent* c = DeviceContent();
    const uint32_t model = c ? c->modelInstance : 0;
    if (open && model) {
        if (!g_ZeptDevice.tintedModel) {
            // Opened without the player's callbacks (the console): the device in hand is the tinted model.
            g_ZeptDevice.tintedModel = model;
            SetModelPartDeviceMarked(ModelInstanceHandle(model), kZeptScreenPart);
            s_inHand.tinted = true;
        }
        if (g_ZeptDevice.tintedModel == model) {
            PlaceDeviceInHand(*c);
            SetModelInstanceHidden(ModelInstanceHandle(model), 0);
            const ZWContent* pistol = ContentOfEntry(g_Player.FindItemOfClass(1));
            if (pistol && pistol->modelInstance && !s_inHand.pistolHidden) {
                s_inHand.pistolHidden = pistol->modelInstance;
                SetModelInstanceHidden(ModelInstanceHandle(pistol->modelInstance), 1);
            }
            s_inHand.model = model;
            return;
        }
    }
    if (model) SetModelInstanceHidden(ModelInstanceHandle(model), 1);
    if (s_inHand.tinted && g_ZeptDevice.tintedModel == model) g_ZeptDevice.tintedModel = 0;
    if (s_inHand.pistolHidden) SetModelInstanceHidden(ModelInstanceHandle(s_inHand.pistolHidden), 0);
    s_inHand = DeviceInHand{};
}

int HeldDeviceAimPoint(Vec3& point) {
    if (!s_inHand.model) return 0;
    Matrix4 world;
    if (!GetModelInstanceMatrix(ModelInstanceHandle(s_inHand.model), &world)) return 0;
    point = Vec3TransformPoint(kDeviceAimPoint, world);
    return 1;
}

void UpdatePlayZept(const GameFrameContext& frame, void*) {
    RunPendingZeptCommands();
    g_ZeptState.hackRunning = g_ZeptDevice.hackingGame;
    UpdateDeviceInHand(g_ZeptDevice.open || g_ZeptState.deviceOpen);
    g_ZeptState.Update(frame.ticks);
    // The held device is the player's item in hand while the device is open (its tinted model; 0 while the
    // carried items have no models, and the view is then shown full screen).
    GameZeptEffect().deviceModel = g_ZeptDevice.open || g_ZeptState.deviceOpen ? int32_t(g_ZeptDevice.tintedModel) : 0;
}

// Whether an actor's controller treats the player as a friend (its faction's attitude); none: hostile.
int FriendlyToPlayer(const CActor& actor, const CActor* player) {
    return player && actor.m_pController && actor.m_pController->m_pPawn == &actor &&
           actor.m_pController->GetBehaviourTo(player) == BehaviourToGroup_Friend;
}

// The bio scan's characters: the live, not dead non-player actors with a model, friendly or hostile by their
// controllers' attitude to the player.
int32_t ScanCharacters(ZeptScanCharacter* out, int32_t max) {
    CActorManager* actors = GetActorManager();
    if (!actors) return 0;
    const CActor* player = actors->GetPlayer();
    int32_t n = 0;
    for (const CActor& a : actors->Actors()) {
        if (n >= max) break;
        if (a.m_eType == ActorType_Player || a.m_eType == ActorType_Bullet || a.m_eType == ActorType_Grenade || a.IsDead() ||
            !a.modelHandle)
            continue;
        out[n++] = {int32_t(a.modelHandle), FriendlyToPlayer(a, player)};
    }
    return n;
}

// --- The device effect in the frame ---

void PreRenderZeptView(const QenGameView&) {
    QenZeptEffect& e = GameZeptEffect();
    e.UpdateOverlayMovie(1.0f);
    e.RenderLayers();
}

int ZeptScreenCornerPair(Vec4 corners[2]) {
    Vec4 four[4];
    if (!GameZeptEffect().GetScreenCorners(four)) return 0;
    corners[0] = four[0];
    corners[1] = four[3];
    return 1;
}

// After the light accumulation: the held device's screen through its model, into the light target.
void RenderZeptEffect() {
    QenZeptEffect& e = GameZeptEffect();
    KLDeferredRenderer& deferred = MainDeferredRenderer();
    if (!e.deviceModel || !deferred.IsActive()) return;
    e.RenderScreenPass(deferred.GBufferTextures(), &deferred.GetLightTarget(), 3);
}

// After the glass: without a held device the view over the whole screen; the camera view's overlay.
void RenderZeptScan(int32_t, KLRenderTargetBase* sceneTarget, int32_t pass) {
    QenZeptEffect& e = GameZeptEffect();
    KLDeferredRenderer& deferred = MainDeferredRenderer();
    if (!e.deviceModel) e.RenderScreenPass(deferred.IsActive() ? deferred.GBufferTextures() : nullptr, sceneTarget, pass);
    e.DrawViewOverlay();
}

int DeviceCompositeTextures(int32_t textures[2]) {
    QenZeptEffect& e = GameZeptEffect();
    textures[0] = e.GetOverlayTexture();
    textures[1] = e.GetObjectTexture();
    return textures[0] > 0 && textures[1] > 0;
}

void OnZeptScreenClosed(const GameFrameContext&);

// The game's initialisation has put the built-in state handlers back just before.
void OnGameInit(void*) {
    RegisterFrontEndStateHandler(kStateZeptClosed, OnZeptScreenClosed);
    RegisterFrontEndStateHandler(kStateZeptScriptClosed, OnZeptScreenClosed);
}

// States 3 and 25 follow the device screen's closing: the device closes, the map with it, the device movie is
// hidden, a HUD paused behind the screen plays again and play goes on.
void OnZeptScreenClosed(const GameFrameContext&) {
    ZeptState& z = g_ZeptState;
    if (z.deviceOpen || z.viewingCamera) z.Close();
    g_ZeptDevice.open = g_ZeptDevice.viewActive = 0;
    if (g_MiniMap.m_open) g_MiniMap.RequestClose(), g_MiniMap.ApplyRequests();
    FlashMovieTable& movies = GameFlashMovies();
    const int slot = FindFlashMovie(movies, kZeptMovieName, 0);
    if (slot >= 0) HideFlashMovie(movies.slots[slot]);
    // A character's screen paused the HUD behind it.
    FlashMovieSlot* hud = GetHudMovie(movies);
    if (hud && hud->State() == kFlashSlotPaused) ResumeFlashMovie(*hud);
    FrontEndState = kStatePlay;
}

void OnPlayReset(void*) {
    g_ZeptState.Reset();
    QenZeptEffect& e = GameZeptEffect();
    e.forceLayers = 0;
    e.ringStart = -1.0f;
    e.deviceModel = 0;
    e.ResetEdgeColour();
    s_inHand = DeviceInHand{};
    s_securityCam = SecurityCamSlot{};
}

}  // namespace

namespace {

// A lost hack: the tripmine takes damage of its whole health, from the player, at its own place.
void DamageHackedContent(int32_t content) {
    DamageableContent& damageable = DamageableContent::Get();
    ZWMap* map = GetLiveMap();
    const ZWContent* c = map && damageable.IsDamageable(content) ? map->GetContent(content) : nullptr;
    if (!c) return;
    DamageHit hit;
    hit.position = c->position;
    damageable.ApplyDamage(hit, content, damageable.GetHealth(content), GetActorManager()->GetPlayer());
}

// The bio scan's target is a character hit by the device's ray, named by its handle: the act's NPC record. The
// record's 32 name bytes need not end in a zero: the name is copied out bounded.
const char* TargetCharacterName(int record) {
    static char name[33];
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    if (!map || record < 0 || size_t(record) >= map->m_npcs.size()) return nullptr;
    std::memcpy(name, map->m_npcs[size_t(record)].Name(), 32);
    name[32] = '\0';
    return name;
}

}  // namespace

int InstallZeptServices() {
    ZeptServicesTable& s = g_ZeptServices;
    s = {};
    s.castMapRay = CastMapRay;
    s.physicsRayClear = PhysicsRayClear;
    s.physicsRayCharacter = PhysicsRayCharacter;
    s.edgeInfo = EdgeInfo;
    s.contentInfo = ContentInfo;
    s.setContentDeviceLevel = SetContentDeviceLevel;
    s.setContentHidden = SetContentHidden;
    s.connectedContent = ConnectedCameras;
    s.doorInfo = DoorInfo;
    s.setDoorOpen = SetDoorOpen;
    s.clearDoorLocks = ClearDoorLocks;
    s.pushDoorOpen = PushDoorOpen;
    s.cameraView = CameraView;
    s.heldDeviceAimPoint = HeldDeviceAimPoint;
    s.securityCamera = SecurityCameraView;
    s.paused = Paused;
    s.inPlay = InPlay;
    s.callMovie = ZeptCallMovie;
    s.playSound = PlaySound;
    s.stopVoice = StopVoice;
    s.voicePlaying = [](uint32_t voice) { return SoundSystem().IsCueInstancePlaying(voice); };
    s.exitPlayerModalState = ExitPlayerModalState;
    s.playerDeviceLevel = PlayerDeviceLevel;
    s.action = Action;
    s.look = Look;
    s.invertLook = InvertLook;
    s.enableDeviceActions = EnableDeviceActions;
    s.useDeviceCamera = UseDeviceCamera;
    s.damageContent = DamageHackedContent;
    g_ScriptGameOwners.zept.characterName = TargetCharacterName;
    RegisterZeptConsole();
    // The map's physics picks are refused while the device's view is open.
    g_QenMapPhysicsHooks.deviceViewActive = [] { return g_ZeptState.deviceOpen ? 1 : 0; };
    g_ZeptEffectBoneMatrix = GetModelBoneMatrix;
    GamePreRenderServices& pre = g_GamePreRenderServices;
    pre.createZeptResources = [] { GameZeptEffect().CreateResources(); };
    pre.zeptViewWanted = ZeptViewWanted;
    pre.preRenderZeptView = PreRenderZeptView;
    pre.zeptScreenCorners = ZeptScreenCornerPair;
    g_GameRenderServices.renderZeptScan = RenderZeptScan;
    g_GameRenderServices.renderZeptEffect = RenderZeptEffect;
    g_WaterViewPassHooks.drawDeviceIntoView = [](KLTextureObjectBase* const* gbuffer, KLRenderTargetBase* target,
                                                 int32_t pass) { GameZeptEffect().RenderIntoView(gbuffer, target, pass); };
    g_ZeptScanCharacters = ScanCharacters;
    g_GameRenderServices.renderZeptObjectPasses = [] { GameZeptEffect().DrawDoorHighlights(); };
    g_GameModelCompilerServices.deviceCompositeTextures = DeviceCompositeTextures;
    // The device's remote camera: a security camera viewed through it.
    g_GameModelCompilerServices.deviceRemoteCamera = [] { return g_ZeptState.viewingCamera ? 1 : 0; };
    g_GameModelCompilerServices.deviceCompositeFragment = [] { return GameZeptEffect().GetCompositeFragment(); };
    g_GameModelCompilerServices.deviceObjectRenderFragment = [] { return GameZeptEffect().GetObjectRenderFragment(); };
    g_PlayerServices.setZeptOpen = PlayerSetZeptOpen;
    g_PlayerServices.exitZeptView = PlayerExitZeptView;
    g_PlayerServices.showZeptScreen = ShowZeptMovie;
    int ok = RegisterGamePhaseHook(kPhaseUpdatePlay, UpdatePlayZept, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, OnPlayReset, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, OnPlayReset, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameInit, OnGameInit, nullptr);
    return ok;
}
