// The small drivers that write single behaviour variables of the player and the soldiers each step,
// the per-state turn rates and the desired facing the turning driver turns toward.
#include <cmath>
#include <cstdint>

#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "character/character_state_sets.h"
#include "platform/physics/phys_proxy.h"

CharacterController::SmoothFn CharacterController::SmoothCriticallyDamped = nullptr;

namespace {

constexpr int32_t kVarExertion = 0;
constexpr int32_t kVarBanking = 1;
constexpr int32_t kVarHorizontal = 24;
constexpr int32_t kVarForceFront = 27;
constexpr int32_t kVarForceSide = 28;
constexpr int32_t kVarTwistH = 41;
constexpr int32_t kVarTwistV = 42;
constexpr int32_t kVarUwPowerCharge = 47;
constexpr int32_t kVarUnderwaterIdle = 49;
constexpr int32_t kVarZeptSpeed = 111;
constexpr int32_t kVarVerticalZept = 112;
constexpr int32_t kVarClimbBackwards = 115;
constexpr int32_t kVarFallControl = 158;
constexpr int32_t kVarImpact = 159;
constexpr int32_t kVarLandSpeed = 160;

// Regions of regionUnderPoint: under the root and one unit ahead of it.
constexpr int32_t kRegionRoot = 3;
constexpr int32_t kRegionAhead = 4;

constexpr CharacterStateSet kNoTwistStates{{396, 402}, {459, 459}, {473, 482}, {484, 486}, {493, 494}};
constexpr CharacterStateSet kDriverSurfaceAimStates{{396, 398}, {481, 481}};
constexpr CharacterStateSet kFlatAimStates{{45, 45}, {108, 108}, {396, 398}, {437, 437}, {481, 482}, {484, 486}};
constexpr CharacterStateSet kWalkTurnStates{{1, 1}, {129, 130}, {499, 499}};
constexpr CharacterStateSet kSneakTurnStates{{48, 49}, {133, 134}, {501, 502}};
constexpr CharacterStateSet kStillStickTurnStates{{48, 49}, {314, 314}, {392, 392}};
constexpr CharacterStateSet kDriverSwimHoldStates{{8, 8}, {10, 10}, {12, 12}, {360, 360}};
constexpr CharacterStateSet kDriverStrafeStates{{39, 39}, {117, 119}};

// (x, y, 0, 0) at unit length; zero stays zero.
Vec4 FlatUnit(float x, float y) {
    const float len = std::sqrt(x * x + y * y);
    if (!(len > 0.0f)) return Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    return Vec4{x / len, y / len, 0.0f, 0.0f};
}

// Degrees between two directions of the horizontal plane.
float AngleBetween(const Vec4& a, const Vec4& b) {
    return std::acos(FloatClamp(a.x * b.x + a.y * b.y, -1.0f, 1.0f)) * kRadiansToDegrees;
}

// b lies counter-clockwise (to the left, looking down from above) of a.
bool IsLeftOf(const Vec4& b, const Vec4& a) { return a.x * b.y - a.y * b.x > 0.0f; }

// The horizontal direction at yaw degrees about the up axis, 0 along +y (the heading convention).
Vec4 YawDirection(float yaw) {
    const float r = yaw * kDegreesToRadians;
    return Vec4{-std::sin(r), std::cos(r), 0.0f, 0.0f};
}

// One value of a variable smoothed toward target; nothing while no smoother is installed.

// The angle of 82 and 83 against their side axis.
float CoverTargetAngle(const CharacterController& c, const Vec4& axis, const Vec4& aim) {
    const float angle = AngleBetween(axis, aim);
    const bool onRight = !IsLeftOf(aim, axis);
    if (!onRight) return angle;
    // Aiming past the edge of high cover continues the angle round the cover side.
    if (c.GetVariableFloat(kVarCoverHeight) > 0.5f && c.IsAtCoverEdge(true)) return 360.0f - angle;
    return -angle;
}

}  // namespace

