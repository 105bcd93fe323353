// Id sets and region staging on the staging worker: the bounds tree of a row of rooms and the
// cells each region item is filed in.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "room_maps.h"
#include "world/regions/region_staging.h"

TEST(IdBitSets, IdsOutsideTheBitmapAreRefusedAndEachIdIsListedOnce) {
    std::unique_ptr<IdBitSet> set(new IdBitSet());
    struct Case {
        uint32_t id;
        int added;
    } cases[] = {{0, 1}, {0, 0}, {0x7F03FFu, 1}, {0x800000u, 0}, {0x400u, 0}, {0x10005u, 1}};
    for (const Case& c : cases) EXPECT_EQ(IdBitSetAdd(*set, c.id), c.added) << std::hex << c.id;
    EXPECT_EQ(set->count, 3);
    EXPECT_TRUE(IdBitSetHas(*set, 0x7F03FFu));
    EXPECT_FALSE(IdBitSetHas(*set, 0x800000u));
    IdBitSetClear(*set);
    EXPECT_EQ(set->count, 0);
    EXPECT_FALSE(IdBitSetHas(*set, 0x10005u));

    // A list into the empty set, duplicates and all; clearing wipes bits set without the list too.
    const uint32_t list[] = {5, 7, 5, 0x20000u, 0xFFFFFFFFu};
    EXPECT_EQ(IdBitSetAddList(*set, list, 5), 3);
    ASSERT_EQ(set->inserted.Count(), 3);
    EXPECT_EQ(*set->inserted.At(2), 0x20000u);
    for (uint32_t i = 0; i < 600; ++i) IdBitSetAdd(*set, (i % 100) << 16 | i);
    set->bits[77] = 0x10;
    IdBitSetClear(*set);
    for (uint32_t word : set->bits) ASSERT_EQ(word, 0u);
    set->inserted.Free();
}

namespace {

// Region items' placements: handle -> box; handle 9 is not handed to drawing.
std::map<uint32_t, std::pair<Vec3, Vec3>> g_boxes;
// The placements are the models' places, which the frame moves: asked for on the test's own thread only.
std::thread::id g_stagingTestThread;
std::atomic<int> g_boxesAskedElsewhere{0};
int BoxOf(uint32_t handle, Vec3& a, Vec3& b) {
    if (std::this_thread::get_id() != g_stagingTestThread) ++g_boxesAskedElsewhere;
    auto it = g_boxes.find(handle);
    if (it == g_boxes.end()) return 0;
    a = it->second.first, b = it->second.second;
    return 2;
}

class RegionStaging : public RoomMapFixture {
protected:
    void SetUp() override {
        RoomMapFixture::SetUp();
        g_ZWModelServices.getPlacement = BoxOf;
        g_stagingTestThread = std::this_thread::get_id();
        g_boxesAskedElsewhere = 0;
        g_ZWModelServices.isPublished = [](uint32_t h) { return h == 9 ? 0 : 1; };
        // A crate asset (kind 5) whose flags make content of it static.
        ZWAsset crate = {};
        ZWSetName(crate.name, sizeof crate.name, "crate");
        crate.kind = 5;
        crate.flags = 1;
        map->m_assetGroups[0].assets.PushBack(crate);
        const int joins[] = {2, 1};  // room 0 | door | room 1 - open - room 2
        BuildRow(joins, 3);
    }
    void TearDown() override {
        g_ZWModelServices.getPlacement = nullptr;
        g_ZWModelServices.isPublished = nullptr;
        g_boxes.clear();
        RoomMapFixture::TearDown();
    }
    // A region item over the box around (x, 100, 100) of half size h.
    int AddItem(int region, uint32_t kind, uint32_t handle, float x, float h, uint32_t user = 0) {
        g_boxes[handle] = {MakeVec3(x - h, 100 - h, -100 - h), MakeVec3(x + h, 100 + h, -100 + h)};
        return map->GetRegion(region)->AppendItem(kind, int32_t(handle), user);
    }
    int Content(uint32_t flags) {
        const Vec4 q = {0, 0, 0, 1}, p = {100, 100, -10, 0};
        int c = map->AddContent(q, 0, 0, p, q, 0);
        map->GetContent(c)->flags = flags;
        return c;
    }
    // Items filed in the region's cells: (item, static) for every cell that lists it.
    std::set<std::pair<int, bool>> Filed(int region) {
        std::set<std::pair<int, bool>> out;
        const ZWRegion* r = map->GetRegion(region);
        for (int i = 0; i < r->boundsTree.Count(); ++i) {
            const ZWBoundsItem* cell = r->boundsTree.At(i);
            for (int32_t k : cell->statics) out.insert({k, true});
            for (int b = 0; b < kZWBoundsBuckets; ++b)
                for (int32_t k : cell->buckets[b]) {
                    EXPECT_EQ(uint32_t(map->GetRegion(region)->items.At(k)->value) % kZWBoundsBuckets, uint32_t(b));
                    out.insert({k, false});
                }
        }
        return out;
    }
};

}  // namespace

