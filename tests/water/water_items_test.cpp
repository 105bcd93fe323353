#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/core/random.h"
#include "player/player_queries.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "water/water_items.h"
#include "water/water_windows.h"
#include "water/water_construction.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/water_surface.h"
#include "tests/water/water_room.h"

namespace {

WaterMapItem Item(int kind, float x, float y, float height, float radius) {
    WaterMapItem it;
    it.flags = (uint32_t(kind) << 16) | 2u;
    it.x = x, it.y = y, it.z = -height, it.radius = radius;
    return it;
}

// The demo act loaded with area 0 selected and its edges built; null when it does not load.
std::unique_ptr<ZWMap> DemoActMap() {
    std::unique_ptr<ZWMap> map(new ZWMap);
    std::vector<uint8_t> act = ZWMakeDemoActFile();
    if (ZWLoadActData(*map, act.data(), act.size()).code != kZWMapDataOk) return nullptr;
    map->SelectAreaQuiet(0);
    map->RebuildEdges();
    return map;
}

// A water source of area 0 listed in the region.
bool AddWaterSource(ZWMap& map, int region, const Vec4& position, const Vec4& vector, uint32_t flags) {
    ZWAreaColumn<ZWWaterSource>& column = map.m_waterSources;
    ++column.count[0];
    if (column.GrowToCount(0, 16) != 1) return false;
    ZWWaterSource& w = *column.At(0, column.count[0] - 1);
    w = {};
    w.position = position;
    w.vector = vector;
    SetWaterSourceFlags(w, flags);
    map.GetRegionWaterSources(region)->PushBack(column.count[0] - 1);
    return true;
}

float Speed(const WaterGrid& g, int x, int y) {
    const int64_t i = g.Index(x, y);
    return std::hypot(g.velocityX[i], g.velocityY[i]);
}

TEST(WaterMapItems, FountainsPushOutwardWithinTheirDiscOnly) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 100.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 800, 0, 800), 0), 1);
    ASSERT_EQ(m.RebuildCellIndex(), 1);
    WaterGrid& g = *m.Grid(0);
    const WaterMapItem fountain = Item(7, 400, 400, 50, 100);
    for (int n = 0; n < 20; ++n) m.ApplyFountain(fountain);
    float inside = 0.0f, outside = 0.0f;
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.cols; ++x) {
            const float cx = g.originX + (x + 0.5f) * g.cellSize - 400.0f, cy = g.originY + (y + 0.5f) * g.cellSize - 400.0f;
            (std::hypot(cx, cy) <= 100.0f + g.cellSize ? inside : outside) += Speed(g, x, y);
            const int64_t i = g.Index(x, y);
            EXPECT_FLOAT_EQ(g.flowX[g.current][i], g.depth[g.current][i] * g.velocityX[i]);
        }
    EXPECT_GT(inside, 100.0f) << "ten pushes a frame of up to the radius";
    EXPECT_EQ(outside, 0.0f);
    // A fountain off the water does nothing and does not fail.
    m.ApplyFountain(Item(7, 5000, 5000, 50, 100));
}

TEST(WaterMapItems, SpoutsKeepTheirNearestGridWhileSeen) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 50.0f;
    m.RegionEntry(2).level = 50.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 400), 0), 1);
    ASSERT_EQ(m.AddRegionRecord(2, 2, Room(1000, 1400, 0, 400), 0), 1);
    struct Case {
        float x, height;
        int grid;
    };
    // Inside the second; nearer the second; nearer the first; above every grid's height range.
    for (const Case& c : {Case{1200, 100, 1}, Case{900, 100, 1}, Case{500, 100, 0}, Case{200, 5000, -1}}) {
        m.emitterStates.clear();
        m.KeepSpout(Item(3, c.x, 200, c.height, 50));
        ASSERT_EQ(m.emitterStates.size(), 1u);
        EXPECT_EQ(m.emitterStates[0].grid, c.grid) << c.x;
        m.KeepSpout(Item(3, c.x, 200, c.height, 50));
        EXPECT_EQ(m.emitterStates.size(), 1u) << "the same spout is one state";
    }
}

