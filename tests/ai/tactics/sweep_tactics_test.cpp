// The search, patrol and water-combat tactics on a small map of the tactical fixture: a hall (x 0..800, y 0..600) with a door on
// its high-x side to room 2 and one on its high-y side to room 3, all three in the team's zone (the doors are the
// team's points of interest). The water combat floods the hall 200 units deep; room 2 stays dry. The members' tasks are played
// by the test: a move puts the member at its goal and succeeds, a wait or a turn succeeds.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/tactic_patrol.h"
#include "ai/tactics/tactic_search.h"
#include "ai/tactics/tactic_water_combat.h"
#include "ai/target_list.h"
#include "ai/team_event_queue.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "world/water_surface.h"
#include "tests/ai/tactics/tactical_map_fixture.h"

namespace {

constexpr uint32_t kSweepZoneUid = 9200;
constexpr uint32_t kHallMarkerUid = 9210;

class SweepTactics : public TacticalQueries {
protected:
    void SetUp() override {
        TacticalQueries::SetUp();
        GetAIServiceManager().Reset();
        savedFrameTime = AIFrameTime, savedTime = AITime;
        AIFrameTime = 1.0f / 30.0f;
        CTacticSearch::s_uCompletions = CTacticSearch::s_uPointsSpotted = CTacticSearch::s_uSetUps = 0;
    }
    void TearDown() override {
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        teamManager.m_EventQueue.Clear();
        GetAIServiceManager().WaitAndFreeAll();
        GetAIServiceManager().Reset();
        AIFrameTime = savedFrameTime, AITime = savedTime;
        TacticalQueries::TearDown();
    }

    // The hall, room 2 east of it and room 3 south; with a marker, an AI marker trigger in the hall's middle.
    void HallMap(bool marker = false) {
        if (marker) Trigger(kHallMarkerUid, "Marker", MakeVec3(380, 280, kFloor - 100), MakeVec3(420, 320, kFloor), kTriggerAiMarker);
        Room(1, 0, 0, 800, 600, kFloor);
        Room(2, 800, 0, 1200, 600, kFloor);
        Room(3, 0, 600, 800, 1000, kFloor);
        Sides(1, kWall, kWall, kDoor, kDoor);
        Sides(2, kDoor, kWall, kWall, kWall);
        Sides(3, kWall, kDoor, kWall, kWall);
        ZWZone zone = {};
        zone.uid = kSweepZoneUid;
        ZWSetName(zone.name, sizeof zone.name, "Hall");
        for (uint32_t r : {1u, 2u, 3u}) zone.items.PushBack(r);
        const int zi = source->m_zones[0].PushBack(zone);
        UidTableAdd(kUidZone, kSweepZoneUid, zi);
        LoadGameMap();
        // LoadGameMap names the fixture's own zone; this map's is the team's.
        auto* q = static_cast<QenMap*>(map.get());
        q->CurrentGameArea()->teams.back().patrolZones = {kSweepZoneUid};
        for (uint32_t r : {1u, 2u, 3u}) teamManager.m_aPatrolRects.push_back(map->FindIndexByUid(kUidRect, r));
    }

