#pragma once
// The mixer of a runtime model: keeps the animation cycles that play on the character, fades
// them, advances their clocks and poses the skeleton by blending every track's sample by weight.
// Cycles come from a fixed pool of 32; nothing is allocated after creation. It does not loop:
// the shared clock stops at the end of the mix and the caller restarts or replaces cycles.
#include "anim/animation_cycle.h"
#include "anim/coremodel.h"

#include <cstdint>

class KinModel;

constexpr int kMixerCyclePool = 32;

class KinMixer {
public:
    virtual ~KinMixer() = default;

    // The model must already have a core model (error code 2 otherwise).
    bool create(KinModel* owner);
    // Fades the animation of that id in toward weight 1 over fadeTime seconds; an id already
    // playing only retargets its fade. Error 2 for a bad id, 13 when the id's slot is not a
    // cycle, 3 when the pool is exhausted.
    bool startCycle(int32_t id, float fadeTime);
    // Fades the id's cycle out on its own clock; removed once its weight reaches 0.
    bool stopCycle(int32_t id, float fadeTime);
    // Stops every id at once and removes every cycle.
    void stopAll();
    // Removes every cycle without touching use counts (the model is going away).
    void removeAllLists();
    // Advances the clocks and fades; true while the mix has a duration.
    bool advance(float dt);
    // Samples every cycle's tracks into the skeleton's bones; with rootOnly only the first usable
    // track of each cycle.
    void poseSkeleton(bool rootOnly);
    // True while the shared clock has not reached the end of the mix.
    bool isRunning() const { return time != duration; }

    // The cycle playing for the id, null when none.
    const KinAnimationCycle* cycleFor(int32_t id) const;
    int32_t activeCycleCount() const;

    KinModel* model = nullptr;
    KinAnimationCycle* cycleById[kCoreModelAnimations] = {};
    int32_t idCount = 0;
    KinAnimationCycle* firstCycle = nullptr;
    KinAnimationCycle* lastCycle = nullptr;
    KinAnimationCycle cyclePool[kMixerCyclePool];
    uint32_t cyclePoolMask = 0;
    // Shared clock in seconds.
    float time = 0.0f;
    float previousTime = 0.0f;
    // Length of the current mix: the weighted mean of the synchronised cycles' durations.
    float duration = 0.0f;

private:
    void freeCycle(KinAnimationCycle* cycle, KinAnimationCycle* before, bool countUse);
};
