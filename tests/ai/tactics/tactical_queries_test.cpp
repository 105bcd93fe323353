// The tactical queries on the fixture map of tactical_map_fixture.h.
#include "tests/ai/tactics/tactical_map_fixture.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>
#include <vector>

#include "ai/tactics/service_manager.h"
#include "ai/ai_task_list.h"
#include "ai/navmesh/nav_obstacles.h"
#include "ai/navmesh/nav_queries.h"
#include "character/character_controller.h"
#include "game/region_lists.h"
#include "world/sections/word_stream.h"

namespace {

TEST_F(TacticalQueries, TheLowWallAndThePillarAreCoverAndThePillarHasPeeksOnBothSides) {
    MakeMap();
    struct Line {
        const char* what;
        Vec3 a, b;
        bool clear;
    } lines[] = {
        {"through the low wall, 60 up", At(400, 300, 60), At(400, 600, 60), false},
        {"over the low wall, 200 up", At(400, 300, 200), At(400, 600, 200), true},
        {"across room A", At(100, 60, 60), At(100, 350, 60), true},
        {"through the pillar", At(300, 200, 60), At(500, 200, 60), false},
        {"one point", At(400, 300, 60), At(400, 300, 60), true},
    };
    for (const Line& l : lines) EXPECT_EQ(IsLineClear(l.a, l.b), l.clear) << l.what;

    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    const NavEdge* lowA = EdgeAt(40, 360, 840, 360);
    const NavEdge* pillarN = EdgeAt(490, 290, 310, 290);
    ASSERT_TRUE(lowB && lowA && pillarN);
    const Vec3 threat = At(400, 60);
    EXPECT_TRUE(lowB->IsLowOpening());
    EXPECT_FALSE(pillarN->IsLowOpening());
    EXPECT_TRUE(IsCoverEdgeAgainst(lowB, &mesh, threat, 0, false));
    EXPECT_FALSE(IsCoverEdgeAgainst(lowA, &mesh, threat, 0, false)) << "it faces the threat";
    EXPECT_TRUE(IsCoverEdgeAgainst(pillarN, &mesh, threat, 0, false));
    EXPECT_FALSE(IsCoverEdgeAgainst(pillarN, &mesh, At(400, 600), 0, true)) << "the threat sees its front";

    // Both ends of the pillar's face are corners; the line round each is clear only toward its own side.
    CActor* guard = Soldier("guard", At(400, 330));
    EXPECT_TRUE(TestEndCornerPeek(&info, pillarN, threat, guard, false, nullptr));
    EXPECT_TRUE(TestStartCornerPeek(&info, pillarN, threat, guard, false, nullptr));
    struct Peek {
        Vec3 threat;
        bool endClear, startClear;
    } peeks[] = {{At(100, 60), true, false}, {At(700, 60), false, true}, {At(400, 60), false, false}};
    for (const Peek& p : peeks) {
        bool e = true, s = true;
        EXPECT_EQ(TestEndCornerPeek(&info, pillarN, p.threat, guard, true, &e), p.endClear) << p.threat.x;
        EXPECT_EQ(TestStartCornerPeek(&info, pillarN, p.threat, guard, true, &s), p.startClear) << p.threat.x;
        EXPECT_EQ(e, p.endClear);
        EXPECT_EQ(s, p.startClear);
    }
    // The low wall's end in room B is an inner corner of the room: no peek there.
    EXPECT_FALSE(TestEndCornerPeek(&info, lowB, threat, guard, false, nullptr));
}

// A content item's static body (a stack of cargo) stands on room A's floor in front of the pillar's south face, across
// the line from the face to a threat in the room's west part, which otherwise runs open past the pillar's corner. The
// body's foot stands a unit off the floor, as a body resting on it does, so a line along the floor passes under it:
// the face is cover once the stack hides a crouching body, low or tall, whether the threat point is her place on the
// floor or her sighted head, and not where the floor is open or the stack is lower than his chest.
TEST_F(TacticalQueries, AStackStandingOnTheFloorIsCoverAndOpenFloorIsNot) {
    MakeMap();
    const NavEdge* pillarS = EdgeAt(490, 290, 310, 290);
    ASSERT_TRUE(pillarS);
    struct Case {
        const char* what;
        float height;  // the stack's, 0 none
        bool cover;
    } cases[] = {
        {"open floor", 0.0f, false},
        {"a crate lower than a crouching body's chest", 30.0f, false},
        {"a low stack", 100.0f, true},
        {"a tall stack", 200.0f, true},
    };
    const int slot = map->GetRegionCount();
    for (const Case& c : cases) {
        if (c.height > 0.0f) {
            // The stack: a box 40 square in a collision slot of its own, three quarters of the way to the face.
            RegionCollisionInput in = {};
            RegionPhysicsPiece* p = in.pieces.PushBack();
            *p = RegionPhysicsPiece{};
            p->size = MakeVec3(0.2f, 0.2f, c.height * 0.005f);
            p->position = At(325, 245, 1.0f + c.height * 0.5f);
            p->forward = MakeVec3(1, 0, 0), p->up = MakeVec3(0, 1, 0);
            p->sourceKind = kPieceSourceContent, p->sourceId = 700;
            p->cacheKind = p->cacheKey = p->firstSharedVertex = -1;
            p->shapeKind = kPieceBox;
            ASSERT_EQ(BuildRegionCollision(map.get(), slot, &in), 1) << c.what;
            in.Free();
        }
        for (const Vec3& threat : {At(100, 100), At(100, 100, 160)})
            for (bool zeroThreshold : {false, true})
                EXPECT_EQ(IsCoverEdgeAgainst(pillarS, &mesh, threat, 0, zeroThreshold), c.cover)
                    << c.what << ", the threat " << kFloor - threat.z << " above the floor";
        RemoveRegionCollision(slot);
    }
}

TEST_F(TacticalQueries, EachThreatPositionChoosesItsCoverEdge) {
    MakeMap();
    struct Case {
        const char* what;
        Vec3 threat, guard;
        float edge[4];
        bool low;
    } cases[] = {
        {"from the corridor's far end, west of the pillar", At(880, 60), At(200, 200), {310, 290, 310, 110}, false},
        {"from the corridor, in room B: the low wall's near end is within the stand-off", At(880, 60), At(400, 700),
         {310, 290, 310, 110}, false},
        {"from room A's south side, in room B", At(600, 60), At(400, 700), {840, 440, 40, 440}, true},
        {"from room B, east in room A", At(100, 700), At(600, 100), {490, 110, 490, 290}, false},
        {"from room A's corner, east in room A: every edge facing away is within the stand-off", At(100, 60),
         At(700, 200), {}, false},
    };
    for (const Case& c : cases) {
        CActor* guard = Soldier("guard", c.guard);
        const NavWaypoint* w = nullptr;
        const NavEdge* e = nullptr;
        float d = -1.0f;
        const NavEdge* expected = EdgeAt(c.edge[0], c.edge[1], c.edge[2], c.edge[3]);
        const bool found = FindCoverNearPoint(&info, &w, &e, guard, &d, false, c.guard, c.threat);
        EXPECT_EQ(found, expected != nullptr) << c.what;
        EXPECT_EQ(e, expected) << c.what << ": " << Describe(e);
        if (e) {
            EXPECT_EQ(e->IsLowOpening(), c.low) << c.what;
            EXPECT_TRUE(w == e->waypointA || w == e->waypointB) << c.what;
            EXPECT_GE(d, 0.0f);
        } else {
            EXPECT_EQ(w, nullptr);
            EXPECT_EQ(d, -1.0f) << "no out is written";
        }
        GetActorManager()->Reset();
        ReleaseAllControllers();
        m_nextRecord = 0;
    }
}

// A worker's retreat search reads the actors as the snapshot taken when it was asked holds them: a mate that walked
// up to the low wall since does not take it, one that walked off since still does; the live search sees them now.
TEST_F(TacticalQueries, ARetreatGivenASnapshotReadsTheActorsAsTheyStoodWhenItWasTaken) {
    const GuardAtThePillar g = MakeGuardAtThePillar();
    ASSERT_TRUE(g.guard);
    const Vec3& threat = g.threat;
    const NavEdge* lowB = g.lowWall;
    CActor* guard = g.guard;
    CActor* mate = Soldier("mate", At(400, 700));
    const Vec3 atTheWall = At(440, 440), away = At(400, 700);
    struct Row {
        const char* what;
        Vec3 whenTaken, now;
        bool fromSnapshot, live;  // a cover found
    } rows[] = {
        {"the mate walked up to the wall since", away, atTheWall, true, false},
        {"the mate walked off the wall since", atTheWall, away, false, true},
    };
    for (const Row& r : rows) {
        mate->SetPosition(r.whenTaken, true);
        CoverAskerSnapshot asker;
        TakeCoverAskerSnapshot(guard, &asker);
        mate->SetPosition(r.now, true);
        const NavWaypoint* w = nullptr;
        const NavEdge* e = nullptr;
        EXPECT_EQ(FindRetreatCover(&info, WaypointAt(310, 290), threat, &w, &e, guard, 3000, 100, false, &asker),
                  r.fromSnapshot) << r.what;
        if (r.fromSnapshot) { EXPECT_EQ(e, lowB) << r.what << ": " << Describe(e); }
        EXPECT_EQ(FindRetreatCover(&info, WaypointAt(310, 290), threat, &w, &e, guard, 3000, 100, false), r.live)
            << r.what;
    }
}

TEST_F(TacticalQueries, RetreatAdvanceAndFlankAnswerCoverOfTheExpectedSideOrNone) {
    const GuardAtThePillar g = MakeGuardAtThePillar();
    ASSERT_TRUE(g.guard);
    const Vec3& threat = g.threat;
    const NavEdge* lowB = g.lowWall;
    const NavEdge* pillarN = g.pillarNorth;
    CActor* guard = g.guard;
    const NavWaypoint* w = nullptr;
    const NavEdge* e = nullptr;
    // Behind the pillar, close to the threat: the retreat falls back behind the low wall, farther away.
    ASSERT_TRUE(FindRetreatCover(&info, WaypointAt(310, 290), threat, &w, &e, guard, 3000, 100, false));
    EXPECT_EQ(e, lowB) << Describe(e);
    EXPECT_TRUE(w == lowB->waypointA || w == lowB->waypointB);
    // Nothing nearer the threat than the pillar's face: no advance from it.
    EXPECT_FALSE(FindAdvanceCover(&info, WaypointAt(310, 290), threat, &w, &e, guard, 3000, 100, false));

    // From the far corner of room B, in cover behind the low wall: the advance moves up to the pillar.
    CActor* far = Soldier("far", At(40, 760));
    UseCover(far, lowB);
    w = nullptr, e = nullptr;
    const bool advanced = FindAdvanceCover(&info, WaypointAt(40, 760), threat, &w, &e, far, 3000, 100, false);
    ASSERT_TRUE(advanced);
    EXPECT_TRUE(e == pillarN || e == lowB) << Describe(e);
    EXPECT_LT(Vec3Length(Vec3Sub(EdgeMidpoint(*e), threat)), Vec3Length(Vec3Sub(At(40, 760), threat)) - 100.0f);

    // While the far soldier uses the low wall as its cover, nobody else may take it.
    EXPECT_FALSE(FindFlankCover(guard->m_vPosition, threat, &info, guard, true, &w, &e));
    UseCover(far, nullptr);
    // Flanking the threat from either side starts beside it; the pillar's far face is within the stand-off of the
    // threat, so both sides fall back behind the low wall, at its end with a corner to peek round.
    for (bool side : {true, false}) {
        w = nullptr, e = nullptr;
        ASSERT_TRUE(FindFlankCover(guard->m_vPosition, threat, &info, guard, side, &w, &e)) << side;
        EXPECT_EQ(e, lowB) << Describe(e);
        EXPECT_EQ(w, WaypointAt(840, 440)) << side;
    }

    // A team without zones has no candidates at all.
    auto* q = static_cast<QenMap*>(map.get());
    QenTeamRecord bare;
    q->CurrentGameArea()->teams.push_back(bare);
    CCindralTeamManager zoneless;
    zoneless.m_iTeamRecord = 1;
    guard->m_pController->SetTeam(&zoneless);
    w = nullptr, e = nullptr;
    EXPECT_FALSE(FindRetreatCover(&info, WaypointAt(310, 290), threat, &w, &e, guard, 3000, 100, false));
    EXPECT_FALSE(FindFlankCover(guard->m_vPosition, threat, &info, guard, true, &w, &e));
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(e, nullptr);
    EXPECT_FALSE(IsPointInTeamZones(guard, At(200, 200)));
}

// The keep-away distance is the NPC record's float at byte 320, in metres; the word also holds a collision sound's
// index when an editor commit wrote the record's sounds, which reads as a subnormal float and counts as unset.
// Only people hold a spot: a bullet on the low wall leaves it free, a mate there does not.
TEST_F(TacticalQueries, TheStandOffIsTheRecordsMetresAndOnlyPeopleHoldASpot) {
    MakeMap();
    auto* q = static_cast<QenMap*>(map.get());
    const struct {
        const char* what;
        uint32_t word;
        float standOff;
    } rows[] = {{"3 m", FloatAsWord(3.0f), 300.0f},
                {"unset", 0u, 440.0f},
                {"a collision sound's index", 5u, 440.0f},
                {"negative", FloatAsWord(-2.0f), 440.0f},
                {"not a number", FloatAsWord(std::nanf("")), 440.0f},
                {"infinite", FloatAsWord(INFINITY), 440.0f}};
    q->m_npcs.assign(std::size(rows), QenCharacterDef{});
    for (size_t k = 0; k < std::size(rows); ++k) {
        q->m_npcs[k].words[80] = rows[k].word;
        q->m_npcs[k].words[kQenNpcHealthWord] = FloatAsWord(1.0f);  // living soldiers
    }
    for (const auto& row : rows) {
        CActor* a = Soldier(row.what, At(100, 100));
        ASSERT_TRUE(a) << row.what;
        EXPECT_FLOAT_EQ(StandOffDistance(a), row.standOff) << row.what;
    }

    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    ASSERT_TRUE(lowB);
    CActor* guard = GetActorManager()->FindActorByName("3 m");
    ASSERT_TRUE(guard);
    guard->SetPosition(At(440, 200), true);
    EXPECT_TRUE(IsCoverEdgeFree(lowB, guard));
    CActor* bullet = GetActorManager()->CreateActor(ActorType_Bullet);
    ASSERT_TRUE(bullet);
    bullet->SetPosition(At(440, 440), true);
    EXPECT_TRUE(IsCoverEdgeFree(lowB, guard)) << "a bullet holds no spot";
    CActor* mate = GetActorManager()->FindActorByName("unset");
    mate->SetPosition(At(440, 440), true);
    EXPECT_FALSE(IsCoverEdgeFree(lowB, guard)) << "a mate on the wall holds it";

    // The same place counted in another region (the map's rooms here are one region): no spot of this one is held.
    ASSERT_GE(lowB->waypointA->region, 0);
    mate->m_iRegion = lowB->waypointA->region + 1;
    EXPECT_TRUE(IsCoverEdgeFree(lowB, guard)) << "someone in another region holds no spot of this one";
    // A mate far away who holds the same spot, its ends the other way round (an edge of a rebuilt mesh).
    NavEdge reversed = *lowB;
    reversed.SetPoints(lowB->end, lowB->start);
    mate->SetPosition(At(100, 100), true);
    EXPECT_TRUE(IsCoverEdgeFree(lowB, guard));
    UseCover(mate, &reversed);
    EXPECT_FALSE(IsCoverEdgeFree(lowB, guard)) << "the mate's cover, held the other way round";
    UseCover(mate, nullptr);
}

// The zone volume: the last AI confinement trigger of the active regions that holds the soldier bounds where he may
// go; outside every such trigger, for the player, without a character or with no region active, anywhere.
TEST_F(TacticalQueries, TheLastConfinementTriggerHoldingTheSoldierBoundsItsPoints) {
    constexpr uint32_t kConfinement = 0x800;
    Trigger(9301, "Pen", At(0, 0, 300), At(350, 400, -10), kConfinement);
    Trigger(9302, "Stall", At(0, 0, 300), At(200, 200, -10), kConfinement);
    Trigger(9303, "Marker", At(0, 0, 300), At(800, 800, -10), kTriggerAiMarker);
    MakeMap();
    CharacterController body;
    CActor* guard = Soldier("guard", At(100, 100));
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "player");
    ASSERT_TRUE(guard && player);
    player->SetPosition(At(100, 100), true);
    int32_t regions[kGameActiveRegions];
    const int n = std::min(map->GetRegionCount(), kGameActiveRegions);
    for (int i = 0; i < n; ++i) regions[i] = i;
    SetActiveRegions(regions, n);
    const struct {
        const char* what;
        Vec3 at, point;
        bool character, allowed;
    } cases[] = {
        {"no character", At(100, 100), At(600, 300), false, true},
        {"in both pens: the stall, found last, bounds him", At(100, 100), At(300, 300), true, false},
        {"within the stall", At(100, 100), At(150, 150), true, true},
        {"in the pen alone", At(300, 300), At(150, 150), true, true},
        {"out of the pen", At(300, 300), At(600, 300), true, false},
        {"in no pen (the marker does not bound)", At(600, 300), At(100, 100), true, true},
    };
    for (const auto& c : cases) {
        guard->m_pController->m_pCharacter = c.character ? &body : nullptr;
        guard->SetPosition(c.at, true);
        EXPECT_EQ(IsPointAllowed(guard, c.point), c.allowed) << c.what;
    }
    EXPECT_TRUE(player->IsInSameZoneVolume(At(600, 300))) << "the player is bounded by none";
    guard->SetPosition(At(300, 300), true);
    SetActiveRegions(nullptr, 0);
    EXPECT_TRUE(IsPointAllowed(guard, At(600, 300))) << "no region active";
    guard->m_pController->m_pCharacter = nullptr;
    ClearRegionLists();
}

