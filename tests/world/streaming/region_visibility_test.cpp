#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "act_grid.h"
#include "world/map.h"
#include "world/streaming/light_runtime.h"
#include "world/streaming/region_visibility.h"

namespace {

class VisibilityGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        map->SelectArea(0);
    }
    void TearDown() override {
        map->ClearContents();
        ClearLightRuntime();
    }

    void Build(int nx, int ny, const std::set<int>& walls = {}) {
        grid = BuildActGrid(*map, nx, ny, [&](int ix, int iy, int side) {
            return walls.count((iy * nx + ix) * 4 + side) != 0;
        });
        edgeOf.assign(size_t(nx * ny * 4), -1);
        for (int e = 0; e < map->GetEdgeCount(); ++e) {
            const ZWEdge* edge = map->GetEdge(e);
            const ZWRect* r = map->GetRect(edge->rectIndex);
            if (!r) continue;
            edgeOf[size_t((r->uid - 1) * 4 + uint32_t(edge->side))] = e;
        }
    }
    int Region(int ix, int iy) {
        return map->GetRect(map->FindIndexByUid(kUidRect, ActGrid::RectUid(grid.RoomIndex(ix, iy))))->region;
    }
    ZWDoor* DoorOf(int ix, int iy, int side) {
        const ZWEdge* e = map->GetEdge(edgeOf[size_t(grid.RoomIndex(ix, iy) * 4 + side)]);
        return e ? map->GetEdgeDesc(e) : nullptr;
    }

    // Follows one ray from room to room; a room boundary is crossed only inside the opening of a door that is
    // not shut.
    void TraceRay(const Vec3& eye, const Vec3& d, std::set<int>& seen) {
        float s = grid.size;
        int ix = int(std::floor(eye.x / s)), iy = int(std::floor(eye.y / s));
        Vec3 p = eye;
        for (int guard = 0; guard < 64; ++guard) {
            seen.insert(Region(ix, iy));
            float tx = d.x > 0 ? ((ix + 1) * s - p.x) / d.x : d.x < 0 ? (ix * s - p.x) / d.x : 1e30f;
            float ty = d.y > 0 ? ((iy + 1) * s - p.y) / d.y : d.y < 0 ? (iy * s - p.y) / d.y : 1e30f;
            float tz = d.z > 0 ? (0.0f - p.z) / d.z : d.z < 0 ? (-s - p.z) / d.z : 1e30f;  // floor 0, ceiling -s
            float t = std::min(tx, std::min(ty, tz));
            if (t == tz) return;
            Vec3 q = MakeVec3(p.x + d.x * t, p.y + d.y * t, p.z + d.z * t);
            int side = t == tx ? (d.x > 0 ? 2 : 0) : (d.y > 0 ? 3 : 1);
            int e = edgeOf[size_t(grid.RoomIndex(ix, iy) * 4 + side)];
            const ZWEdge* edge = map->GetEdge(e);
            if (!edge || edge->assetRef == -1) return;
            const ZWDoor* door = map->GetEdgeDesc(edge);
            if (door && door->IsShut()) return;
            Vec3 c[4];
            map->GetEdgeAssetPlacement(e, c);
            float lo = side & 1 ? std::min(c[0].x, c[1].x) : std::min(c[0].y, c[1].y);
            float hi = side & 1 ? std::max(c[0].x, c[1].x) : std::max(c[0].y, c[1].y);
            float along = side & 1 ? q.x : q.y;
            if (along < lo || along > hi || q.z > c[2].z || q.z < c[0].z) return;
            ix += side == 2 ? 1 : side == 0 ? -1 : 0;
            iy += side == 3 ? 1 : side == 1 ? -1 : 0;
            if (ix < 0 || iy < 0 || ix >= grid.nx || iy >= grid.ny) return;
            p = q;
        }
    }

    std::set<int> BruteForce(const Vec3& eye, const Vec3& forward, float hw, float hh) {
        Vec3 f = Vec3Normalise(forward);
        Vec3 side = Vec3Normalise(Vec3Cross(f, MakeVec3(0, 0, -1)));
        Vec3 up = Vec3Cross(side, f);
        std::set<int> seen;
        const int n = 500, m = 200;
        for (int a = 0; a <= n; ++a)
            for (int b = 0; b <= m; ++b) {
                float x = std::tan(hw) * (2.0f * float(a) / n - 1.0f), y = std::tan(hh) * (2.0f * float(b) / m - 1.0f);
                TraceRay(eye, Vec3Add(f, Vec3Add(Vec3Scale(side, x), Vec3Scale(up, y))), seen);
            }
        return seen;
    }

    std::set<int> Portals(const Vec3& eye, const Vec3& forward, float hw, float hh, VisibilitySet& set,
                          uint32_t flags = kVisRegionWalk | kVisRegions) {
        VisibilityQuery q = {};
        BuildViewVolume(eye, forward, MakeVec3(0, 0, -1), hw, hh, q.volume);
        q.eye = {eye.x, eye.y, eye.z, 1.0f};
        q.flags = flags;
        set.Clear();
        RunVisibilityQuery(walker, q, set);
        return std::set<int>(set.regions, set.regions + set.regionCount);
    }

    std::unique_ptr<ZWMap> map;
    ActGrid grid;
    std::vector<int> edgeOf;
    VisibilityWalker walker = {nullptr, 1};
};

