// The door-entry tactic on a two-room variant of the tactical fixture map: the team's room 1 (0..400 x 0..400) and
// room 2 (x 400..800) joined by a door 100 wide in the wall at x 400 (y 150..250), floors at 300, both in the zone.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/path_follow.h"
#include "ai/tactics/refined_path.h"
#include "ai/tactics/tactic_door_entry.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/target_list.h"
#include "ai/team_event_queue.h"
#include "character/character_controller.h"
#include "player/player_services.h"
#include "tests/ai/tactics/tactical_map_fixture.h"
#include "world/map_records.h"

namespace {

struct Blast {
    int32_t kind;
    Vec3 at;
    float radius;
};
std::vector<Blast> g_doorEntryBlasts;
void RecordDoorBlast(int32_t kind, const Vec3& at, float radius, float, CActor*) {
    g_doorEntryBlasts.push_back({kind, at, radius});
}

class DoorEntry : public TacticalQueries {
protected:
    void SetUp() override {
        TacticalQueries::SetUp();
        savedFrameTime = AIFrameTime, savedTime = AITime;
        AIFrameTime = 1.0f / 30.0f;
        ResetMoveTaskCounters();
        savedBlast = g_PlayerServices.addExplosion;
        g_PlayerServices.addExplosion = RecordDoorBlast;
        g_doorEntryBlasts.clear();
    }
    void TearDown() override {
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        teamManager.m_pNavMesh = nullptr;  // the fixture's mesh
        g_PlayerServices.addExplosion = savedBlast;
        AIFrameTime = savedFrameTime, AITime = savedTime;
        TacticalQueries::TearDown();
    }
    void TwoRooms() {
        Room(1, 0, 0, 400, 400, kFloor);
        Room(2, 400, 0, 800, 400, kFloor);
        Edge(1, 0, kWall), Edge(1, 1, kWall), Edge(1, 3, kWall);
        Edge(1, 2, kWall, 0, 150), Edge(1, 2, kDoor, 150, 100), Edge(1, 2, kWall, 250, 150);
        Edge(2, 0, kWall, 0, 150), Edge(2, 0, kDoor, 150, 100), Edge(2, 0, kWall, 250, 150);
        Edge(2, 1, kWall), Edge(2, 2, kWall), Edge(2, 3, kWall);
        ZWZone zone = {};
        zone.uid = kZoneUid;
        ZWSetName(zone.name, sizeof zone.name, "Rooms");
        for (uint32_t r : {1u, 2u}) zone.items.PushBack(r);
        const int zi = source->m_zones[0].PushBack(zone);
        UidTableAdd(kUidZone, kZoneUid, zi);
        LoadGameMap();
        teamManager.m_pNavMesh = &mesh;
        for (uint32_t r : {1u, 2u}) teamManager.m_aPatrolRects.push_back(map->FindIndexByUid(kUidRect, r));
        ASSERT_GE(mesh.m_doorCount, 1);
        theDoor = mesh.GetDoor(0);
    }
    CActor* Member(const char* name, const Vec3& at) {
        CActor* a = CreateNpcActor(ActorType_Cindral, name, m_nextRecord++);
        a->m_pController->SetTeam(&teamManager);
        a->SetPosition(at, true);
        bodies.push_back(std::make_unique<CharacterController>());
        a->m_pController->SetCharacter(bodies.back().get());
        a->GetGroundPoint();
        EXPECT_GE(teamManager.AddMember(a), 0);
        return a;
    }
    CTacticDoorEntry* NewEntry(std::initializer_list<CActor*> members, const CTacticDoorEntry::DoorEntryOrder& o) {
        auto* t = static_cast<CTacticDoorEntry*>(CTacticManager::CreateTactic(Tactic_DoorEntry, &teamManager));
        teamManager.m_pTactic = t;
        t->Start(o);  // before the members: its Init clears them
        for (CActor* m : members) t->AddMember(m);
        return t;
    }
    static const AITask* TaskOf(const CActor* m, int32_t kind) {
        CAIController* c = m->m_pController;
        const int i = c->FindTaskIndex(kind);
        return i >= 0 ? c->GetTaskSlot(i) : nullptr;
    }
    static void Done(CTactic* t, CActor* m, int32_t kind, int32_t result = TaskResult_Succeeded) {
        CAIController* c = m->m_pController;
        const int i = c->FindTaskIndex(kind);
        ASSERT_GE(i, 0);
        AITask task = *c->GetTaskSlot(i);
        c->RemoveTaskAt(i);
        t->OnTaskFinished(m, &task, result, task.tag);
    }
    void Tick(CTactic* t, int n = 1) {
        for (int i = 0; i < n; ++i) {
            AITime += AIFrameTime;
            t->Update();
        }
    }
    int Posted(int32_t kind) const {
        int n = 0;
        for (int i = 0; i < teamManager.m_EventQueue.count; ++i) n += teamManager.m_EventQueue.events[i].kind == kind;
        return n;
    }
    static ZWEdgeDesc* Record(const NavDoor* d) { return const_cast<ZWEdgeDesc*>(d->attachment); }

