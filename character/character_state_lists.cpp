// The combining state-list test (in a listed state, entering or leaving one), its fixed get-up
// list, and the permission tests built on it. The lists are fixed arrays: nothing is allocated.
#include <cstdint>
#include <iterator>
#include <span>

#include "character/character_controller.h"

namespace {

// "Get_Up", "Getup_Integrated", "Getup_Water_Low", "Getup_Water_High", "Getup_Groggy",
// "Getup_Pistol", "Getup_Crouch_Pistol", "Getup_Stealth", "Getup_Waterpowers", "Getup_Water_Combat".
constexpr int32_t kGetUpStates[] = {13, 342, 343, 344, 345, 14, 15, 17, 16, 495};

constexpr int32_t kStateWaterManipulateIdle = 104;
constexpr int32_t kStateWaterManipulateTarget = 116;
constexpr int32_t kStateGetupWaterHigh = 344;
constexpr int32_t kStateJump = 392;
constexpr int32_t kStateJumpPistol = 314;
constexpr int32_t kStateClimbDeath = 318;
constexpr int32_t kStateSneakIdle = 48;
constexpr int32_t kStateMoveWalkTarget = 45;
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

uint8_t Flag(bool value, uint8_t* out) {
    const uint8_t b = value ? 1 : 0;
    if (out) *out = b;
    return b;
}

bool InList(std::span<const int32_t> list, int32_t value) {
    for (int32_t v : list)
        if (v == value) return true;
    return false;
}

}  // namespace

uint8_t CharacterController::TestStates(const int32_t* states, int32_t count, bool inState, bool entering,
                                        bool leaving, uint8_t* out) const {
    if (!states || count <= 0) return Flag(false, out);
    if (inState && InList(std::span<const int32_t>(states, size_t(count)), currentState)) return Flag(true, out);
    if (entering && (leaving || IsTransitionEnteringStates(states, count)))
        return Flag(leaving ? IsTransitionTouchingStates(states, count) != 0 : true, out);
    if (leaving && IsTransitionLeavingStates(states, count)) return Flag(true, out);
    return Flag(false, out);
}

uint8_t CharacterController::IsInFixedStateList(bool inState, bool entering, bool leaving, uint8_t* out) const {
    return TestStates(kGetUpStates, int32_t(std::size(kGetUpStates)), inState, entering, leaving, out);
}

uint8_t CharacterController::IsInStateEx(int32_t state, bool inState, bool entering, bool leaving,
                                         uint8_t* out) const {
    const int32_t list[] = {state};
    return TestStates(list, 1, inState, entering, leaving, out);
}

uint8_t CharacterController::IsEventTransitionActive(int32_t event, uint8_t* out) const {
    const int32_t list[] = {event};
    return Flag(IsNewestTransitionByEvents(list, 1) != 0, out);
}

uint8_t CharacterController::IsTransitionTouchingState(int32_t state, uint8_t* out) const {
    const int32_t list[] = {state};
    return Flag(IsTransitionTouchingStates(list, 1) != 0, out);
}

uint8_t CharacterController::IsEnteringState(int32_t state, uint8_t* out) const {
    const int32_t list[] = {state};
    return Flag(IsTransitionEnteringStates(list, 1) != 0, out);
}

uint8_t CharacterController::IsLeavingState104(uint8_t* out) const {
    const int32_t list[] = {kStateWaterManipulateIdle};
    return Flag(IsTransitionLeavingStates(list, 1) != 0, out);
}

uint8_t CharacterController::IsInStates104Or116(uint8_t* out) const {
    const int32_t both[] = {kStateWaterManipulateIdle, kStateWaterManipulateTarget};
    if (IsTransitionEnteringStates(both, 2)) return Flag(true, out);
    if ((behaviourFlags & (kFlagManipulateLeft | kFlagManipulateRight)) &&
        (IsInStateEx(kStateWaterManipulateIdle, true, true, true) ||
         IsInStateEx(kStateWaterManipulateTarget, true, true, true)))
        return Flag(true, out);
    if (currentState == kStateWaterManipulateIdle) {
        const bool bothHandsHeld =
            manipulationHands[0] >= 0 && manipulationHands[1] >= 0 && bothHandsTime > kBothHandsReleaseTime;
        return Flag(!bothHandsHeld, out);
    }
    return Flag(currentState == kStateWaterManipulateTarget, out);
}

uint8_t CharacterController::IsManipulationActive(uint8_t* out) const {
    return Flag(IsEnteringState(kStateWaterManipulateIdle) || IsLeavingState104() ||
                    (behaviourFlags & (kFlagManipulateLeft | kFlagManipulateRight | kFlagManipulateHold)),
                out);
}

uint8_t CharacterController::IsJumpStarting(uint8_t* out) const {
    return Flag(IsInStateEx(kStateJump, false, true, false) || IsInStateEx(kStateJumpPistol, false, true, false) ||
                    stateTime < kJumpStartTime,
                out);
}

uint8_t CharacterController::IsAtRest(uint8_t* out) const {
    if (currentState == kStateSneakIdle) return Flag(true, out);
    return Flag(currentState == kStateMoveWalkTarget && GetVariableFloat(kVariableCrouchHeight) < kRestSpeed &&
                    GetVariableFloat(kVariableSpeed) < kRestSpeed,
                out);
}

uint8_t CharacterController::IsMovementLocked(uint8_t* out) const {
    switch (graphSet) {
    case kGraphSetTerroristDead: case kGraphSetPyra: case kGraphSetRobot: case kGraphSetPassengerMaleDead:
    case kGraphSetPassengerFemaleDead: case kGraphSetPyraHead:
        return Flag(true, out);
    default:
        break;
    }
    const bool free = !(behaviourFlags & kFlagMovementLock) && (restartFlags[1] != 0 || eventPhase != 2) &&
                      currentState != kStateJumpPistol && currentState != kStateClimbDeath &&
                      currentState != kStateJump && !IsInStates104Or116() && manipulationFlag == 0;
    return Flag(!free, out);
}

uint8_t CharacterController::CanStartAction(int32_t kind, uint8_t* out) const {
    if (pendingEvent != -1) return Flag(true, out);
    if (IsTransitionLeavingStates(kGetUpStates, int32_t(std::size(kGetUpStates)))) return Flag(false, out);
    if (InList(kGetUpStates, currentState)) return Flag(InList(kGetUpActionKinds, kind), out);
    if ((currentState == kStateGetupWaterHigh || IsTransitionTouchingState(kStateGetupWaterHigh)) &&
        IsRagdollPenetrating(true))
        return Flag(false, out);
    return Flag(true, out);
}

uint8_t CharacterController::KeepVerticalMoveAfterDive(Vec4& move, uint8_t* out) const {
    const int32_t list[] = {kStateDiveDownStrafe};
    if (!IsInUnderwaterWeaponState() || !IsTransitionLeavingStates(list, 1)) return Flag(false, out);
    move.x = 0.0f;
    move.y = 0.0f;
    move.w = 0.0f;
    return Flag(true, out);
}

// The character set-up makes no penetration detector yet, so no ragdoll body is ever found stuck.
uint8_t CharacterController::IsRagdollPenetrating(bool withLimbs, uint8_t* out) const {
    (void)withLimbs;
    return Flag(false, out);
}
