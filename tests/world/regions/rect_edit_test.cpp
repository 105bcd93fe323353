#include <cstring>

#include "room_maps.h"
#include "world/graphs/graph_elements.h"
#include "world/regions/region_walk.h"
#include "world/uid_table.h"

TEST_F(RoomMapFixture, SnapAndAddRect) {
    struct Case {
        Vec3 in, out;
    } cases[] = {{MakeVec3(37, 12, 44), MakeVec3(40, 10, 40)}, {MakeVec3(-35, 5, 45), MakeVec3(-30, 10, 50)}};
    for (const Case& c : cases) {
        Vec3 p = c.in;
        map->SnapPoint(p);
        EXPECT_FLOAT_EQ(p.x, c.out.x);
        EXPECT_FLOAT_EQ(p.y, c.out.y);
        EXPECT_FLOAT_EQ(p.z, c.out.z);
    }
    int r = map->AddRect(1, MakeVec3(0, 0, -5), MakeVec3(100, 100, -5));
    ASSERT_GE(r, 0);
    // Up is towards -z: a default rectangle's floor (base) at 0, its ceiling 300 above; of two heights the
    // larger is the floor.
    EXPECT_FLOAT_EQ(map->GetRect(r)->top, -300);
    EXPECT_FLOAT_EQ(map->GetRect(r)->base, 0);
    int s = map->AddRect(1, MakeVec3(0, 0, -90), MakeVec3(100, 100, -10));
    EXPECT_FLOAT_EQ(map->GetRect(s)->top, -90);
    EXPECT_FLOAT_EQ(map->GetRect(s)->base, -10);
    EXPECT_EQ(map->AddRect(2, MakeVec3(0, 0, 0), MakeVec3(1, 1, -1)), -1);  // not the current area
}

TEST_F(RoomMapFixture, EditsLeaveTheMapConsistent) {
    const int joins[] = {1, 2, 1, 1};
    BuildRow(joins, 5);
    ExpectConsistent();
    // Height split of room 0 at 104 above its floor (z -104, snaps to -100): the part below is the new
    // rectangle, from the cut down to the old floor.
    const uint32_t uids[] = {60, 3001, 3002, 3003, 3004, 3005};
    int low = map->SplitRect(Vec4{100, 100, -104, 0}, Room(0), 2, uids, 6);
    ASSERT_GE(low, 0);
    EXPECT_FLOAT_EQ(map->GetRect(low)->top, -100);
    EXPECT_FLOAT_EQ(map->GetRect(low)->base, 0);
    EXPECT_FLOAT_EQ(map->GetRect(Room(0))->base, -100);
    // Room 1's open side is cut at the same height (100 up from its bottom: -100 in z), so each half of room 0
    // has its own twin.
    ASSERT_GE(map->SplitEdgeAt(1, EdgeOf(1004), 1, -100, 3010), 0);
    map->RebuildEdges();
    ExpectConsistent();
    EXPECT_EQ(map->GetEdge(EdgeOf(3010))->neighbourRect, low);
    // A new edge on room 4 and a split of it.
    int e = AddSideEdge(Room(4), 1, 0, 0, 0, 0, false, 4000);
    ASSERT_GE(map->SplitEdgeAt(1, e, 0, 100, 4001), 0);
    map->RebuildEdges();
    ExpectConsistent();
    // Deleting room 2 of the row alone: edges of later rooms follow their rooms down.
    int victim = Room(2);
    uint32_t laterUid = map->GetRect(victim + 1)->uid;
    ASSERT_EQ(map->DeleteRectWithContents(victim, 0), 1);
    EXPECT_EQ(map->GetRect(victim)->uid, laterUid);
    for (int i = 0; i < map->GetEdgeCount(); ++i)
        if (map->GetEdge(i)->rectIndex < 0) {
            EXPECT_TRUE(map->GetEdge(i)->flags & 0x200);
        }
    ExpectConsistent();
}

