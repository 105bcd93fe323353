// The engine heap behind the replaced global allocation operators (global_operators.cpp).
//
// A heap block is one calloc'd piece with a 16-byte header right below the pointer handed out:
// {size, offset from the calloc'd base, magic}. Arena slices carry no header; releasing one is
// recognised by address through the arena range registry.
// This file must not depend on other app/ sources: its objects reach every program.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>

#include "app/core/engine_heap.h"

#if defined(__SANITIZE_ADDRESS__)
#define QENTARA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QENTARA_ASAN 1
#endif
#endif
#if QENTARA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr uint32_t kBlockMagic = 0x4B4C4842u;
constexpr uint32_t kFreedMagic = 0x4B4C4846u;
constexpr size_t kHeaderBytes = 16;
constexpr size_t kMaxAlignment = size_t(1) << 28;
constexpr int kArenaRanges = 64;
constexpr uintptr_t kPageBytes = 4096;

struct BlockHeader {
    uint64_t size;
    uint32_t offset;
    uint32_t magic;
};
static_assert(sizeof(BlockHeader) == kHeaderBytes);

// Headers sit in memory the sanitizer is told to guard (see HeapAlloc); this is the one read of it, kept out of line
// and whole, so that no load of it moves into the instrumented caller.
__attribute__((no_sanitize("address"), noipa)) uint32_t HeaderMagic(const BlockHeader* header) { return header->magic; }

std::atomic<int64_t> g_liveBlocks{0};
std::atomic<int64_t> g_failedAllocs{0};
std::atomic<int64_t> g_failedBytes{0};
std::atomic<int64_t> g_arenaSlices{0};
std::atomic<int64_t> g_arenaFallbacks{0};
std::atomic<int64_t> g_badFrees{0};
std::atomic<int64_t> g_nextThreadId{1};

// Registered arena ranges. Readers scan without the lock; writers hold it.
struct ArenaRange {
    std::atomic<uintptr_t> start;
    std::atomic<uintptr_t> end;
    std::atomic<int> startsHeapBlock;
};
ArenaRange g_arenaRange[kArenaRanges];
std::atomic<int> g_arenaRangeCount{0};
// A plain std::mutex, not the engine's CriticalSection: the global operator delete takes it, so it
// must be constant-initialised (usable before any constructor has run), and this file may not
// use the other core sources.
std::mutex g_arenaLock;

ThreadMemRecord g_threadRecord[kThreadMemRecords];
std::atomic<int64_t> g_threadRecordOwner[kThreadMemRecords];

thread_local int64_t t_threadId = 0;
thread_local AllocArena* t_arena = nullptr;
thread_local ThreadMemRecord* t_record = nullptr;
thread_local bool t_recordsClosed = false;

struct ThreadRecordRelease {
    int index = -1;
    ~ThreadRecordRelease() {
        if (index < 0) return;
        t_record = nullptr;
        t_recordsClosed = true;
        g_threadRecordOwner[index].store(0, std::memory_order_release);
    }
};
thread_local ThreadRecordRelease t_recordRelease;

void CountFailure(size_t bytes, bool inThread) {
    g_failedAllocs.fetch_add(1, std::memory_order_relaxed);
    g_failedBytes.fetch_add(int64_t(bytes), std::memory_order_relaxed);
    if (inThread && t_record) {
        ++t_record->failedAllocs;
        t_record->failedBytes += int64_t(bytes);
    }
}

void CountInThread(size_t bytes) {
    if (t_record) {
        ++t_record->blocks;
        t_record->bytes += int64_t(bytes);
    }
}

// Big blocks ask for huge pages where the system gives them on request: a first touch then faults once per 2 MiB
// instead of once per 4 KiB. The block's contents stay as calloc made them (zero).
constexpr size_t kHugePageBytes = size_t(2) << 20;

void AdviseHugePages(void* base, size_t bytes) {
    if (bytes < 2 * kHugePageBytes) return;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(base) + kHugePageBytes - 1) & ~uintptr_t(kHugePageBytes - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(base) + bytes) & ~uintptr_t(kHugePageBytes - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void* HeapAlloc(size_t size, size_t alignment, bool inThread) {
    if (alignment < 16) alignment = 16;
    // One spare alignment step keeps blocks of small alignment off page starts, so that a block's
    // header can always be read on its own page (see LooksLikeHeapBlock).
    size_t spare = alignment < kPageBytes ? alignment : 0;
    if ((alignment & (alignment - 1)) != 0 || alignment > kMaxAlignment || size > SIZE_MAX - 2 * alignment) {
        CountFailure(size, inThread);
        return nullptr;
    }
    void* base = std::calloc(1, size + alignment + spare);
    if (!base) {
        CountFailure(size, inThread);
        return nullptr;
    }
    AdviseHugePages(base, size + alignment + spare);
    uintptr_t user = (reinterpret_cast<uintptr_t>(base) + kHeaderBytes + alignment - 1) & ~uintptr_t(alignment - 1);
    if (spare && (user & (kPageBytes - 1)) == 0) user += alignment;
    BlockHeader* header = reinterpret_cast<BlockHeader*>(user - kHeaderBytes);
    header->size = size;
    header->offset = uint32_t(user - reinterpret_cast<uintptr_t>(base));
    header->magic = kBlockMagic;
#if QENTARA_ASAN
    // The sanitizer guards the calloc'd piece; the padding, the header and the slack after the block are ours to
    // guard, so that an overrun of the block is reported like one of a plain allocation.
    const size_t front = user - reinterpret_cast<uintptr_t>(base), pieceBytes = size + alignment + spare;
    ASAN_POISON_MEMORY_REGION(base, front);
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<uint8_t*>(user) + size, pieceBytes - front - size);
#endif
    g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
    if (inThread) CountInThread(size);
    return reinterpret_cast<void*>(user);
}

