// Obstacle boxes, stair surrounds and the obstacle stage: footprints, their waypoints and edges, the
// content, trigger, dynamic-object and sphere sources with their edge cases, the busy item lock, a
// second run, and paths that walk round a crate.
#include <atomic>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "ai/ai_geometry.h"
#include "ai/navmesh/nav_game_services.h"
#include "ai/navmesh/nav_obstacles.h"
#include "ai/actors/actor_manager.h"
#include "game/dynamic_objects.h"
#include "nav_map_fixture.h"

namespace {

const Vec3 kAxes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

int CountDynamic(const CNavMesh& mesh) {
    int n = 0;
    for (int i = 0; i < mesh.m_waypointCount; ++i) n += mesh.m_waypoints[i]->type == WPType_Dynamic;
    return n;
}

int CountObstacleEdges(const CNavMesh& mesh) {
    int n = 0;
    for (int i = 0; i < mesh.m_edgeCount; ++i) n += (mesh.m_edges[i]->kind & kNavObstacleEdge) != 0;
    return n;
}

// An independent test: the segment passes through the inside of the axis-aligned rectangle (shrunk by
// a unit, so touching its outline does not count), by clipping the segment to it.
bool CrossesRectInside(const Vec3& a, const Vec3& b, float x0, float y0, float x1, float y1) {
    x0 += 1, y0 += 1, x1 -= 1, y1 -= 1;
    float t0 = 0.0f, t1 = 1.0f;
    const float d[2] = {b.x - a.x, b.y - a.y}, p[2] = {a.x, a.y}, lo[2] = {x0, y0}, hi[2] = {x1, y1};
    for (int k = 0; k < 2; ++k) {
        if (std::fabs(d[k]) < 1e-6f) {
            if (p[k] < lo[k] || p[k] > hi[k]) return false;
            continue;
        }
        float u = (lo[k] - p[k]) / d[k], v = (hi[k] - p[k]) / d[k];
        if (u > v) std::swap(u, v);
        t0 = std::fmax(t0, u), t1 = std::fmin(t1, v);
        if (t0 > t1) return false;
    }
    return true;
}

class NavObstacles : public NavMapFixture {
protected:
    void TearDown() override {
        g_NavGameHooks = {};
        g_NavLockRetrySleep = nullptr;
        NavGame::ClearActiveRegions();
        GetActorManager()->Reset();
        DynamicObjects().groups.Free();
        DynamicObjects().boxVolumes.Free();
        NavMapFixture::TearDown();
    }
    // A closed room, 800 x 800 with its floor at 0, and whatever the caller adds before it loads.
    void BigRoom() {
        Room(1, 0, 0, 800, 800, 0);
        Sides(1, kWall, kWall, kWall, kWall);
    }
    // The static stage, linking and doors of room 1's region.
    void StaticMesh(CNavMesh& mesh) { NavMesh::BuildRegionMesh(mesh, *map, RegionOf(1), 1); }
    // The static stage and the obstacle stage; its result.
    int ObstacleMesh(CNavMesh& mesh) {
        StaticMesh(mesh);
        return NavMesh::AddObstacles(mesh, RegionOf(1));
    }
    // One content item in the big room with a model of the given size; the number of dynamic waypoints
    // the obstacle stage gives it.
    int DynamicWaypointsOf(const Vec3& at, const Vec3& size, uint32_t assetFlags = 1, uint32_t contentFlags = 0) {
        Restart();
        BigRoom();
        Content(700, at, ContentAsset(assetFlags));
        Load();
        GiveModel(700, size);
        ContentOf(700)->flags |= contentFlags;
        CNavMesh mesh;
        EXPECT_EQ(ObstacleMesh(mesh), 1);
        return CountDynamic(mesh);
    }
};

TEST_F(NavObstacles, ACrateGivesFourWaypointsAndOutwardEdgesAroundItsFootprint) {
    BigRoom();
    Load();
    CNavMesh mesh;
    StaticMesh(mesh);
    const int before = mesh.m_waypointCount;
    Vec3 box[8];
    NavMesh::MakeBoxCorners(MakeVec3(0, 0, 0), kAxes, MakeVec3(100, 50, 60), box);
    const Vec3 centre = MakeVec3(400, 400, -30);
    NavMesh::AddObstacleBox(mesh, box, 0.0f, nullptr, -1, 40.0f, false, kNavSourceContent, centre);
    ASSERT_EQ(mesh.m_waypointCount, before + 4);
    ASSERT_EQ(CountObstacleEdges(mesh), 4);
    for (int i = before; i < mesh.m_waypointCount; ++i) {
        const NavWaypoint& w = *mesh.m_waypoints[i];
        EXPECT_EQ(w.type, WPType_Dynamic);
        EXPECT_EQ(w.position.z, 0.0f);
        EXPECT_EQ(std::fabs(w.position.x - 400.0f), 100.0f) << i;
        EXPECT_EQ(std::fabs(w.position.y - 400.0f), 50.0f) << i;
        EXPECT_EQ(w.region, RegionOf(1));
        EXPECT_NE(w.wallEdges[0], nullptr);
        EXPECT_NE(w.wallEdges[1], nullptr);
    }
    for (int i = 0; i < mesh.m_edgeCount; ++i) {
        const NavEdge& e = *mesh.m_edges[i];
        if (!(e.kind & kNavObstacleEdge)) continue;
        const Vec3 out = MakeVec3((e.start.x + e.end.x) * 0.5f - 400.0f, (e.start.y + e.end.y) * 0.5f - 400.0f, 0);
        EXPECT_GT(Vec3Dot(out, e.normal), 0.0f) << "the normal points outwards";
        EXPECT_FLOAT_EQ(Vec3Length(e.normal), 1.0f);
        EXPECT_EQ(e.openingHeight, 40.0f);
        EXPECT_NE(e.previous, nullptr);
        EXPECT_NE(e.next, nullptr);
    }
}

TEST_F(NavObstacles, ARotatedCrateFollowsItsRotation) {
    BigRoom();
    Load();
    CNavMesh mesh;
    StaticMesh(mesh);
    const int before = mesh.m_waypointCount;
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    const Vec3 axes[3] = {MakeVec3(c, s, 0), MakeVec3(-s, c, 0), MakeVec3(0, 0, 1)};
    Vec3 box[8];
    NavMesh::MakeBoxCorners(MakeVec3(0, 0, 0), axes, MakeVec3(100, 50, 60), box);
    NavMesh::AddObstacleBox(mesh, box, 0.0f, nullptr, -1, 40.0f, false, kNavSourceContent, MakeVec3(400, 400, -30));
    ASSERT_EQ(mesh.m_waypointCount, before + 4);
    for (int i = before; i < mesh.m_waypointCount; ++i) {
        const Vec3 d = Vec3Sub(mesh.m_waypoints[i]->position, MakeVec3(400, 400, 0));
        // In the crate's own frame each corner is at (+-100, +-50).
        EXPECT_NEAR(std::fabs(d.x * c + d.y * s), 100.0f, 0.01f);
        EXPECT_NEAR(std::fabs(-d.x * s + d.y * c), 50.0f, 0.01f);
    }
}

TEST_F(NavObstacles, VaultPointsOnLongWaistHighBoxesOnly) {
    BigRoom();
    Load();
    const struct {
        float height;
        int vaults;
    } cases[] = {{95, 2}, {100, 2}, {110, 2}, {111, 0}, {150, 0}};
    for (const auto& k : cases) {
        CNavMesh mesh;
        StaticMesh(mesh);
        Vec3 box[8];
        NavMesh::MakeBoxCorners(MakeVec3(0, 0, 0), kAxes, MakeVec3(200, 75, 60), box);
        NavMesh::AddObstacleBox(mesh, box, 0.0f, nullptr, 777, k.height, true, kNavSourceContent, MakeVec3(400, 400, 0));
        int vaults = 0;
        for (int i = 0; i < mesh.m_waypointCount; ++i) {
            const NavWaypoint& w = *mesh.m_waypoints[i];
            if (w.type != WPType_Vault) continue;
            ++vaults;
            EXPECT_EQ(w.contentGroup, 777);
            EXPECT_EQ(w.position.x, 400.0f) << "the middle of a long side";
            EXPECT_EQ(std::fabs(w.position.y - 400.0f), 75.0f);
            EXPECT_FLOAT_EQ(w.pathOffset.y, w.position.y > 400.0f ? 1.0f : -1.0f);
        }
        EXPECT_EQ(vaults, k.vaults) << k.height;
    }
}

TEST(NavObstacleBoxes, SlicesWithoutAPointOrADirectionGiveNoFootprint) {
    Vec3 box[8], out[4];
    NavMesh::MakeBoxCorners(MakeVec3(0, 0, -500), kAxes, MakeVec3(50, 50, 50), box);
    EXPECT_FALSE(NavMesh::SliceBoxFootprint(box, -2, 2, out)) << "the box stands above the slab";
    NavMesh::MakeBoxCorners(MakeVec3(0, 0, 0), kAxes, MakeVec3(0, 0, 50), box);
    EXPECT_FALSE(NavMesh::SliceBoxFootprint(box, -2, 2, out)) << "every edge direction is vertical";
    NavMesh::MakeBoxCorners(MakeVec3(0, 0, 0), kAxes, MakeVec3(50, 50, 50), box);
    box[3].x = std::nanf("");
    EXPECT_FALSE(NavMesh::SliceBoxFootprint(box, -2, 2, out));
    NavMesh::MakeBoxCorners(MakeVec3(0, 0, 0), kAxes, MakeVec3(50, 20, 50), box);
    ASSERT_TRUE(NavMesh::SliceBoxFootprint(box, -2, 2, out));
    for (const Vec3& p : out) {
        EXPECT_NEAR(std::fabs(p.x), 50.0f, 1e-3f);
        EXPECT_NEAR(std::fabs(p.y), 20.0f, 1e-3f);
    }
}

TEST_F(NavObstacles, ATableWithRoomForTwoJoinsNoWaypointOfAnotherObstacle) {
    BigRoom();
    Load();
    CNavMesh mesh;
    StaticMesh(mesh);
    while (mesh.m_waypointCount < kNavWaypointSlots - 2) ASSERT_NE(mesh.NewWaypoint(), nullptr);
    const int edges = mesh.m_edgeCount;
    Vec3 box[8];
    NavMesh::MakeBoxCorners(MakeVec3(0, 0, 0), kAxes, MakeVec3(50, 50, 60), box);
    NavMesh::AddObstacleBox(mesh, box, 0.0f, nullptr, -1, 40.0f, false, kNavSourceContent, MakeVec3(400, 400, 0));
    EXPECT_EQ(mesh.m_waypointCount, kNavWaypointSlots);
    EXPECT_EQ(CountDynamic(mesh), 2);
    EXPECT_EQ(mesh.m_edgeCount, edges) << "no edge joins the two to waypoints made before";
}

TEST_F(NavObstacles, ContentItemsBecomeObstaclesByTheirSizeFloorAndFlags) {
    const struct {
        const char* what;
        Vec3 at, size;
        uint32_t assetFlags, contentFlags;
        int dynamic;
    } cases[] = {
        {"a crate", {400, 400, 0, 0}, {60, 60, 60, 0}, 1, 0, 4},
        {"a dynamic crate", {400, 400, 0, 0}, {60, 60, 60, 0}, 2, 0, 4},
        {"a size below 5", {400, 400, 0, 0}, {60, 60, 4, 0}, 1, 0, 0},
        {"24 units tall", {400, 400, 0, 0}, {60, 24, 60, 0}, 1, 0, 0},
        {"25 units tall", {400, 400, 0, 0}, {60, 25, 60, 0}, 1, 0, 4},
        // Sunk into the floor: the model's middle 20 and 19 units above it, its base 80 and 81 below.
        {"its base 80 from the floor", {400, 400, -20, 0}, {60, 200, 60, 0}, 1, 0, 4},
        {"its base 81 from the floor", {400, 400, -19, 0}, {60, 200, 60, 0}, 1, 0, 0},
        {"an asset without physics", {400, 400, 0, 0}, {60, 60, 60, 0}, 0, 0, 0},
        {"an asset that is never an obstacle", {400, 400, 0, 0}, {60, 60, 60, 0}, 0x201, 0, 0},
        {"content flagged 4", {400, 400, 0, 0}, {60, 60, 60, 0}, 1, 4, 0},
    };
    for (const auto& k : cases)
        EXPECT_EQ(DynamicWaypointsOf(k.at, k.size, k.assetFlags, k.contentFlags), k.dynamic) << k.what;
}

TEST_F(NavObstacles, SmallObjectsInADoorwayDoNotBlockIt) {
    // Sizes along the model's axes: x and z lie on the floor, y stands up.
    for (const auto& [size, dynamic] : {std::pair<Vec3, int>{MakeVec3(30, 60, 30), 0}, {MakeVec3(40, 60, 30), 4}}) {
        Restart();
        Room(1, 0, 0, 400, 400, 0);
        Room(2, 400, 0, 800, 400, 0);
        Edge(1, 0, kWall), Edge(1, 1, kWall), Edge(1, 3, kWall), Edge(1, 2, kDoor);
        Edge(2, 0, kDoor), Edge(2, 1, kWall), Edge(2, 2, kWall), Edge(2, 3, kWall);
        Content(700, MakeVec3(380, 200, 0), ContentAsset(1));
        Load();
        GiveModel(700, size);
        CNavMesh mesh;
        ASSERT_EQ(ObstacleMesh(mesh), 1);
        EXPECT_EQ(CountDynamic(mesh), dynamic) << size.x << " x " << size.z;
    }
}

TEST_F(NavObstacles, AFootprintInsideOneObstacleTriggerIsLeftToTheTrigger) {
    for (const auto& [x, dynamic] : {std::pair<float, int>{300, 4}, {130, 8}}) {
        Restart();
        BigRoom();
        Trigger(800, "Blocker", MakeVec3(200, 200, -200), MakeVec3(400, 400, 0), kNavTriggerObstacle);
        Content(700, MakeVec3(x, 300, 0), ContentAsset(1));
        Load();
        GiveModel(700, MakeVec3(60, 60, 60));
        CNavMesh mesh;
        ASSERT_EQ(ObstacleMesh(mesh), 1);
        EXPECT_EQ(CountDynamic(mesh), dynamic) << "a crate at x " << x;
    }
}

TEST_F(NavObstacles, WithThePlayerInAZoneOnlyContentInsideItCounts) {
    BigRoom();
    Trigger(800, "Zone", MakeVec3(0, 0, -300), MakeVec3(300, 300, 0), kNavTriggerObstacleZone);
    const int32_t asset = ContentAsset(1);
    Content(700, MakeVec3(150, 150, 0), asset);
    Content(701, MakeVec3(600, 600, 0), asset);
    Load();
    GiveModel(700, MakeVec3(60, 60, 60));
    GiveModel(701, MakeVec3(60, 60, 60));
    map->GetRegion(RegionOf(1))->loaded = 1;
    NavGame::RefreshActiveRegions(*map);
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "player");
    player->m_vPosition = MakeVec3(100, 100, 0);
    CNavMesh mesh;
    ASSERT_EQ(ObstacleMesh(mesh), 1);
    EXPECT_EQ(CountDynamic(mesh), 4) << "the item outside the player's zone is left out";
    player->m_vPosition = MakeVec3(500, 500, 0);
    CNavMesh outside;
    ASSERT_EQ(ObstacleMesh(outside), 1);
    EXPECT_EQ(CountDynamic(outside), 8) << "outside every zone both count";
}

