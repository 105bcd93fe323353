#pragma once
// The engine's small-block heap: requests up to 128 bytes (with the heap's own 4-byte header) come from pools of
// 32 equal slots per size class, larger ones from a list of blocks; one semaphore guards it all. Any thread.
#include <cstdint>

#include "app/core/sync.h"

constexpr uint32_t kHeapSizeClasses = 4;  // 16, 32, 64, 128 bytes
constexpr uint32_t kHeapPoolSlots = 32;
constexpr uint32_t kHeapSmallLimit = 128;
constexpr uint32_t kHeapHeaderBytes = 4;

// Block kinds.
constexpr uint8_t kHeapBlockUsed = 0, kHeapBlockFree = 1, kHeapBlockPool = 2;

// A block of the heap's list, in address order; size counts the whole block.
struct HeapBlock {
    HeapBlock* next;
    HeapBlock* prev;
    uint32_t size;
    uint8_t kind;
    uint8_t sizeClass;  // pools
    uint16_t reserved;
    uint32_t slotMask;  // pools: bit n set while slot n is taken
    HeapBlock* nextPool;  // pools of the same class
};

// The largest size among the list's free blocks, 0 when there is none.
uint32_t HeapLargestFreeBlock(const HeapBlock* list);
// 0 up to 16 bytes, 1 up to 32, 2 up to 64, 3 up to 128; -1 above (such requests go to the block list).
int32_t HeapSizeClass(uint32_t size);
// Index of the lowest clear bit; 0 also for a full mask, which is not a free slot.
uint32_t LowestClearBit(uint32_t mask);
// The engine heap's free-byte counter.
uint32_t HeapFreeBytes();

class BlockHeap {
public:
    // One arena of about that many bytes, taken at construction.
    explicit BlockHeap(uint32_t arenaBytes);
    ~BlockHeap();
    BlockHeap(const BlockHeap&) = delete;
    BlockHeap& operator=(const BlockHeap&) = delete;

    // Null (with a message) when the arena has no room.
    void* Alloc(uint32_t size);
    // 1, or 0 (with a message) for a pointer this heap did not hand out; null does nothing and returns 1.
    int Free(void* block);

    // Bytes in free blocks of the list.
    uint32_t FreeBytes();
    uint32_t LargestFreeBlock();
    uint32_t ArenaBytes() const { return m_arenaBytes; }

private:
    HeapBlock* TakeBlock(uint32_t bytes, uint8_t kind);
    void ReturnBlock(HeapBlock* block);
    void* AllocSmall(int32_t sizeClass);
    bool Contains(const void* p) const;

    Semaphore m_lock{1, 1};
    uint8_t* m_arena = nullptr;
    uint32_t m_arenaBytes = 0;
    HeapBlock* m_first = nullptr;
    HeapBlock* m_pools[kHeapSizeClasses] = {};
    uint32_t m_freeBytes = 0;
};

// The engine's heap.
BlockHeap& EngineBlockHeap();
