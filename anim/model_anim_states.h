#pragma once
// Animation states of model instances: a fixed table of 512 states, one per animated (skinned) model instance,
// reached through the 1-based index in the first word of the instance's skin binding (0: not animated). A state
// holds its core model (a cached core skeleton and up to 64 animations) and its runtime model (skeleton and
// mixer), the playback commands game code and scripts use, and the pose update the renderer's animation step
// runs for every animated instance each frame.
//
// Threads: states are made on the main thread or on the character-creation thread; a state reset off the main
// thread stays not ready (every pose update skips it) until its creator calls MarkModelAnimStateReady. The slot
// free list, the high-water mark and the skeleton cache share one mutex. Pose updates run as tasks, at most one
// per state at a time; a state's runtime model is touched only by the task that updates it.
#include <cstdint>

#include "anim/coremodel.h"
#include "anim/model.h"
#include "app/core/maths.h"

class KinCoreSkeleton;
class KinMixer;
class KinSkeleton;

using ModelAnimIndex = int32_t;

constexpr int32_t kModelAnimStateCount = 512;

// State flag word.
constexpr uint32_t kAnimStateFree = 0x1u;
constexpr uint32_t kAnimStateNotReady = 0x2u;
constexpr uint32_t kAnimStateAttached = 0x4u;  // reserved: never set
constexpr uint32_t kAnimStateDeletePending = 0x8u;
// The game places the instance itself (an item in a hand): its clips' root motion does not move it.
constexpr uint32_t kAnimStatePlacedByGame = 0x10u;

struct ModelAnimState {
    KinCoreModel core;           // name "Body", one reference on its core skeleton, up to 64 animations
    uint32_t coreExtra = 0;      // travels with the core model when a clone copies it
    KinModel model;              // runtime model over `core`: skeleton and mixer
    int32_t owner = 0;           // model-instance handle it animates
    float speed = 0.0f;          // seconds per update tick (new states: AnimStateSecondsPerTick)
    Matrix4 local;               // bone positions pass through it into the instance's space
    int32_t currentAnimation = -1;  // 1-based number of the animation last played, -1 none
    Vec4 rootWorldPosition = {};
    int32_t poseDirty = 0;
    int32_t clone = 0;           // the animations belong to the source state
    int32_t visibleOnly = 0;     // kept, never set
    int32_t reducedTicks = 0;
    Vec4 boundsSphere = {};      // centre and radius
    Vec4 boundsRect = {};        // centre x, y and two half-extents
    int32_t boundsValid = 0;
    uint32_t flags = 0;
    int32_t skeletonEntry = 0;   // skeleton-cache entry the core skeleton came from, 0 none
    // Limb pass of creator characters: the flag that runs it after each pose update and words it keeps.
    int32_t limbPass = 0;
    int32_t limbWords[16] = {};
};

// What the pose update calls of the limb pass (null: the pass does not run): the state and the integer ticks.
extern void (*ModelAnimLimbPass)(ModelAnimState& state, int32_t ticks);

// Slot management. Results: the slot number or 1 for success, 0 for failure.
int CreateModelAnimTable();
ModelAnimIndex AllocModelAnimState();
void ResetModelAnimState(ModelAnimState& state);
// 0 for index 0 and for an index above the high-water mark; else frees the slot unless it is free already,
// collects unused skeletons and drops the owner from the renderer's animated-instance groups; 1.
int FreeModelAnimState(ModelAnimIndex index);
void FlushDeletedModelAnimStates();
int ReleaseModelAnimations(ModelAnimIndex index);
// The state of a slot (null for 0, an index above the high-water mark, or no table).
ModelAnimState* GetModelAnimStateAt(ModelAnimIndex index);
// The state of an instance: null for a stale or deleted handle, no skin binding or index 0.
ModelAnimState* GetModelAnimState(int32_t handle);
ModelAnimIndex GetModelInstanceSkeletonIndex(int32_t handle);
// Marks the instance's state deletion pending (the next animation step frees it); 1 when there was one.
int MarkModelAnimStateDeleted(int32_t handle);
// Clears not ready: the creator of an off-thread state has finished building it.
int MarkModelAnimStateReady(ModelAnimIndex index);
// Slots in use (the high-water mark) and slots on the free list.
int32_t ModelAnimHighWater();
int32_t ModelAnimFreeCount();
// Frees every state and the table (game shut-down and tests).
void DestroyModelAnimTable();

// Creation.
ModelAnimIndex CreateBodyAnimState(int32_t handle);
// Over a skeleton file image held in memory (scene files, map data); the caller writes the owner and the binding.
// With notOwned the cache never frees the image.
ModelAnimIndex CreateSceneAnimState(uint8_t* skeletonData, uint32_t skeletonBytes, const char* skeletonName,
                                    int32_t notOwned);
// A state over a skeleton file loaded through the skeleton cache (content and scene models naming one); the
// slot is written into the instance's binding. 0 when the file cannot be read.
ModelAnimIndex CreateFileAnimState(int32_t handle, const char* skeletonPath);
// A state over a skeleton file image in memory (asset packs): the image is copied into the skeleton cache unless an
// unclaimed skeleton of that name is there; the slot is written into the instance's binding. 0 without a binding or
// when the image does not build.
ModelAnimIndex CreateImageAnimState(int32_t handle, const uint8_t* skeletonData, uint32_t skeletonBytes,
                                    const char* skeletonName);
int CloneModelAnimState(int32_t handle, int32_t sourceHandle);
int InitModelInstanceAnimation(int32_t handle);
int RebuildModelAnimPose(ModelAnimIndex index);
// Adds an animation to the instance's core model: its 1-based number for PlayModelAnimation, 0 when full.
int32_t AddModelAnimation(int32_t handle, KinCoreAnimation* animation);

// Playback (results 1/0 unless stated).
int PlayModelAnimation(int32_t handle, int32_t animation, float startTime);
int StopModelAnimation(int32_t handle);
int ResetModelAnimation(int32_t handle);
float GetModelAnimationRemaining(int32_t handle);
float GetModelAnimationTime(int32_t handle);
int SetModelAnimationSpeed(int32_t handle, float secondsPerTick);
int SetModelAnimationTime(int32_t handle, float time);
int SkipModelAnimationToEnd(int32_t handle);
int GetModelRootWorldPosition(int32_t handle, float out[4]);
void SetModelAnimOrientation(int32_t handle, const Vec4& forward, const Vec4& up);

// Per-frame update: ticks is the float count of update ticks since the last one, 0 = recompute without
// advancing. 0 for a deleted instance, no state, or an idle state; 1 otherwise.
int UpdateModelInstancePose(int32_t handle, float ticks);
int CatchUpModelInstancePose(int32_t handle);
int IsModelAnimStateAttached(int32_t handle);