    // The room's water: its surface at map height z.
    void Flood(uint32_t room, float z) {
        ZWAreaColumn<ZWWaterSource>& column = map->m_waterSources;
        const int i = column.count[0]++;
        ASSERT_EQ(column.GrowToCount(0, 16), 1);
        ZWWaterSource* w = column.At(0, i);
        *w = ZWWaterSource{};
        const ZWRect* r = map->GetRect(RectOf(room));
        w->position = {(r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, z, 0};
        SetWaterSourceFlags(*w, kWaterSourceLevelMarker << kWaterSourceKindShift);
        map->GetRegionWaterSources(RegionOf(room))->PushBack(i);
    }
    // The member swims (its character in a swimming state long enough).
    void Swims(CActor* m, int32_t state = 8) {
        m->m_pController->m_pCharacter->currentState = state;
        m->m_fTimeUnderWater = 3.0f;
    }
    // The member's entry of the target, seen `ago` seconds ago where it stands.
    static ActorSlotEntry* Knows(CActor* m, CActor* target, float ago) {
        const Vec3 at = target->GetPosition();
        m->m_pController->m_pTargets->UpdateTarget(target, true, 0, &at, nullptr, nullptr, false);
        ActorSlotEntry* e = m->m_pController->m_pTargets->Find(target);
        e->timeSinceSeen = ago;
        e->seenPosition = e->aimPoint = e->groundPoint = Vec4FromVec3(at);
        return e;
    }
    CTacticWaterCombat* NewWaterCombat() {
        auto* t = static_cast<CTacticWaterCombat*>(CTacticManager::CreateTactic(Tactic_WaterCombat, &teamManager));
        teamManager.m_pTactic = t;
        for (int i = 0; i < teamManager.m_iMemberCount; ++i) t->AddMember(teamManager.m_apMembers[i]);
        return t;
    }
    static const AITask* TaskOf(const CActor* m, int32_t kind) {
        CAIController* c = m->m_pController;
        return c->GetTaskSlot(c->FindTaskIndex(kind));
    }
    void Steps(CTactic* t, float seconds) {
        for (float s = 0.0f; s < seconds; s += AIFrameTime) {
            AITime += AIFrameTime;
            t->Update();
        }
    }

    CActor* Member(const char* name, const Vec3& at, const Vec3& facing = MakeVec3(1, 0, 0)) {
        CActor* a = Soldier(name, at);
        bodies.push_back(std::make_unique<CharacterController>());
        a->m_pController->SetCharacter(bodies.back().get());
        a->SetFacing(facing, true, true);
        a->GetGroundPoint();
        EXPECT_GE(teamManager.AddMember(a), 0);
        return a;
    }
    CTacticSearch* NewSearch(int32_t region) {
        auto* t = static_cast<CTacticSearch*>(CTacticManager::CreateTactic(Tactic_Search, &teamManager));
        teamManager.m_pTactic = t;
        StartTeamSearch(t, region);
        for (int i = 0; i < teamManager.m_iMemberCount; ++i) t->AddMember(teamManager.m_apMembers[i]);
        return t;
    }
    int CountPosted(int32_t kind) const {
        int n = 0;
        for (int i = 0; i < teamManager.m_EventQueue.count; ++i) n += teamManager.m_EventQueue.events[i].kind == kind;
        return n;
    }

    // One played step of the members' tasks of the tactic: a task is logged ("kind/tag") in the step it appears and
    // runs from the next; then the first move, wait or turn among them ends with success.
    void Play(CTactic* t) {
        for (int i = 0; i < t->m_iMemberCount; ++i) {
            CActor* m = t->m_apMembers[i];
            CAIController* c = m->m_pController;
            std::set<std::string>& before = held[m];
            std::set<std::string> now;
            int finish = -1;
            for (int k = 0; k < c->m_pTasks->m_iTaskCount; ++k) {
                const AITask* task = c->GetTaskSlot(k);
                if (task->tactic != t) continue;
                const std::string entry = TaskName(task->kind) + std::string("/") + std::to_string(task->tag);
                now.insert(entry);
                if (!before.count(entry)) {
                    logs[m].push_back(entry);
                    continue;
                }
                const bool ends = task->kind == Task_MoveTo || task->kind == Task_WaitSuspicious ||
                                  task->kind == Task_TurnTowards || task->kind == Task_Wait;
                if (ends && finish < 0) finish = k;
            }
            if (finish >= 0) {
                const AITask* task = c->GetTaskSlot(finish);
                now.erase(TaskName(task->kind) + std::string("/") + std::to_string(task->tag));
                if (task->kind == Task_MoveTo) {
                    const Vec4 p = task->targetPosition;
                    const Vec3 d = MakeVec3(p.x - m->GetPosition().x, p.y - m->GetPosition().y, 0);
                    m->SetPosition(MakeVec3(p.x, p.y, kFloor), true);
                    if (Vec3Length(d) > 1.0f) m->SetFacing(d, true, true);
                    c->TrackRegion();  // the controller update's region-change notice
                }
                c->FinishTask(finish, TaskResult_Succeeded);
            }
            before = now;
        }
    }
    // Updates (with the AI clock and the game clock) until the search posts SearchComplete or `seconds` pass.
    void Run(CTacticSearch* t, float seconds) {
        for (float s = 0.0f; s < seconds && CTacticSearch::s_uCompletions == 0; s += AIFrameTime) {
            AITime += AIFrameTime;
            GameClock.store(GameClock.load() + 3u);
            t->Update();
            Play(t);
        }
    }
    // Patrol steps; `each` runs after every step.
    void Run(CTacticPatrol* t, int steps, const std::function<void()>& each = nullptr) {
        for (int i = 0; i < steps; ++i) {
            AITime += AIFrameTime;
            GameClock.store(GameClock.load() + 3u);
            t->Update();
            Play(t);
            if (each) each();
        }
    }
    // A patrol member: arrival only on the move's success unless told, and the given waits.
    CActor* Patroller(const char* name, const Vec3& at, int32_t arrival, int32_t wait) {
        CActor* a = Member(name, at);
        a->m_pController->m_iEngageMode = arrival;
        a->m_pController->m_iPatrolWaitMode = wait;
        a->m_pController->m_iNpcRecordWord = 0;
        return a;
    }
    CTacticPatrol* NewPatrol() {
        auto* t = static_cast<CTacticPatrol*>(CTacticManager::CreateTactic(Tactic_Patrol, &teamManager));
        teamManager.m_pTactic = t;
        for (int i = 0; i < teamManager.m_iMemberCount; ++i) t->AddMember(teamManager.m_apMembers[i]);
        return t;
    }

    std::vector<std::unique_ptr<CharacterController>> bodies;
    std::map<const CActor*, std::vector<std::string>> logs;
    std::map<const CActor*, std::set<std::string>> held;
    float savedFrameTime = 0.0f, savedTime = 0.0f;
};

std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& e : v) s += (s.empty() ? "" : " ") + e;
    return s;
}

