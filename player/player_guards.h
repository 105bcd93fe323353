#pragma once
// The transition guards of the player state machine: functions without arguments that read the player's character
// (its behaviour state, words and tests), the player record, the water powers and a few game-wide words, and return
// 1 or 0. A guard that needs the player actor, its controller or its character answers 0 without them (except
// HasNoContent and NotCutsceneActive, which answer 1). Main thread.
#include <cstdint>

#include "player/player_state_machine.h"

class CharacterController;

// Every guard by name, in name order.
#define QENTARA_PLAYER_GUARDS(X) X(Always) X(ArePowersAvailable) X(CanDiveFromTreadwater) X(CanDrawPistol) \
    X(CanFastReload) X(CanHolster) X(CanHolsterInSwimCover) X(CanMaelstromActivate) X(CanMaelstromOneShot) \
    X(CanOpenZept) X(CanPotshotWhileClimbing) X(CanReload) X(CanSpawn) X(CanStartTyphoon) X(CanSwitchWeapon) \
    X(CanToggleWaterPowers) X(HasContent) X(HasEnergyForMode) X(HasNoContent) X(HasNoHackGameTarget) \
    X(HasOtherAmmoMode) X(HasOverload) X(HasPistol) X(HasPistolCharge) X(HasPowerCandidate) X(HasPowerEnergy) \
    X(HasPowerFlag2) X(HasPowerFlag3) X(HasPowerFlag4) X(HasPowerFlag6) X(HasPowerFlag7) X(HasRemoteTarget) \
    X(HoldsItemKind10) X(InBehaviourState108) X(InBehaviourState214) X(InBehaviourState314) X(InBehaviourState483) \
    X(InBehaviourStates143To146) X(InBehaviourStates54To57) X(InBehaviourStates58To61) X(InCharacterStateGroup3) \
    X(InCharacterStateGroup4) X(InCharacterStateGroup5) X(InControllerMode2) X(InDeepSwimBehaviour) \
    X(InHolsterCycleBehaviour) X(InSprintBehaviour) X(InSurfaceBehaviour) X(InSwimBehaviourA) \
    X(InSwimCoverBehaviour) X(InTreadwaterBehaviour) X(IsAmmoSwitchPending) X(IsBehaviourVariable155Full) \
    X(IsBelowSurfaceLimit) X(IsCameraRayBlocked) X(IsCameraSlotChanged) X(IsClimbing) X(IsClipEmpty) \
    X(IsControllerToggleOff) X(IsCoverAimAllowed) X(IsCoverAimTimeOver) X(IsCoverExitDone) X(IsCoverLost) \
    X(IsCutsceneActive) X(IsDeepEnoughToTread) X(IsDeepInWater) X(IsDrawComplete) X(IsEnergyBelowMaelstromMinimum) \
    X(IsFalling) X(IsFireAllowed) X(IsHackGameIdle) X(IsHackGameRunning) X(IsHackGameSucceeded) X(IsHoldingPistol) \
    X(IsHoldingThrowable) X(IsHolsterCycleDone) X(IsHolsterDone) X(IsIdleTimerZero) X(IsInCover) X(IsInVentArea) \
    X(IsInWaterBehaviour) X(IsMaelstromMode) X(IsMoveInput) X(IsNearSurface) X(IsNotChargeAmmo) X(IsOnLadder) \
    X(IsPhysicsContact) X(IsPotshotTimerZero) X(IsPowerIdleSettled) X(IsQuickSlotPistol) X(IsQuickSlotThrowable) \
    X(IsRagdolling) X(IsReadyForAmmoChange) X(IsReadyToFire) X(IsReloadFinished) X(IsSequenceControlled) \
    X(IsSettledIn0Or107Or346Or436) X(IsSettledIn0Or346) X(IsSettledIn0Or346Or439) X(IsSettledIn2) X(IsSettledNot106) \
    X(IsShallowEnoughToStand) X(IsSurfacingContact) X(IsSwimCoverTimerZero) X(IsTyphoonMode) X(IsTyphoonReady) \
    X(IsWaterBraceNeeded) X(IsZeptOpen) X(LacksEnergyForMode) X(Never) X(NoPhysicsContact) X(NotAmmoSwitchPending) \
    X(NotCameraRayBlocked) X(NotClimbing) X(NotClipEmpty) X(NotCoverAimAllowed) X(NotCoverLost) X(NotCutsceneActive) \
    X(NotFalling) X(NotHoldingPistol) X(NotInBehaviourState232) X(NotInBehaviourState314) X(NotInBehaviourState34) \
    X(NotInBehaviourState460Or461) X(NotInBehaviourStates143To146) X(NotInBehaviourStates54To57) \
    X(NotInBehaviourStates82To83) X(NotInCharacterStateGroup4) X(NotInCharacterStateGroup5) X(NotInControllerMode2) \
    X(NotInCover) X(NotInDeepSwimBehaviour) X(NotInFixedStateList) X(NotInHolsterBehaviour) X(NotInSprintBehaviour) \
    X(NotInSwimCoverBehaviour) X(NotInTreadwaterBehaviour) X(NotInVentArea) X(NotInWaterBehaviour) X(NotOnLadder) \
    X(NotPowerFlag3) X(NotPowerIdleSettled) X(NotQuickSlotPistol) X(NotRagdolling) X(NotWaterBraceNeeded) \
    X(NotZeptOpen) X(NotZeptViewActive) X(TaserTimeUp) X(WaterPowersActive) X(WaterPowersInactive)

namespace PlayerGuards {

#define QENTARA_DECLARE_PLAYER_GUARD(name) int name();
QENTARA_PLAYER_GUARDS(QENTARA_DECLARE_PLAYER_GUARD)
#undef QENTARA_DECLARE_PLAYER_GUARD

// The guard of that name (exact); null when none.
PlayerTransitionGuard FindGuard(const char* name);
// The inventory entry of the pending quick slot when it holds an item other than the current slot's; -1 otherwise.
int32_t GetPendingQuickSlotContent();
// The proxy of the character touches something; a probe that far (physics units) below its root hits.
bool CharacterHasContact(const CharacterController& character);
bool CharacterProbeHits(const CharacterController& character, float reach);

}  // namespace PlayerGuards
