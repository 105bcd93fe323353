#include "ai/nav_record_pool.h"

#include <cstring>

#include "app/core/engine_heap.h"

// Each record is preceded by a header naming its slab; a returned record's header is checked
// against the pool before the record is taken back.
struct NavRecordPool::Header {
    Slab* slab;
    const NavRecordPool* pool;
    uint32_t inUse;  // a record returned twice is ignored the second time
    uint32_t spare;
};

struct NavRecordPool::Slab {
    Slab* next;
    Slab* prev;
    void* freeList;  // records of this slab not in use, linked through their first word
    uint32_t used;
    uint32_t spare;
};

namespace {
constexpr uint32_t kAlign = 16;
uint32_t RoundUp(uint32_t v) { return (v + kAlign - 1) & ~(kAlign - 1); }
uint32_t SlabHeaderSize() { return RoundUp(uint32_t(sizeof(void*) * 3 + 8)); }
}  // namespace

NavRecordPool::Header* NavRecordPool::HeaderOf(void* record) {
    return reinterpret_cast<Header*>(static_cast<uint8_t*>(record) - RoundUp(uint32_t(sizeof(Header))));
}

NavRecordPool::NavRecordPool(uint32_t recordSize, uint32_t recordsPerSlab)
    : m_recordSize(recordSize < sizeof(void*) ? uint32_t(sizeof(void*)) : recordSize),
      m_perSlab(recordsPerSlab ? recordsPerSlab : 1) {
    m_stride = RoundUp(uint32_t(sizeof(Header))) + RoundUp(m_recordSize);
}

NavRecordPool::~NavRecordPool() {
    ScopedLock lock(m_lock);
    while (m_slabs) {
        Slab* s = m_slabs;
        m_slabs = s->next;
        EngineHeapFree(s);
    }
}

void* NavRecordPool::Alloc() {
    ScopedLock lock(m_lock);
    Slab* s = m_slabs;
    if (!s || !s->freeList) {
        size_t bytes = size_t(SlabHeaderSize()) + size_t(m_stride) * m_perSlab;
        s = static_cast<Slab*>(EngineHeapAllocNoContext(bytes));
        if (!s) return nullptr;
        uint8_t* first = reinterpret_cast<uint8_t*>(s) + SlabHeaderSize();
        for (uint32_t k = m_perSlab; k-- > 0;) {
            uint8_t* at = first + size_t(k) * m_stride;
            Header* h = reinterpret_cast<Header*>(at);
            h->slab = s;
            h->pool = this;
            void* record = at + RoundUp(uint32_t(sizeof(Header)));
            *static_cast<void**>(record) = s->freeList;
            s->freeList = record;
        }
        s->next = m_slabs;
        if (m_slabs) m_slabs->prev = s;
        m_slabs = s;
        ++m_slabCount;
    }
    void* record = s->freeList;
    s->freeList = *static_cast<void**>(record);
    HeaderOf(record)->inUse = 1;
    ++s->used;
    if (!s->freeList && s->next && s->next->freeList) {
        // A full slab moves behind the ones that still have room.
        Slab* last = s;
        while (last->next) last = last->next;
        m_slabs = s->next;
        m_slabs->prev = nullptr;
        last->next = s;
        s->prev = last;
        s->next = nullptr;
    }
    ++m_live;
    std::memset(record, 0, m_recordSize);
    return record;
}

void NavRecordPool::Free(void* record) {
    if (!record) return;
    Header* h = HeaderOf(record);
    ScopedLock lock(m_lock);
    if (h->pool != this || !h->slab || !h->inUse) return;
    h->inUse = 0;
    Slab* s = h->slab;
    *static_cast<void**>(record) = s->freeList;
    s->freeList = record;
    --s->used;
    --m_live;
    // Unlink, then either free the empty slab or put it at the front, where Alloc looks first.
    if (s->prev) s->prev->next = s->next;
    else m_slabs = s->next;
    if (s->next) s->next->prev = s->prev;
    s->prev = s->next = nullptr;
    if (s->used == 0) {
        EngineHeapFree(s);
        --m_slabCount;
        return;
    }
    s->next = m_slabs;
    if (m_slabs) m_slabs->prev = s;
    m_slabs = s;
}
