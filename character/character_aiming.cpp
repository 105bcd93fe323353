// The drivers of cover, the player's aim and stance, and the aim of a water power: they turn the
// step input into cover availability, cover and aim requests, and the cover, stance, twist and
// push variables of the behaviour graph.
#include <cmath>
#include <cstdint>

#include "character/behaviour_numbers.h"
#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "character/character_state_sets.h"
#include "platform/behaviour/bhv_graph.h"

namespace {

constexpr float kTwistLimit = 45.0f;
constexpr float kRollAirTime = 0.5f;

constexpr int32_t kVarCoverSpeed = 22;
constexpr int32_t kVarWpPush = 30;
constexpr int32_t kVarPeer = 40;
constexpr int32_t kVarVaultLength = 110;
constexpr int32_t kVarCrouchHeight = 154;
constexpr int32_t kVarPistolGrip = 183;

constexpr int32_t kEventManipulate = 107;
constexpr int32_t kEventSprint = 152;
constexpr int32_t kEventAimRollForwards = 157;
constexpr int32_t kEventVault = 202;
constexpr int32_t kEventLateralLeft = 203;
constexpr int32_t kEventLateralRight = 204;
constexpr int32_t kEventTraverseForwards = 236;
constexpr int32_t kEventUwPushForwards = 490;
constexpr int32_t kEventUwPushBackwards = 491;
constexpr int32_t kEventWaterPowerTs = 594;
constexpr int32_t kEventStoodShimmyLeft = 607;
constexpr int32_t kEventCrouchShimmyLeft = 609;

constexpr int32_t kStateCoverLeftIdlePistol = 58;
constexpr int32_t kStateCoverRightIdlePistol = 59;
constexpr int32_t kStateCoverSprint = 333;
constexpr int32_t kStateStrafeBrace = 437;

constexpr CharacterStateSet kCoverSnapHeightStates{{54, 57}};
constexpr CharacterStateSet kCoverLateralStates{{90, 91}};
constexpr CharacterStateSet kHighCoverStates{{84, 87}, {333, 333}};
constexpr CharacterStateSet kArmedStandStates{{0, 2}, {356, 356}, {436, 436}};
constexpr CharacterStateSet kSneakStates{{48, 49}};
constexpr CharacterStateSet kAimTwistOnlyStates{{143, 146}, {396, 402}, {473, 482}, {484, 486}};
constexpr CharacterStateSet kWaterPowerStates{{107, 112}};
// The water-power stances themselves: a turn is asked from them only. During a turn on the spot (109 to 112) the
// player's graph has no turn of its own, and its plain turn would take her out of the powers' stance for good.
constexpr CharacterStateSet kWaterPowerStances{{107, 108}};

constexpr int32_t kFlagNoAimCarry = 0x200;
constexpr int32_t kFlagNoAimHang = 0x100;
constexpr int32_t kFlagNoAim = 0x7400000;
constexpr int32_t kFlagKeepHeight = 0x100000;

constexpr int32_t kAllCoverDirections = -1;
constexpr int32_t kHighCoverDirections = -10;  // directions 0 and 3 closed

// The shared smoother; nothing moves while start-up has not installed it.

bool StickReleased(const CharacterStepInput& input) { return input.stickUp == 0.0f && input.stickRight == 0.0f; }

}  // namespace

int CharacterController::RequestEventInline(int32_t e) {
    if (behaviourFlags & kFlagClimbing) return 0;
    if ((behaviourFlags & kFlagRequestLock) && !(behaviourFlags & kFlagRequestLockRelease)) return 0;
    if (IsLeavingState104() || IsEnteringState(kStateRagdoll) || !CanStartAction(e)) return 0;
    if (currentState == kStateRagdoll || !CanChangeState(e) || IsEventTransitionActive(e)) return 0;
    if (!behaviourGraph) return 0;
    if (!SwitchProxyShapeForRequest(ClassifyRequest(e), e)) return 0;
    const BhvContext context = behaviourContext ? *behaviourContext : behaviourCharacter.MakeContext(physicsWorld);
    behaviourGraph->HandleEvent(context, BhvEvent{e, nullptr});
    UpdateCurrentState();
    return 1;
}

