#include "camera/camera_shake.h"

#include <cmath>

#include "app/core/random.h"

namespace {

constexpr float kLnOnePercent = -4.6051702f;

}  // namespace

void QenCamShake::Start(float newAmplitude, float newDuration) {
    if (!(newDuration > 0.0f)) return;
    amplitude = newAmplitude;
    sideSign = 1.0f;
    elapsed = 0.0f;
    magnitude = 0.0f;
    decayRate = kLnOnePercent / newDuration;
    duration = kLnOnePercent / decayRate;
    active = 1;
}

float QenCamShake::CastRay(const Vec3& from, const Vec3& to) {
    if (!rayCast.caster.world) InitCameraCastRecord(rayCast, 0, 1);
    float f = 1.0f;
    if (!rayCast.caster.world || !g_CameraCastHooks.rayCast) return f;
    int hit = 0;
    Vec3 normal = {};
    g_CameraCastHooks.rayCast(from, &rayCast.caster, &hit, to, &f, &normal);
    return f;
}

void QenCamShake::TakeBackDisturbance(ZWCameraView& view) const {
    view.position = Vec3Sub(view.position, lastOffset);
    view.target = Vec3Sub(view.target, lastOffset);
}

void QenCamShake::Update(float dt, ZWCameraView& view) {
    lastOffset = {};
    if (!active) return;
    elapsed += dt / 30.0f;
    if (elapsed > duration) {
        elapsed = duration;
        active = 0;  // this last frame is still applied
    }
    magnitude = amplitude * std::exp(elapsed / duration * duration * decayRate);
    const Vec3 side = view.GetSide(0);
    const Vec3 up = view.ComputeUp();
    sideSign = sideSign == 1.0f ? -1.0f : 1.0f;
    RandomStreamScope stream(&random);
    const float a = (0.5f + 0.5f * RandomFloat()) * magnitude;
    const float vertical = RandomInt(100) <= 50 ? -1.0f : 1.0f;
    Vec3 offset = Vec3Add(Vec3Scale(side, sideSign * a), Vec3Scale(up, vertical * 0.2f * magnitude));
    const float f = CastRay(view.position, Vec3Add(view.position, offset));
    if (f < 1.0f) offset = Vec3Scale(offset, f);
    view.position = Vec3Add(view.position, offset);
    view.target = Vec3Add(view.target, offset);
    lastOffset = offset;
}

void QenCameraBuffeting::Kick(const float direction[2], float strength, float rate) {
    if (!active) {
        yawOffset = pitchOffset = yawVelocity = pitchVelocity = 0.0f;
        active = 1;
    }
    springRate = rate;
    yawVelocity += direction[0] * strength;
    pitchVelocity += direction[1] * strength;
}

void QenCameraBuffeting::KickRandom() {
    RandomStreamScope stream(&random);
    const float a = 1.0f - 2.0f * RandomFloat();
    const float b = 1.0f - 2.0f * RandomFloat();
    const float l = std::sqrt(a * a + b * b);
    if (!(l > 0.0f)) return;  // no direction: no kick
    const float direction[2] = {b / l, a / l};
    Kick(direction, 10.0f, 0.2f);
}

void QenCameraBuffeting::TakeBackDisturbance(ZWCameraView& view) const {
    view.target = Vec3Sub(view.target, lastTargetShift);
}

void QenCameraBuffeting::Update(float dt, ZWCameraView& view) {
    lastTargetShift = {};
    if (!active) return;
    const float s = dt / 30.0f;
    SmoothCD(s, &yawOffset, 0.0f, &yawVelocity, springRate);
    SmoothCD(s, &pitchOffset, 0.0f, &pitchVelocity, springRate);
    const Vec3 d = Vec3Sub(view.target, view.position);
    const float r = Vec3Length(d);
    if (r > 0.0f) {
        const float h = std::atan2(d.y, d.x) * kRadToDeg + yawOffset;
        const float p = std::acos(std::fmin(std::fmax(d.z / r, -1.0f), 1.0f)) * kRadToDeg + pitchOffset;
        const float hr = h * kDegToRad, pr = p * kDegToRad;
        Vec3 target = Vec3Add(view.position,
                              MakeVec3(r * std::cos(hr) * std::sin(pr), r * std::sin(hr) * std::sin(pr), r * std::cos(pr)));
        target.w = 0.0f;
        lastTargetShift = Vec3Sub(target, view.target);
        view.target = target;
    }
    if (std::fabs(pitchOffset) < 0.01f && std::fabs(yawOffset) < 0.01f) active = 0;
}