TEST_F(NavObstacles, DynamicGroupsBoxVolumesAndSoundSpheres) {
    BigRoom();
    Load();
    DynamicObjectLists& lists = DynamicObjects();
    DynamicObjectGroup group = {1, kDynamicGroupTakesPart, {}};
    // Two parts whose centres fall inside the first part's x/y range: one box.
    const Vec3 boxes[3][2] = {{{100, 100, -80, 0}, {300, 300, 0, 0}}, {{150, 150, -60, 0}, {350, 250, 0, 0}},
                              {{200, 120, -50, 0}, {260, 180, 0, 0}}};
    for (int k = 0; k < 3; ++k) {
        lists.linked[k + 1] = DynamicLinkedObject{7, boxes[k][0], boxes[k][1]};
        group.parts.PushBack(DynamicObjectPart{{1, 0, 1}, k + 1, 7});
    }
    lists.groups.PushBack(&group);
    CNavMesh mesh;
    ASSERT_EQ(ObstacleMesh(mesh), 1);
    EXPECT_EQ(CountDynamic(mesh), 4);
    lists.groups.Free();
    group.parts.Free();

    ActiveBoxVolume volume = {{50, 50, 50, 0}, {600, 600, -50, 0}, 2, 1};
    lists.boxVolumes.PushBack(&volume);
    CNavMesh withVolume;
    ASSERT_EQ(ObstacleMesh(withVolume), 1);
    EXPECT_EQ(CountDynamic(withVolume), 4);
    volume.kind = 5;
    CNavMesh ignored;
    ASSERT_EQ(ObstacleMesh(ignored), 1);
    EXPECT_EQ(CountDynamic(ignored), 0);
    lists.boxVolumes.Free();

    static float s_lowest;
    g_NavGameHooks.soundEventSphere = [](int slot, Vec3* centre, float* radius) {
        if (slot != 3) return;
        *centre = MakeVec3(600, 200, s_lowest - 30.0f);
        *radius = 30.0f;
    };
    // 220 above the floor nothing counts; one reaching down near the floor does.
    for (const auto& [lowest, dynamic] : {std::pair<float, int>{-221, 0}, {-10, 4}}) {
        s_lowest = lowest;
        CNavMesh spheres;
        ASSERT_EQ(ObstacleMesh(spheres), 1);
        EXPECT_EQ(CountDynamic(spheres), dynamic) << "a sphere whose lowest point is at " << lowest;
    }
}

