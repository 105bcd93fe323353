// The combining state-list test (in a listed state, entering or leaving one), its fixed get-up
// list, and the permission tests built on it. The lists are fixed arrays: nothing is allocated.
#include <cstdint>
#include <iterator>
#include <span>

#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "character/character_state_sets.h"

namespace {

// "Get_Up", "Getup_Integrated", "Getup_Water_Low", "Getup_Water_High", "Getup_Groggy",
// "Getup_Pistol", "Getup_Crouch_Pistol", "Getup_Stealth", "Getup_Waterpowers", "Getup_Water_Combat".
constexpr int32_t kGetUpStates[] = {13, 342, 343, 344, 345, 14, 15, 17, 16, 495};
constexpr int32_t kGetUpStateCount = int32_t(std::size(kGetUpStates));

constexpr int32_t kStateClimbDeath = 318;
constexpr int32_t kStateDiveDownStrafe = 493;

constexpr int32_t kVariableSpeed = 2;
constexpr int32_t kVariableCrouchHeight = 154;

constexpr int32_t kFlagManipulateLeft = 0x04;
constexpr int32_t kFlagManipulateRight = 0x08;
constexpr int32_t kFlagManipulateHold = 0x40;
constexpr int32_t kFlagMovementLock = 0x1000;

// Requests that may start while getting up.
constexpr int32_t kGetUpActionKinds[] = {9, 10};

constexpr float kJumpStartTime = 0.2f;
constexpr float kBothHandsReleaseTime = 0.1f;
constexpr float kRestSpeed = 0.01f;

}  // namespace

uint8_t CharacterController::TestStates(const int32_t* states, int32_t count, bool inState, bool entering,
                                        bool leaving, uint8_t* out) const {
    const std::span<const int32_t> list = CharacterList(states, count);
    if (list.empty()) return CharacterFlag(false, out);
    if (inState && InCharacterList(list, currentState)) return CharacterFlag(true, out);
    if (entering && (leaving || IsTransitionEnteringStates(states, count)))
        return CharacterFlag(leaving ? IsTransitionTouchingStates(states, count) != 0 : true, out);
    if (leaving && IsTransitionLeavingStates(states, count)) return CharacterFlag(true, out);
    return CharacterFlag(false, out);
}

uint8_t CharacterController::IsInFixedStateList(bool inState, bool entering, bool leaving, uint8_t* out) const {
    return TestStates(kGetUpStates, kGetUpStateCount, inState, entering, leaving, out);
}

uint8_t CharacterController::IsInStateEx(int32_t state, bool inState, bool entering, bool leaving,
                                         uint8_t* out) const {
    const int32_t list[] = {state};
    return TestStates(list, 1, inState, entering, leaving, out);
}

uint8_t CharacterController::IsEventTransitionActive(int32_t event, uint8_t* out) const {
    const int32_t list[] = {event};
    return CharacterFlag(IsNewestTransitionByEvents(list, 1) != 0, out);
}

uint8_t CharacterController::IsTransitionTouchingState(int32_t state, uint8_t* out) const {
    const int32_t list[] = {state};
    return CharacterFlag(IsTransitionTouchingStates(list, 1) != 0, out);
}

uint8_t CharacterController::IsEnteringState(int32_t state, uint8_t* out) const {
    const int32_t list[] = {state};
    return CharacterFlag(IsTransitionEnteringStates(list, 1) != 0, out);
}

uint8_t CharacterController::IsLeavingState104(uint8_t* out) const {
    const int32_t list[] = {kStateWaterManipulateIdle};
    return CharacterFlag(IsTransitionLeavingStates(list, 1) != 0, out);
}

uint8_t CharacterController::IsInStates104Or116(uint8_t* out) const {
    const int32_t both[] = {kStateWaterManipulateIdle, kStateWaterManipulateTarget};
    if (IsTransitionEnteringStates(both, 2)) return CharacterFlag(true, out);
    if ((behaviourFlags & (kFlagManipulateLeft | kFlagManipulateRight)) &&
        (IsInStateEx(kStateWaterManipulateIdle, true, true, true) ||
         IsInStateEx(kStateWaterManipulateTarget, true, true, true)))
        return CharacterFlag(true, out);
    if (currentState == kStateWaterManipulateIdle) {
        const bool bothHandsHeld =
            manipulationHands[0] >= 0 && manipulationHands[1] >= 0 && bothHandsTime > kBothHandsReleaseTime;
        return CharacterFlag(!bothHandsHeld, out);
    }
    return CharacterFlag(currentState == kStateWaterManipulateTarget, out);
}

uint8_t CharacterController::IsManipulationActive(uint8_t* out) const {
    const bool flagged = behaviourFlags & (kFlagManipulateLeft | kFlagManipulateRight | kFlagManipulateHold);
    return CharacterFlag(IsEnteringState(kStateWaterManipulateIdle) || IsLeavingState104() || flagged, out);
}

uint8_t CharacterController::IsJumpStarting(uint8_t* out) const {
    const bool entering =
        IsInStateEx(kStateJump, false, true, false) || IsInStateEx(kStateJumpPistol, false, true, false);
    return CharacterFlag(entering || stateTime < kJumpStartTime, out);
}

uint8_t CharacterController::IsAtRest(uint8_t* out) const {
    if (currentState == kStateSneakIdle) return CharacterFlag(true, out);
    const bool still =
        GetVariableFloat(kVariableCrouchHeight) < kRestSpeed && GetVariableFloat(kVariableSpeed) < kRestSpeed;
    return CharacterFlag(currentState == kStateMoveWalkTarget && still, out);
}

uint8_t CharacterController::IsMovementLocked(uint8_t* out) const {
    switch (graphSet) {
    case kGraphSetTerroristDead: case kGraphSetPyra: case kGraphSetRobot: case kGraphSetPassengerMaleDead:
    case kGraphSetPassengerFemaleDead: case kGraphSetPyraHead:
        return CharacterFlag(true, out);
    default:
        break;
    }
    const bool free = !(behaviourFlags & kFlagMovementLock) && (restartFlags[1] != 0 || eventPhase != 2) &&
                      currentState != kStateJumpPistol && currentState != kStateClimbDeath &&
                      currentState != kStateJump && !IsInStates104Or116() && manipulationFlag == 0;
    return CharacterFlag(!free, out);
}

uint8_t CharacterController::CanStartAction(int32_t kind, uint8_t* out) const {
    if (pendingEvent != -1) return CharacterFlag(true, out);
    if (IsTransitionLeavingStates(kGetUpStates, kGetUpStateCount)) return CharacterFlag(false, out);
    if (InCharacterList(kGetUpStates, currentState))
        return CharacterFlag(InCharacterList(kGetUpActionKinds, kind), out);
    if ((currentState == kStateGetupWaterHigh || IsTransitionTouchingState(kStateGetupWaterHigh)) &&
        IsRagdollPenetrating(true))
        return CharacterFlag(false, out);
    return CharacterFlag(true, out);
}

uint8_t CharacterController::KeepVerticalMoveAfterDive(Vec4& move, uint8_t* out) const {
    const int32_t list[] = {kStateDiveDownStrafe};
    if (!IsInUnderwaterWeaponState() || !IsTransitionLeavingStates(list, 1)) return CharacterFlag(false, out);
    move.x = 0.0f;
    move.y = 0.0f;
    move.w = 0.0f;
    return CharacterFlag(true, out);
}
