#include "app/core/engine_array.h"

#include <strings.h>

#include <climits>
#include <cstring>

#include "app/core/console.h"
#include "app/core/engine_heap.h"

namespace {

constexpr int kMaxCompactCount = int(kKLCompactInvalidBit - 1);

uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }

void SetStorageKind(uint32_t* sizeWord, uint32_t kind) {
    *sizeWord = (*sizeWord & ~kKLStorageMask) | ((kind << kKLStorageShift) & kKLStorageMask);
}

// The name of element i, bounded by the element's end; null when the element cannot hold one.
const char* NameAt(const KLTArray& a, int i, uint32_t nameOffset, size_t* maxLen) {
    uint32_t size = a.ElementSize();
    if (nameOffset >= size) return nullptr;
    *maxLen = size - nameOffset;
    return reinterpret_cast<const char*>(Bytes(a.data) + size_t(i) * size + nameOffset);
}

bool NameEquals(const char* name, size_t maxLen, const char* text, bool noCase) {
    size_t len = strnlen(name, maxLen);
    if (len == maxLen) return false;  // unterminated inside its element
    if (std::strlen(text) != len) return false;
    return noCase ? strncasecmp(name, text, len) == 0 : std::memcmp(name, text, len) == 0;
}

}  // namespace

int KLTArray::GrowBlock(void** data, int32_t* capacity, uint32_t elementSize, int wantedCount, int granule,
                        bool ownsBlock) {
    if (wantedCount < 0 || granule <= 0 || elementSize == 0 || elementSize > kKLElementSizeMask) return 0;
    if (*capacity >= wantedCount && (*data || wantedCount == 0)) return 1;
    int64_t rounded = (int64_t(wantedCount) + granule - 1) / granule * granule;
    if (rounded > INT32_MAX || uint64_t(rounded) * elementSize > (uint64_t(1) << 40)) {
        ConsolePrint("Engine array: %d elements of %u bytes is too many\n", wantedCount, elementSize);
        return 0;
    }
    size_t bytes = size_t(rounded) * elementSize;
    void* block = EngineHeapAlloc(bytes);
    if (!block) {
        ConsolePrint("Engine array: out of memory growing to %d elements of %u bytes\n", wantedCount, elementSize);
        return 0;
    }
    int32_t oldCapacity = *capacity > 0 ? *capacity : 0;
    if (*data && oldCapacity) std::memcpy(block, *data, size_t(oldCapacity) * elementSize);
    if (ownsBlock) EngineHeapFree(*data);
    *data = block;
    *capacity = int32_t(rounded);
    return 1;
}

int KLTArray::Init(uint32_t elementSize) {
    if (elementSize == 0 || elementSize > kKLElementSizeMask) return 0;
    bool owned = StorageKind() == kKLStorageHeap;
    if (!owned || ElementSize() != elementSize) {
        if (owned) EngineHeapFree(data);
        data = nullptr;
        capacity = 0;
    }
    count = 0;
    sizeWord = (sizeWord & kKLFlagsMask) | elementSize;
    SetStorageKind(&sizeWord, kKLStorageHeap);
    return 1;
}

void KLTArray::Free() {
    if (StorageKind() == kKLStorageHeap) EngineHeapFree(data);
    data = nullptr;
    count = 0;
    capacity = 0;
    SetStorageKind(&sizeWord, kKLStorageHeap);
}

int KLTArray::Grow(int wantedCount, int granule) {
    if (!GrowBlock(&data, &capacity, ElementSize(), wantedCount, granule, StorageKind() == kKLStorageHeap)) return 0;
    SetStorageKind(&sizeWord, kKLStorageHeap);
    return 1;
}

void* KLTArray::Resize(int n, int granule) {
    if (n < 0 || count < 0) return nullptr;
    int old = count;
    uint32_t size = ElementSize();
    if (n <= old) {
        if (n < old) std::memset(Bytes(data) + size_t(n) * size, 0, size_t(old - n) * size);
        count = n;
        return nullptr;
    }
    if (!Grow(n, granule)) return nullptr;
    uint8_t* first = Bytes(data) + size_t(old) * size;
    std::memset(first, 0, size_t(n - old) * size);
    count = n;
    return first;
}

