#include "camera/game_cameras.h"

#include "app/core/console.h"
#include "camera/camera_slots.h"
#include "camera/chase_camera.h"
#include "camera/chase_target.h"
#include "camera/net_camera.h"
#include "game/actor_table.h"
#include "game/dev_files.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "render/batch/scene_submission.h"
#include "world/map.h"
#include "world/regions/region_view.h"

GameCameraSlots g_GameCameraSlots = {};

namespace {

constexpr float kGameCameraFov = 0.7853982f;
constexpr float kStartFovDegrees = 45.0f;

// Play waits to go to the third-person camera until the actor it follows exists.
bool s_followPending = false;

ZWCameraObject* Camera(ZWMap& map, int slot) { return GetCameraObject(map, slot); }

// The shared settings of a new game camera: the view handed over on activation, the field of view
// and aux value set before any fragment is added, so no fragment is told of them.
int Made(ZWMap& map, int slot) {
    if (ZWCameraObject* c = Camera(map, slot)) {
        c->SetFlags(ZWCameraFlags::InheritViewOnActivate, true);
        c->SetFov(kGameCameraFov);
        c->SetAuxValue(0.0f);
    }
    return slot;
}

bool Updated(const ZWCameraObject* c) { return c && c->TestFlags(ZWCameraFlags::UpdatedThisFrame); }

void OnGameInit(void*) {
    if (ZWMap* map = GetLiveMap()) CreateGameCameras(*map);
}

void OnStartOfPlay(void*) {
    if (ZWMap* map = GetLiveMap()) StartPlayCameras(*map);
}

void OnPlayEnds(void*) { s_followPending = false; }

void UpdateCamerasPhase(const GameFrameContext& frame, void*) {
    if (ZWMap* map = GetLiveMap()) UpdateGameCameras(*map, frame.scaledTicks);
}

// The frame draws the view of the map's default camera id, once that camera has a view.
void ApplyGameView() {
    ZWMap* map = GetLiveMap();
    if (map && Updated(GetCurrentGameCamera(*map))) map->ApplyCamera(map->m_defaultCameraId);
}

int ReadChaseTarget(int32_t actorId, ChaseTargetState* out) {
    const CActor* actor = GetActorManager()->FindActorById(actorId);
    if (!actor || !out) return 0;
    out->position = actor->GetPosition();
    out->facing = actor->facing;
    out->velocity = actor->velocity;
    out->region = actor->region;
    out->dead = actor->IsDead() ? 1 : 0;
    return 1;
}

int CurrentCameraView(ZWMap& map, ZWViewPoint& out) {
    const ZWCameraObject* c = GetCurrentGameCamera(map);
    if (!Updated(c)) return 0;
    out.eye = c->current.position;
    out.target = c->current.target;
    out.up = c->current.up;
    return 1;
}

}  // namespace

int CreateGameCameras(ZWMap& map) {
    GameCameraSlots& s = g_GameCameraSlots;
    s.thirdPerson = CreateCameraObject(map, "3rdPersonCam");
    if (ZWCameraObject* c = Camera(map, s.thirdPerson)) {
        c->SetFlags(ZWCameraFlags::InheritViewOnActivate, true);
        c->SetAuxValue(0.0f);
        // The fragments go in before the field of view, so that the driving one is told of it.
        if (AddChaseCameraFragment(*c, &map) >= 0)
            if (Qen3rdPersonChaseCamera* chase = FindChaseCamera(c)) RegisterPlayerCameraTarget(&chase->targetActorId);
        c->SetFov(kGameCameraFov);
    }
    s.zept = Made(map, CreateCameraObject(map, "ZEPTCam"));
    s.gun = Made(map, CreateCameraObject(map, "GunCam"));
    s.remote = Made(map, CreateCameraObject(map, "RemoteCam"));
    s.net = Made(map, CreateNetCamera(map));
    if (auto* net = dynamic_cast<QenNetCamera*>(Camera(map, s.net))) {
        net->SetFlags(ZWCameraFlags::AlwaysUpdate, true);
        net->SetCollisionMap(&map);
    }
    s.sequence1 = Made(map, CreateSequenceCamera(map, "SequenceCam1"));
    s.sequence2 = Made(map, CreateSequenceCamera(map, "SequenceCam2"));
    map.m_activeCameraSlot = s.net;
    map.AssignCameraId(s.net, map.m_defaultCameraId);
    return s.thirdPerson && s.zept && s.gun && s.remote && s.net && s.sequence1 && s.sequence2;
}

