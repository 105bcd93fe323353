// The ranged-combat tactic on the fixture map of the tactical queries: soldiers of the patrolling team against the
// player, each member's states and the tasks the tactic gives it recorded update by update. The member's region has
// its own mesh (the navigation manager's entry), as in the game.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ai/actor_perception.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/los_cache.h"
#include "ai/ai_task_list.h"
#include "ai/navmesh/nav_manager.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/tactic_ranged.h"
#include "ai/tactics/task_cover.h"
#include "ai/target_list.h"
#include "ai/team_event_queue.h"
#include "character/character_controller.h"
#include "tests/ai/sight_fixtures.h"
#include "tests/ai/tactics/tactical_map_fixture.h"

namespace {

std::string s_rangedSpoken;

class RangedTactic : public TacticalQueries {
protected:
    void SetUp() override {
        TacticalQueries::SetUp();
        GetAIServiceManager().Reset();
        savedFrameTime = AIFrameTime, savedTime = AITime, savedPhase = AIFramePhase;
        AIFrameTime = 1.0f / 30.0f;
        AIFramePhase = 1;
        savedSpeak = g_ActorDamageHooks.speak;
        s_rangedSpoken.clear();
        g_ActorDamageHooks.speak = [](const CActor& a, const char* cue, int) {
            s_rangedSpoken += std::string(a.m_szName) + ":" + cue + ";";
        };
        CTacticRangedCombat::ResetCounters();
    }
    void TearDown() override {
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        GetRaycastCache().Init();
        GetAIServiceManager().WaitAndFreeAll();
        GetAIServiceManager().Reset();
        QenAI::GetNavMeshManager().EndPlay();  // frees the region's own mesh
        g_ActorDamageHooks.speak = savedSpeak;
        AIFrameTime = savedFrameTime, AITime = savedTime, AIFramePhase = savedPhase;
        TacticalQueries::TearDown();
    }
    // The map, the team's zone rectangles and room A/B's own mesh.
    void MakeWorld() {
        MakeMap();
        for (uint32_t r = 1; r <= 5; ++r) teamManager.m_aPatrolRects.push_back(map->FindIndexByUid(kUidRect, r));
        auto* own = new CNavMesh;
        BuildAll(*own);
        QenAI::GetNavMeshManager().AddEntry(RegionOf(1))->current = own;
        ASSERT_NE(GetRegionNavMesh(RegionOf(1)), nullptr);
        for (int r = 0; r < map->GetRegionCount(); ++r) map->GetRegion(r)->state = 1;  // streamed in
    }
    CActor* Member(const char* name, const Vec3& at, const Vec3& facing) {
        CActor* a = Soldier(name, at);
        bodies.push_back(std::make_unique<CharacterController>());
        a->m_pController->SetCharacter(bodies.back().get());
        a->m_pController->m_iCharacterIndex = int32_t(bodies.size()) - 1;
        a->SetFacing(facing, true, true);
        a->GetGroundPoint();
        a->m_pController->m_eAlertStatus = AlertStatus_Alert;
        a->m_pController->m_fSuspicion = 30.0f;
        EXPECT_GE(teamManager.AddMember(a), 0);
        return a;
    }
    // The player, embodied (a character without a skeleton: the sight answers come from the line-of-sight cache).
    CActor* Player(const Vec3& at) {
        CActor* p = GetActorManager()->CreateActor(ActorType_Player, "Marra");
        CAIController* c = CreateController(ObjectType_PlayerController);
        c->SetPawn(p);
        p->m_pController = c;
        c->SetCharacter(&playerBody);
        p->SetPosition(at, true);
        p->GetGroundPoint();
        return p;
    }
    // Whether the member sees the player now, as the cache's pair job would have stored it (the head, a clear
    // line). A character without a skeleton looks along +y: she must stand on that side for the view cone.
    void Sight(bool seen) { GetRaycastCache().Store(0, 1, seen ? 2 : 0, AITime, seen); }
    void Track(CActor* m, CActor* player) {
        TrackInLineOfSightCache({m, player});
        ASSERT_EQ(GetRaycastCache().TrackedCount(), 2);
    }
    static void Knows(CActor* m, CActor* target) {
        const Vec3 at = target->GetPosition();
        m->m_pController->m_pTargets->UpdateTarget(target, true, 0, &at, nullptr, nullptr, false);
        ActorSlotEntry* e = m->m_pController->m_pTargets->Find(target);
        e->timeSinceSeen = 0.0f;
        e->seenPosition = e->aimPoint = e->groundPoint = Vec4FromVec3(at);
    }
    CTacticRangedCombat* NewRanged() {
        auto* t = static_cast<CTacticRangedCombat*>(CTacticManager::CreateTactic(Tactic_RangedCombat, &teamManager));
        teamManager.m_pTactic = t;
        return t;
    }
    static const AITask* TaskOf(const CActor* m, int32_t kind) {
        CAIController* c = m->m_pController;
        const int i = c->FindTaskIndex(kind);
        return i >= 0 ? c->GetTaskSlot(i) : nullptr;
    }
    // Ends the member's first task of the kind with the result, as its task runner would.
    static void Finish(CActor* m, int32_t kind, int32_t result) {
        CAIController* c = m->m_pController;
        const int i = c->FindTaskIndex(kind);
        ASSERT_GE(i, 0) << "no task of kind " << kind;
        c->FinishTask(i, result);
    }

