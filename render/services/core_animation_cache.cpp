#include "render/services/core_animation_cache.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "app/core/sync.h"
#include "app/core/task.h"
#include "render/scene/model_instance.h"

CoreAnimationServices g_CoreAnimationServices;

namespace {

struct AnimationRequest {
    std::string name;
    uint8_t* data = nullptr;
    size_t size = 0;
    int32_t busy = 0;
    uint32_t user = 0;
};

struct CacheState {
    uint8_t* start = nullptr;
    size_t size = 0;
    uint8_t* free = nullptr;
    int32_t count = 0;
    CachedAnimation entries[kMaxCachedAnimations];
};
CacheState g_cache;
AnimationRequest g_requests[kAnimationRequestSlots];
CriticalSection g_requestLock;
int g_requestsEnabled = 0;

size_t Rounded(size_t n) { return (n + 15u) & ~size_t(15); }

InstanceAnimationRecord* RecordOf(uint32_t user) {
    return g_CoreAnimationServices.instanceRecord ? g_CoreAnimationServices.instanceRecord(user) : nullptr;
}

bool Plays(uint32_t user, const void* animation) {
    const InstanceAnimationRecord* r = RecordOf(user);
    int guard = 0;
    for (const PlayingAnimationNode* n = r ? r->playing : nullptr; n && guard < 4096; n = n->next, ++guard)
        if (n->animation == animation) return true;
    return false;
}

void Repoint(uint32_t user, const void* from, void* to) {
    InstanceAnimationRecord* r = RecordOf(user);
    if (!r) return;
    for (int32_t k = 0; k < r->slotCount && k < kInstanceAnimationSlots; ++k)
        if (r->slots[k] == from) r->slots[k] = to;
    int guard = 0;
    for (PlayingAnimationNode* n = r->playing; n && guard < 4096; n = n->next, ++guard)
        if (n->animation == from) n->animation = to;
}

int32_t FindEntry(const void* animation) {
    for (int32_t i = 0; i < g_cache.count; ++i)
        if (g_cache.entries[i].data == animation) return i;
    return -1;
}

bool Fits(size_t size) { return g_cache.start && size_t(g_cache.start + g_cache.size - g_cache.free) >= size; }

void DropUser(CachedAnimation& e, uint32_t user) {
    for (int32_t u = 0; u < e.userCount; ++u)
        if (e.users[u] == user) {
            for (int32_t v = u; v + 1 < e.userCount; ++v) e.users[v] = e.users[v + 1];
            e.users[--e.userCount] = 0;
            return;
        }
}

void RemoveUnused() {
    for (int32_t i = 0; i < g_cache.count;)
        if (g_cache.entries[i].userCount == 0) RemoveCachedAnimation(i, 0);
        else ++i;
}

void AttachToUser(int32_t entry, uint32_t user) {
    InstanceAnimationRecord* r = RecordOf(user);
    if (!r) return;
    void* animation = g_cache.entries[entry].data;
    if (r->slotCount < 0 || r->slotCount > kInstanceAnimationSlots) r->slotCount = kInstanceAnimationSlots;
    int32_t slot = -1;
    for (int32_t k = 0; k < r->slotCount; ++k)
        if (!r->slots[k]) {
            slot = k;
            break;
        }
    if (slot < 0 && r->slotCount < kInstanceAnimationSlots) slot = r->slotCount++;
    if (slot >= 0) {
        r->slots[slot] = animation;
    } else {
        for (int32_t k = 0; k < kInstanceAnimationSlots; ++k) {
            if (Plays(user, r->slots[k])) continue;
            void* replaced = r->slots[k];
            r->slots[k] = animation;
            // May compact the pool; the slot follows the moved entry.
            RemoveAnimationUser(user, replaced);
            slot = k;
            break;
        }
        if (slot < 0) return;
    }
    if (r->skeleton && g_CoreAnimationServices.resolveBones)
        g_CoreAnimationServices.resolveBones(r->slots[slot], r->skeleton);
}

}  // namespace

