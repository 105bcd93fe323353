#include "anim/model.h"

#include "anim/coremodel.h"
#include "anim/mixer.h"
#include "anim/platformPC.h"
#include "anim/skeleton.h"

#include <new>

namespace {

constexpr const char* kModelSource = "model";

}  // namespace

bool KinModel::create(KinCoreModel* core) {
    if (!core || skeleton || mixer) {
        KIN_FAIL(kKinErrorInvalidHandle, kModelSource);
        return false;
    }
    coreModel = core;
    skeleton = new (std::nothrow) KinSkeleton;
    if (!skeleton) {
        coreModel = nullptr;
        KIN_FAIL(kKinErrorMemory, kModelSource);
        return false;
    }
    bool ok = skeleton->create(core->getCoreSkeleton());
    if (ok) {
        mixer = new (std::nothrow) KinMixer;
        if (!mixer) KIN_FAIL(kKinErrorMemory, kModelSource);
        ok = mixer && mixer->create(this);
    }
    if (!ok) {
        delete mixer;
        mixer = nullptr;
        delete skeleton;
        skeleton = nullptr;
        coreModel = nullptr;
        return false;
    }
    userData = 0;
    return true;
}

void KinModel::destroy() {
    if (mixer) {
        mixer->removeAllLists();
        delete mixer;
        mixer = nullptr;
    }
    if (skeleton) {
        skeleton->release();
        delete skeleton;
        skeleton = nullptr;
    }
    coreModel = nullptr;
}

bool KinModel::update(float elapsed, bool rootOnly) {
    if (!mixer) return false;
    bool active = mixer->advance(elapsed);
    if (active) mixer->poseSkeleton(rootOnly);
    return active;
}
