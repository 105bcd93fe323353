#include "anim/limb_pass.h"

#include "anim/bone.h"
#include "anim/mixer.h"
#include "anim/model_anim_accessors.h"
#include "anim/model_anim_states.h"
#include "anim/skeleton.h"

int EnableLimbPass(int32_t handle) { return MarkModelBipedBones(handle); }

void SolveBipedLimbs(ModelAnimState& state, int32_t) { SolveBipedLimbsOnSkeleton(state.model.skeleton); }

void SolveBodyGeneratorLimbs(ModelAnimState& state, int32_t) {
    SolveBodyGeneratorLimbsOnSkeleton(state.model.skeleton);
}

int PoseCreatorModel(int32_t index) {
    if (index == 0) return 0;
    ModelAnimState* state = GetModelAnimStateAt(index);
    if (!state || (state->flags & kAnimStateFree)) return 0;
    state->poseDirty = 0;
    ClearBoneMarks(state->model.skeleton);
    if (KinMixer* mixer = state->model.mixer)
        if (mixer->advance(0.0f)) mixer->poseSkeleton(false);
    if (state->limbPass) SolveBodyGeneratorLimbs(*state, 0);
    return 1;
}

void InstallLimbPass() { ModelAnimLimbPass = SolveBipedLimbs; }
