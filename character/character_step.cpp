// One behaviour step of a character: its step input turned into graph variables, one graph
// update, the graph's events drained, the facial mode and the current global state derived from
// the machines; then the motion step that turns the root motion into a move, lets the vertical
// part follow the proxy's fall, adds water and gravity, integrates the proxy and pulls the body
// after it.
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/core/console_handler.h"
#include "character/anim_state_events.h"
#include "character/behaviour_numbers.h"
#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "character/character_placement.h"
#include "character/character_state_sets.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_scratch.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/behaviour/bhv_transform.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_proxy.h"
#include "platform/physics/phys_world.h"

namespace {

KSLConsoleFloat g_RunFacialTest("qenta.runfacialtest", 0.0f);

// Variable ids written by the input feed.
constexpr int32_t kVarStickUp = 62;
constexpr int32_t kVarStickRight = 63;
constexpr int32_t kVarBehaviorInfoFlagsLocked2 = 67;
constexpr int32_t kVarCameraX = 69;  // then Y, Z
constexpr int32_t kVarBoneSubmergedFlags = 72;
constexpr int32_t kVarWaterAccelX = 73;  // then Y, Z
constexpr int32_t kVarWaterAbovePelvis = 76;
constexpr int32_t kVarWaterBelowPelvis = 77;
constexpr int32_t kVarWaterAboveHead = 78;
constexpr int32_t kVarRumbleLow = 79;  // then high, duration
constexpr int32_t kVarWaterDepthImmersed = 85;
constexpr int32_t kVarCurrentState = 86;
constexpr int32_t kVarPreviousState = 87;
constexpr int32_t kVarMoExVelX = 89;  // then Y, Z
constexpr int32_t kVarClimbTimer = 101;
constexpr int32_t kVarCharControlPtr = 175;

constexpr int32_t kFlagWater = 0x04 | 0x08 | 0x40;
constexpr int32_t kFlagsCarried = 0x10000 | 0x4000 | 0x8000;
constexpr int32_t kFlagPistolDrawn = 0x80000;
constexpr int32_t kFlagBit21 = 0x200000;
constexpr int32_t kFlagCoverSurface = 0x08000000;
constexpr int32_t kFlagBit30 = 0x40000000;
constexpr int32_t kInfoFlagManipulate = 0x04;

constexpr int32_t kStateClimbIdle = 214;
constexpr int32_t kStateClimbIdlePistol = 219;
constexpr int32_t kFacialModeHeld = 54;
constexpr int32_t kFacialModeTest = 10;
constexpr int32_t kEventDrainLimit = 1024;

constexpr float kGravity = -9.81f;
constexpr float kDescentLimit = 4.4f;
constexpr float kWaterAccelerationLimit = 35.0f;
constexpr float kDriftLimit = 0.05f;
constexpr float kHeightGain = 0.4f;
constexpr float kHeightBand = 5.0f;
constexpr float kLedgeProbeDepth = 0.3f;
constexpr float kUnstickStep = 0.45f;
constexpr float kFloorCosine = 0.7071068f;

constexpr int32_t kGrabOrFallStates[] = {241, 243, 319, 320, 321, 322, 334, 339};
constexpr int32_t kLedgeSlipStates[] = {0, 48, 107, 346, 436, 437};

// Facial modes by state; any other state gives mode 1.
constexpr CharacterStateSet kFacialMode2{{7, 7}, {38, 38}, {41, 43}, {46, 47}};
constexpr CharacterStateSet kFacialMode0{{40, 40},   {45, 45},   {54, 81},   {92, 95},   {104, 104}, {106, 107},
                                         {114, 114}, {116, 123}, {143, 146}, {158, 158}, {333, 335}, {337, 341}};

int32_t FacialModeOfState(int32_t s) {
    if (kFacialMode2.Has(s)) return 2;
    if (s == 11) return 7;
    if (s == 12 || s == 201 || s == 360) return 8;
    if (s == 34) return 6;
    if (s == 35 || s == 460) return 9;
    if (kFacialMode0.Has(s)) return 0;
    return 1;
}

Vec4 V4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }
// a + s b; w of a is kept.
Vec4 AddScaled(const Vec4& a, const Vec4& b, float s) { return Vec4{a.x + s * b.x, a.y + s * b.y, a.z + s * b.z, a.w}; }
Vec4 Scaled(const Vec4& a, float s) { return Vec4{a.x * s, a.y * s, a.z * s, a.w}; }
bool Finite3(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// v shortened to at most limit (w kept).
void ClampTo(Vec4& v, float limit) {
    const float l2 = Vec4Dot3(v, v);
    if (l2 > limit * limit) v = Scaled(v, limit / std::sqrt(l2));
}
// The part of v perpendicular to unit axis u.
Vec4 Perpendicular(const Vec4& v, const Vec4& u) { return AddScaled(v, u, -Vec4Dot3(v, u)); }

bool IsAnimStateEvent(int32_t id) { return id >= kAnimStateEventFirst && id < kAnimStateEventFirst + kAnimStateEventCount; }

BhvContext ContextOf(CharacterController& c) {
    return c.behaviourContext ? *c.behaviourContext : c.behaviourCharacter.MakeContext(c.physicsWorld);
}

// The ragdoll leads the body (powered or free); a ragdoll under rigid-body controls follows the
// animation and the proxy moves on.
bool RagdollLeads(const CharacterController& c) {
    const BhvRagdollDriver* d = c.behaviourCharacter.ragdollDriver;
    return d && (d->GetMode() == BhvRagdollDriver::kModePowered || d->GetMode() == BhvRagdollDriver::kModeFree);
}

// Global state (k, current state) of the first machine nested in the state's generator, searched
// from the last found back to the first, that is active and is active machine k; -1 when none
// maps.
int32_t NestedMachineState(const CharacterController& c, const BhvStateMachine& m, int32_t stateId) {
    const BhvStateMachine::StateInfo* state = m.FindStateById(stateId);
    if (!state || !state->generator) return -1;
    thread_local std::vector<BhvStateMachine*> nested;
    nested.clear();
    BhvGraph::CollectNodesOfClass(state->generator.Get(), nested);
    for (auto n = nested.rbegin(); n != nested.rend(); ++n) {
        if (!(*n)->IsActive()) continue;
        for (int32_t k = 0; k < c.StateMachineCount(); ++k)
            if (c.StateMachineAt(k) == *n) return c.FindGlobalState(k, (*n)->CurrentStateId());
    }
    return -1;
}

void SendFacialMode(FacialBehaviour& face, int32_t mode) { SendBehaviourEventOnce(face, mode, nullptr); }

}  // namespace

