#include "camera/game_cameras.h"

#include <algorithm>
#include <cstdio>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "camera/camera_shake.h"
#include "camera/camera_slots.h"
#include "camera/camera_transition.h"
#include "camera/chase_camera.h"
#include "camera/chase_target.h"
#include "camera/device_camera.h"
#include "camera/gun_camera.h"
#include "camera/map_cameras.h"
#include "camera/net_camera.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "game/dev_files.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "render/batch/scene_submission.h"
#include "world/map.h"
#include "world/map_streaming.h"
#include "world/uid_table.h"
#include "world/regions/region_view.h"

GameCameraSlots g_GameCameraSlots = {};

namespace {

constexpr float kGameCameraFov = 0.7853982f;
constexpr float kStartFovDegrees = 45.0f;

// Play waits to go to the third-person camera until the actor it follows exists.
bool s_followPending = false;
// The opening shows "MapCam" for a while before the glide to the third-person camera.
constexpr float kOpeningFrames = 90.0f;  // 3 s
constexpr float kOpeningBlend = 0.1f;    // omega 10 per second: most of the way in half a second
float s_openingFrames = -1.0f;  // frames the opening has left; -1 when none runs

// Adds the fragment or deletes it when the camera does not take it.
template <typename T>
T* Put(ZWCameraObject* camera, T* fragment) {
    if (!camera || camera->AddFragment(fragment) < 0 || camera->FindFragment(fragment->id) != fragment) {
        delete fragment;
        return nullptr;
    }
    return fragment;
}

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

void OnPlayEnds(void*) {
    ResetLiveCameras(GetLiveMap());
    s_followPending = false;
    s_openingFrames = -1.0f;
    // The chase cameras' shared step average starts from nothing again, as in the process's first play: kept, the
    // next play's first frames (a second game in the process among them) would be smoothed by the last one's steps.
    Qen3rdPersonChaseCamera::averageStep = 0.0f;
}

void UpdateCamerasPhase(const GameFrameContext& frame, void*) {
    if (ZWMap* map = GetLiveMap()) UpdateGameCameras(*map, frame.scaledTicks);
}

// The frame draws the view of the map's default camera id, once that camera has a view.
void ApplyGameView() {
    ZWMap* map = GetLiveMap();
    if (map && Updated(GetCurrentGameCamera(*map))) map->ApplyCamera(map->m_defaultCameraId);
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

int PlaceFreeCamera(ZWMap& map, const Vec3& eye, const Vec3& direction, float fov) {
    if (!Camera(map, g_GameCameraSlots.net)) return 0;
    // The free camera is current before it is placed: a camera id moving onto it later would hand it
    // the previous camera's view instead.
    map.m_activeCameraSlot = g_GameCameraSlots.net;
    map.AssignCameraId(g_GameCameraSlots.net, map.m_defaultCameraId);
    const Vec3 target = Vec3Add(eye, direction);
    if (!map.SetFreeCamera(Vec3Sub(eye, direction), fov, eye)) return 0;
    ConsolePrint("View: camera \"NetCam\" at (%g, %g, %g) looking at (%g, %g, %g)\n", eye.x, eye.y, eye.z, target.x,
                 target.y, target.z);
    return 1;
}

int ParseCameraCommand(const char* name, const char* args, Vec3& eye, Vec3& direction, float& fov) {
    float v[7] = {0, 0, 0, 0, 0, 0, kStartFovDegrees};
    const int n = args ? std::sscanf(args, "%f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) : 0;
    eye = MakeVec3(v[0], v[1], v[2]);
    direction = MakeVec3(v[3], v[4], v[5]);
    fov = v[6];
    if (n < 6 || !Vec3IsFinite(eye) || !Vec3IsFinite(direction) || Vec3Length(direction) < 1e-6f ||
        !(v[6] > 0.0f && v[6] < 180.0f)) {
        ConsolePrint("%s: usage \"%s X Y Z DX DY DZ [FOV]\" (a direction not zero, FOV degrees between 0 and 180)\n",
                     name, name);
        return 0;
    }
    direction = Vec3Normalise(direction);
    return 1;
}

namespace {

// "qenta.freecamera X Y Z DX DY DZ [FOV]": play's view moves to the free camera at that eye, looking along that
// direction (game units) with that field of view in degrees (45 without), and stays there.
int FreeCameraCommand(const char* args, void*) {
    Vec3 eye, direction;
    float fov = 0.0f;
    if (!ParseCameraCommand("qenta.freecamera", args, eye, direction, fov)) return 1;
    ZWMap* map = GetLiveMap();
    if (!map || GameStateNumber != kStatePlay || !PlaceFreeCamera(*map, eye, direction, fov)) {
        ConsolePrint("qenta.freecamera: no play whose free camera could move\n");
        return 1;
    }
    // The free camera keeps the view: the opening's glide to the chase camera does not take it back.
    s_followPending = false;
    s_openingFrames = -1.0f;
    return 1;
}

KSLConsoleCallback& FreeCameraConsoleCommand() {
    static KSLConsoleCallback command("qenta.freecamera", FreeCameraCommand);
    return command;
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
        Put(c, new QenCameraTransition(&map));
        Put(c, new QenCamShake);
        Put(c, new QenCameraBuffeting);
        c->SetFov(kGameCameraFov);
    }
    s.zept = Made(map, CreateCameraObject(map, "ZEPTCam"));
    if (ZWCameraObject* c = Camera(map, s.zept)) {
        if (QenZEPTCam* device = Put(c, new QenZEPTCam)) RegisterPlayerCameraTarget(&device->targetActorId);
        Put(c, new QenCameraTransition(&map));
        Put(c, new QenCameraBuffeting);
    }
    s.gun = Made(map, CreateCameraObject(map, "GunCam"));
    if (ZWCameraObject* c = Camera(map, s.gun)) {
        if (Qen3rdPersonGunCam* gun = Put(c, new Qen3rdPersonGunCam(&map))) RegisterPlayerCameraTarget(&gun->targetActorId);
        Put(c, new QenCameraTransition(&map));
        Put(c, new QenCamShake);
        Put(c, new QenCameraBuffeting);
    }
    s.remote = Made(map, CreateCameraObject(map, "RemoteCam"));
    s.net = Made(map, CreateNetCamera(map));
    if (auto* net = dynamic_cast<QenNetCamera*>(Camera(map, s.net))) {
        net->SetFlags(ZWCameraFlags::AlwaysUpdate, true);
        net->SetCollisionMap(&map);
    }
    s.sequence1 = Made(map, CreateSequenceCamera(map, "SequenceCam1"));
    Put(Camera(map, s.sequence1), new QenCamShake);
    s.sequence2 = Made(map, CreateSequenceCamera(map, "SequenceCam2"));
    Put(Camera(map, s.sequence2), new QenCamShake);
    map.m_activeCameraSlot = s.net;
    map.AssignCameraId(s.net, map.m_defaultCameraId);
    return s.thirdPerson && s.zept && s.gun && s.remote && s.net && s.sequence1 && s.sequence2;
}

ZWCameraObject* GetCurrentGameCamera(ZWMap& map) { return static_cast<ZWCameraObject*>(map.GetCamera(0xFFFFFFFFu)); }

int GetCurrentViewFrustum(ConvexVolume& out) {
    out.Clear();
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* c = map ? GetCurrentGameCamera(*map) : nullptr;
    if (!c) return 0;
    VolumePlane planes[6];
    const int n = c->GetFrustum(planes, 63);
    for (int i = 0; i < n; ++i) out.AddPlane(planes[i]);
    return n > 0 ? 1 : 0;
}

// Binds the default camera id to the camera in the slot; with a blend above 0 its transition starts
// from the current view of the camera shown now. 1 when the id moved.
int UseCamera(ZWMap& map, int slot, float blend) {
    ZWCameraObject* next = Camera(map, slot);
    if (!next || map.GetCameraSlot(map.m_defaultCameraId) == slot) return 0;
    if (blend > 0.0f)
        if (const ZWCameraObject* shown = GetCurrentGameCamera(map))
            if (auto* t = dynamic_cast<QenCameraTransition*>(next->FindFragment(QenCameraTransition::kFragmentId)))
                t->Start(shown->GetSteadyView(), blend);
    map.AssignCameraId(slot, map.m_defaultCameraId);
    return 1;
}

int Use3rdPersonCam(ZWMap& map, float blend) { return UseCamera(map, g_GameCameraSlots.thirdPerson, blend); }

int UseZEPTCam(ZWMap& map, float blend) {
    if (!UseCamera(map, g_GameCameraSlots.zept, blend)) return 0;
    if (ZWCameraObject* c = Camera(map, g_GameCameraSlots.zept))
        if (QenZEPTCam* device = FindDeviceCamera(c)) device->Update(0.0f, c->requested);
    return 1;
}

int UseGunCam(ZWMap& map) { return UseCamera(map, g_GameCameraSlots.gun, 0.1f); }

int ShakeCamera(ZWMap& map, float duration, float amplitude, int32_t playerBehaviourState) {
    if (!(duration > 0.0f) || playerBehaviourState == 104) return 0;
    ZWCameraObject* c = GetCurrentGameCamera(map);
    auto* shake = c ? dynamic_cast<QenCamShake*>(c->FindFragment(QenCamShake::kFragmentId)) : nullptr;
    if (!shake) return 0;
    shake->Start(amplitude, duration);
    return 1;
}

int ShowMapCamera(ZWMap& map, uint32_t uid, bool loopFromName) {
    const int index = map.FindIndexByUid(kUidCamera, uid);
    const ZWCameraRecord* record = index >= 0 ? map.m_cameras.At(map.GetCurrentArea(), index) : nullptr;
    const int slot = record ? BuildMapCameraFromRecord(map, *record, loopFromName) : 0;
    if (!slot) return 0;
    map.AssignCameraId(slot, map.m_defaultCameraId);
    ConsolePrint("View: camera \"MapCam\" from record %u\n", unsigned(uid));
    return slot;
}

int PlaceFreeCameraAtStartView(ZWMap& map) {
    ZWViewPoint view;
    if (!ZWGetStartView(map, view)) return 0;
    float fov = kStartFovDegrees;
    if (ZWHasStartupCamera() && MainMenuCamera.fov > 0.0f && MainMenuCamera.fov < 180.0f) fov = MainMenuCamera.fov;
    return PlaceFreeCamera(map, view.eye, Vec3Sub(view.target, view.eye), fov);
}

int StartPlayCameras(ZWMap& map) {
    const int placed = PlaceFreeCameraAtStartView(map);
    // With the start-up words the free camera stays, as when an editor starts play.
    s_followPending = !ZWHasStartupCamera();
    // The opening: the act's first map camera for a while, then the glide down to the chase camera.
    s_openingFrames = -1.0f;
    const ZWCameraRecord* first = map.m_cameras.At(map.GetCurrentArea(), 0);
    if (s_followPending && first && ShowMapCamera(map, first->uid, true)) s_openingFrames = kOpeningFrames;
    return placed;
}

void UpdateGameCameras(ZWMap& map, float dt) {
    // Once the followed actor exists (and the opening has shown its map camera), play goes to the
    // third-person camera, if that camera has a driving fragment to give it a view of its own.
    // The opening's count stops at 0, so a followed actor that appears late still gets the glide.
    if (s_openingFrames > 0.0f) s_openingFrames = std::max(0.0f, s_openingFrames - dt);
    const bool opening = s_openingFrames > 0.0f;
    const int32_t id = PlayerCameraTargetId();
    ZWCameraObject* chase = Camera(map, g_GameCameraSlots.thirdPerson);
    if (s_followPending && !opening && chase && chase->GetActiveFragment() && GetActorManager()->FindActorById(id)) {
        s_followPending = false;
        const float blend = s_openingFrames > -1.0f ? kOpeningBlend : 0.0f;
        s_openingFrames = -1.0f;
        if (Use3rdPersonCam(map, blend)) {
            // Play begins behind the followed actor; the reset comes after the move, whose hand-over
            // would otherwise aim the chase camera from wherever the free camera was.
            if (Qen3rdPersonChaseCamera* c = FindChaseCamera(chase)) c->ResetBehindTarget(true);
            ConsolePrint("View: camera \"3rdPersonCam\" follows actor %d%s\n", int(id), blend > 0.0f ? " (blend)" : "");
        }
    }
    map.UpdateCameras(dt);
}

int InstallGameCameras() {
    g_ZWStreamingHooks.releaseCameraObject = ReleaseMapCameraOfRecord;
    SceneViewHook = ApplyGameView;
    g_ZWViewSource = CurrentCameraView;
    int ok = RegisterGameFlowStep(kStepsGameInit, OnGameInit, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, OnStartOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, OnPlayEnds, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, OnPlayEnds, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdate3, UpdateCamerasPhase, nullptr);
    ok &= RegisterConsoleHandler(&FreeCameraConsoleCommand());
    return ok;
}