// A mate on his way to a cover holds the spot his walk ends at: his path's first point (the goal, paths run goal
// first) within 150 of the edge's start, end or middle, while he holds a Task_MoveToCover or Task_TakeCover.
TEST_F(TacticalQueries, AMateWalkingToACoverHoldsTheSpotHisPathEndsAt) {
    MakeMap();
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    ASSERT_TRUE(lowB);
    CActor* guard = Soldier("guard", At(440, 200));
    CActor* mate = Soldier("mate", At(100, 100));
    ASSERT_TRUE(guard && mate);
    CAIController& c = *mate->m_pController;
    // A path point on the rooms' floor.
    const auto P = [](float x, float y) { return Vec4FromVec3(At(x, y)); };
    const struct {
        const char* what;
        int32_t kind;  // the task he holds, -1 none
        std::vector<Vec4> path;
        bool free;
    } rows[] = {
        {"walking to the wall's middle", Task_MoveToCover, {P(440, 445), P(100, 100)}, false},
        {"taking cover at the wall's start, 140 short", Task_TakeCover, {P(700, 445), P(100, 100)}, false},
        {"taking cover 151 from the wall's middle", Task_TakeCover, {P(440, 591), P(100, 100)}, true},
        {"the path's start lies at the wall, its goal away", Task_MoveToCover, {P(100, 150), P(440, 445)},
         true},
        {"the same path walked for another task", Task_MoveTo, {P(440, 445), P(100, 100)}, true},
        {"no path: his own position, far away", Task_TakeCover, {}, true},
    };
    for (const auto& row : rows) {
        c.RemoveAllTasks();
        if (row.kind >= 0) {
            AITask t = {};
            MakeAITask(&t, 0, row.kind, nullptr, 0.0f, nullptr, guard, 0, false, 10, kAITaskKeepAnimation, nullptr);
            c.AddTask(t, false);
        }
        c.m_aPath = row.path;
        c.PublishCoverWalk();  // as his update does, for the searches' workers
        EXPECT_EQ(IsCoverEdgeFree(lowB, guard), row.free) << row.what;
    }
    c.RemoveAllTasks();
    c.m_aPath.clear();
    c.PublishCoverWalk();
}

