// One character's step inside the physics step: the input fed to the graph, the drivers of the
// graph set in their fixed order, the graph update and generate, the ragdoll following the pose,
// the motion step, the events, the current state, the pose samples and the held bodies. Each
// driver sees what the steps before it left.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "character/behaviour_node_hooks.h"
#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "character/character_placement.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "platform/behaviour/bhv_transform.h"
#include "platform/physics/phys_proxy.h"

namespace {

constexpr float kSurfaceWindow = 0.1f;
constexpr float kCos45 = 0.7071067f;
constexpr float kLandRayRise = 1.25f;
constexpr float kLandRayReach = 0.75f;
constexpr uint32_t kLandRayFilter = 4;

constexpr int32_t kStateGetupWaterCombat = 495;
constexpr int32_t kStateSwimCover = 104;

constexpr int32_t kEventIntoGetup = 13;
constexpr int32_t kEventLand = 239;
constexpr int32_t kEventLandRoll = 241;
constexpr int32_t kEventGetup = 243;
constexpr int32_t kEventGetupWaterHigh = 245;
constexpr int32_t kEventGetupGroggy = 246;
constexpr int32_t kEventLandStealth = 440;
constexpr int32_t kEventLandRollStealth = 441;
constexpr int32_t kEventGetupStealth = 544;

constexpr int32_t kVarRecoilFlag = kVarRecoilKind;

int32_t g_SkippedSteps = 0;

// The player's own input of this step, wiped while an actor-delivered event runs.
void WipePlayerInput(CharacterStepInput& in) {
    in.stickUp = in.stickRight = in.exertion = 0.0f;
    in.knockDown = in.actionInput = in.aimMode = in.pistolDrawn = in.turnLockAlt = 0;
    in.sneakInput = in.rollInput = in.crouchInput = in.dead = 0;
    in.vaultInput = in.sideInput = in.stanceInput = in.pushInput = in.powerPushInput = 0;
    in.coverInput = in.diveInput = 0;
}

}  // namespace

int32_t CharacterController::SkippedStepCount() { return g_SkippedSteps; }

int CharacterController::PhysicsStep(CharacterStepInput& input) {
    if (outOfWorld) return 0;
    if (!behaviourGraph || !behaviourContext) {
        // A set-up that stopped short: nothing to generate into.
        ++g_SkippedSteps;
        return 0;
    }
    const float dt = kStep;
    input.stepTime = dt;
    FeedBehaviourInputs(input);
    UpdateLookAtTarget();
    RunBehaviourDrivers(input, dt);
    if (recoilPending) {
        SetVariableFloat(kVarRecoilFlag, recoilValue);
        recoilPending = 0;
    }
    recoilRequest.deliver(*this);
    previousWorldFromModel = behaviourCharacter.worldFromModel;
    UpdateBehaviourGraph(dt);
    awaitingStep = 0;
    if (!generatorOutput) return 1;
    if (BhvRagdollDriver* driver = behaviourCharacter.ragdollDriver) driver->PreGenerate(*behaviourContext);
    behaviourGraph->Generate(*behaviourContext, *generatorOutput, true, 0.0f, false);
    FinishPhysicsStep(dt, input);
    UpdateMovementRecord(input);
    if (g_CharacterBehaviourHooks.postStep) g_CharacterBehaviourHooks.postStep(*this, dt);
    if (waterInteractListener) waterInteractListener->ClearStep();
    return 1;
}

void CharacterController::UpdateMovementRecord(const CharacterStepInput& input) {
    const bool stick = input.stickUp != 0.0f || input.stickRight != 0.0f;
    if (IsSwimming()) {
        movement = {stick ? 2 : 0, 0};
        return;
    }
    movement.drivenSteps = stick ? movement.drivenSteps + 1 : 0;
    movement.mode = movement.drivenSteps >= kMovementDrivenSteps ? 1 : 0;
}

