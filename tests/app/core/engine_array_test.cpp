#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "app/core/engine_array.h"
#include "app/core/engine_heap.h"

namespace {

struct Record {
    uint32_t key;
    uint32_t value[3];
};

struct Named {
    uint32_t id;
    char name[12];
};

bool SlotZero(const KLTArray& a, int i) {
    const uint8_t* p = static_cast<const uint8_t*>(a.data) + size_t(i) * a.ElementSize();
    for (uint32_t b = 0; b < a.ElementSize(); ++b)
        if (p[b]) return false;
    return true;
}

TEST(KLTArray, GrowsByGranuleKeepingElementsAndZeroingNewSlots) {
    int64_t live = EngineGetAllocStats().liveBlocks;
    KLTArrayOf<Record> a{};
    for (uint32_t i = 0; i < 17; ++i) {
        Record* r = a.PushBack();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->key | r->value[0] | r->value[1] | r->value[2], 0u);
        r->key = i;
        r->value[2] = i * 7;
    }
    EXPECT_EQ(a.count, 17);
    EXPECT_EQ(a.capacity, 32);
    EXPECT_EQ(a.ElementSize(), sizeof(Record));
    EXPECT_EQ(a.StorageKind(), kKLStorageHeap);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(a.At(i)->value[2], uint32_t(i) * 7);
    for (int i = 17; i < 32; ++i) EXPECT_TRUE(SlotZero(a, i));

    KLTArrayOf<uint32_t, 512> ids{};
    EXPECT_EQ(ids.PushBack(5u), 0);
    EXPECT_EQ(ids.capacity, 512);
    ids.Free();

    // Shrinking then growing again shows zeros, not the old contents.
    EXPECT_EQ(a.Resize(3), nullptr);
    Record* first = a.Resize(5);
    ASSERT_EQ(first, a.At(3));
    EXPECT_EQ(first[0].value[2] | first[1].value[2], 0u);
    Record* tail = a.PushBackN(40);
    ASSERT_EQ(tail, a.At(5));
    EXPECT_EQ(a.capacity, 48);
    EXPECT_EQ(a.At(0)->value[2], 0u);
    EXPECT_EQ(a.At(2)->value[2], 14u);

    a.Free();
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(EngineGetAllocStats().liveBlocks, live);
}

TEST(KLTArray, GrowthCopiesOutOfBorrowedStorageWithoutFreeingIt) {
    uint32_t borrowed[4] = {10, 20, 30, 40};
    KLTArray a{};
    a.sizeWord = 4;  // element size 4, storage kind 0
    a.data = borrowed;
    a.count = 4;
    a.capacity = 4;
    int64_t bad = EngineGetAllocStats().badFrees;
    ASSERT_EQ(a.PushBackValue(50), 4);
    EXPECT_NE(a.data, static_cast<void*>(borrowed));
    EXPECT_EQ(a.StorageKind(), kKLStorageHeap);
    EXPECT_EQ(*static_cast<uint32_t*>(a.At(3)), 40u);
    EXPECT_EQ(borrowed[3], 40u);
    EXPECT_EQ(EngineGetAllocStats().badFrees, bad);
    a.Free();
}

TEST(KLTArray, RefusesBadCountsSizesAndIndices) {
    KLTArray a{};
    EXPECT_EQ(a.PushBack(), nullptr);  // no element size yet
    EXPECT_EQ(a.Init(0), 0);
    EXPECT_EQ(a.Init(kKLElementSizeMask + 1), 0);
    ASSERT_EQ(a.Init(8), 1);
    EXPECT_EQ(a.Grow(-1), 0);
    EXPECT_EQ(a.Grow(4, 0), 0);
    EXPECT_EQ(a.Grow(0x7FFFFFFF), 0);  // too many bytes: refused, array unchanged
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.PushBackValue(1), -1);  // 8-byte elements
    ASSERT_NE(a.PushBackN(2), nullptr);
    for (int i : {-5, -1, 2, 100}) {
        EXPECT_EQ(a.At(i), nullptr) << i;
        EXPECT_EQ(a.AtOrNull(i), nullptr) << i;
        EXPECT_EQ(a.RemoveAt(i), 0) << i;
    }
    EXPECT_EQ(a.count, 2);
    a.count = -1;  // an invalid count word
    EXPECT_EQ(a.PushBack(), nullptr);
    EXPECT_EQ(a.PushBackN(1), nullptr);
    EXPECT_EQ(a.Resize(4), nullptr);
    a.count = 0;
    a.Free();
}

