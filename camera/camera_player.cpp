#include "camera/camera_player.h"

CameraPlayerHooks g_CameraPlayerHooks = {};

CameraPlayerState ReadCameraPlayer() {
    CameraPlayerState s = {};
    if (g_CameraPlayerHooks.read && !g_CameraPlayerHooks.read(&s)) s = {};
    return s;
}
