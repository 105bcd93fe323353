#include "app/core/engine_heap.h"

#include <atomic>
#include <cstring>

#include "app/core/console.h"
#include "app/core/sync.h"

namespace {

std::atomic<uint8_t*> g_scratch{nullptr};
std::atomic<size_t> g_scratchUsed{0};
// The extent handed out before the last reset: past it the buffer is still as fresh from the heap (zero).
std::atomic<size_t> g_scratchDirty{0};
CriticalSection g_scratchLock;

uint8_t* ScratchBuffer() {
    uint8_t* buffer = g_scratch.load(std::memory_order_acquire);
    if (buffer) return buffer;
    ScopedLock lock(g_scratchLock);
    buffer = g_scratch.load(std::memory_order_relaxed);
    if (!buffer) {
        buffer = static_cast<uint8_t*>(EngineHeapAllocAligned(kLoadScratchBytes, kLoadScratchGranule));
        if (!buffer) ConsolePrint("LoadScratchAlloc: cannot allocate the %zu-byte scratch buffer\n", kLoadScratchBytes);
        g_scratch.store(buffer, std::memory_order_release);
    }
    return buffer;
}

}  // namespace

void* LoadScratchAlloc(size_t size) {
    if (size > kLoadScratchBytes) {
        ConsolePrint("LoadScratchAlloc: %zu bytes do not fit the scratch buffer\n", size);
        EngineCountAllocFailure(size);
        return nullptr;
    }
    uint8_t* buffer = ScratchBuffer();
    if (!buffer) return nullptr;
    size_t rounded = (size + kLoadScratchGranule - 1) & ~(kLoadScratchGranule - 1);
    if (rounded == 0) rounded = kLoadScratchGranule;
    size_t used = g_scratchUsed.load(std::memory_order_relaxed);
    do {
        if (rounded > kLoadScratchBytes - used) {
            ConsolePrint("LoadScratchAlloc: scratch buffer full (%zu of %zu bytes used, %zu asked)\n", used,
                         kLoadScratchBytes, size);
            EngineCountAllocFailure(size);
            return nullptr;
        }
    } while (!g_scratchUsed.compare_exchange_weak(used, used + rounded, std::memory_order_relaxed));
    const size_t dirty = g_scratchDirty.load(std::memory_order_relaxed);
    if (used < dirty) std::memset(buffer + used, 0, (rounded < dirty - used ? rounded : dirty - used));
    return buffer + used;
}

size_t LoadScratchUsed() { return g_scratchUsed.load(std::memory_order_relaxed); }

void LoadScratchReset() {
    const size_t used = g_scratchUsed.exchange(0, std::memory_order_relaxed);
    if (used > g_scratchDirty.load(std::memory_order_relaxed)) g_scratchDirty.store(used, std::memory_order_relaxed);
}
