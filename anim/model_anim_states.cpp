#include "anim/model_anim_states.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "anim/animated_models.h"
#include "anim/bone.h"
#include "anim/coreskeleton.h"
#include "anim/kin_maths.h"
#include "anim/model_anim_accessors.h"
#include "anim/mixer.h"
#include "anim/model_bone_queries.h"
#include "anim/skeleton.h"
#include "anim/skeleton_cache.h"
#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "app/core/sync.h"
#include "app/core/world_axes.h"
#include "app/engine_frame.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "render/services/model_animation.h"

void (*ModelAnimLimbPass)(ModelAnimState& state, int32_t ticks) = nullptr;

namespace {

// The thread that ran static initialisation.
const std::thread::id g_mainThread = std::this_thread::get_id();

ModelAnimState* g_states = nullptr;
uint16_t* g_freeList = nullptr;
int32_t g_freeCount = 0;
// Read without the lock by pose updates; written under it.
std::atomic<int32_t> g_highWater{0};

bool OnMainThread() { return std::this_thread::get_id() == g_mainThread; }

uint8_t* BindingOf(ModelInstanceRecord* r) {
    return r && r->animation.boneNames && r->animation.boneNamesSize >= 4 ? r->animation.boneNames : nullptr;
}

void SetIdentity(Matrix4& m) { Matrix4Identity(m); }

// Seconds the runtime should advance for ticks, and the instance the state moves.
void PlaceByRootMotion(int32_t handle, ModelInstanceRecord* r, ModelAnimState& s) {
    const KinSkeleton* skeleton = s.model.skeleton;
    if (!skeleton || !skeleton->rootMotion || (s.flags & kAnimStatePlacedByGame)) return;
    const KinVector t = skeleton->rootMotion->totalTranslation;
    const Vec3 g = KinToGame(t);
    Vec4 p = {r->animation.mirrored ? -g.x : g.x, g.y, g.z, r->position.w};
    SetModelInstancePosition(handle, p);
}

// Palettes of a pose are filled by the drawing threads, several parts of one instance at once: the skin
// transforms they read are made here, by the one task that posed the skeleton.
void WarmSkinTransforms(KinSkeleton* skeleton) {
    if (!skeleton) return;
    for (int32_t i = 0; i < skeleton->boneCount; ++i) {
        KinBone* bone = skeleton->bones[i];
        if (!bone) continue;
        bone->getSkinMatrix();
        bone->getTranslationSkin();
        bone->getRotationSkin();
    }
}

bool SameInstance(int32_t a, int32_t b) {
    if (a <= 0 || b <= 0) return false;
    const uint32_t ia = ModelRecordIndex(a);
    return ia != 0 && ia == ModelRecordIndex(b);
}

// The state holding the skeleton lets go of it; one not from the cache goes with its last holder.
void DropSkeleton(ModelAnimState& s) {
    KinCoreSkeleton* held = s.core.dropSkeleton();
    if (held && s.skeletonEntry == 0 && held->refCount == 0) delete held;
    s.skeletonEntry = 0;
}

// True when another used state lists the animation in its core model (a clone or its source).
bool AnimationHeldElsewhere(const KinCoreAnimation* animation, int32_t except) {
    const int32_t used = g_highWater.load();
    for (int32_t i = 1; i <= used; ++i) {
        if (i == except) continue;
        const ModelAnimState& o = g_states[i - 1];
        if (o.flags & kAnimStateFree) continue;
        for (int32_t k = 0; k < o.core.animationCount; ++k)
            if (o.core.animations[k] == animation) return true;
    }
    return false;
}

// A new state's clock, local transform and pose: no animation playing, the pose to be built.
void ReadyNewState(ModelAnimState& s) {
    s.speed = AnimStateSecondsPerTick;
    SetIdentity(s.local);
    s.currentAnimation = -1;
    s.poseDirty = 1;
    s.clone = 0;
}

// Takes a slot and claims the cached skeleton of key for it (loading path when none is unclaimed).
ModelAnimIndex NewStateOverFile(int32_t handle, const char* path, bool bodyFallback) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    uint8_t* binding = BindingOf(r);
    if (!binding) {
        DebugHook(handle);
        return 0;
    }
    ScopedLock lock(ModelAnimTableLock());
    const ModelAnimIndex index = AllocModelAnimState();
    if (!index) return 0;
    ModelAnimState& s = g_states[index - 1];
    ResetModelAnimState(s);
    s.owner = handle;
    s.core.initialise();
    int32_t entry = FindUnclaimedSkeleton(SkeletonNameKey(path));
    if (!entry || !GetSkeletonCacheEntry(entry)->skeleton) entry = LoadSkeletonFile(path);
    SkeletonCacheEntry* e = GetSkeletonCacheEntry(entry);
    if (e) e->marks |= kSkeletonClaimed;
    if (e && e->skeleton) {
        s.core.setSkeleton(e->skeleton);
        s.skeletonEntry = entry;
    } else if (!bodyFallback || !s.core.loadBodySkeleton()) {
        FreeModelAnimState(index);
        return 0;
    }
    ReadyNewState(s);
    StoreLE32(binding, uint32_t(index));
    return index;
}

}  // namespace

