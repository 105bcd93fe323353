#include <gtest/gtest.h>

#include "room_maps.h"
#include "tests/support/map_invariants.h"

namespace {

class MembershipTest : public RoomMapFixture {
protected:
    void SetUp() override {
        RoomMapFixture::SetUp();
        const int joins[] = {0, 0};
        BuildRow(joins, 3);  // three rooms behind walls: three regions
        for (int r = 0; r < map->GetRegionCount(); ++r) map->GetRegion(r)->state = 1;
        Vec4 q = {0, 0, 0, 1};
        item = map->AddContent(q, -1, 0, Vec4{100, 100, -50, 0}, q, 1);
        map->GetContent(item)->modelInstance = 321;
    }
    int RegionOf(int room) { return map->GetRect(Room(room))->region; }
    int Entries() {
        int n = 0;
        for (auto& bucket : map->m_services.contentRects) n += bucket.Count();
        return n;
    }
    void MoveTo(float x, float y, float z) { map->GetContent(item)->savedPosition = Vec4{x, y, z, 0}; }
    // Reports the item, moves it, and runs one frame's update.
    void Move(float x, float y, float z) {
        map->GetContentRect(map->GetContent(item)->region, item);
        MoveTo(x, y, z);
        map->UpdateContentRegions();
    }
    int item = -1;
};

}  // namespace

TEST_F(MembershipTest, ReportsAreKeptOnceAndDroppedWhileTheItemStays) {
    map->GetContentRect(RegionOf(0), item);
    map->GetContentRect(RegionOf(0), item);
    EXPECT_EQ(Entries(), 1);
    map->GetContentRect(RegionOf(0), 999);  // no such item
    EXPECT_EQ(Entries(), 1);
    map->UpdateContentRegions();  // still inside: inactive
    EXPECT_EQ(Entries(), 1);
    map->UpdateContentRegions();  // not reported again: dropped
    EXPECT_EQ(Entries(), 0);
    EXPECT_EQ(map->GetContent(item)->region, RegionOf(0));
    // A position on the rectangle's border counts as inside.
    map->GetContentRect(RegionOf(0), item);
    MoveTo(200, 100, -50);
    map->UpdateContentRegions();
    EXPECT_EQ(map->GetContent(item)->region, RegionOf(0));
}

TEST_F(MembershipTest, AnItemMovesAcrossAWallWithItsRegionItem) {
    Move(300, 100, -50);
    const ZWContent* c = map->GetContent(item);
    ASSERT_EQ(c->region, RegionOf(1));
    EXPECT_TRUE(map_invariants::LinksAgree(*map));
    int k = map->FindAreaItem(RegionOf(1), 321);
    ASSERT_GE(k, 0);
    EXPECT_EQ(map->GetRegion(RegionOf(1))->items.At(k)->user, uint32_t(item));
    EXPECT_EQ(map->GetRegion(RegionOf(1))->items.At(k)->flags & 0xF, 6u);
    // And on to the third room: the old region item is freed.
    Move(500, 100, -50);
    EXPECT_EQ(map->GetContent(item)->region, RegionOf(2));
    EXPECT_EQ(map->FindAreaItem(RegionOf(1), 321), -1);
    EXPECT_GE(map->FindAreaItem(RegionOf(2), 321), 0);
    EXPECT_TRUE(map_invariants::LinksAgree(*map));
    // Link resolution agrees with where membership put it.
    map->ResolveLinks();
    EXPECT_EQ(map->GetContent(item)->region, RegionOf(2));
}

TEST_F(MembershipTest, InactiveRegionsAndTheOutsideTakeNoItem) {
    map->GetRegion(RegionOf(1))->state = 0;
    Move(300, 100, -50);
    EXPECT_EQ(map->GetContent(item)->region, kZWRegionNone);
    EXPECT_EQ(map->FindAreaItem(RegionOf(1), 321), -1);
    EXPECT_TRUE(map_invariants::LinksAgree(*map));

    Move(5000, 100, -50);  // outside every rectangle: the map-wide region
    EXPECT_EQ(map->GetContent(item)->region, -1);
    EXPECT_TRUE(map_invariants::LinksAgree(*map));
    // With flag 0x40 an item that leaves the rectangles belongs to no region.
    Move(100, 100, -50);
    EXPECT_EQ(map->GetContent(item)->region, RegionOf(0));
    map->GetContent(item)->flags |= 0x40;
    Move(5000, 300, -50);
    EXPECT_EQ(map->GetContent(item)->region, kZWRegionNone);
    EXPECT_TRUE(map_invariants::LinksAgree(*map));
}

TEST_F(MembershipTest, ItemsWithoutAModelAreNotReportedAndMovedItemsKeepTheirAssets) {
    map->GetContent(item)->modelInstance = 0;
    map->GetContentRect(RegionOf(0), item);
    EXPECT_EQ(Entries(), 0);
    EXPECT_EQ(map->MoveContentToRegion(RegionOf(0), item, nullptr), 2);  // never 1 without a model
    EXPECT_EQ(map->MoveContentToRegion(RegionOf(0), 999, nullptr), 0);

    // An item with an asset: the asset joins the new region's list and the moved-asset list.
    ZWAsset crate = {};
    crate.kind = 5;
    map->m_assetGroups[1].assets.PushBack(crate);
    map->GetContent(item)->modelInstance = 321;
    map->GetContent(item)->assetRef = int32_t(1u << 16);
    map->ResolveLinks();
    Move(300, 100, -50);
    ASSERT_EQ(map->m_services.movedAssets.Count(), 1);
    EXPECT_EQ(*map->m_services.movedAssets.At(0), 1u << 16);
    const ZWRegion* r1 = map->GetRegion(RegionOf(1));
    bool listed = false;
    for (uint32_t id : r1->resourceIds) listed |= id == 1u << 16;
    EXPECT_TRUE(listed);
}

