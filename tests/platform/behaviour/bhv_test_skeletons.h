#pragma once
// Test skeletons in physics units (metres, z up, facing +y, right +x; left bones at -x): a
// 25-bone humanoid animation skeleton and the 17-bone ragdoll skeleton that goes with it, in a
// T-pose with identity rotations. Each ragdoll bone sits where its animation bone sits.
#include <cstdint>

#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_skeleton.h"

inline constexpr int32_t kHumanoidBoneCount = 25;
inline constexpr int32_t kRagdollBoneCount = 17;

struct TestHumanoidBone {
    const char* name;
    const char* parent;  // null for the root
    float x, y, z;       // model-space position
};

struct TestRagdollBone {
    const char* name;
    const char* parent;         // null for the root
    const char* humanoidBone;   // the animation bone it follows and whose position it takes
};

// By bone index; parents come first.
extern const TestHumanoidBone kTestHumanoidBones[kHumanoidBoneCount];
extern const TestRagdollBone kTestRagdollBones[kRagdollBoneCount];

BhvRef<BhvSkeleton> MakeHumanoidSkeleton();
BhvRef<BhvSkeleton> MakeRagdollSkeleton();

// Mappers between the two, one pair per ragdoll bone, offsets from the reference poses.
BhvRef<BhvSkeletonMapper> MakeHumanoidToRagdollMapper(const BhvRef<BhvSkeleton>& humanoid,
                                                      const BhvRef<BhvSkeleton>& ragdoll);
BhvRef<BhvSkeletonMapper> MakeRagdollToHumanoidMapper(const BhvRef<BhvSkeleton>& ragdoll,
                                                      const BhvRef<BhvSkeleton>& humanoid);