int CreateModelAnimTable() {
    ScopedLock lock(ModelAnimTableLock());
    if (g_states) return 1;
    void* block = EngineHeapAlloc(sizeof(ModelAnimState) * kModelAnimStateCount);
    void* list = EngineHeapAlloc(sizeof(uint16_t) * kModelAnimStateCount);
    if (!block || !list) {
        EngineHeapFree(block);
        EngineHeapFree(list);
        return 0;
    }
    g_states = static_cast<ModelAnimState*>(block);
    for (int32_t i = 0; i < kModelAnimStateCount; ++i) new (&g_states[i]) ModelAnimState;
    g_freeList = static_cast<uint16_t*>(list);
    g_freeCount = 0;
    g_highWater = 0;
    return 1;
}

void DestroyModelAnimTable() {
    ScopedLock lock(ModelAnimTableLock());
    if (!g_states) return;
    const int32_t used = g_highWater.load();
    for (int32_t i = 1; i <= used; ++i) {
        ModelAnimState& s = g_states[i - 1];
        if (s.flags & kAnimStateFree) continue;
        s.model.destroy();
        ReleaseModelAnimations(i);
        FreeModelAnimState(i);
    }
    for (int32_t i = 0; i < kModelAnimStateCount; ++i) g_states[i].~ModelAnimState();
    EngineHeapFree(g_states);
    EngineHeapFree(g_freeList);
    g_states = nullptr;
    g_freeList = nullptr;
    g_freeCount = 0;
    g_highWater = 0;
}

ModelAnimIndex AllocModelAnimState() {
    ScopedLock lock(ModelAnimTableLock());
    if (!g_states && !CreateModelAnimTable()) return 0;
    ModelAnimIndex index = 0;
    while (g_freeCount > 0 && !index) {
        index = g_freeList[--g_freeCount];
        if (!index) DebugHook();
    }
    if (!index) {
        if (g_highWater.load() >= kModelAnimStateCount) {
            DebugHook();
            return 0;
        }
        index = ++g_highWater;
    }
    g_states[index - 1].flags = kAnimStateNotReady;
    return index;
}

void ResetModelAnimState(ModelAnimState& s) {
    s.core.clearAnimations();
    std::memset(s.core.name, 0, sizeof s.core.name);
    s.core.coreSkeleton = nullptr;
    s.coreExtra = 0;
    s.model.coreModel = nullptr;
    s.model.skeleton = nullptr;
    s.model.mixer = nullptr;
    s.model.userData = 0;
    s.flags = OnMainThread() ? 0u : kAnimStateNotReady;
    s.owner = 0;
    s.speed = AnimStateSecondsPerTick;
    SetIdentity(s.local);
    s.currentAnimation = -1;
    s.rootWorldPosition = {};
    s.poseDirty = 0;
    s.clone = 0;
    s.visibleOnly = 0;
    s.reducedTicks = 0;
    s.boundsSphere = {};
    s.boundsRect = {};
    s.boundsValid = 0;
    s.skeletonEntry = 0;
    s.limbPass = 0;
    std::memset(s.limbWords, 0, sizeof s.limbWords);
}