// Items play makes go to the pool and come back from it: a spawn of the same asset takes the pooled item (its index
// and uid) at the new place, out of every region's lists while it waited; another asset makes a new item; a map
// record never enters the pool.
TEST_F(MembershipTest, APooledItemIsTakenAgainByASpawnOfItsAssetAtTheNewPlace) {
    constexpr int32_t kHead = 0x00020000, kBase = 0x00020001;
    const Vec4 q = {0, 0, 1, 0};
    bool reused = true;
    const int head = map->SpawnContentItem(kHead, Vec4{100, 100, -50, 0}, Vec4{1, 0, 0, 0}, q, &reused);
    ASSERT_GT(head, item);
    EXPECT_FALSE(reused);
    ZWContent* c = map->GetContent(head);
    const uint32_t uid = c->uid;
    EXPECT_EQ(map->FindIndexByUid(kUidContent, uid), head);
    EXPECT_EQ(c->spawnState, kZWContentSpawned);
    // In play: filed with its region under its model, held, with a pair of its own.
    c->modelInstance = 654;
    c->flags |= 0x2u;
    ASSERT_TRUE(c->SetPair(1, 1, 3.0f));
    ASSERT_EQ(map->MoveContentToRegion(kZWRegionNone, head, nullptr), 2);
    ASSERT_EQ(c->region, RegionOf(0));
    ASSERT_GE(map->FindAreaItem(RegionOf(0), 654), 0);

    EXPECT_EQ(map->PoolSpawnedContent(item), 0u) << "a map record stays in play";
    EXPECT_EQ(map->GetContent(item)->spawnState, kZWContentPlaced);
    EXPECT_EQ(map->PoolSpawnedContent(head), 654u) << "the model goes to the caller";
    EXPECT_EQ(map->PoolSpawnedContent(head), 0u) << "pooled once";
    EXPECT_EQ(map->PooledContentCount(), 1);
    EXPECT_EQ(c->spawnState, kZWContentPooled);
    EXPECT_EQ(c->region, kZWRegionNone);
    EXPECT_EQ(c->modelInstance, 0u);
    EXPECT_EQ(c->flags & 0x2u, 0u);
    EXPECT_EQ(map->FindAreaItem(RegionOf(0), 654), -1);
    EXPECT_TRUE(map_invariants::LinksAgree(*map));
    // Links resolved while it waits (a reload) leave it out of every region.
    map->ResolveLinks();
    EXPECT_EQ(c->region, kZWRegionNone);
    for (int r = -1; r < map->GetRegionCount(); ++r)
        for (int32_t listed : map->GetRegion(r)->content) EXPECT_NE(listed, head) << "region " << r;

    // Another asset: a new item beside the pooled one.
    const int base = map->SpawnContentItem(kBase, Vec4{300, 100, -50, 0}, Vec4{1, 0, 0, 0}, q, &reused);
    EXPECT_FALSE(reused);
    EXPECT_EQ(base, head + 1);
    EXPECT_NE(map->GetContent(base)->uid, uid);
    EXPECT_EQ(map->PooledContentCount(), 1);
    // The same asset again: the pooled item, at the new place, under its uid, with nothing of its last play.
    const int again = map->SpawnContentItem(kHead, Vec4{500, 100, -50, 0}, Vec4{0, 1, 0, 0}, q, &reused);
    EXPECT_TRUE(reused);
    ASSERT_EQ(again, head);
    c = map->GetContent(again);
    EXPECT_EQ(c->uid, uid);
    EXPECT_EQ(map->FindIndexByUid(kUidContent, uid), head);
    EXPECT_EQ(c->spawnState, kZWContentSpawned);
    EXPECT_EQ(c->assetRef, kHead);
    EXPECT_FLOAT_EQ(c->position.x, 500.0f);
    EXPECT_FLOAT_EQ(c->savedPosition.x, 500.0f);
    EXPECT_FLOAT_EQ(c->orientationA.y, 1.0f);
    EXPECT_EQ(c->fixedPairs.count, 0);
    EXPECT_EQ(map->PooledContentCount(), 0);
    EXPECT_EQ(map->GetContentCount(), base + 1);
    map->ResolveLinks();
    EXPECT_EQ(c->region, RegionOf(2)) << "back in play, filed where it stands";
}

// The level's end clears the area's records: nothing pooled is left for the next level's spawns.
TEST_F(MembershipTest, TheLevelsEndLeavesNothingPooled) {
    const Vec4 q = {0, 0, 1, 0};
    const int head = map->SpawnContentItem(0x00020000, Vec4{100, 100, -50, 0}, q, q, nullptr);
    ASSERT_GE(head, 0);
    map->PoolSpawnedContent(head);
    ASSERT_EQ(map->PooledContentCount(), 1);
    map->ClearContents();
    map->SelectArea(0);
    EXPECT_EQ(map->PooledContentCount(), 0);
    bool reused = true;
    EXPECT_EQ(map->SpawnContentItem(0x00020000, Vec4{100, 100, -50, 0}, q, q, &reused), 0);
    EXPECT_FALSE(reused);
}
