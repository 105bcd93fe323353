#include "editorlink/exports/map_access.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "app/core/engine_locks.h"

namespace {
std::atomic<int32_t> g_hint{0};
std::atomic<int32_t> g_depth{0};
// Only the host's idle thread calls ZWAcquireAccess, so its held flag is that thread's.
std::atomic<int32_t> g_idleHeld{0};
}  // namespace

extern "C" void ZWMapAccessAcquire() {
    g_hint.store(10);
    MapLock.Enter();
    g_depth.fetch_add(1);
}

extern "C" void ZWMapAccessRelease() {
    g_depth.fetch_sub(1);
    MapLock.Leave();
}

extern "C" int ZWAcquireAccess() {
    if (g_idleHeld.exchange(0)) MapLock.Leave();
    const int32_t hint = g_hint.exchange(0);
    if (hint > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hint));
    const int held = MapLock.TryEnter() ? 1 : 0;
    g_idleHeld.store(held);
    return held;
}

int32_t ZWMapAccessDepth() { return g_depth.load(); }
int32_t ZWMapAccessHint() { return g_hint.load(); }
