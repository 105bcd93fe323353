#pragma once
// Small accessors from a model-instance handle to the animation attached to it, for callers outside the model and
// animation code, and the upkeep of the skeleton cache's slot records by number. Operations taking a handle give
// 0 (or nothing) for handle 0, a stale or deleted instance and an instance without an animation state; those
// marked visible only also for an instance that is not published.
#include <cstdint>

#include "app/core/maths.h"

class KinCoreModel;
class KinCoreSkeleton;
class KinMixer;
class KinSkeleton;
struct ModelAnimState;
struct RootMotionRecord;

float GetModelAnimationPosition(int32_t handle);     // visible only; 0 for a clone's state
int ResetModelAnimationPosition(int32_t handle);     // visible only
// The root-motion displacement the instance is placed at: (a negated when mirrored, b, -c).
int SetModelAnimationOffsets(int32_t handle, float a, float b, float c);
// Mark word 1 and translation locked on every bone after the first whose name begins with "Bip01".
int MarkModelBipedBones(int32_t handle);
KinSkeleton* GetModelSkeleton(int32_t handle);
// The core model of the instance's state (a clone's copy lists its source's animations).
KinCoreModel* GetModelCharacterData(int32_t handle);
KinMixer* GetModelAnimationPlayer(int32_t handle);
uint32_t GetModelAnimationWord(int32_t handle);
RootMotionRecord* GetModelAnimationRecord(int32_t handle);
int RemoveModelFromAnimationLists(int32_t handle);
// By 1-based state number; nothing happens outside the states in use.
int SetAnimationInstanceFlag8(int32_t index);    // deletion pending
int ClearAnimationInstanceFlag2(int32_t index);  // ready
int SetAnimationInstanceWord(int32_t index, int32_t value);  // the owner handle
// Clears the per-bone marks of this frame's skin transforms; the bone count.
int32_t ClearBoneMarks(KinSkeleton* skeleton);
// While SkinPlacementMode is on: p x the binding's placement scale + its offset; otherwise p.
Vec3 ApplyInstanceScaleOffset(const uint8_t* binding, uint32_t bytes, const Vec3& p);

// The skeleton cache's records by number (1-based).
int32_t AllocateSlotRecord();
int32_t FindSlotRecord(uint32_t key);
int SetSlotRecordUsed(int32_t index);
int32_t CountLiveSlotRecords();
KinCoreSkeleton* GetSlotRecordValue(int32_t index);