void* KLTArray::PushBackN(int n, int granule) {
    if (n <= 0 || count < 0 || count > INT32_MAX - n) return nullptr;
    return Resize(count + n, granule);
}

void* KLTArray::PushBack(int granule) { return PushBackN(1, granule); }

int KLTArray::PushBack(const void* element, int granule) {
    void* slot = PushBackN(1, granule);
    if (!slot) return -1;
    if (element) std::memcpy(slot, element, ElementSize());
    return count - 1;
}

int KLTArray::PushBackValue(uint32_t value, int granule) {
    if (ElementSize() == 0) Init(4);
    if (ElementSize() != 4) return -1;
    return PushBack(&value, granule);
}

int KLTArray::RemoveAt(int i) {
    if (i < 0 || i >= count) return 0;
    uint32_t size = ElementSize();
    uint8_t* base = Bytes(data);
    std::memmove(base + size_t(i) * size, base + size_t(i + 1) * size, size_t(count - 1 - i) * size);
    std::memset(base + size_t(count - 1) * size, 0, size);
    --count;
    return 1;
}

void* KLTArray::At(int i) const {
    if (i < 0 || i >= count || !data) return nullptr;
    return Bytes(data) + size_t(i) * ElementSize();
}

int KLTArray::FindKey(uint32_t key) const {
    uint32_t size = ElementSize();
    if (size < 4) return 0;
    for (int i = 0; i < count; ++i) {
        uint32_t word;
        std::memcpy(&word, Bytes(data) + size_t(i) * size, 4);
        if (word == key) return i + 1;
    }
    return 0;
}

int KLTArray::FindOrAddKey(uint32_t key, int granule) {
    if (ElementSize() < 4) return -1;
    int found = FindKey(key);
    if (found) return found - 1;
    void* slot = PushBack(granule);
    if (!slot) return -1;
    std::memcpy(slot, &key, 4);
    return count - 1;
}

int KLTArray::FindByName(const char* text, uint32_t nameOffset) const {
    if (!text) return -1;
    for (int i = 0; i < count; ++i) {
        size_t maxLen;
        const char* name = NameAt(*this, i, nameOffset, &maxLen);
        if (!name) return -1;
        if (NameEquals(name, maxLen, text, false)) return i;
    }
    return -1;
}

int KLTArray::FindByNameNoCase(const char* text, uint32_t nameOffset) const {
    if (!text) return -1;
    for (int i = 0; i < count; ++i) {
        size_t maxLen;
        const char* name = NameAt(*this, i, nameOffset, &maxLen);
        if (!name) return -1;
        if (NameEquals(name, maxLen, text, true)) return i;
    }
    return -1;
}

int KLTArray::FindByNameReverse(const char* text, uint32_t nameOffset) const {
    if (!text) return -1;
    for (int i = count - 1; i >= 0; --i) {
        size_t maxLen;
        const char* name = NameAt(*this, i, nameOffset, &maxLen);
        if (!name) return -1;
        if (NameEquals(name, maxLen, text, false)) return i;
    }
    return -1;
}

// Compact array

int KLTCompactArray::SetCount(int n) {
    if (n < 0 || n > kMaxCompactCount) return 0;
    countWord = (countWord & ~kKLCompactCountMask) | uint32_t(n);
    return 1;
}

int KLTCompactArray::Grow(int wantedCount, uint32_t elementSize, int granule) {
    if (!KLTArray::GrowBlock(&data, &capacity, elementSize, wantedCount, granule, StorageKind() == kKLStorageHeap))
        return 0;
    countWord = (countWord & kKLCompactCountMask) | (kKLStorageHeap << kKLCompactStorageShift);
    return 1;
}