// --- Behaviour inputs ---

void CharacterController::FeedBehaviourInputs(const CharacterStepInput& input) {
    stepStick[0] = input.stickUp;
    stepStick[1] = input.stickRight;
    stepStick[2] = input.verticalStick;
    stepStick[3] = input.lateralStick;
    stepCameraForward = Vec4{input.cameraForward[0], input.cameraForward[1], input.cameraForward[2], 0.0f};
    stepCameraPosition = Vec4{input.cameraPosition[0], input.cameraPosition[1], input.cameraPosition[2], 0.0f};
    if (graphSet != kGraphSetPlayer) return;

    if (behaviourFlags & kFlagWater) {
        waterLevelClass = input.waterAbovePelvis >= 2.0f ? 2 : input.waterAbovePelvis >= 0.0f ? 1 : 0;
        turnAngle = 0.0f;
    } else if (!IsSwimming()) {
        // Out of every swimming state she is on land: a class kept from the swim would hold her fall to one step's
        // gravity (the motion step drops the proxy's fall at class 2) and skip the treading's own depth choice.
        waterLevelClass = 0;
    }
    // The controller's address goes whole into the graph's pointer variable.
    if (behaviourGraph)
        if (const int32_t i = behaviourGraph->VariableIndexOfId(kVarCharControlPtr); i >= 0)
            behaviourGraph->SetVariablePointer(i, this);
    SetVariableFloat(kVarStickUp, input.stickUp);
    SetVariableFloat(kVarStickRight, input.stickRight);
    for (int32_t a = 0; a < 3; ++a) SetVariableFloat(kVarCameraX + a, input.cameraForward[a]);
    SetVariableFloat(kVarWaterAccelX, waterAcceleration.x);
    SetVariableFloat(kVarWaterAccelX + 1, waterAcceleration.y);
    SetVariableFloat(kVarWaterAccelX + 2, waterAcceleration.z);
    SetVariableFloat(kVarWaterAbovePelvis, input.waterAbovePelvis);
    SetVariableFloat(kVarWaterBelowPelvis, input.waterBelowPelvis);
    SetVariableFloat(kVarWaterAboveHead, input.waterAboveHead);
    SetVariableFloat(kVarWaterDepthImmersed, input.waterDepthImmersed);
    if (eventPhase == 0) FeedButtonFlags(input);

    SetVariableWord(kVarBehaviorFlags, 0);
    SetVariableWord(kVarBehaviorFlagsLocked, 0);
    SetVariableWord(kVarBehaviorInfoFlags2, 0);
    SetVariableWord(kVarBehaviorInfoFlagsLocked2, 0);
    int32_t flags = 0;
    // Three bits of the previous step survive the clearing, except while idling on a climb.
    if (currentState != kStateClimbIdle && currentState != kStateClimbIdlePistol) flags |= behaviourFlags & kFlagsCarried;

    SetVariableWord(kVarBoneSubmergedFlags, int32_t(input.submergedBones));
    for (int32_t r = 0; r < 3; ++r) SetVariableFloat(kVarRumbleLow + r, 0.0f);
    if (supportedNow) flags |= kFlagSupported;
    SetVariableWord(kVarBehaviorFlags, flags);
    if (coverBlock.senseResults[1].surface) SetBehaviourFlag27();

    SetVariableWord(kVarCurrentState, currentState);
    SetVariableWord(kVarPreviousState, previousState);
    SetVariableFloat(kVarMoExVelX, lastMoveVelocity.x);
    SetVariableFloat(kVarMoExVelX + 1, lastMoveVelocity.y);
    SetVariableFloat(kVarMoExVelX + 2, lastMoveVelocity.z);

    int32_t word = 0;
    GetVariableWord(kVarBehaviorFlags, word);
    if (IsSneaking() || stanceToggle == 0.0f) word |= kFlagStealth;
    SetVariableFloat(kVarClimbTimer, GetVariableFloat(kVarClimbTimer) + input.stepTime);
    if (input.behaviourBit21) word |= kFlagBit21;
    if (input.behaviourBit30) word |= kFlagBit30;
    if (input.pistolDrawn) word |= kFlagPistolDrawn;
    SetVariableWord(kVarBehaviorFlags, word);
}