TEST_F(RoomMapFixture, DeletingWithContentsClearsTheBoxAndNamedLists) {
    struct Case {
        uint32_t mode;
        int zoneEntries, setPoints;
    } cases[] = {{1, 2, 2}, {3, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        map->ClearContents();
        map->SelectAreaQuiet(1);
        const int joins[] = {1, 1};
        BuildRow(joins, 3);
        // A content item on room 1's maximum x goes; one just beyond stays.
        map->AddContent(Vec4{0, 1, 0, 0}, 0, 0, Vec4{400, 100, -50, 0}, Vec4{1, 0, 0, 0}, 0);
        map->AddContent(Vec4{0, 1, 0, 0}, 0, 0, Vec4{401, 100, -50, 0}, Vec4{1, 0, 0, 0}, 0);
        int contentBefore = map->GetContentCount();
        ZWZone zone = {};
        zone.uid = 77;
        zone.items.PushBack(2u);
        zone.items.PushBack(3u);
        map->m_zones[1].PushBack(zone);
        // A list set's second list: a point 100 up in room 1 goes (50 lower it is still inside), one 180 up stays;
        // the first list keeps its entries.
        ZWListSet set = {};
        for (float z : {-100.0f, -180.0f}) {
            ZWListSetEntry e = {};
            const float p[3] = {300.0f, 100.0f, z};
            std::memcpy(e.words + 1, p, sizeof p);
            set.entries[1].PushBack(e);
            set.entries[0].PushBack(e);
        }
        map->m_stateBlocks[1].PushBack(set);
        ASSERT_EQ(map->DeleteRectWithContents(Room(1), c.mode), 1);
        EXPECT_EQ(map->GetRectCount(), 2);
        EXPECT_EQ(map->GetContentCount(), contentBefore - 1);
        EXPECT_EQ(map->m_zones[1].At(0)->items.Count(), c.zoneEntries);
        EXPECT_EQ(map->m_stateBlocks[1].At(0)->entries[1].Count(), c.setPoints);
        EXPECT_EQ(map->m_stateBlocks[1].At(0)->entries[0].Count(), 2);
        ExpectConsistent();
        map->m_zones[1].At(0)->items.Free();
        map->m_zones[1].Clear();
        for (KLTArrayOf<ZWListSetEntry>& list : map->m_stateBlocks[1].At(0)->entries) list.Free();
        map->m_stateBlocks[1].Clear();
    }
}

// A split along x that cuts five edges: the cut-off parts take the list's fourth to sixth uids, then the sixth + 1 and
// + 2, and the running edge uid counter steps past those two. An edge moved to the new half that reaches its far
// corner gets length 0.
TEST_F(RoomMapFixture, StoredSplitCuttingFiveEdgesTakesTheListsUidsAndAdvancesTheCounter) {
    const int joins[] = {1};
    BuildRow(joins, 2);
    const int room = Room(0);
    for (int k = 0; k < 3; ++k) map->AddEdge(1, room, 1, 50.0f, 100.0f, 0, 0);
    const int tail = map->AddEdge(1, room, 3, 150.0f, 50.0f, 0, 0);
    map->GetEdge(tail)->uid = 3000;
    UidTableAdd(kUidEdge, 3000, tail);
    const uint32_t before = NextGeneratedEdgeUid();
    const uint32_t uids[] = {50, 2001, 2002, 2003, 2004, 2005};
    const int c = map->SplitRect(Vec4{140, 100, 0, 0}, room, 1, uids, 6);
    ASSERT_GE(c, 0);
    for (uint32_t uid = 2003; uid <= 2007; ++uid) EXPECT_GE(map->FindIndexByUid(kUidEdge, uid), 0) << uid;
    EXPECT_EQ(NextGeneratedEdgeUid(), before + 3);
    const ZWEdge* moved = map->GetEdge(map->FindIndexByUid(kUidEdge, 3000));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->rectIndex, c);
    EXPECT_FLOAT_EQ(moved->offset, 10.0f);
    EXPECT_FLOAT_EQ(moved->length, 0.0f);
}

TEST_F(RoomMapFixture, ComputedSplitRepointsPairEdges) {
    map->m_computedEdges = 1;
    int a = AddRoom(0, 0, 400, 200, 0, -200, 1);
    AddRoom(400, 0, 600, 200, 0, -200, 2);   // touches only the high-x half after the split
    AddRoom(0, 200, 400, 400, 0, -200, 3);   // touches both halves
    ZWAreaHeader* h = map->CurrentHeader();
    ZWRectPairEdge::Add(*map, 1, 2, 1, 5, 6, -1, 0);
    ZWRectPairEdge::Add(*map, 1, 3, 1, 7, 8, 0, 0);
    const uint32_t uids[] = {9, 500, 501, 502, 0, 0};
    int c = map->SplitRect(Vec4{200, 100, -100, 0}, a, 1, uids, 6);
    ASSERT_GE(c, 0);
    EXPECT_FLOAT_EQ(map->GetRect(a)->MaxX(), 200);
    EXPECT_FLOAT_EQ(map->GetRect(c)->MinX(), 200);
    ASSERT_EQ(h->pairEdges.Count(), 4);
    EXPECT_EQ(h->pairEdges.At(0)->uidA, 2u);  // (1, 2) became (9, 2), normalised
    EXPECT_EQ(h->pairEdges.At(0)->uidB, 9u);
    EXPECT_EQ(h->pairEdges.At(2)->uid, 501u);  // the copy for room 3 and the new half
    EXPECT_EQ(h->pairEdges.At(2)->uidA, 3u);
    EXPECT_EQ(h->pairEdges.At(2)->uidB, 9u);
    EXPECT_EQ(h->pairEdges.At(3)->uid, 500u);  // the pair of the two halves
    EXPECT_EQ(h->pairEdges.At(3)->value, -1);
    // The two halves stay one region through their open shared piece.
    EXPECT_EQ(map->GetRect(a)->region, map->GetRect(c)->region);
    map->m_computedEdges = 0;
}

