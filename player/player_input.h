#pragma once
// The player's input: the twelve action sets of play, created at start-up in the input map with the default
// sources of both control schemes, the reads of their actions by set position, and the control scheme that
// follows the last device used. Player::HandleInput (player_record.h) turns them into requests. Main thread.
#include <cstdint>

#include "app/input.h"

// Action sets by their position in the binding table.
enum PlayerActionSetPosition : int32_t {
    kSetInGame = 0,
    kSetCutScene = 1,
    kSetInteractiveCutScene = 2,
    kSetFlash = 3,
    kSetQuickSlot = 4,
    kSetRemoteDevice = 5,  // Look, TriggerRemoteDevice
    kSetZEPTSecurityCam = 6,
    kSetSwim = 7,
    kSetHKABI = 8,
    kSetHackGame = 9,
    kSetSuperBlockGame = 10,
    kSetMiniMap = 11,
    kPlayerActionSetCount = 12,
};

// Actions of the "InGame" set.
enum InGameAction : int32_t {
    kInMovement = 0, kInLook, kInVaultOverCover, kInLateralCover, kInAction, kInDropItem, kInAiming,
    kInToggleWaterPowers = 8, kInAssignItem, kInAssignWaterPower, kInActivateItem, kInZEPT, kInDpadMovement,
    kInRadialAmmo, kInRadialTools, kInRadialToolsTap, kInStealthMode, kInSprint, kInCrouch, kInTorch,
    kInTriggerDynamicDevice, kInPeer, kInCover, kInEvasion, kInGrab, kInInventory, kInZEPTRemote, kInPause,
    kInReload, kInOpenLootPanelOrTakeItem, kInCloseLootPanel, kInCancelZEPT, kInTase, kInWPSecondary,
    kInWaterPower, kInResetGameCamera, kInWalk, kInCycleAmmo, kInControlCamera, kInInGameMenuSelect,
    kInInGameMenuBack, kInTriggerDynamicDevice2,
    kInGameActionCount,
};
// Actions of the "Swim" set.
enum SwimAction : int32_t {
    kSwimDive = 0, kSwimResurface, kSwimToSurface, kSwimTurn, kSwimSpeedBurst, kSwimSpeedBurstQuick,
    kSwimBrace = 8, kSwimBarrelRollLeft, kSwimBarrelRollRight, kSwimSurfaceSwimBoost, kSwimTread, kSwimEvasion,
    kSwimActionCount,
};
// Actions of the "HKABI" set.
enum HkabiAction : int32_t {
    kHkMovement = 0, kHkJump, kHkClimbGrab, kHkClimbRelease, kHkClimb180, kHkTeeterBalance, kHkSwing,
    kHkFloatingCoverGrab, kHkFloatingCoverRelease, kHkFloatingCoverDive, kHkFloatingCoverAscend,
    kHkFloatingCoverStealth, kHkLadderGrab, kHkLadderRelease, kHkActivateItem, kHkAiming,
    kHkabiActionCount,
};

// The set's name by position; "" outside 0..11.
const char* PlayerActionSetName(int32_t position);
// The default bindings of the set at that position and their number (null and 0 for a set made empty).
const InputActionDef* PlayerDefaultActions(int32_t position, int32_t* count);
// Creates the twelve sets (those already in the map are kept), enables the play sets ("InGame", "Swim",
// "HKABI"), makes "InGame" the play set and the current set. 1 when all twelve exist.
int CreatePlayerActionSets();
// The input map's number of the set at that position; 0 when it does not exist.
int PlayerActionSetNumber(int32_t position);
// An action's state (0 pressed, 1 held, 2 released, 3 up or disabled, 5 invalid) and value by set position.
int PlayerActionState(int32_t position, int32_t action);
InputValue PlayerActionValue(int32_t position, int32_t action);
// Switches the set at that position on (its held actions flagged, so a control held across the switch is no new
// press) or off; nothing for a set that does not exist.
void SetPlayerActionSet(int32_t position, bool on);
inline bool IsActionDown(int state) { return state == kActionPressed || state == kActionHeld; }

// The control scheme follows the device last used: a pad's stick or button makes it 0 (joypad), a key press, a
// mouse button or mouse movement 1 (keyboard and mouse). Once per frame, after the input update.
void UpdateControlScheme();
