#include "anim/model_anim_accessors.h"

#include <cstring>

#include "anim/bone.h"
#include "anim/coreskeleton.h"
#include "anim/mixer.h"
#include "anim/model_anim_states.h"
#include "anim/model_bone_queries.h"
#include "anim/skeleton.h"
#include "anim/skeleton_cache.h"
#include "app/core/byte_io.h"
#include "app/core/sync.h"
#include "models/instances/model_instance_table.h"
#include "render/services/model_animation.h"

namespace {

ModelAnimState* VisibleState(int32_t handle) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r || !(GetModelFlags(r) & kModelFlagPublished)) return nullptr;
    return GetModelAnimState(handle);
}

ModelAnimState* UsedState(int32_t index) {
    ModelAnimState* s = GetModelAnimStateAt(index);
    return s && !(s->flags & kAnimStateFree) ? s : nullptr;
}

}  // namespace

float GetModelAnimationPosition(int32_t handle) {
    ModelAnimState* s = VisibleState(handle);
    if (!s || s->clone || !s->model.mixer) return 0.0f;
    return s->model.mixer->time;
}

int ResetModelAnimationPosition(int32_t handle) {
    ModelAnimState* s = VisibleState(handle);
    if (!s || !s->model.mixer) return 0;
    s->model.mixer->time = 0.0f;
    s->model.mixer->previousTime = 0.0f;
    return 1;
}

int SetModelAnimationOffsets(int32_t handle, float a, float b, float c) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    ModelAnimState* s = GetModelAnimState(handle);
    if (!r || !s || !s->model.skeleton || !s->model.skeleton->rootMotion) return 0;
    s->model.skeleton->rootMotion->totalTranslation = MakeVec3(r->animation.mirrored ? -a : a, b, -c);
    return 1;
}

int MarkModelBipedBones(int32_t handle) {
    ModelAnimState* s = GetModelAnimState(handle);
    if (!s) return 0;
    s->limbPass = 1;
    KinSkeleton* skeleton = s->model.skeleton;
    for (int32_t i = 1; skeleton && i < skeleton->boneCount; ++i) {
        KinBone* bone = skeleton->boneAt(i);
        if (bone && bone->coreBone && std::strncmp(bone->coreBone->getName(), "Bip01", 5) == 0)
            bone->lockTranslation = 1;
    }
    return 1;
}

KinSkeleton* GetModelSkeleton(int32_t handle) {
    ModelAnimState* s = GetModelAnimState(handle);
    return s ? s->model.skeleton : nullptr;
}

KinCoreModel* GetModelCharacterData(int32_t handle) {
    ModelAnimState* s = GetModelAnimState(handle);
    return s ? &s->core : nullptr;
}

KinMixer* GetModelAnimationPlayer(int32_t handle) {
    ModelAnimState* s = GetModelAnimState(handle);
    return s ? s->model.mixer : nullptr;
}

uint32_t GetModelAnimationWord(int32_t handle) {
    ModelAnimState* s = GetModelAnimState(handle);
    return s ? s->coreExtra : 0u;
}

RootMotionRecord* GetModelAnimationRecord(int32_t handle) {
    ModelAnimState* s = GetModelAnimState(handle);
    return s && s->model.skeleton ? s->model.skeleton->rootMotion : nullptr;
}

int RemoveModelFromAnimationLists(int32_t handle) {
    if (!GetModelAnimState(handle)) return 0;
    return RemoveAnimatedInstanceFromGroups(uint32_t(handle));
}

int SetAnimationInstanceFlag8(int32_t index) {
    ModelAnimState* s = UsedState(index);
    if (!s) return 0;
    ScopedLock lock(ModelAnimTableLock());
    s->flags |= kAnimStateDeletePending;
    return 1;
}

int ClearAnimationInstanceFlag2(int32_t index) { return MarkModelAnimStateReady(index); }

int SetAnimationInstanceWord(int32_t index, int32_t value) {
    ModelAnimState* s = UsedState(index);
    if (!s) return 0;
    s->owner = value;
    return 1;
}

int32_t ClearBoneMarks(KinSkeleton* skeleton) {
    if (!skeleton) return 0;
    for (int32_t i = 0; i < skeleton->boneCount; ++i) {
        KinBone* bone = skeleton->boneAt(i);
        if (!bone) continue;
        bone->matrixValid = 0;
        bone->rotationSkinValid = 0;
        bone->translationSkinValid = 0;
    }
    return skeleton->boneCount;
}

Vec3 ApplyInstanceScaleOffset(const uint8_t* binding, uint32_t bytes, const Vec3& p) {
    if (!SkinPlacementMode || !binding || bytes < kSkinBindingHeadBytes) return p;
    const float ox = LoadLEFloat(binding + 8), oy = LoadLEFloat(binding + 12), oz = LoadLEFloat(binding + 16);
    const float scale = LoadLEFloat(binding + 20);
    return MakeVec3(p.x * scale + ox, p.y * scale + oy, p.z * scale + oz);
}

int32_t AllocateSlotRecord() { return AllocSkeletonCacheEntry(); }

int32_t FindSlotRecord(uint32_t key) {
    ScopedLock lock(ModelAnimTableLock());
    for (int32_t i = 1; i <= SkeletonCacheUsedCount(); ++i)
        if (GetSkeletonCacheEntry(i)->nameKey == key) return i;
    return 0;
}

int SetSlotRecordUsed(int32_t index) {
    ScopedLock lock(ModelAnimTableLock());
    SkeletonCacheEntry* e = GetSkeletonCacheEntry(index);
    if (!e) return 0;
    e->marks |= kSkeletonClaimed;
    return 1;
}

int32_t CountLiveSlotRecords() {
    ScopedLock lock(ModelAnimTableLock());
    int32_t live = 0;
    for (int32_t i = 1; i <= SkeletonCacheUsedCount(); ++i)
        if (!(GetSkeletonCacheEntry(i)->marks & kSkeletonFree)) ++live;
    return live;
}

KinCoreSkeleton* GetSlotRecordValue(int32_t index) {
    SkeletonCacheEntry* e = GetSkeletonCacheEntry(index);
    return e ? e->skeleton : nullptr;
}