TEST_F(VisibilityGridTest, PortalWalkMatchesRaysThroughOpenAndShutDoors) {
    Build(5, 4, {(1 * 5 + 2) * 4 + 2});  // a wall between rooms (2,1) and (3,1)
    walker.map = map.get();
    // Two doors shut: between (1,0)-(2,0) and between (0,2)-(0,3).
    for (ZWDoor* d : {DoorOf(1, 0, 2), DoorOf(0, 2, 3)}) {
        ASSERT_NE(d, nullptr);
        d->flags |= kZWDoorShut;
    }
    struct Case {
        Vec3 eye, forward;
        float hw, hh;
    };
    const Case cases[] = {
        {MakeVec3(60, 100, -100), MakeVec3(1, 0, 0), 0.6f, 0.5f},
        {MakeVec3(60, 90, -70), MakeVec3(1, 0.12f, 0), 0.9f, 0.6f},
        {MakeVec3(130, 330, -90), MakeVec3(1, 0, 0), 0.7f, 0.5f},
        {MakeVec3(110, 120, -80), MakeVec3(0, 1, 0), 0.7f, 0.6f},
        {MakeVec3(530, 90, -100), MakeVec3(-1, 0.05f, 0), 0.8f, 0.5f},
        {MakeVec3(420, 720, -100), MakeVec3(0.1f, -1, 0), 0.6f, 0.6f},
        {MakeVec3(710, 310, -110), MakeVec3(-1, -0.2f, 0), 1.0f, 0.6f},
        {MakeVec3(300, 300, -100), MakeVec3(1, 1, 0), 0.5f, 0.4f},
    };
    size_t total = 0;
    for (const Case& c : cases) {
        VisibilitySet set;
        std::set<int> portals = Portals(c.eye, c.forward, c.hw, c.hh, set);
        std::set<int> rays = BruteForce(c.eye, c.forward, c.hw, c.hh);
        EXPECT_EQ(portals, rays) << "eye " << c.eye.x << "," << c.eye.y;
        total += portals.size();
        EXPECT_EQ(set.regionCount, int(portals.size()));
    }
    EXPECT_GE(total, 24u);  // the table sees through several doors, not only its own rooms
    // With the regions' bounds trees built the cell walk finds the same regions (one cell per room here).
    for (int r = 0; r < map->GetRegionCount(); ++r) map->BuildRegionBoundsTree(r);
    for (const Case& c : cases) {
        VisibilitySet set;
        EXPECT_EQ(Portals(c.eye, c.forward, c.hw, c.hh, set, kVisRegions), BruteForce(c.eye, c.forward, c.hw, c.hh))
            << "cells, eye " << c.eye.x << "," << c.eye.y;
    }
    for (int r = 0; r < map->GetRegionCount(); ++r) {
        for (int i = 0; i < map->GetRegion(r)->boundsTree.Count(); ++i) map->GetRegion(r)->boundsTree.At(i)->FreeLists();
        map->GetRegion(r)->boundsTree.Clear();
        map->GetRegion(r)->treeWord = 0;
    }
    // A shut door opened again lets the walk through.
    VisibilitySet set;
    Vec3 eye = MakeVec3(60, 100, -100);
    EXPECT_FALSE(Portals(eye, MakeVec3(1, 0, 0), 0.6f, 0.5f, set).count(Region(2, 0)));
    DoorOf(1, 0, 2)->flags &= ~kZWDoorShut;
    EXPECT_TRUE(Portals(eye, MakeVec3(1, 0, 0), 0.6f, 0.5f, set).count(Region(2, 0)));
    EXPECT_EQ(Portals(eye, MakeVec3(1, 0, 0), 0.6f, 0.5f, set), BruteForce(eye, MakeVec3(1, 0, 0), 0.6f, 0.5f));
}

