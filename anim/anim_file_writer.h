#pragma once
// Writers of skeleton files and animation files in both layouts and every track kind: the
// format code the tools share with the runtime's readers.
#include "anim/kin_formats.h"

#include <cstdint>
#include <string>
#include <vector>

class ByteWriter;
class KinCoreSkeleton;

struct KinBoneSource {
    std::string name;
    int32_t parent = -1;
    KinVector translation = MakeVec3(0, 0, 0);
    KinQuaternion rotation = QuaternionIdentity();
};

// Fills an empty skeleton from bones in index order: children lists, bind pose, and the bone
// space as the inverse of the bind pose. False for a bad parent, a name over 47 characters or
// an inconsistent hierarchy.
bool BuildSkeletonFromSources(const std::vector<KinBoneSource>& bones, KinCoreSkeleton& skeleton);
void WriteSkeletonFile(const KinCoreSkeleton& skeleton, int32_t version, ByteWriter& out);

struct KinTrackSource {
    int32_t type = kTrackPlain;
    // Bone index, or kRootMotionBone; written as a name hash when the file is tagged for hashes.
    int32_t bone = 0;
    uint32_t boneHash = 0;
    int32_t mode = kTrackModeBlend;
    // Rotation kinds: the translation for the whole track.
    KinVector constantTranslation = MakeVec3(0, 0, 0);
    // Times in seconds, increasing.
    std::vector<TrackKey> keys;
};

struct KinAnimationSource {
    std::string name;
    float duration = 0.0f;
    // Block layout: bone fields hold boneHash and bytes 28..31 carry the tag.
    bool boneHashes = false;
    std::vector<KinTrackSource> tracks;
};

enum KinAnimationLayout { kAnimationLayoutBlock, kAnimationLayoutTagged };

// The tagged layout keeps plain keys only: every track is written expanded, with its bone index.
// Compressed kinds are quantised here: translations about their bounding box, times by the
// largest key time (type 4) or as fractions of the duration (type 6).
void WriteAnimationFile(const KinAnimationSource& animation, KinAnimationLayout layout, ByteWriter& out);
