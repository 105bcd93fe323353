#pragma once
// The enter and exit callbacks of the player state machine's states: they request behaviour states of the player's
// character, switch the cameras, set and clear the player's mode flags, drive the water powers through the
// machine's request words, open and close the device and the hacking games, select quick slots and tell the HUD,
// and start reloads, shots and throws. A missing actor or controller makes the character requests do nothing; the
// words and flags still change. Main thread.
#include <cstdint>

#include "player/player_state_machine.h"

// Every callback without an argument, by name.
#define QENTARA_PLAYER_CALLBACKS(X) X(AbortAllPowers) X(AbortChangeItem) X(AbortPistolAim) X(AbortPowerAim) \
    X(AbortPowersToSwim) X(ArmChargedShot) X(CancelChargedShot) X(CatGripStartAim) X(CatGripStopAim) \
    X(CatGripStopPotshot) X(ChangeItemWithPistol) X(ChangePower) X(ChargeOverloaded) X(ClearModeFlags) \
    X(ClearPowerRequests) X(ClearSwimCoverPistol) X(CloseZeptCombat) X(CloseZeptForAbort) X(CutsceneWeaponAbort) \
    X(CutsceneZeptAbort) X(CycleAmmo) X(DisableCharge) X(DrawAndAim) X(DrawAndFire) X(DrawInSwimCoverAim) \
    X(DrawInSwimCoverFire) X(DrawPistol) X(DrawThrowable) X(DrawWithoutChange) X(EnableCharge) X(EndTaser) \
    X(EndThrowAim) X(EndTyphoon) X(EnterBlockGame) X(EnterHackGame) X(EnterRemoteTargetMode) X(EnterThrowAim) \
    X(EnterWaterBrace) X(EvadeToPotshot) X(EvadeWithPistol) X(EvadeWithPowers) X(ExitHackGame) X(FastCycleAmmo) \
    X(FastReload) X(FinishHolsterForZept) X(FinishStoodHolsterForHackGame) X(FinishStoodHolsterForZept) \
    X(FinishWaterHolsterForZept) X(FirePistolShot) X(FirePotshot) X(FirePower) X(HolsterForZept) \
    X(HolsterInWaterForZept) X(HolsterPistol) X(LeaveAbort) X(LeaveBlockGame) X(LeaveClimbWithPistol) \
    X(LeaveRemoteTargetMode) X(LeaveSprint) X(LeaveTaser) X(LeaveThrowAim) X(LeaveWaterBrace) X(LowerPowersToWater) \
    X(MaelstromActivate) X(MaelstromOneShot) X(MaelstromPrecharge) X(OpenZept) X(PowerClimb) X(PowerFail) \
    X(PowerPunish) X(PowerToggleStopAim) X(RagdollToPowers) X(RaiseAimPose) X(RecoverPower) X(ReloadAmmunition) \
    X(ReloadFromPotshot) X(ResetIdleTimer) X(RestorePistolFromFall) X(RestorePowersAfterCutscene) \
    X(SelectPendingQuickSlot) X(SelectQuickSlotOne) X(SelectQuickSlotZeroAndNotify) X(SetControllerMode1) \
    X(SetControllerMode2) X(SetModeFlags) X(SetPowerPistolFlags) X(SetSwimCoverPistol) X(StartAimFromPotshot) \
    X(StartAiming) X(StartCatGripPotshot) X(StartClimbWithPistol) X(StartClosingZeptCombat) \
    X(StartClosingZeptCombatInWater) X(StartClosingZeptIdle) X(StartCoverPotshot) X(StartMaelstromCharge) \
    X(StartMaelstromPrecharge) X(StartPotshot) X(StartPotshotCharge) X(StartPowerOverload) X(StartReload) \
    X(StartTaser) X(StartThrowAim) X(StartTyphoon) X(StartUnderwaterPotshotCharge) X(StartWallPress) \
    X(StartWallPressAim) X(StoodAimToTreadwater) X(StoodAimToUnderwater) X(StoodChargeToTreadwater) \
    X(StoodToTreadwater) X(StopAimAndReload) X(StopAiming) X(StopPotshot) X(StopWallPress) X(SurfaceToStand) \
    X(SwimCoverBreakOff) X(SwitchAmmo) X(SwitchAmmoFromCharge) X(ThrowItem) X(ThrowPower) X(TogglePowers) \
    X(ToTreadwaterPistol) X(ToUnderwaterPistol) X(TreadwaterAimToStood) X(TreadwaterCycleAmmo) X(TreadwaterHolster) \
    X(TreadwaterStartAim) X(TreadwaterStartPotshot) X(TreadwaterStopAim) X(TreadwaterStopPotshot) \
    X(TyphoonActivateNormal) X(TyphoonActivateOverload) X(UnderwaterAimToStood) X(UnderwaterCycleAmmo) \
    X(UnderwaterHolster) X(UnderwaterStartAim) X(UnderwaterStartPotshot) X(UnderwaterStopAim) \
    X(UnderwaterStopPotshot) X(UseChaseCamera) X(UseGunCamera) X(WallPressAbortComplete) X(WallPressDraw) \
    X(WallPressHolster) X(WallPressStopWithPistol) X(WallPressToTreadwater) X(WaterToStood)

namespace PlayerCallbacks {

#define QENTARA_DECLARE_PLAYER_CALLBACK(name) void name();
QENTARA_PLAYER_CALLBACKS(QENTARA_DECLARE_PLAYER_CALLBACK)
#undef QENTARA_DECLARE_PLAYER_CALLBACK

// The draw that ends in aiming (1) or firing (0).
void DrawPistolAnd(int32_t aim);
// The callback of that name (exact); null when none.
PlayerStateCallback FindCallback(const char* name);

// The behaviour state the stick chooses: standing, walking, or running (585 or 584 with the turn written to
// variable 134) by the length of the move stick.
int32_t MoveStickChoice(int32_t stand, int32_t walk);

}  // namespace PlayerCallbacks
