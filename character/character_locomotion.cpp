// The ground and wading locomotion driver: the speed and water variables of the behaviour graph,
// the step counters the turning reads, and the one locomotion request of each step (start, stop,
// walk, jog and sprint changes, turn-arounds, cover exits and sidesteps, aim entries, the reload
// and gun-change variants of the move), then the roll.
#include <cmath>
#include <cstdint>

#include "character/behaviour_numbers.h"
#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "character/character_state_sets.h"
#include "game/game_flow.h"
#include "platform/behaviour/bhv_graph.h"

namespace {

constexpr int32_t kVarMarraState = 8;
constexpr int32_t kVarJogRun = 15;
constexpr int32_t kVarCrawlSpeed = 16;
constexpr int32_t kVarClimbSpeed = 17;
constexpr int32_t kVarWalkSpeed = 18;
constexpr int32_t kVarTurnSpeed = 19;
constexpr int32_t kVarSwimSpeed = 20;
constexpr int32_t kVarSwimPanic = 23;
constexpr int32_t kVarSneakSpeed = 59;
constexpr int32_t kVarWalkType = 117;
constexpr int32_t kVarWadeSpeed = 118;
constexpr int32_t kVarJogOrSneak = 167;

constexpr int32_t kEventWalk = 1;
constexpr int32_t kEventTurnOut = 5;
constexpr int32_t kEventCrouch = 20;
constexpr int32_t kEventOut = 72;
constexpr int32_t kEventIntoTargetStood = 75;
constexpr int32_t kEventSidestepLeft = 100;
constexpr int32_t kEventSidestepRight = 101;
constexpr int32_t kEventPeerLeft = 102;
constexpr int32_t kEventPeerRight = 103;
constexpr int32_t kEventWalkStrafe = 138;
constexpr int32_t kEventTargetStood = 140;
constexpr int32_t kEventDetach = 161;
constexpr int32_t kEventOutOpposite = 301;
constexpr int32_t kEventSneakWalk = 315;
constexpr int32_t kEventRollForwards = 330;
constexpr int32_t kEventGrenade = 422;
constexpr int32_t kEventEndWalk = 533;
constexpr int32_t kEventRollBackwards = 562;
constexpr int32_t kEventRollLeft = 563;
constexpr int32_t kEventRollRight = 564;
constexpr int32_t kEventWalkReload = 566;
constexpr int32_t kEventJogReload = 567;
constexpr int32_t kEventIdleReload = 568;
constexpr int32_t kEventWadeReload = 569;
constexpr int32_t kEventSneakIdleReload = 570;
constexpr int32_t kEventSneakWalkReload = 571;
constexpr int32_t kEventIdleGunChange = 572;
constexpr int32_t kEventIdleGunChangeOut = 573;
constexpr int32_t kEventWalkGunChange = 574;
constexpr int32_t kEventWalkGunChangeOut = 575;
constexpr int32_t kEventJogGunChange = 576;
constexpr int32_t kEventJogGunChangeOut = 577;
constexpr int32_t kEventWadeGunChange = 578;
constexpr int32_t kEventWadeGunChangeOut = 579;
constexpr int32_t kEventSneakIdleGunChange = 580;
constexpr int32_t kEventSneakIdleGunChangeOut = 581;
constexpr int32_t kEventSneakWalkGunChange = 582;
constexpr int32_t kEventSneakWalkGunChangeOut = 583;

constexpr int32_t kStateJumpLadder = 316;
constexpr int32_t kStateWadeSprint = 356;

constexpr int32_t kFlagLadder = 0x200;

constexpr float kQuickTurnAngle = 140.0f;
constexpr int32_t kQuickTurnHold = 4;
constexpr int32_t kShortJogSteps = 16;
constexpr int32_t kDryWadeSprintSteps = 15;

constexpr CharacterStateSet kRollNpStates{{139, 142}};
constexpr CharacterStateSet kIdleStates{{0, 0}, {346, 346}, {439, 439}};
constexpr CharacterStateSet kLocomotionStandTurnStates{{0, 0}, {439, 439}};
constexpr CharacterStateSet kJogCountStates{{2, 2}, {333, 333}};
constexpr CharacterStateSet kLocomotionRollStates{{0, 2}, {4, 4}, {96, 97}, {346, 346}, {436, 436}, {439, 439}};
constexpr CharacterStateSet kSneakRollStates{{48, 53}};

Vec4 Negated(const Vec4& v) { return Vec4{-v.x, -v.y, -v.z, 0.0f}; }

// The events of one step's choice, in sending order.
struct Requests {
    int32_t* events;
    int32_t count = 0;
    void Add(int32_t e) { events[count++] = e; }
};

}  // namespace

