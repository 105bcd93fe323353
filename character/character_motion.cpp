// Small motion utilities of the character step and the setters of the aim and recoil variables.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "character/character_controller.h"
#include "character/character_state_sets.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"

namespace {

// AimPitchBlend's answer for a state without an aim blend.
constexpr float kNoValue = 1e23f;

constexpr float kRagdollLinearLimit = 15.0f;
constexpr float kFastRagdollLinearLimit = 35.0f;
constexpr float kRagdollAngularLimit = 30.0f;

// The states whose "Vertical" aim blend follows the pitch, one set per blend.
constexpr CharacterStateSet kAimHalfTurnStates{{45, 45}, {58, 59}, {82, 83}, {108, 108}, {396, 402}, {473, 482},
                                               {484, 486}};
constexpr CharacterStateSet kAimQuarterTurnStates{{66, 67}, {72, 73}};
constexpr CharacterStateSet kAimManipulateStates{{104, 104}, {116, 116}};
constexpr CharacterStateSet kAimRisingStates{{437, 437}, {496, 496}};

// Leaving a ladder or ledge into the water or by a push-off: vertical motion is damped.
constexpr CharacterStateSet kClimbExitStates{{178, 180}, {229, 232}, {251, 251}, {255, 255}, {277, 280}, {325, 326}};

// (x, y, 0) at unit length; a zero vector stays zero.
Vec4 FlatUnit(float x, float y) {
    const float len = std::sqrt(x * x + y * y);
    if (len <= 0.0f) return Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    return Vec4{x / len, y / len, 0.0f, 0.0f};
}

// The image of the body's local axis (1 x, 2 y, 3 z) under its rotation quaternion (x, y, z, w).
Vec4 RotatedAxis(const Vec4& q, int axis) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    switch (axis) {
        case 1: return Vec4{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0.0f};
        case 2: return Vec4{2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0.0f};
        default: return Vec4{2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0.0f};
    }
}

}  // namespace

Vec4 CharacterController::ComputeFacing() const {
    const Vec4& q = behaviourCharacter.worldFromModel.rotation;
    const float fx = -(2 * q.x * q.y + 2 * q.w * q.z);
    const float fy = 1 - 2 * q.x * q.x - 2 * q.z * q.z;
    const float fz = -(2 * q.y * q.z - 2 * q.w * q.x);
    const float len = std::sqrt(fx * fx + fy * fy + fz * fz);
    if (!(len > 0.0f)) return Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    return Vec4{fx / len, fy / len, fz / len, 0.0f};
}

void CharacterController::GetFrameAxes(Vec4& right, Vec4& forward, Vec4& up, Vec4& body) const {
    right = rightAxis;
    forward = forwardAxis;
    up = upAxisWorld;
    body = bodyAxis;
}

Vec4 CharacterController::GetTwistedFacing() const {
    const float a = twistAngle * kDegreesToRadians;
    const float c = std::cos(a), s = std::sin(a);
    return Vec4{facing.x * c - facing.y * s, facing.y * c + facing.x * s, facing.z, 0.0f};
}

float CharacterController::AimPitchBlend(float pitch) const {
    if (kAimHalfTurnStates.Has(currentState)) return 0.5f - 0.5f * pitch / 90.0f;
    if (kAimQuarterTurnStates.Has(currentState)) return 0.5f - 0.5f * pitch / 45.0f;
    if (kAimManipulateStates.Has(currentState)) return 1.0f - pitch / 45.0f;
    if (kAimRisingStates.Has(currentState)) return 0.5f + 0.5f * pitch / 90.0f;
    return kNoValue;
}

void CharacterController::SetAimPitch(float pitch) {
    aimPitch = pitch;
    const float v = AimPitchBlend(pitch);
    if (v != kNoValue) SetVariableFloat(kVarVertical, v);
}

void CharacterController::SetRecoil(float weight) {
    SetVariableFloat(kVarRecoil, weight < 0.0f ? 0.0f : (weight > 1.0f ? 1.0f : weight));
}

float CharacterController::StepTowardAngle(float rate, float from, float to) {
    float d = to - from;
    if (d > 180.0f) d -= 360.0f;
    if (d < -180.0f) d += 360.0f;
    const float step = std::fabs(d) / 180.0f * rate * 0.75f + rate * 0.25f;
    if (d > 0.0f) {
        float r = std::fabs(d) > step ? from + step : to;
        if (r > 360.0f) r -= 360.0f;
        return r;
    }
    float r = std::fabs(d) > step ? from - step : to;
    if (r < 0.0f) r += 360.0f;
    return r;
}

void CharacterController::DampClimbExitMotion(Vec4& move) const {
    if (kClimbExitStates.Has(currentState)) move.z *= 0.2f;
}

void CharacterController::AdjustSurfaceMotion(const CharacterStepInput& input, Vec4& move) const {
    if ((currentState == 35 || currentState == 460) && input.waterAboveHead < -0.18f && move.z > 0.0f) move.z *= 0.4f;
    if ((currentState == 8 || currentState == 11 || IsInSurfaceWeaponState()) && input.surfaceInput &&
        input.waterAboveHead > 0.05f)
        move.z += 0.5f;
}