// The enclosure test of the nearest-cover scan: a point on a room's floor is enclosed by the region's edges in all
// four axis directions, each facing it; a point inside the pillar meets their backs, and one in no rectangle has no
// region.
TEST_F(TacticalQueries, APointIsEnclosedOnlyOnTheWalkableSideOfItsRegionsEdges) {
    MakeMap();
    const int roomA = RegionOf(1);
    const struct {
        const char* what;
        int region;
        Vec3 p;
        bool unenclosed;
    } rows[] = {{"room A's floor", roomA, At(100, 100), false},
                {"room A's floor, region looked up", -1, At(100, 100), false},
                {"in front of the low wall, in room B", -1, At(400, 441), false},
                {"inside the pillar", roomA, At(400, 200), true},
                {"in no rectangle", -1, At(2000, 100), true}};
    for (const auto& row : rows) EXPECT_EQ(NavMesh::IsPointUnenclosed(row.region, mesh, row.p), row.unenclosed) << row.what;
}

TEST_F(TacticalQueries, EmptyAndSingleWaypointGraphsAndPointlessZonesAnswerNone) {
    MakeMap();
    CActor* guard = Soldier("guard", At(200, 200));
    UseCover(guard, EdgeAt(490, 290, 310, 290));
    CNavMesh empty;
    empty.SetMap(map.get());
    TeamNavInfo none;
    none.mesh = &empty;
    CNavMesh single;
    single.SetMap(map.get());
    const int32_t region = 0;
    single.SetCoveredRegions(&region, 1);
    NavWaypoint* only = single.CreateCountedWaypoint(0);
    ASSERT_NE(only, nullptr);
    only->position = At(200, 200);
    only->region = 0;
    TeamNavInfo one;
    one.mesh = &single;
    const Vec3 threat = At(400, 60);
    for (TeamNavInfo* i : {&none, &one, static_cast<TeamNavInfo*>(nullptr)}) {
        const NavWaypoint* w = nullptr;
        const NavEdge* e = nullptr;
        float d = -1.0f;
        const char* what = i == &none ? "empty" : i == &one ? "one waypoint" : "no mesh";
        EXPECT_FALSE(FindCoverNearPoint(i, &w, &e, guard, &d, false, guard->m_vPosition, threat)) << what;
        EXPECT_FALSE(FindFlankCover(guard->m_vPosition, threat, i, guard, true, &w, &e)) << what;
        EXPECT_FALSE(FindRetreatCover(i, i ? i->mesh->GetWaypoint(0) : nullptr, threat, &w, &e, guard, 3000, 100,
                                      false)) << what;
        EXPECT_FALSE(FindAdvanceCover(i, i ? i->mesh->GetWaypoint(0) : nullptr, threat, &w, &e, guard, 3000, 100,
                                      false)) << what;
        EXPECT_EQ(CountCoverEdges(i, guard, -1, threat), 0) << what;
        EXPECT_EQ(w, nullptr) << what;
        EXPECT_EQ(e, nullptr) << what;
        EXPECT_EQ(d, -1.0f) << what;
        Vec3 p = At(1, 2, 3);
        EXPECT_FALSE(PickRangedCombatPoint(i, guard, guard, &p)) << what;
        EXPECT_FALSE(PickZoneFiringPoint(i, guard, guard, &p, false)) << what;
        EXPECT_EQ(p.x, 1.0f) << what;
    }
    single.Clear();
    // Zones without rectangles: no point, nothing inside.
    auto* q = static_cast<QenMap*>(map.get());
    q->CurrentGameArea()->teams[0].patrolZones = {kZoneUid + 1};
    Vec3 p = At(1, 2, 3);
    EXPECT_FALSE(PickSearchPoint(guard, guard->m_vPosition, &p));
    EXPECT_FALSE(FindPointToSeeTarget(&info, threat, guard, &p, false));
    EXPECT_FALSE(IsPointInTeamZones(guard, At(200, 200)));
    EXPECT_EQ(CountPatrolZoneRects(guard), 0);
    EXPECT_EQ(p.x, 1.0f);
}

