#include "anim/animated_models.h"

#include "anim/coremodel.h"
#include "anim/coreskeleton.h"
#include "anim/loader.h"
#include "anim/mixer.h"
#include "anim/model.h"
#include "anim/platformPC.h"
#include "anim/skeleton.h"
#include "app/core/console.h"
#include "app/engine_frame.h"
#include "game/game_flow.h"

#include <new>

float AnimStateSecondsPerTick = 0.016666668f;

namespace {

KinModel* g_models[kMaxAnimatedModels] = {};
int g_modelCount = 0;

KinCoreModel* g_bodyModel = nullptr;
KinCoreAnimation* g_demoAnimation = nullptr;
KinModel* g_demoFigure = nullptr;

void ReleaseDemo() {
    if (g_demoFigure) {
        RemoveAnimatedModel(g_demoFigure);
        delete g_demoFigure;
        g_demoFigure = nullptr;
    }
    if (g_demoAnimation) {
        g_demoAnimation->releaseTracks();
        delete g_demoAnimation;
        g_demoAnimation = nullptr;
    }
    if (g_bodyModel) {
        g_bodyModel->clearAnimations();
        KinCoreSkeleton* skeleton = g_bodyModel->dropSkeleton();
        if (skeleton && skeleton->refCount == 0) delete skeleton;
        delete g_bodyModel;
        g_bodyModel = nullptr;
    }
}

// Why the animation runtime refused a file, for the console.
const char* RefusalReason(int32_t code) {
    switch (code) {
    case kKinErrorFileNotFound: return "not found";
    case kKinErrorMemory: return "out of memory";
    case kKinErrorFileReading: return "cannot be read";
    case kKinErrorInvalidFormat: return "damaged";
    case kKinErrorWrongAnimationKind: return "not an animation of this kind";
    default: return "unreadable";
    }
}

// The demo figure: the body core model plays the demo animation as one cycle with root motion.
void StartDemoFigure() {
    g_demoAnimation = new (std::nothrow) KinCoreAnimation;
    KinLoader loader;
    KinClearLastError();
    if (!g_demoAnimation || !loader.readAnimationFile(kDemoFigureAnimation, *g_demoAnimation)) {
        const int32_t code = g_demoAnimation ? KinGetLastError().code : int32_t(kKinErrorMemory);
        ConsolePrint("Animation: the demo animation \"%s\" is refused (%s): no demo figure\n", kDemoFigureAnimation,
                     RefusalReason(code));
        delete g_demoAnimation;
        g_demoAnimation = nullptr;
        return;
    }
    g_demoAnimation->setName(kDemoFigureAnimation);
    int32_t id = g_bodyModel->registerAnimation(g_demoAnimation) - 1;
    g_demoFigure = new (std::nothrow) KinModel;
    if (id < 0 || !g_demoFigure || !g_demoFigure->create(g_bodyModel) || !g_demoFigure->skeleton->attachRootMotion() ||
        !g_demoFigure->mixer->startCycle(id, 0.0f)) {
        ConsolePrint("Animation: the demo figure cannot play \"%s\"\n", kDemoFigureAnimation);
        delete g_demoFigure;
        g_demoFigure = nullptr;
        return;
    }
    AddAnimatedModel(g_demoFigure);
    ConsolePrint("Animation: demo figure plays \"%s\" (%d tracks, %.2f s)\n", kDemoFigureAnimation,
                 g_demoAnimation->getTrackCount(), double(g_demoAnimation->duration));
}

void InitAnimationRuntime(void*) {
    KinSetEngineFileMode(true);
    AnimStateSecondsPerTick = 0.033333335f;
    if (g_bodyModel) return;
    g_bodyModel = new (std::nothrow) KinCoreModel;
    if (!g_bodyModel) return;
    g_bodyModel->initialise();
    if (!g_bodyModel->loadBodySkeleton()) {
        KinError e = KinGetLastError();
        ConsolePrint("Animation: no body skeleton \"%s\" (error %d)\n", kBodySkeletonPath, e.code);
        return;
    }
    ConsolePrint("Animation: body skeleton of %d bones\n", g_bodyModel->getCoreSkeleton()->boneCount);
    StartDemoFigure();
}

void ShutdownAnimationRuntime(void*) { ReleaseDemo(); }

}  // namespace

int RegisterAnimationSteps() {
    if (!RegisterGameFlowStep(kStepsGameInit, InitAnimationRuntime, nullptr)) return 0;
    return RegisterGameFlowStep(kStepsGameShutdown, ShutdownAnimationRuntime, nullptr);
}

void UpdateAnimatedModels() {
    const float elapsed = AnimationTickCount * AnimStateSecondsPerTick;
    if (elapsed <= 0.0f) return;
    for (int i = 0; i < g_modelCount; ++i) {
        KinModel* model = g_models[i];
        model->update(elapsed, false);
        KinMixer* mixer = model->mixer;
        if (mixer && !mixer->isRunning()) {
            // The mixer does not loop: the finished mix starts again from its first frame.
            // The jump back is no motion.
            mixer->time = 0.0f;
            mixer->previousTime = 0.0f;
            if (model->skeleton->rootMotion) model->skeleton->rootMotion->previousAnimation = nullptr;
        }
    }
}

int AddAnimatedModel(KinModel* model) {
    if (!model || g_modelCount >= kMaxAnimatedModels) return 0;
    g_models[g_modelCount++] = model;
    return 1;
}

int RemoveAnimatedModel(KinModel* model) {
    for (int i = 0; i < g_modelCount; ++i)
        if (g_models[i] == model) {
            g_models[i] = g_models[--g_modelCount];
            g_models[g_modelCount] = nullptr;
            return 1;
        }
    return 0;
}

int AnimatedModelCount() { return g_modelCount; }

KinCoreModel* GetBodyCoreModel() { return g_bodyModel; }
KinModel* GetDemoFigure() { return g_demoFigure; }