void CharacterController::RunBehaviourDrivers(CharacterStepInput& input, float dt) {
    if (eventPhase != 0) WipePlayerInput(ownStepInput);
    weaponDrawn = graphSet != kGraphSetPlayer || input.pistolDrawn ? 1 : 0;
    RequestFall(input, true);
    switch (graphSet) {
    case kGraphSetPlayer:
        DriveTurning(input);
        FeedExertion(input);
        UpdateBehaviourBit30Timer(input, dt);
        if (input.knockDown) RequestKnockDown();
        DriveLocomotion(dt, input);
        DriveSwimming(dt, input);
        UpdateCoverSenseMode(input);
        DriveCover(dt, input);
        driverHeld = 1;
        DriveAiming(input);
        AlignForDeviceStates(input);
        DriveWaterPowerAim(dt, input);
        FeedForceDirection();
        break;
    case kGraphSetTerrorist:
        DriveTurning(input);
        DriveLocomotion(dt, input);
        UpdateCoverSenseMode(input);
        DriveCover(dt, input);
        DriveSoldierWater(dt, input);
        break;
    case kGraphSetPassengerMale:
    case kGraphSetPassengerFemale:
        DriveTurning(input);
        DriveLocomotion(dt, input);
        break;
    default:
        break;
    }
    UpdateRagdollTimers(dt);
    UpdateWaterPushTime(dt);
    UpdateUnderwaterTime(dt, input);
    modifierLatch = modifierLatch == 1 ? 2 : 0;
    DriveGetUp(input);
    CheckWaterKnockDown(input, dt);

    if (!(input.waterDepthImmersed > 0.0f)) {
        surfaceSampleTime = 0.0f;
        surfaceRiseRate = 0.0f;
    }
    const float t = surfaceSampleTime;
    if (t == 0.0f) {
        surfaceSampleHeight = input.waterSurfaceHeight;
        surfaceSampleTime = dt;
    } else if (t < kSurfaceWindow) {
        surfaceSampleTime = t + dt;
    } else {
        surfaceRiseRate = (input.waterSurfaceHeight - surfaceSampleHeight) * 10.0f;
        surfaceSampleTime = 0.0f;
    }

    stateTime += dt;
    if (stateTimeState != currentState) {
        stateTimeState = currentState;
        stateTime = 0.0f;
    }
    UpdateAxisTurnRate(dt);
    if (eventPhase == 1) eventPhase = 2;
}

void CharacterController::FinishPhysicsStep(float dt, CharacterStepInput& input) {
    BhvGeneratorOutput& output = *generatorOutput;
    const BhvContext& context = *behaviourContext;
    ReadBackBehaviourFlags();
    BhvRagdollDriver* driver = behaviourCharacter.ragdollDriver;
    if (driver) {
        driver->DriveToPose(dt, context, output);
        driver->PostPhysics(context, output);
        UpdateManipulationRanges(dt);
    }
    behaviourCharacter.worldFromModel = output.WorldFromModel();
    ApplyWorldFromModelOverrides();
    rootMotion = ComputeRootMotion();
    previousAimPoint = aimPoint;
    UpdateMotion(input, dt, rootMotion);
    output.WorldFromModel() = behaviourCharacter.worldFromModel;

    const BhvCharacterSetup* setup = behaviourCharacter.Setup();
    const BhvSkeleton* skeleton = setup ? setup->animationSkeleton.Get() : nullptr;
    BhvPose pose(skeleton);

    if (postGraphModifiers) {
        BhvEventQueue& queue = behaviourCharacter.eventQueue;
        const BhvEventIdMap* map = behaviourGraph ? &behaviourGraph->EventIdMap() : nullptr;
        for (const BhvRef<BhvModifier>& m : postGraphModifiers->modifiers) {
            if (!m) continue;
            m->Update(context, dt);
            const int32_t n = queue.Count();
            for (int32_t i = 0; i < n; ++i) {
                BhvEvent raw{};
                if (!queue.Dequeue(raw)) break;
                // The modifier sees the game's id; the queue keeps the graph's.
                BhvEvent mapped = raw;
                if (map && raw.id >= 0) mapped.id = map->ToExternal(raw.id);
                m->HandleEvent(context, mapped);
                queue.PutBack(raw);
            }
            m->Modify(context, output);
        }
    }
    LimitSpeedByFootIk(input);
    behaviourCharacter.worldFromModel = output.WorldFromModel();

    ProcessBehaviourEvents();
    UpdateFacialMode();
    UpdateCurrentState();
    // Swim cover: state 104 held under water.
    swimCover = currentState == kStateSwimCover && waterState.waterMode == 2 ? 1 : 0;
    SyncProxyShapeToState();
    behaviourBit30Clear = input.behaviourBit30 != 1 ? 1 : 0;
    UpdateRagdollCollisionLayers();
    UpdateKeyframedBones();
    FootIkStep(dt, driver, driver ? driver->GetRagdoll() : nullptr, footIk);
    UpdateRagdollSpeedLimits(input);
    RecoverRagdollPenetration(dt);
    UpdateFrameAxes();

    const int32_t bones = std::min(pose.BoneCount(), output.PoseBoneCount());
    std::vector<BhvQsTransform> model;
    if (bones > 0) {
        pose.SetLocalPose(output.Pose(), bones);
        model.assign(pose.ModelPose().begin(), pose.ModelPose().begin() + bones);
        for (BhvQsTransform& b : model) b.rotation = BhvQuatNormalize(b.rotation);
        facialBehaviour.update(skeleton, model.data(), bones, dt);
        facialBehaviour.dispatchEvents();
        const BhvQsTransform at = behaviourCharacter.worldFromModel;
        SamplePose(model.data(), bones, at);
    }
    for (int32_t i = 0; i < gripEntries.Count(); ++i)
        if (GripEntry* e = GripEntryAt(i)) DriveHeldBody(*e, dt);
    // The head's shell follows the sample just written (world places, the flip comes at the upkeep).
    if (graphSet == kGraphSetPyraHead && bones > 0) {
        const std::vector<Vec4>& sample = poseBuffers.positions[(poseBufferIndex ^ 1) & 1];
        SnapPyraHeadRagdoll(sample.data(), int32_t(std::min(sample.size(), size_t(bones))));
    }
    int32_t word = 0;
    stepBehaviourFlags = GetVariableWord(kVarBehaviorFlags, word) ? word : 0;
    word = 0;
    stepBehaviourInfoFlags = GetVariableWord(kVarBehaviorInfoFlags2, word) ? word : 0;
    stepStick[0] = input.stickUp;
    stepStick[1] = input.stickRight;
    behaviourCharacter.eventQueue.Clear();
}

