#pragma once
// Streamed animations: a load request names a file and the model instance that wants it; a task reads the file,
// and on the next frame the main thread builds the core animation into one pool and attaches it to the
// instance's animation slots. At most 256 animations; entries nobody plays are evicted when space runs out, and
// the pool is compacted whenever an entry leaves.
#include <cstddef>
#include <cstdint>

constexpr int32_t kMaxCachedAnimations = 256;
constexpr int32_t kMaxAnimationUsers = 8;
constexpr int32_t kAnimationRequestSlots = 32;
constexpr int32_t kInstanceAnimationSlots = 64;
constexpr size_t kDefaultAnimationPoolBytes = 4u << 20;

// A playing animation of an instance, as the animation runtime lists them.
struct PlayingAnimationNode {
    void* animation = nullptr;
    PlayingAnimationNode* next = nullptr;
};
// The animation runtime's record of one instance.
struct InstanceAnimationRecord {
    void* slots[kInstanceAnimationSlots] = {};
    int32_t slotCount = 0;
    const void* skeleton = nullptr;
    PlayingAnimationNode* playing = nullptr;
};

// What the cache calls of the animation runtime; the cache builds nothing while size or build is null.
struct CoreAnimationServices {
    // Pool bytes the built animation needs; 0 for a file that cannot be built.
    size_t (*size)(const uint8_t* file, size_t bytes) = nullptr;
    // Builds in place at record; the animation object, or null.
    void* (*build)(const uint8_t* file, size_t bytes, uint8_t* record, size_t recordBytes) = nullptr;
    // Called before the record's bytes are copied to newAddress.
    void (*relocate)(void* animation, uint8_t* newAddress) = nullptr;
    void (*setName)(void* animation, const char* name) = nullptr;
    void (*resolveBones)(void* animation, const void* skeleton) = nullptr;
    // Called before the entry's bytes are dropped.
    void (*destroy)(void* animation) = nullptr;
    // The runtime's record of an instance; null when it has none.
    InstanceAnimationRecord* (*instanceRecord)(uint32_t handle) = nullptr;
};
extern CoreAnimationServices g_CoreAnimationServices;

struct CachedAnimation {
    uint8_t* data = nullptr;
    uint32_t nameHash = 0;
    size_t size = 0;
    uint32_t kind = 0;
    uint32_t users[kMaxAnimationUsers] = {};
    int32_t userCount = 0;
};

// The pool (16-byte aligned; entries are rounded up to 16 bytes). 1, or 0 when it cannot be allocated.
int InitCoreAnimationCache(size_t poolBytes);
void ReleaseCoreAnimationCache();
int32_t GetCachedAnimationCount();
const CachedAnimation* GetCachedAnimation(int32_t entry);
size_t GetAnimationPoolUsed();
size_t GetAnimationPoolSize();

// The entry index of the new animation, or -1 when nothing was added.
int32_t AddCachedAnimation(const char* fileName, const uint8_t* data, size_t size, uint32_t user, uint32_t kind = 0);
void RemoveCachedAnimation(int32_t entry, int detach);
int IsCachedAnimationPlaying(int32_t entry);
int RemoveAnimationUserEverywhere(uint32_t user);
int RemoveAnimationUser(uint32_t user, const void* animation);

// Requests. The switch is off until the game turns it on; while off no request is processed.
void SetAnimationRequestsEnabled(int on);
// Takes a free slot and queues the read of fileName on the task list: the slot, or -1 when every slot is taken.
int32_t RequestAnimationLoad(const char* fileName, uint32_t user);
void LoadAnimationRequestFile(int32_t slot);
// 1 while the slot's file is being read.
int GetAnimationRequestState(int32_t slot);
// Once per frame (the model-animation update).
void ProcessPendingAnimationLoads();
