#pragma once
// The skeleton description (".skel") the `skeleton` command compiles: an animation skeleton file,
// or a ragdoll file holding the ragdoll instance, the ragdoll and animation skeletons and both
// skeleton mappers. The form is documented at the top of behave_skeleton.cpp.
#include <string>
#include <vector>

#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_skeleton.h"

inline constexpr size_t kSkelMaxBytes = size_t(1) << 20;
inline constexpr int kSkelMaxIncludeDepth = 8;
inline constexpr int kSkelMaxBones = 256;

// Variant names of the root container of a ragdoll file (every object is also found by class;
// the two mappers are told apart by their first skeleton).
inline constexpr const char* kSkelRagdollInstanceName = "RagdollInstance";
inline constexpr const char* kSkelRagdollSkeletonName = "RagdollSkeleton";
inline constexpr const char* kSkelAnimationSkeletonName = "AnimationSkeleton";
inline constexpr const char* kSkelAnimationToRagdollName = "AnimationToRagdoll";
inline constexpr const char* kSkelRagdollToAnimationName = "RagdollToAnimation";
// The one variant of a skeleton file.
inline constexpr const char* kSkelSkeletonName = "Skeleton";

// The animation skeleton of a skeleton or ragdoll file's root container; null when it has none.
BhvSkeleton* SkelAnimationSkeleton(const BhvRootLevelContainer& root);

// Reads a description file (and the files it includes) into the root container of the file it
// describes: 1, or 0 with "FILE:LINE: cause".
int SkelRead(const char* path, BhvRef<BhvRootLevelContainer>& out, std::string& error);
// The same, written as behaviour file bytes.
int SkelBuild(const char* path, std::vector<uint8_t>& bytes, std::string& error);