    std::vector<std::unique_ptr<CharacterController>> bodies;
    float savedFrameTime = 0.0f, savedTime = 0.0f;
    void (*savedBlast)(int32_t, const Vec3&, float, float, CActor*) = nullptr;
    const NavDoor* theDoor = nullptr;
};

// The whole grenade entry of two members: the door's sides, the line-up beside it, the point man's crouch and the
// 2-s wait, the door opened, his walk to 100 before the door, the grenade as deep through it as the room goes, his
// return to the line, the 2-s wait, the entry 0.75 s apart onto the half circle 250 into the room, and the report (nobody found).
TEST_F(DoorEntry, AGrenadeEntryRunsItsPhasesInOrder) {
    TwoRooms();
    ASSERT_NE(Record(theDoor), nullptr);
    Record(theDoor)->targetOpening[0] = 0.0f;
    CActor* a = Member("point", At(150, 100));
    CActor* b = Member("second", At(100, 300));
    CTacticDoorEntry* t = NewEntry({a, b}, {theDoor, 1, CTacticDoorEntry::kEntryGrenade, 0, 0, 0});
    ASSERT_NE(t, nullptr);
    Tick(t);
    ASSERT_EQ(t->door, theDoor);
    EXPECT_NEAR(t->doorDirection.x, 1.0f, 1e-4f) << "away from the team's side";
    EXPECT_EQ(t->farRegion, RegionOf(2));
    Tick(t);
    ASSERT_NE(t->stackEdge, nullptr);
    EXPECT_GT(t->stackEdge->start.x, 300.0f) << "the wall beside the door";
    EXPECT_LT(t->stackEdge->normal.x, -0.8f);
    EXPECT_EQ(t->phase, 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_LT(t->states[i].target.x, 400.0f) << i;
        EXPECT_GE(std::fabs(t->states[i].target.y - theDoor->centre.y), 50.0f) << i << ": beside the doorway";
        EXPECT_EQ(RegionUnderPathPoint(t->states[i].target), RegionOf(1)) << i;
    }
    Tick(t);
    for (CActor* m : {a, b}) {
        const AITask* move = TaskOf(m, Task_MoveTo);
        ASSERT_NE(move, nullptr);
        EXPECT_EQ(move->tag, CTacticDoorEntry::kTagStack);
        EXPECT_EQ(move->animation, AN_Strafe);
        Done(t, m, Task_MoveTo);
        EXPECT_EQ(m->m_eAnimation, AN_StandTarget);
    }
    Tick(t);
    EXPECT_EQ(t->phase, 2);
    EXPECT_EQ(a->m_eAnimation, AN_CrouchTarget) << "the point man";
    const uint32_t opened = GetMoveTaskCounters().doorsOpened;
    Tick(t, 30);
    EXPECT_EQ(t->phase, 2) << "the 2-s wait";
    Tick(t, 31);
    EXPECT_EQ(t->phase, 3);
    EXPECT_EQ(GetMoveTaskCounters().doorsOpened, opened + 1);
    Tick(t);
    const AITask* toDoor = TaskOf(a, Task_MoveTo);
    ASSERT_NE(toDoor, nullptr);
    EXPECT_EQ(toDoor->tag, CTacticDoorEntry::kTagToDoor);
    EXPECT_NEAR(toDoor->targetPosition.x, theDoor->centre.x - 100.0f, 0.5f);
    EXPECT_EQ(TaskOf(b, Task_MoveTo), nullptr);
    Done(t, a, Task_MoveTo);
    const AITask* grenade = TaskOf(a, Task_Grenade);
    ASSERT_NE(grenade, nullptr);
    EXPECT_EQ(grenade->tag, CTacticDoorEntry::kTagGrenade);
    // 1000 through the door lies beyond room 2's far wall (x 800): the farthest point short of it in the room.
    EXPECT_EQ(RegionUnderPathPoint(Vec3FromVec4(grenade->targetPosition)), RegionOf(2));
    EXPECT_GE(grenade->targetPosition.x, 750.0f);
    EXPECT_NEAR(grenade->targetPosition.y, theDoor->centre.y, 0.5f);
    EXPECT_EQ(t->phase, 4);
    Tick(t);
    const AITask* back = TaskOf(a, Task_MoveTo);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->tag, CTacticDoorEntry::kTagBackInLine);
    EXPECT_NEAR(back->targetPosition.y, t->states[0].target.y, 0.5f);
    Done(t, a, Task_MoveTo);
    EXPECT_EQ(t->phase, 5);
    Tick(t, 59);
    EXPECT_EQ(TaskOf(a, Task_MoveTo), nullptr) << "the 2-s wait before the entry";
    Tick(t, 2);
    const Vec3 centre = Vec3Add(theDoor->centre, MakeVec3(250, 0, 0));
    for (int i = 0; i < 2; ++i) {
        CActor* m = i == 0 ? a : b;
        const AITask* in = TaskOf(m, Task_MoveTo);
        ASSERT_NE(in, nullptr) << i;
        EXPECT_EQ(in->tag, CTacticDoorEntry::kTagEnter);
        EXPECT_FLOAT_EQ(in->startDelay, 0.75f * float(i));
        // The circle's ends lie at the room's walls (y 0 and 400): drawn in along the radius until reachable.
        const float r = std::hypot(in->targetPosition.x - centre.x, in->targetPosition.y - centre.y);
        EXPECT_LE(r, 200.0f + 0.5f);
        EXPECT_GE(r, 120.0f);
        EXPECT_NEAR(in->targetPosition.x, centre.x, 0.5f) << "two members: the ends of the half circle";
        EXPECT_EQ(mesh.TestRay(MakeVec3(centre.x, centre.y, in->targetPosition.z), Vec3FromVec4(in->targetPosition), 0,
                               0, 0.0f, nullptr), 1);
        EXPECT_EQ(RegionUnderPathPoint(Vec3FromVec4(in->targetPosition)), RegionOf(2));
    }
    EXPECT_NEAR(TaskOf(a, Task_MoveTo)->targetPosition.y, 400.0f - TaskOf(b, Task_MoveTo)->targetPosition.y, 1.0f)
        << "two members: the circle's two ends";
    Done(t, a, Task_MoveTo), Done(t, b, Task_MoveTo);
    EXPECT_EQ(t->stage, CTacticDoorEntry::kStageEntering);
    Tick(t);
    EXPECT_EQ(t->stage, CTacticDoorEntry::kStageEntered);
    Tick(t);
    EXPECT_EQ(t->stage, CTacticDoorEntry::kStageFinished);
    EXPECT_EQ(Posted(TeamEvent_EnemyLost), 1);
    EXPECT_TRUE(t->IsIdle());
    EXPECT_TRUE(g_doorEntryBlasts.empty());
}

