#include "anim/scene_anims.h"

#include <cstring>
#include <new>

#include "anim/coremodel.h"
#include "anim/model_anim_states.h"
#include "anim/model_bone_queries.h"
#include "anim/skeleton_cache.h"
#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "models/scenes/scene_files.h"

namespace {

// The set is the state's 1-based slot number.
int32_t LoadSkeleton(const char* name, const uint8_t* data, size_t size) {
    if (!data || size == 0 || size > UINT32_MAX) return 0;
    // The loader frees the record once the call returns: the cache keeps a copy.
    uint8_t* copy = static_cast<uint8_t*>(EngineHeapAlloc(size));
    if (!copy) return 0;
    std::memcpy(copy, data, size);
    const ModelAnimIndex set = CreateSceneAnimState(copy, uint32_t(size), name, 0);
    ModelAnimState* s = GetModelAnimStateAt(set);
    const SkeletonCacheEntry* e = s ? GetSkeletonCacheEntry(s->skeletonEntry) : nullptr;
    if (!e || e->data != copy) EngineHeapFree(copy);
    if (!e || !e->skeleton) {
        if (set) FreeModelAnimState(set);
        ConsolePrint("Scene: skeleton %s did not build\n", name);
        return 0;
    }
    return set;
}

int32_t LoadAnimation(const char* name, const uint8_t* data, size_t size, uint32_t set) {
    ModelAnimState* s = GetModelAnimStateAt(ModelAnimIndex(set));
    // An animation outside any set has nothing to play it.
    if (!s || !data || size == 0 || size > UINT32_MAX) return 0;
    uint8_t* block = new (std::nothrow) uint8_t[size];
    if (!block) return 0;
    std::memcpy(block, data, size);
    KinCoreAnimation* animation = LoadAnimationFromData(block, uint32_t(size), 1);
    if (!animation) return 0;
    animation->setName(name);
    // Its tracks are matched to the set's skeleton here when the animation asks for it.
    if (!s->core.registerAnimation(animation)) {
        ConsolePrint("Scene: animation %s - the set is full\n", name);
        animation->releaseTracks();
        delete animation;
        return 0;
    }
    return 1;
}

int32_t BindAnimationSet(ModelInstanceHandle handle, uint32_t set) {
    ModelAnimState* s = GetModelAnimStateAt(ModelAnimIndex(set));
    ModelInstanceRecord* r = GetModelInstance(handle);
    // A model without skinned bones has nothing for the set to move.
    uint32_t bytes = 0;
    const uint8_t* binding = GetModelSkinBinding(handle, &bytes);
    if (!s || !r || !binding || SkinBindingBoneCount(binding, bytes) == 0) return 0;
    // A set already in use: the instance animates on a state of its own over the set's core model.
    if (s->owner && s->owner != handle) return CloneModelAnimState(handle, s->owner);
    s->owner = handle;
    StoreLE32(r->animation.boneNames, set);
    return InitModelInstanceAnimation(handle);
}

}  // namespace

void InstallSceneAnimHooks() {
    SceneServices& services = GetSceneServices();
    services.loadSkeleton = LoadSkeleton;
    services.loadAnimation = LoadAnimation;
    services.bindAnimationSet = BindAnimationSet;
}
