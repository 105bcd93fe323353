#include <cmath>
#include <vector>

#include "room_maps.h"
#include "world/regions/region_walk.h"
#include "world/spatial/map_ray.h"

TEST_F(RoomMapFixture, SharedSidesGetMatchingTwinsAndDoors) {
    const int joins[] = {1, 2, 0, 1};
    BuildRow(joins, 5);
    for (int i = 0; i < map->GetEdgeCount(); ++i) {
        const ZWEdge* e = map->GetEdge(i);
        if (e->pairedEdge < 0) continue;
        const ZWEdge* t = map->GetEdge(e->pairedEdge);
        EXPECT_EQ(t->pairedEdge, i);
        EXPECT_EQ(t->side, e->side ^ 2);
        EXPECT_EQ(e->neighbourRect, t->rectIndex);
    }
    EXPECT_EQ(map->m_edgeDescs.Count(), 1);
    int generated = 0;
    for (int c = 0; c < map->GetContentCount(); ++c) generated += (map->GetContent(c)->flags & 0x808) == 0x808;
    EXPECT_EQ(generated, 6);
    // Open edges and the door join rooms 0-2 and 3-4; the wall keeps them apart.
    EXPECT_EQ(map->GetRect(Room(0))->region, map->GetRect(Room(1))->region);
    EXPECT_NE(map->GetRect(Room(2))->region, map->GetRect(Room(3))->region);
    map->RebuildEdges();
    int again = 0;
    for (int c = 0; c < map->GetContentCount(); ++c) again += (map->GetContent(c)->flags & 0x808) == 0x808;
    EXPECT_EQ(again, 6);
}

TEST_F(RoomMapFixture, RectangleOrderDoesNotChangeTwins) {
    const int joins[] = {1, 1, 2};
    auto twins = [&](bool reverse) {
        map->ClearContents();
        map->SelectAreaQuiet(1);
        BuildRow(joins, 4, reverse);
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (int i = 0; i < map->GetEdgeCount(); ++i)
            out.push_back({map->GetEdge(i)->uid,
                           map->GetEdge(i)->pairedEdge < 0 ? 0 : map->GetEdge(map->GetEdge(i)->pairedEdge)->uid});
        return out;
    };
    EXPECT_EQ(twins(false), twins(true));
}

TEST_F(RoomMapFixture, StackedRoomsLinkThroughOpenTop) {
    AddRect(0, 0, 200, 200, 0, -200, 1);
    AddRect(0, 0, 200, 200, -200, -400, 2);
    AddRect(400, 0, 600, 200, 0, -200, 3);
    map->GetRect(0)->assetRef[0] = -1;
    map->GetRect(2)->assetRef[0] = -1;
    map->RebuildEdges();
    EXPECT_EQ(map->GetRect(0)->above, 1);
    EXPECT_EQ(map->GetRect(1)->below, 0);
    EXPECT_EQ(map->GetRect(1)->assetRef[1], -1);
    EXPECT_EQ(map->GetRect(2)->assetRef[0], 0);  // nothing above: closed

    ZWMapRay ray = {MakeVec3(100, 100, -100), MakeVec3(100, 100, -500), kZWRayWallsReport};
    ZWMapRayHit hit;
    float t = map->CastRay(ray, hit);
    EXPECT_EQ(hit.kind, 1u);
    EXPECT_EQ(hit.index, 1);
    EXPECT_NEAR(t, (390.0f - 100.0f) / 400.0f, 1e-4f);
}

