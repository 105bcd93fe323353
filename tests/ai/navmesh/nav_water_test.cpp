// The underwater graph and the swim queries: trigger-name settings, water volumes from triggers and
// content, lattices, nesting, merging, rectangle depths, swim lines, escape points, and the swim path
// search against an independent Dijkstra over the same links on random flooded graphs.
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "ai/navmesh/nav_game_services.h"
#include "ai/navmesh/nav_obstacles.h"
#include "ai/navmesh/nav_water.h"
#include "nav_map_fixture.h"
#include "world/sections/demo_act.h"
#include "world/water_surface.h"

namespace {

// The water's surface everywhere: s_level units up (map height -s_level).
float s_level = 0.0f;
float FlatSurface(ZWMap&, const Vec3&) { return s_level; }

class NavWater : public NavMapFixture {
protected:
    void SetUp() override {
        NavMapFixture::SetUp();
        g_WaterSurfaceHooks.surfaceHeight = FlatSurface;
        s_level = 900.0f;
    }
    void TearDown() override {
        g_WaterSurfaceHooks = {};
        NavMapFixture::TearDown();
    }
    // A closed room 2000 x 2000, its floor at 0 and its ceiling 1000 up.
    void Pool() {
        Room(1, 0, 0, 2000, 2000, 0, 1000);
        Sides(1, kWall, kWall, kWall, kWall);
    }
    void Graph(CNavMesh& mesh) {
        mesh.SetMap(map.get());
        const int32_t region = RegionOf(1);
        mesh.SetCoveredRegions(&region, 1);
        NavMesh::BuildWaterGraph(mesh, region);
    }
    static void AddPoint(CNavMesh& mesh, const Vec3& p, uint8_t flags = 0, const ZWEdgeDesc* opening = nullptr) {
        NavSwimPoint* s = mesh.m_swimPoints.PushBack();
        std::memset(static_cast<void*>(s), 0, sizeof *s);
        s->index = uint16_t(mesh.m_swimPoints.Count() - 1);
        s->position = p;
        s->flags = flags;
        s->opening = opening;
    }
    static void Link(CNavMesh& mesh, int a, int b) {
        mesh.m_swimPoints.At(a)->links.PushBack(b);
        mesh.m_swimPoints.At(b)->links.PushBack(a);
    }
    static void AddVolume(CNavMesh& mesh, const Vec3& lo, const Vec3& hi, uint8_t flags = 0) {
        NavWaterVolume* v = mesh.m_waterVolumes.PushBack();
        std::memset(static_cast<void*>(v), 0, sizeof *v);
        v->boxMin = lo, v->boxMax = hi, v->flags = flags, v->region = -1;
    }
};

TEST(NavWaterNames, TriggerNamesGiveTheirSettingsWithinTheirField) {
    const struct {
        const char* name;
        uint8_t x, y, z;
        bool nowps;
    } cases[] = {
        {"$sdx_4.sdz_2.", 4, 9, 2, false},  {"$sdx_4", 9, 9, 9, false},       {"$sdx_40.", 32, 9, 9, false},
        {"$sdx_-3.", 0, 9, 9, false},       {"$nowps_1.", 9, 9, 9, true},     {"$nowps_0.sdy_1.", 9, 1, 9, false},
        {"$sdz_12345678901234567890.", 9, 9, 32, false}, {"$sdx_ab.", 0, 9, 9, false}, {"$other_5.sdy_3.", 9, 3, 9, false},
        {"sdx_4.", 9, 9, 9, false},
    };
    for (const auto& k : cases) {
        char field[kZWNameLength] = {};
        std::memcpy(field, k.name, std::strlen(k.name));
        uint8_t d[3] = {9, 9, 9};
        bool nowps = false;
        NavMesh::ReadWaterTriggerSettings(field, sizeof field, d, &nowps);
        EXPECT_EQ(d[0], k.x) << k.name;
        EXPECT_EQ(d[1], k.y) << k.name;
        EXPECT_EQ(d[2], k.z) << k.name;
        EXPECT_EQ(nowps, k.nowps) << k.name;
    }
    // 32 bytes without a terminator: the setting cut by the field's end is not applied, and the "."
    // in the byte after the field is never read.
    char bytes[kZWNameLength + 1];
    std::memcpy(bytes, "$sdy_7.zzzzzzzzzzzzzzzzzzzzsdx_5", kZWNameLength);
    bytes[kZWNameLength] = '.';
    uint8_t d[3] = {9, 9, 9};
    NavMesh::ReadWaterTriggerSettings(bytes, kZWNameLength, d, nullptr);
    EXPECT_EQ(d[0], 9);
    EXPECT_EQ(d[1], 7);
}

TEST_F(NavWater, ContentVolumesNeedThirtyCubicUnitsAndWater) {
    Pool();
    const int32_t asset = ContentAsset(1);
    Content(700, MakeVec3(500, 500, -100), asset);
    Content(701, MakeVec3(700, 500, -100), asset);
    Load();
    GiveModel(700, MakeVec3(1, 29, 1));
    GiveModel(701, MakeVec3(1, 30, 1));
    CNavMesh mesh;
    mesh.SetMap(map.get());
    EXPECT_FALSE(NavMesh::AddContentWaterVolume(mesh, *ContentOf(700)));
    ASSERT_TRUE(NavMesh::AddContentWaterVolume(mesh, *ContentOf(701)));
    const NavWaterVolume& v = *mesh.m_waterVolumes.At(0);
    EXPECT_FLOAT_EQ(v.boxMax.z - v.boxMin.z, 30.0f) << "the model's y axis stands upright";
    EXPECT_EQ(v.region, RegionOf(1));
    s_level = -1e8f;
    EXPECT_FALSE(NavMesh::AddContentWaterVolume(mesh, *ContentOf(701))) << "no water, no volume";
}

TEST_F(NavWater, LatticesFollowTheVolumeSizeAndNowpsLeavesOnlyTheBlock) {
    const struct {
        const char* name;
        float width, height, depth;
        int xs;  // distinct x values of the lattice
    } cases[] = {{"$", 150, 100, 100, 2}, {"$", 1000, 100, 100, 3}, {"$sdx_3.", 150, 100, 100, 5},
                 {"$nowps_1.", 1000, 100, 100, 0}};
    for (const auto& k : cases) {
        Restart();
        Pool();
        Trigger(900, k.name, MakeVec3(1000 - k.width / 2, 1000 - k.depth / 2, -k.height - 100),
                MakeVec3(1000 + k.width / 2, 1000 + k.depth / 2, -100), kNavTriggerWaterVolume);
        Load();
        CNavMesh mesh;
        Graph(mesh);
        ASSERT_EQ(mesh.m_waterVolumes.Count(), 1) << k.name << " " << k.width;
        std::set<float> xs;
        for (const NavSwimPoint& s : mesh.m_swimPoints) xs.insert(s.position.x);
        EXPECT_EQ(int(xs.size()), k.xs) << k.name << " " << k.width;
        if (k.name[1] == 'n') {
            EXPECT_FALSE(NavMesh::IsSwimLineClear(mesh, MakeVec3(1000, 900, -150), MakeVec3(1000, 1100, -150)));
        }
    }
}

TEST_F(NavWater, AVolumeWhoseExpandedBoxIs99EveryWayGetsNoLattice) {
    Pool();
    Load();
    // A sound-event sphere's volume reaches 1.2 radii each way: 19 units across, 99 once expanded.
    static float s_radius;
    g_NavGameHooks.soundEventSphere = [](int slot, Vec3* centre, float* radius) {
        if (slot == 0) *centre = MakeVec3(1000, 1000, -300), *radius = s_radius;
    };
    for (const auto& [radius, some] : {std::pair<float, bool>{19.0f / 2.4f, false}, {20.0f / 2.4f, true}}) {
        s_radius = radius;
        CNavMesh mesh;
        Graph(mesh);
        ASSERT_EQ(mesh.m_waterVolumes.Count(), 1);
        EXPECT_EQ(mesh.m_swimPoints.Count() > 0, some) << radius;
    }
    g_NavGameHooks = {};
}

TEST_F(NavWater, AVolumeInsideALaterOneIsRemoved) {
    Pool();
    Trigger(900, "inner", MakeVec3(450, 450, -300), MakeVec3(550, 550, -200), kNavTriggerWaterVolume);
    Trigger(901, "outer", MakeVec3(400, 400, -400), MakeVec3(600, 600, -100), kNavTriggerWaterVolume);
    Trigger(902, "inner", MakeVec3(420, 420, -300), MakeVec3(480, 480, -200), kNavTriggerWaterVolume);
    Load();
    CNavMesh mesh;
    Graph(mesh);
    ASSERT_EQ(mesh.m_waterVolumes.Count(), 2);
    EXPECT_EQ(mesh.m_waterVolumes.At(0)->boxMin.x, 400.0f);
    EXPECT_EQ(mesh.m_waterVolumes.At(1)->boxMin.x, 420.0f) << "only later volumes are containers";
}

TEST_F(NavWater, RectanglePointsMergeAtFiftyUnitsAndNeedAHundredOfWater) {
    const struct {
        float secondEnd, level;
        int points;
    } cases[] = {{100, 200, 1}, {101, 200, 2}, {101, 99, 0}, {101, 100, 2}};
    for (const auto& k : cases) {
        Restart();
        Room(1, 0, 0, 50, 100, 0, 300);
        Room(2, 50, 0, k.secondEnd, 100, 0, 300);
        Sides(1, kWall, kWall, kOpen, kWall);
        Sides(2, kOpen, kWall, kWall, kWall);
        Load();
        ASSERT_EQ(RegionOf(1), RegionOf(2));
        s_level = k.level;
        CNavMesh mesh;
        Graph(mesh);
        EXPECT_EQ(mesh.m_swimPoints.Count(), k.points) << k.secondEnd << " " << k.level;
        for (const NavSwimPoint& s : mesh.m_swimPoints) EXPECT_FLOAT_EQ(s.position.z, -k.level * 0.5f);
        if (k.points == 1) {
            EXPECT_FLOAT_EQ(mesh.m_swimPoints.At(0)->position.x, 50.0f) << "merged halfway";
        }
    }
}

TEST_F(NavWater, ASwimLineFromOutsideEveryRectangleIsJudgedByWaterAndVolumes) {
    Pool();
    Load();
    CNavMesh mesh;
    mesh.SetMap(map.get());
    const Vec3 outside = MakeVec3(-500, 1000, -100), inside = MakeVec3(500, 1000, -100);
    EXPECT_TRUE(NavMesh::IsSwimLineClear(mesh, outside, inside));
    EXPECT_FALSE(NavMesh::IsSwimLineClear(mesh, inside, outside)) << "from inside, the map's wall is in the way";
    AddVolume(mesh, MakeVec3(-100, 900, -200), MakeVec3(-50, 1100, 0));
    EXPECT_FALSE(NavMesh::IsSwimLineClear(mesh, outside, inside));
    mesh.m_waterVolumes.At(0)->flags = kNavVolumePassable;
    EXPECT_TRUE(NavMesh::IsSwimLineClear(mesh, outside, inside));
    s_level = 50.0f;
    EXPECT_FALSE(NavMesh::IsSwimLineClear(mesh, outside, inside)) << "above the surface";
}

TEST_F(NavWater, EscapePointsLeaveVolumesByTheNearestFace) {
    Pool();
    Load();
    CNavMesh mesh;
    mesh.SetMap(map.get());
    AddVolume(mesh, MakeVec3(100, 100, -200), MakeVec3(300, 300, 0));
    Vec3 out;
    NavMesh::FindWaterEscapePoint(mesh, &out, MakeVec3(120, 200, -100));
    EXPECT_TRUE(Vec3Equal(out, MakeVec3(60, 200, -100)));
    NavMesh::FindWaterEscapePoint(mesh, &out, MakeVec3(500, 500, -880));
    EXPECT_EQ(out.z, -850.0f) << "50 below the surface";
}

TEST_F(NavWater, SwimPathsInOpenWaterTheirEndsAndTheirLength) {
    Pool();
    Load();
    CNavMesh mesh;
    mesh.SetMap(map.get());
    NavPath path;
    ASSERT_TRUE(NavMesh::FindSwimPath(mesh, path, NavPathRequest{MakeVec3(200, 1000, -300), MakeVec3(800, 1000, -300), 0, 0}));
    ASSERT_EQ(path.Count(), 2);
    EXPECT_TRUE(Vec3Equal(path.At(0)->position, MakeVec3(800, 1000, -300)));
    EXPECT_TRUE(Vec3Equal(path.At(1)->position, MakeVec3(200, 1000, -300)));
    EXPECT_FALSE(NavMesh::FindSwimPath(mesh, path, NavPathRequest{MakeVec3(200, 1000, -300), MakeVec3(800, 1000, -300), 0, 500}));
    EXPECT_EQ(path.Count(), 2) << "the points are kept";
    EXPECT_TRUE(NavMesh::FindSwimPath(mesh, path, NavPathRequest{MakeVec3(200, 1000, -300), MakeVec3(800, 1000, -300), 0, 700}));
    ASSERT_TRUE(NavMesh::FindSwimPath(mesh, path, NavPathRequest{MakeVec3(200, 1000, -300), MakeVec3(800, 1000, -10), 0, 0}));
    EXPECT_EQ(path.At(0)->position.z, -30.0f) << "an end near the floor is raised to 30 above it";
}

TEST_F(NavWater, ShutOpeningsAreNeverPassed) {
    Pool();
    Load();
    for (uint32_t state : {0u, 0x08u}) {
        CNavMesh mesh;
        mesh.SetMap(map.get());
        ZWEdgeDesc door = {};
        door.state = state;
        // A wall of water volume across the pool with an opening's two points either side of it.
        AddVolume(mesh, MakeVec3(480, 0, -1000), MakeVec3(520, 2000, 0));
        // Heights apart, so that the smoothing (straight walks of equal height) keeps every point.
        AddPoint(mesh, MakeVec3(300, 1000, -302));
        AddPoint(mesh, MakeVec3(470, 1000, -303), kNavSwimOpening, &door);
        AddPoint(mesh, MakeVec3(530, 1000, -304), kNavSwimOpening, &door);
        AddPoint(mesh, MakeVec3(700, 1000, -305));
        Link(mesh, 0, 1), Link(mesh, 1, 2), Link(mesh, 2, 3);
        const NavPathRequest across = {MakeVec3(100, 1000, -301), MakeVec3(900, 1000, -306), 0, 0};
        NavPath path;
        if (!state) {
            ASSERT_TRUE(NavMesh::FindSwimPath(mesh, path, across));
            ASSERT_EQ(path.Count(), 5) << "the start sees the first opening point over the first point";
            EXPECT_TRUE(Vec3Equal(path.At(3)->position, MakeVec3(470, 1000, -303)));
            continue;
        }
        EXPECT_FALSE(NavMesh::FindSwimPath(mesh, path, across));
        ASSERT_EQ(path.Count(), 1) << "the end alone";
        NavPathRequest partial = across;
        partial.flags = kNavPathPartial;
        ASSERT_TRUE(NavMesh::FindSwimPath(mesh, path, partial));
        ASSERT_EQ(path.Count(), 2);
        EXPECT_TRUE(Vec3Equal(path.At(0)->position, MakeVec3(300, 1000, -302))) << "the visited point nearest the end";
    }
}

// Random graphs in a flooded pool with random volumes: the path's length against a Dijkstra from the
// same start set over the same links (the points lie at different heights, so nothing is smoothed).
TEST_F(NavWater, SwimPathsMatchADijkstraOverTheSameLinks) {
    Pool();
    Load();
    uint32_t state = 12345;
    auto next = [&](float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
    };
    int found = 0, none = 0;
    for (int round = 0; round < 40; ++round) {
        CNavMesh mesh;
        mesh.SetMap(map.get());
        for (int v = 0; v < 6; ++v) {
            const Vec3 c = MakeVec3(next(300, 1700), next(300, 1700), next(-800, -200));
            AddVolume(mesh, Vec3Sub(c, MakeVec3(150, 150, 150)), Vec3Add(c, MakeVec3(150, 150, 150)));
        }
        AddVolume(mesh, MakeVec3(950, 0, -1000), MakeVec3(1050, 2000, 0));  // between the two ends
        auto freePoint = [&] {
            for (;;) {
                Vec3 p = MakeVec3(next(50, 1950), next(50, 1950), next(-800, -60));
                if (NavMesh::IsSwimPointFree(p, mesh)) return p;
            }
        };
        const int n = 60;
        for (int i = 0; i < n; ++i) AddPoint(mesh, freePoint());
        // Every other round the two sides of the wall are not joined.
        const bool split = round % 2 == 1;
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 2; ++k) {
                int j = int(next(0, float(n) - 0.01f));
                const bool across = (mesh.m_swimPoints.At(i)->position.x < 1000) != (mesh.m_swimPoints.At(j)->position.x < 1000);
                if (j != i && !(split && across) && mesh.m_swimPoints.At(i)->links.Count() < 8) Link(mesh, i, j);
            }
        const Vec3 s = MakeVec3(next(60, 900), next(60, 1940), next(-700, -100));
        const Vec3 e = MakeVec3(next(1100, 1940), next(60, 1940), next(-700, -100));
        if (!NavMesh::IsSwimPointFree(s, mesh) || !NavMesh::IsSwimPointFree(e, mesh)) continue;
        ASSERT_FALSE(NavMesh::IsSwimLineClear(mesh, e, s));

        const int goal = NavMesh::FindNearestSwimPoint(1, e, mesh);
        int first = NavMesh::FindNearestSwimPoint(1, s, mesh);
        if (first < 0) first = NavMesh::FindNearestSwimPoint(0, s, mesh);
        std::vector<double> dist(size_t(n), std::numeric_limits<double>::infinity());
        std::vector<bool> done(size_t(n), false);
        for (int i = 0; i < n; ++i)
            if (i == first || NavMesh::IsSwimLineClear(mesh, s, mesh.m_swimPoints.At(i)->position))
                dist[size_t(i)] = SegmentLength(s, mesh.m_swimPoints.At(i)->position);
        for (;;) {
            int u = -1;
            for (int i = 0; i < n; ++i)
                if (!done[size_t(i)] && std::isfinite(dist[size_t(i)]) && (u < 0 || dist[size_t(i)] < dist[size_t(u)])) u = i;
            if (u < 0) break;
            done[size_t(u)] = true;
            const NavSwimPoint& p = *mesh.m_swimPoints.At(u);
            for (int k = 0; k < p.links.Count(); ++k) {
                const int j = *p.links.At(k);
                const double d = dist[size_t(u)] + SegmentLength(p.position, mesh.m_swimPoints.At(j)->position);
                if (d < dist[size_t(j)]) dist[size_t(j)] = d;
            }
        }
        NavPath path;
        const bool ok = NavMesh::FindSwimPath(mesh, path, NavPathRequest{s, e, 0, 0});
        const bool reachable = goal >= 0 && std::isfinite(dist[size_t(goal)]);
        ASSERT_EQ(ok, reachable) << round;
        if (!ok) {
            ++none;
            continue;
        }
        ++found;
        EXPECT_NEAR(path.Length(), dist[size_t(goal)] + SegmentLength(mesh.m_swimPoints.At(goal)->position, e), 0.05) << round;
    }
    EXPECT_GT(found, 5);
    EXPECT_GT(none, 0);
}

}  // namespace