// A door with the breach bit: phases 0 -> 1 -> 2 -> 5 with the members put in line at once, one charge of radius
// 200 at the door, the members sent in 0.75 s apart, and no second charge on later updates.
TEST_F(DoorEntry, ALockedDoorIsBreachedOnceAndTheTeamGoesIn) {
    TwoRooms();
    Record(theDoor)->flags |= CTacticDoorEntry::kDoorBreach;
    CActor* a = Member("point", At(150, 100));
    CActor* b = Member("second", At(100, 300));
    CActor* c = Member("third", At(50, 200));
    CTacticDoorEntry* t = NewEntry({a, b, c}, {theDoor, 1, CTacticDoorEntry::kEntryGrenade, 0, 0, 1});
    Tick(t, 2);
    EXPECT_EQ(t->phase, 0);
    EXPECT_EQ(t->order.entryMode, CTacticDoorEntry::kEntryBreach);
    Tick(t);
    EXPECT_EQ(t->phase, 1);
    Tick(t);
    EXPECT_EQ(t->phase, 2) << "the instant line-up completes in one update";
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(Vec3Length(Vec3Sub(t->GetMember(i)->GetPosition(), t->states[i].target)), 1.0f) << i;
        EXPECT_EQ(TaskOf(t->GetMember(i), Task_MoveTo), nullptr) << i;
    }
    Tick(t);
    EXPECT_EQ(t->phase, 5);
    Tick(t);
    ASSERT_EQ(g_doorEntryBlasts.size(), 1u);
    EXPECT_EQ(g_doorEntryBlasts[0].kind, 0);
    EXPECT_FLOAT_EQ(g_doorEntryBlasts[0].radius, 200.0f);
    // Centred 150 into the room the door opens, so the stack beside the door stands outside its reach.
    EXPECT_LT(Vec3Length(Vec3Sub(g_doorEntryBlasts[0].at, Vec3Add(theDoor->centre, Vec3Scale(t->doorDirection, 150.0f)))),
              0.01f);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(Vec3Length(Vec3Sub(t->GetMember(i)->GetPosition(), g_doorEntryBlasts[0].at)), 200.0f) << i;
    for (int i = 0; i < 3; ++i) {
        const AITask* in = TaskOf(t->GetMember(i), Task_MoveTo);
        ASSERT_NE(in, nullptr) << i;
        EXPECT_FLOAT_EQ(in->startDelay, 0.75f * float(i));
    }
    Tick(t, 5);
    EXPECT_EQ(g_doorEntryBlasts.size(), 1u) << "one charge";
    EXPECT_EQ(GetMoveTaskCounters().doorsOpened, 1u) << "the charge pushes the door open; no point man opens it";
}

