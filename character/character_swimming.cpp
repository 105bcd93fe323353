// The swimming drivers: the player's treading, diving, underwater swimming, surfacing, power swim
// and dodges, and the soldier's way between land, the surface and under water. Each step they keep
// waterLevelClass (0 on land, 1 at the surface, 2 under water), send the water events of the
// current state through the request path and steer the swimmer's up-and-down angle.
#include <cstdint>

#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "character/character_state_sets.h"
#include "platform/physics/phys_proxy.h"

namespace {

// Events (the player's names; the soldier shares 10, 11, 18, 19 and 78).
constexpr int32_t kEventPanic = 11;
constexpr int32_t kEventSwim = 14;
constexpr int32_t kEventSurfaceDive = 18;
constexpr int32_t kEventSurface = 19;
constexpr int32_t kEventUnderwater = 78;
constexpr int32_t kEventUnderwaterIdle = 194;
constexpr int32_t kEventPowerSwim = 195;
constexpr int32_t kEventBarrelRollLeft = 248;
constexpr int32_t kEventBarrelRollRight = 249;
constexpr int32_t kEventUnderwaterFast = 289;
constexpr int32_t kEventUwTargetIdle = 317;
constexpr int32_t kEventUnderwaterPistol = 493;
constexpr int32_t kEventUwUp90 = 498;  // 498..502: up 90, up 45, mid, down 45, down 90
constexpr int32_t kEventUwDiveDownStrafe = 549;
constexpr int32_t kEventUwDiveUpStrafe = 550;

// States.
constexpr int32_t kStateTreadWater = 8;
constexpr int32_t kStateTreadwaterPanic = 9;
constexpr int32_t kStateSwimTransition = 18;
constexpr int32_t kStateTreadwaterTransition = 19;
constexpr int32_t kStateSurfaceDive = 34;
constexpr int32_t kStateSurface = 35;
constexpr int32_t kStateSwimUnderwaterPistol = 459;
constexpr int32_t kStateSurfaceDivePistol = 483;
constexpr int32_t kStateDiveTransitionDown = 491;
constexpr int32_t kStateDiveTransitionUp = 492;

// Variables.
constexpr int32_t kVarBarrelSpeed = 123;
constexpr int32_t kVarBarrelDistance = 124;

constexpr int32_t kFlagNoSwimming = 0x200;

constexpr CharacterStateSet kZeptUnderwaterStates{{25, 25}, {27, 27}, {29, 29}};
constexpr CharacterStateSet kStickHoldStates{{8, 10}, {12, 12}, {201, 201}, {360, 360}};
constexpr CharacterStateSet kUnderwaterAimStates{{394, 397}, {399, 402}, {481, 481}};
constexpr CharacterStateSet kSurfacePistolStates{{460, 461}};
constexpr CharacterStateSet kSwimSurfaceAimStates{{482, 482}, {485, 485}};
constexpr CharacterStateSet kDiveStrafeStates{{493, 494}};
constexpr CharacterStateSet kSoldierSwimStates{{8, 12}, {19, 19}, {34, 35}};

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Deep enough to go under (metres of water).
constexpr float kDiveDepth = 1.5f;

// The depth class of a swimmer treading water on land class: under water with the head 0.3 under,
// or when sinking faster than sinkSpeed (m/s) with more than a metre of water below the pelvis.
// The sinking speed is the vertical component of the proxy's velocity: the fourth word of the
// velocity always holds 0, and compared with it the test would never hold.
int32_t TreadingDepthClass(const CharacterController& c, const CharacterStepInput& input, float sinkSpeed) {
    const float vz = c.proxy ? c.proxy->GetLinearVelocity().z : 0.0f;
    return input.waterAboveHead > 0.3f || (vz < -sinkSpeed && input.waterBelowPelvis > 1.0f) ? 2 : 1;
}

// Treading water with the stick released: under on a dive order over deep water (unless a
// transition into treading runs), on a surface order only while under, or with the head under
// and nothing keeping it up; then a swimmer of land class gets its depth class.
void GoUnderFromTreading(CharacterController& c, const CharacterStepInput& input) {
    if (input.diveInput && input.waterDepth >= kDiveDepth) {
        if (!c.IsEnteringState(kStateTreadWater)) {
            c.RequestEvent(kEventUnderwater);
            c.waterLevelClass = 2;
        }
    } else if (input.surfaceInput) {
        if (c.waterLevelClass == 2) c.RequestEvent(kEventUnderwater);
    } else if (input.waterAboveHead > 0.3f && c.waterLevelClass != 2 && !input.keepAtSurface) {
        c.waterLevelClass = 2;
        c.RequestEvent(kEventUnderwater);
    }
    if (c.waterLevelClass == 0) c.waterLevelClass = TreadingDepthClass(c, input, 2.0f);
}

// Treading water in panic or idling under water with the stick released: breath ends the panic,
// an action sends the swimmer under, no breath panics the idle swimmer; a stick released by the
// swim hold (overridden) settles the panicking one into the underwater idle.
void PanicOrGoUnder(CharacterController& c, const CharacterStepInput& input, bool overridden) {
    const bool action = input.diveInput || input.surfaceInput;
    if (c.currentState == kStateTreadwaterPanic) {
        if (input.breath > 0.0f)
            c.RequestEvent(kEventTreadwater);
        else if (action)
            c.RequestEvent(kEventUnderwater);
        else if (overridden)
            c.RequestEvent(kEventUnderwaterIdle);
    } else if (input.breath <= 0.0f && !overridden && !input.surfaceInput) {
        c.RequestEvent(input.diveInput ? kEventUnderwater : kEventPanic);
    } else if (action) {
        c.RequestEvent(kEventUnderwater);
    }
}

}  // namespace