// Five members in the hall: three search by sectors, the last two guard the two doors and face out of them; the
// searchers walk only to points nobody has seen, wait suspiciously when none is left, and SearchComplete is posted
// once when all are done.
TEST_F(SweepTactics, SearchSweepsTheHallBySectorsAndGuardsItsDoors) {
    HallMap();
    const int hall = RegionOf(1);
    ASSERT_NE(hall, RegionOf(2));
    CActor* m[5] = {Member("first", At(100, 100)), Member("second", At(400, 300)), Member("third", At(700, 500)),
                    Member("fourth", At(300, 200)), Member("fifth", At(500, 400))};
    CTacticSearch* t = NewSearch(hall);
    ASSERT_NE(t, nullptr);
    t->Update();  // the set-up
    ASSERT_GT(t->pointCount, 0);
    EXPECT_EQ(t->searchRegion, hall);
    EXPECT_EQ(t->sectorCount, 3);
    ASSERT_EQ(t->exitCount, 2);
    for (int i = 0; i < t->exitCount; ++i) {
        const CTacticSearch::Exit& e = t->exits[i];
        // Out of the hall: the exit point lies beyond its door, in room 2 or 3.
        EXPECT_TRUE(e.point.x > 800.0f || e.point.y > 600.0f) << i;
        EXPECT_GE(e.priority, 1);
        EXPECT_LE(e.priority, 2);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t->memberRecords[i].state, CTacticSearch::kChoose) << i;
    for (int i = 3; i < 5; ++i) EXPECT_EQ(t->memberRecords[i].state, CTacticSearch::kGuardExit) << i;
    for (int i = 0; i < t->pointCount; ++i) {
        EXPECT_GE(t->points[i].weight, 1.0f);
        EXPECT_LE(t->points[i].weight, 2.0f);
        EXPECT_EQ(t->points[i].sector, t->SectorOf(MakeVec3((t->points[i].a.x + t->points[i].b.x) / 2,
                                                             (t->points[i].a.y + t->points[i].b.y) / 2, kFloor)));
    }

    t->Update();  // the searchers choose
    for (int b = 0; b < 3; ++b) {
        const int p = t->memberRecords[b].targetIndex;
        ASSERT_GE(p, 0) << b;
        // The first choice of each lies in its own sector (each sector has points: the hall's walls go round).
        EXPECT_EQ(t->points[p].sector, b % t->sectorCount) << b;
    }
    Run(t, 120.0f);
    ASSERT_EQ(CTacticSearch::s_uCompletions, 1u);
    EXPECT_EQ(CountPosted(TeamEvent_SearchComplete), 1);
    for (int i = 0; i < t->pointCount; ++i) EXPECT_TRUE(t->points[i].searched) << i;
    for (int b = 0; b < 3; ++b) {
        const std::string log = Joined(logs[m[b]]);
        // Walks to points (tag 2), then the suspicious wait of nothing left (tag 5); nothing else.
        EXPECT_EQ(log.rfind("Task_MoveTo/2", 0), 0u) << log;
        EXPECT_EQ(log.substr(log.size() - std::string("Task_WaitSuspicious/5").size()), "Task_WaitSuspicious/5") << log;
        EXPECT_EQ(t->memberRecords[b].state, CTacticSearch::kDone) << b;
    }
    std::set<int> guarded;
    for (int b = 3; b < 5; ++b) {
        EXPECT_EQ(Joined(logs[m[b]]), "Task_MoveTo/3 Task_TurnTowards/4") << b;
        EXPECT_EQ(m[b]->m_eAnimation, AN_StandTarget) << b;
        guarded.insert(t->memberRecords[b].targetIndex);
        const CTacticSearch::Exit& e = t->exits[t->memberRecords[b].targetIndex];
        EXPECT_EQ(e.assigned, m[b]);
    }
    EXPECT_EQ(guarded, (std::set<int>{0, 1}));  // each door its own guard
    // Completion is told once: further updates post nothing more.
    const uint32_t posted = teamManager.m_EventQueue.posted;
    t->Update();
    EXPECT_EQ(teamManager.m_EventQueue.posted, posted);
}

// An exit guard who takes his exit standing within 200 of its point has no walk to end there: he turns out of the
// region at once (he stood facing into the hall for the whole search before), and after a push farther off he walks
// back and turns out again.
TEST_F(SweepTactics, AnExitGuardAlreadyAtHisExitTurnsOutOfTheRegion) {
    HallMap();
    const int hall = RegionOf(1);
    CActor* m[4] = {Member("first", At(100, 100)), Member("second", At(400, 300)), Member("third", At(700, 500)),
                    Member("fourth", At(300, 200))};
    CTacticSearch* t = NewSearch(hall);
    ASSERT_NE(t, nullptr);
    t->Update();  // the set-up
    ASSERT_GE(t->exitCount, 1);
    ASSERT_EQ(t->memberRecords[3].state, CTacticSearch::kGuardExit);
    // The exit he will take: the highest priority, the first of equal ones.
    int taken = 0;
    for (int i = 1; i < t->exitCount; ++i)
        if (t->exits[i].priority > t->exits[taken].priority) taken = i;
    const Vec3 p = t->exits[taken].point;
    m[3]->SetPosition(MakeVec3(p.x - 120.0f * t->exits[taken].normal.x, p.y - 120.0f * t->exits[taken].normal.y, kFloor),
                      true);
    for (int i = 0; i < 10; ++i) {
        AITime += AIFrameTime;
        GameClock.store(GameClock.load() + 3u);
        t->Update();
        Play(t);
    }
    EXPECT_EQ(t->memberRecords[3].targetIndex, taken);
    EXPECT_EQ(Joined(logs[m[3]]), "Task_TurnTowards/4");
    EXPECT_EQ(m[3]->m_eAnimation, AN_StandTarget);
    EXPECT_EQ(t->memberRecords[3].holding, 1);
    // Pushed 400 back into the hall: the walk back to the exit, and the turn out at its end.
    m[3]->SetPosition(MakeVec3(p.x - 400.0f * t->exits[taken].normal.x, p.y - 400.0f * t->exits[taken].normal.y, kFloor),
                      true);
    Run(t, 120.0f);
    EXPECT_EQ(Joined(logs[m[3]]), "Task_TurnTowards/4 Task_MoveTo/3 Task_TurnTowards/4");
    EXPECT_EQ(t->memberRecords[3].holding, 1);
    EXPECT_LE(Vec3Length(Vec3Sub(m[3]->GetPosition(), p)), 200.0f);
}

