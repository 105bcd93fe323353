#pragma once
// A per-class pool of AI objects: one lock and a chain of 65,488-byte engine-heap blocks holding the objects side by
// side, one occupancy bit per object (bit 31 - k of a slab's mask is object k of that slab; set means in use). Objects
// come out zero-filled and go back without a destructor. Any thread: every allocation and release takes the pool's
// own lock, and pools never lock one another.
#include <cstddef>
#include <cstdint>
#include <new>

#include "app/core/sync.h"

class ObjectPool {
public:
    static constexpr uint32_t kBlockBytes = 65488;

    // objectSize bytes per object, aligned to alignment (8 or 16).
    explicit ObjectPool(uint32_t objectSize, uint32_t alignment = 8);
    ~ObjectPool() { Destroy(); }
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // Zero-filled storage for one object; null when the engine heap has no block to give (nothing changes then).
    void* Alloc();
    // Returns an object of this pool; null, and an object already returned, are ignored. A block whose last object
    // goes back is freed at once.
    void Free(void* object);
    // Frees every block; objects still out are not destroyed. The pool stays usable.
    void Destroy();

    // Objects one block holds, and the masks covering them.
    uint32_t Capacity() const { return m_capacity; }
    uint32_t MaskCount() const { return (m_capacity + 31) / 32; }
    int32_t BlockCount() const;
    int32_t LiveCount() const;
    // Occupancy mask `mask` of the block at `block` in the chain; 0 outside them.
    uint32_t Mask(int32_t block, uint32_t mask) const;
    // Where an object of this pool lies: its block's place in the chain, its slab and its index in the slab
    // (-1 each for a pointer the pool did not hand out).
    void Locate(const void* object, int32_t* block, int32_t* slab, int32_t* index) const;

    struct Block;

private:
    Block* FindBlock();
    void* AllocInBlock();
    void FreeInBlock(void* object);
    Block* BlockOfCell(const void* object) const;
    uint8_t* Cell(Block* block, uint32_t i) const;

    mutable CriticalSection m_lock;
    Block* m_head = nullptr;
    uint32_t m_objectSize;
    uint32_t m_prefix;     // the block pointer in front of each object, padded to the alignment
    uint32_t m_stride;     // prefix plus object
    uint32_t m_firstCell;  // offset of cell 0 in a block
    uint32_t m_capacity;
};

// A pool of one class: Create runs T's constructor in pooled storage, Release hands the storage back without the
// destructor (pooled classes own nothing that one would release).
template <class T>
class TypedObjectPool : public ObjectPool {
public:
    TypedObjectPool() : ObjectPool(uint32_t(sizeof(T)), alignof(T) > 8 ? 16u : 8u) {}
    template <class... Args>
    T* Create(Args&&... args) {
        void* storage = Alloc();
        return storage ? new (storage) T(static_cast<Args&&>(args)...) : nullptr;
    }
    void Release(T* object) { Free(object); }
};
