#include "world/record_array.h"

#include <cstring>

#include "app/core/console.h"
#include "app/core/engine_heap.h"

int GrowRecordArray(void*& data, int wantedCount, int32_t& capacity, uint32_t recordSize) {
    if (wantedCount < 0 || recordSize == 0 || capacity < 0) {
        ConsolePrint("GrowRecordArray: bad request for %d records of %u bytes\n", wantedCount, recordSize);
        return 0;
    }
    if (wantedCount <= capacity) return 1;
    uint64_t newCapacity = (uint64_t(wantedCount) + kRecordArrayGranule - 1) / kRecordArrayGranule * kRecordArrayGranule;
    uint64_t bytes = newCapacity * recordSize;
    if (newCapacity > 0x7FFFFFFFu || bytes > (uint64_t(1) << 40)) {
        EngineCountAllocFailure(size_t(bytes > SIZE_MAX ? SIZE_MAX : bytes));
        ConsolePrint("GrowRecordArray: %d records of %u bytes is too large\n", wantedCount, recordSize);
        return 0;
    }
    GetThreadMemRecord();
    void* block = EngineHeapAllocAligned(size_t(bytes), 16);
    if (!block) {
        ConsolePrint("GrowRecordArray: out of memory for %d records of %u bytes\n", wantedCount, recordSize);
        return 0;
    }
    if (data && capacity > 0) std::memcpy(block, data, size_t(capacity) * recordSize);
    EngineHeapFree(data);
    data = block;
    capacity = int32_t(newCapacity);
    return 1;
}

uint32_t* AppendIndexSlots(KLTCompactArray& slots, int n) {
    int old = slots.Count();
    if (n < 0 || n > int(kKLCompactCountMask & ~kKLCompactInvalidBit)) return nullptr;
    if (n > old && !slots.Grow(n, 4, kIndexSlotGranule)) {
        ConsolePrint("AppendIndexSlots: out of memory for %d slots\n", n);
        return nullptr;
    }
    slots.SetCount(n);
    if (old < 0 || n <= old) return nullptr;
    return static_cast<uint32_t*>(slots.data) + old;
}