void CharacterController::DriveSwimming(float dt, const CharacterStepInput& input) {
    if (input.dead || eventPhase != 0 || (behaviourFlags & kFlagNoSwimming)) return;
    const float speed = input.speedOverride > 0.0f ? input.speedOverride : speedScale;
    const bool dive = input.diveInput != 0;
    const bool surface = input.surfaceInput != 0;

    // Deep in the water a swim hold releases the stick for the state rules.
    bool held = input.stickUp != 0.0f || input.stickRight != 0.0f;
    bool overridden = false;
    if (graphSet == kGraphSetPlayer && waterLevelClass == 2) {
        if (kZeptUnderwaterStates.Has(currentState)) return;
        if (kStickHoldStates.Has(currentState) && !input.powerSwimInput && input.swimInputHold > 0.0f) {
            held = false;
            overridden = true;
        }
    }
    if (waterLevelClass == 1) {
        if (kZeptUnderwaterStates.Has(currentState)) return;
        if (dive && input.waterDepth >= kDiveDepth && currentState != kStateSurfaceDive &&
            currentState != kStateSurfaceDivePistol && currentState != kStateSwimTransition) {
            RequestEvent(kEventSurfaceDive);
            return;
        }
    }

    if (!held) {
        switch (currentState) {
        case kStateTreadWater:
            // Treading with the head out of the water is at the surface, whatever class the swim that ended
            // here left (the water's step brings an underwater idle whose head came up back to treading): asked
            // for the underwater idle again, she would be sent between the two every other step.
            if (waterLevelClass == 2 && input.waterAboveHead < 0.0f && !dive && !overridden) waterLevelClass = 1;
            GoUnderFromTreading(*this, input);
            if (overridden) {
                RequestEvent(kEventUnderwaterIdle);
            } else {
                if (waterLevelClass == 2) RequestEvent(kEventUnderwaterIdle);
                if (input.swimHoldInput) RequestEvent(kEventUnderwaterIdle);
                if (input.breath <= 0.0f && !dive && !surface) RequestEvent(kEventPanic);
            }
            break;
        case kStateTreadwaterPanic:
        case kStateUnderwaterIdle:
            PanicOrGoUnder(*this, input, overridden);
            break;
        case kStateBreaststroke:
            RequestEvent(kEventTreadwater);
            break;
        case kStateSwimUnderwater:
            if (!surface) {
                if (!dive && !IsAnyTransitionActive()) {
                    verticalHold = 0;
                    RequestEvent(kEventUnderwaterIdle);
                }
            } else if (input.keepAtSurface && (input.waterAboveHead < 0.2f || input.waterDepth <= 1.5f)) {
                RequestEvent(kEventTreadwater);
                surfaceBlend = 1.0f;
                waterLevelClass = 1;
            }
            break;
        case kStateSurfaceDive:
        case kStateSurfaceDivePistol:
            waterLevelClass = 2;
            break;
        case kStateSwimUnderwaterFast:
            verticalHold = 0;
            if (!IsAnyTransitionActive()) RequestEvent(kEventUnderwaterIdle);
            break;
        default:
            break;
        }
    } else {
        switch (currentState) {
        case kStateTreadWater:
            if (waterLevelClass == 0) {
                waterLevelClass = TreadingDepthClass(*this, input, 8.0f);
            } else if (input.waterAbovePelvis >= 0.0f && IsStickAlongForward(input)) {
                if (waterLevelClass == 1) RequestEvent(kEventSwim);
                if (waterLevelClass == 2) RequestEvent(kEventUnderwater);
            }
            break;
        case kStateTreadwaterPanic:
            if (waterLevelClass == 1)
                RequestEvent(kEventTreadwater);
            else if (IsStickAlongForward(input))
                RequestEvent(kEventUnderwater);
            break;
        case kStateUnderwaterIdle:
            if (!input.swimHoldInput && !input.powerSwimInput && IsStickAlongForward(input))
                RequestEvent(kEventUnderwater);
            break;
        case kStateBreaststroke:
            if (input.waterAboveHead > 0.3f) {
                if (!input.keepAtSurface && waterLevelClass != 2) {
                    waterLevelClass = 2;
                    RequestEvent(kEventUnderwater);
                }
            } else if (input.swimDownAxis > 0.0f) {
                RequestEvent(kEventUnderwater);
                if (waterLevelClass == 1) waterLevelClass = 2;
            } else if (ProbeGroundAhead(input)) {
                RequestEvent(kEventTreadwater);
            }
            break;
        case kStateSwimUnderwater:
        case kStateSwimUnderwaterFast: {
            // The swim and the fast swim change into each other by the speed.
            const bool fast = currentState == kStateSwimUnderwaterFast;
            if (waterLevelClass == 1) {
                surfaceBlend = 1.0f;
                RequestEvent(kEventSwim);
            } else if (input.swimHoldInput) {
                RequestEvent(kEventUnderwaterIdle);
            } else if (!fast && speed > 0.9f && !dive && !surface) {
                RequestEvent(kEventUnderwaterFast);
            } else if (fast && speed <= 0.9f) {
                RequestEvent(kEventUnderwater);
            }
            // Surfacing.
            if (surface && input.keepAtSurface && (input.waterDepth <= 1.5f || input.waterAboveHead < 0.8f)) {
                if (input.waterAboveHead < 0.2f) {
                    RequestEvent(kEventTreadwater);
                    waterLevelClass = 1;
                    surfaceBlend = 1.0f;
                }
                if (input.waterDepth <= 1.5f) waterLevelClass = 1;
            }
            break;
        }
        case kStateTreadwaterTransition:
            if (IsStickAlongForward(input) && !ProbeGroundAhead(input)) RequestEvent(kEventSwim);
            break;
        case kStateSurfaceDive:
        case kStateSurfaceDivePistol:
            waterLevelClass = 2;
            break;
        case kStateSurface:
            RequestEvent(kEventSwim);
            break;
        default:
            break;
        }
    }

    // The pistol and aim states under water, as the requests above left the state.
    const int32_t s = currentState;
    if (kUnderwaterAimStates.Has(s)) {
        if (dive)
            RequestEvent(kEventUwDiveDownStrafe);
        else if (surface)
            RequestEvent(kEventUwDiveUpStrafe);
    } else if (s == kStateSwimUnderwaterPistol) {
        if (dive || surface) {
            aimPitchHold = 1;
        } else if (!IsAnyTransitionActive()) {
            const float v = GetVariableFloat(kVarVertical);
            const int32_t band = v < 0.2f ? 0 : v < 0.4f ? 1 : v < 0.6f ? 2 : v < 0.8f ? 3 : 4;
            RequestEvent(kEventUwUp90 + band);
        }
    } else if (kSurfacePistolStates.Has(s)) {
        waterLevelClass = 1;
    } else if (kSwimSurfaceAimStates.Has(s)) {
        if (dive && !(behaviourFlags & kFlagSupported)) {
            RequestEvent(kEventUnderwaterPistol);
            SetVariableFloat(kVarVertical, 1.0f);
        }
    } else if (s == kStateDiveTransitionDown) {
        SetVariableFloat(kVarVertical, 1.0f);
    } else if (s == kStateDiveTransitionUp) {
        SetVariableFloat(kVarVertical, 0.0f);
    } else if (kDiveStrafeStates.Has(s)) {
        if (!dive && !surface) RequestEvent(kEventUwTargetIdle);
    }

    // Vertical steering: "Vertical" 0 swims straight up, 0.5 level, 1 straight down.
    const bool action = dive || surface;
    if (aimPitchHold && !action) aimPitchHold = 0;
    const bool rawHeld = input.stickUp != 0.0f || input.stickRight != 0.0f;
    const bool vertical = input.verticalStick != 0.0f;
    const int32_t steer = currentState;
    if (steer == kStateUnderwaterIdle) {
        if (!rawHeld && vertical) {
            SetVariableFloat(kVarVertical, (input.swimDownAxis + 1.0f) * 0.5f - input.swimUpAxis * 0.5f);
            verticalHold = 1;
        }
    } else {
        if (verticalHold && (action || (vertical && (rawHeld || steer == kStatePowerSwim)))) verticalHold = 0;
        float base = 0.5f, rate = 0.02f;
        if (input.incrementalVertical) {
            base = GetVariableFloat(kVarVertical);
            rate = 0.03f;
        }
        float target = Clamp01(input.swimDownAxis * 0.5f + base - input.swimUpAxis * 0.5f);
        const bool weapon = IsInUnderwaterWeaponState() != 0;
        if (weapon) target = 0.5f;
        // Not steered down with no more than a metre of water under the pelvis.
        const auto floorCheck = [&]() {
            if (!weapon && input.waterBelowPelvis <= 1.0f) target = 0.5f;
        };
        if (dive) {
            target = 1.0f;
            floorCheck();
        } else if (surface) {
            target = 0.0f;
        } else if (target > 0.5f) {
            floorCheck();
        }
        if (input.diveHold && steer == kStateSwimUnderwater && input.stickUp > 0.0f)
            target = 1.0f - input.stickUp * input.stickUp * 0.5f;
        if (verticalHold == 0 && waterLevelClass != 0) {
            if (!vertical && !action) rate = 0.04f;
            if (steer == kStateSurfaceDive || input.diveHold)
                rate = 0.04f;
            else if (action)
                rate = 0.08f;
            if (steer == kStateSurface) {
                rate = 0.1f;
                target = 0.5f;
            }
            float value = GetVariableFloat(kVarVertical);
            if (SmoothCriticallyDamped) {
                SmoothCriticallyDamped(dt, &value, target, &verticalVelocity, rate);
                SetVariableFloat(kVarVertical, value);
            }
        }
    }

    // Back to the surface.
    if (waterLevelClass == 2 && (surface || input.waterAboveHead < 0.2f) && !IsInUnderwaterWeaponState() &&
        !IsInSurfaceWeaponState() && (input.waterAboveHead <= 0.2f || input.waterDepth <= 1.0f) &&
        input.keepAtSurface)
        waterLevelClass = 1;

    DrivePowerSwim(input);
    ClearUnderwaterIdleFlags();
    FeedAimTwist(dt, input);
    DriveSwimDodge(input);
}

