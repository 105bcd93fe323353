#include "anim/skeleton_cache.h"

#include <cstring>
#include <new>

#include "anim/coremodel.h"
#include "anim/coreskeleton.h"
#include "anim/model_anim_states.h"
#include "app/core/engine_heap.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "app/core/sync.h"

namespace {

SkeletonCacheEntry g_entries[kSkeletonCacheEntries];
int32_t g_used = 0;
int32_t g_live = 0;

// A skeleton file: four bytes of magic and four of version before the bone count.
constexpr uint32_t kSkeletonImageHead = 8;

void RecountLive() {
    int32_t live = 0;
    for (int32_t i = 0; i < g_used; ++i)
        if (!(g_entries[i].marks & kSkeletonFree)) ++live;
    g_live = live;
}

}  // namespace

CriticalSection& ModelAnimTableLock() {
    static CriticalSection lock;
    return lock;
}

uint32_t SkeletonNameKey(const char* path) {
    if (!path) return HashFileName("");
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == ':') name = p + 1;
    // At most 63 characters of the name are kept; a longer one is cut, never written past the buffer.
    char buffer[64];
    size_t n = 0;
    while (n < sizeof buffer - 1 && name[n]) {
        buffer[n] = name[n];
        ++n;
    }
    buffer[n] = '\0';
    if (n >= 4 && std::strcmp(buffer + n - 4, ".csf") == 0) buffer[n - 4] = '\0';
    return HashFileName(buffer);
}

int32_t AllocSkeletonCacheEntry() {
    ScopedLock lock(ModelAnimTableLock());
    for (int32_t i = 0; i < g_used; ++i)
        if (g_entries[i].marks & kSkeletonFree) return i + 1;
    if (g_used >= kSkeletonCacheEntries) return 0;
    g_entries[g_used] = SkeletonCacheEntry{};
    return ++g_used;
}

int32_t AddSkeletonToCache(uint8_t* data, uint32_t bytes, uint32_t key) {
    ScopedLock lock(ModelAnimTableLock());
    if (!data || bytes < kSkeletonImageHead) return 0;
    const int32_t entry = AllocSkeletonCacheEntry();
    if (!entry) return 0;
    SkeletonCacheEntry& e = g_entries[entry - 1];
    KinCoreSkeleton* skeleton = new (std::nothrow) KinCoreSkeleton;
    if (!skeleton || !skeleton->buildFromImage(data + kSkeletonImageHead, bytes - kSkeletonImageHead)) {
        delete skeleton;
        // The entry stays free for the next skeleton.
        e.marks |= kSkeletonFree;
        e.skeleton = nullptr;
        return 0;
    }
    e.nameKey = key;
    e.skeleton = skeleton;
    e.marks = 0;
    e.dataNotOwned = 0;
    e.data = data;
    e.dataBytes = bytes;
    RecountLive();
    return entry;
}

int32_t LoadSkeletonFile(const char* path) {
    ScopedLock lock(ModelAnimTableLock());
    const uint32_t size = EngineFileOpen(path);
    if (!size) return 0;
    uint8_t* block = static_cast<uint8_t*>(EngineHeapAlloc(size));
    const uint32_t read = block ? EngineFileRead(block, size) : 0;
    EngineFileClose();
    if (read != size) {
        EngineHeapFree(block);
        return 0;
    }
    const int32_t entry = AddSkeletonToCache(block, size, SkeletonNameKey(path));
    if (!entry) EngineHeapFree(block);
    return entry;
}

void FreeSkeletonCacheEntry(int32_t entry) {
    ScopedLock lock(ModelAnimTableLock());
    if (entry < 1 || entry > g_used) return;
    SkeletonCacheEntry& e = g_entries[entry - 1];
    e.marks |= kSkeletonFree;
    delete e.skeleton;
    e.skeleton = nullptr;
    if (!e.dataNotOwned) {
        EngineHeapFree(e.data);
        e.data = nullptr;
        e.dataBytes = 0;
    }
}

void CollectUnusedSkeletons() {
    ScopedLock lock(ModelAnimTableLock());
    for (int32_t i = 0; i < g_used; ++i) {
        const SkeletonCacheEntry& e = g_entries[i];
        if (e.skeleton && !(e.marks & kSkeletonFree) && e.skeleton->refCount == 0) FreeSkeletonCacheEntry(i + 1);
    }
    RecountLive();
}

int32_t FindUnclaimedSkeleton(uint32_t key) {
    ScopedLock lock(ModelAnimTableLock());
    for (int32_t i = 0; i < g_used; ++i)
        if (g_entries[i].nameKey == key && !(g_entries[i].marks & (kSkeletonClaimed | kSkeletonFree))) return i + 1;
    return 0;
}

int32_t PrepareBodySkeleton() {
    ScopedLock lock(ModelAnimTableLock());
    int32_t body = FindUnclaimedSkeleton(SkeletonNameKey(kBodySkeletonFile));
    if (!body) body = LoadSkeletonFile(kBodySkeletonFile);
    if (!body) return 0;
    int32_t graft = FindUnclaimedSkeleton(SkeletonNameKey(kTemplateSkeletonFile));
    if (!graft) {
        graft = LoadSkeletonFile(kTemplateSkeletonFile);
        if (!graft) return 0;
        g_entries[graft - 1].marks |= kSkeletonClaimed;
    }
    SkeletonCacheEntry& b = g_entries[body - 1];
    const SkeletonCacheEntry& t = g_entries[graft - 1];
    if (b.skeleton && t.skeleton) b.skeleton->graft(*t.skeleton);
    FreeSkeletonCacheEntry(graft);
    RecountLive();
    return body;
}

SkeletonCacheEntry* GetSkeletonCacheEntry(int32_t entry) {
    return entry >= 1 && entry <= g_used ? &g_entries[entry - 1] : nullptr;
}

int32_t SkeletonCacheUsedCount() { return g_used; }
int32_t SkeletonCacheLiveCount() { return g_live; }

void ResetSkeletonCache() {
    ScopedLock lock(ModelAnimTableLock());
    for (int32_t i = 0; i < g_used; ++i)
        if (!(g_entries[i].marks & kSkeletonFree)) FreeSkeletonCacheEntry(i + 1);
    for (SkeletonCacheEntry& e : g_entries) e = SkeletonCacheEntry{};
    g_used = g_live = 0;
}

KinCoreSkeleton* GetModelInstanceCoreSkeleton(int32_t handle) {
    ModelAnimState* state = GetModelAnimState(handle);
    return state ? state->core.getCoreSkeleton() : nullptr;
}

KinCoreAnimation* NewCoreAnimation() { return new (std::nothrow) KinCoreAnimation; }

KinCoreAnimation* LoadAnimationFromData(uint8_t* data, uint32_t bytes, int ownsBlock) {
    KinCoreAnimation* animation = NewCoreAnimation();
    if (!animation) {
        if (ownsBlock) delete[] data;
        return nullptr;
    }
    if (!data || !animation->buildFromBlock(data, bytes, false, ownsBlock != 0)) {
        // A failed build has already freed an owned block.
        animation->releaseTracks();
        delete animation;
        return nullptr;
    }
    animation->setName("ananim");
    return animation;
}