TEST_F(TacticalQueries, TheTeamZonesHoldTheRoomsAndTheirPointsStayInThem) {
    MakeMap();
    CActor* guard = Soldier("guard", At(200, 200));
    EXPECT_TRUE(IsPointInTeamZones(guard, At(200, 200)));
    EXPECT_TRUE(IsPointInPatrolZones(guard, At(600, 700)));
    EXPECT_FALSE(IsPointInTeamZones(guard, At(880, 400))) << "the corridor is outside the zone";
    EXPECT_EQ(CountPatrolZoneRects(guard), 5);
    EXPECT_EQ(CountAttackZoneRects(guard), 0);
    for (int k = 0; k < 8; ++k) {
        Vec3 p;
        ASSERT_TRUE(PickSearchPoint(guard, At(400, 600), &p));
        EXPECT_LE(std::hypot(p.x - 400.0f, p.y - 600.0f), 1000.0f);
        EXPECT_TRUE(IsPointInTeamZones(guard, p));
    }
    // The spot of room B's edge nearest the threat, from which an eye sees it over the low wall.
    Vec3 see;
    ASSERT_TRUE(FindPointToSeeTarget(&info, At(400, 60, 100), guard, &see, false));
    EXPECT_TRUE(IsPointInTeamZones(guard, see));
    EXPECT_TRUE(IsLineClear(MakeVec3(see.x, see.y, see.z - 180.0f), At(400, 60, 100)));
    // The free spot: the asked point when nobody stands there, else a ring point away from the other soldier.
    EXPECT_EQ(FindFreeSpotNear(guard, At(600, 700), -1).x, 600.0f);
    Soldier("mate", At(600, 700));
    const Vec3 free = FindFreeSpotNear(guard, At(600, 700), -1);
    EXPECT_GE(Vec3Length(Vec3Sub(free, At(600, 700))), 150.0f);
    EXPECT_LE(Vec3Length(Vec3Sub(free, At(600, 700))), 200.5f);
}