int FreeModelAnimState(ModelAnimIndex index) {
    int32_t owner = 0;
    {
        ScopedLock lock(ModelAnimTableLock());
        // Slot 0 is no slot: freeing it would put 0 on the free list.
        if (index <= 0 || index > g_highWater.load() || !g_states) return 0;
        ModelAnimState& s = g_states[index - 1];
        owner = s.owner;
        if (!(s.flags & kAnimStateFree)) {
            DropSkeleton(s);
            s.model.destroy();
            ResetModelAnimState(s);
            s.flags = kAnimStateFree;
            if (g_freeCount < kModelAnimStateCount) g_freeList[g_freeCount++] = uint16_t(index);
            // A living owner must not keep reaching a slot that another instance may take next.
            uint8_t* binding = BindingOf(GetModelInstance(owner));
            if (binding && LoadLE32(binding) == uint32_t(index)) StoreLE32(binding, 0);
        }
        CollectUnusedSkeletons();
    }
    RemoveAnimatedInstanceFromGroups(uint32_t(owner));
    return 1;
}

void FlushDeletedModelAnimStates() {
    ScopedLock lock(ModelAnimTableLock());
    if (!g_states) return;
    const int32_t used = g_highWater.load();
    for (int32_t i = 1; i <= used; ++i) {
        ModelAnimState& s = g_states[i - 1];
        if (!(s.flags & kAnimStateDeletePending)) continue;
        s.flags &= ~kAnimStateDeletePending;
        // The mixer goes before the animations it plays.
        s.model.destroy();
        ReleaseModelAnimations(i);
        FreeModelAnimState(i);
    }
}

int ReleaseModelAnimations(ModelAnimIndex index) {
    ScopedLock lock(ModelAnimTableLock());
    if (index <= 0 || index > g_highWater.load() || !g_states) return 0;
    ModelAnimState& s = g_states[index - 1];
    for (int32_t k = 0; k < s.core.animationCount; ++k) {
        KinCoreAnimation* a = s.core.animations[k];
        // A clone and its source list the same animations: the last of them releases them.
        if (a && KinCoreAnimation::isLive(a) && !AnimationHeldElsewhere(a, index)) {
            a->releaseTracks();
            delete a;
        }
    }
    s.core.clearAnimations();
    return 1;
}

ModelAnimState* GetModelAnimStateAt(ModelAnimIndex index) {
    if (!g_states || index <= 0 || index > g_highWater.load()) return nullptr;
    return &g_states[index - 1];
}

ModelAnimState* GetModelAnimState(int32_t handle) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    const uint8_t* binding = BindingOf(r);
    if (!binding) return nullptr;
    ModelAnimState* s = GetModelAnimStateAt(ModelAnimIndex(LoadLE32(binding)));
    if (!s || (s->flags & kAnimStateFree)) return nullptr;
    // A binding reaches the state its instance owns, or that of the instance it is merged into; any other link
    // word (a file's, a failed clone's) animates nothing.
    return SameInstance(s->owner, handle) || SameInstance(s->owner, r->mergeParent) ? s : nullptr;
}

ModelAnimIndex GetModelInstanceSkeletonIndex(int32_t handle) {
    const uint8_t* binding = BindingOf(GetModelInstance(handle));
    return binding ? ModelAnimIndex(LoadLE32(binding)) : 0;
}

int MarkModelAnimStateDeleted(int32_t handle) {
    ModelAnimState* s = GetModelAnimState(handle);
    // Parts that share a body's state (merged clothing) leave it to the body.
    if (!s || !SameInstance(s->owner, handle)) return 0;
    ScopedLock lock(ModelAnimTableLock());
    s->flags |= kAnimStateDeletePending;
    return 1;
}

