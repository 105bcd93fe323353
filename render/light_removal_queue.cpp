#include "render/light_removal_queue.h"

#include <cstring>

namespace {

CriticalSection s_tableLock;
CriticalSection s_queueLock;
LightRemoval s_entries[kLightRemovalQueueSize];
int32_t s_count = 0;

}  // namespace

CriticalSection& LightTableLock() { return s_tableLock; }

int QueueLightRemoval(uint32_t lightId, uint32_t slot) {
    s_tableLock.Enter();
    s_queueLock.Enter();
    const bool room = s_count < kLightRemovalQueueSize;
    if (room) s_entries[s_count++] = {lightId, slot, 0};
    s_queueLock.Leave();
    s_tableLock.Leave();
    return room ? 1 : 0;
}

int32_t QueuedLightRemovals() {
    ScopedLock lock(s_queueLock);
    return s_count;
}

int TakeLightRemovals(LightRemoval* out, int max) {
    s_tableLock.Enter();
    s_queueLock.Enter();
    int n = out && max > 0 ? (s_count < max ? s_count : max) : 0;
    if (n) std::memcpy(out, s_entries, sizeof(LightRemoval) * size_t(n));
    s_count = 0;
    s_queueLock.Leave();
    s_tableLock.Leave();
    return n;
}
