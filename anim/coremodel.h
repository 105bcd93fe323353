#pragma once
// Shared, read-only animation data: the core animation (a named list of tracks with a duration),
// the registry of live core animations, and the core model (one skeleton plus up to 64
// animations that the characters of one kind play).
#include "anim/corebasetrack.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class KinCoreSkeleton;

// The arena in front of an animation file's bytes that holds its track objects, so that an
// animation and its tracks are one block. Sized for 128 plain or 96 other tracks of 64-bit objects.
constexpr size_t kAnimationArenaBytes = 12288;
constexpr int kCoreModelAnimations = 64;

class KinCoreAnimation {
public:
    // Registers the animation.
    KinCoreAnimation();
    // Unregisters it and forgets its track list: releaseTracks must run first.
    virtual ~KinCoreAnimation();
    KinCoreAnimation(const KinCoreAnimation&) = delete;
    KinCoreAnimation& operator=(const KinCoreAnimation&) = delete;

    // Builds the tracks from an animation file in block (both layouts). With tracksInArena the
    // block's first kAnimationArenaBytes are the arena and the file bytes follow; blockBytes is the
    // whole block. With ownsBlock the animation frees the block (delete[]) when its tracks are
    // released, also when the build fails. Returns the address past the last track; null when the
    // animation already has tracks (the block is then not taken) or the file is damaged (error 5;
    // nothing is kept).
    uint8_t* buildFromBlock(uint8_t* block, size_t blockBytes, bool tracksInArena, bool ownsBlock);

    // Bytes an in-record build of the block-layout file needs; 0 for a tagged-layout or damaged
    // file. keyBytes, when given, receives the key bytes alone (of a damaged block-layout file,
    // those of the tracks before the first that cannot be measured).
    static size_t measureRecord(const uint8_t* file, size_t fileBytes, size_t* keyBytes = nullptr);
    // Builds an animation at the start of record with its tracks and copies of their keys after
    // it (renderer records). Null when the record is too small, or the file is damaged or in the
    // tagged layout. The caller runs releaseTracks and the destructor, and frees the record.
    static KinCoreAnimation* buildInRecord(const uint8_t* file, size_t fileBytes, uint8_t* record, size_t recordBytes,
                                           void* ownerData);
    // Called on an in-record animation at its current place just before its owner copies the
    // record to newAddress: every pointer into the record is moved there.
    void relocateRecord(uint8_t* newAddress);

    // Turns bone-name hashes into bone indices, searching circularly from the bone after the
    // previous match; a miss keeps the hash and goes to the debug hook.
    void resolveTrackBones(const KinCoreSkeleton& skeleton);
    // Clears the name; a text of 32 or more characters keeps its last 31.
    void setName(const char* text);
    // Releases every track's keys, deletes the tracks not in the arena and frees the block when
    // owned.
    void releaseTracks();
    // Splits the motion of bone 0 into a separate root-motion track; false without a bone-0 track.
    bool extractRootMotion();
    // rotateAboutVertical of the first bone-0 track; false when there is none.
    bool rotateRootTrack(float radians);

    bool isRegistered() const;
    // True while the address names a live registered animation; safe on an address already freed.
    static bool isLive(const KinCoreAnimation* animation);
    // False when the registry cannot grow.
    bool addToRegistry();
    void removeFromRegistry();
    static int32_t registryCount();

    int32_t getTrackCount() const;
    void appendTrack(KinCoreBaseTrack* track);

    char name[kAnimationNameBytes] = {};
    float duration = 0.0f;
    uint8_t builtFromBlock = 0;
    uint8_t tracksInArena = 0;
    uint8_t ownsBlock = 0;
    uint8_t* block = nullptr;
    uint8_t* ownerRecord = nullptr;
    // Playing mixer animations that use it; clones that share the animation drop theirs on the pose workers.
    std::atomic<int32_t> useCount{0};
    int32_t state = 1;
    void* ownerData = nullptr;
    KinCoreBaseTrack* firstTrack = nullptr;
    KinCoreBaseTrack* lastTrack = nullptr;
    KinVector reservedVector = MakeVec3(0, 0, 0);
    KinQuaternion reservedRotation = QuaternionIdentity();
    // The file carried the bone-name-hash tag.
    uint8_t needsBoneResolve = 0;
    int32_t flags = 0;

private:
    bool buildTagged(const uint8_t* file, size_t fileBytes);
    bool buildBlockLayout(uint8_t* file, size_t fileBytes, uint8_t* arena);
};

class KinCoreModel {
public:
    virtual ~KinCoreModel() = default;

    // Name "Body", no animations.
    void initialise();
    // Empties the 64 slots (the animations are the caller's to delete).
    void clearAnimations();
    // Drops the current skeleton and reads the body skeleton file; false when reading failed
    // (the slot is then null).
    bool loadBodySkeleton();
    // Drops the reference to the old skeleton and takes one on the new.
    void setSkeleton(KinCoreSkeleton* skeleton);
    // Drops the reference and clears the slot; the holder of the last reference releases it.
    KinCoreSkeleton* dropSkeleton();
    // Animation id + 1, or 0 when all 64 slots are used (or animation is null). Resolves the
    // tracks' bone hashes against the model's skeleton when the file was tagged for it.
    int32_t registerAnimation(KinCoreAnimation* animation);
    // Null with error code 2 outside 0 <= id < animationCount.
    KinCoreAnimation* animationAt(int32_t id) const;

    KinCoreSkeleton* getCoreSkeleton() const { return coreSkeleton; }
    int32_t getAnimationCount() const { return animationCount; }

    char name[32] = {};
    KinCoreSkeleton* coreSkeleton = nullptr;
    KinCoreAnimation* animations[kCoreModelAnimations] = {};
    int32_t animationCount = 0;
};
