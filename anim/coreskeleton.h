#pragma once
// The core skeleton: the shared, read-only bone hierarchy in its bind pose, built from a skeleton
// file or a file image in memory, and able to absorb a second skeleton by a bone of the same name.
#include "anim/kin_formats.h"

#include <cstddef>
#include <cstdint>

class KinCoreSkeleton;

// Passes down the hierarchy stop at this depth; the readers refuse deeper skeletons.
constexpr int kMaxBoneDepth = 256;
// A skeleton records at most this many parentless bones as roots.
constexpr int kMaxSkeletonRoots = 4;

class KinCoreBone {
public:
    virtual ~KinCoreBone();

    // A name of at most 47 characters; false (name unchanged) for a longer one.
    bool assignName(const char* text);
    // A fresh zeroed child array of capacity max(n, 4); false when n < 0 or memory runs out.
    bool reserveChildren(int32_t n);
    // Appends a child index, growing the array when it is full.
    bool addChild(int32_t index);
    // Frees the child array and makes the bone a root.
    void releaseChildren();

    // Absolute transforms of this bone and its subtree from the relative ones.
    void computeBindPose();
    // Absolute transforms of this bone and its subtree from the inverse bind transforms; a root
    // also takes them as its relative transform.
    void computeAbsoluteFromBoneSpace();

    int32_t getParent() const { return parent; }
    KinCoreSkeleton* getCoreSkeleton() const { return coreSkeleton; }
    const char* getName() const { return name; }

    KinVector translation = MakeVec3(0, 0, 0);
    KinQuaternion rotation = QuaternionIdentity();
    KinVector translationAbsolute = MakeVec3(0, 0, 0);
    KinQuaternion rotationAbsolute = QuaternionIdentity();
    // Takes a point from model space into the bone's space (the inverse of the bind pose).
    KinVector translationBoneSpace = MakeVec3(0, 0, 0);
    KinQuaternion rotationBoneSpace = QuaternionIdentity();
    // Per-axis scale of the children's translations.
    KinVector scale = MakeVec3(1, 1, 1);
    int32_t childCount = 0;
    int32_t childCapacity = 0;
    int32_t parent = -1;
    int32_t* children = nullptr;
    char name[kBoneNameBytes] = {};
    int32_t userWord = 0;
    KinCoreSkeleton* coreSkeleton = nullptr;
    uint8_t fromImage = 0;
    // HashFileName of the name for bones built from an image; 0 otherwise.
    uint32_t nameHash = 0;

private:
    // Runs visit (child, depth + 1) on each child in order; a child outside the skeleton (error
    // code 2) or the depth limit stops the branch.
    template <class Visit>
    void forEachChild(int depth, Visit visit);
    void bindPoseAt(int depth);
    void absoluteFromBoneSpaceAt(int depth);
};

class KinCoreSkeleton {
public:
    virtual ~KinCoreSkeleton() { release(); }

    // Sizes the bone array for count bones (count + 1 slots); false on an empty skeleton's bad
    // count or when memory runs out. Only an empty skeleton can be sized.
    bool reserveBones(int32_t count);
    // Stores the bone at index boneCount and returns the index; -1 when the array is full. A
    // parentless bone becomes a root while fewer than four are known.
    int32_t appendBone(KinCoreBone* bone);
    // Null, with error code 2, outside 0 <= index < boneCount.
    KinCoreBone* boneAt(int32_t index) const;
    // Index of the bone of that exact name; -1 when none.
    int32_t boneIndex(const char* name) const;
    void computeBindPose();

    // Builds the skeleton from a skeleton-file image: data points at the bone count (image + 8)
    // and bytes counts what follows it. Returns the address past the last bone record; null when
    // the skeleton already has bones or the image is damaged (then the skeleton stays empty).
    const uint8_t* buildFromImage(const uint8_t* data, size_t bytes);
    // Adds the bones of other after this skeleton's bones, joined at the first pair of bones of
    // equal name; 1 when a bone was matched, else 0 and nothing changes. other is not modified.
    int graft(const KinCoreSkeleton& other);
    // Deletes every bone and the bone array; the skeleton can be filled again.
    void release();

    // Every parent and child index inside the skeleton, every child naming the bone that lists it,
    // and no chain of parents deeper than kMaxBoneDepth.
    bool isConsistent() const;

    int32_t getBoneCount() const { return boneCount; }

    KinCoreBone** bones = nullptr;
    int32_t boneCount = 0;
    int32_t boneCapacity = 0;
    int32_t roots[kMaxSkeletonRoots] = {};
    int32_t rootCount = 0;
    // Core models holding this skeleton.
    int32_t refCount = 0;

private:
    bool growBones(int32_t capacity);
};