// The hall's door on its high-x side opens onto a landing 100 deep that drops 250 into a lower room (water to
// swim, in the act): the exit point 150 beyond that door lies over the drop, and no guard is sent to it. Of two
// guards the first holds room 3's door and the second none, whichever door comes first.
TEST_F(SweepTactics, AnExitWithNoFloorUnderItsPointIsPassedOver) {
    Room(1, 0, 0, 800, 600, kFloor);
    Room(2, 800, 0, 900, 600, kFloor);
    Room(4, 900, 0, 1300, 600, kFloor + 250.0f, 550.0f);
    Room(3, 0, 600, 800, 1000, kFloor);
    Sides(1, kWall, kWall, kDoor, kDoor);
    Sides(2, kDoor, kWall, kOpen, kWall);
    Sides(4, kOpen, kWall, kWall, kWall);
    Sides(3, kWall, kDoor, kWall, kWall);
    LoadGameMap();
    CActor* m[5] = {Member("first", At(100, 100)), Member("second", At(400, 300)), Member("third", At(700, 500)),
                    Member("fourth", At(300, 200)), Member("fifth", At(500, 400))};
    CTacticSearch* t = NewSearch(RegionOf(1));
    ASSERT_NE(t, nullptr);
    t->Update();  // the set-up
    ASSERT_EQ(t->exitCount, 2);
    int drop = -1, room3 = -1;
    for (int i = 0; i < t->exitCount; ++i) (t->exits[i].point.x > 900.0f ? drop : room3) = i;
    ASSERT_GE(drop, 0);
    ASSERT_GE(room3, 0);
    EXPECT_EQ(t->exits[drop].grounded, 0);
    EXPECT_EQ(t->exits[room3].grounded, 1);
    t->Update();  // the guards choose
    EXPECT_EQ(t->memberRecords[3].targetIndex, room3);
    EXPECT_EQ(t->memberRecords[4].targetIndex, -1);
    EXPECT_EQ(t->exits[drop].assigned, nullptr);
    EXPECT_EQ(t->exits[room3].assigned, m[3]);
}

// A team of three or fewer has no exit guards; a point the spotter sees is searched without a walk to it; with no
// point left a member waits 4 s suspiciously (order 3) and is done after it.
TEST_F(SweepTactics, SmallTeamsSearchWithoutGuardsAndSpotWhatTheySee) {
    HallMap();
    const int hall = RegionOf(1);
    struct Case {
        int members;
        int guards;
    };
    for (const Case c : {Case{1, 0}, Case{3, 0}, Case{4, 1}}) {
        GetActorManager()->Reset();
        teamManager.m_iMemberCount = 0;
        teamManager.m_EventQueue.Clear();
        bodies.clear();
        logs.clear();
        held.clear();
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        CTacticSearch::s_uCompletions = CTacticSearch::s_uPointsSpotted = 0;
        const char* names[4] = {"a", "b", "c", "d"};
        for (int i = 0; i < c.members; ++i) Member(names[i], At(200.0f + 100.0f * float(i), 300));
        CTacticSearch* t = NewSearch(hall);
        t->Update();
        int guards = 0;
        for (int i = 0; i < c.members; ++i) guards += t->memberRecords[i].state == CTacticSearch::kGuardExit;
        EXPECT_EQ(guards, c.guards) << c.members;
        EXPECT_EQ(t->sectorCount, c.members < 3 ? c.members : 3) << c.members;
        Run(t, 120.0f);
        EXPECT_EQ(CTacticSearch::s_uCompletions, 1u) << c.members;
        // The hall is open: the spotting turns see points the searchers never walk to.
        int walked = 0;
        for (auto& [actor, log] : logs)
            for (const std::string& e : log) walked += e == "Task_MoveTo/2";
        EXPECT_GT(CTacticSearch::s_uPointsSpotted, 0u) << c.members;
        EXPECT_LT(walked, t->pointCount) << c.members;
    }
    // The wait of nothing left: 4 s, order 3, standing; its end makes the member done.
    GetActorManager()->Reset();
    teamManager.m_iMemberCount = 0;
    bodies.clear();
    CTacticManager::ReleaseAll();
    teamManager.m_pTactic = nullptr;
    CActor* a = Member("alone", At(400, 300));
    CTacticSearch* t = NewSearch(hall);
    t->Update();
    for (int i = 0; i < t->pointCount; ++i) t->points[i].searched = 1;
    t->Update();
    EXPECT_EQ(t->memberRecords[0].state, CTacticSearch::kNothingLeft);
    t->Update();
    CAIController* c = a->m_pController;
    const AITask* wait = c->GetTaskSlot(c->FindTaskIndex(Task_WaitSuspicious));
    ASSERT_NE(wait, nullptr);
    EXPECT_FLOAT_EQ(wait->value, 4.0f);
    EXPECT_EQ(wait->order, 3);
    EXPECT_EQ(wait->tag, 5);
    c->FinishTask(c->FindTaskIndex(Task_WaitSuspicious), TaskResult_Succeeded);
    EXPECT_EQ(t->memberRecords[0].state, CTacticSearch::kDone);
}

// The point table holds 256 records: a region with more mesh edges keeps the first 256 and nothing after the table
// is written.
TEST_F(SweepTactics, SearchPointsStopAtTheTable) {
    HallMap();
    const int hall = RegionOf(1);
    Member("first", At(400, 300));
    const NavWaypoint* w = nullptr;
    for (int i = 0; i < mesh.m_waypointCount && !w; ++i)
        if (mesh.m_waypoints[i]->region == hall) w = mesh.m_waypoints[i];
    ASSERT_NE(w, nullptr);
    for (int i = mesh.m_edgeCount; i < 400; ++i) {
        NavEdge* e = mesh.NewEdge();
        ASSERT_NE(e, nullptr);
        e->SetPoints(MakeVec3(100.0f + float(i), 100, kFloor), MakeVec3(101.0f + float(i), 100, kFloor));
        e->SetNormal(MakeVec3(0, 1, 0));
        e->SetWaypoints(const_cast<NavWaypoint*>(w), const_cast<NavWaypoint*>(w));
    }
    CTacticSearch* t = NewSearch(hall);
    t->Update();
    EXPECT_EQ(t->pointCount, CTacticSearch::kMaxPoints);
    for (int s = 0; s < t->sectorCount; ++s) EXPECT_NEAR(Vec3Length(t->sectorAxes[s]), 1.0f, 1e-4f) << s;
    EXPECT_GT(t->centre.x, 0.0f);
    EXPECT_LT(t->centre.x, 800.0f);
}