void CharacterController::DrivePowerSwim(const CharacterStepInput& input) {
    if (IsInStateEx(kStateWaterManipulateIdle, true, true, true)) return;
    if (!input.powerSwimInput) {
        if (currentState == kStatePowerSwim && !IsAnyTransitionActive()) {
            const bool held = input.stickUp != 0.0f || input.stickRight != 0.0f;
            RequestEvent(held ? kEventUnderwaterFast : kEventUnderwaterIdle);
        }
    } else if (currentState != kStatePowerSwim && IsStickAlongForward(input) && !IsAnyTransitionActive()) {
        RequestEvent(kEventPowerSwim);
    }
}

void CharacterController::DriveSwimDodge(const CharacterStepInput& input) {
    if (input.dead || !(input.dodgeLeftInput || input.dodgeRightInput)) return;
    const bool left = input.dodgeLeftInput != 0;
    // The variables are written before the request, also when it is refused.
    switch (currentState) {
    case kStateTreadWater:
    case kStateTreadwaterPanic:
    case kStateUnderwaterIdle:
        SetVariableFloat(kVarBarrelDistance, 0.3f);
        SetVariableFloat(kVarBarrelSpeed, 1.7f);
        RequestEvent(left ? kEventPushLeft : kEventPushRight);
        break;
    case kStateSwimUnderwater:
    case kStateSwimUnderwaterFast:
        if (input.diveInput || input.surfaceInput) break;
        SetVariableFloat(kVarUnderwaterIdle2, 1.0f);
        SetVariableFloat(kVarBarrelSpeed, 0.9f);
        SetVariableFloat(kVarBarrelDistance, 0.6f);
        RequestEvent(left ? kEventBarrelRollLeft : kEventBarrelRollRight);
        break;
    default:
        break;
    }
}

