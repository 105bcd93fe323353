#pragma once
// The game's seven cameras: made at game initialisation in their fixed order, updated once per game
// update, and the one bound to the map's default camera id made the renderer's view before the
// frame's models are submitted. Play starts in the free camera at the act's start view and goes to
// the third-person camera once the actor it follows exists (unless the start-up words placed the
// free camera). Main thread.
#include <cstdint>

#include "app/core/maths.h"

class ZWMap;
struct ConvexVolume;
class ZWCameraObject;

// Slots 1..64 of the game's cameras; 0 for one that could not be made.
struct GameCameraSlots {
    int32_t thirdPerson, zept, gun, remote, net, sequence1, sequence2;
};
extern GameCameraSlots g_GameCameraSlots;

// Makes "3rdPersonCam", "ZEPTCam", "GunCam", "RemoteCam", "NetCam" (AlwaysUpdate, the map its
// collision map), "SequenceCam1" and "SequenceCam2", each with InheritViewOnActivate, field of view
// pi/4 and aux value 0; the free camera becomes the map's active slot and the default camera id is
// bound to it. 1 when all seven were made.
int CreateGameCameras(ZWMap& map);
// The camera bound to the map's default camera id; null when none.
ZWCameraObject* GetCurrentGameCamera(ZWMap& map);
// The view volume of the live map's current camera; 0 (out empty) when there is none.
int GetCurrentViewFrustum(ConvexVolume& out);
// The game's camera switches: nothing when the camera is already current; with a blend above 0 the
// new camera's transition starts from the view shown now (a wall between the eyes makes it a cut);
// then the default camera id moves. The device camera takes one update of dt 0 after the move; the
// gun camera always blends at 0.1. 1 when the id moved.
int Use3rdPersonCam(ZWMap& map, float blend);
int UseZEPTCam(ZWMap& map, float blend);
int UseGunCam(ZWMap& map);
// Shakes the camera shown now when it has a shake and the player is not in behaviour state 104; 1
// when a shake started.
int ShakeCamera(ZWMap& map, float duration, float amplitude, int32_t playerBehaviourState = -1);
// Builds "MapCam" from the current area's camera record of the uid and shows it; its slot, 0 when
// there is no such record.
int ShowMapCamera(ZWMap& map, uint32_t uid, bool loopFromName);
// The free camera made current at eye, looking along direction with a field of view of fov degrees; 1 when placed.
int PlaceFreeCamera(ZWMap& map, const Vec3& eye, const Vec3& direction, float fov);
// The words of a camera command, "X Y Z DX DY DZ [FOV]" (game units, FOV degrees, 45 without): 1 with an eye, a
// direction not zero (made a unit vector) and FOV between 0 and 180; else 0 and the usage line under the name.
int ParseCameraCommand(const char* name, const char* args, Vec3& eye, Vec3& direction, float& fov);
// Places the free camera at the act's start view and makes it current; 1 when placed.
int PlaceFreeCameraAtStartView(ZWMap& map);
// The start of play: the free camera at the start view, and, unless the start-up words placed it,
// "MapCam" from the current area's first map camera record for 3 s, then a glide to the third-person
// camera once the actor it follows exists. 1 when the free camera was placed.
int StartPlayCameras(ZWMap& map);
// The update of a frame: the move to the third-person camera when it is due (once its driving
// fragment and the followed actor exist), its chase camera then put behind that actor, and the
// map's camera update with dt in 1/30-s frames.
void UpdateGameCameras(ZWMap& map, float dt);

// The game-flow steps, the update hook and the frame's view hook; 1 on success. After the live map's
// steps are registered.
int InstallGameCameras();
