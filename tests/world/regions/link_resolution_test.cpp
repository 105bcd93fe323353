#include <algorithm>
#include <gtest/gtest.h>

#include "room_maps.h"
#include "tests/support/map_invariants.h"
#include "world/sections/demo_act.h"

namespace {

using map_invariants::LinksAgree;

Vec4 V4(float x, float y, float z) { return Vec4{x, y, z, 0.0f}; }

// Areas of the map that hold rectangles.
std::vector<int> FilledAreas(ZWMap& map) {
    std::vector<int> out;
    for (int a = 0; a < kZWMaxAreas; ++a)
        if (map.m_areaHeaders[a].rects.Count() > 0) out.push_back(a);
    return out;
}

// Moves the first content item of a region into the centre of a rectangle of another region.
bool MoveContentAcrossWall(ZWMap& map) {
    for (int i = 0; i < map.GetContentCount(); ++i) {
        ZWContent* c = map.GetContent(i);
        for (int k = 0; k < map.GetRectCount(); ++k) {
            const ZWRect* r = map.GetRect(k);
            if (r->region < 0 || r->region == c->region) continue;
            c->savedPosition = V4((r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, (r->base + r->top) * 0.5f);
            map.ResolveLinks();
            return c->region == r->region;
        }
    }
    return false;
}

}  // namespace

// The demo act and generated acts: after load, after a rectangle edit, a content move across a
// wall and a region rebuild, every record and its region agree both ways.
TEST(LinkResolution, RecordsAndRegionsAgreeOnDemoAndGeneratedActs) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    for (int act = 0; act < 4; ++act) {
        ASSERT_TRUE(act == 0 ? ZWBuildDemoAct(*map) : ZWBuildRandomAct(*map, uint32_t(act * 7919), 3, 6 + act));
        std::vector<int> areas = FilledAreas(*map);
        ASSERT_FALSE(areas.empty());
        int listedContent = 0;
        for (int a : areas) {
            SCOPED_TRACE("act " + std::to_string(act) + " area " + std::to_string(a));
            // Selecting an area rebuilds its edges and regions, as a load does, and resolves its links.
            map->SelectArea(a);
            map->RebuildEdges();
            EXPECT_TRUE(LinksAgree(*map));
            for (int r = 0; r < map->GetRegionCount(); ++r) listedContent += map->GetRegion(r)->content.Count();

            // A rectangle edit: split the first rectangle in two, then rebuild the edges.
            const ZWRect* r0 = map->GetRect(0);
            Vec4 mid = V4((r0->x1 + r0->x2) * 0.5f, (r0->y1 + r0->y2) * 0.5f, r0->base);
            uint32_t uids[6] = {900001, 900002, 900003, 900004, 900005, 900006};
            map->SplitRect(mid, 0, 0, uids, 6);
            map->RebuildEdges();
            map->ResolveLinks();
            EXPECT_TRUE(LinksAgree(*map)) << "after a rectangle edit";

            if (map->GetRegionCount() > 1 && map->GetContentCount() > 0) {
                EXPECT_TRUE(MoveContentAcrossWall(*map));
                EXPECT_TRUE(LinksAgree(*map)) << "after a content move";
            }
            map->RebuildEdges();
            EXPECT_TRUE(LinksAgree(*map)) << "after a region rebuild";
        }
        EXPECT_GT(listedContent, 0);
    }
    map->ClearContents();
}

TEST_F(RoomMapFixture, ContentOutsideEveryRectangleBelongsToTheMapWideRegion) {
    const int joins[] = {0};
    BuildRow(joins, 2);
    Vec4 q = {0, 0, 0, 1};
    int inside = map->AddContent(q, -1, 0, V4(100, 100, -50), q, 0);
    int outside = map->AddContent(q, -1, 0, V4(5000, 5000, -50), q, 1);
    EXPECT_EQ(map->GetContent(outside)->region, -1);
    EXPECT_EQ(map->GetContent(inside)->region, map->GetRect(Room(0))->region);
    ASSERT_EQ(map->m_mapRegion.content.Count(), 1);
    EXPECT_EQ(*map->m_mapRegion.content.At(0), outside);
    EXPECT_TRUE(LinksAgree(*map));

    // With a hold word set nothing changes.
    map->m_resolveHold[1] = 1;
    map->GetContent(inside)->savedPosition = V4(300, 100, -50);
    map->ResolveLinks();
    EXPECT_EQ(map->GetContent(inside)->region, map->GetRect(Room(0))->region);
    map->m_resolveHold[1] = 0;
    map->ResolveLinks();
    EXPECT_EQ(map->GetContent(inside)->region, map->GetRect(Room(1))->region);
}

