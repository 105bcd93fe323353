// The search tactic on a small map of the tactical fixture: a hall (x 0..800, y 0..600) with a door on its high-x
// side to room 2 and one on its high-y side to room 3, all three in the team's zone. The members' tasks are played
// by the test: a move puts the member at its goal and succeeds, a wait or a turn succeeds.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/tactic_search.h"
#include "ai/team_event_queue.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "tests/ai/tactics/tactical_map_fixture.h"

namespace {

constexpr uint32_t kSweepZoneUid = 9200;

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

    void HallMap() {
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

    // One played step of every member's first task of the tactic: "kind/tag" is logged the first time it is seen.
    void Play(CTactic* t) {
        for (int i = 0; i < t->m_iMemberCount; ++i) {
            CActor* m = t->m_apMembers[i];
            CAIController* c = m->m_pController;
            for (int k = 0; k < c->m_pTasks->m_iTaskCount; ++k) {
                AITask* task = c->GetTaskSlot(k);
                if (task->tactic != t) continue;
                const std::string entry = TaskName(task->kind) + std::string("/") + std::to_string(task->tag);
                std::vector<std::string>& log = logs[m];
                const bool fresh = !task->started;
                if (fresh) {
                    task->started = 1;
                    log.push_back(entry);
                    continue;  // each task runs at least one step
                }
                if (task->kind == Task_MoveTo) {
                    const Vec4 p = task->targetPosition;
                    m->SetPosition(MakeVec3(p.x, p.y, kFloor), true);
                    const Vec3 d = MakeVec3(p.x - m->GetPosition().x, p.y - m->GetPosition().y, 0);
                    if (Vec3Length(d) > 1.0f) m->SetFacing(d, true, true);
                }
                if (task->kind == Task_MoveTo || task->kind == Task_WaitSuspicious || task->kind == Task_TurnTowards) {
                    c->FinishTask(k, TaskResult_Succeeded);
                    break;
                }
            }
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

    std::vector<std::unique_ptr<CharacterController>> bodies;
    std::map<const CActor*, std::vector<std::string>> logs;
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

}  // namespace