TEST(RegionWaterRecords, RoamingPointsMoveWithinTheirRegionsWater) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 50.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 200), 0), 1);
    RegionWaterRecord& r = m.RecordAt(0);
    r.roamingCount = 1;
    r.roaming[0] = {nullptr, 0.0f, 0.3f, -50.0f, -50.0f};
    const WaterGrid& g = *m.Grid(0);
    for (int n = 0; n < 3; ++n) m.UpdateRegionRoamingPoints(0);
    EXPECT_FLOAT_EQ(r.roaming[0].x, -50.0f) << "still in its first cycle";
    m.UpdateRegionRoamingPoints(0);
    EXPECT_EQ(r.roaming[0].timer, 0.0f);
    EXPECT_GE(r.roaming[0].rate, 1.0f / 30.0f);
    EXPECT_LE(r.roaming[0].rate, 1.0f / 10.0f);
    for (int n = 0; n < 40; ++n) {
        WaterRoamingPoint p = {};
        m.PlaceRoamingPoint(0, p, 30.0f);
        // The grid's outer walls pull every edge in by the radius.
        EXPECT_GE(p.x, g.originX + 30.0f);
        EXPECT_LE(p.x, g.originX + g.cols * g.cellSize - 30.0f);
        EXPECT_GE(p.y, g.originY + 30.0f);
        EXPECT_LE(p.y, g.originY + g.rows * g.cellSize - 30.0f);
    }
    WaterRoamingPoint p = {};
    m.PlaceRoamingPoint(0, p, 5000.0f);
    EXPECT_FLOAT_EQ(p.x, g.originX + g.sizeX * 0.5f) << "a radius wider than the grid leaves the centre";
    EXPECT_FLOAT_EQ(p.y, g.originY + g.sizeY * 0.5f);
}

// Two pools of one region joined by a pair of connection items: while both are enabled the ends are held at
// one level; with one disabled the ends are left alone.
TEST(RegionWaterConnections, JoinedPoolsShareALevelAtTheirEnds) {
    for (bool enabled : {true, false}) {
        QenWaterGridManager m;
        m.RegionEntry(1).level = 120.0f;
        WaterRegionShape shape = Room(0, 400, 0, 200);
        shape.rects.push_back({600, 1000, 0, 200, 100.0f, 400.0f, 0});
        ASSERT_EQ(m.AddRegionRecord(1, 1, shape, 0), 1);
        ASSERT_EQ(m.GridCount(), 2u);
        const WaterGrid& a = *m.Grid(0);
        WaterGrid& b = *m.Grid(1);
        // The second pool stands higher than the first.
        for (int y = 0; y < b.rows; ++y)
            for (int x = 0; x < b.cols; ++x) b.SetDepth(x, y, 60.0f);
        ZWWaterSource ends[2] = {};
        SetWaterSourceFlags(ends[0], (5u << 16) | 2u);
        SetWaterSourceFlags(ends[1], (5u << 16) | (enabled ? 2u : 0u));
        RegionWaterRecord& r = m.RecordAt(0);
        r.connectionItemA = &ends[0];
        r.connectionItemB = &ends[1];
        // The first pool's high-x end and the second's low-x end.
        r.sideA[0] = {0, 3};
        r.sideB[0] = {1, 2};
        r.sideACount = r.sideBCount = 1;
        r.sideAVelocity = 5.0f, r.sideBVelocity = -5.0f;
        const float surfaceA = a.GetCellValue(a.cols - 1, 3) + a.GetStaticCellValue(a.cols - 1, 3);
        const float surfaceB = b.GetCellValue(0, 3) + b.GetStaticCellValue(0, 3);
        ASSERT_NE(surfaceA, surfaceB) << "the pools start at different levels";
        m.ApplyRegionWaterConnection(0);
        const float endA = a.GetCellValue(a.cols - 1, 3) + a.GetStaticCellValue(a.cols - 1, 3);
        const float endB = b.GetCellValue(0, 3) + b.GetStaticCellValue(0, 3);
        if (enabled) {
            EXPECT_NEAR(endA, endB, 0.01f);
            EXPECT_NEAR(endA, (surfaceA * a.rows + surfaceB * b.rows) / float(a.rows + b.rows), 0.01f);
            EXPECT_FLOAT_EQ(a.velocityX[a.Index(a.cols - 1, 3)], -5.0f) << "code 3 runs against its side";
            EXPECT_FLOAT_EQ(b.velocityX[b.Index(0, 3)], -5.0f);
        } else {
            EXPECT_FLOAT_EQ(endA, surfaceA);
            EXPECT_FLOAT_EQ(endB, surfaceB);
        }
    }
}

