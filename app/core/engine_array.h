#pragma once
// Engine arrays: the growable record arrays that every subsystem embeds in its own records.
//
// Both array kinds are plain structs: all-zero is a valid empty array, copying copies the
// handle (not the storage), and storage is released only by Free. Storage kind 9 means the
// array owns its engine-heap block; any other kind with a data pointer is borrowed storage
// (for instance records inside a loaded file block), which growth copies out of and never frees.
// Every slot that becomes part of the array (append, resize, growth) starts zero-filled.
#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr uint32_t kKLStorageNone = 0;
constexpr uint32_t kKLStorageHeap = 9;
constexpr int kKLDefaultGranule = 16;

// Size word: element size in bits 0-19, storage kind in bits 20-27, flags in bits 28-31.
constexpr uint32_t kKLElementSizeMask = 0x000FFFFFu;
constexpr uint32_t kKLStorageShift = 20;
constexpr uint32_t kKLStorageMask = 0x0FF00000u;
constexpr uint32_t kKLFlagsMask = 0xF0000000u;

struct KLTArray {
    void* data;
    int32_t count;     // negative is an invalid count: appends refuse it
    int32_t capacity;  // in elements
    uint32_t sizeWord;

    uint32_t ElementSize() const { return sizeWord & kKLElementSizeMask; }
    uint32_t StorageKind() const { return (sizeWord & kKLStorageMask) >> kKLStorageShift; }
    uint32_t Flags() const { return sizeWord >> 28; }
    int Count() const { return count; }

    // Empties the array and sets its element size (1..0xFFFFF). An owned block is kept when the
    // element size is unchanged (its capacity stays), else released. Returns 0 for a bad size.
    int Init(uint32_t elementSize);
    // Releases an owned block; the array is empty afterwards and keeps its element size.
    void Free();
    // Sets the count to 0 and keeps the storage.
    void Clear() { if (count > 0) count = 0; }

    // Ensures capacity for `wantedCount` elements: the capacity becomes `wantedCount` rounded up to
    // a multiple of `granule`; old elements are copied, the rest of the new block is zero. The count
    // is not changed. 1 on success (also when nothing had to grow), 0 on a bad argument or when
    // the engine heap is exhausted (the array is then unchanged).
    int Grow(int wantedCount, int granule = kKLDefaultGranule);
    // Shared growth routine of both array kinds: grows a block of `elementSize`-byte elements held
    // in (data, capacity). `ownsBlock` says whether the old block may be freed. On success the
    // caller records storage kind 9.
    static int GrowBlock(void** data, int32_t* capacity, uint32_t elementSize, int wantedCount, int granule,
                         bool ownsBlock);

    // Sets the count to n (n >= 0), growing in steps of `granule`; slots past the old count are zero.
    // Returns the first element past the old count, null when the count did not grow or on failure.
    // Shrinking zeroes the dropped slots so that a later growth sees zeros again.
    void* Resize(int n, int granule = kKLDefaultGranule);

    // Appends one zeroed element and returns it; null on an invalid count, a missing element size or
    // exhaustion.
    void* PushBack(int granule = kKLDefaultGranule);
    // Appends a copy of `element` (ElementSize() bytes; null appends a zeroed one); returns its
    // index, -1 on failure.
    int PushBack(const void* element, int granule = kKLDefaultGranule);
    // Appends n zeroed elements and returns the first; null on failure or n <= 0.
    void* PushBackN(int n, int granule = kKLDefaultGranule);
    // Appends one 32-bit value to an array of 4-byte elements (an array without element size
    // becomes one); returns its index, -1 on failure.
    int PushBackValue(uint32_t value, int granule = kKLDefaultGranule);

    // Removes element i: the tail moves down one place, the vacated last slot is zeroed and the
    // count drops by one. 1 when removed, 0 when i is outside the array.
    int RemoveAt(int i);

    // Element i, null outside 0..count-1.
    void* At(int i) const;
    void* AtOrNull(int i) const { return At(i); }

    // Index + 1 of the first element whose leading 32-bit word equals key, 0 when none.
    int FindKey(uint32_t key) const;
    // Index of the element led by key; appends a zeroed element led by key when absent.
    // -1 on failure (element size below 4, exhaustion).
    int FindOrAddKey(uint32_t key, int granule = kKLDefaultGranule);

    // Named records hold a NUL-terminated name at `nameOffset` (4: after the leading word). The
    // name is read no further than the element's end. Index of the first match, -1 when none.
    int FindByName(const char* text, uint32_t nameOffset = 4) const;
    int FindByNameNoCase(const char* text, uint32_t nameOffset = 4) const;
    // Index of the last element whose name equals the text exactly, -1 when none.
    int FindByNameReverse(const char* text, uint32_t nameOffset = 4) const;
};
static_assert(std::is_standard_layout_v<KLTArray> && std::is_trivial_v<KLTArray>);

// Typed view of a KLTArray for records that are copied as bytes, growing in steps of Granule.
// A zero array takes its element size from T on first use.
template <class T, int Granule = kKLDefaultGranule>
struct KLTArrayOf : KLTArray {
    static_assert(std::is_trivially_copyable_v<T>, "engine arrays move records as bytes");
    static_assert(sizeof(T) <= kKLElementSizeMask && Granule > 0);