void CharacterController::DriveSoldierWater(float dt, const CharacterStepInput& input) {
    if (input.dead) return;
    const bool dive = input.diveInput != 0;
    const bool surface = input.surfaceInput != 0;
    const float depth = input.waterDepth;
    const float head = input.waterAboveHead;

    // The events the soldier raises in its drivers' own request path go through RequestEvent: no
    // remap or refusal of the one differs from the other for them.
    // Too shallow to stay under.
    if (depth < 1.0f && waterLevelClass == 2) {
        waterLevelClass = 1;
        RequestEvent(kEventTreadwater);
    }
    if (waterLevelClass == 1 && dive && depth >= kDiveDepth && currentState != kStateSurfaceDive)
        RequestEvent(kEventSurfaceDive);

    const bool held = input.stickUp != 0.0f || input.stickRight != 0.0f;
    if (!held) {
        switch (currentState) {
        case kStateTreadWater:
            GoUnderFromTreading(*this, input);
            // A treading soldier of class 2 is sent under ("Underwater", whose machine starts in
            // the underwater idle), not asked to tread water: "Treadwater" here would undo the dive
            // just requested, and the soldier would never go under.
            if (waterLevelClass == 2) RequestEvent(kEventUnderwater);
            if (input.breath <= 0.0f && !dive && !surface) RequestEvent(kEventPanic);
            break;
        case kStateTreadwaterPanic:
        case kStateUnderwaterIdle:
            PanicOrGoUnder(*this, input, false);
            break;
        case kStateBreaststroke:
            RequestEvent(kEventTreadwater);
            break;
        case kStateSwimUnderwater:
            if (surface && input.keepAtSurface && (depth <= 1.5f || head < 0.8f)) {
                if (head > 0.8f) {
                    RequestEvent(kEventSurface);
                    waterLevelClass = 1;
                }
                if (depth <= 1.5f || head >= 0.8f) waterLevelClass = 1;
            }
            break;
        case kStateSurfaceDive:
            waterLevelClass = 2;
            break;
        default:
            break;
        }
    } else if (kSoldierSwimStates.Has(currentState)) {
        // Swimming on: the soldier goes under when its head is under and it is not kept at the
        // surface, or when ordered to dive over deep water.
        if (currentState == kStateSurfaceDive) {
            waterLevelClass = 2;
        } else if (currentState == kStateTreadWater && waterLevelClass == 0) {
            waterLevelClass = TreadingDepthClass(*this, input, 8.0f);
        } else if (waterLevelClass != 2 &&
                   ((head > 0.3f && !input.keepAtSurface) || (dive && depth >= kDiveDepth))) {
            waterLevelClass = 2;
            RequestEvent(kEventUnderwater);
        }
    }

    // Leaving the water.
    if (waterLevelClass != 0 && surface && input.keepAtSurface && (head <= 0.1f || depth < 1.0f))
        waterLevelClass = 0;

    // "Verticle": down for a dive, up to surface, else back to level.
    if (waterLevelClass != 0 && SmoothCriticallyDamped) {
        const float target = dive ? 1.0f : (surface ? 0.0f : 0.5f);
        const float rate = dive || surface ? 0.08f : 0.02f;
        float value = GetVariableFloat(kVarVertical);
        SmoothCriticallyDamped(dt, &value, target, &verticalVelocity, rate);
        SetVariableFloat(kVarVertical, value);
    }
}
