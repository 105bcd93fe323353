// The turning driver (where the character faces against where its stick wants it to face: the
// proxy's orientation, the turn latch, the turn requests and the yaw of the step) and the
// locomotion variables driver (the graph's speed, move-weight and strafe blend variables).
#include <cmath>
#include <cstdint>
#include <iterator>

#include "character/behaviour_numbers.h"
#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "character/character_state_sets.h"
#include "platform/physics/phys_phantoms.h"

namespace {

constexpr int32_t kVarMoveRight = 12;
constexpr int32_t kVarMoveLeft = 13;
constexpr int32_t kVarStrafeSpeedX = 36;
constexpr int32_t kVarStrafeAngle = 37;
constexpr int32_t kVarHolsterState = 56;
constexpr int32_t kVarTurnAngle = 133;
constexpr int32_t kVarTurnAngleIdle = 134;
constexpr int32_t kVarWaterSurfaceSpeed = 177;
constexpr int32_t kVarUwSpeedMod = 178;

constexpr int32_t kEventTargetPistol = 35;
constexpr int32_t kEventPowerIdle = 177;
constexpr int32_t kEventTurnLeftBlend = 299;
constexpr int32_t kEventTurnRightBlend = 300;
constexpr int32_t kEventForwardsTurn180 = 520;
constexpr int32_t kEventBackwardsTurn180 = 521;
constexpr int32_t kEventJogLeft = 558;
constexpr int32_t kEventJogRight = 559;

constexpr int32_t kStateCoverLeftDetach = 78;
constexpr int32_t kStateCoverRightDetach = 79;
constexpr int32_t kStateUwDiveDownStrafe = 493;
constexpr int32_t kStateUwDiveTransitionDown = 491;

constexpr int32_t kInfoFlagManipulating = 0x04;

constexpr float kSmallestFacing = 1e-6f;
constexpr float kLatchDelta = 0.01f;
constexpr float kBlendTurnAngle = 22.5f;
constexpr float kTurnAngle = 45.0f;
constexpr float kTurn180Angle = 140.0f;
constexpr float kJogTurnStick = 0.81f;  // squared stick length
constexpr float kUnderwaterRamp = 1.25f;

constexpr CharacterStateSet kSwimHoldStates{{8, 8}, {10, 10}, {12, 12}, {360, 360}};
constexpr CharacterStateSet kNoLatchStates{{2, 2}, {5, 6}, {152, 153}, {370, 375}, {504, 507}};
constexpr int32_t kNoLatchTransitionStates[] = {370, 371, 5, 6, 403, 404, 36, 37, 373, 372,
                                                374, 375, 2, 504, 505, 506, 507};
constexpr int32_t kIdleTurnStates[] = {373, 372};
constexpr CharacterStateSet kTurnStandTurnStates{{0, 0}, {346, 346}, {439, 439}};
constexpr CharacterStateSet kSwimAxisUpStates{{459, 459}, {491, 494}};
constexpr CharacterStateSet kSwimAxisStillStates{{460, 461}, {482, 482}, {484, 486}};

constexpr CharacterStateSet kDeviceStates{{20, 33}};
constexpr CharacterStateSet kCoverLeftStates{{58, 58}, {60, 60}, {62, 62}};
constexpr CharacterStateSet kCoverRightStates{{59, 59}, {61, 61}, {63, 63}};
constexpr CharacterStateSet kTurnStrafeStates{{45, 45}, {94, 95}, {106, 112}, {120, 121}, {158, 158}, {437, 437}};
constexpr CharacterStateSet kSwimAimStates{{394, 398}, {459, 459}, {473, 482}, {485, 486}, {491, 492}, {494, 494}};
constexpr CharacterStateSet kSoldierStrafeStates{{117, 117}, {119, 119}, {520, 521}, {524, 525}};

float AcosDegrees(float dot) { return std::acos(FloatClamp(dot, -1.0f, 1.0f)) * kRadiansToDegrees; }

Vec4 Normalised(const Vec4& v) {
    const float len = std::sqrt(Vec4Dot3(v, v));
    if (!(len > 0.0f)) return Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    return Vec4{v.x / len, v.y / len, v.z / len, 0.0f};
}

// A graph variable smoothed toward target (skipped when the graph lacks it).
void SmoothVariable(CharacterController& c, int32_t variable, float dt, float target, float& velocity, float rate) {
    float v = 0.0f;
    if (!c.GetVariableFloat(variable, v)) return;
    SmoothCharacterValue(dt, v, target, velocity, rate);
    c.SetVariableFloat(variable, v);
}

// The unit body axis from the pelvis to the head; false when the bodies give none.
bool BodyAxis(const CharacterController& c, Vec4& axis) {
    bool pelvis = false, head = false;
    const Vec4 a = c.GetBoneBodyPosition(c.pelvisBone, &pelvis);
    const Vec4 b = c.GetBoneBodyPosition(c.headBone, &head);
    axis = Normalised(Vec4{b.x - a.x, b.y - a.y, b.z - a.z, 0.0f});
    return pelvis && head && Vec4Dot3(axis, axis) > 0.0f;
}

void SetPhantomRotation(PhysSimpleShapePhantom& phantom, const Vec4& rotation) {
    PhysTransform t = phantom.GetTransform();
    t.rotation = rotation;
    phantom.SetTransform(t);
}

// The phantom follows the shape in use: the crawl and swim shapes are rebuilt along the body in
// the world's orientation, the others turn with the character. d is this step's facing direction.
void AimProxyPhantom(CharacterController& c, const Vec4& d) {
    if (!c.proxyPhantom) return;
    const int32_t shape = c.proxyShapeIndex;
    if (shape == 1) {
        c.AimLyingShapeAlongBody(d);
        c.SetProxyShape(1);
        SetPhantomRotation(*c.proxyPhantom, PhysIdentityRotation());
        return;
    }
    if ((shape == 4 || shape == 5) &&
        (c.currentState == kStateCoverLeftDetach || c.currentState == kStateCoverRightDetach))
        return;
    if (shape == 16) {
        const float angle = c.GetVariableFloat(kVarStrafeAngle);
        float speed = c.GetVariableFloat(kVarSpeed);
        float vertical = c.GetVariableFloat(kVarVertical);
        if (kSwimAxisUpStates.Has(c.currentState) || c.IsEnteringState(kStateUwDiveTransitionDown)) {
            vertical = 1.0f;
            speed = 0.0f;
        }
        if (kSwimAxisStillStates.Has(c.currentState)) speed = 0.0f;
        Vec4 v = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
        BodyAxis(c, v);
        c.BuildBodyAxisShape(v, angle, speed, vertical, c.facing);
        c.SetProxyShape(16);
        SetPhantomRotation(*c.proxyPhantom, PhysIdentityRotation());
        return;
    }
    SetPhantomRotation(*c.proxyPhantom, c.behaviourCharacter.worldFromModel.rotation);
}

void Latch(CharacterController& c) {
    c.latchedFacing = c.desiredFacing;
    c.latchedTurnAxis = c.turnAxis;
    c.latchedTurnAngle = c.facingDelta;
    c.turnRelatch = 0;
}

// Turning with the stick held in the idle-like states.
void RequestTurn(CharacterController& c, const CharacterStepInput& input, float stickSquared) {
    if (input.forwardOnly) return;
    const bool left = c.turnAxis.z > 0.0f;
    const float delta = std::fabs(c.facingDelta);
    if (c.graphSet != kGraphSetPlayer) {
        if (delta > kTurnAngle) c.RequestEvent(left ? kEventTurnLeft : kEventTurnRight);
        return;
    }
    if (c.quickTurnSteps != 0) {
        if (delta > kTurn180Angle && !input.actionInput)
            c.RequestEvent(c.turnAxis.z >= 0.0f ? kEventTurnLeft180 : kEventTurnRight180);
        return;
    }
    if (!c.standTurnEnabled || c.turnHoldSteps != 0 || !(delta > kBlendTurnAngle)) return;
    const bool jog = !input.noJogTurn && stickSquared > kJogTurnStick;
    if (left)
        c.RequestEvent(jog ? kEventJogLeft : kEventTurnLeftBlend);
    else
        c.RequestEvent(jog ? kEventJogRight : kEventTurnRightBlend);
}

// During a blend turn a stick swung far enough from the latched direction starts the turn anew.
void Relatch(CharacterController& c) {
    if ((c.currentState == 370 || c.currentState == 371) && c.turnRelatch != 1) return;
    const float threshold = c.graphSet == kGraphSetPlayer ? kBlendTurnAngle : kTurnAngle;
    if (!(std::fabs(AcosDegrees(Vec4Dot3(c.latchedFacing, c.desiredFacing))) > threshold)) return;
    Latch(c);
    c.SetVariableFloat(kVarTurnAngle, c.facingDelta);
    c.RequestEvent(c.turnAxis.z > 0.0f ? kEventTurnLeftBlend : kEventTurnRightBlend);
}

void RequestTurnsWithoutStick(CharacterController& c) {
    const int32_t s = c.currentState;
    const bool player = c.graphSet == kGraphSetPlayer;
    if (kTurnStandTurnStates.Has(s)) {
        if (!player || !c.standTurnEnabled) return;
        // A latched turn to the left starts at any angle; one to the right needs the threshold.
        if (c.latchedTurnAxis.z > 0.0f)
            c.RequestEvent(kEventTurnLeftBlend);
        else if (std::fabs(c.latchedTurnAngle) > kBlendTurnAngle)
            c.RequestEvent(kEventTurnRightBlend);
    } else if (s == 96 || s == 97) {
        c.SetVariableFloat(kVarTurnIdle, c.GetVariableFloat(kVarTurnIdle) * 0.9f + 0.1f);
    } else if (s == 117) {
        c.RequestEvent(kEventIdleStrafe);
    } else if (s == 119) {
        if (player) c.RequestEvent(kEventTargetPistol);
        c.RequestEvent(kEventBackToIdleDirect);
    } else if (s == 370 || s == 371) {
        c.turnRelatch = 1;
    } else if (s == 506 || s == 507) {
        c.RequestEvent(kEventBackToIdleDirect);
    }
}

void RequestTurnsWithStick(CharacterController& c, const CharacterStepInput& input, float stickSquared) {
    const int32_t s = c.currentState;
    const bool player = c.graphSet == kGraphSetPlayer;
    if (kTurnStandTurnStates.Has(s)) {
        RequestTurn(c, input, stickSquared);
    } else if (s == kStateUnderwaterIdle) {
        if (!player)
            c.SetVariableFloat(kVarTargetAngle, c.turnAxis.z > 0.0f ? -c.latchedTurnAngle : c.latchedTurnAngle);
        RequestTurn(c, input, stickSquared);
    } else if (s == 39) {
        if (player || input.forwardOnly) return;
        const float delta = std::fabs(c.facingDelta);
        if (c.turnAxis.z > 0.0f) {
            if (delta > kTurn180Angle)
                c.RequestEventInline(kEventTurnLeft180);
            else if (delta > kTurnAngle)
                c.RequestEventInline(kEventTurnLeft);
        } else if (delta > kTurn180Angle) {
            c.RequestEventInline(kEventTurnRight180);
        } else if (delta > kTurnAngle) {
            c.RequestEvent(kEventTurnRight);
        }
    } else if (s >= 96 && s <= 99) {
        c.SetVariableFloat(kVarTurnIdle, c.GetVariableFloat(kVarTurnIdle) * 0.9f);
    } else if (s == 118) {
        c.RequestEvent(kEventStrafe);
    } else if (s >= 370 && s <= 373) {
        Relatch(c);
    }
}

// The signed yaw of this step toward the desired facing (radians); 0 where the state gives no rate.
float YawStep(CharacterController& c, const CharacterStepInput& input) {
    float rate = 0.0f;
    if (!c.GetTurnRate(input, rate)) return 0.0f;
    if (c.currentState == kStateUnderwaterIdle) {
        if (c.IsStickAlongForward(input)) {
            c.underwaterTurnRate = 0.0f;
        } else {
            if (c.underwaterTurnRate < rate) c.underwaterTurnRate += kUnderwaterRamp;
            rate = c.underwaterTurnRate;
        }
    }
    const float maxStep = input.stepTime * 30.0f * rate;
    const float a = c.facingDelta;
    // Each 1/30 s takes a fifth of the remaining angle; a jump turns linearly.
    float s = a - a * std::exp(c.turnDamping * input.stepTime);
    if (c.currentState == kStateJump || c.currentState == kStateJumpPistol) s = std::fmin(a, maxStep);
    s = std::fmin(s, maxStep);
    const float turn = std::fmin(s, a);
    return (c.turnAxis.z > 0.0f ? turn : -turn) * kDegreesToRadians;
}

// The strafe angle (degrees clockwise from the facing, 0..360) of a world direction.
float StrafeAngleOf(const Vec4& facing, float x, float y) {
    const float len = std::sqrt(x * x + y * y);
    if (!(len > 0.0f)) return 0.0f;
    const float a = AcosDegrees((facing.x * x + facing.y * y) / len);
    return facing.x * y - facing.y * x > 0.0f ? 360.0f - a : a;
}

// The soldier's strafe angle and speed follow the world direction its AI gives as the stick.
void DriveSoldierStrafe(CharacterController& c, float dt, const CharacterStepInput& input) {
    if (!kSoldierStrafeStates.Has(c.currentState)) {
        c.SetVariableFloat(kVarStrafeAngle, 0.0f);
        c.SetVariableFloat(kVarStrafeSpeedX, 0.0f);
        c.moveVelocity[0] = 0.0f;
        c.moveVelocity[1] = 0.0f;
        return;
    }
    float t = AcosDegrees(input.stickRight * c.facing.x + input.stickUp * c.facing.y);
    if (c.facing.x * input.stickUp - c.facing.y * input.stickRight < 0.0f) t = 360.0f - t;
    float current = 360.0f - c.GetVariableFloat(kVarStrafeAngle);
    if (std::fabs(t - current) >= 180.0f) {
        if (t < current)
            t += 360.0f;
        else
            current += 360.0f;
    }
    if (std::fabs(t - current) <= 90.0f) {
        SmoothCharacterValue(dt, current, t, c.moveVelocity[1], 0.1f);
        const float off = std::fabs(t - current);
        if (current >= 360.0f) current -= 360.0f;
        c.SetVariableFloat(kVarStrafeAngle, 360.0f - current);
        SmoothVariable(c, kVarStrafeSpeedX, dt, 1.0f - off / 90.0f, c.moveVelocity[0], 0.2f);
        return;
    }
    // A wanted direction far off first lets the strafe speed fall, then snaps the angle.
    if (c.GetVariableFloat(kVarStrafeSpeedX) <= 0.1f || c.currentState == 119) {
        c.SetVariableFloat(kVarStrafeAngle, FloatWrapDegrees(360.0f - t));
        c.moveVelocity[1] = 0.0f;
        return;
    }
    SmoothVariable(c, kVarStrafeSpeedX, dt, 0.0f, c.moveVelocity[0], 0.2f);
}

// The player's strafe and aimed-swim states: the strafe angle of the stick against the facing,
// a 180-degree strafe turn when the stick swings round, and the speed within the aim's limits.
void DriveStrafe(CharacterController& c, float dt, const CharacterStepInput& input, const Vec4& w, float stick) {
    const bool swimAim = kSwimAimStates.Has(c.currentState);
    // From a stand (the speed before this step's smoothing) the angle takes the stick's way at once.
    const bool fromStand = c.smoothedSpeed < 0.02f;
    SmoothCharacterValue(dt, c.smoothedSpeed, stick, c.moveVelocity[0], 0.2f);
    if (stick > 0.01f) {
        const float target = StrafeAngleOf(c.facing, w.x, w.y);
        const float current = c.GetVariableFloat(kVarStrafeAngle);
        float change = std::fabs(target - current);
        if (change > 180.0f) change = 360.0f - change;
        bool turned = false;
        if (change > 130.0f && input.aimMode != 2 && c.smoothedSpeed > 0.2f && c.currentState != 398) {
            // Forward when the new direction lies ahead of the body, backward when behind it.
            const bool ahead = target < 90.0f || target > 270.0f;
            turned = c.RequestEventInline(ahead ? kEventForwardsTurn180 : kEventBackwardsTurn180) != 0;
        }
        if (turned || fromStand)
            c.SetVariableFloat(kVarStrafeAngle, target);
        else
            c.SetVariableFloat(kVarStrafeAngle, CharacterController::StepTowardAngle(12.0f, current, target));
        if (c.currentState == 106) c.RequestEvent(kEventPowerIdle);
    }
    float lowest = 0.0f, highest = 1.0f;
    if (swimAim) {
        c.SetVariableFloat(kVarWaterSurfaceSpeed, 1.6f);
        c.SetVariableFloat(kVarUwSpeedMod, 1.4f);
        if (input.aimMode == 2) {
            lowest = 0.1f;
            highest = 0.5f;
        }
    }
    c.SetVariableFloat(kVarSpeed, FloatClamp(c.smoothedSpeed, lowest, highest));
}

}  // namespace

