#include "anim/skeleton.h"

#include "anim/coreskeleton.h"
#include "anim/platformPC.h"
#include "app/core/engine_heap.h"

#include <cstring>
#include <new>

namespace {

constexpr const char* kSkeletonSource = "skeleton";

}  // namespace

void RootMotionRecord::step() {
    if (currentAnimation && currentAnimation == previousAnimation) {
        KinVector d = QuaternionRotate(Vec3Sub(currentTranslation, previousTranslation), totalRotation);
        if (Vec3LengthSquared(d) > 0.001f) moved = 1;
        totalTranslation = Vec3Add(totalTranslation, d);
        KinQuaternion r = QuaternionMultiply(QuaternionConjugate(previousRotation), currentRotation);
        totalRotation = QuaternionMultiply(totalRotation, r);
    }
    previousAnimation = currentAnimation;
    previousTranslation = currentTranslation;
    previousRotation = currentRotation;
}

bool KinSkeleton::create(KinCoreSkeleton* core) {
    if (!core || core->boneCount <= 0 || bones) {
        KIN_FAIL(kKinErrorInvalidHandle, kSkeletonSource);
        return false;
    }
    const int32_t count = core->boneCount;
    bones = static_cast<KinBone**>(EngineHeapAlloc(size_t(count) * sizeof(KinBone*)));
    KinBone* block = static_cast<KinBone*>(EngineHeapAlloc(size_t(count) * sizeof(KinBone)));
    if (!bones || !block) {
        EngineHeapFree(bones);
        EngineHeapFree(block);
        bones = nullptr;
        KIN_FAIL(kKinErrorMemory, kSkeletonSource);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        bones[i] = new (block + i) KinBone;
        bones[i]->skeleton = this;
        if (!bones[i]->create(core->bones[i])) {
            for (int32_t k = 0; k <= i; ++k) bones[k]->~KinBone();
            EngineHeapFree(block);
            EngineHeapFree(bones);
            bones = nullptr;
            return false;
        }
    }
    coreSkeleton = core;
    boneCount = count;
    return true;
}

void KinSkeleton::release() {
    if (bones) {
        KinBone* block = bones[0];
        for (int32_t i = 0; i < boneCount; ++i) {
            bones[i]->coreBone = nullptr;
            bones[i]->skeleton = nullptr;
            bones[i]->~KinBone();
        }
        EngineHeapFree(block);
        EngineHeapFree(bones);
    }
    bones = nullptr;
    boneCount = 0;
    delete rootMotion;
    rootMotion = nullptr;
    coreSkeleton = nullptr;
}

bool KinSkeleton::attachRootMotion() {
    if (!rootMotion) rootMotion = new (std::nothrow) RootMotionRecord;
    if (!rootMotion) KIN_FAIL(kKinErrorMemory, kSkeletonSource);
    return rootMotion != nullptr;
}

void KinSkeleton::clearState() {
    for (int32_t i = 0; i < boneCount; ++i) {
        bones[i]->accumulatedWeightAbsolute = 0.0f;
        bones[i]->accumulatedWeight = 0.0f;
    }
    if (rootMotion) {
        rootMotion->frameVector = MakeVec3(0, 0, 0);
        rootMotion->frameWords[0] = rootMotion->frameWords[1] = 0;
        rootMotion->frameRotation = QuaternionIdentity();
    }
}

void KinSkeleton::commitState() {
    for (int32_t i = 0; i < boneCount; ++i) bones[i]->commitBlend();
}

void KinSkeleton::computeState() {
    if (!coreSkeleton) return;
    for (int32_t r = 0; r < coreSkeleton->rootCount; ++r) {
        KinBone* root = boneAt(coreSkeleton->roots[r]);
        if (root) root->computeAbsoluteTree();
    }
    if (rootMotion) rootMotion->step();
}

int32_t KinSkeleton::boneIndex(const char* name) const {
    for (int32_t i = 0; i < boneCount; ++i)
        if (std::strcmp(bones[i]->coreBone->name, name) == 0) return i;
    return -1;
}

KinBone* KinSkeleton::boneByName(const char* name) const { return boneAt(boneIndex(name)); }

KinBone* KinSkeleton::boneAt(int32_t index) const {
    if (index < 0 || index >= boneCount) return nullptr;
    return bones[index];
}