TEST_F(RegionStaging, TheWorkerBuildsTheTreeFilesStaticAndMovingObjectsAndMarksTheRegionLoaded) {
    const int region = map->GetRect(Room(2))->region;
    ASSERT_GE(region, 0);
    ASSERT_EQ(map->GetRect(Room(1))->region, region);
    ZWRegion* r = map->GetRegion(region);
    r->items.Clear();
    const int staticContent = Content(0), movingContent = Content(0x08);
    struct Item {
        uint32_t kind, handle, user;
        int filed;  // 0 not filed, 1 static, 2 moving
    } items[] = {
        {1, 101, 0, 1},  {4, 102, 0, 1},  {10, 103, 0, 1}, {3, 104, 0, 2},
        {9, 105, 0, 2},  {6, 106, uint32_t(staticContent), 1}, {6, 107, uint32_t(movingContent), 2},
        {11, 108, 0, 0}, {1, 9, 0, 0},   // a kind of neither pass; an instance not handed to drawing
    };
    std::vector<int> index;
    for (const Item& it : items) index.push_back(AddItem(region, it.kind, it.handle, 300.0f, 20.0f, it.user));
    r->AppendItem(1, 0, 0);  // a free item is never filed
    // An item far outside the region's rooms is in no cell.
    const int away = AddItem(region, 1, 110, 5000.0f, 5.0f);

    ASSERT_EQ(map->StartRegionStaging(region), 1);
    map->FinishRegionStaging();
    ASSERT_TRUE(map->IsRegionStagingDone());
    EXPECT_EQ(r->loaded, 1u);
    EXPECT_NE(r->treeWord, 0u);
    ASSERT_GT(r->boundsTree.Count(), 0);

    const std::set<std::pair<int, bool>> filed = Filed(region);
    for (size_t i = 0; i < std::size(items); ++i) {
        const bool asStatic = filed.count({index[i], true}) != 0, asMoving = filed.count({index[i], false}) != 0;
        EXPECT_EQ(asStatic, items[i].filed == 1) << "kind " << items[i].kind << " handle " << items[i].handle;
        EXPECT_EQ(asMoving, items[i].filed == 2) << "kind " << items[i].kind << " handle " << items[i].handle;
    }
    EXPECT_FALSE(filed.count({away, true}));
    EXPECT_EQ(g_boxesAskedElsewhere.load(), 0) << "the worker files the placements taken where the staging started";

    // Box queries see both kinds of filed objects.
    int32_t out[16];
    const int n = map->CollectTreeObjects(region, MakeVec3(290, 90, -110), MakeVec3(310, 110, -90), out, 16);
    std::set<int> found(out, out + n);
    EXPECT_TRUE(found.count(index[0]));  // static
    EXPECT_TRUE(found.count(index[3]));  // moving

    // Staging again refiles from scratch: nothing is listed twice.
    map->StartRegionStaging(region);
    map->FinishRegionStaging();
    EXPECT_EQ(Filed(region), filed);

    // A released region is loaded no more and leaves the resident list.
    map->m_streaming.residentKeys[0] = ZWRegionKey(1, region);
    map->m_streaming.residentCount = 1;
    map->ReleaseRegion(region);
    EXPECT_EQ(r->loaded, 0u);
    EXPECT_EQ(map->m_streaming.residentCount, 0);
}

TEST_F(RegionStaging, AnIndexPastTheRegionCountIsNotStaged) {
    EXPECT_EQ(map->StartRegionStaging(map->GetRegionCount()), 0);
    EXPECT_EQ(map->StartRegionStaging(-2), 0);
    EXPECT_TRUE(map->IsRegionStagingDone());
}