// A member short of his place in line, 60 from the door (a walk ends within its arrival radius): the charge's centre
// goes on into the far room until he too is clear of its reach, and stays in that room.
TEST_F(DoorEntry, TheBreachGoesFurtherInWhenAMemberStandsNearTheDoor) {
    TwoRooms();
    Record(theDoor)->flags |= CTacticDoorEntry::kDoorBreach;
    CActor* a = Member("point", At(150, 100));
    CActor* b = Member("second", At(100, 300));
    CTacticDoorEntry* t = NewEntry({a, b}, {theDoor, 1, CTacticDoorEntry::kEntryGrenade, 0, 0, 1});
    Tick(t, 4);
    ASSERT_EQ(t->phase, 2);
    a->SetPosition(Vec3Sub(theDoor->centre, Vec3Scale(t->doorDirection, 60.0f)), true);
    Tick(t, 2);
    ASSERT_EQ(g_doorEntryBlasts.size(), 1u);
    const Vec3 into = Vec3Sub(g_doorEntryBlasts[0].at, theDoor->centre);
    EXPECT_GT(Vec3Dot(into, t->doorDirection), 150.0f + 1.0f);
    EXPECT_GT(g_doorEntryBlasts[0].at.x, 400.0f);
    EXPECT_LT(g_doorEntryBlasts[0].at.x, 800.0f);
    for (CActor* m : {a, b}) EXPECT_GT(Vec3Length(Vec3Sub(m->GetPosition(), g_doorEntryBlasts[0].at)), 210.0f);
}