TEST_F(TacticalQueries, TheEngagePointStandsBesideTheTargetOffItsMatesLinesOfFire) {
    MakeMap();
    CActor* guard = Soldier("guard", At(200, 700));
    CActor* target = Soldier("target", At(600, 700));
    CActor* mate = Soldier("mate", At(100, 100));
    CTactic tactic;
    tactic.m_apMembers[0] = guard, tactic.m_apMembers[1] = mate, tactic.m_iMemberCount = 2;
    guard->m_pController->m_pTactic = &tactic;
    // The first side's point, 300 from the target and turned 0.175 radians off the line to the guard.
    const Vec3 first = FindEngagePoint(guard, target);
    EXPECT_NEAR(first.x, 600.0f - 300.0f * std::cos(0.175f), 0.5f);
    EXPECT_NEAR(first.y, 700.0f + 300.0f * std::sin(0.175f), 0.5f);
    // A mate on that point's line of fire, more than 150 from the other side's point: the other side.
    mate->SetPosition(At(450, 726), true);
    EXPECT_TRUE(IsActorNearRay(mate, first, Vec3Sub(target->m_vPosition, first)));
    const Vec3 second = FindEngagePoint(guard, target);
    EXPECT_NEAR(second.y, 700.0f - 300.0f * std::sin(0.175f), 0.5f);
    EXPECT_GE(Vec3Length(Vec3Sub(second, GroundPositionOf(mate))), 150.0f);
    // Farther along that line (beyond 150 of both points) the living mate still turns it to the other side; a dead
    // one blocks no line of fire.
    mate->SetPosition(At(462, 724), true);
    EXPECT_NEAR(FindEngagePoint(guard, target).y, second.y, 0.5f);
    mate->m_fHealth = 0.0f;
    EXPECT_FALSE(IsActorNearRay(mate, first, Vec3Sub(target->m_vPosition, first)));
    EXPECT_NEAR(FindEngagePoint(guard, target).y, first.y, 0.5f);
    // A mate off both lines walking to a point 60 beyond the first (164 from the second) holds the first as if he
    // stood there; arrived (no path), he is where he stands. The zone pickers count him the same way.
    mate->m_fHealth = 1.0f;
    mate->SetPosition(At(100, 100), true);
    const Vec3 beyond = Vec3Add(first, Vec3Scale(Vec3Normalise(Vec3Sub(first, second)), 60.0f));
    mate->m_pController->m_aPath = {Vec4{beyond.x, beyond.y, beyond.z, 0.0f}, Vec4{100, 100, kFloor, 0.0f}};
    EXPECT_NEAR(FindEngagePoint(guard, target).y, second.y, 0.5f);
    teamManager.m_apMembers[0] = guard, teamManager.m_apMembers[1] = mate, teamManager.m_iMemberCount = 2;
    EXPECT_NEAR(NearestTeammateDistance(guard, first), 60.0f, 0.5f);
    mate->m_pController->ClearPath();
    EXPECT_NEAR(FindEngagePoint(guard, target).y, first.y, 0.5f);
    EXPECT_NEAR(NearestTeammateDistance(guard, At(100, 200)), 100.0f, 0.5f);
    teamManager.m_iMemberCount = 0;
    // Nothing qualifies (no target): the actor's own position.
    EXPECT_EQ(FindEngagePoint(guard, nullptr).x, guard->m_vPosition.x);
    guard->m_pController->m_pTactic = nullptr;
}

}  // namespace

