#pragma once
// A character's runtime model: its core model with its own skeleton and mixer.
#include <cstdint>

class KinCoreModel;
class KinMixer;
class KinSkeleton;

class KinModel {
public:
    virtual ~KinModel() { destroy(); }

    // Builds the skeleton and the mixer; on failure nothing survives (error 2 for a null core
    // model, 3 when memory runs out).
    bool create(KinCoreModel* core);
    void destroy();
    // Advances the mixer by elapsed seconds and, while something plays, poses the skeleton.
    bool update(float elapsed, bool rootOnly);

    KinCoreModel* coreModel = nullptr;
    KinSkeleton* skeleton = nullptr;
    KinMixer* mixer = nullptr;
    int32_t userData = 0;
};
