// Water manipulation: the body the player holds with a water power (its binding, the flags
// published on it, the arm ranges), the strength that follows the aim, the arm-pose checks that
// cancel an impossible hold, and the move of states 104 and 116: the stick steers a smoothed
// velocity that pushes the ragdoll's hands and forearms, turns the character, lets it rise or sink
// and keeps it at arm's length of the body.
//
// Threads: inside the physics step under the physics world lock as writer.
#include <algorithm>
#include <cmath>

#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"

namespace {

constexpr int32_t kStateIdle = 104;    // "Water_Manipulate_Idle"
constexpr int32_t kStateTarget = 116;  // "Water_Manipulate_Target"

constexpr uint32_t kKeyHeld = 147;
constexpr uint32_t kKeySteering = 148;
constexpr uint32_t kKeyFlagA = 149;
constexpr uint32_t kKeyFlagB = 150;
constexpr uint32_t kKeyPistol = 151;
constexpr uint32_t kKeyRelease = 152;
constexpr uint32_t kKeyStrongHold = 153;
constexpr uint32_t kKeyFirstValue = 155;
constexpr uint32_t kKeyController = 156;
constexpr uint32_t kKeySecondValue = 158;

constexpr uint32_t kButtonSink = 0x400;
constexpr uint32_t kButtonRise = 0x800;
constexpr uint32_t kButtonRelease = 0x1000;
constexpr uint32_t kButtonsBlocking = 0x8000 | 0x10000 | 0x20000 | 0x40000;
constexpr uint32_t kButtonsEndRelease = 0x8000 | 0x20000;

constexpr float kStrengthIdle = 0.5f;
constexpr float kStrengthMin = 0.1f;
constexpr float kStrengthMax = 1.25f;
constexpr float kStrengthRate = 0.05f;  // per 1/30 s step
constexpr float kStrongHoldTime = 0.3f;
constexpr float kMisalignCancelTime = 0.1f;

float Dot(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec4 Add(const Vec4& a, const Vec4& b) { return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
Vec4 Sub(const Vec4& a, const Vec4& b) { return Vec4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
Vec4 Scale(const Vec4& a, float s) { return Vec4{a.x * s, a.y * s, a.z * s, 0.0f}; }
Vec4 Flat(const Vec4& a) { return Vec4{a.x, a.y, 0.0f, 0.0f}; }
float Length(const Vec4& a) { return std::sqrt(Dot(a, a)); }
Vec4 Normalised(const Vec4& a) {
    const float l = Length(a);
    return l > 0.0f ? Scale(a, 1.0f / l) : Vec4{};
}
Vec4 FromVec3(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }

// The image of a unit axis (1 x, 2 y) under the rotation quaternion (x, y, z, w).
Vec4 Column(const Vec4& q, int axis) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    if (axis == 1) return Vec4{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0.0f};
    return Vec4{2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0.0f};
}

Vec4 Rotate(const Vec4& q, const Vec4& v) {
    // v + 2w (u x v) + 2 u x (u x v), u the vector part.
    const Vec4 u{q.x, q.y, q.z, 0.0f};
    const Vec4 t{2 * (u.y * v.z - u.z * v.y), 2 * (u.z * v.x - u.x * v.z), 2 * (u.x * v.y - u.y * v.x), 0.0f};
    const Vec4 c{u.y * t.z - u.z * t.y, u.z * t.x - u.x * t.z, u.x * t.y - u.y * t.x, 0.0f};
    return Vec4{v.x + q.w * t.x + c.x, v.y + q.w * t.y + c.y, v.z + q.w * t.z + c.z, 0.0f};
}

Vec4 ToBodyFrame(const PhysRigidBody& body, const Vec4& world) {
    const Vec4 q = body.GetRotation();
    return Rotate(Vec4{-q.x, -q.y, -q.z, q.w}, Sub(world, FromVec3(body.GetPosition())));
}

Vec4 ToWorld(const PhysRigidBody& body, const Vec4& local) {
    return Add(Rotate(body.GetRotation(), local), FromVec3(body.GetPosition()));
}

void SetFlagProperty(PhysRigidBody* body, uint32_t key, bool on) {
    if (on) {
        if (!body->HasProperty(key)) body->AddProperty(key, PhysPropertyValue(1));
    } else if (body->HasProperty(key)) {
        body->RemoveProperty(key);
    }
}

void SetValueProperty(PhysRigidBody* body, uint32_t key, PhysPropertyValue value) {
    if (!body->HasProperty(key) || body->GetProperty(key).bits != value.bits) body->SetProperty(key, value);
}

bool InManipulationState(int32_t s) { return s == kStateIdle || s == kStateTarget; }

}  // namespace

// --- The held body ---

void CharacterController::SetManipulatedBody(PhysRigidBody* body, int64_t firstValue, int64_t secondValue) {
    if (heldWaterBody && body != heldWaterBody) {
        // The old body keeps no keys naming this controller, and not the listener.
        ReleaseManipulatedBody();
        RemoveBodyContactListener(*this, heldWaterBody, waterInteractListener.get());
        heldWaterBody = nullptr;
    }
    if (!body) return;
    SetValueProperty(body, kKeyFirstValue, PhysPropertyValue(uint64_t(firstValue)));
    SetValueProperty(body, kKeySecondValue, PhysPropertyValue(uint64_t(secondValue)));
    SetValueProperty(body, kKeyController, PhysPropertyValue::Pointer(this));
    if (waterInteractListener) body->AddContactListener(waterInteractListener.get());  // 0 when already there
    heldWaterBody = body;
}

void CharacterController::SetHeldWaterBody(PhysRigidBody* body) {
    if (!body) {
        SetManipulatedBody(nullptr, 0, 0);
        return;
    }
    const int64_t first = body->HasProperty(kKeyFirstValue) ? body->GetProperty(kKeyFirstValue).AsInt() : 0;
    const int64_t second = body->HasProperty(kKeySecondValue) ? body->GetProperty(kKeySecondValue).AsInt() : 0;
    SetManipulatedBody(body, first, second);
}

void CharacterController::ReleaseManipulatedBody() {
    if (!heldWaterBody) return;
    uint32_t keys[16];
    const int32_t n = GetWaterManipulationKeys(keys, 16);
    for (int32_t i = 0; i < n; ++i)
        if (heldWaterBody->HasProperty(keys[i])) heldWaterBody->RemoveProperty(keys[i]);
}

void CharacterController::PublishManipulationFlags(const CharacterStepInput& input) {
    if (currentState != kStateIdle) {
        ReleaseManipulatedBody();
        // Outside both states, and not entering one, no hold goes on: the body is let go with its listener.
        if (currentState != kStateTarget && heldWaterBody && !IsInStates104Or116()) SetManipulatedBody(nullptr, 0, 0);
        return;
    }
    PhysRigidBody* body = heldWaterBody;
    if (!body) return;
    const bool steering = input.stickUp != 0.0f || (input.pistolDrawn && input.lateralStick != 0.0f) ||
                          Dot(manipulationDirection, manipulationDirection) > 0.001f;
    SetFlagProperty(body, kKeyHeld, true);
    SetFlagProperty(body, kKeySteering, steering);
    SetFlagProperty(body, kKeyFlagA, manipulationFlag != 0);
    SetFlagProperty(body, kKeyFlagB, riseRequested != 0);
    SetFlagProperty(body, kKeyPistol, input.pistolDrawn != 0);
    SetFlagProperty(body, kKeyRelease, holdingRelease != 0);
    SetFlagProperty(body, kKeyStrongHold, manipulationFlag && riseTime >= kStrongHoldTime);
}

void CharacterController::UpdateManipulationRanges(float dt) {
    if (IsInStateEx(kStateIdle, false, true, false)) {
        for (int32_t i = 0; i < 20; ++i) {
            manipulationRangeLow[i] = -1.0f;
            manipulationRangeHigh[i] = 1.0f;
        }
    } else if (IsInStateEx(kStateIdle, true, false, true)) {
        UpdateArmRanges(manipulationRangeLow, manipulationRangeHigh, 20, GetRagdollInstance(), dt);
    }
}

void CharacterController::UpdateManipulationStrength(const CharacterStepInput& input, float dt) {
    if (!InManipulationState(currentState)) {
        manipulationStrength = kStrengthIdle;
        aimHoldTime = manipulationTime = bothHandsTime = riseTime = 0.0f;
        firstCheck = 1;
        return;
    }
    manipulationTime += dt;
    if (manipulationHands[0] >= 0 && manipulationHands[1] >= 0) bothHandsTime += dt;
    if (IsInStates104Or116()) return;
    float target = 0.0f;
    if (input.pistolDrawn) {
        // Rounding can put a unit vector's z just outside -1..1.
        target = -std::asin(std::clamp(input.aimDirection.z, -1.0f, 1.0f));
        aimHoldTime += dt;
    } else {
        manipulationStrength = kStrengthIdle;
        aimHoldTime = 0.0f;
    }
    const float limit = 30.0f * dt * kStrengthRate;
    const float step = std::clamp(target - manipulationStrength, -limit, limit);
    manipulationStrength = std::clamp(manipulationStrength + step, kStrengthMin, kStrengthMax);
    if (!std::isfinite(manipulationStrength)) manipulationStrength = kStrengthIdle;
}

void CharacterController::CheckManipulationPose(CharacterStepInput& input, Vec4& move, float dt) {
    if (currentState != kStateIdle) {
        manipulationCancel = 0.0f;
        return;
    }
    if (IsInStates104Or116()) return;
    const auto cancel = [&] {
        move.x = move.y = move.z = 0.0f;
        input.stickUp = input.stickRight = 0.0f;
        manipulationCancel = 1.0f;
    };
    using Limb = RagdollBoneSet::Limb;
    const auto& limbs = ragdollBones.limbs;
    const int32_t arms[] = {limbs[Limb::kForearm][0],  limbs[Limb::kForearm][1], limbs[Limb::kUpperArm][0],
                            limbs[Limb::kUpperArm][1], limbs[Limb::kClavicle][0], limbs[Limb::kClavicle][1]};
    if (IsAnyBonePenetrating(arms, 6)) {
        cancel();
        return;
    }

    bool hasL = false, hasR = false, hasHead = false;
    const Vec4 L = limbs[Limb::kHand][0] >= 0 ? GetBoneBodyPosition(limbs[Limb::kHand][0], &hasL) : Vec4{};
    const Vec4 R = limbs[Limb::kHand][1] >= 0 ? GetBoneBodyPosition(limbs[Limb::kHand][1], &hasR) : Vec4{};
    const Vec4 Hd = ragdollBones.head >= 0 ? GetBoneBodyPosition(ragdollBones.head, &hasHead) : Vec4{};
    const Vec4 M = Scale(Add(L, R), 0.5f);
    if (hasL && hasR) {
        const bool behindHead = hasHead && Dot(Flat(Sub(M, Hd)), Flat(forwardAxis)) < 0.0f;
        const bool crossed = Dot(Sub(R, L), rightAxis) < 0.0f;
        if (behindHead || crossed || std::fabs(L.z - R.z) > 0.3f) {
            cancel();
            return;
        }
    }

    const bool contact = waterInteractListener && waterInteractListener->touchedAny;
    if (contact) {
        const Vec4 root{behaviourCharacter.worldFromModel.translation.x, behaviourCharacter.worldFromModel.translation.y,
                        0.0f, 0.0f};
        if (hasL && hasR && std::fabs(Dot(Sub(root, Flat(M)), Flat(rightAxis))) > 0.2f && axisTurnRate < 0.2f) {
            cancel();
            return;
        }
        struct ArmBody {
            int16_t bone;
            bool hand;
        };
        const ArmBody bodies[] = {{limbs[Limb::kHand][0], true},      {limbs[Limb::kHand][1], true},
                                  {limbs[Limb::kForearm][0], false},  {limbs[Limb::kForearm][1], false},
                                  {limbs[Limb::kUpperArm][0], false}, {limbs[Limb::kUpperArm][1], false}};
        for (const ArmBody& a : bodies) {
            const PhysRigidBody* body = a.bone >= 0 ? GetRagdollBodyOfBone(a.bone) : nullptr;
            if (!body) continue;
            const Vec4 x = Column(body->GetRotation(), 1);
            const float f = Dot(x, forwardAxis), u = Dot(x, upAxisWorld);
            if (f < (a.hand ? 0.0f : -0.2f) || u > (a.hand ? 1.0f : 0.9f) || u < -0.707107f) cancel();
        }
    }

    if (firstCheck && !contact) {
        const PhysRigidBody* lh = limbs[Limb::kHand][0] >= 0 ? GetRagdollBodyOfBone(limbs[Limb::kHand][0]) : nullptr;
        const PhysRigidBody* rh = limbs[Limb::kHand][1] >= 0 ? GetRagdollBodyOfBone(limbs[Limb::kHand][1]) : nullptr;
        if (lh && rh && Dot(Column(lh->GetRotation(), 2), Column(rh->GetRotation(), 2)) < 0.965926f) cancel();
        firstCheck = 0;
        misalignTime = 0.0f;
        return;
    }
    if (!firstCheck && !contact) {
        misalignTime = 0.0f;
        return;
    }
    if (!input.pistolDrawn) {
        misalignTime = 0.0f;
        return;
    }
    const Vec4 v{input.cameraForward[0], input.cameraForward[1], 0.0f, 0.0f};
    const bool misaligned = Dot(v, forwardAxis) < 0.92388f ||
                            (aimHoldTime > 0.25f && Dot(v, Flat(GetHeldBodyAxis(kKeyFirstValue))) < 0.866025f);
    if (misaligned && axisTurnRate < 0.2f) {
        if (misalignTime > kMisalignCancelTime) cancel();
        misalignTime += dt;
        return;
    }
    misalignTime = 0.0f;
}

// --- The move ---

void CharacterController::ApplyBoneImpulse(int32_t bone, const Vec4& impulse) {
    if (bone < 0) return;
    PhysRigidBody* body = GetRagdollBodyOfBone(bone);
    if (!body) return;
    body->Activate();
    body->ApplyLinearImpulse(MakeVec3(impulse.x, impulse.y, impulse.z));
}

void CharacterController::MoveWithWaterManipulation(Vec4& move, CharacterStepInput& input, float dt) {
    const float k = 30.0f * dt;
    using Limb = RagdollBoneSet::Limb;
    const auto& limbs = ragdollBones.limbs;
    if (IsInStates104Or116()) {
        waterAcceleration.z = 0.0f;
        input.stickUp = input.stickRight = input.verticalStick = input.lateralStick = 0.0f;
    }
    manipulationDirection = Vec4{};
    if (!InManipulationState(currentState)) {
        manipulationVelocity = Vec4{};
        holdingRelease = 0;
    } else {
        const float m0 = std::sqrt(input.stickUp * input.stickUp + input.stickRight * input.stickRight);
        const float m1 = std::sqrt(input.verticalStick * input.verticalStick + input.lateralStick * input.lateralStick);
        const Vec4 c = Normalised(Vec4{input.cameraForward[0], input.cameraForward[1], 0.0f, 0.0f});
        const Vec4 cr{c.y, -c.x, 0.0f, 0.0f};
        const float p = (currentState == kStateIdle ? 2.0f : 1.0f) * (manipulationFlag ? 1.25f : 1.0f);
        const Vec4 D = m0 > 0.0f ? Scale(Normalised(Add(Scale(cr, input.stickRight), Scale(c, input.stickUp))), p * m0)
                                 : Vec4{};
        manipulationDirection = D;
        const int16_t leftHand = limbs[Limb::kHand][0], rightHand = limbs[Limb::kHand][1];

        if (currentState == kStateIdle && (m0 > 0.0f || input.pistolDrawn)) {
            float t;
            if (!input.pistolDrawn) {
                t = Dot(rightAxis, D);
            } else {
                t = Dot(c, rightAxis);
                if (Dot(c, forwardAxis) < 0.0f) t = t < 0.0f ? -1.0f : 1.0f;
                t *= std::fabs(input.lateralStick) > 0.001f ? 4.0f : 2.0f;
            }
            const float t3 = 3.0f * t;
            const Vec4 J = Scale(forwardAxis, std::fabs(t3) * k);
            ApplyBoneImpulse(leftHand, t3 > 0.0f ? J : Scale(J, -1.0f));
            ApplyBoneImpulse(rightHand, t3 > 0.0f ? Scale(J, -1.0f) : J);
            if (t3 != 0.0f) SetHeading(GetHeadingAngle() - 0.015f * t3 * k, false);
        }

        if (m0 > 0.0f) {
            const bool free = currentState == kStateTarget || input.pistolDrawn;
            const Vec4 T = free ? D : Scale(forwardAxis, Dot(forwardAxis, D));
            manipulationVelocity = Add(manipulationVelocity, Scale(Sub(T, manipulationVelocity), 0.1f * k));
            ApplyBoneImpulse(limbs[Limb::kForearm][0], Scale(manipulationVelocity, k));
            ApplyBoneImpulse(limbs[Limb::kForearm][1], Scale(manipulationVelocity, k));
        } else {
            manipulationVelocity = Add(manipulationVelocity, Scale(manipulationVelocity, -0.025f * k));
        }

        if (currentState == kStateTarget && m1 > 0.0f) {
            const float t = 3.0f * input.lateralStick;
            const Vec4 J = Scale(forwardAxis, std::fabs(t) * k);
            ApplyBoneImpulse(leftHand, t > 0.0f ? J : Scale(J, -1.0f));
            ApplyBoneImpulse(pelvisBone, t > 0.0f ? Scale(J, -1.0f) : J);
            if (t != 0.0f) SetHeading(GetHeadingAngle() - 0.0075f * t * k, false);
        }

        int32_t word = 0;
        const uint32_t b = GetVariableWord(kVarButtonFlags, word) ? uint32_t(word) : 0u;
        const bool blocked = (b & kButtonsBlocking) || manipulationFlag;
        if (!blocked && (b & kButtonRelease)) {
            holdingRelease = !holdingRelease;
            input.manipulateToggleInput = 0;
            if (holdingRelease && waterLevelClass == 2) waterLevelClass = 1;
        }
        if (holdingRelease && (b & kButtonsEndRelease)) holdingRelease = 0;
        if (blocked) holdingRelease = 0;

        if (holdingRelease) {
            const int32_t count = GetRagdollBoneCount();
            for (int32_t bone = 0; bone < count; ++bone) {
                bool arm = bone == ragdollBones.head || bone == ragdollBones.neck;
                for (Limb l : {Limb::kHand, Limb::kForearm, Limb::kUpperArm})
                    arm = arm || bone == limbs[l][0] || bone == limbs[l][1];
                if (!arm) ApplyBoneImpulse(bone, Vec4{0.0f, 0.0f, -1.2f * k, 0.0f});
            }
            speedFactor = 0.6f;
        } else if (speedFactor < 1.0f) {
            speedFactor = 1.0f;
        }

        const Vec4 n = Normalised(manipulationVelocity);
        const float L = Length(manipulationVelocity) / p;
        const float f = std::clamp(L * Dot(forwardAxis, n) * 1.1f, -1.0f, 1.0f);
        const float s = std::clamp(L * Dot(rightAxis, n) * 1.1f, -1.0f, 1.0f);
        float backwards = std::max(-f, 0.0f), right = std::max(s, 0.0f), left = std::max(-s, 0.0f);
        if (input.pistolDrawn) {
            backwards = std::min(backwards, 0.25f);
            right = std::min(right, 0.7f);
            left = std::min(left, 0.7f);
        }
        SetVariableFloat(kVarMoveForwards, std::max(f, 0.0f));
        SetVariableFloat(kVarMoveForwards + 1, backwards);
        SetVariableFloat(kVarMoveForwards + 2, right);
        SetVariableFloat(kVarMoveForwards + 3, left);

        if (Dot(manipulationVelocity, manipulationVelocity) > 1e-6f)
            move = Vec4{manipulationVelocity.x, manipulationVelocity.y, manipulationVelocity.z, move.w};
    }
    KeepAtHeldBody(move, input, dt);
    UpdateManipulationRise(move, input, dt);
    UpdateManipulationStrength(input, dt);
    CheckManipulationPose(input, move, dt);
    PublishManipulationFlags(input);
}

void CharacterController::KeepAtHeldBody(Vec4& move, CharacterStepInput& input, float dt) {
    if (IsEnteringState(kStateIdle) || IsEnteringState(kStateTarget) || !InManipulationState(currentState)) {
        gripPointA = gripPointB = Vec4{};
        return;
    }
    if (!heldWaterBody || forceRotation || forcePosition || IsManipulationActive()) return;
    if (Dot(gripPointA, gripPointA) < 0.001f && manipulationHands[0] > 0 && manipulationHands[1] > 0) {
        bool hasL = false, hasR = false;
        const Vec4 L = GetBoneBodyPosition(manipulationHands[0], &hasL);
        const Vec4 R = GetBoneBodyPosition(manipulationHands[1], &hasR);
        if (hasL && hasR) {
            const Vec4 A = Scale(Add(L, R), 0.5f);
            Vec4 B = Add(A, GetHeldBodyAxis(kKeyFirstValue));
            B.z = A.z;
            gripPointA = ToBodyFrame(*heldWaterBody, A);
            gripPointB = ToBodyFrame(*heldWaterBody, B);
        }
    }
    if (!(Dot(gripPointA, gripPointA) > 0.001f && Dot(gripPointB, gripPointB) > 0.001f)) return;
    const Vec4 A = ToWorld(*heldWaterBody, gripPointA), B = ToWorld(*heldWaterBody, gripPointB);
    const Vec4 n = Normalised(Flat(Sub(B, A)));
    const float f = Dot(n, forwardAxis), r = Dot(n, rightAxis);
    constexpr float kBand = 0.906307f;  // cos 25 degrees
    float a = f < kBand ? std::acos(std::clamp(f, -1.0f, 1.0f)) - std::acos(kBand) : 0.0f;
    if (r < 0.0f) a = -a;
    const auto cancel = [&] {
        move.x = move.y = move.z = 0.0f;
        input.stickUp = input.stickRight = 0.0f;
        manipulationCancel = 1.0f;
    };
    if (std::fabs(a) > 0.3926991f) {
        cancel();
        return;
    }
    if (r > 0.001f) SetHeading(GetHeadingAngle() - a, false);
    bool hasHead = false;
    const Vec4 head = ragdollBones.head >= 0 ? GetBoneBodyPosition(ragdollBones.head, &hasHead) : Vec4{};
    if (!hasHead) return;
    const Vec4 S = Flat(Sub(A, Scale(n, 0.4f)));
    const Vec4 H = Flat(Add(head, Scale(move, dt)));
    const Vec4 E = Sub(S, H);
    const float e2 = Dot(E, E);
    if (e2 > 0.6f) {
        cancel();
        return;
    }
    if (e2 > 0.09f && dt > 0.0f) {
        const float e = std::sqrt(e2);
        const Vec4 push = Scale(Normalised(E), (e - 0.3f) / dt * 0.25f);
        move = Vec4{move.x + push.x, move.y + push.y, move.z + push.z, move.w};
    }
}

void CharacterController::UpdateManipulationRise(Vec4& move, CharacterStepInput& input, float dt) {
    manipulationFlag = 0;
    riseRequested = 0;
    if (!InManipulationState(currentState)) return;
    if (IsInStates104Or116()) {
        riseSpeed = 0.0f;
    } else {
        int32_t word = 0;
        const uint32_t b = GetVariableWord(kVarButtonFlags, word) ? uint32_t(word) : 0u;
        bool down = b & kButtonSink, up = b & kButtonRise;
        if (input.pistolDrawn && input.verticalStick < -0.9f && input.pistolSelect == -1) {
            up = false;
            down = true;
        }
        if (down && ProbeBelowHeldBody(0.5f)) down = false;
        bool hasTarget = true, fromDown = false;
        float q = 0.0f, r = 2.0f;
        if (riseTime > 0.0f && ProbeBelowHeldBody(0.25f)) {
            q = 10.0f;
            r = 100.0f;
        } else if (down) {
            q = -70.0f;
            fromDown = true;
        } else if (up) {
            q = 70.0f;
        } else {
            hasTarget = false;
        }
        if (hasTarget) riseRequested = 1;
        const int16_t head = ragdollBones.head;
        const bool deep =
            head >= 0 && head < 32 && ((input.submergedBones >> head) & 1u) && input.waterAboveHead >= 1.0f;
        if (deep && std::fabs(q) < 0.001f) hasTarget = true;  // hold the depth: target 0
        if (hasTarget && (fromDown || deep)) {
            waterAcceleration.z = 0.0f;
            waterLevelClass = 2;
            const float d = q - riseSpeed;
            if (std::fabs(d) > 0.001f) {
                riseSpeed = std::fabs(d) <= r ? q : riseSpeed + (d > 0.0f ? r : -r);
                riseRequested = 1;
            }
            move.z = riseSpeed / 30.0f;
            manipulationFlag = 1;
        } else {
            if (!IsInStates104Or116()) waterLevelClass = 1;
            riseSpeed = 0.0f;
        }
    }
    if (manipulationFlag) riseTime += dt;
    else riseTime = 0.0f;
}
