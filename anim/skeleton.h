#pragma once
// A character's runtime skeleton: one KinBone per core bone (one block), posed every frame, and
// an optional root-motion record that turns the root-motion track into accumulated displacement.
#include "anim/bone.h"

#include <cstdint>

class KinCoreAnimation;
class KinCoreSkeleton;

struct RootMotionRecord {
    const KinCoreAnimation* previousAnimation = nullptr;
    KinVector previousTranslation = MakeVec3(0, 0, 0);
    KinQuaternion previousRotation = QuaternionIdentity();
    // Written by the mixer when it samples a root-motion track.
    const KinCoreAnimation* currentAnimation = nullptr;
    KinVector currentTranslation = MakeVec3(0, 0, 0);
    KinQuaternion currentRotation = QuaternionIdentity();
    // Cleared at the start of every pose.
    KinVector frameVector = MakeVec3(0, 0, 0);
    int32_t frameWords[2] = {};
    KinQuaternion frameRotation = QuaternionIdentity();
    // Accumulated until the consumer reads and clears them.
    KinVector totalTranslation = MakeVec3(0, 0, 0);
    KinQuaternion totalRotation = QuaternionIdentity();
    // Set when a step moved the root by more than sqrt(0.001).
    int32_t moved = 0;

    // After the pose: the change since the previous sample of the same animation joins the totals;
    // the current sample becomes the previous one in every case.
    void step();
};

class KinSkeleton {
public:
    virtual ~KinSkeleton() { release(); }

    // One runtime bone per core bone; null: error code 2, allocation failure: code 3.
    bool create(KinCoreSkeleton* core);
    void release();
    // Gives the skeleton a root-motion record (all zero, identity rotations); false when memory
    // runs out. An existing record is kept.
    bool attachRootMotion();

    void clearState();
    void commitState();
    void computeState();

    // Exact name search; -1 when none.
    int32_t boneIndex(const char* name) const;
    KinBone* boneByName(const char* name) const;
    // Null outside 0 <= index < boneCount.
    KinBone* boneAt(int32_t index) const;

    KinCoreSkeleton* coreSkeleton = nullptr;
    KinBone** bones = nullptr;
    int32_t boneCount = 0;
    int32_t reserved = 0;
    RootMotionRecord* rootMotion = nullptr;
};