void CharacterController::AimLyingShapeAlongBody(const Vec4& d) {
    Vec4 v = d;
    BodyAxis(*this, v);
    Vec4 h = Normalised(Vec4{v.x, v.y, 0.0f, 0.0f});
    // A body standing straight up gives no horizontal axis: lie along the facing.
    if (Vec4Dot3(h, h) == 0.0f) h = d;
    float pitch = AcosDegrees(Vec4Dot3(h, v));
    if (v.z > 0.0f) pitch = -pitch;
    TiltLyingShape(h, pitch);
}

int CharacterController::TakeAimedLyingShape() {
    const float l = std::sqrt(facing.x * facing.x + facing.y * facing.y);
    const Vec4 d = l > kSmallestFacing ? Vec4{facing.x / l, facing.y / l, 0.0f, 0.0f} : Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    AimLyingShapeAlongBody(d);
    if (!SetProxyShape(1)) return 0;
    if (proxyPhantom) SetPhantomRotation(*proxyPhantom, PhysIdentityRotation());
    return 1;
}

void CharacterController::DriveTurning(CharacterStepInput& input) {
    // A facing with no horizontal part (tipped over, or a fresh record) keeps the last direction.
    const float len = std::sqrt(facing.x * facing.x + facing.y * facing.y);
    if (len >= kSmallestFacing) turnDirection = Vec4{facing.x / len, facing.y / len, 0.0f, 0.0f};
    const Vec4 d = turnDirection;
    if (proxyListener) proxyListener->moveDirection = d;

    // The request pair decides whether there is a stick; the magnitude pair gives its length.
    float ft = input.stickUp, rt = input.stickRight;
    float fm = input.stickUp, rm = input.stickRight;
    if (graphSet == kGraphSetPlayer) {
        if (waterLevelClass == 2 && kSwimHoldStates.Has(currentState) && input.swimInputHold > 0.0f) {
            ft = 0.0f;
            rt = 0.0f;
        }
        float rate = 0.0f;
        if (GetTurnRate(input, rate)) {
            // A stick pushed straight to one side or straight ahead loses its small other axis.
            if (std::fabs(input.stickRight) == 1.0f && std::fabs(input.stickUp) < 0.1f) {
                ft = fm = 0.0f;
                input.stickUp = 0.0f;
            }
            if (std::fabs(input.stickUp) == 1.0f && std::fabs(input.stickRight) < 0.1f) {
                rt = rm = 0.0f;
                input.stickRight = 0.0f;
            }
        }
    }
    UpdateDesiredFacing(input);
    AimProxyPhantom(*this, d);

    turnAngle = 0.0f;
    if (input.aimMode || input.turnLockAlt) return;

    const float stickSquared = fm * fm + rm * rm;
    stickMagnitude = std::sqrt(stickSquared);
    if (speedScale > stickMagnitude)
        speedScale -= 0.05f * (speedScale - stickMagnitude);
    else
        speedScale = stickMagnitude;
    speedScale = FloatClamp(speedScale, 0.0f, 1.0f);
    if (input.forwardOnly) ft = std::fmax(ft, 0.0f);

    const Vec4& f = desiredFacing;
    turnAxis = Vec4{d.y * f.z - d.z * f.y, d.z * f.x - d.x * f.z, d.x * f.y - d.y * f.x, 0.0f};
    facingDelta = AcosDegrees(Vec4Dot3(f, d));
    if (!std::isfinite(facingDelta)) facingDelta = 0.0f;

    // A turn is latched only while no turn state is current and no turn transition runs.
    if (facingDelta > kLatchDelta && !kNoLatchStates.Has(currentState) &&
        !IsTransitionTouchingStates(kNoLatchTransitionStates, int32_t(std::size(kNoLatchTransitionStates)))) {
        Latch(*this);
        SetVariableFloat(kVarTurnAngle, facingDelta);
        SetVariableFloat(kVarTurnAngleIdle, facingDelta);
    }
    if (currentState != 372 && currentState != 373 &&
        !IsTransitionTouchingStates(kIdleTurnStates, int32_t(std::size(kIdleTurnStates))))
        SetVariableFloat(kVarTurnAngleIdle, latchedTurnAngle);

    if (rt == 0.0f && ft == 0.0f)
        RequestTurnsWithoutStick(*this);
    else
        RequestTurnsWithStick(*this, input, stickSquared);

    turnAngle = YawStep(*this, input);
    ConsumeTurnResets();
}

