#pragma once
// Scene submission and batch building. Each frame the renderer's users open a submission, submit model instances
// with a render compiler and a pass, and ask for the batch lists. Submitted instances are gathered into groups of
// up to 24; each group is compiled by one task of the "ModelRender" task list, each worker with its own transform
// state. The build waits for the tasks and files every part's batch of the submitted pass into the opaque, alpha,
// additive, forward and glass lists by the batch's list flags. Submission and building run on the main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "render/batch/batch_services.h"

class KLRenderCompiler;
class KLTransformState;
class KSLTaskList;
struct ModelInstance;

// Attached instances may attach further ones; a chain deeper than this is taken as a cycle.
constexpr int32_t kMaxAttachDepth = 16;
constexpr int32_t kSubmissionGroups = 512;
constexpr int32_t kSubmissionGroupModels = 24;
// Submit flags: bit 0 draws without the visibility test. The whole word takes part in grouping.
constexpr uint32_t kSubmitNoVisibilityTest = 0x1;
// Bit 1 queues the instance alone: its submitter draws the attached instances itself.
constexpr uint32_t kSubmitWithoutChildren = 0x2;
// Passes of a model part's batches: 0..6.
constexpr int32_t kRenderPassCount = 7;

struct KLSubmissionGroup {
    int32_t modelCount = 0;
    uint32_t handles[kSubmissionGroupModels] = {};
    uint32_t flags = 0;
    int32_t pass = 0;
    KLRenderCompiler* compiler = nullptr;
};

// Copies the current view into the submission camera and builder matrices, builds the submission frustum,
// empties the five lists and the groups and opens the submission. Waits first for tasks of an earlier
// submission that nobody built.
void BeginSceneSubmission();
// Queues the instance (and its attached instances) for the pass with the compiler; see the source for the rules.
void SubmitModelForRender(uint32_t handle, KLRenderCompiler* compiler, int32_t pass, uint32_t flags);
// Pushes the open group, waits for every group's task and files the batches. Callable more than once per
// submission; with no models it does nothing.
void BuildBatchListsFromSubmittedModels();
// The task body: compiles every part of every instance of the group on the worker's transform state.
void BuildModelGroup(int workerIndex, uintptr_t group);
// Gives every part of the instance its batch of the pass out of one array owned by the first part.
void EnsurePassBatches(ModelInstance& instance, int32_t pass);
// Binds the environment probe the part names or asks for to its material's reflection layer.
void UpdatePartEnvironmentProbe(ModelInstance& instance, int32_t partIndex);
// In view, then skinned or the occluder test off, else the occluder test on the world box.
int IsModelVisibleForSubmit(uint32_t handle);

// Reset the current group to 0 (the deferred lists' drawing ends with it).
void ResetSubmissionGroups();
// Groups queued and open state, for the frame and tests.
int32_t SubmissionGroupCount();
int32_t IsSubmissionOpen();
const KLSubmissionGroup* GetSubmissionGroup(int32_t index);
const KLSubmissionCamera& GetSubmissionCamera();
const KLSubmissionFrustum& GetSubmissionFrustum();
// The builder's transform state of a worker index (0..5); null outside.
KLTransformState* GetBuilderTransformState(int32_t workerIndex);
KSLTaskList& ModelRenderTaskList();

// The frame's view, set before its models are submitted: the game points the renderer at the camera of the
// view it draws. Null keeps the current view.
extern void (*SceneViewHook)();
// The frame's submitters: the model runtime (later the game's render list) submits its visible instances here
// after the frame opened its submission. Null submits nothing.
extern void (*SceneModelSubmitHook)();
