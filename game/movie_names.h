#pragma once
// The Flash movies the player's HUD and device calls and the front end's movie table share by name.

inline constexpr const char* kHudMovieName = "flash\\hud_fullscreen";
inline constexpr const char* kZeptMovieName = "flash\\zept";
