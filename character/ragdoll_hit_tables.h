#pragma once
// The two per-character tables that make a powered ragdoll give way to hits and blend back to the
// animation: pending impulses in two slots for each of the first 20 ragdoll bones, and a time and a
// factor per bone for the return from dynamic to keyframed. The controller keeps them; the behaviour
// nodes' routines fill and step them.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

constexpr int kRagdollHitBones = 20;

struct RagdollHitReaction {
    float boneResponse[kRagdollHitBones] = {};
    Vec4 hitSlots[kRagdollHitBones * 2];   // impulse x, y, z; w the remaining time (negative: free)
    Vec4 hitPoints[kRagdollHitBones * 2];  // world point; zero: at the centre of mass
    float hitValue[kRagdollHitBones] = {};
    float hitRecovery[kRagdollHitBones] = {};

    RagdollHitReaction() { reset(); }
    void reset() {
        for (int i = 0; i < kRagdollHitBones * 2; ++i) hitSlots[i] = Vec4{0, 0, 0, -1.0f}, hitPoints[i] = Vec4{};
    }
    // 0 or 1, the first slot of the bone whose time is negative; 255 when none or out of range.
    uint8_t firstFreeSlot(int32_t bone) const {
        if (bone < 0 || bone >= kRagdollHitBones) return 255;
        for (int s = 0; s < 2; ++s)
            if (hitSlots[2 * bone + s].w < 0.0f) return uint8_t(s);
        return 255;
    }
};

struct RagdollKeyframeBlend {
    float blendTime[kRagdollHitBones];
    float blendFactor[kRagdollHitBones];

    RagdollKeyframeBlend() { resetAll(); }
    void resetBone(int32_t bone) {
        if (bone >= 0 && bone < kRagdollHitBones) blendTime[bone] = -1.0f, blendFactor[bone] = 1.0f;
    }
    void resetAll() {
        for (int i = 0; i < kRagdollHitBones; ++i) resetBone(i);
    }
    void setBone(int32_t bone, float time, float factor) {
        if (bone >= 0 && bone < kRagdollHitBones) blendTime[bone] = time, blendFactor[bone] = factor;
    }
    float getTime(int32_t bone) const { return bone >= 0 && bone < kRagdollHitBones ? blendTime[bone] : 1.0f; }
    float getFactor(int32_t bone) const { return bone >= 0 && bone < kRagdollHitBones ? blendFactor[bone] : 1.0f; }
};
