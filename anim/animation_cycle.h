#pragma once
// Playing animations of a mixer: the base record and the cycle, which fades toward a target
// weight and is either synchronised to the mixer's shared clock or runs on its own clock.
#include <cstdint>

class KinCoreAnimation;

enum KinAnimationKind : int32_t { kKinAnimationCycle = 1 };
enum KinAnimationState : int32_t { kKinAnimationSynchronised = 1, kKinAnimationAsync = 2 };

class KinAnimation {
public:
    virtual ~KinAnimation() = default;
    virtual bool create(KinCoreAnimation* core) = 0;
    virtual void destroy() { coreAnimation = nullptr; }

    KinCoreAnimation* coreAnimation = nullptr;
    int32_t kind = 0;
    int32_t state = kKinAnimationSynchronised;
    // Own clock in seconds (asynchronous state).
    float time = 0.0f;
    float previousTime = 0.0f;
    float timeFactor = 1.0f;
    float weight = 0.0f;
};

class KinAnimationCycle : public KinAnimation {
public:
    KinAnimationCycle() { kind = kKinAnimationCycle; }
    // Null: error code 2.
    bool create(KinCoreAnimation* core) override;
    // Continues from the same phase on its own clock: mixer time T of mix duration D.
    void switchToAsync(float mixerDuration, float mixerTime);

    float previousWeight = 0.0f;
    // Seconds left to reach the target weight.
    float fadeTime = 0.0f;
    float targetWeight = 0.0f;
    // The mixer's list of cycles in use, in start order.
    KinAnimationCycle* next = nullptr;
};
