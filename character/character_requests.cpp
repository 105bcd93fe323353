// The one request path of game code (checks, remaps, the proxy shape the request needs, the
// event handed to the graph at once), the proxy shape selection by request and by state, and the
// requests made by the character's physical situation: the fall, the knock-down by draining
// water, the get-up by water depth and the rest test of a ragdoll.
#include <cmath>
#include <cstdint>

#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "character/character_state_sets.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/behaviour/bhv_transform.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_world.h"

namespace {

constexpr int32_t kEventAccessZept = 15;
constexpr int32_t kEventJump = 32;
constexpr int32_t kEventOndeck = 41;
constexpr int32_t kEventClimbIdle = 207;
constexpr int32_t kEventClimbDeath = 234;
constexpr int32_t kEventFall = 237;
constexpr int32_t kEventClimbTarget2 = 554;
constexpr int32_t kEventCoverLeftDeath = 612;
constexpr int32_t kEventCoverRightDeath = 613;
// The bump another body's touch asks for, and the flinch state it leads to.
constexpr int32_t kEventCollide = 369;
constexpr int32_t kStateCollide = 428;
constexpr int32_t kGetUpEvents[] = {13, 243, 244, 245, 246, 528, 543, 544, 545};

constexpr int32_t kStateIdleGraph = 0;
constexpr int32_t kStateGroggyStagger = 346;

constexpr int32_t kFlagHanging = 0x100;
constexpr int32_t kFlagClimbDeath = 0x20000300;
constexpr int32_t kFlagSneakShape = 0x40000;
constexpr int32_t kFlagHangStill = 0x10000000;

constexpr int32_t kVarDangle = 132;

constexpr float kRagdollRestTime = 1.6f;
constexpr float kShortFall = 8.0f;
constexpr float kFitTolerance = 0.01f;
constexpr float kFallStartSpeed = 4.4f;

constexpr uint32_t kLimbRayLayer = 4;
constexpr int32_t kSideRayLayer = 17;

constexpr CharacterStateSet kFallStartStates{
    {0, 6},     {20, 24},   {26, 26},   {28, 28},   {30, 33},   {36, 39},   {42, 45},   {48, 49},
    {84, 87},   {94, 94},   {96, 103},  {107, 112}, {117, 123}, {152, 153}, {158, 158}, {204, 209},
    {333, 333}, {346, 346}, {358, 359}, {381, 383}, {436, 437}, {439, 439}, {464, 464}};
constexpr CharacterStateSet kRequestRollStates{{139, 151}};

bool IsGetUpEvent(int32_t e) { return InCharacterList(kGetUpEvents, e); }

Vec4 Sub(const Vec4& a, const Vec4& b) { return Vec4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
Vec4 AddScaledFlat(const Vec4& a, const Vec4& b, float s) {
    return Vec4{a.x + s * b.x, a.y + s * b.y, a.z + s * b.z, 0.0f};
}
// The squared speed of the ragdoll body of bone 0; -1 when it has none.
float BoneZeroSpeedSquared(const CharacterController& c) {
    const PhysRigidBody* body = c.GetRagdollBodyOfBone(0);
    if (!body) return -1.0f;
    const Vec3 v = body->GetLinearVelocity();
    return Vec3LengthSquared(v);
}

}  // namespace

// --- Behaviour requests ---

int CharacterController::RequestEvent(int32_t e) {
    if (e != kEventIntoRagdoll) {
        if ((behaviourFlags & kFlagClimbing) &&
            !((e == kEventClimbIdle && currentState == kStateClimbTarget) || e == kEventClimbTarget2))
            return 0;
        if ((behaviourFlags & kFlagRequestLock) && !(behaviourFlags & kFlagRequestLockRelease)) return 0;
        if (IsLeavingState104()) return 0;
    }
    if (IsEnteringState(kStateRagdoll)) return 0;
    // Bodies that stay in touch bump at every step: a flinch under way is not started again, or it never ends.
    if (e == kEventCollide && (currentState == kStateCollide || IsEnteringState(kStateCollide))) return 0;
    if (!CanStartAction(e)) return 0;
    if (e == kEventIntoRagdoll) {
        if (graphSet == kGraphSetPyraHead) return 0;
        // A short fall sends a character to ragdoll only while its pelvis and bone 0 lie over the map.
        if (fallDistance < kShortFall && (regionUnderPoint[0] == -1 || regionUnderPoint[1] == -1)) return 0;
    }
    if (currentState == kStateRagdoll &&
        (ragdollTime < kRagdollRestTime || !(IsGetUpEvent(e) || e == kEventGetupWaterCombat) ||
         regionUnderPoint[2] == -1))
        return 0;
    if (!CanChangeState(e)) return 0;
    if (e == kEventSneakIdle && behaviourBit30Timer > 0.0f && behaviourBit30Timer < 0.5f) e = kEventBackToIdle;

    int32_t sent = e;
    if (e == kEventIntoRagdoll) {
        const bool climbing = (behaviourFlags & kFlagClimbDeath) || currentState == kStateWaterManipulateIdle;
        if (graphSet == kGraphSetPlayer && climbing) sent = kEventClimbDeath;
        if (IsInCover()) {
            const Vec4 left = GetBoneBodyPosition(ragdollBones.limbs[RagdollBoneSet::kUpperArm][0]);
            const Vec4 right = GetBoneBodyPosition(ragdollBones.limbs[RagdollBoneSet::kUpperArm][1]);
            sent = Vec4Dot3(Sub(right, left), forwardAxis) > 0.0f ? kEventCoverRightDeath : kEventCoverLeftDeath;
        }
    } else if (IsGetUpEvent(e)) {
        if (currentState != kStateRagdoll && pendingEvent == -1) return 0;
    } else if (e != kEventOndeck && IsEventTransitionActive(e)) {
        return 0;
    }
    // A character whose set-up left it without a graph has nothing to send to.
    if (!behaviourGraph) return 0;
    if (!SwitchProxyShapeForRequest(ClassifyRequest(sent), sent)) return 0;
    if (sent == kEventJump && graphSet == kGraphSetPlayer) ProbeOverhang();
    const BhvContext context = behaviourContext ? *behaviourContext : behaviourCharacter.MakeContext(physicsWorld);
    behaviourGraph->HandleEvent(context, BhvEvent{sent, nullptr});
    UpdateCurrentState();
    return 1;
}

// --- Proxy shape selection ---

uint8_t CharacterController::IsInCoverPistolState(uint8_t* out) const {
    constexpr int32_t kStates[] = {58, 59, 66, 67, 72, 73};
    return CharacterFlag(InCharacterList(kStates, currentState), out);
}

namespace {

// The closest point of the bodies a shape change must clear. In the water a loose body (one that moves under
// its own mass: a floating boom, a drifting crate) is pushed aside by the swimmer and does not block her
// shape: held against her it would keep her out of every shape but the one she has.
class ShapeFitCollector final : public PhysCdPointCollector {
public:
    explicit ShapeFitCollector(bool passLooseBodies) : m_passLoose(passLooseBodies) {}
    void AddCdPoint(const PhysCdPoint& p) override {
        if (m_passLoose && p.body && p.body->GetMotionType() != kPhysMotionFixed &&
            p.body->GetMotionType() != kPhysMotionKeyframed)
            return;
        m_inner.AddCdPoint(p);
    }
    bool HasHit() const { return m_inner.HasHit(); }
    const PhysCdPoint& Point() const { return m_inner.Point(); }

private:
    bool m_passLoose;
    PhysClosestCdPointCollector m_inner;
};

}  // namespace

int CharacterController::TrySetProxyShape(int32_t i) {
    if (i < 0 || i >= kProxyShapeSlots || !proxyShapes[i]) return 0;
    if (proxyPhantom) {
        ShapeFitCollector collector(waterLevelClass != 0);
        proxyPhantom->SetShape(proxyShapes[i]);
        proxyPhantom->GetClosestPoints(collector);
        // The standing shape is forced in the cover pistol states even where it touches.
        if (collector.HasHit() && collector.Point().distance < kFitTolerance && (i != 0 || !IsInCoverPistolState())) {
            if (proxyShapeIndex >= 0 && proxyShapeIndex < kProxyShapeSlots && proxyShapes[proxyShapeIndex])
                proxyPhantom->SetShape(proxyShapes[proxyShapeIndex]);
            return 0;
        }
    }
    proxyShapeIndex = i;
    return 1;
}

int CharacterController::SwitchProxyShapeForRequest(int32_t t, int32_t sent) {
    const int32_t o = proxyShapeIndex;
    if (t == kProxyShapeNoChange || t == o) return 1;
    // From the falling shape anything is taken, without a fit test or the stance fix-up.
    if (o == 19) {
        if (t == 1) TakeAimedLyingShape();
        else SetProxyShape(t);
        return 1;
    }
    bool fitTest = false;
    switch (t) {
    case 0:
        if (currentState == 11 || currentState == 12 || currentState == 360 || currentState == 488) break;
        if (o == 14) {
            if (!behaviourBit30Clear) return 0;
        } else if (!(o == 6 || o == 7 || o == 15 || o == 16 || o == 21 || o == 22 || o == 23 || o == 29)) {
            fitTest = true;
        }
        break;
    case 1: case 8: case 13: case 16: case 29:
        stanceToggle = 1.0f;
        break;
    case 2: case 4: case 5: case 6: case 7: case 15: case 17: case 28:
        break;
    case 3:
        fitTest = currentState != kStateIdleGraph && currentState != kStateGroggyStagger;
        break;
    case 14:
        stanceToggle = 0.0f;
        break;
    default:  // 9-12, 18-27 and anything above 29
        fitTest = true;
        break;
    }
    if (fitTest) {
        if (!TrySetProxyShape(t)) return 0;
    } else if (t == 1) {
        TakeAimedLyingShape();
    } else {
        SetProxyShape(t);
    }
    if (o == 14 && t != 14 && !(t >= 9 && t <= 12) && sent != kEventAccessZept && sent != kEventIntoRagdoll)
        stanceToggle = 1.0f;
    return 1;
}

int CharacterController::RequestWaterEvent(int32_t e) {
    // The case of each shape 0..29; shapes from 30 on count as case 5.
    static constexpr uint8_t kCase[30] = {0, 1, 2, 3, 2, 2, 2, 2, 1, 5, 5, 5, 5, 1, 4,
                                          2, 1, 2, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 2, 1};
    const int32_t prev = proxyShapeIndex;
    const int32_t k = ClassifyRequest(e);
    if (k != kProxyShapeNoChange && k != prev) {
        bool set = true;  // else tried, and the request is dropped when it does not fit
        if (prev != 19) {
            switch (k >= 0 && k < 30 ? kCase[k] : 5) {
            case 0:
                if (currentState == 11 || currentState == 12 || currentState == 360 || currentState == 488) break;
                if (prev == 14) {
                    if (!behaviourBit30Clear) return 0;
                } else if (!(prev == 6 || prev == 7 || prev == 15 || prev == 16 || prev == 21 || prev == 22 ||
                             prev == 23 || prev == 29)) {
                    set = false;
                }
                break;
            case 1: stanceToggle = 1.0f; break;
            case 2: break;
            case 3: set = currentState == kStateIdleGraph || currentState == kStateGroggyStagger; break;
            case 4: stanceToggle = 0.0f; break;
            default: set = false; break;
            }
        }
        const int32_t shape = prev != 19 && k >= 0 && k < 30 && kCase[k] == 4 ? 14 : k;
        if (set) SetProxyShape(shape);
        else if (!TrySetProxyShape(shape)) return 0;
        if (prev == 14 && !(k >= 9 && k <= 12) && k != 14) stanceToggle = 1.0f;
    }
    if (!behaviourGraph) return 0;
    const BhvContext context = behaviourContext ? *behaviourContext : behaviourCharacter.MakeContext(physicsWorld);
    behaviourGraph->HandleEvent(context, BhvEvent{e, nullptr});
    UpdateCurrentState();
    return 1;
}

int32_t CharacterController::GetHangingProxyShape() const {
    const int32_t s = currentState;
    if (s == 229 || s == 231 || s == kStateFall || s == kStateFallPistol) return 19;
    if (s == 261 || s == 262) return 20;
    if (s != 327 && s != 328) {
        const bool manipulating =
            IsTransitionTouchingState(kStateWaterManipulateIdle) || (behaviourFlags & kFlagManipulate);
        if (manipulating && !(behaviourFlags & kFlagHangStill)) {
            const float moving = lastMoveVelocity.x * lastMoveVelocity.x + lastMoveVelocity.y * lastMoveVelocity.y;
            const bool dangle = GetVariableFloat(kVarDangle) > 0.0f;
            if (moving > 0.1f) return dangle ? 25 : 24;
            return dangle ? 27 : 26;
        }
    }
    return (behaviourFlags & kFlagSneakShape) ? 14 : 0;
}

int32_t CharacterController::GetProxyShapeForState(int32_t s) const {
    constexpr CharacterStateSet kLying{{11, 11}, {18, 18}, {34, 35}, {201, 201}, {349, 350}, {488, 488}};
    constexpr CharacterStateSet kTall{{9, 10}, {41, 41}};
    constexpr CharacterStateSet kGettingUp{{13, 17}, {342, 345}, {495, 495}, {497, 497}};
    constexpr CharacterStateSet kStance{{20, 33}, {45, 45}, {94, 94}, {120, 121}, {158, 158}, {437, 437}};
    constexpr CharacterStateSet kSneak{{48, 53}, {124, 126}, {133, 136}, {501, 502}};
    constexpr CharacterStateSet kCover{{54, 75}, {78, 85}, {90, 93}, {513, 516}};
    constexpr CharacterStateSet kBodyAxis{{394, 397}, {399, 402}, {459, 461}, {473, 482}, {484, 486}, {491, 494}};
    if (s >= 0) {
        const char* name = GetStateName(s);
        if (name && name[0] == '_') return 15;
    }
    if (behaviourFlags & kFlagHanging) return GetHangingProxyShape();
    if (s == kStateRagdoll) return 28;
    if (kTall.Has(s)) return 13;
    if (kLying.Has(s)) return 1;
    if (s == 12 || s == 360) return IsEnteringState(kStateUnderwaterIdle) ? 13 : 1;
    if (kGettingUp.Has(s)) return 17;
    if (kStance.Has(s)) return IsStanceToggleOff() ? 7 : 6;
    if (kSneak.Has(s)) return 14;
    if (kCover.Has(s)) {
        float height = 0.0f;
        return GetVariableFloat(kVarCoverHeight, height) && height >= 0.5f ? 4 : 5;
    }
    switch (s) {
    case 526: case 527: return 5;
    case 104: case 116:
        if (GetVariableFloat(kVarMoveBackwards) > 0.2f) return 23;
        if (GetVariableFloat(kVarMoveForwards) > 0.5f) return 22;
        return 21;
    case 114: case 115: return 8;
    case 139: case 143: case 147: case 148: return 9;
    case 140: case 144: case 149: return 10;
    case 141: case 145: case 150: return 11;
    case 142: case 146: case 151: return 12;
    case 229: case 231: case kStateFall: case kStateFallPistol: return 19;
    case 314: case 392: return 18;
    case 398: return graphSet == kGraphSetPlayer ? 16 : 13;
    case 509: case 510: case 511: case 512: return 4;
    default: return kBodyAxis.Has(s) ? 16 : 0;
    }
}

void CharacterController::SyncProxyShapeToState() {
    const int32_t t = GetProxyShapeForState(currentState);
    bool free = !IsInUninterruptibleTransition();
    if (t == 19) free = true;
    if ((t == 1 || t == 8 || t == 13 || t == 16 || t == 29) && free) stanceToggle = 1.0f;
    // No fit test: the state's shape is taken even where it overlaps geometry.
    if (t == 1 && t != proxyShapeIndex && free) TakeAimedLyingShape();
    else if (t != kProxyShapeNoChange && t != proxyShapeIndex && free) SetProxyShape(t);
}

// --- Fall, knock-down and get-up requests ---

uint8_t CharacterController::RequestFall(const CharacterStepInput& input, bool send, uint8_t* out) {
    if (input.supported || fallGraceSteps > 0 || fallSpeed < kFallStartSpeed || currentState == kStateFall ||
        currentState == kStateFallPistol || !kFallStartStates.Has(currentState))
        return CharacterFlag(false, out);
    if (send) RequestEvent(kEventFall);
    return CharacterFlag(true, out);
}

void CharacterController::CheckWaterKnockDown(const CharacterStepInput& input, float dt) {
    if (graphSet != kGraphSetPlayer || input.powerAim || kRequestRollStates.Has(currentState)) return;
    const float drop = lastWaterDepth - input.waterDepthImmersed;
    const bool manipulating =
        (behaviourFlags & kFlagManipulate) || IsTransitionTouchingState(kStateWaterManipulateIdle);
    const bool draining = !manipulating && lastWaterDepth > 0.0f && lastWaterDepth < 1.0f && drop > 0.0f;
    if (draining && !(behaviourFlags & kFlagSupported)) {
        waterDropTotal += drop;
        waterDropTime += dt;
    } else {
        // A drop ends when the player stands again: knocked over when it was deep and fast.
        if (draining && waterDropTotal > 0.5f && waterDropTotal / waterDropTime > 1.0f) RequestEvent(kEventIntoRagdoll);
        waterDropTotal = 0.0f;
        waterDropTime = 0.0f;
    }
    lastWaterDepth = input.waterDepthImmersed;
}

void CharacterController::RequestGetUpByDepth(const float* thresholds, int32_t thresholdCount,
                                              const CharacterStepInput& input, const int32_t* events,
                                              int32_t eventCount, int32_t defaultEvent) {
    if (input.getUpRequest == 0) return;
    if (thresholds && events && thresholdCount == eventCount && thresholdCount >= 1) {
        for (int32_t i = 0; i < thresholdCount; ++i) {
            if (input.waterDepthImmersed > thresholds[i] && input.waterAboveHead >= 0.1f) {
                RequestEvent(events[i]);
                pendingEvent = events[i];
                return;
            }
        }
    }
    if (defaultEvent >= 0) {
        RequestEvent(defaultEvent);
        pendingEvent = defaultEvent;
    }
}

uint8_t CharacterController::IsRagdollSettled(const CharacterStepInput& input, uint8_t* out) const {
    if (ragdollTime < kRagdollRestTime) return CharacterFlag(false, out);
    const float speed2 = BoneZeroSpeedSquared(*this);
    if (input.waterAbovePelvis > 0.0f && input.submergedBones != 0)
        return CharacterFlag(speed2 >= 0.0f && speed2 < 9.0f, out);
    if (speed2 < 0.0f || speed2 >= 0.5625f) return CharacterFlag(false, out);
    const int16_t* hands = ragdollBones.limbs[RagdollBoneSet::kHand];
    const int16_t* thighs = ragdollBones.limbs[RagdollBoneSet::kThigh];
    const int32_t probed[] = {hands[0], hands[1], thighs[0], thighs[1]};
    int32_t unsupported = 0;
    for (int32_t bone : probed)
        if (!HasLimbSupport(bone)) ++unsupported;
    return CharacterFlag(unsupported < 2 || ragdollTime > 5.0f, out);
}

bool CharacterController::HasLimbSupport(int32_t bone) const {
    bool hasBody = false;
    const Vec4 p = GetBoneBodyPosition(bone, &hasBody);
    if (bone < 0 || !hasBody) return false;
    float fraction = 0.0f;
    Vec4 normal{};
    if (CastRayWithLayer(int32_t(kLimbRayLayer), AddScaledFlat(p, upAxis, 0.5f), AddScaledFlat(p, upAxis, -0.5f), fraction,
                         normal))
        return true;
    const BhvCharacterSetup* setup = behaviourCharacter.Setup();
    const Vec4 forwardMS = setup ? setup->ModelForwardMS() : Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    const Vec3 f3 =
        BhvQuatRotate(behaviourCharacter.worldFromModel.rotation, MakeVec3(forwardMS.x, forwardMS.y, forwardMS.z));
    const Vec4 q{p.x + f3.x, p.y + f3.y, p.z + f3.z, 0.0f};
    if (CastRayWithLayer(kSideRayLayer, AddScaledFlat(q, upAxis, 0.5f), AddScaledFlat(q, upAxis, -0.5f), fraction, normal))
        return true;
    const int16_t* hands = ragdollBones.limbs[RagdollBoneSet::kHand];
    if (bone != hands[0] && bone != hands[1]) return false;
    Vec4 d = Sub(p, GetBoneBodyPosition(pelvisBone));
    d.z = 0.0f;
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    if (length > 0.0f) d = Vec4{d.x / length, d.y / length, 0.0f, 0.0f};
    return CastRayWithLayer(kSideRayLayer, AddScaledFlat(p, d, -0.5f), AddScaledFlat(p, d, 0.5f), fraction, normal);
}
