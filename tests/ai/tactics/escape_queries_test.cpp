// The flooding ship's queries on a team's mesh: escape doors toward the drier side, the point beyond a door, the
// stairs above a character, the water's depth over the floor, and paths refined on the start region's own mesh.
#include "tests/ai/navmesh/nav_map_fixture.h"

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_manager.h"
#include "ai/tactics/escape_queries.h"
#include "ai/tactics/refined_path.h"
#include "ai/tactics/team_manager.h"
#include "world/water_surface.h"

extern ZWMap* g_ZWLiveMap;

namespace {

class EscapeQueries : public NavMapFixture {
protected:
    void TearDown() override {
        team.m_pNavMesh = nullptr;  // the fixture's own mesh: the team deletes only one it built
        GetActorManager()->Reset();
        ReleaseAllControllers();
        g_ZWLiveMap = nullptr;
        NavMapFixture::TearDown();
    }
    // The loaded map is the live one; the team's mesh covers every region; the actor is its member.
    void Live() {
        g_ZWLiveMap = map.get();
        BuildAll(mesh);
        team.Init();
        team.m_pNavMesh = &mesh;
        team.m_bActivation = CTeamManager::kTeamActive;
        actor = CreateNpcActor(ActorType_Cindral, "Guard", 0);
        ASSERT_NE(actor, nullptr);
        actor->m_pController->SetTeam(&team);
    }
    // The room's water level marker: its surface at map height z (a water surface height of -z).
    void Flood(uint32_t room, float z) {
        ZWAreaColumn<ZWWaterSource>& column = map->m_waterSources;
        const int i = column.count[0]++;
        ASSERT_EQ(column.GrowToCount(0, 16), 1);
        ZWWaterSource* s = column.At(0, i);
        *s = ZWWaterSource{};
        const ZWRect* r = map->GetRect(RectOf(room));
        s->position = {(r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, z, 0};
        SetWaterSourceFlags(*s, kWaterSourceLevelMarker << kWaterSourceKindShift);
        map->GetRegionWaterSources(RegionOf(room))->PushBack(i);
    }
    void Stand(float x, float y, float z) { actor->SetPosition(MakeVec3(x, y, z), true); }
    // Rooms 1 (0..400), 2 (x 400..800) and 3 (y 400..800), floors at 300; doors from room 1 to each.
    void ThreeRooms() {
        Room(1, 0, 0, 400, 400, 300);
        Room(2, 400, 0, 800, 400, 300);
        Room(3, 0, 400, 400, 800, 300);
        Sides(1, kWall, kWall, kDoor, kDoor);
        Sides(2, kDoor, kWall, kWall, kWall);
        Sides(3, kWall, kDoor, kWall, kWall);
        Load();
        Live();
    }
    const NavDoor* DoorTo(uint32_t room) const {
        for (int i = 0; i < mesh.m_doorCount; ++i) {
            const NavDoor* d = mesh.GetDoor(i);
            if (d->regionA == RegionOfConst(room) || d->regionB == RegionOfConst(room)) return d;
        }
        return nullptr;
    }
    int RegionOfConst(uint32_t room) const { return NavMap::RectRegion(*map, map->FindIndexByUid(kUidRect, room)); }

    CNavMesh mesh;
    CCindralTeamManager team;
    CActor* actor = nullptr;
};

TEST_F(EscapeQueries, AnEscapeDoorLeadsTowardWaterNoHigherThanTheActorsSide) {
    ThreeRooms();
    const NavDoor* to2 = DoorTo(2);
    const NavDoor* to3 = DoorTo(3);
    ASSERT_NE(to2, nullptr);
    ASSERT_NE(to3, nullptr);
    ASSERT_NE(to2, to3);
    struct Case {
        const char* what;
        float flood1, flood2, flood3;  // surface z of each room, 1e9 for dry
        Vec3 p;
        float minimum;
        const NavDoor* door;
    } cases[] = {
        {"all dry: the nearer door (to room 2)", 1e9f, 1e9f, 1e9f, MakeVec3(0, 0, 300), 0, to2},
        {"room 2 flooded higher than room 1: the far door", 250, 200, 1e9f, MakeVec3(0, 0, 300), 0, to3},
        {"both beyond flooded higher: none", 250, 200, 220, MakeVec3(0, 0, 300), 0, nullptr},
        {"beyond at the same level: taken", 250, 250, 200, MakeVec3(0, 0, 300), 0, to2},
        {"the near door within the minimum of p", 1e9f, 1e9f, 1e9f, to2->centre, 100, to3},
        {"the only dry door within the minimum of p: none", 250, 200, 1e9f, to3->centre, 100, nullptr},
    };
    for (const Case& c : cases) {
        map->m_waterSources.count[0] = 0;
        for (int room = 1; room <= 3; ++room) map->GetRegionWaterSources(RegionOf(room))->Clear();
        if (c.flood1 < 1e8f) Flood(1, c.flood1);
        if (c.flood2 < 1e8f) Flood(2, c.flood2);
        if (c.flood3 < 1e8f) Flood(3, c.flood3);
        Stand(300, 250, 300);
        const NavDoor* found = nullptr;
        EXPECT_EQ(FindEscapeDoor(*actor, c.p, c.minimum, &found), c.door != nullptr) << c.what;
        EXPECT_EQ(found, c.door) << c.what;
    }
    // The point beyond: 200 units through the door, away from the actor's side.
    Stand(300, 250, 300);
    Vec3 beyond;
    ASSERT_TRUE(GetPointBeyondDoor(to2, *actor, &beyond));
    EXPECT_EQ(map->GetRegionAtFocus(MakeVec3(beyond.x, beyond.y, 290)), RegionOf(2));
    EXPECT_NEAR(Vec3Length(Vec3Sub(beyond, to2->centre)), 200.0f, 1e-3f);
    Stand(600, 200, 300);
    ASSERT_TRUE(GetPointBeyondDoor(to2, *actor, &beyond));
    EXPECT_EQ(map->GetRegionAtFocus(MakeVec3(beyond.x, beyond.y, 290)), RegionOf(1));
    EXPECT_FALSE(GetPointBeyondDoor(nullptr, *actor, &beyond));
}

TEST_F(EscapeQueries, TheWaterDepthOverTheFloorAndTheGroundUnderWater) {
    ThreeRooms();
    Flood(2, 250);  // 50 deep over room 2's floor at 300
    struct Case {
        const char* what;
        Vec3 p;
        float negatedDepth;
        bool deeper;
    } cases[] = {
        {"50 deep is deeper than 40", MakeVec3(600, 200, 300), -40, true},
        {"50 deep is not deeper than 50", MakeVec3(600, 200, 300), -50, false},
        {"50 deep is not deeper than 80", MakeVec3(600, 200, 300), -80, false},
        {"a point at the surface: the same floor", MakeVec3(600, 200, 252), -40, true},
        {"dry room 1", MakeVec3(200, 200, 300), -50, false},
        {"outside every rectangle: no floor, no water", MakeVec3(2000, 200, 300), -50, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsWaterDeeperThan(c.p, c.negatedDepth), c.deeper) << c.what;
    EXPECT_EQ(GetWaterLevelAt(MakeVec3(600, 200, 300)), -250.0f);
    EXPECT_EQ(GetWaterLevelAt(MakeVec3(200, 200, 300)), kNoWaterSurface);
    // Ground under water: a surface height of at least 1 that lies above the ground. Room 2's surface height is
    // -250 (the floors lie below the map's zero); room 3 flooded to z -10 (surface height 10) is.
    Flood(3, -10);
    struct Ground {
        float x, y;
        bool under;
    } grounds[] = {{600, 200, false}, {200, 600, true}, {200, 200, false}};
    for (const Ground& g : grounds) {
        Stand(g.x, g.y, 300);
        EXPECT_EQ(IsGroundUnderWater(*actor), g.under) << g.x << ", " << g.y;
    }
}

TEST_F(EscapeQueries, TheStairWaypointAboveIsTheLowestOfThoseHigherThanTheActor) {
    Stairs();  // room 1's floor at 300 steps down into room 2 at 400
    Live();
    Flood(2, 350);  // room 2 wading-deep
    std::vector<const NavWaypoint*> stairs;
    for (int i = 0; i < mesh.m_waypointCount; ++i) {
        const NavWaypoint* w = mesh.GetWaypoint(i);
        if (w->type == WPType_StairsX || w->type == WPType_StairsY) stairs.push_back(w);
    }
    ASSERT_FALSE(stairs.empty());
    const NavWaypoint* any = stairs.front();
    const ZWRect* room = map->GetRect(map->FindRectBelowPoint(any->position, any->position.z - 2, any->position.z + 2));
    ASSERT_NE(room, nullptr);
    // The actor stands below the stair waypoints, in their region, far from them.
    const float below = any->position.z + 50.0f;
    Stand((room->x1 + room->x2) * 0.5f, room->y1 + 10.0f, below);
    actor->m_iRegion = any->region;
    const NavWaypoint* found = nullptr;
    ASSERT_TRUE(FindStairWaypointAbove(*actor, MakeVec3(-5000, -5000, 0), &found));
    EXPECT_TRUE(found->type == WPType_StairsX || found->type == WPType_StairsY);
    EXPECT_LT(found->position.z, below) << "above the actor";
    EXPECT_LT(found->position.z, 350.0f) << "above the water";
    for (const NavWaypoint* w : stairs)
        if (w->region == any->region && w->position.z < below) { EXPECT_LE(w->position.z, found->position.z); }
    // Within 200 units of p it is skipped; an actor above every stair waypoint finds none.
    const NavWaypoint* near = nullptr;
    if (FindStairWaypointAbove(*actor, found->position, &near)) { EXPECT_NE(near, found); }
    actor->SetPosition(MakeVec3(actor->GetPosition().x, actor->GetPosition().y, found->position.z - 500.0f), true);
    actor->m_iRegion = any->region;
    EXPECT_FALSE(FindStairWaypointAbove(*actor, MakeVec3(-5000, -5000, 0), &near));
}

TEST_F(EscapeQueries, EmptyGraphsAnswerNone) {
    OneRoom();
    g_ZWLiveMap = map.get();
    team.Init();
    CNavMesh empty;
    team.m_pNavMesh = &empty;
    team.m_bActivation = CTeamManager::kTeamActive;
    actor = CreateNpcActor(ActorType_Cindral, "Guard", 0);
    actor->m_pController->SetTeam(&team);
    Stand(200, 200, 300);
    const NavDoor* door = nullptr;
    const NavWaypoint* stair = nullptr;
    EXPECT_FALSE(FindEscapeDoor(*actor, MakeVec3(0, 0, 0), 0, &door));
    EXPECT_FALSE(FindStairWaypointAbove(*actor, MakeVec3(0, 0, 0), &stair));
    EXPECT_EQ(door, nullptr);
    EXPECT_EQ(stair, nullptr);
    NavPath out;
    out.AppendPosition(MakeVec3(1, 2, 3));
    CNavMesh* ref = &empty;
    EXPECT_FALSE(FindRefinedPath(ref, out, NavPathRequest{MakeVec3(100, 100, 300), MakeVec3(300, 300, 300), 0, 0}));
    CNavMesh* none = nullptr;
    EXPECT_FALSE(FindRefinedPath(none, out, NavPathRequest{MakeVec3(100, 100, 300), MakeVec3(300, 300, 300), 0, 0}));
    ASSERT_EQ(out.Count(), 1) << "untouched";
    // A team whose mesh still builds lends none.
    team.m_bActivation = 1;
    team.m_pNavMesh = &mesh;
    EXPECT_EQ(GetActorTeamMesh(*actor), nullptr);
}

TEST_F(EscapeQueries, APathIsRefinedOnItsStartRegionsOwnMesh) {
    ThreeRooms();
    CNavMesh* own = new CNavMesh;  // room 1's own mesh, kept by the manager's entry for its region
    BuildRegion(*own, 1);
    QenAI::NavMeshManager& manager = QenAI::GetNavMeshManager();
    struct Release {
        ~Release() { QenAI::GetNavMeshManager().EndPlay(); }
    } release;
    const NavPathRequest across = {MakeVec3(100, 100, 300), MakeVec3(700, 300, 300), 0, 0};
    NavPath out;
    out.AppendPosition(MakeVec3(1, 2, 3));
    CNavMesh* team = &mesh;
    EXPECT_FALSE(FindRefinedPath(team, out, across)) << "room 1 has no mesh of its own yet";
    ASSERT_EQ(out.Count(), 1);
    manager.AddEntry(RegionOf(1))->current = own;

    ASSERT_TRUE(FindRefinedPath(team, out, across));
    ASSERT_GE(out.Count(), 3);
    EXPECT_EQ(out.At(0)->position.x, 700.0f) << "goal first";
    EXPECT_EQ(out.At(out.Count() - 1)->position.x, 100.0f) << "start last";
    // The points from the goal while in room 2, then room 1's to the start, the door between.
    int i = 0;
    while (i < out.Count() && RegionUnderPathPoint(out.At(i)->position) == RegionOf(2)) ++i;
    EXPECT_GT(i, 0);
    for (; i < out.Count(); ++i) EXPECT_EQ(RegionUnderPathPoint(out.At(i)->position), RegionOf(1)) << i;

    // Wholly in room 1: room 1's own path between the same points.
    const NavPathRequest inside = {MakeVec3(100, 100, 300), MakeVec3(300, 350, 300), 0, 0};
    NavPath expected;
    ASSERT_TRUE(own->FindPath(inside, expected));
    own->PushPathAwayFromWalls(expected);
    ASSERT_TRUE(FindRefinedPath(team, out, inside));
    ASSERT_EQ(out.Count(), expected.Count());
    for (int k = 0; k < out.Count(); ++k)
        EXPECT_EQ(Vec3Length(Vec3Sub(out.At(k)->position, expected.At(k)->position)), 0.0f) << k;

    // The maximum length holds for the spliced path: at its length it passes; just below it the team's own search
    // still passes (its path, not yet pushed away from the walls, is shorter) and the result is false with the
    // spliced path left in out.
    NavPathRequest limited = across;
    NavPath p;
    ASSERT_TRUE(FindRefinedPath(team, p, across));
    limited.maxLength = p.Length() + 0.5f;
    EXPECT_TRUE(FindRefinedPath(team, out, limited));
    limited.maxLength = p.Length() - 0.5f;
    out.Clear();
    out.AppendPosition(MakeVec3(1, 2, 3));
    NavPath raw;
    ASSERT_TRUE(mesh.FindPath(limited, raw)) << "the team's search passes";
    EXPECT_FALSE(FindRefinedPath(team, out, limited));
    ASSERT_EQ(out.Count(), p.Count());
    EXPECT_EQ(out.Length(), p.Length());
}

// A goal in the band an obstacle of the start region's own mesh keeps (a crate beside it) is drawn out onto that
// mesh's floor by its search; the refined path still ends at the asked goal, the drawn point just before it.
TEST_F(EscapeQueries, ARefinedPathEndsAtItsGoalBesideAnObstacleOfTheRegionsMesh) {
    Room(1, 0, 0, 800, 800, 300);
    Sides(1, kWall, kWall, kWall, kWall);
    Content(700, MakeVec3(400, 430, 270), ContentAsset(1));  // a 60 crate on the floor, its band 40 wide
    Load();
    GiveModel(700, MakeVec3(60, 60, 60));
    Live();
    CNavMesh* own = new CNavMesh;  // kept by the manager's entry for the region
    BuildRegion(*own, 1);
    ASSERT_EQ(NavMesh::AddObstacles(*own, RegionOf(1)), 1);
    ASSERT_EQ(CountType(*own, WPType_Dynamic), 4) << "the crate's corners";
    QenAI::NavMeshManager& manager = QenAI::GetNavMeshManager();
    struct Release {
        ~Release() { QenAI::GetNavMeshManager().EndPlay(); }
    } release;
    manager.AddEntry(RegionOf(1))->current = own;
    const Vec3 goal = MakeVec3(400, 370, 300);  // 30 off the crate's face, inside its band
    const NavPathRequest request = {MakeVec3(100, 100, 300), goal, 0, 0};
    NavPath drawn;
    ASSERT_TRUE(own->FindPath(request, drawn));
    ASSERT_GT(Vec3Length(Vec3Sub(drawn.At(0)->position, goal)), 1.0f) << "the region's search draws the goal out";
    NavPath out;
    CNavMesh* team = &mesh;
    ASSERT_TRUE(FindRefinedPath(team, out, request));
    ASSERT_GE(out.Count(), 3);
    EXPECT_EQ(out.At(0)->position.x, goal.x);
    EXPECT_EQ(out.At(0)->position.y, goal.y);
    EXPECT_EQ(Vec3Length(Vec3Sub(out.At(1)->position, drawn.At(0)->position)), 0.0f) << "the drawn point next";
    EXPECT_EQ(out.At(out.Count() - 1)->position.x, 100.0f) << "start last";
}

}  // namespace