TEST_F(RoomMapFixture, RayCastsMatchCorridorReference) {
    const int joins[] = {1, 1, 1};
    BuildRow(joins, 4);
    uint32_t seed = 7;
    auto rnd = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1 << 24);
    };
    for (int n = 0; n < 300; ++n) {
        Vec3 s = MakeVec3(rnd(20, 780), rnd(20, 180), -rnd(20, 180));
        // Ends kept between floor and ceiling: near a top the wall quads reach 10 units above the
        // thick top plane, and the walk tests walls first.
        Vec3 e = n % 3 ? MakeVec3(rnd(-400, 1200), rnd(-400, 600), -rnd(20, 180)) : MakeVec3(s.x, s.y, -rnd(-400, 600));
        // Reference: exit of the corridor box (floor at 0, ceiling at -200) shrunk by the 10-unit wall thickness.
        float lo[3] = {10, 10, -190}, hi[3] = {790, 190, -10}, sv[3] = {s.x, s.y, s.z}, ev[3] = {e.x, e.y, e.z};
        float best = 1.0f;
        int axis = -1;
        for (int a = 0; a < 3; ++a) {
            float d = ev[a] - sv[a];
            if (d == 0.0f) continue;
            float t = ((d > 0 ? hi[a] : lo[a]) - sv[a]) / d;
            if (t >= 0 && t < best) best = t, axis = a;
        }
        // Side walls are pulled 10 units in at their ends, so the joints between rooms leave gaps.
        if (axis == 1) {
            float x = sv[0] + (ev[0] - sv[0]) * best, along = std::fmod(x, 200.0f);
            if (along < 12.0f || along > 188.0f) continue;
        }
        ZWMapRay ray = {s, e, kZWRayWallsReport};
        ZWMapRayHit hit;
        float t = map->CastRay(ray, hit);
        ASSERT_NEAR(t, best, 1e-3f) << n << " axis " << axis << " kind " << hit.kind << " idx " << hit.index << " s " << s.x << "," << s.y << "," << s.z << " e " << e.x << "," << e.y << "," << e.z;
        uint32_t kind = axis < 0 ? 0u : axis < 2 ? 3u : (ev[2] > sv[2] ? 2u : 1u);  // down onto the floor: 2
        ASSERT_EQ(hit.kind, kind) << n;
    }
}

// 20 from the min-x wall of a 200 x 200 room, half way up: that wall's ray weighs 0.9 and the max-x wall's 0.2, the
// floor's and the ceiling's cancel, as do the y walls'.
TEST_F(RoomMapFixture, TheOpenDirectionPointsIntoTheNearSurfaces) {
    const int joins[] = {0};
    BuildRow(joins, 1);
    const Vec3 n = FindOpenDirection(*map, MakeVec3(30, 100, -100), 200.0f);
    EXPECT_LT(n.x, -0.99f);
    EXPECT_NEAR(n.y, 0.0f, 1e-4f);
    EXPECT_NEAR(Vec3Length(n), 1.0f, 1e-4f);
    // Out of every rectangle no ray is blocked.
    const Vec3 none = FindOpenDirection(*map, MakeVec3(-5000, -5000, -100), 200.0f);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.z, 1.0f);
}

// Rays that start within a surface's thickness, as a device stuck on a wall or lying on a floor does (2 units off
// the wall of rooms 0 and 1 at x 200, or off the floor at 0), of two rooms joined by a wall: leaving through the wall
// or the floor they meet it at its own line; going away from the wall they pass it and meet what lies beyond.
TEST_F(RoomMapFixture, ARayFromWithinASurfacesThicknessMeetsItOnlyGoingThroughIt) {
    const int joins[] = {0};
    BuildRow(joins, 2);
    const struct {
        const char* what;
        Vec3 start, end;
        uint32_t kind;
        float t;
    } cases[] = {
        {"2 off the wall, through it", MakeVec3(198, 100, -100), MakeVec3(298, 100, -100), 3, 0.02f},
        {"on its other face, through it", MakeVec3(202, 100, -100), MakeVec3(102, 100, -100), 3, 0.02f},
        {"2 off the wall, away from it", MakeVec3(198, 100, -100), MakeVec3(98, 100, -100), 0, 1.0f},
        {"2 off the wall, away to the far wall", MakeVec3(198, 100, -100), MakeVec3(-2, 100, -100), 3, 188.0f / 200.0f},
        {"2 off the floor, through it", MakeVec3(100, 100, -2), MakeVec3(100, 100, 98), 2, 0.02f},
        {"2 under the ceiling, through it", MakeVec3(100, 100, -198), MakeVec3(100, 100, -298), 1, 0.02f},
        {"20 off the wall, through it", MakeVec3(180, 100, -100), MakeVec3(280, 100, -100), 3, 0.1f},
    };
    for (const auto& c : cases) {
        ZWMapRay ray = {c.start, c.end, kZWRayWallsReport};
        ZWMapRayHit hit;
        const float t = map->CastRay(ray, hit);
        EXPECT_EQ(hit.kind, c.kind) << c.what;
        EXPECT_NEAR(t, c.t, 1e-4f) << c.what;
    }
    // The open direction of a point 2 off the wall points into it.
    const Vec3 n = FindOpenDirection(*map, MakeVec3(198, 100, -100), 100.0f);
    EXPECT_GT(n.x, 0.99f);
}