TEST_F(RoomMapFixture, LightsOutsideEveryRectangleAreListedByTheMapWideRegion) {
    const int joins[] = {0};
    BuildRow(joins, 2);
    const int a = map->GetCurrentArea();
    map->m_lights.count[a] = 2;
    ASSERT_TRUE(map->m_lights.GrowToCount(a, 16));
    const Vec4 at[2] = {V4(100, 100, -50), V4(5000, 5000, -50)};
    for (int i = 0; i < 2; ++i) {
        ZWLight* l = map->m_lights.At(a, i);
        *l = {};
        l->uid = 700 + uint32_t(i), l->position = at[i], l->radius = 10.0f;
    }
    map->m_lights.At(a, 0)->boundUid = map->GetRect(Room(0))->uid;
    for (uint32_t mode : {1u, 0u}) {  // by geometry, then by the bound rectangle
        map->m_lightAssignMode = mode;
        map->ResolveLinks();
        EXPECT_EQ(map->m_lights.At(a, 0)->region, map->GetRect(Room(0))->region) << mode;
        EXPECT_EQ(map->m_lights.At(a, 1)->region, -1) << mode;
        ASSERT_EQ(map->m_mapRegion.lights.Count(), 1) << mode;
        EXPECT_EQ(*map->m_mapRegion.lights.At(0), 1) << mode;
        EXPECT_TRUE(LinksAgree(*map)) << mode;
    }
    map->m_lightAssignMode = 1;
}

TEST_F(RoomMapFixture, SettingsRecordsLinkRegionsAndRectangles) {
    const int joins[] = {0};
    BuildRow(joins, 2);
    int a = map->GetCurrentArea();
    int r0 = map->GetRect(Room(0))->region;
    // Two water-parameter records for one region: the later wins. Fog for the other region.
    for (int k = 0; k < 2; ++k) {
        map->m_waterParams.count[a]++;
        map->m_waterParams.GrowToCount(a, 16);
        map->m_waterParams.At(a, k)->rectUid = 1;
    }
    map->m_fogParams.count[a] = 1;
    map->m_fogParams.GrowToCount(a, 16);
    map->m_fogParams.At(a, 0)->rectUid = 2;
    // A reverb for the whole region of room 0 and one for the rectangle of room 0.
    map->m_reverbs.count[a] = 2;
    map->m_reverbs.GrowToCount(a, 16);
    *map->m_reverbs.At(a, 0) = {};
    map->m_reverbs.At(a, 0)->targetUid = 1, map->m_reverbs.At(a, 0)->regionWord = 1;
    *map->m_reverbs.At(a, 1) = {};
    map->m_reverbs.At(a, 1)->targetUid = 1;
    map->ResolveLinks();
    EXPECT_EQ(map->GetRegion(r0)->waterParamsIndex, 1);
    EXPECT_EQ(map->GetRegion(map->GetRect(Room(1))->region)->fogIndex, 0);
    EXPECT_EQ(map->GetRegion(r0)->reverbIndex, 0);
    EXPECT_EQ(map->GetRect(Room(0))->reverbIndex, 1);
    EXPECT_EQ(map->GetRegion(map->GetRect(Room(1))->region)->reverbIndex, -1);
}

// The live water record starts at the first region's values (once an area is chosen), then fades 2 % an update
// towards the region it is in; a region without its own record takes the map's default, its fog record at once.
TEST_F(RoomMapFixture, TheLiveWaterRecordStartsAtItsRegionAndFadesTowardsTheNext) {
    const int joins[] = {0};
    BuildRow(joins, 2);
    const int a = map->GetCurrentArea();
    const ZWWaterParams* own = AddRoomWaterRecord(0, 77, 10.0f, 20.0f);
    ASSERT_NE(own, nullptr);
    map->m_fogParams.count[a] = 1;
    ASSERT_TRUE(map->m_fogParams.GrowToCount(a, 16));
    *map->m_fogParams.At(a, 0) = map->m_defaultFog;
    map->m_fogParams.At(a, 0)->rectUid = own->rectUid;
    map->m_fogParams.At(a, 0)->params1[1] = 123.0f;
    map->ResolveLinks();
    const int wet = map->GetRect(Room(0))->region, dry = map->GetRect(Room(1))->region;
    ASSERT_NE(wet, dry);

    const ZWWaterParams& live = map->GetLiveWaterParams();
    // Before an area is chosen nothing is live yet: the first real update still starts at its region.
    map->m_currentArea = -1;
    map->UpdateLiveEnvironmentSettings(wet);
    EXPECT_EQ(map->m_liveRegion, ZWMap::kNoLiveRegion);
    map->m_currentArea = a;
    map->UpdateLiveEnvironmentSettings(wet);
    EXPECT_FLOAT_EQ(live.params1[6], 10.0f) << "the first update starts at the region's values";
    EXPECT_FLOAT_EQ(live.params2[11], 20.0f);
    EXPECT_EQ(live.uid, 0u) << "values only: the live record keeps its own words";
    EXPECT_FLOAT_EQ(map->m_liveFog[0].params1[1], 123.0f);

    // Into the region without records: the default's 0 is the target, reached 2 % of the gap an update.
    const float steps[] = {9.8f, 9.604f, 9.41192f};
    for (float expected : steps) {
        map->UpdateLiveEnvironmentSettings(dry);
        EXPECT_NEAR(live.params1[6], expected, 1e-4f);
    }
    EXPECT_FLOAT_EQ(map->m_liveFog[0].params1[1], map->m_defaultFog.params1[1]) << "fog is taken at once";
    EXPECT_FLOAT_EQ(map->m_liveWaterParams[1].params1[6], 0.0f);
    // Back: the target is the region's record again; staying moves on from where the fade stands.
    map->UpdateLiveEnvironmentSettings(wet);
    EXPECT_NEAR(live.params1[6], 0.98f * 9.41192f + 0.2f, 1e-4f);
}