namespace {

// Rooms 1 and 2 joined by a door (x 400), room 3 behind a window of room 2 (y 400), a marker trigger in room 1 and
// an AI blocker over a second door from room 1 into room 4 (x 0).
class TeamPointsOfInterest : public NavMapFixture {
protected:
    void TearDown() override {
        info.FreePois();
        info.FreeStairZones();
        mesh.Clear();
        NavMapFixture::TearDown();
    }
    CNavMesh mesh;
    TeamNavInfo info;
};

TEST_F(TeamPointsOfInterest, DoorsWindowsAndMarkersBecomePointsOnceEachAndBlockedOnesAreLeftOut) {
    Room(1, 0, 0, 400, 400, kFloor);
    Room(2, 400, 0, 800, 400, kFloor);
    Room(3, 400, 400, 800, 800, kFloor);
    Room(4, -400, 0, 0, 400, kFloor);
    Sides(1, kDoor, kWall, kDoor, kWall);
    Sides(2, kDoor, kWall, kWall, kWindow);
    Sides(3, kWall, kWindow, kWall, kWall);
    Sides(4, kWall, kWall, kDoor, kWall);
    Trigger(7001, "Marker", MakeVec3(100, 100, 200), MakeVec3(140, 140, 300), kTriggerAiMarker);
    Trigger(7002, "Blocker", MakeVec3(-60, 150, 150), MakeVec3(60, 250, 300), kTriggerAiBlocker);
    Load();
    BuildAll(mesh);
    info.mesh = &mesh;
    BuildTeamPois(info);
    int doors = 0, windows = 0, markers = 0;
    const TeamPoi* door = nullptr;
    const TeamPoi* marker = nullptr;
    for (int i = 0; i < info.poiCount; ++i) {
        const TeamPoi& p = *info.pois[i];
        doors += p.kind == kTeamPoiDoor, windows += p.kind == kTeamPoiWindow, markers += p.kind == kTeamPoiMarker;
        if (p.kind == kTeamPoiDoor) door = &p;
        if (p.kind == kTeamPoiMarker) marker = &p;
    }
    EXPECT_EQ(doors, 1) << "the door's two edges give one point; the blocked door none";
    EXPECT_EQ(windows, 2) << "the window's edge of each room (only doors are merged)";
    EXPECT_EQ(markers, 1);
    ASSERT_TRUE(door && marker);
    EXPECT_FLOAT_EQ(door->centre.x, 400.0f);
    EXPECT_FLOAT_EQ(door->normal.y, 0.0f);
    EXPECT_EQ(marker->markerUid, 7001u);
    EXPECT_FLOAT_EQ(marker->centre.x, 120.0f);
    const int di = int(door - *info.pois) >= 0 ? [&] {
        for (int i = 0; i < info.poiCount; ++i)
            if (info.pois[i] == door) return i;
        return -1;
    }() : -1;
    const int mi = [&] {
        for (int i = 0; i < info.poiCount; ++i)
            if (info.pois[i] == marker) return i;
        return -1;
    }();
    // 50 units in front of the door towards each of its rooms, and against the normal for a room on neither side.
    const Vec4 into1 = GetPoiPoint(info, di, 1, RegionOf(1), 50.0f);
    const Vec4 into2 = GetPoiPoint(info, di, 1, RegionOf(2), 50.0f);
    EXPECT_FLOAT_EQ(into1.x, 350.0f);
    EXPECT_FLOAT_EQ(into2.x, 450.0f);
    const Vec4 neither = GetPoiPoint(info, di, 1, RegionOf(3), 50.0f);
    EXPECT_FLOAT_EQ(neither.x, 400.0f - 50.0f * door->normal.x);
    const Vec4 m = GetPoiPoint(info, mi, 1, RegionOf(2), 50.0f);
    EXPECT_FLOAT_EQ(m.x, marker->centre.x) << "a marker is never offset";
    const Vec4 none = GetPoiPoint(info, -1, 1, RegionOf(1), 50.0f);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_FALSE(IsPointClearOfAiBlockers(*map, MakeVec3(0, 200, kFloor), RegionOf(1)));
    EXPECT_TRUE(IsPointClearOfAiBlockers(*map, MakeVec3(200, 200, kFloor), RegionOf(1)));
}

}  // namespace
// The see-target spot that lies off the mesh (a crate stood on it) is moved onto the walkable floor beside it by the
// member's controller, when that lands within 100 of it; a spot the controller cannot move (no edge probe) is skipped.
TEST_F(TacticalQueries, ASeeTargetSpotOffTheMeshIsMovedOntoTheFloorBesideIt) {
    MakeMap();
    const AIPathHooks savedHooks = g_AIPathHooks;
    struct Restore {
        const AIPathHooks& saved;
        ~Restore() { g_AIPathHooks = saved; }
    } restore{savedHooks};
    FillAIPathHooks();
    // The team's zone (rooms A and B) as its patrol rectangles, as the team's Init gathers them in the game: the
    // moved spot must lie in it.
    for (uint32_t r = 1; r <= 5; ++r) teamManager.m_aPatrolRects.push_back(map->FindIndexByUid(kUidRect, r));
    CActor* guard = Soldier("guard", At(200, 600));
    const Vec3 threat = At(400, 60, 100);
    Vec3 see;
    ASSERT_TRUE(FindPointToSeeTarget(&info, threat, guard, &see, false));
    const int region = guard->m_iRegion;
    ASSERT_FALSE(mesh.IsPointOutsideMesh(region, see));
    // A 40 crate on the spot.
    const float h = 20.0f;
    const Vec3 corners[8] = {{see.x - h, see.y - h, see.z}, {see.x + h, see.y - h, see.z},
                             {see.x + h, see.y + h, see.z}, {see.x - h, see.y + h, see.z},
                             {see.x - h, see.y - h, see.z - 40}, {see.x + h, see.y - h, see.z - 40},
                             {see.x + h, see.y + h, see.z - 40}, {see.x - h, see.y + h, see.z - 40}};
    NavMesh::AddObstacleBox(mesh, corners, see.z, nullptr, 0, 40.0f, false, 0, MakeVec3(0, 0, 0));
    ASSERT_TRUE(mesh.IsPointOutsideMesh(region, see));
    Vec3 moved;
    ASSERT_TRUE(FindPointToSeeTarget(&info, threat, guard, &moved, false));
    EXPECT_FALSE(mesh.IsPointOutsideMesh(region, moved));
    EXPECT_GT(Vec3Length(Vec3Sub(moved, see)), h - 0.5f) << "off the crate";
    EXPECT_LE(Vec3Length(Vec3Sub(moved, see)), h + 10.0f) << "beside it, not another rectangle's spot";
    EXPECT_TRUE(IsLineClear(MakeVec3(moved.x, moved.y, moved.z - 180.0f), threat));
    // No edge probe: the spot stays where it is, off the mesh, and another rectangle's spot is the answer.
    g_AIPathHooks.probeEdge = nullptr;
    ASSERT_TRUE(FindPointToSeeTarget(&info, threat, guard, &moved, false));
    EXPECT_GT(Vec3Length(Vec3Sub(moved, see)), h + 10.0f);
    EXPECT_FALSE(mesh.IsPointOutsideMesh(region, moved));
}