// --- Cover ---

void CharacterController::DriveCover(float dt, const CharacterStepInput& input) {
    const Vec4 camera{input.cameraForward[0], input.cameraForward[1], 0.0f, 0.0f};
    const Vec4 across{camera.y, -camera.x, 0.0f, 0.0f};
    Vec4 m{input.stickUp * camera.x + input.stickRight * across.x, input.stickUp * camera.y + input.stickRight * across.y,
           0.0f, 0.0f};
    const float lengthSq = m.x * m.x + m.y * m.y;
    if (std::isfinite(m.x + m.y) && lengthSq > 1e-8f) {
        const float inv = 1.0f / std::sqrt(lengthSq);
        m.x *= inv;
        m.y *= inv;
    }
    lastCameraForward = camera;
    float peer = GetVariableFloat(kVarPeer);

    canVault = canLateralMove = canTraverse = canShimmy = 0;
    canEnterCover = HasCoverCandidate();
    int32_t mask = kAllCoverDirections;

    const bool stickUsed = m.x != 0.0f || m.y != 0.0f;
    const float along = Vec4Dot3(m, facing);
    const bool forward = stickUsed && along > 0.5f;
    const bool sideways = stickUsed && std::fabs(along) < 0.5f;
    float coverHeight = 0.0f;
    const bool lowEnoughToVault = !GetVariableFloat(kVarCoverHeight, coverHeight) || coverHeight < 0.5f;

    const int32_t state = currentState;
    if ((state == kStateCoverLeftIdlePistol || state == kStateCoverRightIdlePistol) && graphSet == kGraphSetPlayer) {
        const int32_t side = state - kStateCoverLeftIdlePistol;  // 0 left, 1 right
        if (IsAtCoverEdge(true) && forward && Vec4Dot3(camera, facing) >= 0.9f) {
            canTraverse = 1;
            if (input.actionInput) RequestEventInline(kEventTraverseForwards);
        } else if (CanMoveLaterally() && sideways) {
            canLateralMove = 1;
            if (input.sideInput) RequestEventInline(kEventLateralLeft + side);
        } else if (CanVault() && lowEnoughToVault && forward) {
            canVault = 1;
            if (input.vaultInput) RequestEventInline(kEventVault);
        } else if (CanShimmy()) {
            canShimmy = 1;
            if (input.sideInput) RequestEvent((IsLowCover() ? kEventCrouchShimmyLeft : kEventStoodShimmyLeft) + side);
        }
    } else if (state == 60 || state == 61) {
        if (lowEnoughToVault && CanVault() && along > 0.5f) {
            canVault = 1;
            if (input.vaultInput) RequestEventInline(kEventVault);
        }
    } else if (state == 82 || state == 83) {
        float blindfire = 0.0f;
        if (input.aimMode == 1 && GetVariableFloat(kVarBlindfire, blindfire) && blindfire > 0.0f &&
            !IsHeadOnContact(input.aimDirection, Vec4{-facing.x, -facing.y, -facing.z, 0.0f})) {
            SmoothCharacterValue(dt, blindfire, 0.0f, blindfireVelocity, 0.1f);
            SetVariableFloat(kVarBlindfire, blindfire);
        }
    } else if (kHighCoverStates.Has(state)) {
        mask = kHighCoverDirections;
    }

    SmoothCharacterValue(dt, peer, 0.0f, peerVelocity, 0.1f);
    SetVariableFloat(kVarPeer, peer);
    SetVariableFloat(kVarVaultLength, 1.5f);

    if (IsInCover() && GetVariableFloat(kVarCoverHeight, coverHeight)) {
        const float target = IsLowCover() ? 0.0f : 1.0f;
        if (kCoverSnapHeightStates.Has(state)) {
            coverHeight = target;
            coverHeightVelocity = 0.0f;
            SetVariableFloat(kVarCoverHeight, coverHeight);
        } else if (kCoverLateralStates.Has(state) || graphSet == kGraphSetPlayer) {
            SmoothCharacterValue(dt, coverHeight, target, coverHeightVelocity, kCoverLateralStates.Has(state) ? 0.1f : 0.2f);
            SetVariableFloat(kVarCoverHeight, coverHeight);
        }
    }

    const float stick = std::sqrt(input.stickUp * input.stickUp + input.stickRight * input.stickRight);
    SetVariableFloat(kVarCoverSpeed, FloatClamp(std::fabs(Vec4Dot3(desiredFacing, rightAxis)) * stick, 0.3f, 1.0f));
    coverDirectionMask = mask;
}