void CharacterController::SetBehaviourFlag27() {
    int32_t word = 0;
    if (GetVariableWord(kVarBehaviorFlags, word)) SetVariableWord(kVarBehaviorFlags, word | kFlagCoverSurface);
}

void CharacterController::FeedButtonFlags(const CharacterStepInput& input) {
    uint32_t mask = 0;
    // Byte 0 never counts; byte k maps through row k - 1.
    for (int32_t k = 1; k < 16; ++k) {
        const int32_t i = k - 1;
        switch (input.buttons[k]) {
            case 1: mask |= ButtonBitsOnValue1[i]; break;
            case 2: mask |= ButtonBitsOnValue2[i]; break;
            case 3:
                if (i == 0) mask |= 0x08;
                break;
            default: break;
        }
    }
    SetVariableWord(kVarButtonFlags, int32_t(mask));
}

// --- Graph stepping and events ---

void CharacterController::UpdateBehaviourGraph(float dt) {
    if (!behaviourGraph) return;
    const BhvCharacterSetup* setup = behaviourCharacter.Setup();
    const int32_t bones = setup && setup->animationSkeleton ? setup->animationSkeleton->BoneCount() : 0;
    if (generatorOutput) {
        generatorOutput->ClearForStep();
    } else {
        const BhvRagdollInstance* ragdoll =
            behaviourCharacter.ragdollDriver ? behaviourCharacter.ragdollDriver->GetRagdoll() : nullptr;
        // The character's extra bone list is not kept yet: no extra bone tracks.
        generatorOutput = std::make_unique<BhvGeneratorOutput>(bones, ragdoll ? ragdoll->BoneCount() : 0,
                                                               behaviourGraph->GraphTrackCount(), 0, 17, 0);
    }
    BhvScratch& scratch = BhvScratch::ForThread();
    BhvQsTransform* pose = scratch.AllocatePose(bones);
    behaviourGraph->Update(ContextOf(*this), dt);
    scratch.Release(pose);
}