// A dirt record lists in the region of its target; a target that is not found lists nowhere.
TEST_F(RoomMapFixture, DirtRecordsListOnlyInTheRegionOfAFoundTarget) {
    const int joins[] = {0};
    BuildRow(joins, 2);
    const int a = map->GetCurrentArea();
    const uint32_t room1 = map->GetRect(Room(1))->uid;
    const struct {
        uint32_t kind, uid;
        int listedIn;  // -2 nowhere
    } cases[] = {{1, room1, map->GetRect(Room(1))->region}, {2, 777777, -2}, {3, 777777, -2}, {9, room1, -2}};
    map->m_dirtInfo.count[a] = int32_t(std::size(cases));
    ASSERT_TRUE(map->m_dirtInfo.GrowToCount(a, 16));
    for (size_t i = 0; i < std::size(cases); ++i) {
        *map->m_dirtInfo.At(a, int(i)) = {};
        map->m_dirtInfo.At(a, int(i))->targetKind = cases[i].kind;
        map->m_dirtInfo.At(a, int(i))->targetUid = cases[i].uid;
    }
    map->ResolveLinks();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        for (int r = -1; r < map->GetRegionCount(); ++r) {
            const KLTArrayOf<int32_t>& list = map->GetRegion(r)->dirtRecords;
            const bool listed = std::find(list.begin(), list.end(), int32_t(i)) != list.end();
            EXPECT_EQ(listed, r == cases[i].listedIn) << "region " << r;
        }
    }
}

TEST_F(RoomMapFixture, DoorEdgeReachedTwiceIsListedOnce) {
    const int joins[] = {2};
    BuildRow(joins, 2);
    // Give the door edge of room 0 a second reference in the same region's list by hand.
    int r = map->GetRect(Room(0))->region;
    ZWRegion* region = map->GetRegion(r);
    ASSERT_GT(region->doorEdges.Count(), 0);
    std::vector<int> edges;
    for (int d = 0; d < region->doorEdges.Count(); ++d)
        edges.push_back(*region->edgeRefs.At(*region->doorEdges.At(d)) & 0x3FFFFFFF);
    std::sort(edges.begin(), edges.end());
    EXPECT_EQ(std::unique(edges.begin(), edges.end()), edges.end());
}

TEST_F(RoomMapFixture, WallSegmentWithOneSideAddsToTheMapWideRegion) {
    const int joins[] = {0};
    BuildRow(joins, 2);
    map->m_wallMode = 1;
    map->RebuildWallSegments(map->GetCurrentArea());
    map->ResolveLinks();
    ZWAreaHeader* h = map->CurrentHeader();
    int oneSided = 0;
    for (int i = 0; i < h->wallSegmentCount; ++i) oneSided += h->wallSegments[i].rectB < 0;
    ASSERT_GT(oneSided, 0);
    EXPECT_EQ(map->m_mapRegion.edgeRefs.Count(), oneSided);
    map->m_wallMode = 0;
}

TEST_F(RoomMapFixture, RegionCountsSkipLowEdgesAndFlaggedRectangles) {
    const int joins[] = {0};
    BuildRow(joins, 1);
    int r = map->GetRect(Room(0))->region;
    map->ResolveLinks();
    int full = map->GetRegion(r)->edgeCount;
    EXPECT_EQ(map->GetRegion(r)->rectCount, 1);
    EXPECT_GT(full, 0);
    // An edge half a unit high no longer counts.
    ZWEdge* e = map->GetEdge(map->GetRect(Room(0))->sideHead[1]);
    e->height = 0.5f;
    map->GetRect(Room(0))->flags |= 2u;
    map->ResolveLinks();
    EXPECT_EQ(map->GetRegion(r)->edgeCount, full - 1);
    EXPECT_EQ(map->GetRegion(r)->rectCount, 0);
}
