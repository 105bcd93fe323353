#include <gtest/gtest.h>

#include <cstring>

#include "app/core/engine_heap.h"
#include "world/record_array.h"

namespace {

TEST(RecordArray, GrowsInStepsOf256AndKeepsRecords) {
    void* data = nullptr;
    int32_t capacity = 0;
    ASSERT_EQ(GrowRecordArray(data, 1, capacity, 12), 1);
    EXPECT_EQ(capacity, 256);
    std::memset(data, 0x5A, 12);
    ASSERT_EQ(GrowRecordArray(data, 257, capacity, 12), 1);
    EXPECT_EQ(capacity, 512);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    EXPECT_EQ(bytes[11], 0x5A);
    EXPECT_EQ(bytes[12], 0);
    EXPECT_EQ(bytes[512 * 12 - 1], 0);
    EngineHeapFree(data);
}

TEST(RecordArray, FailedGrowthIsReportedAndLeavesTheArray) {
    void* data = nullptr;
    int32_t capacity = 0;
    ASSERT_EQ(GrowRecordArray(data, 3, capacity, 16), 1);
    void* before = data;
    int64_t failures = EngineGetAllocStats().failedAllocs;
    EXPECT_EQ(GrowRecordArray(data, 0x7FFFFF00, capacity, 1u << 19), 0);
    EXPECT_EQ(data, before);
    EXPECT_EQ(capacity, 256);
    EXPECT_GT(EngineGetAllocStats().failedAllocs, failures);
    EXPECT_EQ(GrowRecordArray(data, -1, capacity, 16), 0);
    EXPECT_EQ(capacity, 256);
    EngineHeapFree(data);
}

TEST(RecordArray, AppendIndexSlotsReturnsTheFirstNewSlot) {
    KLTCompactArray slots = {};
    slots.countWord = 0x90000000u;  // storage kind bits survive
    uint32_t* first = AppendIndexSlots(slots, 3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, static_cast<uint32_t*>(slots.data));
    EXPECT_EQ(slots.capacity, 4096);
    uint32_t* more = AppendIndexSlots(slots, 5);
    EXPECT_EQ(more, static_cast<uint32_t*>(slots.data) + 3);
    void* storage = slots.data;
    EXPECT_EQ(AppendIndexSlots(slots, 5), nullptr);
    EXPECT_EQ(slots.data, storage);
    EXPECT_EQ(slots.Count(), 5);
    EXPECT_EQ(slots.countWord >> 28, 9u);
    slots.Free();
}

}  // namespace