void CharacterController::ProcessBehaviourEvents() {
    BhvEventQueue& queue = behaviourCharacter.eventQueue;
    BhvEvent event{};
    // Events the graph raises while handling others are drained too, but a graph whose events
    // keep raising each other stops after a bounded batch; the step empties the queue at its end.
    int32_t budget = kEventDrainLimit;
    while (budget-- > 0 && queue.Count() > 0 && queue.Dequeue(event)) {
        const int32_t id = behaviourGraph ? behaviourGraph->EventInternalToId(event.id) : -1;
        if (IsAnimStateEvent(id)) {
            OnAnimStateEvent(this, id);
            continue;
        }
        if (behaviourGraph) behaviourGraph->HandleEvent(ContextOf(*this), BhvEvent{id, event.payload});
        const int32_t shape = ClassifyRequest(id);
        if (shape == kProxyShapeNoChange || shape == proxyShapeIndex) continue;
        if (shape == 1) {
            TakeAimedLyingShape();
        } else if (shape >= 0 && shape < kProxyShapeSlots && proxyShapes[shape]) {
            if (proxyPhantom) proxyPhantom->SetShape(proxyShapes[shape]);
            proxyShapeIndex = shape;
        }
    }
    ReadBackBehaviourFlags();
}

void CharacterController::UpdateCurrentState() {
    if ((stepBehaviourInfoFlags & kInfoFlagManipulate) && IsEnteringState(kStateWaterManipulateIdle)) {
        SetCurrentState(kStateWaterManipulateIdle);
        return;
    }
    for (int32_t j = 0; j < StateMachineCount(); ++j) {
        const BhvStateMachine* m = StateMachineAt(j);
        if (!m || !m->IsActive()) continue;
        int32_t chosen = m->CurrentStateId();
        const BhvTransitionInfo* t =
            m->ActiveTransitions().empty() ? nullptr : m->ResolveTransition(m->ActiveTransitions().back(), behaviourGraph);
        if (t) {
            const int32_t source = m->ActiveTransitions().back().fromStateId;
            const int32_t from = FindGlobalState(j, source);
            const int32_t to = FindGlobalState(j, t->toStateId);
            bool search = false;  // ask the machines nested in state `searched`
            int32_t searched = 0;
            if (from == to || (from >= 0 && to >= 0)) {
                // the machine's current state
            } else if (!(t->flags & BhvTransitionInfo::kFlagCarried)) {
                if (to < 0) {
                    search = true;
                    searched = from < 0 ? source : t->toStateId;
                } else {
                    chosen = t->toStateId;
                }
            } else if (from < 0) {
                search = true;
                searched = source;
            }
            if (search) {
                if (const int32_t g = NestedMachineState(*this, *m, searched); g >= 0) {
                    SetCurrentState(g);
                    return;
                }
                chosen = searched;
            }
        }
        if (const int32_t g = FindGlobalState(j, chosen); g >= 0) {
            SetCurrentState(g);
            return;
        }
    }
    SetCurrentState(-1);
}

void CharacterController::UpdateFacialMode() {
    if (g_RunFacialTest.value != 0.0f) {
        SendFacialMode(facialBehaviour, kFacialModeTest);
        facialMode = kFacialModeTest;
        return;
    }
    if (eventPhase != 0) {
        facialMode = -1;
        return;
    }
    if (facialMode == kFacialModeHeld || currentState == previousState) return;
    const int32_t mode = FacialModeOfState(currentState);
    if (mode == facialMode) return;
    SendFacialMode(facialBehaviour, mode);
    facialMode = mode;
}

// --- Motion step ---

bool CharacterController::IsWaterManipulating() const {
    return IsEnteringState(kStateWaterManipulateIdle) || IsLeavingState104() || (behaviourFlags & kFlagManipulate);
}

