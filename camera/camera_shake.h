#pragma once
// Two modifier fragments that disturb a camera's current view after its driving fragment wrote it:
// the shake moves eye and look-at point together, side to side each frame with a random amplitude
// and up or down at random, decaying to 1% over its duration (a ray keeps it out of walls); the
// buffeting turns the look direction about the eye by kicked yaw and pitch offsets that spring back.
// Neither feeds back into the driving fragment. Game units (up is -z); dt counts frames of 1/30 s.
#include <cstdint>

#include "app/core/random.h"
#include "camera/camera_maths.h"
#include "camera/camera_object.h"

// The seed word of the disturbing fragments' generators.
constexpr uint32_t kCameraRandomSalt = 0x43414D53u;

class QenCamShake : public ZWCameraFragment {
public:
    static constexpr int kFragmentId = 4;

    QenCamShake() : ZWCameraFragment(kFragmentId, kModifier) {}

    // A start while shaking replaces the shake. A duration that is not positive starts nothing.
    void Start(float amplitude, float duration);
    bool IsStarting() const { return active && elapsed == 0.0f; }
    float GetStrength() const { return active && amplitude != 0.0f ? magnitude / amplitude : 0.0f; }
    void Update(float dt, ZWCameraView& view) override;
    int IsFinished() override { return 0; }
    void TakeBackDisturbance(ZWCameraView& view) const override;

    Vec3 lastOffset = {};  // what the last update added to eye and look-at point
    float amplitude = 0.0f;
    float magnitude = 0.0f;
    float elapsed = 0.0f;
    float duration = 0.0f;
    float decayRate = 0.0f;
    float sideSign = 1.0f;
    CameraCastRecord rayCast = {};
    int32_t active = 0;
    // The shake's own draws: what the effects and sounds draw from the shared generator does not move it.
    RandomGenerator random{RandomStreamSeed(kCameraRandomSalt, kFragmentId)};

protected:
    // The free fraction of the ray from a to b (1 when free).
    virtual float CastRay(const Vec3& from, const Vec3& to);
};

class QenCameraBuffeting : public ZWCameraFragment {
public:
    static constexpr int kFragmentId = 9;

    QenCameraBuffeting() : ZWCameraFragment(kFragmentId, kModifier) {}

    // direction[0] kicks the yaw, direction[1] the pitch; a kick while active adds to the motion.
    void Kick(const float direction[2], float strength, float rate);
    // A random unit direction at strength 10 and rate 0.2 (a shot's kick).
    void KickRandom();
    void Update(float dt, ZWCameraView& view) override;
    int IsFinished() override { return 0; }
    void TakeBackDisturbance(ZWCameraView& view) const override;

    Vec3 lastTargetShift = {};  // what the last update moved the look-at point by
    float yawOffset = 0.0f;
    float yawVelocity = 0.0f;
    float pitchOffset = 0.0f;  // positive tilts the look towards +z
    float pitchVelocity = 0.0f;
    float springRate = 0.0f;
    int32_t active = 0;
    RandomGenerator random{RandomStreamSeed(kCameraRandomSalt, kFragmentId)};  // the kicks' own draws
};
