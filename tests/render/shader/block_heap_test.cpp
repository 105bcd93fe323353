#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "render/shader/block_heap.h"

namespace {

TEST(BlockHeap, SizeClassesAndLowestClearBit) {
    const struct { uint32_t size; int32_t cls; } classes[] = {
        {0, 0}, {16, 0}, {17, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}, {128, 3}, {129, -1}, {0xFFFFFFFFu, -1}};
    for (const auto& c : classes) EXPECT_EQ(HeapSizeClass(c.size), c.cls) << c.size;
    const struct { uint32_t mask, bit; } bits[] = {
        {0, 0}, {0x7, 3}, {0x7FFFFFFF, 31}, {0xFFFFFFFF, 0}, {0xFFFF, 16}, {0xFFFFFFFE, 0}, {0x5, 1}, {0xFFFEFFFF, 16}};
    for (const auto& c : bits) EXPECT_EQ(LowestClearBit(c.mask), c.bit) << std::hex << c.mask;
}

TEST(BlockHeap, LargestFreeBlockReadsOnlyFreeBlocks) {
    HeapBlock c{nullptr, nullptr, 500, kHeapBlockUsed, 0, 0, 0, nullptr};
    HeapBlock b{&c, nullptr, 300, kHeapBlockFree, 0, 0, 0, nullptr};
    HeapBlock a{&b, nullptr, 200, kHeapBlockFree, 0, 0, 0, nullptr};
    EXPECT_EQ(HeapLargestFreeBlock(&a), 300u);
    EXPECT_EQ(HeapLargestFreeBlock(&c), 0u);
    EXPECT_EQ(HeapLargestFreeBlock(nullptr), 0u);
}

TEST(BlockHeap, AllocatesAcrossSizeClassesAndGivesEverythingBack) {
    BlockHeap heap(1u << 20);
    const uint32_t start = heap.FreeBytes();
    const uint32_t sizes[] = {1, 12, 13, 28, 29, 60, 61, 124, 125, 500, 3000};
    std::vector<uint8_t*> blocks;
    for (int round = 0; round < 40; ++round)
        for (uint32_t s : sizes) {
            auto* p = static_cast<uint8_t*>(heap.Alloc(s));
            ASSERT_NE(p, nullptr) << s;
            memset(p, int(blocks.size() & 0xFF), s);
            blocks.push_back(p);
        }
    EXPECT_LT(heap.FreeBytes(), start);
    // No block overlapped another: each still holds its own pattern.
    for (size_t i = 0; i < blocks.size(); ++i) {
        uint32_t s = sizes[i % std::size(sizes)];
        for (uint32_t k = 0; k < s; ++k) ASSERT_EQ(blocks[i][k], uint8_t(i & 0xFF)) << i;
    }
    for (size_t i = 0; i < blocks.size(); i += 2) EXPECT_EQ(heap.Free(blocks[i]), 1);
    for (size_t i = 1; i < blocks.size(); i += 2) EXPECT_EQ(heap.Free(blocks[i]), 1);
    EXPECT_EQ(heap.FreeBytes(), start);
    EXPECT_EQ(heap.LargestFreeBlock(), start);
}

TEST(BlockHeap, RefusesWhatItCannotServeOrDidNotHandOut) {
    BlockHeap heap(16384);
    EXPECT_EQ(heap.Alloc(20000), nullptr);
    EXPECT_EQ(heap.Alloc(0xFFFFFFF0u), nullptr);
    void* p = heap.Alloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heap.Free(p), 1);
    EXPECT_EQ(heap.Free(p), 0);  // twice
    int local = 0;
    EXPECT_EQ(heap.Free(&local), 0);
    EXPECT_EQ(heap.Free(nullptr), 1);
    void* big = heap.Alloc(1000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(heap.Free(static_cast<uint8_t*>(big) + 16), 0);
    EXPECT_EQ(heap.Free(big), 1);
    EXPECT_EQ(heap.FreeBytes(), heap.ArenaBytes());
}

TEST(BlockHeap, ThreadsShareOneHeap) {
    BlockHeap heap(1u << 20);
    const uint32_t start = heap.FreeBytes();
    auto work = [&heap](int seed) {
        std::vector<std::pair<uint8_t*, uint32_t>> live;
        for (int i = 0; i < 2000; ++i) {
            uint32_t size = uint32_t((seed * 131 + i * 37) % 300) + 1;
            auto* p = static_cast<uint8_t*>(heap.Alloc(size));
            if (!p) continue;
            memset(p, seed, size);
            live.emplace_back(p, size);
            if (live.size() > 50) {
                auto [q, n] = live.front();
                for (uint32_t k = 0; k < n; ++k)
                    if (q[k] != uint8_t(seed)) return false;
                heap.Free(q);
                live.erase(live.begin());
            }
        }
        for (auto [q, n] : live) heap.Free(q);
        return true;
    };
    bool ok[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { ok[t] = work(t + 1); });
    for (auto& t : threads) t.join();
    for (bool b : ok) EXPECT_TRUE(b);
    EXPECT_EQ(heap.FreeBytes(), start);
}

TEST(BlockHeap, EngineHeapCountsFreeBytes) {
    uint32_t before = HeapFreeBytes();
    void* p = EngineBlockHeap().Alloc(400);
    ASSERT_NE(p, nullptr);
    EXPECT_LT(HeapFreeBytes(), before);
    EngineBlockHeap().Free(p);
    EXPECT_EQ(HeapFreeBytes(), before);
}

}  // namespace
