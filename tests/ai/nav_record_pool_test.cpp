#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "ai/ai_geometry.h"
#include "ai/nav_record_pool.h"

TEST(NavRecordPool, HandsOutZeroedRecordsAndFreesEmptySlabs) {
    NavRecordPool pool(40, 4);
    std::vector<void*> records;
    for (int i = 0; i < 10; ++i) {
        void* r = pool.Alloc();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % 16, 0u);
        const uint8_t* bytes = static_cast<const uint8_t*>(r);
        for (int k = 0; k < 40; ++k) ASSERT_EQ(bytes[k], 0) << "record " << i << " byte " << k;
        std::memset(r, 0xAB, 40);
        records.push_back(r);
    }
    EXPECT_EQ(std::set<void*>(records.begin(), records.end()).size(), records.size());
    EXPECT_EQ(pool.LiveRecords(), 10);
    EXPECT_EQ(pool.SlabCount(), 3);
    // A reused record comes back zeroed.
    pool.Free(records[3]);
    void* again = pool.Alloc();
    EXPECT_EQ(static_cast<const uint8_t*>(again)[0], 0);
    records[3] = again;
    for (void* r : records) pool.Free(r);
    EXPECT_EQ(pool.LiveRecords(), 0);
    EXPECT_EQ(pool.SlabCount(), 0);
}

TEST(NavRecordPool, IgnoresNullAndSecondReturns) {
    NavRecordPool pool(16, 8);
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    pool.Free(nullptr);
    pool.Free(a);
    pool.Free(a);
    EXPECT_EQ(pool.LiveRecords(), 1);
    // The free list is intact: two allocations give two distinct records.
    void* c = pool.Alloc();
    void* d = pool.Alloc();
    EXPECT_NE(c, d);
    EXPECT_NE(d, b);
    pool.Free(b), pool.Free(c), pool.Free(d);
    EXPECT_EQ(pool.LiveRecords(), 0);
}

TEST(AIGeometry, SegmentsCrossIncludingTouchesButNotParallels) {
    struct Case {
        FloorSegment a, b;
        bool cross;
    } cases[] = {
        {{MakeVec3(0, 0, 0), MakeVec3(10, 0, 0)}, {MakeVec3(5, -5, 0), MakeVec3(5, 5, 0)}, true},
        {{MakeVec3(0, 0, 0), MakeVec3(10, 0, 0)}, {MakeVec3(10, -5, 0), MakeVec3(10, 5, 0)}, true},   // touch at end
        {{MakeVec3(0, 0, 0), MakeVec3(10, 0, 0)}, {MakeVec3(11, -5, 0), MakeVec3(11, 5, 0)}, false},  // beyond
        {{MakeVec3(0, 0, 0), MakeVec3(10, 0, 0)}, {MakeVec3(0, 0, 0), MakeVec3(10, 0, 0)}, false},    // parallel
        {{MakeVec3(0, 0, 0), MakeVec3(10, 10, 0)}, {MakeVec3(0, 10, 7), MakeVec3(10, 0, 9)}, true},   // heights ignored
    };
    for (const Case& c : cases) EXPECT_EQ(SegmentsCross(c.a, c.b), c.cross);
    Vec3 at;
    ASSERT_TRUE(SegmentIntersect2D(MakeVec3(10, 0, 4), &at, MakeVec3(0, 0, 0), MakeVec3(5, -5, 0), MakeVec3(0, 10, 0)));
    EXPECT_FLOAT_EQ(at.x, 5.0f);
    EXPECT_FLOAT_EQ(at.z, 2.0f);  // the first segment's height at the crossing
    Vec3 nan = MakeVec3(__builtin_nanf(""), 0, 0);
    EXPECT_FALSE(SegmentIntersect2D(nan, nullptr, MakeVec3(0, 0, 0), MakeVec3(5, -5, 0), MakeVec3(0, 10, 0)));
}

TEST(AIGeometry, NormalizedZeroVectorStaysZero) {
    Vec3 z = NormalizedVector(0, 0, 0);
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    EXPECT_EQ(z.z, 0.0f);
    Vec3 u = NormalizedVector(3, 4, 0);
    EXPECT_FLOAT_EQ(u.x, 0.6f);
    EXPECT_FLOAT_EQ(u.y, 0.8f);
    EXPECT_TRUE(FloatNear(1.0f, 1.5f, 0.5f));
    EXPECT_FALSE(FloatNear(1.0f, 1.6f, 0.5f));
}