// The registry slot whose range holds p, -1 when none.
int FindArenaRange(uintptr_t p) {
    int n = g_arenaRangeCount.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
        uintptr_t start = g_arenaRange[i].start.load(std::memory_order_acquire);
        if (start && p >= start && p < g_arenaRange[i].end.load(std::memory_order_relaxed)) return i;
    }
    return -1;
}

void DropArenaRangesInside(uintptr_t from, uintptr_t to) {
    int n = g_arenaRangeCount.load(std::memory_order_acquire);
    bool any = false;
    for (int i = 0; i < n && !any; ++i) {
        uintptr_t start = g_arenaRange[i].start.load(std::memory_order_relaxed);
        any = start && start >= from && start < to;
    }
    if (!any) return;
    std::lock_guard<std::mutex> lock(g_arenaLock);
    n = g_arenaRangeCount.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        uintptr_t start = g_arenaRange[i].start.load(std::memory_order_relaxed);
        if (start && start >= from && start < to) g_arenaRange[i].start.store(0, std::memory_order_release);
    }
    while (n > 0 && g_arenaRange[n - 1].start.load(std::memory_order_relaxed) == 0) --n;
    g_arenaRangeCount.store(n, std::memory_order_release);
}

// The peek below p may look at memory p's owner did not hand us (an arena laid over a stack
// buffer); it stays on p's own page, so it is always mapped, and the sanitizer is told so.
__attribute__((no_sanitize("address"))) bool LooksLikeHeapBlock(const void* p) {
    uintptr_t u = reinterpret_cast<uintptr_t>(p);
    // Only peek below p when the header would sit on p's own page.
    if ((u & 15) != 0 || (u & (kPageBytes - 1)) == 0) return false;
    const BlockHeader* header = reinterpret_cast<const BlockHeader*>(u - kHeaderBytes);
    return header->magic == kBlockMagic;
}

