#pragma once
// Where the player is and looks, for every subsystem, also without a player actor (menus, cameras, cut-scenes,
// respawn): the position, the look direction and heading, the region under the player and under the default
// camera, and the switches of the game flow and the map these fall back through. Main thread.
#include <cstdint>

#include "app/core/maths.h"

class Player;

// The game flow's position override (it applies only while both switches are set) and the map's camera override
// (the active camera slot stands in for the player), kept here until the game flow and the map carry them.
struct PlayerQueryOverrides {
    int32_t positionSwitch[2];
    Vec3 position;
    int32_t cameraOverride;
};
extern PlayerQueryOverrides g_PlayerQueryOverrides;

// The override position, else the actor's, else the eye of the active camera (camera override) or of the default
// camera; the origin when none of them exists.
Vec3 GetPlayerPosition(const Player& player);
// The unit view direction (target - eye) of the game's current camera; (1, 0, 0) without one or for a zero view.
Vec3 CurrentCameraViewDirection();
// The region under the player position; -1 when no rectangle holds it.
int32_t GetPlayerArea(const Player& player);
// The region under the default camera's eye; -1 when none.
int32_t GetDefaultCameraArea();
// The rectangle under a point with the map's probe ranges, probed 10 units above the point (up is -z); -1 without
// a map or a rectangle.
inline constexpr float kRectProbeRaise = 10.0f;
int32_t PlayerRectAtPoint(const Vec3& point);