// Entry mode 0 with a team of one: no door work, the single entry point M + 200 x V (drawn in off the wall it falls
// on), and a member holding a target
// after the entry makes the team search the area with it as the cause.
TEST_F(DoorEntry, AnAtOnceEntryOfOneWalksStraightInAndReportsItsTarget) {
    TwoRooms();
    CActor* a = Member("alone", At(150, 100));
    CActor* enemy = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    enemy->SetPosition(At(700, 300), true);
    CTacticDoorEntry* t = NewEntry({a}, {theDoor, 1, CTacticDoorEntry::kEntryAtOnce, 0, 0, 0});
    Tick(t, 2);
    EXPECT_EQ(t->phase, 5);
    Tick(t);
    const AITask* in = TaskOf(a, Task_MoveTo);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->tag, CTacticDoorEntry::kTagEnter);
    EXPECT_NEAR(in->targetPosition.x, theDoor->centre.x + 250.0f, 1.0f);
    // M + 200 x V lies on the room's wall at y 0: drawn in toward M to the first reachable point.
    EXPECT_GT(in->targetPosition.y, 40.0f);
    EXPECT_LT(in->targetPosition.y, 100.0f);
    EXPECT_EQ(GetMoveTaskCounters().doorsOpened, 0u);
    const Vec3 seen = enemy->GetPosition();
    a->m_pController->m_pTargets->UpdateTarget(enemy, true, 0, &seen, nullptr, nullptr, false);
    Done(t, a, Task_MoveTo);
    Tick(t, 2);
    EXPECT_EQ(t->order.result, 1);
    ASSERT_EQ(Posted(TeamEvent_SearchTheArea), 1);
    EXPECT_EQ(teamManager.m_EventQueue.events[teamManager.m_EventQueue.count - 1].subject, enemy);
}

// A move in that fails is ordered again, twice; only after the third failure does the member count as in (a member
// counted in while it stands outside would report the room from the wrong side of the door). Each try after a
// failure waits before it starts: ordered again at once, it failed on the same moving body (the breach throws room
// 1's loose things about) or the same member in the doorway, and all three tries were spent within a second.
// Each fixture holds one team: the two walks are two tests over one check.
void FailsTwiceThenCounts(CTacticDoorEntry* t, CActor* a, int32_t tag) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        CAIController* c = a->m_pController;
        const int i = c->FindTaskIndex(Task_MoveTo);
        ASSERT_GE(i, 0);
        AITask task = *c->GetTaskSlot(i);
        EXPECT_EQ(task.tag, tag);
        if (attempt == 0) {
            EXPECT_LT(task.startDelay, CTacticDoorEntry::kRetryWait) << "the first try is not held back";
        } else {
            EXPECT_GE(task.startDelay, CTacticDoorEntry::kRetryWait) << "a try after a failure waits";
        }
        c->RemoveTaskAt(i);
        t->OnTaskFinished(a, &task, TaskResult_Failed, task.tag);
        EXPECT_EQ(t->states[0].ready, attempt == 2 ? 1 : 0);
        AITime += AIFrameTime;
        t->Update();
        if (tag == CTacticDoorEntry::kTagEnter) {
            EXPECT_EQ(t->stage, attempt == 2 ? CTacticDoorEntry::kStageEntered : CTacticDoorEntry::kStageEntering);
        } else {
            EXPECT_EQ(t->phase, attempt == 2 ? 2 : 1) << "in line only once the third walk has ended";
        }
    }
}

TEST_F(DoorEntry, AFailedMoveInIsOrderedAgainTwiceBeforeItCounts) {
    TwoRooms();
    CActor* a = Member("alone", At(150, 100));
    CTacticDoorEntry* t = NewEntry({a}, {theDoor, 1, CTacticDoorEntry::kEntryAtOnce, 0, 0, 0});
    Tick(t, 3);
    FailsTwiceThenCounts(t, a, CTacticDoorEntry::kTagEnter);
}