// With as many zones as members the firing-spot pickers give a member only its assigned zone (its controller's nearest
// zone of the list); without one, or with another number of members, every zone.
TEST_F(TacticalQueries, WithAZonePerMemberTheFiringSpotsComeFromTheMembersOwnZone) {
    MakeMap();
    const int area = map->GetCurrentArea();
    const uint32_t roomA[] = {1, 2, 3, 4}, roomB[] = {5};
    const uint32_t uidA = kZoneUid + 10, uidB = kZoneUid + 11;
    for (const auto& [uid, rects, count] : {std::tuple{uidA, roomA, 4}, std::tuple{uidB, roomB, 1}}) {
        ZWZone zone = {};
        zone.uid = uid;
        for (int k = 0; k < count; ++k) zone.items.PushBack(rects[k]);
        UidTableAdd(kUidZone, uid, map->m_zones[area].PushBack(zone));
    }
    static_cast<QenMap*>(map.get())->CurrentGameArea()->teams[0].patrolZones = {uidA, uidB};
    CActor* guard = Soldier("guard", At(200, 600));
    CActor* mate = Soldier("mate", At(100, 100));
    CActor* target = Soldier("target", At(880, 400));
    teamManager.m_apMembers[0] = guard, teamManager.m_apMembers[1] = mate, teamManager.m_iMemberCount = 2;
    CAIController* c = guard->m_pController;
    struct Row {
        int32_t assigned;
        int members;
        bool inA, inB;  // a spot of that room may come
    } rows[] = {{0, 2, true, false}, {1, 2, false, true}, {-1, 2, true, true}, {0, 3, true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "assigned " << r.assigned << ", members " << r.members);
        c->m_aiNearestZone[0] = r.assigned;
        teamManager.m_iMemberCount = r.members;
        bool sawB = false;
        for (int k = 0; k < 6; ++k) {  // the pickers start each zone at a random rectangle
            Vec3 spots[2];
            ASSERT_TRUE(PickRangedCombatPoint(&info, target, guard, &spots[0]));
            ASSERT_TRUE(PickZoneFiringPoint(&info, target, guard, &spots[1], false));
            for (const Vec3& p : spots) {
                const bool inB = p.y > 400.0f;
                EXPECT_TRUE(inB ? r.inB : r.inA) << p.x << " " << p.y;
                sawB = sawB || inB;
            }
        }
        EXPECT_EQ(sawB, r.inB) << "room B's spots are the nearer";
    }
    teamManager.m_iMemberCount = 0;
}
