#include "ai/object_pool.h"

#include <cstring>

#include "app/core/engine_heap.h"

// Block header, then m masks, then the cells: each cell is the block pointer (padded to the alignment) and the object.
struct ObjectPool::Block {
    Block* next;
    Block* prev;
    int32_t live;
    int32_t hint;  // the slab of the last allocation or release
    uint32_t masks[1];
};

namespace {
uint32_t RoundUp(uint32_t v, uint32_t a) { return (v + a - 1) & ~(a - 1); }
constexpr uint32_t kHeaderBytes = uint32_t(offsetof(ObjectPool::Block, masks));
}  // namespace

ObjectPool::ObjectPool(uint32_t objectSize, uint32_t alignment) {
    const uint32_t align = alignment > 8 ? 16 : 8;
    m_objectSize = objectSize ? objectSize : 1;
    m_prefix = RoundUp(uint32_t(sizeof(void*)), align);
    m_stride = m_prefix + RoundUp(m_objectSize, align);
    // The largest n whose cells fit behind a header with ceil(n / 32) masks.
    uint32_t n = (kBlockBytes - kHeaderBytes) / m_stride;
    while (n > 0 && RoundUp(kHeaderBytes + 4 * ((n + 31) / 32), align) + n * m_stride > kBlockBytes) --n;
    m_capacity = n;
    m_firstCell = RoundUp(kHeaderBytes + 4 * ((n + 31) / 32), align);
}

uint8_t* ObjectPool::Cell(Block* block, uint32_t i) const {
    return reinterpret_cast<uint8_t*>(block) + m_firstCell + size_t(i) * m_stride;
}

ObjectPool::Block* ObjectPool::FindBlock() {
    Block* last = nullptr;
    for (Block* b = m_head; b; b = b->next) {
        if (uint32_t(b->live) < m_capacity) return b;
        last = b;
    }
    if (!m_capacity) return nullptr;
    Block* b = static_cast<Block*>(EngineHeapAllocNoContext(kBlockBytes));
    if (!b) return nullptr;
    std::memset(b, 0, kBlockBytes);
    // Cells past the last one are marked taken, so they are never handed out.
    const uint32_t used = m_capacity % 32;
    if (used) b->masks[MaskCount() - 1] = 0xFFFFFFFFu >> used;
    b->prev = last;
    if (last) last->next = b;
    else m_head = b;
    return b;
}

void* ObjectPool::AllocInBlock() {
    Block* b = FindBlock();
    if (!b) return nullptr;
    const uint32_t m = MaskCount();
    uint32_t slab = m;
    for (uint32_t i = uint32_t(b->hint); i < m && slab == m; ++i)
        if (b->masks[i] != 0xFFFFFFFFu) slab = i;
    for (uint32_t i = 0; i < uint32_t(b->hint) && slab == m; ++i)
        if (b->masks[i] != 0xFFFFFFFFu) slab = i;
    // A block below capacity always has a clear bit; one without is inconsistent and gives nothing.
    if (slab == m) return nullptr;
    const uint32_t k = uint32_t(__builtin_clz(~b->masks[slab]));
    b->masks[slab] |= 0x80000000u >> k;
    ++b->live;
    b->hint = int32_t(slab);
    uint8_t* cell = Cell(b, slab * 32 + k);
    *reinterpret_cast<Block**>(cell) = b;
    std::memset(cell + m_prefix, 0, m_objectSize);
    return cell + m_prefix;
}

ObjectPool::Block* ObjectPool::BlockOfCell(const void* object) const {
    if (!object) return nullptr;
    const uint8_t* cell = static_cast<const uint8_t*>(object) - m_prefix;
    // Only a block of this chain counts, and only at a cell boundary of it.
    for (Block* b = m_head; b; b = b->next) {
        const uint8_t* first = Cell(b, 0);
        if (cell < first || cell >= first + size_t(m_capacity) * m_stride) continue;
        if (size_t(cell - first) % m_stride) return nullptr;
        return *reinterpret_cast<Block* const*>(cell) == b ? b : nullptr;
    }
    return nullptr;
}

void ObjectPool::FreeInBlock(void* object) {
    Block* b = BlockOfCell(object);
    if (!b) return;
    const uint32_t i = uint32_t((static_cast<uint8_t*>(object) - m_prefix - Cell(b, 0)) / m_stride);
    const uint32_t bit = 0x80000000u >> (i % 32);
    if (!(b->masks[i / 32] & bit)) return;
    b->masks[i / 32] &= ~bit;
    b->hint = int32_t(i / 32);
    if (--b->live > 0) return;
    if (b->prev) b->prev->next = b->next;
    else m_head = b->next;
    if (b->next) b->next->prev = b->prev;
    EngineHeapFree(b);
}

void* ObjectPool::Alloc() {
    ScopedLock lock(m_lock);
    return AllocInBlock();
}

void ObjectPool::Free(void* object) {
    ScopedLock lock(m_lock);
    FreeInBlock(object);
}

void ObjectPool::Destroy() {
    ScopedLock lock(m_lock);
    while (Block* b = m_head) {
        m_head = b->next;
        EngineHeapFree(b);
    }
}

int32_t ObjectPool::BlockCount() const {
    ScopedLock lock(m_lock);
    int32_t n = 0;
    for (Block* b = m_head; b; b = b->next) ++n;
    return n;
}

int32_t ObjectPool::LiveCount() const {
    ScopedLock lock(m_lock);
    int32_t n = 0;
    for (Block* b = m_head; b; b = b->next) n += b->live;
    return n;
}

uint32_t ObjectPool::Mask(int32_t block, uint32_t mask) const {
    ScopedLock lock(m_lock);
    Block* b = m_head;
    for (int32_t i = 0; b && i < block; ++i) b = b->next;
    return b && block >= 0 && mask < MaskCount() ? b->masks[mask] : 0;
}

void ObjectPool::Locate(const void* object, int32_t* block, int32_t* slab, int32_t* index) const {
    ScopedLock lock(m_lock);
    *block = *slab = *index = -1;
    Block* owner = BlockOfCell(object);
    if (!owner) return;
    int32_t n = 0;
    for (Block* b = m_head; b != owner; b = b->next) ++n;
    const uint32_t i = uint32_t((static_cast<const uint8_t*>(object) - m_prefix - Cell(owner, 0)) / m_stride);
    *block = n;
    *slab = int32_t(i / 32);
    *index = int32_t(i % 32);
}