// A walk to the line that ends short by the door (held by its leaf) is not a place in line, which the breach would
// reach; one that ends short out of the breach's reach is: the member lines up where it stopped.
TEST_F(DoorEntry, AFailedWalkToTheLineIsOrderedAgainTwiceBeforeItCountsOnlyByTheDoor) {
    TwoRooms();
    CActor* a = Member("by the door", At(330, 180));  // 70 from the door's centre (400, 200)
    CTacticDoorEntry* t = NewEntry({a}, {theDoor, 1, CTacticDoorEntry::kEntryGrenade, 0, 0, 0});
    Tick(t, 3);
    FailsTwiceThenCounts(t, a, CTacticDoorEntry::kTagStack);
}
TEST_F(DoorEntry, AFailedWalkToTheLineOutOfTheBreachsReachCountsAtOnce) {
    TwoRooms();
    CActor* b = Member("away", At(150, 100));  // 270 from the door's centre
    CTacticDoorEntry* t = NewEntry({b}, {theDoor, 1, CTacticDoorEntry::kEntryGrenade, 0, 0, 0});
    Tick(t, 3);
    Done(t, b, Task_MoveTo, TaskResult_Failed);
    EXPECT_EQ(t->states[0].ready, 1) << "in line where it stopped";
    AITime += AIFrameTime;
    t->Update();
    EXPECT_EQ(t->phase, 2);
}

// A member in another room than the leader's, or a dead one, is left out: not lined up, not waited for.
TEST_F(DoorEntry, MembersAwayFromTheLeaderOrDeadAreNotWaitedFor) {
    TwoRooms();
    CActor* a = Member("leader", At(150, 100));
    CActor* away = Member("away", At(600, 100));
    CActor* dead = Member("dead", At(100, 300));
    dead->m_fHealth = 0.0f;
    teamManager.m_pLeader = a;
    CTacticDoorEntry* t = NewEntry({a, away, dead}, {theDoor, 1, CTacticDoorEntry::kEntryGrenade, 0, 0, 0});
    Tick(t, 3);
    EXPECT_EQ(t->states[0].excluded, 0);
    EXPECT_EQ(t->states[1].excluded, 1);
    EXPECT_EQ(t->states[2].excluded, 1);
    EXPECT_EQ(t->CountActiveMembers(), 1);
    EXPECT_EQ(TaskOf(away, Task_MoveTo), nullptr);
    Done(t, a, Task_MoveTo);
    Tick(t);
    EXPECT_EQ(t->phase, 2) << "the leader alone is the line";
}

// A weakened team whose leader reports the enemy in the next room of its zone goes through the door between.
TEST_F(DoorEntry, AWeakenedTeamEntersTheRoomItsEnemyWentInto) {
    TwoRooms();
    CActor* a = Member("leader", At(150, 100));
    CActor* fallen = Member("fallen", At(100, 300));
    teamManager.m_pLeader = a;
    // Room 2's rectangle with the floor in `base`, as the game's data has it, so the enemy's ground point is its floor.
    ZWRect* room2 = const_cast<ZWRect*>(map->GetRect(RectOf(2)));
    std::swap(room2->base, room2->top);
    CActor* enemy = CreateNpcActor(ActorType_Engineer, "Raider", m_nextRecord++);
    enemy->SetPosition(At(600, 200), true);
    ASSERT_TRUE(IsPositionInTeamZone(teamManager, enemy->GetGroundPoint()));
    TeamEvent e = {};
    e.kind = TeamEvent_EnemyChangedRegion;
    e.sender = a;
    e.subject = enemy;
    teamManager.OnTeamEvent(e);
    EXPECT_EQ(TacticKindOf(teamManager.m_pTactic), Tactic_None) << "a team at full strength does not";
    fallen->m_fHealth = 0.0f;
    teamManager.OnTeamEvent(e);
    ASSERT_EQ(TacticKindOf(teamManager.m_pTactic), Tactic_DoorEntry);
    const auto* t = static_cast<const CTacticDoorEntry*>(teamManager.m_pTactic);
    EXPECT_EQ(t->order.door, theDoor);
    EXPECT_EQ(t->order.mode, 1);
    EXPECT_EQ(t->ordered, 1);
    std::swap(room2->base, room2->top);
}