    // The member's record of the run: "s N" for every state entered, "t TAG/KIND" for every task of the tactic that
    // appears in its list.
    struct Trace {
        std::vector<std::string> lines;
        int32_t state = -1;
        std::vector<std::string> held;
        std::string Text() const {
            std::string s;
            for (const std::string& l : lines) s += l + ", ";
            return s;
        }
    };
    void Record(CTacticRangedCombat* t, CActor* m, Trace& tr) {
        const int32_t k = t->SlotOf(m);
        if (k < 0) return;
        if (t->records[k].state != tr.state) {
            tr.state = t->records[k].state;
            tr.lines.push_back("s " + std::to_string(tr.state));
        }
        std::vector<std::string> now;
        const AITaskList* list = m->m_pController->m_pTasks;
        for (int i = 0; list && i < list->m_iTaskCount; ++i) {
            const AITask& a = list->m_aTasks[i];
            if (a.tactic != t) continue;
            const std::string id = "t " + std::to_string(a.tag) + "/" + std::to_string(a.kind);
            now.push_back(id);
            if (std::find(tr.held.begin(), tr.held.end(), id) == tr.held.end()) tr.lines.push_back(id);
        }
        tr.held = now;
    }
    // Tactic updates over `seconds` of AI time (the services stepped between them), each member recorded; stops
    // early once `until` holds.
    template <class F>
    void Run(CTacticRangedCombat* t, std::vector<std::pair<CActor*, Trace*>> who, float seconds, F until) {
        for (float s = 0.0f; s < seconds; s += AIFrameTime) {
            AITime += AIFrameTime;
            AIFramePhase = (AIFramePhase + 1) % 8;
            GetAIServiceManager().Update();
            if (tracking) Sight(seen);
            t->Update();
            for (auto& [m, tr] : who) Record(t, m, *tr);
            if (until()) return;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
    // The expected lines appear in the trace in this order (others may come between).
    static ::testing::AssertionResult Follows(const Trace& tr, const std::vector<std::string>& want) {
        size_t at = 0;
        for (const std::string& w : want) {
            while (at < tr.lines.size() && tr.lines[at] != w) ++at;
            if (at == tr.lines.size()) return ::testing::AssertionFailure() << "no \"" << w << "\" in " << tr.Text();
            ++at;
        }
        return ::testing::AssertionSuccess();
    }
    static std::string Tk(int32_t tag, int32_t kind) { return "t " + std::to_string(tag) + "/" + std::to_string(kind); }
    static std::string St(int32_t state) { return "s " + std::to_string(state); }

    std::vector<std::unique_ptr<CharacterController>> bodies;
    CharacterController playerBody;
    bool seen = false;  // Run stores it in the cache before every update once tracking is on
    bool tracking = false;
    float savedFrameTime = 0.0f, savedTime = 0.0f;
    int32_t savedPhase = 0;
    void (*savedSpeak)(const CActor&, const char*, int) = nullptr;
};

using T = CTacticRangedCombat;

// Approach: behind room B's low wall from the player in room A, the member asks for cover, walks to it firing,
// enters it and peeks out to fire; a failed peek lets the cover go and sends it to look for a spot with sight.
TEST_F(RangedTactic, AMemberTakesTheCoverFoundEntersItAndPeeksOut) {
    MakeWorld();
    CActor* player = Player(At(400, 100));
    CActor* m = Member("first", At(400, 600), MakeVec3(0, -1, 0));
    Knows(m, player);
    T* t = NewRanged();
    t->AddMember(m);
    Trace tr;
    Run(t, {{m, &tr}}, 3.0f, [&] { return t->records[0].state == T::kMoving; });
    // (The states passed within one update are not seen at its end: 0 -> 6 -> 7, then 7 -> 3 -> 5.)
    ASSERT_TRUE(Follows(tr, {St(T::kWaitCover), St(T::kMoving), Tk(13, Task_Fire), Tk(160, Task_MoveToCover)}));
    EXPECT_GE(CTacticRangedCombat::s_uStateChanges, 4u) << "0 -> 6 -> 7 -> 3 -> 5";
    const T::MemberRecord& r = t->records[0];
    EXPECT_TRUE(r.coverDestination);
    EXPECT_EQ(r.search, -1) << "the finished search was released";
    const AITask* walk = TaskOf(m, Task_MoveToCover);
    ASSERT_NE(walk, nullptr);
    EXPECT_FLOAT_EQ(walk->targetPosition.x, r.destination.x);
    EXPECT_LT(r.destination.y, 800.0f);
    EXPECT_GT(r.destination.y, 400.0f) << "the stand point lies on the member's side of the low wall";
    EXPECT_NE(m->m_pController->m_pCoverEdge, nullptr) << "the cover is claimed";

    // The walk ends: into the cover, then in it the member fights by peeking out.
    Finish(m, Task_MoveToCover, TaskResult_Succeeded);
    Record(t, m, tr);
    EXPECT_EQ(t->records[0].state, T::kEnterCover);
    ASSERT_NE(TaskOf(m, Task_EnterCover), nullptr);
    EXPECT_EQ(TaskOf(m, Task_EnterCover)->tag, 162);
    // The entry's own executor, on the cover the claim named: it looks the cover up by the claimed ends and steps in.
    InstallCoverTasks();
    CAIController* c = m->m_pController;
    int32_t entry = TaskResult_InProgress;
    for (int frame = 0; frame < 24 && entry == TaskResult_InProgress; ++frame) {
        AIFramePhase = frame % 8;
        AITask copy = c->m_pTasks->m_aTasks[c->FindTaskIndex(Task_EnterCover)];
        copy.state = 1;
        entry = c->ExecuteTask(copy);
    }
    EXPECT_EQ(entry, TaskResult_Succeeded) << "phase " << c->m_iCoverPhase;
    EXPECT_TRUE(c->m_bInCover);
    EXPECT_NE(c->m_pCover, nullptr) << "the entry holds the claimed cover";
    Run(t, {{m, &tr}}, 0.2f, [&] { return TaskOf(m, Task_PeekFire) != nullptr; });
    EXPECT_TRUE(Follows(tr, {St(T::kEnterCover), Tk(162, Task_EnterCover), St(T::kFight), Tk(164, Task_PeekFire)}))
        << tr.Text();
    const AITask* peek = TaskOf(m, Task_PeekFire);
    ASSERT_NE(peek, nullptr);
    EXPECT_EQ(peek->targetActor, player);

    // The peek fails once the member has left its cover tasks: the cover goes and a spot with sight is sought.
    m->m_pController->RemoveTasksOfKind(Task_EnterCover);
    m->m_pController->m_bInCover = 0;
    Finish(m, Task_PeekFire, TaskResult_Failed);
    Record(t, m, tr);
    EXPECT_EQ(t->records[0].state, T::kAskSight) << tr.Text();
    EXPECT_EQ(m->m_pController->m_pCoverEdge, nullptr) << "the cover was let go";
}

// Fire: from a spot with sight the member aims and, once its fire delay has run out and it faces her, fires; out
// of sight it holds and aims, suppressing while the hold time lies between 0.5 and 1 s, then asks for cover again.
TEST_F(RangedTactic, AMemberInSightAimsFiresThenHoldsAndSuppresses) {
    MakeWorld();
    CActor* player = Player(At(400, 750));
    CActor* m = Member("first", At(400, 500), MakeVec3(0, 1, 0));
    Knows(m, player);
    Track(m, player);
    tracking = seen = true;
    Sight(true);
    ASSERT_TRUE(CanSeeActor(m, player, nullptr, true, false));
    T* t = NewRanged();
    t->AddMember(m);
    t->records[0].state = T::kFight;
    m->m_pController->m_pCharacter->currentState = 39;  // an aiming state
    Trace tr;
    Run(t, {{m, &tr}}, 0.3f, [] { return false; });
    ASSERT_NE(TaskOf(m, Task_StandAim), nullptr);
    EXPECT_EQ(TaskOf(m, Task_StandAim)->tag, 12);
    EXPECT_EQ(TaskOf(m, Task_Fire), nullptr) << "the fire delay of 0.5 s has not run out";
    Run(t, {{m, &tr}}, 0.4f, [] { return false; });
    ASSERT_NE(TaskOf(m, Task_Fire), nullptr) << tr.Text();
    EXPECT_EQ(TaskOf(m, Task_Fire)->tag, 13);
    EXPECT_EQ(TaskOf(m, Task_Fire)->targetActor, player);
    EXPECT_EQ(t->records[0].state, T::kFight);
    // Not in an aiming state: no fire order.
    m->m_pController->m_pCharacter->currentState = 0;
    Run(t, {{m, &tr}}, AIFrameTime, [] { return true; });
    EXPECT_EQ(TaskOf(m, Task_Fire), nullptr);
    m->m_pController->m_pCharacter->currentState = 39;

    // Out of sight: hold and aim, the suppressing fire only between 0.5 and 1 s of hold time left.
    seen = false;
    t->records[0].holdTime = 1.2f;
    bool suppressed = false, suppressedLate = false;
    for (int i = 0; i < 60 && t->records[0].state != T::kWaitCover; ++i) {
        Run(t, {{m, &tr}}, AIFrameTime, [] { return true; });
        const bool s = TaskOf(m, Task_SuppressFire) != nullptr;
        suppressed = suppressed || s;
        if (s && t->records[0].holdTime <= 0.5f - AIFrameTime) suppressedLate = true;
    }
    EXPECT_TRUE(Follows(tr, {St(T::kFight), Tk(13, Task_Fire), St(T::kHoldAim), Tk(13, Task_SuppressFire),
                             St(T::kWaitCover)}));
    EXPECT_TRUE(suppressed);
    EXPECT_FALSE(suppressedLate) << "taken back once the hold time fell under 0.5 s";
}

// Reposition: a spot with sight is sought and walked to; the history remembers it, so a second walk to the same spot
// within 5 s is a revisit, which on arrival holds the member 1 to 2 s fighting from there. In sight on the way (and
// nobody near), the walk ends and the member fights.
TEST_F(RangedTactic, AMemberWalksToASpotWithSightAndARevisitHoldsThere) {
    MakeWorld();
    CActor* player = Player(At(880, 700));  // in the corridor, outside the team's zone
    CActor* m = Member("first", At(300, 550), MakeVec3(0, 1, 0));
    Knows(m, player);
    Track(m, player);
    tracking = true;
    T* t = NewRanged();
    t->AddMember(m);
    t->records[0].state = T::kAskSight;
    Trace tr;
    Run(t, {{m, &tr}}, 3.0f, [&] { return t->records[0].state == T::kMoving || t->records[0].state == T::kNoPosition; });
    ASSERT_EQ(t->records[0].state, T::kMoving) << "a spot of room B sees into the corridor: " << tr.Text();
    EXPECT_TRUE(Follows(tr, {St(T::kWaitSight), St(T::kMoving), Tk(150, Task_MoveTo)}));
    const T::MemberRecord& r = t->records[0];
    const Vec3 spot = r.destination;
    EXPECT_FALSE(r.coverDestination);
    EXPECT_FALSE(r.revisit);
    EXPECT_FLOAT_EQ(r.history[0].x, spot.x);
    EXPECT_FLOAT_EQ(r.historyAge[0], 0.0f);
    ASSERT_NE(TaskOf(m, Task_MoveTo), nullptr);
    EXPECT_EQ(TaskOf(m, Task_StandAim), nullptr);

    // Arrived (not a revisit): no hold; the next update asks again, finds the same spot, and that walk is a revisit.
    Finish(m, Task_MoveTo, TaskResult_Succeeded);
    EXPECT_FLOAT_EQ(r.holdTime, 0.0f);
    Run(t, {{m, &tr}}, 3.0f, [&] { return t->records[0].state == T::kMoving && TaskOf(m, Task_MoveTo); });
    ASSERT_EQ(r.state, T::kMoving) << tr.Text();
    EXPECT_TRUE(r.revisit) << "the same spot within 5 s";
    Finish(m, Task_MoveTo, TaskResult_Succeeded);
    EXPECT_EQ(r.state, T::kFight);
    EXPECT_GE(r.holdTime, 1.0f);
    EXPECT_LE(r.holdTime, 2.0f);

    // Walking again, and she comes into sight for half a second: the walk ends (aborted) and the member fights.
    t->records[0].state = T::kAskSight;
    Run(t, {{m, &tr}}, 3.0f, [&] { return t->records[0].state == T::kMoving && TaskOf(m, Task_MoveTo); });
    ASSERT_NE(TaskOf(m, Task_MoveTo), nullptr);
    m->m_pController->GetTaskSlot(m->m_pController->FindTaskIndex(Task_MoveTo))->started = 1;  // under way
    seen = true;
    Run(t, {{m, &tr}}, 1.0f, [&] { return t->records[0].state == T::kFight; });
    EXPECT_EQ(r.state, T::kFight) << tr.Text();
    EXPECT_EQ(TaskOf(m, Task_MoveTo), nullptr);
    EXPECT_GE(r.visibleTime, 0.5f) << "a walker counts her as seen only after half a second";
}

// No position: without a grenade to throw, a spot on the zone's edge facing her is walked to with a wait and fire
// (tags 10 and 13); a failed walk brings the member back and it taunts again; without a spot it taunts once and
// stays, aiming only at a target in sight.
TEST_F(RangedTactic, AMemberWithoutAPositionWalksToTheZonesEdgeOrTauntsOnce) {
    MakeWorld();
    CActor* player = Player(At(880, 700));
    CActor* m = Member("first", At(300, 550), MakeVec3(0, 1, 0));
    Knows(m, player);
    T* t = NewRanged();
    t->AddMember(m);
    t->SetState(0, T::kNoPosition);
    Trace tr;
    Run(t, {{m, &tr}}, AIFrameTime, [] { return true; });
    const T::MemberRecord& r = t->records[0];
    ASSERT_EQ(r.state, T::kMoving) << tr.Text();
    EXPECT_TRUE(Follows(tr, {St(T::kMoving)}));
    for (int32_t kind : {Task_Wait, Task_MoveTo}) {
        const AITask* k = TaskOf(m, kind);
        ASSERT_NE(k, nullptr) << kind;
        EXPECT_EQ(k->tag, 10);
        EXPECT_FLOAT_EQ(k->targetPosition.x, r.destination.x);
    }
    EXPECT_GE(TaskOf(m, Task_Wait)->value, 0.5f);
    EXPECT_LE(TaskOf(m, Task_Wait)->value, 1.5f);
    ASSERT_NE(TaskOf(m, Task_Fire), nullptr);
    EXPECT_EQ(s_rangedSpoken, "first:CombatTaunt;");
    Finish(m, Task_MoveTo, TaskResult_Failed);
    EXPECT_EQ(r.state, T::kNoPosition);
    Run(t, {{m, &tr}}, AIFrameTime, [] { return true; });
    EXPECT_EQ(s_rangedSpoken, "first:CombatTaunt;first:CombatTaunt;") << "a new stay in state 4";

    // No zone spot (the team's zone holds no rectangle of her side... nor any: no team record): one taunt, no tasks,
    // the animation left alone while she is out of sight.
    m->m_pController->RemoveAllTasks();
    teamManager.m_iTeamRecord = -1;
    m->SetAnimation(AN_Stand);
    t->SetState(0, T::kNoPosition);
    s_rangedSpoken.clear();
    Run(t, {{m, &tr}}, 0.5f, [] { return false; });
    EXPECT_EQ(r.state, T::kNoPosition);
    EXPECT_EQ(s_rangedSpoken, "first:CombatTaunt;") << "once a stay, not every update";
    EXPECT_EQ(m->m_pController->m_pTasks->m_iTaskCount, 0);
    EXPECT_EQ(m->m_eAnimation, AN_Stand);
    teamManager.m_iTeamRecord = 0;
}

// Members: a member added again keeps its own record apart from its state and search (the last member's record is
// untouched), a member leaving takes its record with it and the later ones move down with theirs.
TEST_F(RangedTactic, ReAddingAMemberResetsItsOwnRecordAndLeavingMovesTheOthersDown) {
    MakeWorld();
    CActor* player = Player(At(880, 700));
    CActor* a = Member("a", At(100, 550), MakeVec3(0, 1, 0));
    CActor* b = Member("b", At(300, 550), MakeVec3(0, 1, 0));
    CActor* c = Member("c", At(500, 550), MakeVec3(0, 1, 0));
    for (CActor* m : {a, b, c}) Knows(m, player);
    T* t = NewRanged();
    for (CActor* m : {a, b, c}) t->AddMember(m);
    ASSERT_EQ(t->GetMemberCount(), 3);
    for (int i = 0; i < 3; ++i) {
        t->records[i].state = T::kFight;
        t->records[i].fireDelay = -1.0f - float(i);
        t->records[i].destination = MakeVec3(float(i), 0, 0);
    }
    t->records[0].search = GetAIServiceManager().RequestFindLocationToSeeTarget(ServicePoint(a->GetPosition()),
                                                                               ServicePoint(player->GetPosition()), a);
    ASSERT_GE(t->records[0].search, 0);
    const int32_t search = t->records[0].search;
    t->AddMember(a);
    EXPECT_EQ(t->GetMemberCount(), 3);
    EXPECT_EQ(t->records[0].state, T::kNew) << "a's own record starts over";
    EXPECT_EQ(t->records[0].search, -1);
    EXPECT_FALSE(GetAIServiceManager().Exists(search) && !GetAIServiceManager().GetInstance(search)->abandoned)
        << "its search was given back";
    EXPECT_FLOAT_EQ(t->records[0].fireDelay, -1.0f) << "the rest of a's record stays";
    EXPECT_EQ(t->records[2].state, T::kFight) << "the last member's record is not touched";
    EXPECT_FLOAT_EQ(t->records[2].fireDelay, -3.0f);

    t->RemoveMember(b);
    ASSERT_EQ(t->GetMemberCount(), 2);
    EXPECT_EQ(t->GetMember(1), c);
    EXPECT_FLOAT_EQ(t->records[1].fireDelay, -3.0f) << "c's record moved down with it";
    EXPECT_FLOAT_EQ(t->records[1].destination.x, 2.0f);
    EXPECT_EQ(t->records[2].state, T::kNew);
    EXPECT_FLOAT_EQ(t->records[2].fireDelay, 0.5f);
}

// The team hears: nobody engaged (nobody tracks and nobody's suspicion is left) is the enemy lost, every update; a member whose
// target stands in the zone tells the team once; the reload below 30% of the magazine, with the team call about one
// time in four when two friends share the region; the seen and heard events send free members to investigate.
TEST_F(RangedTactic, TheTeamHearsOfALostEnemyAReloadAndATargetInItsZone) {
    MakeWorld();
    CActor* player = Player(At(880, 700));
    CActor* a = Member("a", At(100, 550), MakeVec3(0, 1, 0));
    CActor* b = Member("b", At(300, 550), MakeVec3(0, 1, 0));
    CActor* c = Member("c", At(500, 550), MakeVec3(0, 1, 0));
    T* t = NewRanged();
    for (CActor* m : {a, b, c}) t->AddMember(m);
    const auto posted = [&](int32_t kind) {
        int n = 0;
        for (int i = 0; i < teamManager.m_EventQueue.count; ++i) n += teamManager.m_EventQueue.events[i].kind == kind;
        return n;
    };
    // Nobody tracks (alert or not): the enemy is lost, told by the first member in every update.
    t->Update();
    t->Update();
    // Told in both updates; the queue keeps one (the second meets its queued duplicate).
    EXPECT_EQ(teamManager.m_EventQueue.posted, 2u) << "every update";
    EXPECT_EQ(teamManager.m_EventQueue.merged, 1u);
    EXPECT_EQ(posted(TeamEvent_EnemyLost), 1);
    EXPECT_EQ(teamManager.m_EventQueue.events[teamManager.m_EventQueue.count - 1].sender, a);
    // Tracking her outside the zone, unseen and quiet: engaged while a member's suspicion lasts. It runs out at 8 a
    // second; the alert status keeps its floor of Cautious (they were alert), and the fight ends all the same.
    for (CActor* m : {a, b, c}) Knows(m, player);
    teamManager.m_EventQueue.Clear();
    t->Update();
    EXPECT_EQ(posted(TeamEvent_EnemyLost), 0);
    b->m_pController->m_fSuspicion = 0.5f;
    for (CActor* m : {a, c}) m->m_pController->m_fSuspicion = 0.0f;
    t->Update();
    EXPECT_EQ(posted(TeamEvent_EnemyLost), 0) << "b is still alert";
    for (int k = 0; k < 300; ++k)
        for (CActor* m : {a, b, c}) m->m_pController->UpdateAlert();
    for (CActor* m : {a, b, c}) {
        EXPECT_EQ(m->m_pController->m_eAlertStatus, AlertStatus_Cautious) << m->m_szName;
        EXPECT_LE(m->m_pController->m_fSuspicion, 0.0f) << m->m_szName;
    }
    t->Update();
    EXPECT_EQ(posted(TeamEvent_EnemyLost), 1);
    EXPECT_EQ(teamManager.m_EventQueue.events[teamManager.m_EventQueue.count - 1].subject, player);

    // She walks into the zone: the members tell the team once each.
    for (CActor* m : {a, b, c}) Knows(m, player), m->m_pController->m_fSuspicion = 30.0f;
    player->SetPosition(At(600, 700), true);
    for (CActor* m : {a, b, c}) Knows(m, player);
    teamManager.m_EventQueue.Clear();
    t->Update();
    t->Update();
    // Three posts about one target: the queue holds one.
    EXPECT_EQ(teamManager.m_EventQueue.posted, 3u);
    EXPECT_EQ(posted(TeamEvent_EnemyPosKnown), 1);
    player->SetPosition(At(880, 700), true);
    for (CActor* m : {a, b, c}) Knows(m, player);

    // The reload: at 2 of 9 rounds (the threshold int(2.7)), with the reload flag; the call about one in four.
    int calls = 0, reloads = 0;
    for (int k = 0; k < 400; ++k) {
        a->m_pController->RemoveAllTasks();
        a->m_pController->m_iAmmo = 2;
        a->m_bNpcCombatFlag = 1;
        s_rangedSpoken.clear();
        t->Update();
        reloads += TaskOf(a, Task_Reload) != nullptr;
        calls += s_rangedSpoken.find("a:CombatTeamReload") != std::string::npos;
    }
    EXPECT_EQ(reloads, 400);
    EXPECT_EQ(TaskOf(a, Task_Reload)->tag, 12);
    EXPECT_GT(calls, 60);
    EXPECT_LT(calls, 140);
    a->m_pController->RemoveAllTasks();
    a->m_pController->m_iAmmo = 3;
    t->Update();
    EXPECT_EQ(TaskOf(a, Task_Reload), nullptr) << "above the threshold";
    {
        // She holds a weapon pickup in her hand: no threshold, the reload waits for the empty magazine.
        HeldWeaponPickup held(*static_cast<QenMap*>(map.get()), *player, true);
        for (const int32_t ammo : {2, 0}) {
            a->m_pController->RemoveAllTasks();
            a->m_pController->m_iAmmo = ammo;
            t->Update();
            EXPECT_EQ(TaskOf(a, Task_Reload) != nullptr, ammo == 0) << ammo << " rounds left";
        }
    }
    // With one friend in the region only: never the call.
    c->m_fHealth = 0.0f;
    calls = 0;
    for (int k = 0; k < 100; ++k) {
        a->m_pController->RemoveAllTasks();
        a->m_pController->m_iAmmo = 0;
        s_rangedSpoken.clear();
        t->Update();
        calls += s_rangedSpoken.find("a:CombatTeamReload") != std::string::npos;
    }
    EXPECT_EQ(calls, 0);
    c->m_fHealth = 1.0f;

    // Events: an urgent one sends every free member that is idle; a quiet one the nearest free member only.
    for (CActor* m : {a, b, c}) m->m_pController->RemoveAllTasks();
    TeamEvent heard = {a, TeamEvent_HeardSomething, 0, player, player, Event_HearThreatening, EventDesc_GunShot, 0,
                       At(450, 700)};
    AITask busy = {};
    MakeAITask(&busy, 0, Task_StandAim, nullptr, 1.0f, nullptr, nullptr, 0, false, 5, kAITaskKeepAnimation, nullptr);
    b->m_pController->AddTask(busy, false);
    t->OnTeamEvent(heard);
    EXPECT_NE(TaskOf(a, Task_RunToInvestigate), nullptr);
    EXPECT_EQ(TaskOf(b, Task_RunToInvestigate), nullptr) << "b aims: it takes no order";
    ASSERT_NE(TaskOf(c, Task_RunToInvestigate), nullptr);
    EXPECT_EQ(TaskOf(c, Task_RunToInvestigate)->tag, 5);
    EXPECT_EQ(TaskOf(c, Task_RunToInvestigate)->parameter, EventDesc_GunShot);
    for (CActor* m : {a, b, c}) m->m_pController->RemoveAllTasks();
    heard.kind = TeamEvent_HeardSomethingQuiet;
    t->OnTeamEvent(heard);
    EXPECT_EQ(TaskOf(a, Task_Investigate), nullptr);
    EXPECT_NE(TaskOf(c, Task_Investigate), nullptr) << "c stands nearest (500, 550)";
    EXPECT_EQ(TaskOf(b, Task_Investigate), nullptr);
}

}  // namespace