int InitCoreAnimationCache(size_t poolBytes) {
    ReleaseCoreAnimationCache();
    poolBytes = Rounded(poolBytes);
    if (poolBytes == 0) return 1;
    g_cache.start = static_cast<uint8_t*>(std::aligned_alloc(16, poolBytes));
    if (!g_cache.start) return 0;
    g_cache.size = poolBytes;
    g_cache.free = g_cache.start;
    return 1;
}

void ReleaseCoreAnimationCache() {
    while (g_cache.count > 0) RemoveCachedAnimation(g_cache.count - 1, 1);
    std::free(g_cache.start);
    g_cache.start = g_cache.free = nullptr;
    g_cache.size = 0;
}

int32_t GetCachedAnimationCount() { return g_cache.count; }
const CachedAnimation* GetCachedAnimation(int32_t i) {
    return i >= 0 && i < g_cache.count ? &g_cache.entries[i] : nullptr;
}
size_t GetAnimationPoolUsed() { return size_t(g_cache.free - g_cache.start); }
size_t GetAnimationPoolSize() { return g_cache.size; }

int32_t AddCachedAnimation(const char* fileName, const uint8_t* data, size_t bytes, uint32_t user, uint32_t kind) {
    const CoreAnimationServices& s = g_CoreAnimationServices;
    if (!fileName || !data || !s.size || !s.build || !g_cache.start) return -1;
    if (!GetModelInstanceTable().IsAlive(user)) return -1;
    const size_t need = s.size(data, bytes);
    if (need == 0) return -1;
    const size_t size = Rounded(need);
    if (size > g_cache.size) return -1;
    if (!Fits(size) || g_cache.count >= kMaxCachedAnimations) {
        if (g_cache.count >= kMaxCachedAnimations && Fits(size)) {
            int32_t victim = -1;
            for (int32_t i = 0; i < g_cache.count && victim < 0; ++i)
                if (!IsCachedAnimationPlaying(i)) victim = i;
            if (victim < 0) return -1;
            RemoveCachedAnimation(victim, 1);
        } else {
            while (!Fits(size) || g_cache.count >= kMaxCachedAnimations) {
                int32_t victim = -1;
                for (int32_t i = g_cache.count - 1; i >= 0 && victim < 0; --i)
                    if (!IsCachedAnimationPlaying(i)) victim = i;
                if (victim < 0) return -1;
                RemoveCachedAnimation(victim, 1);
            }
        }
    }
    const int32_t index = g_cache.count;
    CachedAnimation& e = g_cache.entries[index];
    e = CachedAnimation{};
    void* animation = s.build(data, bytes, g_cache.free, size);
    if (!animation) {
        ConsolePrint("Animation cache: %s could not be built\n", fileName);
        return -1;
    }
    e.data = static_cast<uint8_t*>(animation);
    e.size = size;
    e.nameHash = HashFileName(fileName);
    e.kind = kind;
    e.users[0] = user;
    e.userCount = 1;
    g_cache.free += size;
    ++g_cache.count;
    if (s.setName) {
        const size_t len = std::strlen(fileName);
        s.setName(animation, len > 35 ? fileName + (len - 35) : fileName);
    }
    AttachToUser(index, user);
    return FindEntry(animation) >= 0 ? FindEntry(animation) : index;
}