int MarkModelAnimStateReady(ModelAnimIndex index) {
    ModelAnimState* s = GetModelAnimStateAt(index);
    if (!s || (s->flags & kAnimStateFree)) return 0;
    ScopedLock lock(ModelAnimTableLock());
    s->flags &= ~kAnimStateNotReady;
    return 1;
}

int32_t ModelAnimHighWater() { return g_highWater.load(); }
int32_t ModelAnimFreeCount() { return g_freeCount; }

ModelAnimIndex CreateBodyAnimState(int32_t handle) { return NewStateOverFile(handle, kBodySkeletonFile, true); }

ModelAnimIndex CreateImageAnimState(int32_t handle, const uint8_t* skeletonData, uint32_t skeletonBytes,
                                    const char* skeletonName) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    uint8_t* binding = BindingOf(r);
    if (!binding || !skeletonData || !skeletonBytes || !skeletonName) return 0;
    ScopedLock lock(ModelAnimTableLock());
    const uint32_t key = SkeletonNameKey(skeletonName);
    int32_t entry = FindUnclaimedSkeleton(key);
    if (!entry || !GetSkeletonCacheEntry(entry)->skeleton) {
        // The cache owns its images: the caller's bytes are copied.
        uint8_t* copy = static_cast<uint8_t*>(EngineHeapAlloc(skeletonBytes));
        if (!copy) return 0;
        std::memcpy(copy, skeletonData, skeletonBytes);
        entry = AddSkeletonToCache(copy, skeletonBytes, key);
        if (!entry) {
            EngineHeapFree(copy);
            return 0;
        }
    }
    const ModelAnimIndex index = AllocModelAnimState();
    if (!index) return 0;
    ModelAnimState& s = g_states[index - 1];
    ResetModelAnimState(s);
    s.owner = handle;
    s.core.initialise();
    SkeletonCacheEntry* e = GetSkeletonCacheEntry(entry);
    e->marks |= kSkeletonClaimed;
    s.core.setSkeleton(e->skeleton);
    s.skeletonEntry = entry;
    ReadyNewState(s);
    StoreLE32(binding, uint32_t(index));
    return index;
}

ModelAnimIndex CreateFileAnimState(int32_t handle, const char* skeletonPath) {
    return skeletonPath ? NewStateOverFile(handle, skeletonPath, false) : 0;
}

ModelAnimIndex CreateSceneAnimState(uint8_t* skeletonData, uint32_t skeletonBytes, const char* skeletonName,
                                    int32_t notOwned) {
    ScopedLock lock(ModelAnimTableLock());
    const ModelAnimIndex index = AllocModelAnimState();
    if (!index) return 0;
    ModelAnimState& s = g_states[index - 1];
    ResetModelAnimState(s);
    s.core.initialise();
    const uint32_t key = SkeletonNameKey(skeletonName);
    int32_t entry = FindUnclaimedSkeleton(key);
    if (!entry || !GetSkeletonCacheEntry(entry)->skeleton) entry = AddSkeletonToCache(skeletonData, skeletonBytes, key);
    if (SkeletonCacheEntry* e = GetSkeletonCacheEntry(entry)) {
        e->marks |= kSkeletonClaimed;
        e->dataNotOwned = notOwned;
        if (e->skeleton) {
            s.core.setSkeleton(e->skeleton);
            s.skeletonEntry = entry;
        }
    }
    ReadyNewState(s);
    if (OnMainThread()) s.flags &= ~kAnimStateNotReady;
    return index;
}

