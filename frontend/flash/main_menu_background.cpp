#include "frontend/flash/main_menu_background.h"

#include <cmath>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "camera/sequence/sequence_player.h"
#include "game/dev_files.h"
#include "game/front_end_states.h"
#include "game/menu_background.h"
#include "script/classes/game_objects.h"
#include "world/map.h"
#include "world/regions/region_services.h"

namespace {

constexpr float kDegreesPerRadian = 57.2957764f;

Vec3 MenuEye() { return MakeVec3(MainMenuCamera.position[0], MainMenuCamera.position[1], MainMenuCamera.position[2]); }
Vec3 MenuDirection() {
    return MakeVec3(MainMenuCamera.direction[0], MainMenuCamera.direction[1], MainMenuCamera.direction[2]);
}
bool MenuCameraUsable() {
    const Vec3 d = MenuDirection();
    const float fov = MainMenuCamera.fov;
    return Vec3IsFinite(MenuEye()) && Vec3IsFinite(d) && Vec3Length(d) > 1e-6f && fov > 0.0f && fov < 180.0f;
}

// The free camera at the main-menu camera, looking along its direction with its stored field of view.
int PlaceCamerasAtMenuCamera(ZWMap& map) {
    if (!MenuCameraUsable()) {
        ConsolePrint("Menu background: the main-menu camera holds no view; the cameras stay\n");
        return 0;
    }
    const Vec3 eye = MenuEye(), d = Vec3Normalise(MenuDirection());
    if (!PlaceFreeCamera(map, eye, d, MainMenuCamera.fov)) return 0;
    // The active camera's frame taken at once (no blend from where it was): up is the level's up made
    // perpendicular to the direction, a frame's up being its view's negated.
    const Vec3 up = Vec3Cross(d, Vec3Cross(MakeVec3(0.0f, 0.0f, -1.0f), d));
    void* active = map.GetActiveCamera();
    if (!active || !g_ZWCameraServices.setViewFrame || !(Vec3Length(up) > 1e-6f)) return 1;
    return g_ZWCameraServices.setViewFrame(active, Vec3Scale(Vec3Normalise(up), -1.0f), Vec3Add(eye, d), eye, 1);
}

// The map's current camera into the main-menu camera (position, forward, field of view in degrees), once it has a
// view of its own; the position's w then no longer marks the values unset.
void TakeBackMenuCamera(ZWMap& map) {
    const ZWCameraObject* c = GetCurrentGameCamera(map);
    if (!c || !c->TestFlags(ZWCameraFlags::UpdatedThisFrame)) return;
    const Vec3 p = c->current.position, f = c->GetForward(0);
    const float fov = c->current.fov * kDegreesPerRadian;
    if (!Vec3IsFinite(p) || !Vec3IsFinite(f) || !std::isfinite(fov)) return;
    const float position[4] = {p.x, p.y, p.z, 0.0f}, forward[4] = {f.x, f.y, f.z, 0.0f};
    for (int i = 0; i < 4; ++i) MainMenuCamera.position[i] = position[i], MainMenuCamera.direction[i] = forward[i];
    MainMenuCamera.fov = fov;
    ConsolePrint("Menu background: main-menu camera at (%g, %g, %g) along (%.3f, %.3f, %.3f), %g degrees\n", p.x, p.y,
                 p.z, f.x, f.y, f.z, fov);
}

// Once, when the task has read the act and the background is not done with: the cameras at the main-menu camera.
void PlaceCamerasOnce(ZWMap& map) {
    MenuBackgroundTaskWords& task = MenuBackgroundTask;
    if (task.mapLoaded != 1 || task.finished) return;
    task.mapLoaded = 2;
    task.viewFrames = 0;
    PlaceCamerasAtMenuCamera(map);
}

int MenuCameraCommand(const char* args, void*) {
    Vec3 eye, u;
    float fov = 0.0f;
    if (!ParseCameraCommand("qenta.menucamera", args, eye, u, fov)) return 1;
    const float w = MainMenuCamera.position[3];  // the unset mark stays as it is
    const float position[4] = {eye.x, eye.y, eye.z, w}, direction[4] = {u.x, u.y, u.z, 0.0f};
    for (int i = 0; i < 4; ++i) MainMenuCamera.position[i] = position[i], MainMenuCamera.direction[i] = direction[i];
    MainMenuCamera.fov = fov;
    ConsolePrint("qenta.menucamera: the main menu looks from (%g, %g, %g) along (%.3f, %.3f, %.3f), %g degrees\n",
                 eye.x, eye.y, eye.z, u.x, u.y, u.z, fov);
    return 1;
}

KSLConsoleCallback& MenuCameraConsoleCommand() {
    static KSLConsoleCallback command("qenta.menucamera", MenuCameraCommand);
    return command;
}

}  // namespace

void StartMainMenuBackground() {
    ZWMap* map = GetLiveMap();
    if (!map || !MenuBackgroundTask.mapLoaded || MenuBackgroundTask.finished) return;
    if (ZWSequence* title = FindScriptSequence(map, FrontEndSequenceNames[0])) {
        SequencePlay(title, map, 0.0f, kSequenceStep);
        ConsolePrint("Menu background: sequence \"%s\" started\n", FrontEndSequenceNames[0]);
    }
    PlaceCamerasOnce(*map);
}

void UpdateMainMenuBackground() {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    PlaceCamerasOnce(*map);  // an act read after the menu's start
    if (MainMenuCamera.position[3] == kMainMenuCameraUnset) {
        TakeBackMenuCamera(*map);
        return;
    }
    // A clean still image of the menu: the cameras follow the main-menu camera every frame.
    if ((ReadSetupFlags() & kSetupFlagCaptureMenuImage) && MenuCameraUsable()) {
        const Vec3 eye = MenuEye(), d = Vec3Normalise(MenuDirection());
        map->m_activeCameraSlot = map->GetCameraSlot(map->m_defaultCameraId);
        map->SetFreeCamera(Vec3Sub(eye, d), MainMenuCamera.fov, eye);
    }
}

float MainMenuBackgroundCover() { return MenuBackgroundShown() ? MenuBackgroundFadeCover() : 0.0f; }

void InstallMainMenuBackground() { RegisterConsoleHandler(&MenuCameraConsoleCommand()); }

void UninstallMainMenuBackground() { UnregisterConsoleHandler(&MenuCameraConsoleCommand()); }