void RemoveCachedAnimation(int32_t i, int detach) {
    if (i < 0 || i >= g_cache.count) return;
    CachedAnimation& gone = g_cache.entries[i];
    if (detach)
        for (int32_t u = 0; u < gone.userCount; ++u)
            if (InstanceAnimationRecord* r = RecordOf(gone.users[u]))
                for (int32_t k = 0; k < r->slotCount && k < kInstanceAnimationSlots; ++k)
                    if (r->slots[k] == gone.data) r->slots[k] = nullptr;
    if (g_CoreAnimationServices.destroy) g_CoreAnimationServices.destroy(gone.data);
    const size_t shift = gone.size;
    uint8_t* const hole = gone.data;
    for (int32_t j = i + 1; j < g_cache.count; ++j) {
        CachedAnimation& e = g_cache.entries[j];
        uint8_t* to = e.data - shift;
        if (g_CoreAnimationServices.relocate) g_CoreAnimationServices.relocate(e.data, to);
        for (int32_t u = 0; u < e.userCount; ++u) Repoint(e.users[u], e.data, to);
        e.data = to;
    }
    std::memmove(hole, hole + shift, size_t(g_cache.free - (hole + shift)));
    for (int32_t j = i; j + 1 < g_cache.count; ++j) g_cache.entries[j] = g_cache.entries[j + 1];
    --g_cache.count;
    g_cache.entries[g_cache.count] = CachedAnimation{};
    g_cache.free = g_cache.count ? g_cache.entries[g_cache.count - 1].data + g_cache.entries[g_cache.count - 1].size
                                 : g_cache.start;
}

int IsCachedAnimationPlaying(int32_t i) {
    if (i < 0 || i >= g_cache.count) return 0;
    const CachedAnimation& e = g_cache.entries[i];
    for (int32_t u = 0; u < e.userCount; ++u)
        if (Plays(e.users[u], e.data)) return 1;
    return 0;
}

int RemoveAnimationUserEverywhere(uint32_t user) {
    if (!user) return 0;
    for (int32_t i = 0; i < g_cache.count; ++i) DropUser(g_cache.entries[i], user);
    RemoveUnused();
    return 1;
}

int RemoveAnimationUser(uint32_t user, const void* animation) {
    if (!user || !animation) return 0;
    const int32_t i = FindEntry(animation);
    if (i >= 0) DropUser(g_cache.entries[i], user);
    RemoveUnused();
    return 1;
}

void SetAnimationRequestsEnabled(int on) { g_requestsEnabled = on ? 1 : 0; }

namespace {
void LoadRequestTask(int, uintptr_t user) { LoadAnimationRequestFile(int32_t(user)); }
}  // namespace

int32_t RequestAnimationLoad(const char* fileName, uint32_t user) {
    if (!fileName || !*fileName || !user) return -1;
    int32_t slot = -1;
    g_requestLock.Enter();
    for (int32_t i = 0; i < kAnimationRequestSlots && slot < 0; ++i) {
        AnimationRequest& r = g_requests[i];
        if (!r.busy && !r.user && !r.data) {
            r.name = fileName;
            r.user = user;
            r.busy = 1;
            slot = i;
        }
    }
    g_requestLock.Leave();
    if (slot < 0) return -1;
    static KSLTaskList s_list("AnimationLoad", kAnimationRequestSlots, 0, 0);
    if (!s_list.Push(LoadRequestTask, uintptr_t(slot))) LoadAnimationRequestFile(slot);
    return slot;
}

void LoadAnimationRequestFile(int32_t slot) {
    if (slot < 0 || slot >= kAnimationRequestSlots) return;
    AnimationRequest& r = g_requests[slot];
    const uint32_t size = EngineFileOpen(r.name.c_str());
    if (size > 0) {
        r.data = static_cast<uint8_t*>(std::malloc(size));
        r.size = r.data ? EngineFileRead(r.data, size) : 0;
        EngineFileClose();
    }
    g_requestLock.Enter();
    r.busy = 0;
    g_requestLock.Leave();
}

int GetAnimationRequestState(int32_t slot) {
    if (slot < 0 || slot >= kAnimationRequestSlots) return 0;
    g_requestLock.Enter();
    const int busy = g_requests[slot].busy;
    g_requestLock.Leave();
    return busy;
}

void ProcessPendingAnimationLoads() {
    if (!g_requestsEnabled) return;
    for (int32_t i = 0; i < kAnimationRequestSlots; ++i) {
        if (GetAnimationRequestState(i)) continue;
        AnimationRequest& r = g_requests[i];
        if (!r.user) continue;
        if (r.data && r.size) AddCachedAnimation(r.name.c_str(), r.data, r.size, r.user);
        std::free(r.data);
        r = AnimationRequest{};
    }
}