// --- Player aiming and stance ---

float CharacterController::TwistToward(float x, float y) const {
    // A direction with no horizontal part leaves the body untwisted.
    const float length = std::sqrt(x * x + y * y);
    if (!(length > 1e-6f)) return 0.0f;
    x /= length;
    y /= length;
    const float angle = std::acos(FloatClamp(x * facing.x + y * facing.y, -1.0f, 1.0f)) * kRadiansToDegrees;
    return facing.x * y - facing.y * x > 0.0f ? angle : -angle;
}

void CharacterController::RequestAimRoll(const CharacterStepInput& input, float yaw) {
    int32_t direction = 0;
    if (!StickReleased(input)) {
        const float ahead = Vec4Dot3(desiredFacing, facing), right = Vec4Dot3(desiredFacing, rightAxis);
        const float d[4] = {std::fmax(0.0f, ahead), std::fmax(0.0f, -ahead), std::fmax(0.0f, right),
                            std::fmax(0.0f, -right)};
        for (int32_t i = 1; i < 4; ++i)
            if (d[i] > d[direction]) direction = i;
    }
    twistAngle = 0.0f;
    SetVariableFloat(kVarTwist, 0.0f);
    SetHeading((yaw - 90.0f) * kDegreesToRadians, true);
    RequestEvent(kEventAimRollForwards + direction);
}