TEST_F(RoomMapFixture, DoorsStopRaysOnlyWhenAsked) {
    const int joins[] = {2};
    BuildRow(joins, 2);
    ZWMapRay ray = {MakeVec3(100, 100, -50), MakeVec3(300, 100, -50), kZWRayWallsReport};
    ZWMapRayHit hit;
    EXPECT_FLOAT_EQ(map->CastRay(ray, hit), 1.0f);
    EXPECT_EQ(hit.kind, 0u);
    ray.flags |= kZWRayDoorsBlock;
    map->CastRay(ray, hit);
    EXPECT_EQ(hit.kind, 4u);
    ray.start = MakeVec3(100, 20, -50), ray.end = MakeVec3(300, 20, -50);  // beside the door leaf
    map->CastRay(ray, hit);
    EXPECT_EQ(hit.kind, 3u);
}

TEST_F(RoomMapFixture, WalksAndRoutesFollowUsableDoors) {
    const int joins[] = {2, 2, 0, 2};
    BuildRow(joins, 5);
    auto region = [&](int k) { return map->GetRect(Room(k))->region; };
    for (int d = 0; d < map->m_edgeDescs.Count(); ++d) map->m_edgeDescs.At(d)->flags |= 0x20;
    ZWRegionWalkRequest req = {};
    req.seeds[0] = {region(0), 0, 1, 0, 0};
    req.seedCount = 1;
    req.maxDepth = 10;
    ZWRegionWalkList list = {};
    GatherConnectedRegions(*map, req, list);
    EXPECT_EQ(list.count, 3u);  // rooms 0..2; the wall cuts off 3 and 4

    KLTArrayOf<int32_t> route = {};
    ZWRegionRouteQuery q = {region(0), region(2), &route, 0, nullptr, 0, 3};
    ASSERT_EQ(FindRegionRoute(*map, q, -1, -1), 1);
    ASSERT_EQ(route.Count(), 3);
    EXPECT_EQ(*route.At(1), region(1));
    q.toRegion = region(4);
    EXPECT_EQ(FindRegionRoute(*map, q, -1, -1), 0);  // dead end behind the wall
    q.toRegion = region(2);
    map->GetEdgeDesc(map->GetEdge(map->m_edgeDescs.At(1)->edge))->flags |= kZWDoorRefused;
    EXPECT_EQ(FindRegionRoute(*map, q, -1, -1), 0);  // closed for the player
    q.mode = 2;
    EXPECT_EQ(FindRegionRoute(*map, q, -1, -1), 1);
    route.Free();
}

TEST_F(RoomMapFixture, DepthZeroRouteTriesEveryDoor) {
    const int joins[] = {2, 2};
    BuildRow(joins, 3);
    // Room 1 has doors to rooms 0 and 2; the door to 0 comes first in its list.
    auto region = [&](int k) { return map->GetRect(Room(k))->region; };
    for (int d = 0; d < map->m_edgeDescs.Count(); ++d) {
        map->m_edgeDescs.At(d)->kind = 2;
        map->m_edgeDescs.At(d)->flags &= ~kZWDoorNoSecondParam;
    }
    KLTArrayOf<int32_t> route = {};
    ZWRegionRouteQuery q = {region(1), region(2), &route, 0, nullptr, 0, 0};
    EXPECT_EQ(FindRegionRoute(*map, q, -1, -1), 1);
    route.Free();
}