// Two members patrol the hall's two doors: each walks to a door, waits and looks, waits again and walks on; they
// never head for the same door at once; when the lap is done (no lower level) each moves to the next region of the
// team's zones, whose sweep starts from where the member enters it.
TEST_F(SweepTactics, PatrolSweepsTheDoorsOfEachRegionInTurn) {
    HallMap();
    const int hall = RegionOf(1);
    ASSERT_EQ(info.poiCount, 2);
    CActor* m[2] = {Patroller("first", At(200, 200), 2, 1), Patroller("second", At(600, 400), 2, 1)};
    CTacticPatrol* t = NewPatrol();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->regionCount, 3);
    EXPECT_GE(t->FindRegion(hall), 0);
    std::vector<std::vector<int>> visits(2);
    bool shared = false;
    bool leftHall[2] = {}, movedOrigin[2] = {};
    Run(t, 2000, [&] {
        for (int b = 0; b < 2; ++b) {
            const CTacticPatrol::PatrolRecord& r = t->patrolRecords[b];
            if (r.state == CTacticPatrol::kAtPoi && (visits[b].empty() || visits[b].back() != r.poi))
                visits[b].push_back(r.poi);
            if (t->regions[r.regionCursor] != hall) leftHall[b] = true;
            // Entering its new patrol region the member's sweep starts from where it stands there.
            if (r.origin.x > 800.0f || r.origin.y > 600.0f) movedOrigin[b] = true;
        }
        const CTacticPatrol::PatrolRecord &a = t->patrolRecords[0], &b = t->patrolRecords[1];
        const auto busy = [](const CTacticPatrol::PatrolRecord& r) {
            return r.state == CTacticPatrol::kMove || r.state == CTacticPatrol::kAtPoi;
        };
        if (busy(a) && busy(b) && a.poi == b.poi) shared = true;
    });
    EXPECT_FALSE(shared);
    for (int b = 0; b < 2; ++b) {
        const std::string log = Joined(logs[m[b]]);
        EXPECT_EQ(log.rfind("Task_MoveTo/0 Task_HeadOnlyLookAt/3 Task_Wait/1 Task_Wait/2 Task_MoveTo/0", 0), 0u)
            << log.substr(0, 200);
        EXPECT_GE(visits[b].size(), 2u) << b;
        EXPECT_TRUE(leftHall[b]) << b;
        EXPECT_TRUE(movedOrigin[b]) << b;
    }
    EXPECT_GT(CTacticPatrol::s_uArrivals, 4u);
    for (int i = 0; i < 2; ++i) EXPECT_GT(t->poiVisits[i], 0u) << i;
}

// The arrival and wait rules as a table: arrival mode 0 arrives by sight without a move, 2 only by the move; wait
// mode 0 skips both waits (and the look).
TEST_F(SweepTactics, PatrolArrivalAndWaitModes) {
    HallMap();
    struct Case {
        int32_t arrival, wait;
        const char* start;  // the member's first tasks
    };
    const Case cases[] = {
        {2, 0, "Task_MoveTo/0 Task_MoveTo/0"},
        {0, 1, "Task_HeadOnlyLookAt/3 Task_Wait/1 Task_Wait/2"},
        {0, 0, ""},
        {2, 2, "Task_MoveTo/0 Task_HeadOnlyLookAt/3 Task_Wait/1 Task_Wait/2"},
    };
    for (const Case& c : cases) {
        GetActorManager()->Reset();
        teamManager.m_iMemberCount = 0;
        bodies.clear();
        logs.clear();
        held.clear();
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        CTacticPatrol::s_uArrivals = 0;
        CActor* a = Patroller("walker", At(400, 300), c.arrival, c.wait);
        CTacticPatrol* t = NewPatrol();
        Run(t, 200);
        const std::string log = Joined(logs[a]);
        EXPECT_EQ(log.rfind(c.start, 0), 0u) << c.arrival << "/" << c.wait << ": " << log.substr(0, 200);
        EXPECT_GT(CTacticPatrol::s_uArrivals, 1u) << c.arrival << "/" << c.wait;
        if (c.wait == 0) { EXPECT_EQ(log.find("Task_Wait"), std::string::npos) << log.substr(0, 200); }
    }
}

// One visit is one arrival: the walk's end reported after the point was reached (by sight, in the same frame) counts
// nothing again, and neither that nor a failed end cuts the member's wait at the point short.
TEST_F(SweepTactics, APatrolWalkEndingAfterItsArrivalCountsOnce) {
    HallMap();
    for (const int32_t late : {TaskResult_Succeeded, TaskResult_Failed}) {
        GetActorManager()->Reset();
        teamManager.m_iMemberCount = 0;
        bodies.clear();
        logs.clear();
        held.clear();
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        CTacticPatrol::s_uArrivals = 0;
        CActor* a = Patroller("walker", At(400, 300), 2, 1);
        CTacticPatrol* t = NewPatrol();
        CAIController* c = a->m_pController;
        for (int i = 0; i < 20 && !c->HasTaskKind(Task_MoveTo); ++i) Run(t, 1);
        ASSERT_TRUE(c->HasTaskKind(Task_MoveTo)) << late;
        AITask* walk = c->GetTaskSlot(c->FindTaskIndex(Task_MoveTo));
        t->OnTaskFinished(a, walk, TaskResult_Succeeded, walk->tag);  // the arrival
        const int32_t poi = t->patrolRecords[0].poi;
        t->OnTaskFinished(a, walk, late, walk->tag);                  // the same walk's late end
        EXPECT_EQ(CTacticPatrol::s_uArrivals, 1u) << late;
        EXPECT_EQ(t->patrolRecords[0].poi, poi) << late;
        Run(t, 1);
        EXPECT_TRUE(c->HasTaskKind(Task_Wait)) << late << ": " << Joined(logs[a]);
    }
}