TEST_F(VisibilityGridTest, EyeOutsideEveryRoomAndLightCollection) {
    Build(3, 1);
    walker.map = map.get();
    VisibilitySet set;
    // Outside: the region walk stands in region -1 and reaches nothing; the cell walk ends at once.
    Portals(MakeVec3(-500, 100, -100), MakeVec3(1, 0, 0), 0.5f, 0.5f, set);
    ASSERT_EQ(set.regionCount, 1);
    EXPECT_EQ(set.regions[0], -1);
    Portals(MakeVec3(-500, 100, -100), MakeVec3(1, 0, 0), 0.5f, 0.5f, set, kVisRegions);
    EXPECT_EQ(set.regionCount, 0);

    // Lights held by the active set are collected once each; with 0x20 sorted by distance.
    struct L {
        float x;
        int room;
        int refs;
    };
    const L lights[] = {{390, 1, 1}, {210, 1, 1}, {410, 2, 1}, {100, 0, 0}};
    for (const L& d : lights) {
        int i = map->m_lights.count[1]++;
        map->m_lights.GrowToCount(1, 16);
        ZWLight* l = map->m_lights.At(1, i);
        *l = {};
        l->position = {d.x, 100, -100, 1};
        l->radius = 50;
        l->kind = 1;
        map->GetRegion(Region(d.room, 0))->lights.PushBack(i);
        GetLightRuntime(i)->references = d.refs;  // 0: held by no active region, never collected
    }
    const uint32_t r1 = uint32_t(Region(1, 0)) << 16, r2 = uint32_t(Region(2, 0)) << 16;
    Portals(MakeVec3(20, 100, -100), MakeVec3(1, 0, 0), 0.7f, 0.7f, set, kVisRegionWalk | kVisRegions | kVisLights);
    ASSERT_EQ(set.lightCount, 3);
    EXPECT_EQ(set.lights[0].key, r1 | 0);
    EXPECT_EQ(set.lights[1].key, r1 | 1);
    EXPECT_EQ(set.lights[2].key, r2 | 0);
    EXPECT_EQ(set.lights[0].distance, kVisNoDistance);
    Portals(MakeVec3(20, 100, -100), MakeVec3(1, 0, 0), 0.7f, 0.7f, set,
            kVisRegionWalk | kVisRegions | kVisLights | kVisSortLights);
    ASSERT_EQ(set.lightCount, 3);
    EXPECT_EQ(set.lights[0].key, r1 | 1);
    EXPECT_EQ(set.lights[1].key, r1 | 0);
    EXPECT_EQ(set.lights[2].key, r2 | 0);
}

TEST(PortalPolygon, EdgeOnPortalIsRefusedAndClippingKeepsTheInside) {
    ConvexVolume v;
    VolumePlane p = {{0, 0, 0, 1}, {1, 0, 0, 0}};  // x >= 0
    v.AddPlane(p);
    PortalPolygon poly;
    // A quad across the plane keeps its inside half.
    BuildPortalPolygon(MakeVec3(0, -100, 0), MakeVec3(10, 0, 10), poly, MakeVec3(-10, 0, 10), MakeVec3(-10, 0, -10),
                       MakeVec3(10, 0, -10));
    ASSERT_TRUE(ClipPortalPolygon(v, poly));
    for (int i = 0; i < poly.count; ++i) EXPECT_GE(poly.v[i].x, -0.001f);
    // Seen edge-on from the eye: after the plane x >= 5 it is a sliver on one axis only.
    BuildPortalPolygon(MakeVec3(0, -100, 0), MakeVec3(10, 0, 0), poly, MakeVec3(-10, 0, 0), MakeVec3(-10, 0, 0),
                       MakeVec3(10, 0, 0));
    EXPECT_FALSE(ClipPortalPolygon(v, poly));
    // Wholly outside.
    BuildPortalPolygon(MakeVec3(0, -100, 0), MakeVec3(-1, 0, 10), poly, MakeVec3(-10, 0, 10), MakeVec3(-10, 0, -10),
                       MakeVec3(-1, 0, -10));
    EXPECT_FALSE(ClipPortalPolygon(v, poly));
}

}  // namespace