void CharacterController::ComputeMoveVelocity(float dt, const BhvQsTransform& motion, Vec4& move,
                                              CharacterStepInput& input) {
    const Vec3 t = BhvQuatRotate(behaviourCharacter.worldFromModel.rotation, Vec3FromVec4(motion.translation));
    move = dt > 0.0f ? Vec4{t.x / dt, t.y / dt, t.z / dt, move.w} : Vec4{0.0f, 0.0f, 0.0f, move.w};
    if (graphSet == kGraphSetPlayer) {
        switch (currentState) {
            case 1:  // "Walk_Graph" slows with the water above the pelvis, with no lower limit
                if (input.waterAbovePelvis > 0.0f) move = Scaled(move, 1.0f - input.waterAbovePelvis * 1.1904762f);
                break;
            case 2:
            case 127:
            case 128: move = Scaled(move, GetVariableFloat(kVarJogSpeed) * 1.1111112f); break;
            case 26: move = Scaled(move, GetVariableFloat(kVarSpeed) * 1.5f); break;
            case 356: move = Scaled(move, GetVariableFloat(kVarJogSpeed) * wadeSprintFactor); break;
            default: break;
        }
    }
    MoveWithWaterManipulation(move, input, dt);
    DampClimbExitMotion(move);
    BlockSurfaceRise(input, move);
    AddDeviceRise(input, move);
    if (IsSwimming() && move.z > 0.0f) {
        const int32_t spine = ragdollBones.spineCount > 0 ? ragdollBones.spine[0] : -1;
        const bool submerged = spine >= 0 && spine < 32 && (input.submergedBones >> spine) & 1u;
        if (!submerged) move.z = 0.0f;
    }
    LimitLeapMove(move);
    KeepVerticalMoveAfterDive(move);
    AdjustSurfaceMotion(input, move);
    if (!Finite3(move)) move = Vec4{0.0f, 0.0f, 0.0f, move.w};
    lastMoveVelocity = move;
}

void CharacterController::ApplyVerticalMotion(Vec4& move, const CharacterStepInput& input) {
    const int32_t s = currentState;
    if (s == 34 || s == 9) return;
    const bool manipulationState = s == kStateWaterManipulateIdle || s == kStateWaterManipulateTarget;
    if (manipulationState && manipulationFlag) return;
    if (!proxy) return;
    const bool jumping = s == 314 || s == 392;
    const bool grabOrFall = InCharacterList(kGrabOrFallStates, s);
    const Vec4 velocity = V4(proxy->GetLinearVelocity());
    if (IsWaterManipulating() || IsRagdolling() || (!input.supported && grabOrFall)) {
        const Vec4 old = move;
        move = Vec4{velocity.x, velocity.y, velocity.z, old.w};
        if (grabOrFall) {
            if (velocity.z > old.z) move.z = old.z;
            if (input.submergedBones) ClampLength(move);
        }
        return;
    }
    if (jumping) return;
    if (manipulationState) {
        if (input.pistolDrawn && input.aimMode == 2) return;
    } else if (s != kStateFall && waterLevelClass == 2) {
        return;
    }
    if (proxyLayer == 20 && eventPhase == 2) return;
    float v = Vec4Dot3(velocity, upAxis);
    if (IsSwimming() && verticalVelocityDelta < 0.0f) v -= verticalVelocityDelta;
    v = std::fmin(v, 0.0f);
    if (fallGraceSteps != 0 && v > -std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y)) v = 2.0f * v;
    v = std::fmax(v, -kDescentLimit);
    if (supportedNow) v = 0.0f;
    move = AddScaled(move, upAxis, v);
}

void CharacterController::ApplyWaterAcceleration(const CharacterStepInput& input, float dt, Vec4& move) {
    UnstickDuringGetUp(input);
    ClampTo(waterAcceleration, kWaterAccelerationLimit);
    if (IsWaterManipulating()) return;
    const Vec4& a = waterAcceleration;
    if (dt >= kStep) {
        move = AddScaled(move, a, dt);
    } else {
        move.x += a.x / 30.0f;
        move.y += a.y / 30.0f;
        move.z += a.z * (dt + 0.2f * (kStep - dt));
    }
}