// A walk another gave the member (the console's, a script's) runs to its end: the patrol neither takes it off nor
// counts a point reached by sight while he holds it (it did both: the console's walk of a soldier was cut at the
// first point he saw on the way), and walks its round once the walk is over.
TEST_F(SweepTactics, APatrolLeavesAWalkItDidNotGiveToItsEnd) {
    HallMap();
    CTacticPatrol::s_uArrivals = 0;
    CActor* a = Patroller("walker", At(400, 300), 0, 0);
    CTacticPatrol* t = NewPatrol();
    CAIController* c = a->m_pController;
    AITask walk = {};
    const Vec4 goal = {700, 500, kFloor, 0};
    MakeAITask(&walk, 0, Task_MoveTo, &goal, kAITaskNoTimeLimit, nullptr, nullptr, 0, false, 1, AN_Walk2, nullptr);
    c->AddTask(walk, false);
    Run(t, 120);
    const AITask* held = c->GetTaskSlot(c->FindTaskIndex(Task_MoveTo));
    ASSERT_NE(held, nullptr) << Joined(logs[a]);
    EXPECT_EQ(held->tactic, nullptr) << "the walk held is the one given";
    EXPECT_EQ(CTacticPatrol::s_uArrivals, 0u);
    EXPECT_TRUE(logs[a].empty()) << Joined(logs[a]);
    c->RemoveTaskAt(c->FindTaskIndex(Task_MoveTo));
    Run(t, 120);
    EXPECT_GT(CTacticPatrol::s_uArrivals, 0u) << Joined(logs[a]);
}

// A marker trigger is a point of the patrol: the member heading for it or standing at it names it as its current
// point, and with the marker's slot switched off in its controller it is never chosen.
TEST_F(SweepTactics, AMarkerPointIsNamedWhileCurrentAndSkippedWhileItsSlotIsOff) {
    HallMap(true);
    const int32_t slot = FindMarkerPoi(info, kHallMarkerUid);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(FindMarkerPoi(info, kHallMarkerUid + 1), -1);
    EXPECT_EQ(FindMarkerPoi(info, 0), -1);
    for (const bool usable : {true, false}) {
        GetActorManager()->Reset();
        teamManager.m_iMemberCount = 0;
        bodies.clear(), logs.clear(), held.clear();
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        CTacticPatrol::s_uArrivals = 0;
        CActor* a = Patroller("walker", At(200, 150), 0, 0);
        a->m_pController->m_abSlotUsable[slot] = usable ? 1 : 0;
        CTacticPatrol* t = NewPatrol();
        int named = 0, atMarker = 0;
        Run(t, 600, [&] {
            const uint32_t marker = t->CurrentMarkerOf(a);
            named += marker != 0;
            atMarker += t->patrolRecords[0].poi == slot;
            if (marker) { EXPECT_EQ(marker, kHallMarkerUid); }
        });
        EXPECT_GT(CTacticPatrol::s_uArrivals, 2u) << "it patrols either way";
        EXPECT_EQ(named > 0, usable) << named;
        EXPECT_EQ(atMarker, named) << "the marker is named exactly while it is the current point";
        EXPECT_EQ(t->CurrentMarkerOf(nullptr), 0u);
    }
}

// A quiet noise sends the nearest member to investigate, once: a second noise within 300 of the first adds nothing;
// an attack puts every member into cover firing back.
TEST_F(SweepTactics, PatrolAnswersNoisesAndAttacks) {
    HallMap();
    CActor* near = Patroller("near", At(200, 200), 2, 1);
    CActor* far = Patroller("far", At(700, 500), 2, 1);
    CTacticPatrol* t = NewPatrol();
    TeamEvent e = {};
    e.kind = TeamEvent_HeardSomethingQuiet;
    e.position = At(150, 150);
    t->OnTeamEvent(e);
    ASSERT_TRUE(near->m_pController->HasTaskKind(Task_Investigate));
    EXPECT_TRUE(near->m_pController->m_bInvestigateSound);
    EXPECT_FALSE(far->m_pController->HasTaskKind(Task_Investigate));
    const int before = near->m_pController->m_pTasks->m_iTaskCount;
    e.position = At(250, 250);
    t->OnTeamEvent(e);
    EXPECT_EQ(near->m_pController->m_pTasks->m_iTaskCount, before);

    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    player->SetPosition(At(700, 100), true);
    e = {};
    e.kind = TeamEvent_UnderFire;
    e.subject = player;
    e.position = player->GetPosition();
    t->OnTeamEvent(e);
    for (CActor* m : {near, far}) {
        CAIController* c = m->m_pController;
        EXPECT_FALSE(c->HasTaskKind(Task_Investigate));
        ASSERT_TRUE(c->HasTaskKind(Task_TakeCover));
        ASSERT_TRUE(c->HasTaskKind(Task_Fire));
        EXPECT_EQ(c->GetTaskSlot(c->FindTaskIndex(Task_TakeCover))->tag, 6);
        EXPECT_FLOAT_EQ(c->m_fSuspicion, 30.0f);
    }
    // A failed cover step turns into a careful investigation of the attacker's place.
    CAIController* c = near->m_pController;
    c->FinishTask(c->FindTaskIndex(Task_TakeCover), TaskResult_Failed);
    EXPECT_FALSE(c->HasTaskKind(Task_Fire));
    ASSERT_TRUE(c->HasTaskKind(Task_SWATInvestigate));
    EXPECT_FLOAT_EQ(c->GetTaskSlot(c->FindTaskIndex(Task_SWATInvestigate))->targetPosition.x, 700.0f);
}