void CharacterController::UpdateMotion(CharacterStepInput& input, float dt, const BhvQsTransform& target) {
    DriveFallAndLanding(dt, input);
    UpdateProxyStrength();
    input.supported = supportedNow;
    Vec4 move{};
    ComputeMoveVelocity(dt, target, move, input);
    move = Vec4{move.x + extraVelocity.x, move.y + extraVelocity.y, move.z + extraVelocity.z, 0.0f};
    if (graphSet == kGraphSetPyra || graphSet == kGraphSetPyraHead) {
        move.x += input.stickRight;
        move.y += input.stickUp;
    }
    // The step's turn (a rotation about up) turns the heading the graph left; taken as the heading itself it
    // would face every character along the model's forward after its first step.
    behaviourCharacter.worldFromModel.rotation =
        BhvQuatNormalize(BhvQuatMul(target.rotation, behaviourCharacter.worldFromModel.rotation));
    ApplyVerticalMotion(move, input);
    move = Vec4{move.x + upAxis.x * impulseVelocity, move.y + upAxis.y * impulseVelocity,
                move.z + upAxis.z * impulseVelocity, 0.0f};
    impulseVelocity = 0.0f;
    ApplyWaterAcceleration(input, dt, move);
    ApplyGravity(proxySurface, move, dt);
    if (graphSet == kGraphSetPlayer) ApplyLedgeSlip(dt, move);
    IntegrateProxy(dt, move);
    FollowProxyHeight();
    forceRotation = 0;
}

void CharacterController::RequestKnockDown() { (void)RequestEvent(kEventIntoRagdoll); }

