#include <gtest/gtest.h>

#include <memory>

#include "world/map.h"
#include "world/uid_table.h"

namespace {

class UidTable : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        map->SelectArea(3);
    }
    void TearDown() override { map->ClearContents(); }
    // A second uid in the bucket of `uid`.
    static uint32_t Collider(uint32_t uid) {
        for (uint32_t k = 1;; ++k) {
            uint32_t other = uid + (k << 11);
            if (UidBucket(other) == UidBucket(uid)) return other;
        }
    }
    std::unique_ptr<ZWMap> map;
};

TEST_F(UidTable, RejectsNoneUidsAndTablesOutOfRange) {
    UidTableAdd(kUidContent, 0, 4);
    UidTableAdd(kUidContent, 0xFFFFFFFFu, 5);
    EXPECT_EQ(map->FindIndexByUid(kUidContent, 0), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidContent, 0xFFFFFFFFu), -1);
    EXPECT_EQ(map->FindIndexByUid(0, 77), -1);
    EXPECT_EQ(map->FindIndexByUid(58, 77), -1);
    EXPECT_EQ(map->FindIndexByUidAnyArea(-1, 77), -1);
    EXPECT_EQ(UidTableAdd(58, 77, 1), 0);
    EXPECT_EQ(UidTableFind(1000, -1, 77), -1);
}

TEST_F(UidTable, AddFindRemoveInEveryTable) {
    for (int t = 1; t <= kUidTableLast; ++t) ASSERT_EQ(UidTableAdd(t, 1000 + t, t * 2), 1);
    for (int t = 1; t <= kUidTableLast; ++t) {
        EXPECT_EQ(map->FindIndexByUid(t, 1000 + t), t * 2) << "table " << t;
        EXPECT_EQ(map->FindIndexByUid(t == 1 ? 2 : 1, 1000 + t), -1) << "table " << t;
    }
    for (int t = 1; t <= kUidTableLast; ++t) EXPECT_EQ(UidTableRemove(t, 1000 + t, 1000 + t), 1);
    for (int t = 1; t <= kUidTableLast; ++t) EXPECT_EQ(map->FindIndexByUid(t, 1000 + t), -1);
    EXPECT_EQ(UidTableRemove(5, 1005, 1005), -1);
}

TEST_F(UidTable, PerAreaTablesMatchOnlyTheCurrentArea) {
    UidTableAdd(kUidContent, 42, 7);
    UidTableAdd(kUidAsset, 43, 8);
    map->SelectArea(4);
    EXPECT_EQ(map->FindIndexByUid(kUidContent, 42), -1);
    EXPECT_EQ(map->FindIndexByUidAnyArea(kUidContent, 42), 7);
    EXPECT_EQ(map->FindIndexByUid(kUidAsset, 43), 8);  // tables 38..57 match any area
    map->SelectArea(3);
    EXPECT_EQ(map->FindIndexByUid(kUidContent, 42), 7);
    EXPECT_EQ(UidTableLastTable(), kUidContent);
    EXPECT_EQ(UidTableLastUid(), 42u);
}

TEST_F(UidTable, LaterDuplicateWins) {
    UidTableAdd(kUidLight, 9, 1);
    UidTableAdd(kUidLight, 9, 2);
    EXPECT_EQ(map->FindIndexByUid(kUidLight, 9), 2);
}

TEST_F(UidTable, RemovingFromTheMiddleOfABucketKeepsTheOthers) {
    uint32_t a = 5, b = Collider(a), c = Collider(b);
    ASSERT_EQ(UidBucket(a), UidBucket(c));
    UidTableAdd(kUidContent, a, 0);
    UidTableAdd(kUidContent, b, 1);
    UidTableAdd(kUidContent, c, 2);
    // Record 0 deleted; the last record (c) moves into its slot.
    EXPECT_EQ(UidTableRemove(kUidContent, a, c), 1);
    EXPECT_EQ(map->FindIndexByUid(kUidContent, a), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidContent, b), 1);
    EXPECT_EQ(map->FindIndexByUid(kUidContent, c), 0);
}

