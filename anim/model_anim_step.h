#pragma once
// The animation states in the running game: the renderer's animation step (deleted states flushed, then the
// renderer's two-pass fan-out over the task threads, asked about the model-instance table while its lock is held:
// node animations and pose updates as tasks, the instances that follow a parent after both passes), the model runtime's and the batch path's hooks (deletion, clones,
// merged parts, turns, the posed bounds of the view test, the skin palettes of skinned batches), and content
// items whose skinned model comes with an animation file ("<model name>.anm"): they animate over the body
// skeleton and play it as a loop.
#include <cstdint>

constexpr int32_t kMaxLoopingContentModels = 64;

// Fills the hooks and registers the game-initialisation and shut-down steps; 1 on success.
int InstallModelAnimStates();
// The hooks alone.
void InstallModelAnimHooks();

// The pose updates of the owned states alone (no node animation, no other instance): with onWorkers as tasks of
// the fan-out, else in the same order on the calling thread. Returns the number of pose updates run.
int32_t RunModelAnimPosePass(float ticks, int onWorkers);
// The whole step as the frame runs it (the renderer's scheduler hook).
void ScheduleModelAnimStates(float frameTime);

// Gives a skinned content instance its animation state: over the model's own skeleton ("NAME.csf" beside the model)
// when there is one, else over the body skeleton. With "NAME.anm" that clip plays as a loop; else with "NAME_1.anm"
// that clip becomes the model's animation 1, which plays when the game asks for it (PlayModelAnimation). 1 when the
// instance animates.
int AnimateContentModel(int32_t handle, const char* modelName);
// Starts the finished loops again; the step runs it before the pose pass.
void ReplayContentAnimations();
int32_t LoopingContentModelCount();
