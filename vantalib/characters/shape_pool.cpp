#include "vantalib/characters/shape_pool.h"

#include "app/core/sync.h"
#include "vantalib/characters/shape.h"

#include <cstdlib>
#include <new>

namespace vantalib {

namespace {

constexpr int32_t kOccupancyWords = 21;
constexpr uint32_t kLastWordStart = 0x7ffffu;  // cells 653..671 of the last word are never free
constexpr size_t kCellAlign = 16;
// Each cell: a pointer back to its block, then room for one shape (aligned).
constexpr size_t kCellHeader = kCellAlign;
constexpr size_t kCellRoom = (sizeof(CDefineShape) + kCellAlign - 1) & ~(kCellAlign - 1);
constexpr size_t kCellStride = kCellHeader + kCellRoom;

struct Block {
    Block* next;
    Block* previous;
    int32_t used;
    int32_t hint;
    uint32_t occupancy[kOccupancyWords];
};
constexpr size_t kBlockHeader = (sizeof(Block) + kCellAlign - 1) & ~(kCellAlign - 1);

// Plain data with no destructor, and a lock that is never destroyed: shapes that die during the
// process's exit (fonts shared by all movies, a movie still held) still give their cells back, and
// every block is freed as its last shape goes.
struct PoolState {
    Block* first;
    Block* last;
    int32_t blocks;
    int32_t usedCells;
};
constinit PoolState g_pool = {nullptr, nullptr, 0, 0};

uint8_t* CellAt(Block* block, int32_t index) {
    return reinterpret_cast<uint8_t*>(block) + kBlockHeader + size_t(index) * kCellStride;
}

CriticalSection& PoolLock() {
    static CriticalSection* section = new CriticalSection;  // outlives the late releases
    return *section;
}

Block* NewBlock() {
    auto* block = static_cast<Block*>(std::calloc(1, kBlockHeader + size_t(kShapePoolCells) * kCellStride));
    if (!block) return nullptr;
    block->occupancy[kOccupancyWords - 1] = kLastWordStart;
    block->previous = g_pool.last;
    if (g_pool.last) g_pool.last->next = block;
    else g_pool.first = block;
    g_pool.last = block;
    ++g_pool.blocks;
    return block;
}

void Unlink(Block* block) {
    if (block->previous) block->previous->next = block->next;
    else g_pool.first = block->next;
    if (block->next) block->next->previous = block->previous;
    else g_pool.last = block->previous;
    --g_pool.blocks;
    std::free(block);
}

}  // namespace

void* AllocateShapeCell(size_t objectSize) {
    if (objectSize > kCellRoom) return nullptr;
    ScopedLock lock(PoolLock());
    Block* block = g_pool.first;
    while (block && block->used >= kShapePoolCells) block = block->next;
    if (!block && !(block = NewBlock())) return nullptr;
    // From the hint word to the last, then from word 0.
    int32_t word = -1;
    for (int32_t pass = 0; pass < 2 && word < 0; ++pass)
        for (int32_t w = pass == 0 ? block->hint : 0; w < kOccupancyWords && word < 0; ++w)
            if (block->occupancy[w] != 0xffffffffu) word = w;
    if (word < 0) return nullptr;
    int32_t bit = 31;
    while (block->occupancy[word] & (1u << bit)) --bit;
    block->occupancy[word] |= 1u << bit;
    ++block->used;
    ++g_pool.usedCells;
    block->hint = word;
    const int32_t index = word * 32 + (31 - bit);
    uint8_t* cell = CellAt(block, index);
    *reinterpret_cast<Block**>(cell) = block;
    uint8_t* object = cell + kCellHeader;
    for (size_t i = 0; i < kCellRoom; ++i) object[i] = 0;
    return object;
}

void ReleaseShapeCell(void* object) {
    if (!object) return;
    ScopedLock lock(PoolLock());
    uint8_t* cell = static_cast<uint8_t*>(object) - kCellHeader;
    Block* block = *reinterpret_cast<Block**>(cell);
    const int32_t index = int32_t(size_t(cell - CellAt(block, 0)) / kCellStride);
    const int32_t word = index / 32;
    block->occupancy[word] &= ~(1u << (31 - index % 32));
    block->hint = word;
    --g_pool.usedCells;
    if (--block->used == 0) Unlink(block);
}

ShapePoolStats GetShapePoolStats() {
    ScopedLock lock(PoolLock());
    return ShapePoolStats{g_pool.blocks, g_pool.usedCells};
}

}  // namespace vantalib
