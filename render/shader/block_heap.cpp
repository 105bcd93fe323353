#include "render/shader/block_heap.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "app/core/console.h"

namespace {

constexpr uint32_t kBlockHeaderBytes = (sizeof(HeapBlock) + 15u) & ~15u;
constexpr uint32_t kMinSplitBytes = kBlockHeaderBytes + 16;
// The 4-byte word before every block handed out: small blocks carry their class and slot, large ones a mark.
constexpr uint32_t kSmallTag = 0x5B500000u, kSmallTagMask = 0xFFFF0000u, kLargeTag = 0x4C524742u;

uint32_t SlotBytes(int32_t sizeClass) { return 16u << sizeClass; }
uint32_t PoolBytes(int32_t sizeClass) { return kBlockHeaderBytes + kHeapPoolSlots * SlotBytes(sizeClass); }
uint8_t* Data(HeapBlock* b) { return reinterpret_cast<uint8_t*>(b) + kBlockHeaderBytes; }

struct HeapGuard {
    explicit HeapGuard(Semaphore& s) : lock(s) { lock.Wait(); }
    ~HeapGuard() { lock.Release(); }
    Semaphore& lock;
};

}  // namespace

uint32_t HeapLargestFreeBlock(const HeapBlock* list) {
    uint32_t largest = 0;
    for (const HeapBlock* b = list; b; b = b->next)
        if (b->kind == kHeapBlockFree && b->size > largest) largest = b->size;
    return largest;
}

int32_t HeapSizeClass(uint32_t size) {
    if (size <= 16) return 0;
    if (size <= 32) return 1;
    if (size <= 64) return 2;
    if (size <= 128) return 3;
    return -1;
}

uint32_t LowestClearBit(uint32_t mask) {
    uint32_t bit = (mask + 1) & ~mask;
    return ((bit & 0xFFFF0000u) ? 16u : 0u) | ((bit & 0xFF00FF00u) ? 8u : 0u) | ((bit & 0xF0F0F0F0u) ? 4u : 0u) |
           ((bit & 0xCCCCCCCCu) ? 2u : 0u) | ((bit & 0xAAAAAAAAu) ? 1u : 0u);
}

uint32_t HeapFreeBytes() { return EngineBlockHeap().FreeBytes(); }

BlockHeap::BlockHeap(uint32_t arenaBytes) {
    arenaBytes &= ~15u;
    if (arenaBytes < kMinSplitBytes) arenaBytes = kMinSplitBytes;
    m_arena = static_cast<uint8_t*>(aligned_alloc(16, arenaBytes));
    if (!m_arena) {
        ConsolePrint("BlockHeap: no memory for an arena of %u bytes\n", arenaBytes);
        return;
    }
    m_arenaBytes = arenaBytes;
    m_first = new (m_arena) HeapBlock{nullptr, nullptr, arenaBytes, kHeapBlockFree, 0, 0, 0, nullptr};
    m_freeBytes = arenaBytes;
}

BlockHeap::~BlockHeap() { free(m_arena); }

bool BlockHeap::Contains(const void* p) const {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return m_arena && b >= m_arena && b < m_arena + m_arenaBytes;
}

HeapBlock* BlockHeap::TakeBlock(uint32_t bytes, uint8_t kind) {
    for (HeapBlock* b = m_first; b; b = b->next) {
        if (b->kind != kHeapBlockFree || b->size < bytes) continue;
        if (b->size - bytes >= kMinSplitBytes) {
            auto* rest = new (reinterpret_cast<uint8_t*>(b) + bytes)
                HeapBlock{b->next, b, b->size - bytes, kHeapBlockFree, 0, 0, 0, nullptr};
            if (b->next) b->next->prev = rest;
            b->next = rest;
            b->size = bytes;
        }
        b->kind = kind;
        b->slotMask = 0;
        b->nextPool = nullptr;
        m_freeBytes -= b->size;
        return b;
    }
    return nullptr;
}

void BlockHeap::ReturnBlock(HeapBlock* block) {
    block->kind = kHeapBlockFree;
    m_freeBytes += block->size;
    if (HeapBlock* n = block->next; n && n->kind == kHeapBlockFree) {
        block->size += n->size;
        block->next = n->next;
        if (n->next) n->next->prev = block;
    }
    if (HeapBlock* p = block->prev; p && p->kind == kHeapBlockFree) {
        p->size += block->size;
        p->next = block->next;
        if (block->next) block->next->prev = p;
    }
}