void HeapFree(void* p) {
    if (!p) return;
    uintptr_t u = reinterpret_cast<uintptr_t>(p);
    if (g_arenaRangeCount.load(std::memory_order_acquire) > 0) {
        int range = FindArenaRange(u);
        // A slice inside an arena is released with the arena. Only the start of an arena laid
        // over a heap block may be that block itself, released by its owner.
        if (range >= 0 && (u != g_arenaRange[range].start.load(std::memory_order_relaxed) ||
                           !g_arenaRange[range].startsHeapBlock.load(std::memory_order_relaxed)))
            return;
    }
    BlockHeader* header = reinterpret_cast<BlockHeader*>(u - kHeaderBytes);
    if (HeaderMagic(header) != kBlockMagic) {
        g_badFrees.fetch_add(1, std::memory_order_relaxed);
        return;
    }
#if QENTARA_ASAN
    ASAN_UNPOISON_MEMORY_REGION(header, kHeaderBytes);
#endif
    if (g_arenaRangeCount.load(std::memory_order_acquire) > 0) DropArenaRangesInside(u, u + header->size);
    header->magic = kFreedMagic;
    std::free(reinterpret_cast<uint8_t*>(p) - header->offset);
    g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

void* ArenaAlloc(size_t size) {
    AllocArena* arena = t_arena;
    if (!arena || !arena->start || arena->owner != t_threadId) return nullptr;
    if (size == 0) size = 1;
    size_t rounded = (size + 15) & ~size_t(15);
    if (rounded < size || rounded > size_t(arena->end - arena->next)) {
        g_arenaFallbacks.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    uint8_t* slice = arena->next;
    arena->next += rounded;
    std::memset(slice, 0, rounded);
    g_arenaSlices.fetch_add(1, std::memory_order_relaxed);
    CountInThread(size);
    return slice;
}

void* OperatorAlloc(size_t size, size_t alignment) {
    if (alignment <= 16 && t_arena) {
        if (void* slice = ArenaAlloc(size)) return slice;
    }
    return HeapAlloc(size, alignment, true);
}

void* ThrowingNew(size_t size, size_t alignment) {
    for (;;) {
        if (void* p = OperatorAlloc(size, alignment)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* NothrowNew(size_t size, size_t alignment) noexcept {
    try {
        return ThrowingNew(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

// Engine heap

EngineAllocStats EngineGetAllocStats() {
    EngineAllocStats s;
    s.liveBlocks = g_liveBlocks.load(std::memory_order_relaxed);
    s.failedAllocs = g_failedAllocs.load(std::memory_order_relaxed);
    s.failedBytes = g_failedBytes.load(std::memory_order_relaxed);
    s.arenaSlices = g_arenaSlices.load(std::memory_order_relaxed);
    s.arenaFallbacks = g_arenaFallbacks.load(std::memory_order_relaxed);
    s.badFrees = g_badFrees.load(std::memory_order_relaxed);
    return s;
}

void EngineCountAllocFailure(size_t bytes) { CountFailure(bytes, true); }

void* EngineHeapAlloc(size_t size) { return HeapAlloc(size, 16, true); }
void* EngineHeapAllocNoContext(size_t size) { return HeapAlloc(size, 16, false); }
void* EngineHeapAllocAligned(size_t size, size_t alignment) { return HeapAlloc(size, alignment, true); }
void EngineHeapFree(void* block) { HeapFree(block); }
void FreeCountedBlock(void** block) {
    if (!block) return;
    HeapFree(*block);
    *block = nullptr;
}

int64_t EngineThreadId() {
    if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
    return t_threadId;
}

ThreadMemRecord* GetThreadMemRecord() {
    if (t_record || t_recordsClosed) return t_record;
    int64_t id = EngineThreadId();
    for (int i = 0; i < kThreadMemRecords; ++i) {
        int64_t expected = 0;
        if (g_threadRecordOwner[i].compare_exchange_strong(expected, id, std::memory_order_acq_rel)) {
            ThreadMemRecord* r = &g_threadRecord[i];
            *r = ThreadMemRecord{};
            r->threadId = id;
            r->arena = t_arena;
            t_recordRelease.index = i;
            t_record = r;
            return r;
        }
    }
    return nullptr;
}

// Arenas

int AllocArena::Begin(void* block, size_t size) {
    start = next = end = nullptr;
    owner = -1;
    previous = nullptr;
    registry = -1;
    uintptr_t from = reinterpret_cast<uintptr_t>(block);
    if (!block || size > UINTPTR_MAX - from) return 0;
    uintptr_t to = from + size;
    uintptr_t first = (from + 15) & ~uintptr_t(15);
    if (first > to) first = to;
    {
        std::lock_guard<std::mutex> lock(g_arenaLock);
        int n = g_arenaRangeCount.load(std::memory_order_relaxed);
        int slot = -1;
        for (int i = 0; i < n && slot < 0; ++i)
            if (g_arenaRange[i].start.load(std::memory_order_relaxed) == from) slot = i;
        for (int i = 0; i < n && slot < 0; ++i)
            if (g_arenaRange[i].start.load(std::memory_order_relaxed) == 0) slot = i;
        if (slot < 0) {
            if (n == kArenaRanges) return 0;
            slot = n;
        }
        g_arenaRange[slot].start.store(0, std::memory_order_release);
        g_arenaRange[slot].end.store(to, std::memory_order_relaxed);
        g_arenaRange[slot].startsHeapBlock.store(LooksLikeHeapBlock(block) ? 1 : 0, std::memory_order_relaxed);
        g_arenaRange[slot].start.store(from, std::memory_order_release);
        if (slot == n) g_arenaRangeCount.store(n + 1, std::memory_order_release);
        registry = slot;
    }
    start = static_cast<uint8_t*>(block);
    next = reinterpret_cast<uint8_t*>(first);
    end = reinterpret_cast<uint8_t*>(to);
    owner = EngineThreadId();
    previous = t_arena;
    t_arena = this;
    if (t_record) t_record->arena = this;
    return 1;
}

void AllocArena::End() {
    if (owner == EngineThreadId()) {
        if (t_arena == this) t_arena = previous;
        if (t_record) t_record->arena = t_arena;
    }
    owner = -1;
    start = nullptr;
    next = end = nullptr;
    previous = nullptr;
}

void AllocArena::Forget() {
    End();
    if (registry < 0 || registry >= kArenaRanges) return;
    std::lock_guard<std::mutex> lock(g_arenaLock);
    g_arenaRange[registry].start.store(0, std::memory_order_release);
    int n = g_arenaRangeCount.load(std::memory_order_relaxed);
    while (n > 0 && g_arenaRange[n - 1].start.load(std::memory_order_relaxed) == 0) --n;
    g_arenaRangeCount.store(n, std::memory_order_release);
    registry = -1;
}

bool AllocArena::OwnedByCaller() const { return start && owner == EngineThreadId(); }

// The entry points of the global operators.
void* EngineOperatorNew(size_t size, size_t alignment) { return ThrowingNew(size, alignment); }
void* EngineOperatorNewNothrow(size_t size, size_t alignment) noexcept { return NothrowNew(size, alignment); }
bool EngineIsHeapBlock(const void* block) { return LooksLikeHeapBlock(block); }
