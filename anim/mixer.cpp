#include "anim/mixer.h"

#include "anim/model.h"
#include "anim/platformPC.h"
#include "anim/skeleton.h"

namespace {

constexpr const char* kMixerSource = "mixer";

}  // namespace

bool KinMixer::create(KinModel* owner) {
    if (!owner || !owner->coreModel) {
        KIN_FAIL(kKinErrorInvalidHandle, kMixerSource);
        return false;
    }
    model = owner;
    idCount = kCoreModelAnimations;
    for (KinAnimationCycle*& c : cycleById) c = nullptr;
    time = previousTime = duration = 0.0f;
    return true;
}

bool KinMixer::startCycle(int32_t id, float fadeTime) {
    if (id < 0 || id >= kCoreModelAnimations || !model) {
        KIN_FAIL(kKinErrorInvalidHandle, kMixerSource);
        return false;
    }
    if (KinAnimationCycle* playing = cycleById[id]) {
        if (playing->kind != kKinAnimationCycle) {
            KIN_FAIL(kKinErrorWrongAnimationKind, kMixerSource);
            return false;
        }
        playing->targetWeight = 1.0f;
        playing->fadeTime = fadeTime;
        return true;
    }
    KinCoreAnimation* core = model->coreModel ? model->coreModel->animationAt(id) : nullptr;
    if (!core) return false;
    if (cyclePoolMask == 0xFFFFFFFFu) {
        KIN_FAIL(kKinErrorMemory, kMixerSource);
        return false;
    }
    const int slot = __builtin_ctz(~cyclePoolMask);
    KinAnimationCycle* cycle = &cyclePool[slot];
    if (!cycle->create(core)) return false;
    cyclePoolMask |= 1u << slot;
    ++core->useCount;
    cycleById[id] = cycle;
    if (lastCycle) lastCycle->next = cycle;
    else firstCycle = cycle;
    lastCycle = cycle;
    cycle->targetWeight = 1.0f;
    cycle->fadeTime = fadeTime;
    return true;
}

bool KinMixer::stopCycle(int32_t id, float fadeTime) {
    if (id < 0 || id >= kCoreModelAnimations) {
        KIN_FAIL(kKinErrorInvalidHandle, kMixerSource);
        return false;
    }
    KinAnimationCycle* cycle = cycleById[id];
    if (!cycle) return true;
    if (cycle->kind != kKinAnimationCycle) {
        KIN_FAIL(kKinErrorWrongAnimationKind, kMixerSource);
        return false;
    }
    cycleById[id] = nullptr;
    cycle->switchToAsync(duration, time);
    cycle->targetWeight = 0.0f;
    cycle->fadeTime = fadeTime;
    return true;
}

void KinMixer::freeCycle(KinAnimationCycle* cycle, KinAnimationCycle* before, bool countUse) {
    KinAnimationCycle* after = cycle->next;
    if (before) before->next = after;
    else firstCycle = after;
    if (lastCycle == cycle) lastCycle = before;
    if (countUse && cycle->coreAnimation) {
        std::atomic<int32_t>& uses = cycle->coreAnimation->useCount;
        int32_t n = uses.load();
        while (n > 0 && !uses.compare_exchange_weak(n, n - 1)) {
        }
    }
    for (KinAnimationCycle*& c : cycleById)
        if (c == cycle) c = nullptr;
    cycle->destroy();
    cycle->next = nullptr;
    cyclePoolMask &= ~(1u << uint32_t(cycle - cyclePool));
}

void KinMixer::stopAll() {
    for (int32_t id = 0; id < kCoreModelAnimations; ++id) stopCycle(id, 0.0f);
    while (firstCycle) freeCycle(firstCycle, nullptr, true);
    time = duration = 0.0f;
}

void KinMixer::removeAllLists() {
    while (firstCycle) freeCycle(firstCycle, nullptr, false);
    model = nullptr;
}

bool KinMixer::advance(float dt) {
    previousTime = time;
    if (duration != 0.0f) {
        time += dt;
        if (time > duration) time = duration;
    }
    float sum = 0.0f, total = 0.0f;
    KinAnimationCycle* before = nullptr;
    for (KinAnimationCycle* cycle = firstCycle; cycle;) {
        KinAnimationCycle* after = cycle->next;
        cycle->previousWeight = cycle->weight;
        if (dt >= cycle->fadeTime) {
            cycle->weight = cycle->targetWeight;
            cycle->fadeTime = 0.0f;
            if (cycle->weight == 0.0f) {
                freeCycle(cycle, before, true);
                cycle = after;
                continue;
            }
        } else {
            float k = dt / cycle->fadeTime;
            cycle->weight = (1.0f - k) * cycle->weight + k * cycle->targetWeight;
            cycle->fadeTime -= dt;
        }
        const float coreDuration = cycle->coreAnimation->duration;
        if (cycle->state == kKinAnimationAsync) {
            cycle->previousTime = cycle->time;
            cycle->time += cycle->timeFactor * dt;
            if (cycle->time >= coreDuration) cycle->time = coreDuration;
        } else {
            sum += coreDuration * cycle->weight;
            total += cycle->weight;
        }
        before = cycle;
        cycle = after;
    }
    duration = total > 0.0f ? sum / total : 0.0f;
    return duration != 0.0f;
}

void KinMixer::poseSkeleton(bool rootOnly) {
    KinSkeleton* skeleton = model ? model->skeleton : nullptr;
    if (!skeleton) return;
    skeleton->clearState();
    RootMotionRecord* rootMotion = skeleton->rootMotion;
    for (KinAnimationCycle* cycle = firstCycle; cycle; cycle = cycle->next) {
        KinCoreAnimation* core = cycle->coreAnimation;
        const bool synchronised = cycle->state != kKinAnimationAsync;
        float at = cycle->time;
        if (synchronised) at = duration != 0.0f ? time * core->duration / duration : 0.0f;
        for (KinCoreBaseTrack* track = core->firstTrack; track; track = track->next) {
            const bool rootMotionTrack = track->bone == kRootMotionBone;
            if (!rootMotionTrack && (track->disabled || track->bone < 0 || track->bone >= skeleton->boneCount)) continue;
            KinVector t;
            KinQuaternion q;
            if (track->sampleAt(at, t, q)) {
                switch (track->mode) {
                case kTrackModeBlend:
                    if (!rootMotionTrack) skeleton->bones[track->bone]->accumulate(cycle->weight, t, q);
                    break;
                case kTrackModeTwist:
                    if (!rootMotionTrack)
                        skeleton->bones[track->bone]->accumulateVerticalOnly(cycle->weight, t, q, synchronised);
                    break;
                case kTrackModeRootMotion:
                    if (rootMotion) {
                        rootMotion->currentAnimation = core;
                        rootMotion->currentTranslation = t;
                        rootMotion->currentRotation = q;
                    }
                    break;
                default: break;
                }
            }
            if (rootOnly) break;
        }
    }
    skeleton->commitState();
    skeleton->computeState();
}

const KinAnimationCycle* KinMixer::cycleFor(int32_t id) const {
    return id >= 0 && id < kCoreModelAnimations ? cycleById[id] : nullptr;
}

int32_t KinMixer::activeCycleCount() const { return __builtin_popcount(cyclePoolMask); }
