#pragma once
// What the player cameras read of the player code and the game: the weapon and aim flags with the
// lock-on, the forced-pitch requests, the four-point map test and the hand-held device. A seam the
// player code fills; empty, the player neither aims nor locks on and holds no device.
#include <cstdint>

enum CameraPlayerWeaponFlag : uint32_t {
    kPlayerAiming = 0x04,
    kPlayerLockOn = 0x40,
    kPlayerWideAim = 0x80,
};

struct CameraPlayerState {
    uint32_t weaponFlags;
    float lockOnWeight;  // above 0 while a lock-on target is held
    float lockOnPitch;   // degrees
    int32_t forcePitchDown, forcePitchUp, forcePitchSuppressed;
    int32_t fourPointMapTest;
    int32_t holdsDevice;  // an inventory item of kind 10
};

struct CameraPlayerHooks {
    int (*read)(CameraPlayerState* out);  // 1 with the player's state
};
extern CameraPlayerHooks g_CameraPlayerHooks;

// The player's state; all zero without the seam.
CameraPlayerState ReadCameraPlayer();