TEST_F(UidTable, RemoveAndReindexClosesTheGapInItsAreaOnly) {
    for (int i = 0; i < 5; ++i) UidTableAdd(kUidZone, 100 + i, i);
    map->SelectAreaQuiet(6);
    UidTableAdd(kUidZone, 200, 3);
    map->SelectAreaQuiet(3);
    EXPECT_EQ(UidTableRemoveAndReindex(kUidZone, 102, 3, 1), 1);
    EXPECT_EQ(map->FindIndexByUid(kUidZone, 102), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidZone, 103), 2);
    EXPECT_EQ(map->FindIndexByUid(kUidZone, 104), 3);
    EXPECT_EQ(map->FindIndexByUid(kUidZone, 101), 1);
    EXPECT_EQ(map->FindIndexByUidAnyArea(kUidZone, 200), 3);
    // Any area: every later index drops.
    EXPECT_EQ(UidTableRemoveAndReindex(kUidZone, 100, -1, 1), 1);
    EXPECT_EQ(map->FindIndexByUidAnyArea(kUidZone, 200), 2);
    EXPECT_EQ(map->FindIndexByUid(kUidZone, 104), 2);
}

TEST_F(UidTable, ClearEmptiesAndDropAreaRemovesOneArea) {
    UidTableAdd(kUidRect, 11, 1);
    map->SelectAreaQuiet(5);
    UidTableAdd(kUidRect, 12, 2);
    UidTableDropArea(kUidRect, 3);
    EXPECT_EQ(map->FindIndexByUidAnyArea(kUidRect, 11), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidRect, 12), 2);
    map->ClearUidTables();
    EXPECT_EQ(map->FindIndexByUidAnyArea(kUidRect, 12), -1);
    EXPECT_EQ(UidTableAdd(kUidRect, 12, 9), 1);
    EXPECT_EQ(map->FindIndexByUid(kUidRect, 12), 9);
}

TEST_F(UidTable, DropAndClearFindEverythingAddedAfterEarlierDropsAndRemovals) {
    const uint32_t a = 21, b = Collider(a), c = 22, d = 23;
    UidTableAdd(kUidRect, a, 1);
    UidTableAdd(kUidRect, c, 2);
    map->SelectAreaQuiet(5);
    UidTableAdd(kUidRect, b, 3);
    UidTableDropArea(kUidRect, 3);
    UidTableDropArea(kUidRect, 3);
    EXPECT_EQ(UidTableTripleCount(kUidRect), 1);
    EXPECT_EQ(map->FindIndexByUid(kUidRect, b), 3);
    // Area 3 again, in the shared bucket and in the one its drop emptied.
    map->SelectAreaQuiet(3);
    UidTableAdd(kUidRect, a, 4);
    UidTableAdd(kUidRect, c, 5);
    EXPECT_EQ(UidTableTripleCount(kUidRect), 3);
    EXPECT_EQ(UidTableRemove(kUidRect, c, c), 1);
    UidTableDropArea(kUidRect, 3);
    EXPECT_EQ(map->FindIndexByUidAnyArea(kUidRect, a), -1);
    EXPECT_EQ(UidTableTripleCount(kUidRect), 1);
    map->SelectAreaQuiet(5);
    UidTableAdd(kUidRect, d, 7);
    EXPECT_EQ(UidTableRemoveAndReindex(kUidRect, b, 5, 1), 1);
    EXPECT_EQ(map->FindIndexByUid(kUidRect, d), 6);
    // Areas outside the table's range are dropped by a full walk.
    UidTableSetArea(-7);
    UidTableAdd(kUidRect, a, 8);
    UidTableDropArea(kUidRect, -7);
    EXPECT_EQ(UidTableFind(kUidRect, -1, a), -1);
    UidTableSetArea(5);

    for (int t = 1; t <= kUidTableLast; ++t) UidTableAdd(t, 500 + t, t);
    map->ClearUidTables();
    for (int t = 0; t <= kUidTableLast; ++t) EXPECT_EQ(UidTableTripleCount(t), 0) << "table " << t;
    EXPECT_EQ(map->FindIndexByUid(kUidRect, d), -1);
    UidTableAdd(kUidRect, d, 9);
    EXPECT_EQ(map->FindIndexByUid(kUidRect, d), 9);
    EXPECT_EQ(UidTableTripleCount(kUidRect), 1);
}

}  // namespace