void CharacterController::DriveAiming(const CharacterStepInput& input) {
    const bool canStand = input.standAllowed != 0;
    auto smoothHeight = [&] {
        float h = GetVariableFloat(kVarCrouchHeight);
        SmoothCharacterValue(kStep, h, stanceToggle, stanceVelocity, 0.2f);
        if (h < 0.01f) h = 0.0f;
        if (h > 0.99f) h = 1.0f;
        SetVariableFloat(kVarCrouchHeight, h);
    };
    auto setTwist = [&](float twist) {
        twistAngle = twist;
        SetVariableFloat(kVarTwist, twist);
    };

    SetVariableFloat(kVarPistolGrip, input.pistolDrawn ? 1.0f : 0.0f);
    const int32_t flags = behaviourFlags;
    if ((flags & kFlagNoAimCarry) || ((flags & kFlagNoAimHang) && currentState != kStateClimbTarget) ||
        (flags & kFlagNoAim)) {
        if (flags & kFlagKeepHeight) stanceToggle = GetVariableFloat(kVarCrouchHeight);
        setTwist(0.0f);
        return;
    }
    if (!input.pistolDrawn && !input.aimMode) {
        if (currentState == kStateWaterManipulateTarget) RequestEventInline(kEventManipulate);
        if (currentState != kStateCoverSprint) {
            smoothHeight();
            setTwist(0.0f);
            return;
        }
        // The cover sprint goes on with the stance and aim below; its height is smoothed there, once.
    }

    if (IsRolling()) {
        if (!canStand) stanceToggle = 0.0f;
    } else if (input.stanceInput || stanceTogglePending) {
        if (currentState == kStateMoveWalkTarget || stanceTogglePending) {
            if (stanceToggle == 1.0f)
                stanceToggle = 0.0f;
            else if (canStand)
                stanceToggle = 1.0f;
        }
    } else if (weaponDrawn) {
        if (kArmedStandStates.Has(currentState))
            stanceToggle = 1.0f;
        else if (kSneakStates.Has(currentState))
            stanceToggle = 0.0f;
    }
    smoothHeight();

    const Vec4& aim = input.aimDirection;
    const float yaw = std::atan2(aim.y, aim.x) * kRadiansToDegrees;
    FeedTargetAngle(yaw);
    float pitch = std::acos(std::fmin(1.0f, std::sqrt(aim.x * aim.x + aim.y * aim.y))) * kRadiansToDegrees;
    if (aim.z > 0.0f) pitch = -pitch;
    if (!(IsInUnderwaterWeaponState() && aimPitchHold)) SetAimPitch(pitch);

    const float yawX = std::cos(aimYaw * kDegreesToRadians), yawY = std::sin(aimYaw * kDegreesToRadians);
    const auto clamped = [](float twist) { return FloatClamp(twist, -kTwistLimit, kTwistLimit); };
    const bool waterSprint = IsWaterNearPelvis(input);
    const int32_t state = currentState;
    bool rollRule = false;
    if (state == kStateMoveWalkTarget) {
        setTwist(clamped(TwistToward(aim.x, aim.y)));
        rollRule = true;
    } else if (state == 86 || state == 87 || state == kStateCoverSprint) {
        if (input.actionInput && canStand) {
            if (waterSprint) RequestEventInline(kEventWaterSprint);
        } else if (StickReleased(input)) {
            RequestEventInline(state == kStateCoverSprint ? kEventBackToIdle : kEventBackToIdleDirect);
        } else {
            RequestEventInline(kEventJog);
        }
        if (state == kStateCoverSprint) setTwist(clamped(TwistToward(yawX, yawY)));
    } else if (state == 94 || state == 158) {
        setTwist(clamped(TwistToward(yawX, yawY)));
    } else if (kAimTwistOnlyStates.Has(state)) {
        twistAngle = clamped(TwistToward(yawX, yawY));
        if (input.pushInput) {
            const float up = input.stickUp, right = input.stickRight;
            if (StickReleased(input))
                RequestEvent(kEventUwPushForwards);
            else if (std::fabs(right) < std::fabs(up))
                RequestEvent(up < 0.0f ? kEventUwPushBackwards : kEventUwPushForwards);
            else if (right != 0.0f)
                RequestEvent(right > 0.0f ? kEventPushRight : kEventPushLeft);
        }
    } else if (state == kStateStrafeBrace) {
        // The kit's extra list of the behaviour character that the turn also waits on is never kept
        // here: it reads as empty.
        const float twist = TwistToward(yawX, yawY);
        if (std::fabs(twist) > kTwistLimit && !IsAnyTransitionActive())
            RequestEvent(twist > 0.0f ? kEventTurnLeft : kEventTurnRight);
        setTwist(clamped(twist));
        rollRule = true;
    }

    if (rollRule && input.rollInput && canStand && airborneTime < kRollAirTime) RequestAimRoll(input, yaw);
    if (state == kStateStrafeBrace && input.actionInput && canStand &&
        (!proxyListener || proxyListener->contactCount == 0) && !waterSprint)
        RequestEvent(kEventSprint);
}

// --- Water-power aiming ---

void CharacterController::DriveWaterPowerAim(float dt, const CharacterStepInput& input) {
    if (!input.powerAim) {
        if (!input.pistolDrawn) {
            twistAngle = 0.0f;
            SetVariableFloat(kVarTwist, 0.0f);
        }
        return;
    }
    const float yaw = std::atan2(input.aimDirection.y, input.aimDirection.x) * kRadiansToDegrees;
    if (!kWaterPowerStates.Has(currentState)) return;

    float w = GetVariableFloat(kVarWpPush);
    if (input.powerPushInput) pushTarget = 1.0f;
    if (w >= 1.0f) pushTarget = 0.0f;
    SmoothCharacterValue(dt, w, pushTarget, pushVelocity, pushTarget == 1.0f ? 0.2f : 0.1f);
    if (std::fabs(w - pushTarget) < 0.01f) w = pushTarget;
    SetVariableFloat(kVarWpPush, w);

    const float twist = TwistToward(std::cos(yaw * kDegreesToRadians), std::sin(yaw * kDegreesToRadians));
    if (std::fabs(twist) > kTwistLimit && kWaterPowerStances.Has(currentState) &&
        !IsEventTransitionActive(kEventWaterPowerTs))
        RequestEventInline(twist > 0.0f ? kEventTurnLeft : kEventTurnRight);
    twistAngle = FloatClamp(twist, -kTwistLimit, kTwistLimit);
    SetVariableFloat(kVarTwist, twistAngle);

    if (input.rollInput && airborneTime < kRollAirTime) RequestAimRoll(input, yaw);
}
