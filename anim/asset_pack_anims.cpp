#include "anim/asset_pack_anims.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "anim/coremodel.h"
#include "anim/model_anim_states.h"
#include "anim/model_bone_queries.h"
#include "anim/skeleton_cache.h"
#include "world/regions/asset_packs.h"

namespace {

bool HasRootMotionTrack(const KinCoreAnimation& animation) {
    for (const KinCoreBaseTrack* t = animation.firstTrack; t; t = t->next)
        if (t->bone == kRootMotionBone) return true;
    return false;
}

// An instance without skinned bones has no animation holder: the skeleton is not attached.
uint32_t AttachSkeleton(int32_t handle, const uint8_t* data, uint32_t size) {
    uint32_t bytes = 0;
    const uint8_t* binding = GetModelSkinBinding(handle, &bytes);
    if (SkinBindingBoneCount(binding, bytes) == 0) return 0;
    if (!GetModelAnimState(handle)) {
        // Named by the instance, so no two instances claim one cached skeleton.
        char name[32];
        std::snprintf(name, sizeof name, "assetpack%08x.csf", uint32_t(handle));
        if (!CreateImageAnimState(handle, data, size, name)) return 0;
    }
    if (!InitModelInstanceAnimation(handle)) return 0;
    return uint32_t(handle);
}

uint32_t AddAnimation(int32_t handle, const char* name, const uint8_t* data, uint32_t size) {
    if (!GetModelAnimState(handle) || !data || !size) return 0;
    uint8_t* block = new (std::nothrow) uint8_t[size];
    if (!block) return 0;
    std::memcpy(block, data, size);
    KinCoreAnimation* animation = LoadAnimationFromData(block, size, 1);
    if (!animation) return 0;
    animation->setName(name);
    const int32_t number = AddModelAnimation(handle, animation);
    if (!number) {
        animation->releaseTracks();
        delete animation;
        return 0;
    }
    // A content item travels with its root bone: once its tracks know their bones, the root's
    // motion becomes the animation's root-motion track, which moves the instance.
    if (!HasRootMotionTrack(*animation)) animation->extractRootMotion();
    return uint32_t(handle) ^ (uint32_t(number) << 24);
}

}  // namespace

void InstallAssetPackAnimHooks() {
    g_ZWAssetPackHooks.attachSkeleton = AttachSkeleton;
    g_ZWAssetPackHooks.addAnimation = AddAnimation;
}
