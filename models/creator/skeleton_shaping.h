#pragma once
// The bone side of the creator's shape: its skeleton files, the blend of morph skeletons into the working head
// skeleton, the body shape from the fat and tall skeletons, and the head offset the head parts follow.
#include "anim/coreskeleton.h"
#include "anim/kin_maths.h"
#include "models/creator/morph_targets.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using CreatorSkeleton = std::unique_ptr<KinCoreSkeleton>;

// A skeleton from a ".csf" file's bytes: an 8-byte header, then the animation runtime's skeleton image. Bytes
// shorter than the header, or an image the runtime refuses, give none. Every bone is passed through
// RecomputeBonesFromBoneSpace once.
CreatorSkeleton ParseCreatorSkeleton(const uint8_t* data, size_t size);
// The same read through the engine file layer; a missing file gives none.
CreatorSkeleton LoadCreatorSkeletonFile(const char* path);

// The inverse of the transform (rotation, translation), through a 4x4 matrix and its general inverse.
void BoneSpaceFromAbsolute(const KinQuaternion& rotation, const KinVector& translation, KinVector& outTranslation,
                           KinQuaternion& outRotation);
// Absolute and relative transforms of every bone from its bone-space transform, from the roots down.
void RecomputeBonesFromBoneSpace(KinCoreSkeleton* skeleton);

// The weighted sum of the offsets.
KinVector BlendMorphOffsets(const float (&weights)[kCreatorMorphs], const KinVector (&offsets)[kCreatorMorphs]);
// Pairwise slerp of neighbours, round after round, each pair taking b by wb / (wa + wb); weights are consumed.
KinQuaternion BlendMorphRotations(float (&weights)[kCreatorMorphs], KinQuaternion (&rotations)[kCreatorMorphs]);

// The kit's skeletons, shared by the creators of one kit.
struct CreatorSkeletonSet {
    CreatorSkeleton toneHeads[kCreatorTones];
    CreatorSkeleton morphs[kCreatorTones][kCreatorMorphs];
    CreatorSkeleton bodyShapes[2];  // fat, tall
    CreatorSkeleton referenceBody;
    bool loaded = false;
};
// Loads every skeleton of the kit that is there; nothing when loaded.
void LoadCreatorSkeletons(CreatorSkeletonSet& set);

// The body shape into the working body skeleton (same bones as the reference). False, nothing more to shape, when a
// body-shape skeleton or the working skeleton has another bone count than the reference; the head offset is then
// zero. Bones are matched by index.
bool ShapeBodySkeleton(const KinCoreSkeleton& reference, const KinCoreSkeleton* const (&shapes)[2],
                       const float (&sliders)[2], KinCoreSkeleton& working, KinVector& headOffset);
// The head shape into the working head skeleton: from the preset skeleton when one is given, else the tone
// skeleton blended with the weighted morph skeletons. A morph or preset skeleton of another bone count than the
// tone skeleton contributes nothing; false when the working skeleton's count differs (nothing written).
bool ShapeHeadSkeleton(const KinCoreSkeleton& tone, const KinCoreSkeleton* const (&morphs)[kCreatorMorphs],
                       const float (&weights)[kCreatorMorphs], const KinCoreSkeleton* preset, KinCoreSkeleton& working);

// Absolute transforms from the relative ones from every root down, then each bone's bone space as their inverse.
void RecomputeSkeletonBoneSpace(KinCoreSkeleton* skeleton);

// For each bone of the head skeleton, the first bone of the runtime skeleton with exactly its name; -1 for none.
std::vector<int32_t> MapCreatorHeadBones(const KinCoreSkeleton& head, const KinCoreSkeleton& runtime);

// The shape into the runtime skeleton of the body's animation: the working head skeleton's relative translations
// through the bone map, then all three transforms of every working body bone onto the runtime bone of its index,
// then the bone spaces from the roots down. A head skeleton whose bone count is not the map's is not copied; a body
// bone whose runtime bone has another name is not copied (the runtime skeleton may carry grafted bones after the
// body's). Returns the number of runtime bones written.
int WriteCreatorShapeToRuntime(const KinCoreSkeleton* head, const std::vector<int32_t>& headMap,
                               const KinCoreSkeleton* body, KinCoreSkeleton& runtime);