void CharacterController::DriveGetUp(CharacterStepInput& input) {
    if (input.knockDown || input.dead) return;
    if (pendingEvent != -1) {
        // Sent while still pending: the request path lets a pending get-up through outside "Ragdoll".
        RequestEvent(pendingEvent);
        pendingEvent = -1;
        return;
    }
    if (currentState == kStateRagdoll) {
        bool offer = true;
        if (graphSet == kGraphSetPlayer) {
            if (input.getUpRequest == 0) input.getUpRequest = 1;
        } else if (input.getUpRequest == 0) {
            offer = false;
        }
        if (offer) {
            if (!poseMatchingGenerator) return;
            if (IsRagdollSettled(input)) {
                float thresholds[2] = {};
                int32_t events[2] = {};
                int32_t pairs = 0;
                int32_t fallback = kEventIntoGetup;
                if (graphSet == kGraphSetPlayer) {
                    if (!input.powerAim) {
                        thresholds[pairs] = 1.5f;
                        events[pairs++] = input.pistolDrawn ? kEventGetupWaterCombat : kEventGetupWaterHigh;
                    }
                    if (!IsStanceToggleOff()) {
                        thresholds[pairs] = 1.0f;
                        events[pairs++] = kEventGetupGroggy;
                        fallback = kEventGetup;
                    } else {
                        fallback = kEventGetupStealth;
                    }
                } else if (graphSet == kGraphSetTerrorist) {
                    thresholds[0] = 1.5f;
                    events[0] = kEventGetupWaterHigh;
                    thresholds[1] = 1.0f;
                    events[1] = kEventIntoGetup;
                    pairs = 2;
                }
                RequestGetUpByDepth(thresholds, pairs, input, events, pairs, fallback);
            }
        }
    }
    if ((currentState == kStateGetupWaterHigh || currentState == kStateGetupWaterCombat) &&
        input.waterAbovePelvis + input.waterBelowPelvis < 0.75f)
        RequestEvent(kEventIntoRagdoll);
}

void CharacterController::DriveFallAndLanding(float dt, CharacterStepInput& input) {
    const Vec4 down{-upAxis.x, -upAxis.y, -upAxis.z, 0.0f};
    if (proxy) proxy->CheckSupport(Vec3FromVec4(down), proxySurface);
    else proxySurface = PhysSurfaceInfo{kPhysSupportUnsupported, {}, {}, -1};
    supportedNow = proxySurface.state == kPhysSupportSupported ? 1 : 0;
    input.supported = supportedNow;
    ProbeGroundBelow();
    airborneTime = supportedNow ? 0.0f : airborneTime + dt;
    const Vec3 velocity = proxy ? proxy->GetLinearVelocity() : MakeVec3(0.0f, 0.0f, 0.0f);
    const float v = velocity.x * upAxis.x + velocity.y * upAxis.y + velocity.z * upAxis.z;
    if (airborneTime > 0.0f) {
        if (v < 0.0f) {
            descentTime += dt;
            fallSpeed = -v;
        } else {
            descentTime = 0.0f;
            fallSpeed = 0.0f;
        }
        FeedFallVariables(dt);
        return;
    }
    if (currentState == kStateFall || currentState == kStateFallPistol) {
        const bool steep = proxySurface.normal.z < kCos45 && std::fabs(v) > 1.0f;
        if (!steep) {
            bool roll = false;
            if (std::fabs(input.stickUp) > 0.0f || std::fabs(input.stickRight) > 0.0f) {
                Vec4 f{input.cameraForward[0], input.cameraForward[1], 0.0f, 0.0f};
                const float fl = std::sqrt(f.x * f.x + f.y * f.y);
                f = fl > 0.0f ? Vec4{f.x / fl, f.y / fl, 0.0f, 0.0f} : Vec4{1.0f, 0.0f, 0.0f, 0.0f};
                const Vec4 r{f.y, -f.x, 0.0f, 0.0f};
                Vec4 d{input.stickUp * f.x + input.stickRight * r.x, input.stickUp * f.y + input.stickRight * r.y,
                       0.0f, 0.0f};
                const float dl = std::sqrt(Vec4Dot3(d, d));
                if (dl > 0.0f && Vec4Dot3(d, forwardAxis) / dl > kCos45) {
                    const Vec4& t = behaviourCharacter.worldFromModel.translation;
                    const Vec4 from{t.x, t.y, t.z + kLandRayRise, 0.0f};
                    const Vec4 to{from.x + kLandRayReach * forwardAxis.x, from.y + kLandRayReach * forwardAxis.y,
                                  from.z + kLandRayReach * forwardAxis.z, 0.0f};
                    CharacterControllerRayCast ray(kLandRayFilter, physicsWorld);
                    bool hit = false;
                    float fraction = 1.0f;
                    Vec4 normal{};
                    ray.castRay(from, to, hit, fraction, normal);
                    roll = !hit;
                }
            }
            const bool stealth = (behaviourFlags & kFlagStealth) != 0;
            RequestEvent(stealth ? (roll ? kEventLandRollStealth : kEventLandStealth)
                                 : (roll ? kEventLandRoll : kEventLand));
        }
    }
    descentTime = 0.0f;
    fallSpeed = 0.0f;
    FeedFallVariables(dt);
}
