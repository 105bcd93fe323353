#pragma once
// The engine heap behind the global allocation operators.
//
// Every block is zero-filled and at least 16-byte aligned; live blocks, failed allocations and
// failed bytes are counted. The global operators new/new[] serve the calling thread's allocation
// arena first when the thread owns one; the EngineHeap* calls never use an arena. Releasing a
// pointer that lies inside a registered arena does nothing: the arena's memory is freed as one
// block by whoever owns it. All functions may be called from any thread.
#include <cstddef>
#include <cstdint>

struct EngineAllocStats {
    int64_t liveBlocks;      // engine-heap blocks allocated and not yet released
    int64_t failedAllocs;
    int64_t failedBytes;
    int64_t arenaSlices;     // allocations served from an arena
    int64_t arenaFallbacks;  // arena requests that did not fit and went to the heap
    int64_t badFrees;        // releases of pointers that are neither heap blocks nor arena slices
};

EngineAllocStats EngineGetAllocStats();
// Counts a failure detected by a caller (for instance a sub-allocator of its own).
void EngineCountAllocFailure(size_t bytes);

void* EngineHeapAlloc(size_t size);
// As EngineHeapAlloc, without touching the calling thread's record: usable from any thread,
// including ones never registered (the loader thread).
void* EngineHeapAllocNoContext(size_t size);
// Block aligned to `alignment` (a power of two; below 16 means 16).
void* EngineHeapAllocAligned(size_t size, size_t alignment);
// Releases a block of the engine heap or of the global operators; null does nothing.
void EngineHeapFree(void* block);
void FreeCountedBlock(void** block);  // frees *block and clears it
// What the replaced global operators new/new[] call (global_operators.cpp): the arena first, then the heap; the
// first throws std::bad_alloc after the new-handler gave up, the second returns null. Only executables carry these
// operators; a shared object carries the C library's zero-filled ones (shared_operators.cpp).
void* EngineOperatorNew(size_t size, size_t alignment);
void* EngineOperatorNewNothrow(size_t size, size_t alignment) noexcept;
// True when block is the start of an engine heap block (its header below it on its own page); a block of the C
// library's allocator never is.
bool EngineIsHeapBlock(const void* block);

// Per-thread allocation record, one of 64.
constexpr int kThreadMemRecords = 64;
struct AllocArena;
struct ThreadMemRecord {
    int64_t threadId;  // 0 = free entry
    int64_t blocks;    // allocations made by the thread (heap and arena)
    int64_t bytes;
    int64_t failedAllocs;
    int64_t failedBytes;
    AllocArena* arena;  // the arena the thread currently owns, or null
};
// The calling thread's record, registered on first use; null when all 64 are taken. The record
// is released when the thread ends.
ThreadMemRecord* GetThreadMemRecord();
// The allocator's identity of the calling thread (never 0 or -1).
int64_t EngineThreadId();

// An allocation arena over caller memory. While the calling thread owns it, that thread's
// operator new/new[] requests are cut from it as consecutive slices of the size rounded up to
// 16 bytes (zero-filled). A request that does not fit, or needs more than 16-byte alignment, is
// served from the heap and counted in arenaFallbacks. Owner -1 and null start mean cleared.
struct AllocArena {
    uint8_t* start;
    uint8_t* next;
    uint8_t* end;
    int64_t owner;
    AllocArena* previous;  // arena the owner held before this one, restored by End
    int registry;          // slot in the arena range registry, -1 when none

    // Makes the calling thread the owner of an arena over [block, block + size). Block must be
    // 16-byte aligned. Returns 0 (arena left cleared) for a bad block or when 64 arena ranges are
    // already registered.
    int Begin(void* block, size_t size);
    // The owning thread stops using the arena. The range stays registered, so that releasing a
    // slice later still does nothing, until the block containing it is freed or Forget is called.
    void End();
    // Drops the range from the registry. Needed before releasing memory that is not an engine-heap
    // block, or a block aligned to 4096 bytes or more, which the registry cannot tell from a slice.
    void Forget();
    bool OwnedByCaller() const;
};

// Load scratch: a 48 MiB buffer allocated on first use; requests are rounded up to 128 bytes
// and 128-byte aligned, zero-filled, and never freed one by one. Null when the buffer is full.
constexpr size_t kLoadScratchBytes = 0x3000000;
constexpr size_t kLoadScratchGranule = 128;
void* LoadScratchAlloc(size_t size);
// Bytes handed out so far.
size_t LoadScratchUsed();
// Makes the whole buffer available again; no block handed out before may still be in use.
void LoadScratchReset();