TEST_F(RoomMapFixture, RegionBodiesForFreeLeavesAndPlacedContent) {
    const int joins[] = {2};
    BuildRow(joins, 2);
    ASSERT_EQ(map->m_edgeDescs.Count(), 1);
    ZWDoor* door = map->m_edgeDescs.At(0);
    door->leafCount = 3;
    door->heldMask = 0x2;
    int region = door->region;
    ASSERT_GE(region, 0);
    ZWAsset prop = {};
    prop.kind = 5;
    map->m_assetGroups[0].assets.PushBack(prop);
    int item = map->AddContent(Vec4{0, 1, 0, 0}, 0, 0, Vec4{100, 100, -10, 0}, Vec4{1, 0, 0, 0}, 0);
    map->GetRegion(region)->content.Clear();
    map->GetRegion(region)->content.PushBack(item);
    for (int c = 0; c < map->GetContentCount(); ++c)
        if (map->GetContent(c)->flags & 0x800) map->GetRegion(region)->content.PushBack(c);
    // The region's object-description list.
    CollectRegionBodies(*map, region);
    EXPECT_EQ(map->GetRegion(region)->objectDescs.Count(), 2 + 1);  // two free leaves, the placed item
    const int other = map->GetRectRegion(Room(1));
    CollectRegionBodies(*map, other);
    EXPECT_EQ(map->GetRegion(other)->objectDescs.Count(), 0);  // the door belongs to the other region
}

TEST_F(RoomMapFixture, PickingListsStopAtTenAndNameWalls) {
    const int joins[] = {1, 1, 1};
    BuildRow(joins, 4);
    int region = map->GetRectRegion(Room(0));
    ZWRayHitRequest req = {};
    req.start = MakeVec3(100, 100, -100), req.end = MakeVec3(100, 600, -100);
    req.region = region, req.regionFound = -1, req.radius = 50;
    ASSERT_EQ(map->PickRayHits(req), 1);
    ASSERT_GE(req.hitCount, 1u);
    EXPECT_EQ(req.hits[0].kind, 1u);
    EXPECT_EQ(map->GetEdge(req.hits[0].index)->side, 3);

    ZWRayHitRequest all = {};
    all.start = MakeVec3(20, 100, -100), all.end = MakeVec3(780, 100, -100);
    all.region = region, all.regionFound = -1;
    ASSERT_EQ(map->CollectRayHits(all), 1);
    EXPECT_LE(all.hitCount, 10u);
    all.region = -1;
    EXPECT_EQ(map->CollectRayHits(all), 0);
    all.region = region, all.start = MakeVec3(-500, -500, 0);
    EXPECT_EQ(map->PickRayHits(all), 0);
}

// The area's graph elements and sequences that name the deleted rectangle go with it (the sequence's uid entry too,
// the later ones moving down); those of the other rectangles stay.
TEST_F(RoomMapFixture, DeletingARectangleDeletesTheGraphElementsAndSequencesNamingIt) {
    const int joins[] = {1};
    BuildRow(joins, 2);
    const uint32_t gone = map->GetRect(Room(0))->uid, kept = map->GetRect(Room(1))->uid;
    const int area = map->GetCurrentArea();
    GSGraph* graph = GSMapAreaGraph(*map, area);
    ASSERT_NE(graph, nullptr);
    const struct {
        uint32_t uid, rect;
    } kElements[] = {{501, gone}, {502, kept}, {503, gone}};
    for (const auto& k : kElements) graph->At(GSAddElement(*graph, k.uid))->rectUid = k.rect;
    for (const auto& k : kElements) {
        auto* s = static_cast<ZWSequence*>(map->m_sequences[area].AddZeroed(1, sizeof(ZWSequence)));
        ASSERT_NE(s, nullptr);
        s->uid = k.uid + 100, s->valueA = k.rect;
        UidTableAdd(kUidSequence, s->uid, map->m_sequences[area].Count() - 1);
    }
    ASSERT_EQ(map->DeleteRectWithContents(Room(0), 1), 1);
    ASSERT_EQ(graph->Count(), 1);
    EXPECT_EQ(graph->At(0)->uid, 502u);
    EXPECT_EQ(map->FindIndexByUid(kUidGraphElement, 501), -1);
    ASSERT_EQ(map->m_sequences[area].Count(), 1);
    EXPECT_EQ(map->FindIndexByUid(kUidSequence, 602), 0);
    EXPECT_EQ(map->FindIndexByUid(kUidSequence, 601), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidSequence, 603), -1);
    GSDropAreaGraph(*map, area);
    map->m_sequences[area].Clear();
}