void CharacterController::ConsumeTurnResets() {
    if (forceRotation) turnAngle = 0.0f;
    if (forcePosition) speedScale = 0.0f;
    forceRotation = false;
    forcePosition = false;
}

void CharacterController::UpdateUnderwaterTime(float dt, const CharacterStepInput& input) {
    if (IsSwimming() && input.waterAboveHead > -0.05f)
        underwaterTime += dt;
    else
        underwaterTime = 0.0f;
}

void CharacterController::UpdateWaterPushTime(float dt) {
    const Vec4& a = waterAcceleration;
    if (a.x * a.x + a.y * a.y + a.z * a.z > 1.0f)
        waterPushTime += dt;
    else
        waterPushTime = 0.0f;
}

void CharacterController::UpdateAxisTurnRate(float dt) {
    const Vec4& p = previousAxis;
    if (p.x * p.x + p.y * p.y + p.z * p.z > 0.001f && dt > 0.0f) {
        const float dot = p.x * forwardAxis.x + p.y * forwardAxis.y + p.z * forwardAxis.z;
        const float angle = dot >= 1.0f ? 0.0f : (dot <= -1.0f ? kPi : std::acos(dot));
        axisTurnRate = angle / dt;
    }
    previousAxis = forwardAxis;
}

void CharacterController::UpdateCoverSenseMode(const CharacterStepInput& input) {
    if (IsInCover()) {
        coverSenseMode = 1;
        return;
    }
    int mode = input.coverInput ? 3 : (graphSet == 0 ? 1 : 0);
    if (currentState == 86 || currentState == 87 || currentState == 333) mode = 3;
    if (currentState >= 139 && currentState <= 142) mode = 0;
    if (mode != 0 && IsInUninterruptibleTransition()) mode = 1;
    coverSenseMode = mode;
}

uint8_t CharacterController::IsStickAlongForward(const CharacterStepInput& input) const {
    const Vec4 c = FlatUnit(input.cameraForward[0], input.cameraForward[1]);
    const Vec4 d = FlatUnit(input.stickUp * c.x + input.stickRight * c.y, input.stickUp * c.y - input.stickRight * c.x);
    const Vec4 f = FlatUnit(forwardAxis.x, forwardAxis.y);
    return d.x * f.x + d.y * f.y > 0.9f ? 1 : 0;
}

void CharacterController::ClampLength(Vec4& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len > 10.0f) {
        const float s = 10.0f / len;
        v.x *= s;
        v.y *= s;
        v.z *= s;
    }
}

uint8_t CharacterController::IsWaterNearPelvis(const CharacterStepInput& input) {
    return input.waterAbovePelvis > -0.2f ? 1 : 0;
}

void CharacterController::UpdateRagdollSpeedLimits(const CharacterStepInput& input) {
    BhvRagdollDriver* driver = behaviourCharacter.ragdollDriver;
    BhvRagdollInstance* ragdoll = driver ? driver->GetRagdoll() : nullptr;
    if (IsRagdolling()) {
        if (ragdollLimitsApplied) return;
        const float linear = graphSet != 0 && input.fastRagdollInput ? kFastRagdollLinearLimit : kRagdollLinearLimit;
        if (ragdoll)
            for (PhysRigidBody* body : ragdoll->RigidBodies()) {
                body->SetMaxLinearVelocity(linear);
                body->SetMaxAngularVelocity(kRagdollAngularLimit);
            }
        ragdollLimitsApplied = 1;
        return;
    }
    if (!ragdollLimitsApplied) return;
    if (ragdoll)
        for (PhysRigidBody* body : ragdoll->RigidBodies()) {
            body->SetMaxLinearVelocity(ragdollSavedLinearLimit);
            body->SetMaxAngularVelocity(ragdollSavedAngularLimit);
        }
    ragdollLimitsApplied = 0;
}

Vec4 CharacterController::GetHeldBodyAxis(uint32_t property) const {
    const Vec4 up{0.0f, 0.0f, 1.0f, 0.0f};
    if (!heldWaterBody || !heldWaterBody->HasProperty(property)) return up;
    const int32_t k = int32_t(heldWaterBody->GetProperty(property).AsInt());
    const int32_t axis = k < 0 ? -k : k;
    if (axis < 1 || axis > 3) return up;
    Vec4 a = RotatedAxis(heldWaterBody->GetRotation(), axis);
    if (k < 0) a = Vec4{-a.x, -a.y, -a.z, 0.0f};
    return a;
}

uint8_t CharacterController::IsOrdinaryStateName(const char* name) {
    static const char* const kKeptStates[] = {"Base_State",       "Ragdoll",           "Ragdoll_Struggle",
                                                 "Treadwater_Graph", "Pull_Along_Left_Idle", "Pull_Along_Right_Idle"};
    if (!name) return 1;
    for (const char* s : kKeptStates)
        if (std::strcmp(name, s) == 0) return 0;
    return 1;
}