// A swimming member chases a target in the water to the point 800 short of it and fires once near, level and
// facing it; a target out of the water makes a member that does not swim surface first, then fire from where it is.
// (A character without bones faces +y.)
TEST_F(SweepTactics, WaterCombatChasesThroughTheWaterAndFiresOnceSurfaced) {
    HallMap();
    Flood(1, kFloor - 200.0f);
    ASSERT_TRUE(IsPointBelowWaterSurface(At(400, 300, 100)));
    ASSERT_FALSE(IsPointBelowWaterSurface(At(1000, 300, 10)));
    CActor* m = Member("swimmer", At(100, 100, 100));
    Swims(m);
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    player->SetPosition(At(100, 500, 100), true);
    Knows(m, player, 0.2f);
    CTacticWaterCombat* t = NewWaterCombat();
    t->Update();
    EXPECT_EQ(t->stageRecords[0].stage, CTacticWaterCombat::kPursuit);
    t->Update();
    const AITask* chase = TaskOf(m, Task_MoveTo);
    ASSERT_NE(chase, nullptr);
    EXPECT_EQ(chase->tag, 11);
    EXPECT_EQ(chase->animation, AN_Swim);
    // 800 short of her, back along the line to him, lies outside the hall: her own place stands in.
    EXPECT_NEAR(chase->targetPosition.x, 100.0f, 1.0f);
    EXPECT_NEAR(chase->targetPosition.y, 500.0f, 1.0f);
    EXPECT_FALSE(t->stageRecords[0].targetOutOfWater);
    // She is 400 away, level with him and ahead: he fires as he swims.
    ASSERT_NE(TaskOf(m, Task_Fire), nullptr);
    EXPECT_EQ(TaskOf(m, Task_Fire)->tag, 23);
    // Behind him, he only swims.
    player->SetPosition(At(100, 50, 100), true);
    Knows(m, player, 0.2f);
    t->Update();
    EXPECT_FALSE(m->m_pController->HasTaskKind(Task_Fire));
    EXPECT_TRUE(m->m_pController->HasTaskKind(Task_MoveTo));

    // She climbs out into the dry room 2; he is not swimming: the fire stops and he surfaces.
    player->SetPosition(At(1000, 300), true);
    Knows(m, player, 0.2f);
    m->m_pController->m_pCharacter->currentState = 0;
    t->Update();
    EXPECT_TRUE(t->stageRecords[0].targetOutOfWater);
    EXPECT_FALSE(m->m_pController->HasTaskKind(Task_Fire));
    ASSERT_NE(TaskOf(m, Task_Surface), nullptr);
    EXPECT_EQ(TaskOf(m, Task_Surface)->tag, 2);
    EXPECT_EQ(t->stageRecords[0].stage, CTacticWaterCombat::kPursuit);
    Swims(m);
    t->Update();
    EXPECT_EQ(t->stageRecords[0].stage, CTacticWaterCombat::kFiring);
    t->Update();
    ASSERT_NE(TaskOf(m, Task_StandAim), nullptr);
    EXPECT_EQ(TaskOf(m, Task_StandAim)->tag, 21);
    EXPECT_FLOAT_EQ(TaskOf(m, Task_StandAim)->value, 99999.0f);
    ASSERT_NE(TaskOf(m, Task_Fire), nullptr);
    EXPECT_EQ(TaskOf(m, Task_Fire)->tag, 22);
    EXPECT_FALSE(m->m_pController->HasTaskKind(Task_MoveTo));
}

// Firing at a target not seen this last second and ahead of him, an armed member reloads only at or below 0.3 of
// his magazine (it reloaded whenever a round was gone).
TEST_F(SweepTactics, WaterCombatReloadsAtThreeTenthsOfTheMagazine) {
    HallMap();
    Flood(1, kFloor - 200.0f);
    CActor* m = Member("swimmer", At(100, 100, 100));
    Swims(m);
    m->m_iWeaponKind = 7;
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    player->SetPosition(At(100, 500, 100), true);
    Knows(m, player, 2.0f);
    m->m_pController->m_pTargets->SelectActor(player);
    CTacticWaterCombat* t = NewWaterCombat();
    CAIController* c = m->m_pController;
    c->m_iMagazineSize = 10;
    for (const auto& [ammo, reloads] : {std::pair{9, false}, std::pair{3, false}, std::pair{2, true}}) {
        c->m_iAmmo = ammo;
        t->SetStage(0, CTacticWaterCombat::kFiring, 0.0f);
        m->m_pController->m_pTargets->GetCurrent()->timeSinceSeen = 2.0f;
        t->Update();
        EXPECT_EQ(c->HasTaskKind(Task_Reload), reloads) << ammo << " rounds";
        if (const AITask* r = TaskOf(m, Task_Reload)) { EXPECT_EQ(r->tag, 21); }
        if (c->FindTaskIndex(Task_Reload) >= 0) c->FinishTask(c->FindTaskIndex(Task_Reload), TaskResult_Aborted);
    }
}