void CharacterController::FeedForceDirection() {
    if (behaviourFlags & 0x10) return;
    if (currentState != 8) {
        waterPushVector = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
        SetVariableFloat(kVarForceFront, 0.5f);
        SetVariableFloat(kVarForceSide, 0.5f);
        return;
    }
    waterPushVector = Vec4{waterAcceleration.x, waterAcceleration.y, 0.0f, waterAcceleration.w};
    const float len = std::sqrt(waterPushVector.x * waterPushVector.x + waterPushVector.y * waterPushVector.y);
    const Vec4 d = len > 0.0f ? Vec4{waterPushVector.x / len, waterPushVector.y / len, 0.0f, 0.0f} : waterPushVector;
    const float s = 0.01f * len;
    const float f = FloatClamp(s * Vec4Dot3(d, forwardAxis), -1.0f, 1.0f);
    const float r = FloatClamp(s * Vec4Dot3(d, rightAxis), -1.0f, 1.0f);
    const auto stepToward = [this](int32_t variable, float target) {
        const float v = GetVariableFloat(variable);
        const float next = std::fabs(target - v) <= 0.01f ? target : (target > v ? v + 0.01f : v - 0.01f);
        SetVariableFloat(variable, next);
    };
    stepToward(kVarForceFront, 0.5f - 0.5f * f);
    stepToward(kVarForceSide, 0.5f + 0.5f * r);
}

void CharacterController::UpdateBehaviourBit30Timer(CharacterStepInput& input, float dt) {
    behaviourBit30Fired = 0;
    if (eventPhase != 0) {
        behaviourBit30Timer = -1.0f;
    } else if (input.behaviourBit30) {
        behaviourBit30Timer = 1.0f;
    } else if (behaviourBit30Timer > 0.0f) {
        if (behaviourBit30Timer < 0.5f && stanceToggle != 1.0f &&
            regionUnderPoint[kRegionRoot] == regionUnderPoint[kRegionAhead]) {
            input.delayedRequestInput[0] = 1;
            input.delayedRequestInput[1] = 1;
            behaviourBit30Fired = 1;
        }
        behaviourBit30Timer -= dt;
    } else {
        behaviourBit30Timer = -1.0f;
    }
}

void CharacterController::ClearUnderwaterIdleFlags() {
    for (int32_t v : {kVarUnderwaterIdle, kVarUnderwaterIdle2})
        if (GetVariableFloat(v) != 0.0f) SetVariableFloat(v, 0.0f);
}

void CharacterController::FeedExertion(const CharacterStepInput& input) {
    SetVariableFloat(kVarExertion, input.exertion);
}

void CharacterController::SmoothWaterHeight(float dt, float target) {
    const float v = 0.9f * waterHeightVelocity;
    const float c = GetVariableFloat(kVarWaterHeight);
    const float b = dt * (target - c);
    waterHeightVelocity = FloatClamp(v + b, -2.0f * dt, 2.0f * dt);
    SetVariableFloat(kVarWaterHeight, FloatClamp(c + v + 0.5f * dt * b, 0.0f, 1.0f));
}

void CharacterController::FeedAimTwist(float dt, const CharacterStepInput& input) {
    if (graphSet != kGraphSetPlayer) return;
    if (input.aimResetInput[0] || input.aimResetInput[1]) {
        if (GetVariableFloat(kVarTwistH) != 0.0f) SetVariableFloat(kVarTwistH, 0.0f);
        return;
    }
    if (stepBehaviourInfoFlags & 0x04) {
        SetVariableFloat(kVarTwistH, 0.0f);
        SetVariableFloat(kVarTwistV, 0.0f);
        return;
    }
    float rate = input.stickUp != 0.0f || input.stickRight != 0.0f ? 0.08f : 0.12f;
    float weight = twistWeight;
    if (currentState == 11)
        weight = 1.0f;
    else if (currentState == 201)
        weight = 0.15f;
    else if (kNoTwistStates.Has(currentState))
        weight = 0.0f;
    if ((currentState == 9 || currentState == 10) && !IsStickAlongForward(input)) {
        rate = 0.3f;
        weight = 1.0f;
    }
    float target = std::fmin(facingDelta, 90.0f) * weight;
    if (!(turnAxis.z > 0.0f)) target = -target;
    float twist = GetVariableFloat(kVarTwistH);
    SmoothCharacterValue(dt, twist, target, twistVelocity, rate);
    SetVariableFloat(kVarTwistH, twist);
}