// The visibility frustum: a box facing down +x from the origin, 1000 deep; the shortened copy reaches 750 x
// quality.
TEST(WaterVisibility, GridsBeyondTheShortenedFrustumStepOutOfView) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 50.0f;
    m.RegionEntry(2).level = 50.0f;
    m.RegionEntry(3).level = 50.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(100, 300, -100, 100), 0), 1);
    ASSERT_EQ(m.AddRegionRecord(2, 2, Room(800, 900, -100, 100), 0), 1);
    ASSERT_EQ(m.AddRegionRecord(3, 3, Room(-500, -300, -100, 100), 0), 1);
    for (int i = 0; i < 3; ++i) {
        WaterGrid& g = *m.Grid(i);
        g.waterBoundsMin = {g.originX, g.originY, 0.0f, 0.0f};
        g.waterBoundsMax = {g.originX + g.sizeX, g.originY + g.sizeY, 50.0f, 0.0f};
    }
    const float near = 10.0f, far = 1000.0f, w = 2000.0f;
    Vec3 corners[8];
    for (int k = 0; k < 4; ++k) {
        const float y = (k & 1) ? w : -w, z = (k & 2) ? -w : w;
        corners[k] = MakeVec3(near, y, z);
        corners[4 + k] = MakeVec3(far, y, z);
    }
    // Near, left, far, right, top, bottom: points and inward normals of a box frustum.
    const Vec3 normals[6] = {MakeVec3(1, 0, 0), MakeVec3(0, 1, 0), MakeVec3(-1, 0, 0),
                             MakeVec3(0, -1, 0), MakeVec3(0, 0, 1), MakeVec3(0, 0, -1)};
    const Vec3 points[6] = {corners[0], corners[0], corners[4], corners[3], corners[3], corners[0]};
    struct Case {
        float quality;
        int32_t visibility[3];
    };
    for (const Case& c : {Case{1.0f, {2, 1, 1}}, Case{0.0f, {1, 1, 1}}}) {
        m.quality = c.quality;
        m.SetViewFrustum(corners, normals, points);
        m.MarkGridVisibility();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(m.Grid(i)->visibility, c.visibility[i]) << c.quality << " grid " << i;
    }
    // A view never set leaves every grid in view.
    Vec3 none[8] = {};
    m.SetViewFrustum(none, normals, points);
    m.MarkGridVisibility();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.Grid(i)->visibility, 2);
}