// The leader's report of the enemy in another region, without a weakened team's door entry (on the fixture's rooms A
// and B, the zone, and corridor C): an enemy outside the team's zones is approached from a zone spot that sees him by
// the member nearest it; one inside them is faced from cover by every member when the leader's record holds its
// ground (its flags' bit 0) and the region gives every member a cover edge against him.
TEST_F(DoorEntry, TheLeadersReportOfTheEnemyElsewhereSendsTheNearestToAZoneSpotOrTheTeamIntoCover) {
    MakeMap();
    for (uint32_t r = 1; r <= 5; ++r) teamManager.m_aPatrolRects.push_back(RectOf(r));
    // The floor in `base`, as the game's maps have it (the mesh is built by now): the ground points are the floor's.
    for (int i = 0; i < map->GetRectCount(); ++i)
        if (ZWRect* r = map->GetRect(i)) std::swap(r->top, r->base);
    CActor* a = Member("leader", At(200, 600));
    CActor* b = Member("second", At(700, 650));
    teamManager.m_pLeader = a;
    CActor* enemy = CreateNpcActor(ActorType_Engineer, "Raider", m_nextRecord++);
    TeamEvent e = {};
    e.kind = TeamEvent_EnemyChangedRegion;
    e.sender = a;
    e.subject = enemy;
    // In the corridor, out of the zone: the approach.
    enemy->SetPosition(At(880, 200), true);
    ASSERT_FALSE(IsPositionInTeamZone(teamManager, enemy->GetGroundPoint()));
    Vec3 spot;
    ASSERT_TRUE(FindPointToSeeTarget(&info, enemy->GetPosition(), a, &spot, true));
    teamManager.OnTeamEvent(e);
    const bool aNearer = Vec3Length(Vec3Sub(a->GetPosition(), spot)) <= Vec3Length(Vec3Sub(b->GetPosition(), spot));
    const CActor* nearest = aNearer ? a : b;
    const AITask* walk = TaskOf(nearest, Task_MoveTo);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->tag, 5);
    EXPECT_EQ(walk->animation, AN_SWATStrafe);
    EXPECT_EQ(walk->tactic, nullptr);
    EXPECT_FLOAT_EQ(walk->targetPosition.x, spot.x);
    EXPECT_EQ(TaskOf(aNearer ? b : a, Task_MoveTo), nullptr) << "only the nearest goes";
    for (CActor* m : {a, b}) m->m_pController->RemoveAllTasks();
    // In room A behind the pillar, in the zone: nothing without the leader's hold, cover and fire for every member
    // with it.
    enemy->SetPosition(At(400, 60), true);
    ASSERT_TRUE(IsPositionInTeamZone(teamManager, enemy->GetGroundPoint()));
    int covers = kCoverCandidateSlots;
    const NavEdge* edges[kCoverCandidateSlots];
    CollectCoverEdges(enemy->m_iRegion, &info, enemy->GetPosition(), edges, &covers, a);
    ASSERT_GE(covers, 2) << "a cover edge for each member";
    auto* q = static_cast<QenMap*>(map.get());
    const int32_t record = a->m_pController->m_iNpcRecord;
    if (q->m_npcs.size() <= size_t(record)) q->m_npcs.resize(size_t(record) + 1);
    for (const uint32_t flags : {0u, 1u}) {
        q->m_npcs[size_t(record)].words[kQenNpcStateFlagsWord] = flags;
        teamManager.OnTeamEvent(e);
        for (CActor* m : {a, b}) {
            const AITask* cover = TaskOf(m, Task_TakeCover);
            EXPECT_EQ(cover != nullptr, flags != 0) << m->m_szName << ", flags " << flags;
            EXPECT_EQ(TaskOf(m, Task_Fire) != nullptr, flags != 0) << m->m_szName << ", flags " << flags;
            if (cover) { EXPECT_EQ(cover->targetActor, enemy); }
            EXPECT_EQ(TaskOf(m, Task_MoveTo), nullptr) << m->m_szName << ": no approach into the zone";
        }
    }
    q->m_npcs.clear();
}

}  // namespace