int CloneModelAnimState(int32_t handle, int32_t sourceHandle) {
    ModelAnimState* source = GetModelAnimState(sourceHandle);
    uint8_t* binding = BindingOf(GetModelInstance(handle));
    if (!source || !binding) return 0;
    ScopedLock lock(ModelAnimTableLock());
    const ModelAnimIndex index = AllocModelAnimState();
    if (!index) return 0;
    ModelAnimState& s = g_states[index - 1];
    ResetModelAnimState(s);
    std::memcpy(s.core.name, source->core.name, sizeof s.core.name);
    s.core.setSkeleton(source->core.coreSkeleton);
    std::memcpy(s.core.animations, source->core.animations, sizeof s.core.animations);
    s.core.animationCount = source->core.animationCount;
    s.coreExtra = source->coreExtra;
    s.skeletonEntry = source->skeletonEntry;
    s.owner = handle;
    s.visibleOnly = source->visibleOnly;
    s.rootWorldPosition = source->rootWorldPosition;
    s.speed = AnimStateSecondsPerTick;
    SetIdentity(s.local);
    s.currentAnimation = -1;
    StoreLE32(binding, uint32_t(index));
    if (!s.model.create(&s.core)) return 0;
    BindModelSkinBones(handle);
    s.model.mixer->poseSkeleton(false);
    s.clone = 1;
    s.poseDirty = 1;
    s.model.skeleton->attachRootMotion();
    return 1;
}

int InitModelInstanceAnimation(int32_t handle) {
    ModelAnimState* s = GetModelAnimState(handle);
    if (!s) return 0;
    // Again on an instance already set up: the runtime model is made afresh.
    s->model.destroy();
    if (!s->model.create(&s->core)) return 0;
    s->model.skeleton->attachRootMotion();
    BindModelSkinBones(handle);
    s->model.mixer->poseSkeleton(false);
    ComputeModelBoneBounds(handle, GetModelInstanceSkeletonIndex(handle), s->boundsSphere, s->boundsRect);
    s->boundsValid = 1;
    return 1;
}

int RebuildModelAnimPose(ModelAnimIndex index) {
    ModelAnimState* s = GetModelAnimStateAt(index);
    if (!s || (s->flags & kAnimStateFree)) return 0;
    s->model.destroy();
    if (!s->model.create(&s->core)) return 0;
    s->model.mixer->poseSkeleton(false);
    s->boundsSphere = {};
    s->boundsRect = {};
    return 1;
}

int32_t AddModelAnimation(int32_t handle, KinCoreAnimation* animation) {
    ModelAnimState* s = GetModelAnimState(handle);
    return s ? s->core.registerAnimation(animation) : 0;
}

int PlayModelAnimation(int32_t handle, int32_t animation, float startTime) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    ModelAnimState* s = GetModelAnimState(handle);
    if (!r || !s || !(GetModelFlags(r) & kModelFlagPublished) || !s->model.mixer) return 0;
    KinMixer* mixer = s->model.mixer;
    if (s->currentAnimation != -1) mixer->stopCycle(s->currentAnimation - 1, 0.0f);
    s->currentAnimation = animation;
    if (!mixer->startCycle(animation - 1, s->speed * 0.0f)) return 0;
    mixer->time = startTime;
    UpdateModelInstancePose(handle, 0.0f);
    s->poseDirty = 1;
    return 1;
}

int StopModelAnimation(int32_t handle) {
    ModelAnimState* s = GetModelAnimState(handle);
    if (!s || !s->model.mixer) return 0;
    if (s->currentAnimation != -1) s->model.mixer->stopCycle(s->currentAnimation - 1, 0.0f);
    s->model.mixer->advance(0.0f);
    return 1;
}

int ResetModelAnimation(int32_t handle) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    ModelAnimState* s = GetModelAnimState(handle);
    if (!r || !s || !(GetModelFlags(r) & kModelFlagPublished) || !s->model.mixer) return 0;
    s->currentAnimation = -1;
    s->model.mixer->stopAll();
    s->model.skeleton->clearState();
    s->model.skeleton->computeState();
    if (RootMotionRecord* motion = s->model.skeleton->rootMotion) {
        motion->previousAnimation = nullptr;
        motion->moved = 0;
    }
    return 1;
}

