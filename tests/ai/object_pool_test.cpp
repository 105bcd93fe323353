#include "ai/object_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

// 192-byte objects: cells of 200 bytes, 327 of them in a block behind its 11 masks.
constexpr uint32_t kSize327 = 192;

struct Where {
    int32_t block, slab, index;
};
Where Locate(const ObjectPool& pool, const void* object) {
    Where w;
    pool.Locate(object, &w.block, &w.slab, &w.index);
    return w;
}

TEST(ObjectPool, ABlockOf327CellsMarksItsMissingCellsTaken) {
    ObjectPool pool(kSize327);
    ASSERT_EQ(pool.Capacity(), 327u);
    ASSERT_EQ(pool.MaskCount(), 11u);
    void* first = pool.Alloc();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool.Mask(0, 10), 0x01FFFFFFu);
    // Every real cell is handed out once, then a second block starts.
    std::vector<void*> objects = {first};
    for (int i = 1; i < 327; ++i) objects.push_back(pool.Alloc());
    EXPECT_EQ(pool.BlockCount(), 1);
    EXPECT_EQ(Locate(pool, objects.back()).slab, 10);
    EXPECT_EQ(Locate(pool, objects.back()).index, 6);
    for (uint32_t m = 0; m < 11; ++m) EXPECT_EQ(pool.Mask(0, m), 0xFFFFFFFFu) << m;
    void* next = pool.Alloc();
    EXPECT_EQ(pool.BlockCount(), 2);
    EXPECT_EQ(Locate(pool, next).block, 1);
    objects.push_back(next);
    EXPECT_EQ(std::set<void*>(objects.begin(), objects.end()).size(), objects.size());
    for (void* o : objects) pool.Free(o);
    EXPECT_EQ(pool.BlockCount(), 0);
    EXPECT_EQ(pool.LiveCount(), 0);
}

TEST(ObjectPool, AllocationsFillSlabsFromTheirTopBitAndComeOutZeroed) {
    ObjectPool pool(40);
    const struct {
        int n;  // the n-th allocation (from 0)
        Where at;
        uint32_t mask0, mask1;  // the masks after it
    } cases[] = {
        {0, {0, 0, 0}, 0x80000000u, 0},
        {1, {0, 0, 1}, 0xC0000000u, 0},
        {31, {0, 0, 31}, 0xFFFFFFFFu, 0},
        {32, {0, 1, 0}, 0xFFFFFFFFu, 0x80000000u},
    };
    std::vector<void*> objects;
    size_t c = 0;
    for (int n = 0; n <= 32; ++n) {
        void* o = pool.Alloc();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % 8, 0u);
        for (int k = 0; k < 40; ++k) ASSERT_EQ(static_cast<const uint8_t*>(o)[k], 0) << n;
        std::memset(o, 0xAB, 40);
        objects.push_back(o);
        if (c < std::size(cases) && cases[c].n == n) {
            const Where w = Locate(pool, o);
            EXPECT_EQ(w.block, cases[c].at.block) << n;
            EXPECT_EQ(w.slab, cases[c].at.slab) << n;
            EXPECT_EQ(w.index, cases[c].at.index) << n;
            EXPECT_EQ(pool.Mask(0, 0), cases[c].mask0) << n;
            EXPECT_EQ(pool.Mask(0, 1), cases[c].mask1) << n;
            ++c;
        }
    }
    // A reused cell comes back zeroed.
    pool.Free(objects[7]);
    void* again = pool.Alloc();
    EXPECT_EQ(again, objects[7]);
    EXPECT_EQ(static_cast<const uint8_t*>(again)[0], 0);
    for (void* o : objects) pool.Free(o);
    EXPECT_EQ(pool.BlockCount(), 0);
}

TEST(ObjectPool, TheHintReusesTheSlabOfAFreedObjectInAFullBlock) {
    ObjectPool pool(kSize327);
    std::vector<void*> objects;
    for (uint32_t i = 0; i < pool.Capacity(); ++i) objects.push_back(pool.Alloc());
    void* fifthOfSlab2 = objects[2 * 32 + 5];
    ASSERT_EQ(Locate(pool, fifthOfSlab2).slab, 2);
    pool.Free(fifthOfSlab2);
    EXPECT_EQ(pool.Mask(0, 2), ~(0x80000000u >> 5));
    void* again = pool.Alloc();
    EXPECT_EQ(again, fifthOfSlab2);
    EXPECT_EQ(pool.BlockCount(), 1);
    for (void* o : objects) pool.Free(o);
}

TEST(ObjectPool, ForeignNullAndSecondReturnsChangeNothing) {
    ObjectPool pool(16);
    ObjectPool other(16);
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    void* theirs = other.Alloc();
    pool.Free(nullptr);
    pool.Free(theirs);
    pool.Free(static_cast<uint8_t*>(b) + 8);
    pool.Free(a);
    pool.Free(a);
    EXPECT_EQ(pool.LiveCount(), 1);
    EXPECT_EQ(other.LiveCount(), 1);
    void* c = pool.Alloc();
    void* d = pool.Alloc();
    EXPECT_NE(c, d);
    EXPECT_NE(d, b);
    EXPECT_EQ(pool.LiveCount(), 3);
    pool.Free(b), pool.Free(c), pool.Free(d), other.Free(theirs);
    EXPECT_EQ(pool.BlockCount(), 0);
}

TEST(ObjectPool, AnObjectNoBlockHoldsAnswersNullAndLeavesThePoolEmpty) {
    ObjectPool pool(ObjectPool::kBlockBytes);
    EXPECT_EQ(pool.Capacity(), 0u);
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.BlockCount(), 0);
    EXPECT_EQ(pool.LiveCount(), 0);
}

TEST(ObjectPool, ThreadsAllocatingAndFreeingTogetherKeepTheCountsRight) {
    ObjectPool pool(64, 16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&pool] {
            std::vector<void*> mine;
            for (int round = 0; round < 50; ++round) {
                for (int i = 0; i < 40; ++i) mine.push_back(pool.Alloc());
                for (void* o : mine) pool.Free(o);
                mine.clear();
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(pool.LiveCount(), 0);
    EXPECT_EQ(pool.BlockCount(), 0);
}

}  // namespace