TEST(WaterWindows, WallWindowsExpireThreeFramesAfterTheirRegionLeaves) {
    ResetWaterWindows();
    ASSERT_NE(FindWaterWindow(kCameraWaterWindow), nullptr);
    const float quad[16] = {0, 0, 0, 0, 0, 0, -100, 0, 0, 100, -100, 0, 0, 100, 0, 0};
    CreateWaterWindow(77);
    SetWaterWindowQuad(77, quad);
    const WaterWindow* w = FindWaterWindow(77);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->boundsMin[2], 0.0f);
    EXPECT_EQ(w->boundsMax[2], 100.0f) << "heights are -z";
    EXPECT_EQ(w->boundsMax[1], 100.0f);
    // Each frame the update marks them, then renews the camera's window; window 77 is no longer renewed.
    for (int frame = 0; frame < 3; ++frame) {
        MarkWaterWindowsForExpiry();
        FindWaterWindow(kCameraWaterWindow)->countdown = 0;
        EXPECT_NE(FindWaterWindow(77), nullptr) << frame;
        UpdateWaterWindows();
    }
    EXPECT_EQ(FindWaterWindow(77), nullptr);
    EXPECT_NE(FindWaterWindow(kCameraWaterWindow), nullptr);
    FreeWaterWindows();
    EXPECT_TRUE(WaterWindows().empty());
}

}  // namespace

namespace {

// The connection found on the demo act: rooms 2 and 3 (one region) with connection items listed in it; both lie
// nearest its only portal edge, the door line x = 400, so both ends are the grid side on that line (code 2).
TEST(RegionWaterConnections, TheEndsAreTheGridSidesOnThePortalLineNearestEachItem) {
    for (int items : {2, 1, 3}) {
        std::unique_ptr<ZWMap> map = DemoActMap();
        ASSERT_NE(map, nullptr);
        const int region = map->GetRectRegion(map->FindIndexByUid(kUidRect, 2));
        ASSERT_GE(region, 0);
        const Vec4 places[3] = {{450, 200, -50, 0}, {500, 250, -50, 0}, {700, 100, -50, 0}};
        const Vec4 directions[3] = {{1, 0, 0, 0}, {-2, 0, 0, 0}, {1, 0, 0, 0}};
        for (int k = 0; k < items; ++k) {
            ASSERT_TRUE(AddWaterSource(*map, region, places[k], directions[k], (5u << 16) | 2u));
        }
        QenWaterGridManager m;
        m.map = map.get();
        m.RegionEntry(region).level = 100.0f;
        ASSERT_EQ(m.AddRegionRecord(region, ComputeRegionShapeHash(*map, region), GatherWaterRegionShape(*map, region), 0), 1);
        const RegionWaterRecord& r = m.Record(0);
        if (items != 2) {
            EXPECT_EQ(r.sideACount, 0) << items << " connection items make no connection";
            EXPECT_EQ(r.sideBCount, 0);
        } else {
            ASSERT_GE(r.sideACount, 1);
            ASSERT_EQ(r.sideBCount, r.sideACount);
            for (int e = 0; e < r.sideACount; ++e) {
                EXPECT_EQ(r.sideA[e].edgeCode, 2);
                EXPECT_EQ(m.Grid(r.firstGrid + r.sideA[e].gridOffset)->originX, 400.0f);
            }
            // The longer direction (B's) sets the speed; the two sides run opposite ways.
            EXPECT_FLOAT_EQ(std::fabs(r.sideAVelocity), 2.0f);
            EXPECT_FLOAT_EQ(r.sideAVelocity, -r.sideBVelocity);
            EXPECT_EQ(r.presetLevel, 100.0f);
        }
        m.Reset();
        map->ClearContents();
    }
}

}  // namespace