float GetModelAnimationRemaining(int32_t handle) {
    ModelAnimState* s = GetModelAnimState(handle);
    return s && s->model.mixer ? s->model.mixer->duration - s->model.mixer->time : 0.0f;
}

float GetModelAnimationTime(int32_t handle) {
    ModelAnimState* s = GetModelAnimState(handle);
    return s && s->model.mixer ? s->model.mixer->time : 0.0f;
}

int SetModelAnimationSpeed(int32_t handle, float secondsPerTick) {
    ModelAnimState* s = GetModelAnimState(handle);
    if (!s) return 0;
    s->speed = secondsPerTick;
    return 1;
}

int SetModelAnimationTime(int32_t handle, float time) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    ModelAnimState* s = GetModelAnimState(handle);
    if (!r || !s || !s->model.mixer) return 0;
    if (s->model.mixer->advance(time - s->model.mixer->time)) s->model.mixer->poseSkeleton(false);
    PlaceByRootMotion(handle, r, *s);
    return 1;
}

int SkipModelAnimationToEnd(int32_t handle) {
    ModelAnimState* s = GetModelAnimState(handle);
    if (!s || !s->model.mixer) return 0;
    return SetModelAnimationTime(handle, s->model.mixer->duration);
}

int GetModelRootWorldPosition(int32_t handle, float out[4]) {
    ModelAnimState* s = GetModelAnimState(handle);
    if (!s) return 0;
    out[0] = s->rootWorldPosition.x, out[1] = s->rootWorldPosition.y;
    out[2] = s->rootWorldPosition.z, out[3] = s->rootWorldPosition.w;
    return 1;
}

void SetModelAnimOrientation(int32_t handle, const Vec4& f, const Vec4& u) {
    ModelAnimState* s = GetModelAnimState(handle);
    if (!s || !s->model.skeleton || !s->model.skeleton->rootMotion) return;
    const Vec3 c = Vec3Cross(MakeVec3(f.x, f.y, f.z), MakeVec3(u.x, u.y, u.z));
    const float rows[3][3] = {{f.x, -f.y, f.z}, {-u.x, u.y, -u.z}, {c.x, -c.y, c.z}};
    s->model.skeleton->rootMotion->totalRotation = MatrixToQuaternion(rows);
}

int UpdateModelInstancePose(int32_t handle, float ticks) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    ModelAnimState* s = GetModelAnimState(handle);
    if (!r || !s) return 0;
    if (s->speed == 0.0f || (s->flags & (kAnimStateNotReady | kAnimStateFree))) return 1;
    r->animation.poseFrame = FrameCounter;
    const float step = r->animation.timeScale * s->speed * ticks;
    KinMixer* mixer = s->model.mixer;
    if (!(ticks == 0.0f || (mixer && mixer->isRunning()) || s->poseDirty)) return 0;
    if (!mixer) return 0;
    s->poseDirty = 0;
    ClearBoneMarks(s->model.skeleton);
    s->model.update(step, false);
    WarmSkinTransforms(s->model.skeleton);
    PlaceByRootMotion(handle, r, *s);
    if (GetModelFlags(r) & kModelFlagFollowsParent) {
        const int32_t parent = r->animation.followParent;
        Vec4 position, forward, up;
        if (GetModelInstancePosition(parent, position)) SetModelInstancePosition(handle, position);
        if (GetModelInstanceOrientation(parent, forward, up))
            SetModelInstanceOrientation(handle, forward.x, forward.y, forward.z, forward.w, up.x, up.y, up.z, up.w);
    }
    float root[4];
    if (GetModelBoneWorldPosition(0, handle, root)) s->rootWorldPosition = {root[0], root[1], root[2], root[3]};
    if (s->limbPass && ModelAnimLimbPass) ModelAnimLimbPass(*s, int32_t(ticks));
    return 1;
}

int CatchUpModelInstancePose(int32_t) { return 1; }

int IsModelAnimStateAttached(int32_t handle) {
    ModelAnimState* s = GetModelAnimState(handle);
    return s && (s->flags & kAnimStateAttached) ? 1 : 0;
}
