#include "anim/core_animation_link.h"

#include <new>

#include "anim/coremodel.h"
#include "anim/coreskeleton.h"
#include "render/services/core_animation_cache.h"

namespace {

size_t MeasureAnimation(const uint8_t* file, size_t bytes) { return KinCoreAnimation::measureRecord(file, bytes); }

void* BuildAnimation(const uint8_t* file, size_t bytes, uint8_t* record, size_t recordBytes) {
    KinCoreAnimation* a = KinCoreAnimation::buildInRecord(file, bytes, record, recordBytes, nullptr);
    // The pool moves its animations; the registry keeps addresses, so pooled animations stay out of it.
    if (a) a->removeFromRegistry();
    return a;
}

void RelocateAnimation(void* animation, uint8_t* to) { static_cast<KinCoreAnimation*>(animation)->relocateRecord(to); }

void NameAnimation(void* animation, const char* name) { static_cast<KinCoreAnimation*>(animation)->setName(name); }

void ResolveAnimation(void* animation, const void* skeleton) {
    static_cast<KinCoreAnimation*>(animation)->resolveTrackBones(*static_cast<const KinCoreSkeleton*>(skeleton));
}

void DestroyAnimation(void* animation) {
    KinCoreAnimation* a = static_cast<KinCoreAnimation*>(animation);
    a->releaseTracks();
    a->~KinCoreAnimation();
}

}  // namespace

void InstallCoreAnimationServices() {
    CoreAnimationServices& s = g_CoreAnimationServices;
    s.size = MeasureAnimation;
    s.build = BuildAnimation;
    s.relocate = RelocateAnimation;
    s.setName = NameAnimation;
    s.resolveBones = ResolveAnimation;
    s.destroy = DestroyAnimation;
    SetAnimationRequestsEnabled(1);
}