TEST_F(NavObstacles, LadderPairsOfOneItemLinkThroughAnEdge) {
    BigRoom();
    Trigger(800, "Blocker", MakeVec3(380, 100, -200), MakeVec3(420, 700, 0), kNavTriggerObstacle);
    Load();
    CNavMesh mesh;
    StaticMesh(mesh);
    NavWaypoint* pair[3];
    const float xs[3] = {200, 600, 600};
    for (int k = 0; k < 3; ++k) {
        pair[k] = mesh.NewWaypoint();
        pair[k]->position = MakeVec3(xs[k], 400 + 100 * (k == 2), 0);
        pair[k]->type = k < 2 ? WPType_Ladder : WPType_Custom;
        pair[k]->contentGroup = 9;
        pair[k]->region = RegionOf(1);
        pair[k]->rect = RectOf(1);
    }
    ASSERT_EQ(NavMesh::AddObstacles(mesh, RegionOf(1)), 1);
    EXPECT_TRUE(pair[0]->HasLink(pair[1])) << "the ladder's two ends";
    EXPECT_FALSE(pair[0]->HasLink(pair[2])) << "the obstacle's edges stand between the others";
}

TEST_F(NavObstacles, ABusyItemLockFailsTheObstacleStageAndTheBuild) {
    BigRoom();
    Content(700, MakeVec3(400, 400, 0), ContentAsset(1));
    Load();
    GiveModel(700, MakeVec3(60, 60, 60));
    static int s_sleeps;
    s_sleeps = 0;
    g_NavLockRetrySleep = [](int ms) {
        EXPECT_EQ(ms, 20);
        ++s_sleeps;
    };
    {
        LockHeldElsewhere busy(map->m_regionItemLock);
        CNavMesh mesh;
        StaticMesh(mesh);
        EXPECT_EQ(NavMesh::AddObstacles(mesh, RegionOf(1)), 2);
        EXPECT_EQ(CountDynamic(mesh), 0);
        NavMesh::InstallBuildStages();
        CNavMesh failed;
        EXPECT_EQ(NavMesh::BuildRegionMesh(failed, *map, RegionOf(1), 0), 0);
        EXPECT_EQ(failed.m_buildStamp, 0u) << "the pruning did not run";
        NavMesh::g_NavBuildStages = {};
    }
    EXPECT_EQ(s_sleeps, 16);
}