namespace {

// The demo act's flooded room through the flat-water seam's own answer (no stand-in): room 3's
// level marker floods its region 80 units deep, and its water-volume trigger gets a lattice.
TEST(NavWaterDemoAct, RoomThreesRegionIsFloodedAndGetsSwimPoints) {
    std::vector<uint8_t> bytes = ZWMakeDemoActFile();
    std::unique_ptr<ZWMap> map(new ZWMap);
    ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
    map->SelectArea(0);
    const int room3 = map->FindIndexByUid(kUidRect, 3), room1 = map->FindIndexByUid(kUidRect, 1);
    const int region = NavMap::RectRegion(*map, room3);
    EXPECT_EQ(region, NavMap::RectRegion(*map, map->FindIndexByUid(kUidRect, 2))) << "rooms 2 and 3 are one region";
    float level = 0;
    ASSERT_TRUE(GetRegionFlatWaterLevel(*map, region, &level));
    EXPECT_EQ(level, 80.0f);
    EXPECT_EQ(QueryWaterSurfaceHeight(*map, MakeVec3(1000, 200, -10)), 80.0f);
    EXPECT_EQ(QueryWaterSurfaceHeight(*map, MakeVec3(200, 200, -10)), kNoWaterSurface) << room1;
    NavMesh::InstallBuildStages();
    CNavMesh mesh;
    NavMesh::BuildRegionMesh(mesh, *map, region, 1);
    NavMesh::g_NavBuildStages = {};
    ASSERT_GE(mesh.m_waterVolumes.Count(), 1);
    EXPECT_EQ(mesh.m_waterVolumes.At(0)->divisions[0], 2);
    EXPECT_EQ(mesh.m_waterVolumes.At(0)->divisions[2], 1);
    // 80 units is too shallow for the rooms' own middle points, so the points are the trigger's lattice
    // (its box widened by 40: four columns along x, two along y, three layers) where it is under water:
    // the middle layer, 50 above the floor.
    EXPECT_EQ(mesh.m_swimPoints.Count(), 8);
    for (const NavSwimPoint& s : mesh.m_swimPoints) {
        EXPECT_GE(s.position.z, -80.0f) << "under the surface";
        EXPECT_FLOAT_EQ(s.position.z, -50.0f);
        EXPECT_GE(s.position.x, 910.0f);
        EXPECT_LE(s.position.x, 1090.0f);
    }
    map->ClearContents();
}

}  // namespace