void CharacterController::UnstickDuringGetUp(const CharacterStepInput& input) {
    if (!proxy) return;
    const Vec4 at = V4(proxy->GetPosition());
    if (RagdollLeads(*this) || currentState == kStateRagdoll) {
        lastFreePosition = at;
        return;
    }
    if (!IsInFixedStateList(true, true, true)) {
        lastFreePosition = Vec4{};
        return;
    }
    waterAcceleration.z = std::fmin(waterAcceleration.z, 9.0f);
    PhysFirstCdBodyPairCollector penetrations;
    if (proxyPhantom) proxyPhantom->GetPenetrations(penetrations);
    if (!penetrations.HasHit()) {
        lastFreePosition = at;
        PushDownFromCeiling(input);
        return;
    }
    if (Vec4Dot3(lastFreePosition, lastFreePosition) > 0.01f) {
        static constexpr float kDiagonal = 0.7071068f;
        static constexpr float kDirections[8][2] = {{0, 1},  {kDiagonal, kDiagonal},   {1, 0},  {kDiagonal, -kDiagonal},
                                                    {0, -1}, {-kDiagonal, -kDiagonal}, {-1, 0}, {-kDiagonal, kDiagonal}};
        const Vec4 from{lastFreePosition.x, lastFreePosition.y, lastFreePosition.z + 0.25f, 0.0f};
        Vec4 sum{};
        for (const auto& d : kDirections) {
            CharacterControllerRayCast caster(4, physicsWorld);
            bool hit = false;
            float fraction = 1.0f;
            Vec4 normal{};
            caster.castRay(from, Vec4{from.x + d[0], from.y + d[1], from.z, 0.0f}, hit, fraction, normal);
            if (!hit) sum = Vec4{sum.x + d[0], sum.y + d[1], 0.0f, 0.0f};
        }
        const float length = std::sqrt(Vec4Dot3(sum, sum));
        if (length > 0.1f) {
            const Vec4 target = AddScaled(lastFreePosition, sum, kUnstickStep / length);
            const float dx = target.x - at.x, dy = target.y - at.y;
            const float distance = std::sqrt(dx * dx + dy * dy);
            if (distance > 0.1f && distance < 2.0f) proxy->SetPosition(Vec3FromVec4(target));
        }
    }
    waterAcceleration.z = std::fmin(waterAcceleration.z, 5.0f);
    waterAcceleration.x = 0.0f;
    waterAcceleration.y = 0.0f;
    PushDownFromCeiling(input);
}

void CharacterController::ApplyGravity(const PhysSurfaceInfo& surface, Vec4& move, float dt) const {
    if (surface.state == kPhysSupportSupported && !IsSwimming()) return;
    if (!IsMovementLocked()) move.z += kGravity * dt;
}

void CharacterController::ApplyLedgeSlip(float dt, Vec4& move) const {
    if (graphSet != kGraphSetPlayer || proxySurface.state != kPhysSupportSupported) return;
    if (!InCharacterList(kLedgeSlipStates, currentState)) return;
    characterRaycastInterface* caster = physicsWorld ? SharedCharacterRaycastInterface(physicsWorld) : nullptr;
    int32_t hits = 0;
    for (int32_t side = 0; side < 2; ++side) {
        bool hasBody = false;
        const Vec4 foot = GetBoneBodyPosition(ragdollBones.limbs[RagdollBoneSet::kFoot][side], &hasBody);
        float fraction = 1.0f;
        Vec4 normal{};
        if (caster && hasBody &&
            caster->castRay(foot, Vec4{foot.x, foot.y, foot.z - kLedgeProbeDepth, 0.0f}, fraction, normal))
            hits |= 1 << side;
    }
    if (hits == 3 || IsMovementLocked()) return;
    // One foot over ground: pushed toward the other, unsupported side.
    const float side = hits == 1 ? 1.0f : hits == 2 ? -1.0f : 0.0f;
    move.x += dt * side * rightAxis.x;
    move.y += dt * side * rightAxis.y;
    move.z += dt * kGravity;
}