TEST_F(NavObstacles, ASecondRunGivesTheSameMeshAsOne) {
    Room(1, 0, 0, 800, 400, 300);
    Room(2, 0, 400, 800, 800, 400);
    Sides(1, kWall, kWall, kWall, kStep);
    Sides(2, kWall, kOpen, kWall, kWall);
    Trigger(800, "Blocker", MakeVec3(600, 100, 100), MakeVec3(700, 200, 300), kNavTriggerObstacle);
    Content(700, MakeVec3(200, 200, 300), ContentAsset(1));
    Load();
    GiveModel(700, MakeVec3(80, 60, 80));
    CNavMesh once, twice;
    ASSERT_EQ(ObstacleMesh(once), 1);
    ASSERT_EQ(ObstacleMesh(twice), 1);
    ASSERT_EQ(NavMesh::AddObstacles(twice, RegionOf(1)), 1);
    ASSERT_GT(CountDynamic(once), 0);
    EXPECT_GT(CountType(once, WPType_StairSurround), 0);
    ASSERT_EQ(once.m_waypointCount, twice.m_waypointCount);
    ASSERT_EQ(once.m_edgeCount, twice.m_edgeCount);
    for (int i = 0; i < once.m_waypointCount; ++i) {
        const NavWaypoint &a = *once.m_waypoints[i], &b = *twice.m_waypoints[i];
        EXPECT_EQ(a.type, b.type) << i;
        EXPECT_EQ(b.index, i);
        EXPECT_TRUE(Vec3Equal(a.position, b.position)) << i;
        ASSERT_EQ(a.LinkCount(), b.LinkCount()) << i;
        for (int k = 0; k < a.LinkCount(); ++k) EXPECT_EQ(a.links[k]->index, b.links[k]->index) << i;
    }
    for (int i = 0; i < once.m_edgeCount; ++i) {
        EXPECT_TRUE(Vec3Equal(once.m_edges[i]->start, twice.m_edges[i]->start)) << i;
        EXPECT_TRUE(Vec3Equal(once.m_edges[i]->end, twice.m_edges[i]->end)) << i;
    }
    for (int d = 0; d < twice.m_doorCount; ++d)
        for (int k = 0; k < twice.m_doors[d]->waypointCount; ++k) EXPECT_LT(twice.m_doors[d]->waypoints[k], twice.m_waypointCount);
}