TEST_F(RoomMapFixture, SplitKeepsHalvesJoined) {
    const int joins[] = {1};
    BuildRow(joins, 2);
    const uint32_t uids[] = {50, 2001, 2002, 2003, 2004, 2005};
    int c = map->SplitRect(Vec4{137, 100, 0, 0}, Room(0), 1, uids, 6);
    ASSERT_GE(c, 0);
    EXPECT_FLOAT_EQ(map->GetRect(c)->MinX(), 140.0f);  // grid step 10: 137 snaps to 140
    EXPECT_EQ(map->GetRect(Room(0))->region, map->GetRect(c)->region);
    for (int i = 0; i < map->GetEdgeCount(); ++i) {
        const ZWEdge* e = map->GetEdge(i);
        if (e->pairedEdge >= 0) {
            EXPECT_EQ(map->GetEdge(e->pairedEdge)->pairedEdge, i);
        }
    }
    ZWMapRay ray = {MakeVec3(100, 100, -100), MakeVec3(700, 100, -100), kZWRayWallsReport};
    ZWMapRayHit hit;
    EXPECT_NEAR(map->CastRay(ray, hit), (390.0f - 100.0f) / 600.0f, 1e-4f);
    ASSERT_TRUE(map->DeleteRectWithContents(c, 0));
    EXPECT_EQ(map->GetRectCount(), 2);
}

TEST_F(RoomMapFixture, GridFallsBackToScanBeyond255RectanglesInACell) {
    for (int i = 0; i < 300; ++i) AddRect(0, 0, 100.0f + float(i) * 0.1f, 100, 0, -100, uint32_t(i + 1));
    map->ClearRectGrid();
    map->BuildRectGrid();
    EXPECT_EQ(map->FindGridRectAtPoint(MakeVec3(50, 50, -50)), 0);
    EXPECT_EQ(map->FindGridRectAtPoint(MakeVec3(129.85f, 50, -50)), 299);
}

TEST_F(RoomMapFixture, SavingRecomputesTheWallBorderFlags) {
    const int joins[] = {1};
    BuildRow(joins, 2);
    map->GetRect(Room(0))->flags |= 0x10;  // stale mark: no content stands in front of it
    map->GetEdge(EdgeOf(1000))->flags |= 0x100000;  // stale join
    std::vector<uint8_t> block(map->GetMapDataSize(0));
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(size_t(map->WriteMapData(block.data(), uint32_t(block.size()))), block.size());
    for (int r = 0; r < map->GetRectCount(); ++r) {
        EXPECT_EQ(map->GetRect(r)->flags & 0xFF10u, 0xFF00u) << r;  // no unpaired neighbour: all exposed
    }
    // Full sides from base to top join at bottom and top at once.
    for (int i = 0; i < map->GetEdgeCount(); ++i) EXPECT_EQ(map->GetEdge(i)->flags & 0xC00000u, 0xC00000u) << i;
    // The far wall of the first room meets walls at both corners, which close it: no end joined.
    EXPECT_EQ(map->GetEdge(EdgeOf(1000))->flags & 0x300000u, 0u);
    // Its side along y ends at the open side, which does not close: that end is joined.
    EXPECT_EQ(map->GetEdge(EdgeOf(1001))->flags & 0x300000u, 0x200000u);

    // A raised piece of wall joins the piece stacked directly below it, and the piece after it.
    map->ClearContents();
    map->SelectAreaQuiet(1);
    int room = AddRoom(0, 0, 200, 200, 0, 200, 9);
    int low = AddSideEdge(room, 0, 0, 100, 0, 50, false, 1);
    int high = AddSideEdge(room, 0, 0, 100, 50, 100, false, 2);
    int next = AddSideEdge(room, 0, 100, 0, 50, 100, false, 3);
    map->RebuildEdges();
    map->UpdateRectSideFlags();
    const uint32_t h = map->GetEdge(EdgeOf(2))->flags & 0xF00000u;
    EXPECT_EQ(h & 0x400000u, 0x400000u);  // bottom: the low piece
    EXPECT_EQ(h & 0x800000u, 0u);          // top: nothing stacked above
    EXPECT_EQ(h & 0x200000u, 0x200000u);  // end: the next piece starts there
    EXPECT_EQ(map->GetEdge(EdgeOf(3))->flags & 0x100000u, 0x100000u);
    EXPECT_EQ(map->GetEdge(EdgeOf(1))->flags & 0x400000u, 0x400000u);  // at the base
    (void)low, (void)high, (void)next;
}
