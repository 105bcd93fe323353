#pragma once
// The skeleton cache: loaded core skeletons shared by the animation states of model instances, keyed by the name
// of the skeleton file they came from, counted by their users and freed once no state holds them; the body
// skeleton of creator characters (the template grafted on); and core animations built from animation file data
// held in memory. Guarded by the animation-state mutex (ModelAnimTableLock).
#include <cstdint>

class KinCoreAnimation;
class KinCoreSkeleton;
class CriticalSection;

constexpr int32_t kSkeletonCacheEntries = 96;

// Entry marks.
constexpr uint32_t kSkeletonClaimed = 0x1u;
constexpr uint32_t kSkeletonFree = 0x2u;

inline constexpr const char* kBodySkeletonFile = "animations\\characterskeletons\\tq3_body.csf";
inline constexpr const char* kTemplateSkeletonFile = "CharCreate\\skeletons\\template.csf";

struct SkeletonCacheEntry {
    uint32_t nameKey = 0;
    KinCoreSkeleton* skeleton = nullptr;
    uint32_t marks = 0;
    uint8_t* data = nullptr;     // the whole skeleton file
    uint32_t dataBytes = 0;
    int32_t dataNotOwned = 0;    // the block belongs to somebody else (a scene file)
};

// The one mutex of the state free list, the high-water mark and this cache (re-entrant).
CriticalSection& ModelAnimTableLock();

// The name after the last backslash or colon, at most 63 characters, with a lower-case ".csf" cut, hashed.
uint32_t SkeletonNameKey(const char* path);
// Entry number (1..96) or 0 when full; nothing is built then.
int32_t AllocSkeletonCacheEntry();
// Builds a skeleton from the in-memory file (bytes from offset 8 on) into a new entry; data becomes the entry's
// block (freed with the entry unless marked not owned). 0 when the cache is full or the file is damaged.
int32_t AddSkeletonToCache(uint8_t* data, uint32_t bytes, uint32_t key);
int32_t LoadSkeletonFile(const char* path);
void FreeSkeletonCacheEntry(int32_t entry);
void CollectUnusedSkeletons();
// The first entry with the key and neither mark; 0 when none.
int32_t FindUnclaimedSkeleton(uint32_t key);
int32_t PrepareBodySkeleton();
SkeletonCacheEntry* GetSkeletonCacheEntry(int32_t entry);
int32_t SkeletonCacheUsedCount();
int32_t SkeletonCacheLiveCount();
// Frees every entry (shut-down and tests).
void ResetSkeletonCache();

// The core skeleton of the instance's state: null for a deleted instance, no binding or state, or no skeleton.
KinCoreSkeleton* GetModelInstanceCoreSkeleton(int32_t handle);
KinCoreAnimation* NewCoreAnimation();
// Builds an animation from an in-memory animation file named "ananim"; with ownsBlock the animation frees the
// block (delete[]) with its tracks. Null when it could not be built.
KinCoreAnimation* LoadAnimationFromData(uint8_t* data, uint32_t bytes, int ownsBlock);