void CharacterController::DriveLocomotion(float dt, const CharacterStepInput& input) {
    LocomotionStep step;
    wadingSteps = input.waterDepth < 0.05f || input.waterAbovePelvis < -1.0f ? 0 : wadingSteps + 1;

    const float stick = std::sqrt(input.stickUp * input.stickUp + input.stickRight * input.stickRight);
    step.mag = waterLevelClass == 2 && (input.diveInput || input.surfaceInput) ? 0.9f : stick;
    const float speed = input.speedOverride > 0.0f ? input.speedOverride : step.mag;
    step.nearSurface = input.waterSurfaceHeight - behaviourCharacter.worldFromModel.translation.z < 0.4f;
    step.waterTarget = wadingSteps == 0 ? 0.0f : FloatClamp((input.waterAbovePelvis + 0.9f) * 0.57471263f, 0.0f, 1.0f);
    step.inWater = input.waterAbovePelvis > -0.2f;

    SmoothWaterHeight(dt, step.waterTarget);
    const bool wading = wadingSteps != 0 && GetVariableFloat(kVarWaterHeight) > 0.1f;
    SetVariableFloat(kVarWalkType, wading ? 1.0f : 0.0f);
    SetVariableFloat(kVarSpeed, speedFactor);

    if (step.mag != 0.0f) {
        const float target = (behaviourBit30Clear ? step.mag * 1.5f : step.mag) + 0.5f;
        float sneak = GetVariableFloat(kVarSneakSpeed);
        SmoothCharacterValue(dt, sneak, target, sneakSpeedVelocity, 0.2f);
        SetVariableFloat(kVarSneakSpeed, sneak);
    }
    if (kRollNpStates.Has(currentState))
        SetVariableFloat(kVarJogOrSneak, stanceToggle == 0.0f || !behaviourBit30Clear ? 1.0f : 0.0f);

    if (eventPhase == 2) {
        SetVariableFloat(kVarWalkSpeed, 1.0f);
        SetVariableFloat(kVarWadeSpeed, 1.0f);
    } else {
        if (graphSet != kGraphSetPlayer) {
            SetVariableFloat(kVarWalkSpeed, 1.0f);
        } else if (step.mag != 0.0f) {
            SetVariableFloat(kVarWalkSpeed, step.mag * 1.1111112f * 0.75f + 0.25f);
        } else if (currentState == 370 || currentState == 371) {
            // A blend turn with the stick released leaves through "Out" once nothing else runs.
            if (IsAnyTransitionActive())
                SetVariableFloat(kVarWalkSpeed, 0.0f);
            else
                SendOutFromBlendTurn();
        }
        SetVariableFloat(kVarWadeSpeed, step.mag * 2.0f);
    }

    SetVariableFloat(kVarTurnSpeed, graphSet == kGraphSetPlayer ? 5.0f : step.mag * 2.0f + 0.5f);
    SetVariableFloat(kVarCrawlSpeed, step.mag * 1.6f + 0.3f);
    const bool rungsUp = currentState == 162 || currentState == 164;
    SetVariableFloat(kVarClimbSpeed,
                     (behaviourFlags & kFlagLadder) && !IsInStateEx(kStateJumpLadder, false, false, true) && rungsUp
                         ? 1.0f
                         : 1.4f);

    if (currentState == kStateSwimUnderwater) {
        const float p = GetVariableFloat(kVarSwimPanic);
        swimSpeedValue = FloatClamp((1.0f - p) * speed * 0.6f + speed * 1.3f + 0.6f, 0.0f, 2.5f);
    } else if (currentState == kStateSwimUnderwaterFast) {
        const float p = GetVariableFloat(kVarSwimPanic);
        const float cap = GetVariableFloat(kVarVertical) > 0.4f || input.waterAboveHead >= 1.0f ? 2.5f : 0.7f;
        const float target = FloatClamp((1.0f - p) * speed * 0.15f + speed * 1.4f + 0.5f, 0.0f, cap);
        SmoothCharacterValue(dt, swimSpeedValue, target, swimSpeedVelocity, 0.2f);
    } else {
        float v = currentState == kStateBreaststroke ? speed * 0.8f : speed;
        // From 0.9 on the speed restarts at 0.5 and climbs steeply (1.5 at a full stick): the graph's
        // swim blend is authored against this curve.
        v = v >= 0.9f ? (v - 0.9f) * 19.999996f * 0.5f + 0.5f : v * 1.1111112f * 0.7f + 0.3f;
        if (input.diveInput || input.surfaceInput) v = 0.8f;
        swimSpeedValue = v * 1.25f;
    }
    SetVariableFloat(kVarSwimSpeed, swimSpeedValue);

    SetVariableFloat(kVarMarraState, input.stateValue);
    float panic = 1.0f;
    if (panicOverride > 0.0f)
        panic = 1.0f - panicOverride;
    else if (input.breath < 0.33f)
        panic = input.breath * 3.030303f;
    if (IsInUnderwaterWeaponState() || IsInSurfaceWeaponState()) panic = 1.0f;
    SetVariableFloat(kVarSwimPanic, panic);

    // The locomotion variables driver runs here, before "JogRun" and "JogSpeed".
    DriveLocomotionVariables(dt, input);
    SetVariableFloat(kVarJogRun, 0.0f);
    // 510 degrees a second counts as a full turn; a step time of 0 counts as the fixed step.
    const float stepTime = input.stepTime > 0.0f ? input.stepTime : dt;
    if (stepTime > 0.0f) {
        const float target = 0.9f - std::fabs(turnAngle * kRadiansToDegrees) / (stepTime * 510.0f) * 0.2f;
        float jog = GetVariableFloat(kVarJogSpeed);
        SmoothCharacterValue(dt, jog, target, jogSpeedVelocity, 0.1f);
        SetVariableFloat(kVarJogSpeed, jog);
    }

    const bool stickAtRest = input.stickUp == 0.0f && input.stickRight == 0.0f;
    dryWadeSprintSteps = currentState == kStateWadeSprint && !step.inWater ? dryWadeSprintSteps + 1 : 0;
    if (quickTurnSteps > 0) --quickTurnSteps;
    if (kLocomotionStandTurnStates.Has(currentState)) {
        if (!standTurnEnabled && !stickAtRest) {
            standTurnEnabled = 1;
            turnHoldSteps = kQuickTurnHold;
        }
    } else {
        standTurnEnabled = 0;
    }
    if (turnHoldSteps > 0) --turnHoldSteps;
    jogSteps = kJogCountStates.Has(currentState) ? jogSteps + 1 : 0;

    step.wadeSprintDry = dryWadeSprintSteps > kDryWadeSprintSteps;
    step.sprintReady = step.inWater && wading && speedScale > 0.85f && !step.wadeSprintDry;
    step.coneThreshold = ControlModeWord == 1 ? 0.70710677f : 0.8f;
    if (graphSet == kGraphSetTerrorist) {
        step.back = Vec4{0.0f, -1.0f, 0.0f, 0.0f};
        step.right = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
        step.left = Vec4{-1.0f, 0.0f, 0.0f, 0.0f};
    } else {
        step.back = Negated(facing);
        step.right = rightAxis;
        step.left = Negated(rightAxis);
    }
    int32_t events[2];
    const int32_t count = ChooseLocomotionRequests(input, step, events);
    for (int32_t i = 0; i < count; ++i) RequestEvent(events[i]);

    FeedBanking(dt, input);

    if (const int32_t roll = ChooseRollRequest(input); roll >= 0) RequestEvent(roll);
}