// The stages' clocks: the target is kept 5 s though a nearer enemy comes; 5 s without sight while firing turns to
// the investigation; a sighting while investigating fires only after the 2 s transition; the investigation's move
// failing, or a member without any target, tells the team.
TEST_F(SweepTactics, WaterCombatKeepsItsTargetAndInvestigatesWhatItLost) {
    HallMap();
    Flood(1, kFloor - 200.0f);
    CActor* m = Member("swimmer", At(100, 100, 100));
    Swims(m);
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    player->SetPosition(At(100, 550, 100), true);
    // A raider of another team, swimming as he does.
    CActor* raider = CreateNpcActor(ActorType_Engineer, "Raider", m_nextRecord++);
    bodies.push_back(std::make_unique<CharacterController>());
    raider->m_pController->SetCharacter(bodies.back().get());
    raider->SetPosition(At(700, 500, 100), true);
    Swims(raider);
    Knows(m, player, 0.2f);
    m->m_pController->m_pTargets->SelectActor(player);
    CTacticWaterCombat* t = NewWaterCombat();
    t->Update();
    // The raider swims up next to him: he keeps the player for 5 s, then takes the nearest.
    raider->SetPosition(At(200, 300, 100), true);  // ahead of him
    Knows(m, raider, 0.2f);
    m->m_pController->m_pTargets->SelectActor(player);
    Steps(t, 4.5f);
    EXPECT_EQ(m->m_pController->m_pTargets->GetCurrent()->actor, player);
    Steps(t, 1.0f);
    EXPECT_EQ(m->m_pController->m_pTargets->GetCurrent()->actor, raider);
    EXPECT_LT(t->stageRecords[0].timeOnTarget, 1.0f);

    // Firing at the raider, who drops out of sight: after 5 s the member investigates his last place.
    t->SetStage(0, CTacticWaterCombat::kFiring, 0.0f);
    ActorSlotEntry* e = m->m_pController->m_pTargets->GetCurrent();
    e->timeSinceSeen = 4.0f;
    t->Update();
    EXPECT_EQ(t->stageRecords[0].stage, CTacticWaterCombat::kFiring);
    e->timeSinceSeen = 5.0f;
    t->Update();
    EXPECT_EQ(t->stageRecords[0].stage, CTacticWaterCombat::kInvestigating);
    t->Update();
    ASSERT_NE(TaskOf(m, Task_MoveTo), nullptr);
    EXPECT_EQ(TaskOf(m, Task_MoveTo)->tag, 31);
    // Seen again: a 2 s transition, then firing.
    e->timeSinceSeen = 0.1f;
    t->Update();
    EXPECT_EQ(t->stageRecords[0].stage, CTacticWaterCombat::kTransition);
    EXPECT_EQ(t->stageRecords[0].nextStage, CTacticWaterCombat::kFiring);
    Steps(t, 1.8f);
    EXPECT_EQ(t->stageRecords[0].stage, CTacticWaterCombat::kTransition);
    Steps(t, 0.4f);
    EXPECT_EQ(t->stageRecords[0].stage, CTacticWaterCombat::kFiring);

    // The investigation's move fails: EnemyLost from the member.
    t->SetStage(0, CTacticWaterCombat::kInvestigating, 0.0f);
    e->timeSinceSeen = 8.0f;
    t->Update();
    CAIController* c = m->m_pController;
    ASSERT_GE(c->FindTaskIndex(Task_MoveTo), 0);
    c->FinishTask(c->FindTaskIndex(Task_MoveTo), TaskResult_Failed);
    EXPECT_EQ(CountPosted(TeamEvent_EnemyLost), 1);
    // No target left at all: the team hears the enemy is gone (kind 12) and the update stops there.
    c->m_pTargets->Clear();
    t->Update();
    EXPECT_EQ(CountPosted(TeamEvent_BackToNormal), 1);
}

// The team's way into a search: losing its last target makes a fighting team search the region where the target
// was last seen; an order to search from a quiet team searches the ordering member's region.
TEST_F(SweepTactics, TeamsSearchWhereTheEnemyWasLastSeenOrWhereTheOrderCameFrom) {
    HallMap();
    CActor* m = Member("first", At(200, 300));
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    player->SetPosition(At(1000, 300), true);
    Knows(m, player, 3.0f);
    ASSERT_NE(SetTeamTactic(teamManager, Tactic_Combat), nullptr);
    TeamEvent e = {};
    e.kind = TeamEvent_EnemyLost;
    e.sender = m;
    e.subject = player;
    e.position = m->GetPosition();
    teamManager.OnTeamEvent(e);
    ASSERT_EQ(TacticKindOf(teamManager.m_pTactic), Tactic_Search);
    EXPECT_EQ(static_cast<CTacticSearch*>(teamManager.m_pTactic)->searchRegion, RegionOf(2));
    EXPECT_EQ(static_cast<CTacticSearch*>(teamManager.m_pTactic)->pointCount, -1);

    ASSERT_NE(SetTeamTactic(teamManager, Tactic_Patrol), nullptr);
    e = {};
    e.kind = TeamEvent_OrderSearch;
    e.sender = m;
    e.position = m->GetPosition();
    teamManager.OnTeamEvent(e);
    ASSERT_EQ(TacticKindOf(teamManager.m_pTactic), Tactic_Search);
    EXPECT_EQ(static_cast<CTacticSearch*>(teamManager.m_pTactic)->searchRegion, RegionOf(1));
    // The first searcher done waits suspiciously and says "it was nothing": the search goes on for the others; it
    // ends with SearchComplete, and the team goes back to its default tactic. Outside a search "it was nothing"
    // still ends what the team was doing.
    teamManager.m_eDefaultTacticKind = Tactic_Patrol;
    const struct {
        int32_t event;
        int32_t after;
    } steps[] = {
        {TeamEvent_ItWasNothing, Tactic_Search},
        {TeamEvent_SearchComplete, Tactic_Patrol},
        {-1, Tactic_Guard},  // set, not posted
        {TeamEvent_ItWasNothing, Tactic_Patrol},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.event);
        if (step.event < 0) {
            ASSERT_NE(SetTeamTactic(teamManager, step.after), nullptr);
            continue;
        }
        e = {};
        e.kind = step.event;
        e.sender = m;
        e.position = m->GetPosition();
        teamManager.OnTeamEvent(e);
        EXPECT_EQ(TacticKindOf(teamManager.m_pTactic), step.after);
    }
}

}  // namespace