void CharacterController::FeedBanking(float dt, const CharacterStepInput& input) {
    if (graphSet != kGraphSetPlayer) return;
    float target, rate;
    if (waterLevelClass == 2) {
        const float a = std::fmin(facingDelta, 90.0f);
        target = 0.5f + (turnAxis.z > 0.0f ? -a : a) / 180.0f;
        rate = 0.12f;
    } else if (currentState == 2) {
        // A full bank at 510 degrees a second; a step time of 0 counts as the fixed step.
        const float step = input.stepTime > 0.0f ? input.stepTime : dt;
        if (!(step > 0.0f)) return;
        target = 0.5f - turnAngle * kRadiansToDegrees * 0.5f / (step * 510.0f);
        rate = 0.2f;
    } else {
        return;
    }
    float banking = GetVariableFloat(kVarBanking);
    SmoothCharacterValue(dt, banking, target, bankingVelocity, rate);
    SetVariableFloat(kVarBanking, banking);
}

void CharacterController::LimitLeapMove(Vec4& move) {
    if (currentState != 251 && currentState != 255) {
        leapAxis = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    if (!(GetVariableFloat(kVarClimbBackwards) < 0.0f)) return;
    if (Vec4Dot3(leapAxis, leapAxis) < 1e-6f) {
        leapAxis = rightAxis;
        return;
    }
    const float along = Vec4Dot3(move, leapAxis);
    move.x -= along * leapAxis.x;
    move.y -= along * leapAxis.y;
    move.z -= along * leapAxis.z;
}

void CharacterController::BlockSurfaceRise(const CharacterStepInput& input, Vec4& move) const {
    if (waterLevelClass != 2 || !input.pistolDrawn || !kDriverSurfaceAimStates.Has(currentState) || input.surfaceMode == 2)
        return;
    const float vertical = GetVariableFloat(kVarVertical);
    if (vertical == 0.5f) return;
    if (input.waterAboveHead < 1.2f && vertical < 0.5f && input.stickUp > 0.0f && move.z > 0.0f) move.z = 0.0f;
}

void CharacterController::AddDeviceRise(const CharacterStepInput& input, Vec4& move) const {
    if ((currentState != 25 && currentState != 27) || waterLevelClass != 2) return;
    const float e = GetVariableFloat(kVarVerticalZept) / 45.0f;
    if (input.waterAboveHead < 1.2f && e > 0.0f) return;
    move.z += e * std::sqrt(input.stickUp * input.stickUp + input.stickRight * input.stickRight);
}

void CharacterController::FeedFallVariables(float dt) {
    if (!(airborneTime > 0.0f) || (behaviourFlags & (0x04 | 0x08 | 0x40))) {
        fallDistance = 0.0f;
        SetVariableFloat(kVarFallControl, 1.0f);
        return;
    }
    if (proxy) {
        const Vec3 velocity = proxy->GetLinearVelocity();
        const float v = upAxis.x * velocity.x + upAxis.y * velocity.y + upAxis.z * velocity.z;
        if (v < 0.0f) {
            fallDistance -= v * dt;
            const float control = GetVariableFloat(kVarFallControl);
            if (fallDistance > 4.0f && control > 0.0f)
                SetVariableFloat(kVarFallControl, std::fmax(0.0f, control - 10.0f * dt));
        }
    }
    if (behaviourFlags & 0x4000000) return;
    const float impact = FloatClamp(0.8f * (fallDistance - 0.75f), 0.0f, 1.0f);
    SetVariableFloat(kVarImpact, impact);
    SetVariableFloat(kVarLandSpeed, 3.0f * (1.0f - impact) + 2.0f);
}

float CharacterController::TargetStateAngle(float angle) const {
    const Vec4 aim = YawDirection(angle);
    if (kFlatAimStates.Has(currentState)) return 0.0f;
    switch (currentState) {
        case 66:
        case 67:
        case 72:
        case 73: {
            const Vec4 side = YawDirection(angle + (currentState <= 67 ? 45.0f : -45.0f));
            return std::fabs(AngleBetween(facing, side) / 135.0f);
        }
        case 82:
            return CoverTargetAngle(*this, rightAxis, aim);
        case 83:
            return CoverTargetAngle(*this, Vec4{-rightAxis.x, -rightAxis.y, -rightAxis.z, 0.0f}, aim);
        case 104:
        case 116: {
            const float a = AngleBetween(facing, aim);
            return FloatWrapDegrees((IsLeftOf(aim, facing) ? -a : a) + 90.0f);
        }
        case 496: {
            const float a = AngleBetween(forwardAxis, aim);
            return IsLeftOf(aim, forwardAxis) ? 360.0f - a : a;
        }
        default:
            return kNoTargetAngle;
    }
}

void CharacterController::FeedTargetAngle(float angle) {
    aimYaw = angle;
    const float a = TargetStateAngle(angle);
    if (a == kNoTargetAngle) return;
    switch (currentState) {
        case 82:
        case 83:
            SetVariableFloat(kVarTargetAngle, a);
            return;
        case 104:
        case 116:
            SetVariableFloat(kVarTargetAngle, 90.0f);
            return;
        case 496: {
            const float d = FloatWrapDegrees(GetVariableFloat(kVarTargetAngle) + 90.0f);
            const float wanted = FloatWrapDegrees(a + 90.0f);
            const float moved = d + 0.2f * (wanted - d);
            SetVariableFloat(kVarTargetAngle, FloatWrapDegrees(moved - 90.0f));
            return;
        }
        default:
            SetVariableFloat(kVarHorizontal, a);
    }
}

void CharacterController::AlignForDeviceStates(CharacterStepInput& input) {
    SetVariableFloat(kVarZeptSpeed, 3.0f);
    if (input.deviceLockInput || currentState < 20 || currentState > 33) return;
    if (currentState == 26 || currentState == 27) {
        if (stanceToggle == 0.0f && waterLevels[0] >= 0.3f && (!(stepBehaviourFlags & 0x80) || waterLevels[2] >= 1.2f))
            input.stanceInput = 1;
        if (input.stanceInput) {
            if (stanceToggle == 1.0f)
                stanceToggle = 0.0f;
            else if (input.standAllowed)
                stanceToggle = 1.0f;
        }
    }
    if (currentState <= 27) {
        const float heading = std::atan2(input.aimDirection.y, input.aimDirection.x) * kRadiansToDegrees - 90.0f;
        SetHeading(heading * kDegreesToRadians, false);
        SetVariableFloat(kVarTwist, 0.0f);
        SetVariableFloat(kVarVerticalZept, input.deviceHeight);
        SetVariableFloat(kVarTwistH, 0.0f);
        SetVariableFloat(kVarTwistV, 0.0f);
        return;
    }
    SetVariableFloat(kVarTwist, 0.0f);
    SetVariableFloat(kVarVerticalZept, 0.0f);
}

bool CharacterController::GetTurnRate(const CharacterStepInput& input, float& rate) const {
    const bool player = graphSet == kGraphSetPlayer;
    bool has = true;
    const auto set = [&rate](float r) { rate = r; };
    const int32_t s = currentState;
    if (s == 0) {
        if (standTurnEnabled && turnHoldSteps != 0)
            set(5.0f);
        else
            has = false;
    } else if (kWalkTurnStates.Has(s)) {
        set(player ? 15.0f : 20.0f);
    } else if (s == 2) {
        if (facingDelta > 140.0f)
            has = false;
        else
            set(17.0f);
    } else if (s == 3 || s == 43 || s == 44 || s == 117 || s == 119 || s == 416) {
        set(20.0f);
    } else if (s >= 8 && s <= 10) {
        if (waterLevelClass == 2)
            set(GetVariableFloat(kVarUwPowerCharge) > 0.0f ? 0.0f : 12.0f);
        else
            set(20.0f);
    } else if (s == 11 || s == 18 || s == 19) {
        set(8.0f);
    } else if (s == 12 || s == 360) {
        set(6.0f);
    } else if (kSneakTurnStates.Has(s)) {
        if (!player)
            set(20.0f);
        else if (facingDelta > 140.0f)
            has = false;
        else
            set(10.0f);
    } else if (s == 127 || s == 128 || s == 500) {
        set(17.0f);
    } else if (s == 137 || s == 138 || s == 356 || s == 503) {
        set(18.0f);
    } else if (s == 201) {
        set(4.0f);
    } else if (s == 314 || s == 392) {
        if (IsJumpStarting()) {
            set(67.5f);
        } else {
            set(0.0f);
            has = false;
        }
    } else if (s == 355) {
        set(14.0f);
    } else if (s == 506 || s == 507) {
        if (IsTransitionTouchingState(s == 506 ? 504 : 505))
            has = false;
        else
            set(17.0f);
    } else {
        has = false;
    }
    if (input.stickUp == 0.0f && input.stickRight == 0.0f && !(player && kStillStickTurnStates.Has(s))) has = false;
    return has;
}

void CharacterController::UpdateDesiredFacing(CharacterStepInput& input) {
    const bool player = graphSet == kGraphSetPlayer;
    float r = input.stickRight, u = input.stickUp;
    float rate = 0.0f;
    if (player && GetTurnRate(input, rate)) {
        // A squared response that keeps the sign bends the direction toward the stronger axis.
        r = std::fabs(r) * r;
        u = std::fabs(u) * u;
    }
    const float lengthSq = r * r + u * u;
    if (std::isfinite(r + u) && lengthSq > 1e-8f) {
        const float len = std::sqrt(lengthSq);
        r /= len;
        u /= len;
    }
    const bool worldStick = graphSet == kGraphSetTerrorist || graphSet == kGraphSetPassengerMale ||
                            graphSet == kGraphSetPassengerFemale;
    const bool swimHold =
        player && waterLevelClass == 2 && kDriverSwimHoldStates.Has(currentState) && input.swimInputHold > 0.0f;
    if ((r == 0.0f && u == 0.0f) || swimHold) {
        if (!(player && kStillStickTurnStates.Has(currentState))) desiredFacing = facing;
        return;
    }
    if (graphSet == kGraphSetTerrorist && kDriverStrafeStates.Has(currentState)) {
        if (input.verticalStick == 0.0f && input.lateralStick == 0.0f) {
            input.lateralStick = input.stickRight;
            input.verticalStick = input.stickUp;
        }
        const Vec4 d = FlatUnit(input.lateralStick, input.verticalStick);
        desiredFacing = Vec4Dot3(d, d) > 0.0f ? d : facing;
        return;
    }
    if (worldStick) {
        desiredFacing = Vec4{r, u, 0.0f, 0.0f};
        return;
    }
    const float fx = input.cameraForward[0], fy = input.cameraForward[1], fz = input.cameraForward[2];
    const float x = r * fy + u * fx, y = -r * fx + u * fy, z = u * fz;
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len > 0.0f) desiredFacing = Vec4{x / len, y / len, z / len, 0.0f};
}