TEST_F(NavObstacles, PathsPassStraightThroughBeforeTheStageAndRoundTheCrateAfterIt) {
    BigRoom();
    Content(700, MakeVec3(400, 400, 0), ContentAsset(1));
    Load();
    GiveModel(700, MakeVec3(200, 60, 100));
    const NavPathRequest across = {MakeVec3(100, 400, 0), MakeVec3(700, 400, 0), 0, 0.0f};
    // The inflated footprint: 200 x 100 and 40 each way.
    const float x0 = 260, y0 = 310, x1 = 540, y1 = 490;
    auto crosses = [&](const NavPath& path) {
        for (int i = 1; i < path.Count(); ++i)
            if (CrossesRectInside(path.At(i - 1)->position, path.At(i)->position, x0, y0, x1, y1)) return true;
        return false;
    };
    CNavMesh before;
    StaticMesh(before);
    NavPath straight;
    ASSERT_TRUE(before.FindPath(across, straight));
    EXPECT_EQ(straight.Count(), 2);
    EXPECT_TRUE(crosses(straight));

    NavMesh::InstallBuildStages();
    CNavMesh after;
    ASSERT_EQ(NavMesh::BuildRegionMesh(after, *map, RegionOf(1), 0), 1);
    NavMesh::g_NavBuildStages = {};
    ASSERT_EQ(CountDynamic(after), 4);
    NavPath around;
    ASSERT_TRUE(after.FindPath(across, around));
    EXPECT_GT(around.Count(), 2);
    EXPECT_FALSE(crosses(around));
    EXPECT_GT(around.Length(), straight.Length());
}

}  // namespace