void* KLTCompactArray::AddZeroed(int n, uint32_t elementSize, int granule) {
    int old = Count();
    if (n <= 0 || old < 0 || old > kMaxCompactCount - n) return nullptr;
    if (!Grow(old + n, elementSize, granule)) return nullptr;
    uint8_t* first = Bytes(data) + size_t(old) * elementSize;
    std::memset(first, 0, size_t(n) * elementSize);
    SetCount(old + n);
    return first;
}

int KLTCompactArray::RemoveAt(int i, uint32_t elementSize) {
    int n = Count();
    if (i < 0 || i >= n || elementSize == 0) return 0;
    uint8_t* base = Bytes(data);
    std::memmove(base + size_t(i) * elementSize, base + size_t(i + 1) * elementSize,
                 size_t(n - 1 - i) * elementSize);
    std::memset(base + size_t(n - 1) * elementSize, 0, elementSize);
    SetCount(n - 1);
    return 1;
}

void* KLTCompactArray::At(int i, uint32_t elementSize) const {
    if (i < 0 || i >= Count() || !data) return nullptr;
    return Bytes(data) + size_t(i) * elementSize;
}

void KLTCompactArray::ResetToHeap() {
    if (StorageKind() != kKLStorageHeap) {
        data = nullptr;
        capacity = 0;
        countWord = kKLStorageHeap << kKLCompactStorageShift;
    } else {
        SetCount(0);
    }
}

void KLTCompactArray::Free() {
    if (StorageKind() == kKLStorageHeap) EngineHeapFree(data);
    data = nullptr;
    capacity = 0;
    countWord = kKLStorageHeap << kKLCompactStorageShift;
}

// Parallel table

int ParallelTable::GetRow(int i, ParallelTableRow* out) const {
    if (!out || i < 0 || i >= RowCount()) return 0;
    for (int c = 0; c < kParallelTableColumns; ++c) {
        const ParallelTableWord* cell = column[c].At(i);
        out->word[c] = cell ? *cell : 0;
    }
    return 1;
}

int ParallelTable::AddRow(const ParallelTableRow& row) {
    int n = RowCount();
    for (int c = 0; c < kParallelTableColumns; ++c) {
        if (column[c].count < 0) column[c].count = 0;
        if (column[c].count != n || !column[c].Grow(n + 1)) {
            for (int d = 0; d < c; ++d) column[d].count = n;
            return -1;
        }
    }
    for (int c = 0; c < kParallelTableColumns; ++c) column[c].PushBack(row.word[c]);
    return n;
}

int ParallelTable::SetRow(int i, const ParallelTableRow& row) {
    if (i < 0 || i >= RowCount()) return 0;
    for (int c = 0; c < kParallelTableColumns; ++c) *column[c].At(i) = row.word[c];
    return 1;
}

void ParallelTable::Clear() {
    for (auto& c : column) c.Clear();
}

void ParallelTable::Free() {
    for (auto& c : column) c.Free();
}

// Triple list

int UidTripleList::FindOrAdd(uint32_t a, uint32_t b, uint32_t c) {
    for (int i = 0; i < entries.count; ++i) {
        const UidTriple* e = entries.At(i);
        if (e->a == a && e->b == b && e->c == c) return i;
    }
    UidTriple added{a, b, c, kUidTripleStateNew};
    return entries.PushBack(added) >= 0 ? -2 : -1;
}

int UidTripleList::MarkEntry(uint32_t a, uint32_t b, uint32_t c) {
    for (int i = 0; i < entries.count; ++i) {
        UidTriple* e = entries.At(i);
        if (e->a == a && e->b == b && e->c == c) {
            e->flags |= kUidTripleMarked;
            return i;
        }
    }
    return -1;
}

int UidTripleList::MarkBySecond(uint32_t b) {
    int marked = 0;
    for (int i = 0; i < entries.count; ++i) {
        UidTriple* e = entries.At(i);
        if (e->b == b) {
            e->flags |= kUidTripleMarked;
            ++marked;
        }
    }
    return marked;
}
