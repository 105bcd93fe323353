// The shape pool under its lock: threads that take and give back cells at once leave the pool as they found it.
#include <gtest/gtest.h>

#include "vantalib/characters/shape_pool.h"

#include <cstring>
#include <thread>
#include <vector>

using namespace vantalib;

TEST(ShapePool, ThreadsTakeAndGiveBackCellsUnderItsLock) {
    const ShapePoolStats before = GetShapePoolStats();
    constexpr int kThreads = 4, kCells = 1500;
    std::vector<std::thread> threads;
    std::vector<int> faults(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &faults] {
            std::vector<unsigned char*> cells;
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < kCells; ++i) {
                    auto* cell = static_cast<unsigned char*>(AllocateShapeCell(32));
                    if (!cell || cell[0] != 0 || cell[31] != 0) ++faults[size_t(t)];  // zeroed room
                    if (cell) std::memset(cell, t + 1, 32);
                    cells.push_back(cell);
                }
                for (unsigned char* cell : cells) {
                    if (cell && (cell[0] != t + 1 || cell[31] != t + 1)) ++faults[size_t(t)];  // no cell given twice
                    ReleaseShapeCell(cell);
                }
                cells.clear();
            }
        });
    for (std::thread& t : threads) t.join();
    for (int f : faults) EXPECT_EQ(f, 0);
    const ShapePoolStats after = GetShapePoolStats();
    EXPECT_EQ(after.usedCells, before.usedCells);
    EXPECT_EQ(after.blocks, before.blocks);
}