namespace {

// The roaming points draw the water's own generator: whatever the shared one holds (the physics step's worker draws
// it at the same time), a record makes the same points and moves them the same way, and the shared state is left
// alone; frames that do not step (loading holds the game for as many as it takes) leave the points where they are.
TEST(RegionWaterRecords, RoamingPointsDrawTheWatersOwnGeneratorAndRestInHeldFrames) {
    std::unique_ptr<ZWMap> map = DemoActMap();
    ASSERT_NE(map, nullptr);
    const int region = map->GetRectRegion(map->FindIndexByUid(kUidRect, 2));
    ASSERT_GE(region, 0);
    ASSERT_TRUE(AddWaterSource(*map, region, {500, 250, -50, 0}, {1, 0, 0, 0}, (6u << 16) | 2u));

    auto run = [&](uint32_t shared, int heldFrames) {
        QenWaterGridManager m;
        m.map = map.get();
        m.RegionEntry(region).level = 100.0f;
        m.itemRandom.state = 0x2468u;
        RandomState = shared;
        std::vector<float> out;
        EXPECT_EQ(m.AddRegionRecord(region, ComputeRegionShapeHash(*map, region), GatherWaterRegionShape(*map, region), 0), 1);
        const RegionWaterRecord& r = m.Record(0);
        EXPECT_EQ(r.roamingCount, 1);
        if (r.roamingCount != 1) return out;
        const WaterRoamingPoint& p = r.roaming[0];
        out.push_back(p.rate);
        m.itemStepTime = 0.0f;
        for (int f = 0; f < heldFrames; ++f) m.ApplyMapItems(0);
        EXPECT_EQ(p.timer, 0.0f) << "held frames move no point";
        m.itemStepTime = 1.0f / 30.0f;
        for (int f = 0; f < 40; ++f) {
            m.ApplyMapItems(0);
            out.insert(out.end(), {p.x, p.y, p.timer, p.rate});
        }
        EXPECT_EQ(RandomState.load(), shared) << "the points moved the shared generator";
        EXPECT_TRUE(p.x != 500.0f || p.y != 250.0f) << "a rate of at least 1/30 moves the point within 40 frames";
        m.Reset();
        return out;
    };
    const std::vector<float> a = run(1u, 0);
    ASSERT_FALSE(a.empty());
    EXPECT_GE(a[0], 1.0f / 30.0f);
    EXPECT_LE(a[0], 1.0f / 10.0f);
    EXPECT_EQ(a, run(0xDEADBEEFu, 0));
    EXPECT_EQ(a, run(1u, 4)) << "a run that begins with held frames";
    map->ClearContents();
}

}  // namespace

namespace {

// The shape hash takes the region's edges only in the edge mode, which the game turns on while the first switch of
// the position override is clear; a record built in one mode is not the record of the other.
TEST(RegionWaterRecords, TheHashModeAddsTheEdgesAndFollowsThePositionOverride) {
    std::unique_ptr<ZWMap> map = DemoActMap();
    ASSERT_NE(map, nullptr);
    const int region = map->GetRectRegion(map->FindIndexByUid(kUidRect, 2));
    ASSERT_GE(region, 0);
    ASSERT_GT(map->GetRegionListCount(region), 0) << "the region lists its door edge";
    const uint32_t plain = ComputeRegionShapeHash(*map, region, 0), edged = ComputeRegionShapeHash(*map, region, 1);
    EXPECT_NE(plain, edged);
    EXPECT_EQ(edged, ComputeRegionShapeHash(*map, region, 1)) << "the same shape gives the same hash";
    // Moving the edge changes the edge hash only.
    int32_t entry = -1;
    ASSERT_EQ(map->GetRegionListEntry(region, 0, &entry), 1);
    ZWEdge* e = map->GetEdge(int(uint32_t(entry) & 0x3FFFFFFFu));
    ASSERT_NE(e, nullptr);
    e->offset += 10.0f;
    EXPECT_EQ(ComputeRegionShapeHash(*map, region, 0), plain);
    EXPECT_NE(ComputeRegionShapeHash(*map, region, 1), edged);

    g_PlayerQueryOverrides = {};
    EXPECT_EQ(WaterHashMode(), 1);
    g_PlayerQueryOverrides.positionSwitch[0] = 1;
    EXPECT_EQ(WaterHashMode(), 0) << "the first switch alone turns the edges off";
    g_PlayerQueryOverrides = {};
}

}  // namespace