void* BlockHeap::AllocSmall(int32_t sizeClass) {
    HeapBlock* pool = m_pools[sizeClass];
    while (pool && pool->slotMask == 0xFFFFFFFFu) pool = pool->nextPool;
    if (!pool) {
        pool = TakeBlock(PoolBytes(sizeClass), kHeapBlockPool);
        if (!pool) return nullptr;
        pool->sizeClass = uint8_t(sizeClass);
        pool->nextPool = m_pools[sizeClass];
        m_pools[sizeClass] = pool;
    }
    uint32_t slot = LowestClearBit(pool->slotMask);
    pool->slotMask |= 1u << slot;
    uint8_t* p = Data(pool) + slot * SlotBytes(sizeClass);
    uint32_t tag = kSmallTag | uint32_t(sizeClass) << 8 | slot;
    memcpy(p, &tag, sizeof(tag));
    return p + kHeapHeaderBytes;
}

void* BlockHeap::Alloc(uint32_t size) {
    if (!m_arena) return nullptr;
    HeapGuard guard(m_lock);
    void* result = nullptr;
    if (size <= kHeapSmallLimit - kHeapHeaderBytes) {
        result = AllocSmall(HeapSizeClass(size + kHeapHeaderBytes));
    } else if (size <= m_arenaBytes) {
        uint32_t bytes = (kBlockHeaderBytes + kHeapHeaderBytes + size + 15u) & ~15u;
        if (HeapBlock* b = TakeBlock(bytes, kHeapBlockUsed)) {
            memcpy(Data(b), &kLargeTag, sizeof(kLargeTag));
            result = Data(b) + kHeapHeaderBytes;
        }
    }
    if (!result) ConsolePrint("BlockHeap: no room for %u bytes\n", size);
    return result;
}

int BlockHeap::Free(void* block) {
    if (!block) return 1;
    uint8_t* p = static_cast<uint8_t*>(block) - kHeapHeaderBytes;
    if (!Contains(p) || p < m_arena + kBlockHeaderBytes) {
        ConsolePrint("BlockHeap: free of a block the heap did not hand out\n");
        return 0;
    }
    HeapGuard guard(m_lock);
    uint32_t tag;
    memcpy(&tag, p, sizeof(tag));
    if ((tag & kSmallTagMask) == kSmallTag && ((tag >> 8) & 0xFF) < kHeapSizeClasses && (tag & 0xFF) < kHeapPoolSlots) {
        int32_t sizeClass = int32_t((tag >> 8) & 0xFF);
        uint32_t slot = tag & 0xFF;
        uint8_t* poolStart = p - slot * SlotBytes(sizeClass) - kBlockHeaderBytes;
        HeapBlock* pool = reinterpret_cast<HeapBlock*>(poolStart);
        if (Contains(poolStart) && reinterpret_cast<uintptr_t>(poolStart) % 16 == 0) {
            bool known = false;
            for (HeapBlock* q = m_pools[sizeClass]; q && !known; q = q->nextPool) known = q == pool;
            if (known && (pool->slotMask & (1u << slot))) {
                pool->slotMask &= ~(1u << slot);
                if (pool->slotMask == 0) {
                    HeapBlock** link = &m_pools[sizeClass];
                    while (*link != pool) link = &(*link)->nextPool;
                    *link = pool->nextPool;
                    ReturnBlock(pool);
                }
                return 1;
            }
        }
    } else if (tag == kLargeTag) {
        HeapBlock* b = reinterpret_cast<HeapBlock*>(p - kBlockHeaderBytes);
        bool known = false;
        for (HeapBlock* q = m_first; q && !known; q = q->next) known = q == b;
        if (known && b->kind == kHeapBlockUsed) {
            ReturnBlock(b);
            return 1;
        }
    }
    ConsolePrint("BlockHeap: free of a block the heap did not hand out\n");
    return 0;
}

uint32_t BlockHeap::FreeBytes() {
    HeapGuard guard(m_lock);
    return m_freeBytes;
}

uint32_t BlockHeap::LargestFreeBlock() {
    HeapGuard guard(m_lock);
    return HeapLargestFreeBlock(m_first);
}

BlockHeap& EngineBlockHeap() {
    static BlockHeap heap(1u << 20);
    return heap;
}