TEST(KLTArray, InitKeepsAnOwnedBlockOnlyForTheSameElementSize) {
    int64_t live = EngineGetAllocStats().liveBlocks;
    KLTArrayOf<uint32_t> a{};
    a.PushBack(1u);
    void* block = a.data;
    ASSERT_EQ(a.KLTArray::Init(4), 1);
    EXPECT_EQ(a.data, block);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(*a.PushBack(), 0u);  // the kept slot comes back zeroed
    ASSERT_EQ(a.KLTArray::Init(8), 1);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(EngineGetAllocStats().liveBlocks, live);
}

TEST(KLTArray, RemoveAtMovesTheTailDownAndZeroesTheLastSlot) {
    struct Case {
        int index;
        uint32_t expected[4];
    };
    const Case cases[] = {
        {0, {2, 3, 4, 5}},
        {2, {1, 2, 4, 5}},
        {4, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        KLTArrayOf<uint32_t> a{};
        for (uint32_t v = 1; v <= 5; ++v) a.PushBack(v);
        ASSERT_EQ(a.RemoveAt(c.index), 1);
        ASSERT_EQ(a.count, 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(*a.At(i), c.expected[i]);
        EXPECT_TRUE(SlotZero(a, 4));
        a.Free();
    }
}

TEST(KLTArray, FindsLeadingKeysAndAddsMissingOnes) {
    KLTArray values{};
    for (uint32_t v : {7u, 9u, 7u}) values.PushBackValue(v);
    EXPECT_EQ(values.ElementSize(), 4u);
    EXPECT_EQ(values.FindKey(7), 1);
    EXPECT_EQ(values.FindKey(9), 2);
    EXPECT_EQ(values.FindKey(8), 0);
    values.Free();

    KLTArrayOf<Record> records{};
    EXPECT_EQ(records.FindOrAddKey(0xAA), 0);
    records.At(0)->value[0] = 1;
    EXPECT_EQ(records.FindOrAddKey(0xBB), 1);
    EXPECT_EQ(records.FindOrAddKey(0xAA), 0);
    EXPECT_EQ(records.count, 2);
    EXPECT_EQ(records.At(1)->key, 0xBBu);
    EXPECT_EQ(records.At(1)->value[0], 0u);
    EXPECT_EQ(records.FindKey(0xBB), 2);
    records.Free();
}

TEST(KLTArray, FindsNamedRecordsByExactAndCaseBlindName) {
    KLTArrayOf<Named> a{};
    const char* names[] = {"Initial", "door_A", "initial", "Door_a"};
    for (const char* n : names) std::strcpy(a.PushBack()->name, n);
    Named* unterminated = a.PushBack();
    std::memset(unterminated->name, 'x', sizeof unterminated->name);

    struct Case {
        const char* text;
        int exact, noCase, reverse;
    };
    const Case cases[] = {
        {"Initial", 0, 0, 0},
        {"INITIAL", -1, 0, -1},
        {"initial", 2, 0, 2},
        {"door_a", -1, 1, -1},
        {"Door_a", 3, 1, 3},
        {"Init", -1, -1, -1},
        {"", -1, -1, -1},
        {"xxxxxxxxxxxx", -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(a.FindByName(c.text), c.exact);
        EXPECT_EQ(a.FindByNameNoCase(c.text), c.noCase);
        EXPECT_EQ(a.FindByNameReverse(c.text), c.reverse);
    }
    EXPECT_EQ(a.FindByName(nullptr), -1);
    a.Free();
}

TEST(KLTCompactArray, CountWordKeepsKindAndSlotsStayZeroed) {
    int64_t live = EngineGetAllocStats().liveBlocks;
    KLTCompactArray a{};
    uint8_t* first = static_cast<uint8_t*>(a.AddZeroed(3, 20));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(a.StorageKind(), kKLStorageHeap);
    EXPECT_EQ(a.countWord, (9u << 28) | 3u);
    EXPECT_EQ(a.capacity, 16);
    for (int i = 0; i < 3; ++i) std::memset(a.At(i, 20), i + 1, 20);

    ASSERT_EQ(a.RemoveAt20(0), 1);
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(static_cast<uint8_t*>(a.At(0, 20))[19], 2);
    EXPECT_EQ(static_cast<uint8_t*>(a.At(1, 20))[0], 3);
    EXPECT_EQ(first[2 * 20], 0);  // vacated slot cleared
    EXPECT_EQ(a.RemoveAt20(2), 0);
    EXPECT_EQ(a.At(2, 20), nullptr);

    void* data = a.data;
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.data, data);
    EXPECT_EQ(a.StorageKind(), kKLStorageHeap);
    uint8_t* again = static_cast<uint8_t*>(a.AddZeroed(1, 20));
    EXPECT_EQ(again[0], 0);

    a.countWord |= kKLCompactInvalidBit;
    EXPECT_EQ(a.Count(), -1);
    EXPECT_EQ(a.AddZeroed(1, 20), nullptr);
    a.Free();
    EXPECT_EQ(EngineGetAllocStats().liveBlocks, live);

    KLTCompactArrayOf<void*> pointers{};
    void** p = pointers.PushBackN(17);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pointers.capacity, 32);
    EXPECT_EQ(p[16], nullptr);
    pointers.Free();

    uint32_t borrowed[2] = {1, 2};
    KLTCompactArray view{borrowed, 2, 2};
    view.ResetToHeap();
    EXPECT_EQ(view.data, nullptr);
    EXPECT_EQ(view.countWord, 9u << 28);
}

TEST(ParallelTable, GetRowCopiesWholeRowsWithinTheRowCount) {
    ParallelTable t{};
    ParallelTableRow out{};
    EXPECT_EQ(t.GetRow(0, &out), 0);
    for (int r = 0; r < 3; ++r) {
        ParallelTableRow row{};
        for (int c = 0; c < kParallelTableColumns; ++c) row.word[c] = ParallelTableWord(r * 100 + c);
        EXPECT_EQ(t.AddRow(row), r);
    }
    ASSERT_EQ(t.GetRow(2, &out), 1);
    for (int c = 0; c < kParallelTableColumns; ++c) EXPECT_EQ(out.word[c], ParallelTableWord(200 + c));
    for (int i : {-1, 3}) EXPECT_EQ(t.GetRow(i, &out), 0) << i;
    EXPECT_EQ(out.word[8], ParallelTableWord(208));
    EXPECT_EQ(t.GetRow(0, nullptr), 0);
    t.Free();
}

TEST(UidTripleList, AddsMarksAndFindsTriples) {
    UidTripleList list{};
    EXPECT_EQ(list.FindOrAdd(1, 10, 100), -2);
    EXPECT_EQ(list.FindOrAdd(2, 10, 200), -2);
    EXPECT_EQ(list.FindOrAdd(3, 11, 100), -2);
    EXPECT_EQ(list.FindOrAdd(2, 10, 200), 1);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.At(0)->flags, kUidTripleStateNew);

    EXPECT_EQ(list.MarkEntry(3, 11, 100), 2);
    EXPECT_EQ(list.MarkEntry(3, 11, 101), -1);
    EXPECT_EQ(list.MarkBySecond(10), 2);
    EXPECT_EQ(list.MarkBySecond(99), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.At(i)->flags, kUidTripleStateNew | kUidTripleMarked) << i;
    list.Free();
}

}  // namespace