    int Init() { return KLTArray::Init(sizeof(T)); }
    int Grow(int wantedCount) { return Typed() ? KLTArray::Grow(wantedCount, Granule) : 0; }
    T* Resize(int n) { return Typed() ? static_cast<T*>(KLTArray::Resize(n, Granule)) : nullptr; }
    T* PushBack() { return Typed() ? static_cast<T*>(KLTArray::PushBack(Granule)) : nullptr; }
    int PushBack(const T& value) { return Typed() ? KLTArray::PushBack(&value, Granule) : -1; }
    T* PushBackN(int n) { return Typed() ? static_cast<T*>(KLTArray::PushBackN(n, Granule)) : nullptr; }
    int FindOrAddKey(uint32_t key) { return Typed() ? KLTArray::FindOrAddKey(key, Granule) : -1; }
    T* At(int i) const { return ElementSize() == sizeof(T) ? static_cast<T*>(KLTArray::At(i)) : nullptr; }
    T* AtOrNull(int i) const { return At(i); }
    T* begin() const { return ElementSize() == sizeof(T) && count > 0 ? static_cast<T*>(data) : nullptr; }
    T* end() const { return begin() ? begin() + count : nullptr; }

private:
    // An array typed for another element size is refused rather than misread.
    bool Typed() {
        if (ElementSize() == 0) KLTArray::Init(sizeof(T));
        return ElementSize() == sizeof(T);
    }
};

// Compact array: the element size is fixed by each use and passed to every operation.
// Count word: count in bits 0-27 (bit 27 set marks an invalid count), storage kind in bits 28-31.
constexpr uint32_t kKLCompactCountMask = 0x0FFFFFFFu;
constexpr uint32_t kKLCompactInvalidBit = 0x08000000u;
constexpr uint32_t kKLCompactStorageShift = 28;

struct KLTCompactArray {
    void* data;
    int32_t capacity;  // in elements
    uint32_t countWord;

    // The count, -1 when the count word is invalid.
    int Count() const { return (countWord & kKLCompactInvalidBit) ? -1 : int(countWord & kKLCompactCountMask); }
    uint32_t StorageKind() const { return countWord >> kKLCompactStorageShift; }
    // Sets the count bits (0..0x07FFFFFF) and keeps the storage kind; 0 for a count out of range.
    int SetCount(int n);

    // Growth as KLTArray::Grow; the count is not changed.
    int Grow(int wantedCount, uint32_t elementSize, int granule = kKLDefaultGranule);
    // Appends n zeroed slots and returns the first; null on an invalid count or failure.
    void* AddZeroed(int n, uint32_t elementSize, int granule = kKLDefaultGranule);
    void* PushBackN(int n, uint32_t elementSize = sizeof(void*), int granule = kKLDefaultGranule) {
        return AddZeroed(n, elementSize, granule);
    }
    // Removes slot i: the tail moves down, the last slot is cleared, the count drops by one.
    // 1 when removed, 0 when i is outside the array.
    int RemoveAt(int i, uint32_t elementSize);
    int RemoveAt20(int i) { return RemoveAt(i, 20); }
    void* At(int i, uint32_t elementSize) const;
    // Count to 0, storage kept.
    void Clear() { SetCount(0); }
    void Clear32() { SetCount(0); }
    // Count to 0; storage that is not owned is dropped so that the array next grows on the heap.
    void ResetToHeap();
    // Releases an owned block and empties the array (kind 9, no storage).
    void Free();
};
static_assert(std::is_standard_layout_v<KLTCompactArray> && std::is_trivial_v<KLTCompactArray>);

template <class T, int Granule = kKLDefaultGranule>
struct KLTCompactArrayOf : KLTCompactArray {
    static_assert(std::is_trivially_copyable_v<T>, "engine arrays move records as bytes");
    int Grow(int wantedCount) { return KLTCompactArray::Grow(wantedCount, sizeof(T), Granule); }
    T* AddZeroed(int n = 1) { return static_cast<T*>(KLTCompactArray::AddZeroed(n, sizeof(T), Granule)); }
    T* PushBackN(int n) { return AddZeroed(n); }
    int RemoveAt(int i) { return KLTCompactArray::RemoveAt(i, sizeof(T)); }
    T* At(int i) const { return static_cast<T*>(KLTCompactArray::At(i, sizeof(T))); }
};

// A table of nine word columns kept as parallel arrays; rows are read out whole.
constexpr int kParallelTableColumns = 9;
using ParallelTableWord = uintptr_t;  // wide enough for handles and object pointers
struct ParallelTableRow {
    ParallelTableWord word[kParallelTableColumns];
};

struct ParallelTable {
    KLTArrayOf<ParallelTableWord> column[kParallelTableColumns];

    int RowCount() const { return column[0].count > 0 ? column[0].count : 0; }
    // Copies row i into out; 0 when i is negative or not below the row count.
    int GetRow(int i, ParallelTableRow* out) const;
    // Appends a row; its index, -1 on failure.
    int AddRow(const ParallelTableRow& row);
    // Overwrites row i; 0 when i is out of range.
    int SetRow(int i, const ParallelTableRow& row);
    void Clear();
    void Free();
};

// A list of (a, b, c) key triples with a flag word; used for the map's join list.
constexpr uint32_t kUidTripleStateNew = 1;
constexpr uint32_t kUidTripleMarked = 1u << 1;

struct UidTriple {
    uint32_t a, b, c;
    uint32_t flags;
};

struct UidTripleList {
    KLTArrayOf<UidTriple> entries;

    int Count() const { return entries.count > 0 ? entries.count : 0; }
    UidTriple* At(int i) const { return entries.At(i); }
    // Index of the entry keyed by (a, b, c); when absent appends one with flags 1 and returns -2.
    // -1 when the entry could not be added.
    int FindOrAdd(uint32_t a, uint32_t b, uint32_t c);
    // Sets flag bit 1 on the entry (a, b, c): its index, -1 when absent.
    int MarkEntry(uint32_t a, uint32_t b, uint32_t c);
    // Sets flag bit 1 on every entry whose second key is b; returns how many.
    int MarkBySecond(uint32_t b);
    int RemoveAt(int i) { return entries.RemoveAt(i); }
    void Free() { entries.Free(); }
};