int32_t CharacterController::ChooseLocomotionRequests(const CharacterStepInput& input, const LocomotionStep& step,
                                                      int32_t events[2]) {
    Requests r{events};
    const int32_t s = currentState;
    const bool phaseOpen = eventPhase != 2;
    const bool player = graphSet == kGraphSetPlayer;
    const float delta = std::fabs(facingDelta);
    const bool slow = speedScale < 0.9f || input.noJogTurn;
    const int32_t contactWord = proxyListener ? proxyListener->callbackWords[0] : 0;

    if (input.stickUp == 0.0f && input.stickRight == 0.0f) {
        switch (s) {
        case 0: case 346: case 439: case 436:
            if (s != 436 && input.crouchInput) r.Add(kEventCrouch);
            if (input.sneakInput && phaseOpen) r.Add(kEventSneakIdle);
            break;
        case 1:
            if (phaseOpen)
                r.Add(step.sprintReady ? kEventWaterSprint
                                       : (graphSet == kGraphSetTerrorist ? kEventEndWalk : kEventBackToIdle));
            break;
        case 2:
            if (phaseOpen && !input.behaviourBit21)
                r.Add(jogSteps < kShortJogSteps && player ? kEventBackToIdleDirect : kEventBackToIdle);
            break;
        case 3:
            if (phaseOpen) r.Add(kEventBackToIdle);
            break;
        case 48:
            if (input.crouchInput)
                r.Add(kEventCrouch);
            else if (input.sneakInput && phaseOpen)
                r.Add(kEventBackToIdle);
            break;
        case 49:
            if (phaseOpen && quickTurnSteps == 0) r.Add(kEventSneakIdle);
            break;
        case 58: case 59:
            if (!input.aimMode) break;
            if (player) {
                const bool blind = input.aimMode == 1 && IsHeadOnContact(input.aimDirection, step.back);
                SetVariableFloat(kVarBlindfire, blind ? 1.0f : 0.0f);
                r.Add(kEventTargetStood);
            } else {
                r.Add(input.turnLockAlt ? kEventGrenade : (s == 58 ? kEventPeerLeft : kEventPeerRight));
            }
            break;
        case 60: case 61:
            r.Add(kEventTurnOut);
            break;
        case 66: case 67: case 72: case 73:
            if (!input.aimMode) r.Add(kEventOut);
            break;
        case 82: case 83: {
            if (input.aimMode) break;
            const Vec4 side = s == 82 ? rightAxis : Negated(rightAxis);
            const float along = input.cameraForward[0] * side.x + input.cameraForward[1] * side.y;
            const bool turnOut = (IsAtCoverEdge(true) && !IsLowCover()) || along >= -0.2f;
            r.Add(turnOut ? kEventTurnOut : (s == 82 ? kEventTurnRight : kEventTurnLeft));
            break;
        }
        case 117:
            if (graphSet == kGraphSetTerrorist) r.Add(kEventIdleStrafe);
            break;
        case 127: case 129: case 137: r.Add(kEventIdleGunChange); break;
        case 128: case 130: case 138: r.Add(kEventIdleGunChangeOut); break;
        case 133: r.Add(kEventSneakIdleGunChange); break;
        case 134: r.Add(kEventSneakIdleGunChangeOut); break;
        case kStateWadeSprint:
            r.Add(step.inWater && speedScale < 0.78f ? kEventWalk : kEventBackToIdle);
            break;
        case 437:
            if (input.sneakInput && phaseOpen) r.Add(kEventIntoTargetStood);
            break;
        case 499: case 500: case 503: r.Add(kEventIdleReload); break;
        case 502: r.Add(kEventSneakIdleReload); break;
        default: break;
        }
        return r.count;
    }

    const Vec4& d = desiredFacing;
    const float thr = step.coneThreshold;
    const bool towardBack = Vec4Dot3(d, step.back) > thr;
    const bool towardLeft = Vec4Dot3(d, step.left) > thr;
    const bool towardRight = Vec4Dot3(d, step.right) > thr;
    const int32_t quickTurn = turnAxis.z >= 0.0f ? kEventTurnLeft180 : kEventTurnRight180;
    // The aim entries from the pistol cover idles and walks.
    const auto aimFromCover = [&](bool leftSide) {
        if (player)
            r.Add(kEventTargetStood);
        else
            r.Add(input.turnLockAlt ? kEventGrenade : (leftSide ? kEventPeerLeft : kEventPeerRight));
    };
    switch (s) {
    case 0: case 346: case 439:
        if (player) {
            if (delta < 22.5f && contactWord == 0)
                r.Add(step.inWater || stickMagnitude < 0.9f || input.noJogTurn ? kEventWalk : kEventJog);
        } else if (graphSet == kGraphSetTerrorist) {
            if (delta < 45.0f && contactWord == 0 && !IsEventTransitionActive(kEventTreadwater)) r.Add(kEventWalk);
        }
        break;
    case 1:
        if (step.sprintReady)
            r.Add(kEventWaterSprint);
        else if (step.inWater)
            r.Add(kEventWalk);
        else if (player && contactWord != 0)
            r.Add(kEventBackToIdle);
        else if (player && speedScale >= 0.9f && !input.noJogTurn)
            r.Add(kEventJog);
        else if (input.crouchInput)
            r.Add(kEventCrawl);
        else if (input.sneakInput)
            r.Add(kEventSneakWalk);
        else if (!player && delta > 45.0f)
            r.Add(turnAxis.z > 0.0f ? kEventTurnLeft : kEventTurnRight);
        break;
    case 2:
        quickTurnSteps = kQuickTurnHold;
        if (step.sprintReady) {
            r.Add(kEventWaterSprint);
        } else if (!input.forwardOnly && delta > kQuickTurnAngle) {
            SetVariableFloat(kVarTurnIdle, 0.0f);
            r.Add(quickTurn);
        } else if (step.nearSurface && input.actionInput) {
            // The action belongs to the water surface.
        } else if (input.sneakInput) {
            r.Add(kEventSneakWalk);
        } else if (input.crouchInput) {
            r.Add(kEventCrawl);
        } else if (input.actionInput) {
            // The action keeps the jog.
        } else if (input.noJogTurn) {
            r.Add(kEventWalk);
        } else if (speedScale >= 0.9f) {
            if (contactWord != 0) r.Add(kEventBackToIdle);
        } else if (facingDelta <= 90.0f) {
            r.Add(kEventWalk);
        }
        break;
    case 3:
        if (step.inWater)
            r.Add(kEventWalk);
        else if (phaseOpen && speedScale < 0.9f)
            r.Add(kEventJog);
        break;
    case 39:
        if (graphSet == kGraphSetTerrorist) r.Add(kEventWalkStrafe);
        break;
    case 48:
        if (delta <= kQuickTurnAngle)
            r.Add(kEventSneakWalk);
        else
            r.Add(behaviourBit30Clear ? quickTurn : kEventTurnRight180);
        break;
    case 49:
        quickTurnSteps = kQuickTurnHold;
        if (input.crouchInput)
            r.Add(kEventCrawl);
        else if (!phaseOpen)
            break;
        else if (input.sneakInput)
            r.Add(speedScale <= 0.9f || input.noJogTurn ? kEventWalk : kEventJog);
        else if (!input.forwardOnly && delta > kQuickTurnAngle)
            r.Add(behaviourBit30Clear ? quickTurn : kEventTurnRight180);
        break;
    case 58: case 59: {
        const bool leftSide = s == 58;
        if (towardBack)
            r.Add(player ? kEventDetach : kEventOut);
        else if (input.aimMode)
            aimFromCover(leftSide);
        else if (leftSide ? towardLeft : towardRight)
            r.Add(leftSide ? kEventTurnRight : kEventTurnLeft);
        // The walk along the cover waits for the cover to be sensed: while the entry still holds its result the
        // cover's ends are not known, and the first sensing finds him at the end he may already stand at.
        else if ((leftSide ? towardRight : towardLeft) && IsContinualCoverCurrent() && !IsAtCoverEdge(false))
            r.Add(leftSide ? kEventSidestepLeft : kEventSidestepRight);
        break;
    }
    case 60: case 61: {
        const bool leftSide = s == 60;
        if (towardBack)
            r.Add(player ? kEventDetach : kEventOut);
        else if (IsAtCoverEdge(false))
            r.Add(kEventTurnOut);
        else if (leftSide ? towardLeft : towardRight)
            r.Add(leftSide ? kEventTurnRight : kEventTurnLeft);
        else if (input.aimMode)
            aimFromCover(leftSide);
        break;
    }
    case 66: case 67: case 72: case 73:
        if (!input.aimMode) r.Add(std::fabs(input.stickRight) <= 0.1f ? kEventOut : kEventOutOpposite);
        break;
    case 82: case 83:
        if (!input.aimMode || towardBack) r.Add(kEventTurnOut);
        break;
    case 118:
        if (graphSet == kGraphSetTerrorist) r.Add(kEventStrafe);
        break;
    case 127:
        if (step.inWater)
            r.Add(kEventWadeGunChange);
        else if (slow)
            r.Add(kEventWalkGunChange);
        break;
    case 128:
        if (step.inWater)
            r.Add(kEventWadeGunChangeOut);
        else if (slow)
            r.Add(kEventWalkGunChangeOut);
        break;
    case 129:
        if (step.inWater)
            r.Add(kEventWadeGunChange);
        else if (!slow)
            r.Add(kEventJogGunChange);
        break;
    case 130:
        if (step.inWater)
            r.Add(kEventWadeGunChangeOut);
        else if (!slow)
            r.Add(kEventJogGunChangeOut);
        break;
    case 131: r.Add(slow ? kEventWalkGunChange : kEventJogGunChange); break;
    case 132: r.Add(slow ? kEventWalkGunChangeOut : kEventJogGunChangeOut); break;
    case 135: r.Add(kEventSneakWalkGunChange); break;
    case 136: r.Add(kEventSneakWalkGunChangeOut); break;
    case 137:
        if (step.wadeSprintDry) r.Add(kEventWalkGunChange);
        break;
    case 138:
        if (step.wadeSprintDry) r.Add(kEventWalkGunChangeOut);
        break;
    case kStateWadeSprint:
        if (step.wadeSprintDry || (step.inWater && speedScale < 0.78f) || step.waterTarget < 0.2f)
            r.Add(kEventWalk);
        else if (delta > kQuickTurnAngle)
            r.Add(turnAxis.z > 0.0f ? kEventTurnLeft180 : kEventTurnRight180);
        break;
    case 498: r.Add(slow ? kEventWalkReload : kEventJogReload); break;
    case 499:
        if (step.inWater)
            r.Add(kEventWadeReload);
        else if (!slow)
            r.Add(kEventJogReload);
        break;
    case 500:
        if (step.inWater)
            r.Add(kEventWadeReload);
        else if (slow)
            r.Add(kEventWalkReload);
        break;
    case 501: r.Add(kEventSneakWalkReload); break;
    case 503:
        if (step.wadeSprintDry) r.Add(kEventWalkReload);
        break;
    default: break;
    }
    return r.count;
}