ZWCameraObject* GetCurrentGameCamera(ZWMap& map) { return static_cast<ZWCameraObject*>(map.GetCamera(0xFFFFFFFFu)); }

int Use3rdPersonCam(ZWMap& map, float blend) {
    (void)blend;
    const int slot = g_GameCameraSlots.thirdPerson;
    if (!Camera(map, slot) || map.GetCameraSlot(map.m_defaultCameraId) == slot) return 0;
    map.AssignCameraId(slot, map.m_defaultCameraId);
    return 1;
}

int PlaceFreeCameraAtStartView(ZWMap& map) {
    ZWViewPoint view;
    if (!Camera(map, g_GameCameraSlots.net) || !ZWGetStartView(map, view)) return 0;
    // The free camera is current before it is placed: a camera id moving onto it later would hand it
    // the previous camera's view instead.
    map.m_activeCameraSlot = g_GameCameraSlots.net;
    map.AssignCameraId(g_GameCameraSlots.net, map.m_defaultCameraId);
    float fov = kStartFovDegrees;
    if (ZWHasStartupCamera() && MainMenuCamera.fov > 0.0f && MainMenuCamera.fov < 180.0f) fov = MainMenuCamera.fov;
    const Vec3 from = Vec3Sub(Vec3Scale(view.eye, 2.0f), view.target);
    if (!map.SetFreeCamera(from, fov, view.eye)) return 0;
    ConsolePrint("View: camera \"NetCam\" at (%g, %g, %g) looking at (%g, %g, %g)\n", view.eye.x, view.eye.y,
                 view.eye.z, view.target.x, view.target.y, view.target.z);
    return 1;
}

int StartPlayCameras(ZWMap& map) {
    const int placed = PlaceFreeCameraAtStartView(map);
    // With the start-up words the free camera stays, as when an editor starts play.
    s_followPending = !ZWHasStartupCamera();
    return placed;
}

void UpdateGameCameras(ZWMap& map, float dt) {
    // Once the followed actor exists, play goes to the third-person camera, if that camera has a
    // driving fragment to give it a view of its own.
    const int32_t id = PlayerCameraTargetId();
    ZWCameraObject* chase = Camera(map, g_GameCameraSlots.thirdPerson);
    if (s_followPending && chase && chase->GetActiveFragment() && GetActorManager()->FindActorById(id)) {
        s_followPending = false;
        if (Use3rdPersonCam(map, 0.0f)) {
            // Play begins behind the followed actor; the reset comes after the move, whose hand-over
            // would otherwise aim the chase camera from wherever the free camera was.
            if (Qen3rdPersonChaseCamera* c = FindChaseCamera(chase)) c->ResetBehindTarget(true);
            ConsolePrint("View: camera \"3rdPersonCam\" follows actor %d\n", int(id));
        }
    }
    map.UpdateCameras(dt);
}

int InstallGameCameras() {
    SceneViewHook = ApplyGameView;
    g_ZWViewSource = CurrentCameraView;
    g_ChaseTargetHooks.readActor = ReadChaseTarget;
    int ok = RegisterGameFlowStep(kStepsGameInit, OnGameInit, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, OnStartOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, OnPlayEnds, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, OnPlayEnds, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdate3, UpdateCamerasPhase, nullptr);
    return ok;
}