void CharacterController::DriveLocomotionVariables(float dt, const CharacterStepInput& input) {
    if (graphSet != kGraphSetPlayer && graphSet != kGraphSetTerrorist) return;
    if ((stepBehaviourInfoFlags & kInfoFlagManipulating) || currentState == kStateUwDiveDownStrafe) {
        SetVariableFloat(kVarSpeed, 0.0f);
        return;
    }
    if (graphSet == kGraphSetTerrorist) {
        DriveSoldierStrafe(*this, dt, input);
        return;
    }
    const float stick = std::sqrt(input.stickUp * input.stickUp + input.stickRight * input.stickRight);
    // The body turns into the aim twist while aiming and moving, rolling or in a weapon state.
    if ((input.pistolDrawn || input.actionInput || input.powerAim) && std::fabs(twistAngle) > 0.0001f &&
        (stick > 0.01f || currentState == 45 || currentState == 333 || IsInUnderwaterWeaponState() || IsRolling() ||
         IsInSurfaceWeaponState()) &&
        !IsEnteringState(2) && !IsEnteringState(1))
        SetHeading(GetHeadingAngle() + twistAngle * kDegreesToRadians, false);

    // The stick in the world: camera forward and its right (forward.y, -forward.x).
    const float cfx = input.cameraForward[0], cfy = input.cameraForward[1], cfz = input.cameraForward[2];
    const Vec4 w{input.stickUp * cfx + input.stickRight * cfy, input.stickUp * cfy - input.stickRight * cfx,
                 input.stickUp * cfz, 0.0f};
    const int32_t s = currentState;
    const Vec4& f = desiredFacing;
    if (kDeviceStates.Has(s)) {
        const float ahead = Vec4Dot3(f, facing), side = Vec4Dot3(f, rightAxis);
        SmoothVariable(*this, kVarMoveForwards, dt, stick * std::fmax(0.0f, ahead), moveVelocity[0], 0.2f);
        SmoothVariable(*this, kVarMoveBackwards, dt, stick * std::fmax(0.0f, -ahead), moveVelocity[1], 0.2f);
        SmoothVariable(*this, kVarMoveLeft, dt, stick * std::fmax(0.0f, -side), moveVelocity[2], 0.2f);
        SmoothVariable(*this, kVarMoveRight, dt, stick * std::fmax(0.0f, side), moveVelocity[3], 0.2f);
        SetVariableFloat(kVarSpeed, IsStanceToggleOff() ? std::fmin(stick, 0.6f) : stick);
    } else if (kCoverLeftStates.Has(s) || kCoverRightStates.Has(s)) {
        const float sign = kCoverLeftStates.Has(s) ? 1.0f : -1.0f;
        SetVariableFloat(kVarStrafeAngle, AcosDegrees(sign * Vec4Dot3(w, rightAxis)));
    } else if (s == kStateCoverLeftDetach || s == kStateCoverRightDetach) {
        const float side = Vec4Dot3(f, rightAxis);
        SetVariableFloat(kVarHolsterState, std::fmax(0.0f, -side) < std::fmax(0.0f, side) ? 0.0f : 1.0f);
    } else if (kTurnStrafeStates.Has(s) || kSwimAimStates.Has(s)) {
        DriveStrafe(*this, dt, input, w, stick);
    } else {
        SmoothCharacterValue(dt, smoothedSpeed, stick, moveVelocity[0], 0.2f);
        SetVariableFloat(kVarSpeed, smoothedSpeed);
    }
}
