// The names of the player state machine's actions and states, for the overlay, the history and the console.
#include <cstring>

#include "player/player_state_machine.h"

namespace {

const char* const kPlayerActionNames[kPlayerMachineActions] = {
    "Default",           "ZEPTHackGame",       "ToggleWaterPowers",  "Holster",
    "Reload",            "WaterPowerFire",     "WaterPowerCharge",   "WaterPowerNoCharge",
    "WaterPowerOverload", "StartAiming",       "StopAiming",         "WaterPowerChange",
    "QuickslotChange",   "ToggleZEPT",         "Sprint",             "CancelZEPT",
    "Unholster",         "Fire",               "Tase",               "WaterPowerSecondry",
    "FireChargedShot",   "ChargedShotOverload", "ForceCancelChargedShot",
};

// The 421 state names, in state order.
const char* const kPlayerStateNames[kPlayerStateCount] = {
    "WaitingForMarraSpawn", "Default", "Ragdoll", "RagdollToWaterPowers", "StoodChangeItem", "StoodWeaponChangeItem",
    "StoodWeaponDraw", "StoodWeaponDrawAndFire", "StoodWeaponDrawAndAim", "StoodWeaponDrawNoChange",
    "StoodWeaponCancelChargedShot", "StoodWeaponIsDrawn", "StoodWeaponIsDrawnReload", "StoodWeaponIsDrawnCycleAmmo",
    "StoodWeaponIsDrawnSwitchAmmo", "StoodWeaponAimingReload", "StoodWeaponAimingCycleAmmo", "StoodWeaponStartAiming",
    "StoodWeaponAiming", "StoodWeaponFireWaitForCharge", "StoodWeaponAimingToPotshotWaitForCharge",
    "StoodWeaponFireChargeOverloaded", "StoodWeaponFireCancelChargedShot", "StoodWeaponFire", "StoodWeaponStopAiming",
    "StoodWeaponHolster", "StoodWeaponHolsterForZEPT", "StoodWeaponHolsterForZEPTWaitForCycle",
    "StoodWeaponHolsterForHackGame", "StoodWeaponHolsterForHackGameWaitForCycle", "StoodWeaponAimingSwitchAmmo",
    "RestoreWeaponIsDrawnFromFall", "StoodWeaponToTreadwaterWeapon", "StoodAimingToTreadwaterWeapon",
    "StoodWeaponFireWaitForChargeToTread", "StoodWeaponAimingToUnderwaterWeapon", "Stealth", "StealthVent",
    "StealthVentExit", "TaserStart", "TaserAttach", "Taser", "TaserDetach", "TaserEnd", "ThrowableDraw",
    "ThrowableIsDrawn", "ThrowableStartAiming", "ThrowableAiming", "ThrowableStopAiming", "ThrowableThrow",
    "ThrowableChangeItem", "ThrowableHolster", "WeaponStartPotshot", "WeaponFirePotshotWaitForCharge",
    "WeaponFirePotshotChargeOverloaded", "WeaponFirePotshotCancelChargedShot", "WeaponFirePotshot",
    "WeaponIdlePotshot", "WeaponStopPotshot", "WeaponReloadFromPotshot", "WeaponStartAimingFromPotshot",
    "WeaponHolsterFromPotshot", "WeaponSwitchAmmoFromChargeFromPotshot", "WaterPowerToggle",
    "WaterPowerToggleStopWeaponAiming", "WaterPowerDrawWeapon", "WaterPowerChangePower", "WaterPowers",
    "WaterPowersEvasionRoll", "WaterPowerPotshotStart", "WaterPowerPotshotEnd", "WaterPowerPotshotIdle",
    "WaterPowerPotshotToToggle", "WaterPowerPotshotToMaelstromOneShot", "WaterPowerPotshotToMaelstrom",
    "WaterPowerPotshotToTyphoon", "WaterPowerPotshotFireWaitForCharge", "WaterPowerPotshotFireChargeOverloaded",
    "WaterPowerPotshotFireCancelChargedShot", "WaterPowerPotshotFire", "WaterPowerReloadFromPotshot",
    "WaterPowerToStoodWithWeapon", "WaterPowerChangePowerStopWeaponAiming",
    "WaterPowerChangePowerStopThrowableAiming", "WaterPowerReload", "WaterPowerCycleAmmo", "WaterPowerSwitchAmmo",
    "WaterPowerStartAiming", "WaterPowerAiming", "WaterPowerStopAiming", "WaterPowerAimingReload",
    "WaterPowerAimingCycleAmmo", "WaterPowerAimingSwitchAmmo", "WaterPowerFireWaitForCharge",
    "WaterPowerFireCancelChargedShot", "WaterPowerAimingToPotshotWaitForCharage", "WaterPowerWeaponFire",
    "WaterPowerTyphoonStart", "WaterPowerTyphoon", "WaterPowerTyphoonEnd", "WaterPowerTyphoonFail",
    "WaterPowerTyphoonPunish", "WaterPowerTyphoonChargingWeapon", "WaterPowerTyphoonChargingWeaponFire",
    "WaterPowerTyphoonOverloading", "WaterPowerTyphoonOverloadingWeapon", "WaterPowerTyphoonOverloadingWeaponFire",
    "WaterPowerTyphoonActivateNormal", "WaterPowerTyphoonActivateOverload", "WaterPowerTyphoonActivateNormalFire",
    "WaterPowerTyphoonActivateOverloadFire", "WaterPowerTyphoonActivateRecovery", "WaterPowerTyphoonOneShot",
    "WaterPowerTyphoonOneShotWeapon", "WaterPowerTyphoonOneShotWeaponFireWaitForCharge",
    "WaterPowerTyphoonOneShotWeaponFireChargeOverloaded", "WaterPowerTyphoonOneShotWeaponFireCancelChargedShot",
    "WaterPowerTyphoonOneShotWeaponFire", "WaterPowerTyphoonOneShotWeaponFastReload",
    "WaterPowerTyphoonOneShotWeaponFastCycleAmmo", "WaterPowerTyphoonOneShotThrow", "WaterPowerMaelstromStart",
    "WaterPowerMaelstromEnd", "WaterPowerMaelstromFail", "WaterPowerMaelstromPunish",
    "WaterPowerMaelstromOneShotStart", "WaterPowerMaelstromOneShot", "WaterPowerMaelstromPrecharging",
    "WaterPowerMaelstromCharging", "WaterPowerMaelstromOverloading", "WaterPowerMaelstromActivateNormal",
    "WaterPowerMaelstromActivateOverload", "WaterPowerMaelstromActivateNormalFire",
    "WaterPowerMaelstromActivateOverloadFire", "WaterPowerMaelstromActivateRecovery", "WaterPowerIntoCrouch",
    "WaterPowerIntoWallPress", "WaterPowerToZeptCutscene", "RestoreWaterPowersFromFall", "WallPress",
    "WallPressAndDrawWeapon", "WallPressStop", "WallPressChangeItem", "WallPressStartWithWeapon",
    "WallPressStartFromAiming", "WallPressStopWithWeapon", "WallPressStopWithWeaponCharging",
    "WallPressAbortWithWeapon", "WallPressAbortWithWeaponComplete", "WallPressWeaponDraw",
    "WallPressWeaponCancelChargedShot", "WallPressWeaponIsDrawn", "WallPressWeaponIsDrawnReload",
    "WallPressWeaponIsDrawnCycleAmmo", "WallPressWeaponIsDrawnSwitchAmmo", "WallPressWeaponStartAiming",
    "WallPressWeaponStopAiming", "WallPressWeaponAiming", "WallPressWeaponFireWaitForCharge",
    "WallPressWeaponFireChargeOverloaded", "WallPressWeaponFire", "WallPressWeaponHolster", "WallPressThrowableDraw",
    "WallPressThrowableIsDrawn", "WallPressThrowableStartAiming", "WallPressThrowableStopAiming",
    "WallPressThrowableAiming", "WallPressThrowableThrow", "WallPressThrowableHolster",
    "WallPressThrowableChangeItem", "WallPressStartPotshot", "WallPressFirePotshotWaitForCharge",
    "WallPressFirePotshotChargeOverloaded", "WallPressFirePotshotCancelChargedShot", "WallPressFirePotshot",
    "WallPressIdlePotshot", "WallPressStopPotshot", "WallPressReloadFromPotshot", "WallPressStartAimingFromPotshot",
    "WallPressStopAimingFromCharge", "WallPressStartWithWeaponFromPotshotCharge", "WallPressToTreadwaterWeapon",
    "Crouched", "CrouchStartWithWeapon", "CrouchWeaponIsDrawn", "CrouchWeaponStartAiming", "CrouchWeaponAiming",
    "CrouchWeaponStopAiming", "CrouchWeaponFire", "CrouchThrowableIsDrawn", "CrouchThrowableStartAiming",
    "CrouchThrowableAiming", "CrouchThrowableStopAiming", "CrouchThrowableThrow", "Swimming", "UnderwaterWeaponDraw",
    "UnderwaterWeaponDrawnAndFire", "UnderwaterWeaponDrawAndAim", "UnderwaterWeaponCancelChargedShot",
    "UnderwaterWeaponIsDrawn", "UnderwaterWeaponIsDrawnReload", "UnderwaterWeaponIsDrawnCycleAmmo",
    "UnderwaterWeaponIsDrawnSwitchAmmo", "UnderwaterWeaponIsDrawnSurface", "UnderwaterWeaponAimingReload",
    "UnderwaterWeaponAimingCycleAmmo", "UnderwaterWeaponAimingSwitchAmmo", "UnderwaterWeaponStartAiming",
    "UnderwaterStartPotshot", "UnderwaterFirePotshotWaitForCharge", "UnderwaterAimingToPotshotWaitForCharge",
    "UnderwaterFirePotshotChargeOverloaded", "UnderwaterFirePotshotCancelChargedShot", "UnderwaterFirePotshot",
    "UnderwaterIdlePotshot", "UnderwaterStopPotshot", "UnderwaterReloadFromPotshot",
    "UnderwaterStartAimingFromPotshot", "UnderwaterWeaponHolster", "UnderwaterWeaponAiming",
    "UnderwaterWeaponFireWaitForCharge", "UnderwaterWeaponFireChargeOverloaded", "UnderwaterWeaponFire",
    "UnderwaterWeaponStopAiming", "UnderwaterHolsterFromPotshot", "UnderwaterWeaponToStoodWeapon",
    "UnderwaterWeaponAimingToStoodWeapon", "UnderwaterWeaponHolsterForZEPT",
    "UnderwaterWeaponHolsterForZEPTWaitForCycle", "UnderwaterWeaponHolsterForHackGame",
    "UnderwaterWeaponHolsterForHackGameWaitForCycle", "UnderwarerWeaponStopAimingForDive", "TreadwaterWeaponDraw",
    "TreadwaterWeaponDrawAndFire", "TreadwaterWeaponDrawAndAim", "TreadwaterWeaponCancelChargedShot",
    "TreadwaterWeaponIsDrawn", "TreadwaterIsDrawnDive", "TreadwaterWeaponIsDrawnReload",
    "TreadwaterWeaponIsDrawnCycleAmmo", "TreadwaterWeaponIsDrawnSwitchAmmo", "TreadwaterStartPotshot",
    "TreadwaterFirePotshotWaitForCharge", "TreadwaterAimingToPotshotWaitForCharge",
    "TreadwaterFirePotshotChargeOverloaded", "TreadwaterFirePotshot", "TreadwaterIdlePotshot",
    "TreadwaterStopPotshot", "TreadwaterReloadFromPotshot", "TreadwaterStartAimingFromPotshot",
    "TreadwaterWeaponAimingReload", "TreadwaterWeaponAimingCycleAmmo", "TreadwaterWeaponAimingSwitchAmmo",
    "TreadwaterWeaponStartAiming", "TreadwaterWeaponAiming", "TreadwaterWeaponFireWaitForCharge",
    "TreadwaterWeaponFireChargeOverloaded", "TreadwaterWeaponFire", "TreadwaterWeaponStopAiming",
    "TreadwaterWeaponHolster", "TreadwaterHolsterFromPotshot", "TreadwaterWeaponToStoodWeapon",
    "TreadwaterWeaponToUnderwaterWeapon", "TreadwaterAimingToStoodWeapon", "TreadwaterWeaponAimingDive",
    "TreadwaterWeaponHolsterForZEPT", "TreadwaterWeaponHolsterForZEPTWaitForCycle",
    "TreadwaterWeaponHolsterForHackGame", "TreadwaterWeaponHolsterForHackGameWaitForCycle",
    "SwimmingCoverThrowableIsDrawn", "SwimmingCoverThrowableStartAiming", "SwimmingCoverThrowableAiming",
    "SwimmingCoverThrowableStopAiming", "SwimmingCoverThrowableThrow", "SwimmingCoverThrowableHolster",
    "CutsceneStart", "CutsceneIdle", "CutsceneEnd", "CutsceneRestoreWaterPowersMode", "CutsceneRestoreSwimmingMode",
    "CutsceneZEPTAbort", "CutsceneWeaponAbort", "HackingGameEnterIdle", "HackingGameEnterNoChangeIdle",
    "HackingGameEnterNoChangeCombat", "HackingGameActiveIdle", "HackingGameActiveCombat", "HackingGameExitIdle",
    "HackingGameExitCombat", "HackingGameAbort", "SuperBlockGameEnterIdle", "SuperBlockGameEnterPutAwayZept",
    "SuperBlockGameActiveIdle", "SuperBlockGameAbort", "TreadwaterHackingGameEnter",
    "TreadwaterHackingGameEnterNoChange", "TreadwaterHackingGameActive", "TreadwaterHackingGameExit",
    "UnderwaterHackingGameEnter", "UnderwaterHackingGameEnterNoChange", "UnderwaterHackingGameActive",
    "UnderwaterHackingGameExit", "UnderwaterHackingGameAbort", "StoodToTreadwaterHackingGame",
    "TreadwaterToStoodHackingGame", "UnderwaterToStoodHackingGame", "TreadwaterToUnderwaterHackingGame", "Abort",
    "AbortZept", "AbortThrowableStopThrowing", "AbortWeaponStopAiming", "AbortThrowableStopAiming",
    "AbortWeaponStopDrawn", "AbortThrowableStopDrawn", "AbortWaterPowerStopAiming", "AbortWaterPowerStopPositional",
    "AbortWaterPowerStopAll", "AbortWaterPowerToSwim", "AbortChangeItem", "AbortSonicPauseRecover",
    "ClimbAbortDecision", "AbortWeaponAimingForClimb", "AccessingZeptIdle", "UsingZeptIdle", "UsingZeptCombat",
    "ClosingZeptIdle", "ClosingZeptCombat", "AccessingTreadwaterZEPTIdle", "UsingTreadwaterZEPTIdle",
    "UsingTreadwaterZEPTCombat", "ClosingTreadwaterZEPTIdle", "ClosingTreadwaterZEPTCombat",
    "AccessingUnderwaterZEPTIdle", "UsingZEPTUnderwaterIdle", "UsingZEPTUnderwaterCombat",
    "ClosingZEPTUnderwaterIdle", "ClosingZEPTUnderwaterCombat", "StoodToTreadwaterZEPTIdle",
    "StoodToTreadwaterZEPTCombat", "TreadwaterToStoodZEPTIdle", "TreadwaterToStoodZEPTCombat",
    "UnderwaterToStoodZEPTIdle", "UnderwaterToStoodZEPTCombat", "TreadwaterToUnderwaterZEPTIdle",
    "TreadwaterToUnderwaterZEPTCombat", "Sprinting", "Climbing", "ClimbingWithPistol", "ClimbingWithWaterPowers",
    "ClimbingToWaterPowers", "ClimbingWithPistolToTreadWater", "Ladder", "LadderWithPistol", "LadderWithWaterPowers",
    "LadderToWaterPowers", "WaterPowersToWaterCombat", "Falling", "EvasionRollDecision", "EvasionRoll",
    "EvasionRollIntoVent", "EvasionRollWithPistol", "EvasionRollToPotshot", "WaterBrace", "WaterBraceWithPistol",
    "JumpWithWaterPowers", "CatGripWeaponCancelChargedShot", "CatGripWeaponIsDrawnReload",
    "CatGripWeaponIsDrawnCycleAmmo", "CatGripWeaponIsDrawnSwitchAmmo", "CatGripWeaponStartAiming",
    "CatGripWeaponStopAiming", "CatGripWeaponAiming", "CatGripWeaponFireWaitForCharge",
    "CatGripWeaponFireChargeOverloaded", "CatGripWeaponFire", "CatGripWeaponAimingReload",
    "CatGripWeaponAimingCycleAmmo", "CatGripWeaponAimingSwitchAmmo", "CatGripWeaponFireCancelChargedShot",
    "CatGripWeaponDrawAndAim", "CatGripWeaponDrawAndFire", "CatGripStartPotshot", "CatGripFirePotshotWaitForCharge",
    "CatGripFirePotshotChargeOverloaded", "CatGripFirePotshotCancelChargedShot", "CatGripFirePotshot",
    "CatGripIdlePotshot", "CatGripStopPotshot", "CatGripReloadFromPotshot", "CatGripStartAimingFromPotshot",
    "SwimCoverEnter", "SwimCover", "SwimCoverWithPistol", "SwimCoverDrawWeapon", "SwimCoverWeaponHolster",
    "SwimCoverWeaponCancelChargedShot", "SwimCoverWeaponIsDrawnReload", "SwimCoverWeaponIsDrawnCycleAmmo",
    "SwimCoverWeaponIsDrawnSwitchAmmo", "SwimCoverWeaponStartAiming", "SwimCoverWeaponStopAiming",
    "SwimCoverWeaponAiming", "SwimCoverWeaponFireWaitForCharge", "SwimCoverWeaponFireChargeOverloaded",
    "SwimCoverWeaponFire", "SwimCoverWeaponAimingReload", "SwimCoverWeaponAimingCycleAmmo",
    "SwimCoverWeaponAimingSwitchAmmo", "SwimCoverWeaponFireCancelChargedShot", "SwimCoverBreakOff",
    "SwimCoverDrawAndAim", "SwimCoverDrawAndFire", "SwimCoverStartPotshot", "SwimCoverFirePotshotWaitForCharge",
    "SwimCoverFirePotshotChargeOverloaded", "SwimCoverFirePotshotCancelChargedShot", "SwimCoverFirePotshot",
    "SwimCoverIdlePotshot", "SwimCoverStopPotshot", "SwimCoverReloadFromPotshot", "SwimCoverStartAimingFromPotshot",
};

}  // namespace

const char* PlayerStateMachine::GetStateName(int32_t s) {
    return s >= 0 && s < kPlayerStateCount ? kPlayerStateNames[s] : "NoState";
}

const char* PlayerStateMachine::GetActionName(int32_t a) {
    return a >= 0 && a < kPlayerMachineActions ? kPlayerActionNames[a] : "NoAction";
}

namespace {

// The index of the name in a table (exact); -1 when none.
int32_t FindName(const char* const* names, int32_t count, const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(names[i], name) == 0) return i;
    return -1;
}

}  // namespace

int32_t PlayerStateMachine::FindState(const char* name) {
    return FindName(kPlayerStateNames, kPlayerStateCount, name);
}

int32_t PlayerStateMachine::FindAction(const char* name) {
    return FindName(kPlayerActionNames, kPlayerMachineActions, name);
}