int32_t CharacterController::ChooseRollRequest(const CharacterStepInput& input) const {
    if (!input.rollInput || !(airborneTime < 0.5f)) return -1;
    if (!kLocomotionRollStates.Has(currentState) && !(kSneakRollStates.Has(currentState) && behaviourBit30Clear)) return -1;
    if (input.stickUp == 0.0f && input.stickRight == 0.0f) return kEventRollForwards;
    const float ahead = Vec4Dot3(desiredFacing, facing);
    const float side = Vec4Dot3(desiredFacing, rightAxis);
    const float amounts[4] = {std::fmax(0.0f, ahead), std::fmax(0.0f, -ahead), std::fmax(0.0f, side),
                              std::fmax(0.0f, -side)};
    constexpr int32_t kRolls[4] = {kEventRollForwards, kEventRollBackwards, kEventRollRight, kEventRollLeft};
    int32_t best = 0;
    for (int32_t i = 1; i < 4; ++i)
        if (amounts[i] > amounts[best]) best = i;
    return kRolls[best];
}

int CharacterController::SendOutFromBlendTurn() {
    if (behaviourFlags & kFlagClimbing) return 0;
    if ((behaviourFlags & kFlagRequestLock) && !(behaviourFlags & kFlagRequestLockRelease)) return 0;
    if (IsEnteringState(kStateRagdoll) || IsLeavingState104()) return 0;
    if (!CanStartAction(kEventOut) || currentState == kStateRagdoll || !CanChangeState(kEventOut)) return 0;
    if (IsEventTransitionActive(kEventOut) || !behaviourGraph) return 0;
    if (!SwitchProxyShapeForRequest(ClassifyRequest(kEventOut), kEventOut)) return 0;
    const BhvContext context = behaviourContext ? *behaviourContext : behaviourCharacter.MakeContext(physicsWorld);
    behaviourGraph->HandleEvent(context, BhvEvent{kEventOut, nullptr});
    UpdateCurrentState();
    return 1;
}
