#pragma once
// A pool of fixed-size records shared by every navigation mesh. Records are cut from slabs,
// handed out zero-filled and returned one by one; a slab goes back to the engine heap when its
// last record is returned. Every allocation and return takes the pool's own lock, so meshes may
// be built and cleared on any thread.
#include <cstddef>
#include <cstdint>

#include "app/core/sync.h"

class NavRecordPool {
public:
    NavRecordPool(uint32_t recordSize, uint32_t recordsPerSlab);
    ~NavRecordPool();
    NavRecordPool(const NavRecordPool&) = delete;
    NavRecordPool& operator=(const NavRecordPool&) = delete;

    // A zeroed record, 16-byte aligned; null when the engine heap is exhausted.
    void* Alloc();
    // Returns a record of this pool; null and a record already returned are ignored.
    void Free(void* record);

    int32_t LiveRecords() const { return m_live; }
    int32_t SlabCount() const { return m_slabCount; }
    uint32_t RecordSize() const { return m_recordSize; }

private:
    struct Slab;
    struct Header;
    static Header* HeaderOf(void* record);

    CriticalSection m_lock;
    Slab* m_slabs = nullptr;  // slabs with at least one free record come first
    uint32_t m_recordSize;
    uint32_t m_stride;  // header plus record, rounded to 16 bytes
    uint32_t m_perSlab;
    int32_t m_live = 0;
    int32_t m_slabCount = 0;
};
