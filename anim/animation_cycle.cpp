#include "anim/animation_cycle.h"

#include "anim/coremodel.h"
#include "anim/platformPC.h"

bool KinAnimationCycle::create(KinCoreAnimation* core) {
    if (!core) {
        KIN_FAIL(kKinErrorInvalidHandle, "animation_cycle");
        return false;
    }
    coreAnimation = core;
    state = kKinAnimationSynchronised;
    time = previousTime = 0.0f;
    timeFactor = 1.0f;
    weight = previousWeight = 0.0f;
    fadeTime = targetWeight = 0.0f;
    next = nullptr;
    return true;
}

void KinAnimationCycle::switchToAsync(float mixerDuration, float mixerTime) {
    if (state == kKinAnimationAsync) return;
    if (mixerDuration != 0.0f) {
        timeFactor = coreAnimation->duration / mixerDuration;
        time = timeFactor * mixerTime;
    } else {
        timeFactor = 1.0f;
        time = 0.0f;
    }
    state = kKinAnimationAsync;
}