void CharacterController::IntegrateProxy(float dt, const Vec4& move) {
    if (!proxy) return;
    BhvQsTransform& wfm = behaviourCharacter.worldFromModel;
    if (IsWaterManipulating()) {
        PushAsideBodies(dt, move);
        proxy->SetPosition(Vec3FromVec4(wfm.translation));
        proxy->SetLinearVelocity(MakeVec3(0.0f, 0.0f, 0.0f));
        return;
    }
    if (RagdollLeads(*this) || currentState == kStateRagdoll) {
        bool hasBody = false;
        const Vec4 pelvis = GetBoneBodyPosition(pelvisBone, &hasBody);
        if (hasBody) proxy->SetPosition(Vec3FromVec4(pelvis));
        proxy->SetLinearVelocity(MakeVec3(0.0f, 0.0f, 0.0f));
        return;
    }
    SwapProxyLayer(2, 30);
    if (dt <= 0.0f) return;
    const Vec4 velocity = AddScaled(move, driftCorrection, 1.0f / dt);
    proxy->SetLinearVelocity(Vec3FromVec4(velocity));
    if (teleportPending) {
        proxy->SetPosition(MakeVec3(teleportPosition.x, teleportPosition.y, teleportPosition.z));
        wfm.rotation = BhvQuatFromAxisAngle(Vec3FromVec4(upAxis), teleportHeading);
        teleportPending = 0;
    }
    const Vec4 before = V4(proxy->GetPosition());
    Vec4 planned = AddScaled(before, velocity, dt);
    const float verticalBefore = Vec4Dot3(velocity, upAxis);
    const Vec3 gravity = physicsWorld ? physicsWorld->GetGravity() : MakeVec3(0.0f, 0.0f, kGravity);
    PhysAllCdPointCollector startPoints, castPoints;
    proxy->Integrate(PhysStepInfo{0.0f, dt, dt, 1.0f / dt}, gravity, startPoints, castPoints);
    Vec4 p = V4(proxy->GetPosition());
    if (graphSet == kGraphSetChiefQuillfort) {
        // This character moves only vertically through the proxy.
        p.x = planned.x = wfm.translation.x;
        p.y = planned.y = wfm.translation.y;
        proxy->SetPosition(Vec3FromVec4(p));
    }
    const float verticalAfter = Vec4Dot3(V4(proxy->GetLinearVelocity()), upAxis);
    verticalVelocityDelta = verticalAfter != verticalBefore ? verticalAfter - verticalBefore : 0.0f;

    extraVelocity = Vec4{};
    if (castPoints.HasHit() && supportedNow) {
        castPoints.SortByDistance();
        thread_local std::vector<PhysProxyContact> contacts;
        contacts.clear();
        for (int32_t i = 0; i < castPoints.Count(); ++i) {
            const PhysCdPoint& q = castPoints.At(i);
            contacts.push_back(PhysProxyContact{q.position, q.normal, q.distance,
                                                {{nullptr, proxyPhantom, -1}, {q.body, nullptr, q.shapeKey}}});
        }
        TestSqueeze(contacts.data(), int32_t(contacts.size()));
        const float g = std::sqrt(Vec3Dot(gravity, gravity));
        const Vec3 down = g > 0.0f ? Vec3Scale(gravity, 1.0f / g) : MakeVec3(0.0f, 0.0f, -1.0f);
        for (const PhysProxyContact& c : contacts) {
            if (Vec3Dot(c.normal, down) > -kFloorCosine) continue;
            PhysRigidBody* body = c.sides[1].body;
            if (body && body->GetMotionType() == kPhysMotionKeyframed && KeyframedFloorHook)
                KeyframedFloorHook(body, c, extraVelocity);
            break;
        }
        extraVelocity.w = 1.0f;
    }

    const Vec4 drift = Perpendicular(planned, upAxis);
    const Vec4 reached = Perpendicular(p, upAxis);
    const Vec4 missed{drift.x - reached.x, drift.y - reached.y, drift.z - reached.z, 0.0f};
    if (Finite3(drift) && Finite3(reached)) driftCorrection = missed;
    if (Vec4Dot3(lastMoveVelocity, lastMoveVelocity) < 0.01f) {
        driftCorrection = Vec4{};
    } else {
        const Vec4 n = Scaled(lastMoveVelocity, 1.0f / std::sqrt(Vec4Dot3(lastMoveVelocity, lastMoveVelocity)));
        // Scaled by its own component along the move, not projected onto it.
        driftCorrection = Scaled(driftCorrection, Vec4Dot3(n, driftCorrection));
        driftCorrection.w = 0.0f;
        ClampTo(driftCorrection, kDriftLimit);
    }
}

void CharacterController::FollowProxyHeight() {
    if (proxy && !IsWaterManipulating() && !RagdollLeads(*this) && currentState != kStateRagdoll) {
        BhvQsTransform& wfm = behaviourCharacter.worldFromModel;
        Vec4 d = AddScaled(V4(proxy->GetPosition()), upAxis, footIkErrorSum);
        d = Vec4{d.x + driftCorrection.x, d.y + driftCorrection.y, d.z + driftCorrection.z, 0.0f};
        const float h = Vec4Dot3(d, upAxis);
        const float c = Vec4Dot3(wfm.translation, upAxis);
        float next = c + (h - c) * kHeightGain;
        if (next - h > kHeightBand) next = h + kHeightBand;
        if (next - h < -kHeightBand) next = h - kHeightBand;
        if (Finite3(d) && Finite3(upAxis) && std::isfinite(h) && std::isfinite(next)) {
            const Vec4 t = AddScaled(AddScaled(d, upAxis, -h), upAxis, next);
            wfm.translation = Vec4{t.x, t.y, t.z, wfm.translation.w};
        }
    }
    SettleAfterGetUp();
}
