// The service manager on the tactical queries' fixture map: the 32-slot table, a query released while its worker
// runs, the freeing at a level's end and at a team's shut-down, and each query kind's answer.
#include <atomic>
#include <cmath>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "ai/ai_manager.h"
#include "ai/navmesh/nav_manager.h"
#include "ai/navmesh/nav_game_services.h"
#include "ai/tactics/service_manager.h"
#include "ai/target_list.h"
#include "app/core/task.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "tests/ai/tactics/tactical_map_fixture.h"

namespace {

// Holds every worker of the services' queue until let go: a query pushed meanwhile stays "worker pushed, list busy".
class QueueBlocker {
public:
    explicit QueueBlocker(int lists = KSLTaskScheduler::kMaxWorkers) {
        for (int i = 0; i < lists; ++i) {
            m_lists.push_back(std::make_unique<KSLTaskList>("ServiceTestBlocker", 1, 1, 1));
            m_lists.back()->Push(
                [](int, uintptr_t user) {
                    auto* hold = reinterpret_cast<std::atomic<int>*>(user);
                    while (hold->load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::microseconds(200));
                },
                reinterpret_cast<uintptr_t>(&m_hold));
        }
    }
    ~QueueBlocker() { Release(); }
    void Release() {
        m_hold.store(0, std::memory_order_release);
        for (auto& l : m_lists) l->Wait();
    }

private:
    std::atomic<int> m_hold{1};
    std::vector<std::unique_ptr<KSLTaskList>> m_lists;
};

class ServiceQueries : public TacticalQueries {
protected:
    void SetUp() override {
        TacticalQueries::SetUp();
        services().Reset();
        services().ResetCounters();
    }
    void TearDown() override {
        services().WaitAndFreeAll();
        services().Reset();
        TacticalQueries::TearDown();
    }
    static CServiceManager& services() { return GetAIServiceManager(); }

    // A soldier with a character, as the step keeps only the queries of embodied requesters.
    CActor* Embodied(const char* name, const Vec3& at) {
        CActor* a = Soldier(name, at);
        m_bodies.push_back(std::make_unique<CharacterController>());
        a->m_pController->SetCharacter(m_bodies.back().get());
        return a;
    }
    // Manager steps until the query is finished (at most 5 s).
    bool RunUntilFinished(int32_t id) {
        for (int i = 0; i < 5000 && !services().IsFinished(id); ++i) {
            services().Update();
            if (!services().IsFinished(id)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return services().IsFinished(id);
    }
    static PathRequest Path(const Vec3& from, const Vec3& to) {
        PathRequest r = {};
        r.start = Vec4{from.x, from.y, from.z, 0.0f};
        r.goal = Vec4{to.x, to.y, to.z, 0.0f};
        return r;
    }
    static Vec4 P4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }

    std::vector<std::unique_ptr<CharacterController>> m_bodies;
};

TEST_F(ServiceQueries, ThirtyTwoQueriesRunTheThirtyThirdAnswersNoneAndAReleasedRunningOneIsFreedAfterItsWorker) {
    MakeMap();
    std::vector<CActor*> soldiers;
    for (int i = 0; i < 33; ++i) soldiers.push_back(Embodied("s", At(100.0f + float(i % 6) * 100.0f, 100)));
    std::vector<int32_t> ids;
    {
        QueueBlocker blocker;
        for (int i = 0; i < 32; ++i) ids.push_back(services().RequestFindPath(Path(At(100, 100), At(600, 700)), soldiers[size_t(i)]));
        for (int i = 0; i < 32; ++i) EXPECT_EQ(ids[size_t(i)], i);
        EXPECT_EQ(services().RequestFindPath(Path(At(100, 100), At(600, 700)), soldiers[32]), -1);
        EXPECT_EQ(services().Counters().refused, 1u);
        // Every worker is pushed; none can run while the queue is held.
        services().Update();
        EXPECT_EQ(services().CountLive(), 32);
        EXPECT_EQ(services().CountPending(soldiers[5]), 1);
        EXPECT_EQ(services().CountNavMeshUsers(), 32);
        {
            // Another thread inside the table's lock: the count waits for it and stays exact, so the mesh manager
            // does not take a busy lock for users and drop its update.
            std::atomic<bool> held{false};
            std::thread holder([&] {
                ScopedLock lock(services().TableLock());
                held = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            });
            while (!held) std::this_thread::yield();
            EXPECT_EQ(services().CountNavMeshUsers(), 32);
            holder.join();
        }
        EXPECT_EQ(g_NavGameHooks.liveServiceCount ? 1 : 0, 0) << "the tests install no game hooks";

        // Released while its worker is pushed: the caller's variable is -1 at once, the instance stays until the
        // worker has returned, so the table is still full.
        int32_t released = ids[7];
        services().Release(released);
        EXPECT_EQ(released, -1);
        int32_t unknown = 999;
        services().Release(unknown);
        EXPECT_EQ(unknown, 999);
        services().Update();
        EXPECT_EQ(services().CountLive(), 32);
        EXPECT_EQ(services().RequestFindPath(Path(At(100, 100), At(600, 700)), soldiers[32]), -1);
        blocker.Release();
    }
    // Once the worker has ended, the next step frees the released instance and its slot takes a new request.
    for (int i = 0; i < 2000 && services().CountLive() == 32; ++i) {
        services().Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(services().CountLive(), 31);
    EXPECT_FALSE(services().Exists(ids[7]));
    const int32_t next = services().RequestFindPath(Path(At(100, 100), At(600, 700)), soldiers[32]);
    EXPECT_EQ(next, 32) << "ids are never reused within a level";
    ASSERT_TRUE(RunUntilFinished(next));
    std::vector<Vec4> path;
    int32_t status = -1;
    ASSERT_TRUE(services().GetFindPathResult(next, &status, &path));
    EXPECT_EQ(status, Status_Complete);
    EXPECT_GE(path.size(), 2u);
    // A finished query keeps its answer until released.
    std::vector<Vec4> again;
    ASSERT_TRUE(services().GetFindPathResult(next, &status, &again));
    EXPECT_EQ(again.size(), path.size());

    // A second request of the kind by the same requester supersedes the first.
    int32_t done = next;
    services().Release(done);
    services().Update();
    const int32_t first = ids[0];
    ASSERT_TRUE(RunUntilFinished(first));
    const int32_t second = services().RequestFindPath(Path(At(100, 100), At(40, 760)), soldiers[0]);
    services().Update();
    EXPECT_FALSE(services().Exists(first));
    EXPECT_TRUE(services().Exists(second));

    // The level's end waits for every worker and frees every instance; the ids answer nothing afterwards.
    services().WaitAndFreeAll();
    EXPECT_EQ(services().CountLive(), 0);
    EXPECT_FALSE(services().IsFinished(second));
    EXPECT_FALSE(services().IsFinished(-1));
    EXPECT_FALSE(services().Exists(-1));
    const ServiceCounters& c = services().Counters();
    EXPECT_EQ(c.requested, 34u);
    EXPECT_EQ(c.served, 34u) << "every worker that was pushed ran to its end";
}

// A reset (a level's end, a controller table cleared) while the workers are let go on another thread: whether a
// query runs on a worker or on the resetting thread (which takes the queued ones), each runs to its end before its
// instance is freed; none is abandoned and no worker is left writing into a freed instance (ThreadSanitizer's run).
TEST_F(ServiceQueries, AResetWaitsForEveryRunningWorkerBeforeItFreesTheInstances) {
    MakeMap();
    std::vector<CActor*> soldiers;
    for (int i = 0; i < 4; ++i) soldiers.push_back(Embodied("s", At(100.0f + float(i) * 100.0f, 100)));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const ServiceCounters before = services().Counters();
        {
            QueueBlocker blocker;
            for (CActor* a : soldiers) ASSERT_GE(services().RequestFindPath(Path(At(100, 100), At(600, 700)), a), 0);
            ASSERT_GE(services().RequestIsPointReachable(P4(At(100, 100)), P4(At(400, 650)), soldiers[0]), 0);
            services().Update();  // every worker pushed behind the held queue
            ASSERT_EQ(services().CountLive(), 5);
            std::thread releaser([&] { blocker.Release(); });
            services().Reset();
            releaser.join();
        }
        EXPECT_EQ(services().CountLive(), 0);
        const ServiceCounters& c = services().Counters();
        EXPECT_EQ(c.requested - before.requested, 5u);
        EXPECT_EQ(c.served - before.served, 5u) << "each query ran to its end before its instance went";
        EXPECT_EQ(c.abandoned - before.abandoned, 0u);
        EXPECT_EQ(services().RequestFindPath(Path(At(100, 100), At(600, 700)), soldiers[0]), 0) << "ids start again";
        services().Reset();
    }
}

TEST_F(ServiceQueries, DeadOrDisembodiedRequestersLoseTheirQueriesAndATeamShutDownWaitsForItsOnes) {
    MakeMap();
    CActor* a = Embodied("a", At(100, 100));
    CActor* b = Embodied("b", At(200, 100));
    CActor* bodiless = Soldier("c", At(300, 100));
    QueueBlocker blocker;
    const int32_t ia = services().RequestFindPath(Path(At(100, 100), At(600, 700)), a);
    const int32_t ib = services().RequestIsPointReachable(P4(At(100, 100)), P4(At(600, 700)), b);
    const int32_t ic = services().RequestFindPath(Path(At(100, 100), At(600, 700)), bodiless);
    a->m_fHealth = 0.0f;  // dead
    services().Update();
    EXPECT_FALSE(services().Exists(ia)) << "a dead requester's query is released at once";
    EXPECT_TRUE(services().Exists(ib));
    EXPECT_FALSE(services().Exists(ic)) << "abandoned before its worker was pushed: freed at once";
    // The team's mesh is about to go: its queries' workers end first and their ids answer nothing.
    blocker.Release();
    services().ReleaseTeamInstances(&teamManager);
    EXPECT_FALSE(services().Exists(ib));
    for (int i = 0; i < 2000 && services().CountLive() > 0; ++i) {
        services().Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(services().CountLive(), 0);
}

// Where results are taken at fixed frames (a replay, the fixed-step modes), a query asked before a manager step is
// answered at the first poll after it even while every worker is held (the poll runs it), with the answer normal
// play gets; in normal play the same poll answers "running". A flank search, which runs a stage a step on the main
// thread, is not waited for. Before the step neither mode answers.
TEST_F(ServiceQueries, FixedFrameResultsAnswerAtThePollAfterTheNextStepWhateverTheWorkers) {
    MakeMap();
    CActor* a = Embodied("a", At(100, 100));
    CActor* b = Embodied("b", At(200, 100));
    const int32_t savedMode = FixedStepMode;
    const int32_t reference = services().RequestFindPath(Path(At(100, 100), At(600, 700)), a);
    ASSERT_TRUE(RunUntilFinished(reference));
    std::vector<Vec4> wanted;
    ASSERT_TRUE(services().GetFindPathResult(reference, nullptr, &wanted));
    ASSERT_GE(wanted.size(), 2u);
    struct Case {
        int32_t fixed;
        bool answeredAfterStep;
    };
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        FixedStepMode = c.fixed;
        {
            QueueBlocker blocker;
            const int32_t id = services().RequestFindPath(Path(At(100, 100), At(600, 700)), a);
            const int32_t flank = services().RequestFindFlank(P4(At(200, 100)), P4(At(400, 60)), b, 0);
            ASSERT_GE(id, 0);
            ASSERT_GE(flank, 0);
            EXPECT_FALSE(services().IsFinished(id)) << "fixed " << c.fixed << ": before the step";
            EXPECT_EQ(services().CountPending(a), 1);
            services().Update();
            std::vector<Vec4> path;
            int32_t status = -1;
            EXPECT_EQ(services().GetFindPathResult(id, &status, &path), c.answeredAfterStep) << "fixed " << c.fixed;
            EXPECT_EQ(services().CountPending(a), c.answeredAfterStep ? 0 : 1) << "fixed " << c.fixed;
            if (c.answeredAfterStep) {
                EXPECT_EQ(status, Status_Complete);
                EXPECT_EQ(path.size(), wanted.size());
            }
            EXPECT_FALSE(services().IsFinished(flank)) << "fixed " << c.fixed << ": the flank search's stages run on";
            blocker.Release();
        }
        services().WaitAndFreeAll();
    }
    FixedStepMode = savedMode;
}

TEST_F(ServiceQueries, EachKindAnswersOnTheFixtureMap) {
    MakeMap();
    const Vec3 threat = At(400, 60);
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    const NavEdge* pillarN = EdgeAt(490, 290, 310, 290);
    ASSERT_TRUE(lowB && pillarN);
    CActor* guard = Embodied("guard", At(310, 290));
    CActor* far = Embodied("far", At(40, 760));
    CServiceManager& m = services();

    struct Row {
        const char* what;
        int32_t id;
        int32_t status;  // wanted
    };
    auto finish = [&](const std::vector<Row>& rows) {
        for (const Row& r : rows) {
            ASSERT_GE(r.id, 0) << r.what;
            ASSERT_TRUE(RunUntilFinished(r.id)) << r.what;
            const ServiceInstance* s = m.GetInstance(r.id);
            ASSERT_NE(s, nullptr) << r.what;
            EXPECT_EQ(s->status.load(), r.status) << r.what;
        }
    };
    PathRequest limited = Path(At(100, 100), At(600, 700));
    limited.maxLength = 50.0f;
    // Nobody holds a cover yet.
    const std::vector<Row> rows = {
        {"FindPath from room A to room B", m.RequestFindPath(Path(At(100, 100), At(600, 700)), guard), Status_Complete},
        {"FindPath of a longer path than the limit", m.RequestFindPath(limited, far), Status_Aborted},
        {"IsPointReachable into the corridor", m.RequestIsPointReachable(P4(At(100, 100)), P4(At(900, 700)), guard),
         Status_Complete},
        {"FindNearestCover to the pillar", m.RequestFindNearestCover(P4(At(310, 290)), P4(threat), guard, 0, -1),
         Status_Complete},
        {"FindLocationToSeeTarget", m.RequestFindLocationToSeeTarget(P4(At(200, 200)), P4(At(400, 60, 100)), far),
         Status_Complete},
        {"FindWaterCover on a dry map", m.RequestFindWaterCover(P4(threat), far), Status_Aborted},
    };
    finish(rows);
    // The guard behind the pillar's face. The rooms are 400 deep: no cover lies as far from the threat as the
    // position services' stand-offs (500 retreat, 600 advance); the flank's retreat steps keep 100.
    UseCover(guard, pillarN);
    const std::vector<Row> covered = {
        {"FindRetreatPosition from the pillar",
         m.RequestFindRetreatPosition(WaypointAt(310, 290), P4(threat), guard, 3000), Status_Aborted},
        {"FindAdvancePosition from room B", m.RequestFindAdvancePosition(WaypointAt(40, 760), P4(threat), far, 3000),
         Status_Aborted},
        {"FindFlank of a threat at the room's far wall", m.RequestFindFlank(P4(guard->GetPosition()), P4(At(400, 40)), guard, 1),
         Status_Complete},
        {"FindFlank round a probe off the mesh", m.RequestFindFlank(P4(At(100, 100)), P4(At(5000, 5000)), far, 1),
         Status_Aborted},
    };
    finish(covered);
    uint8_t reachable = 0;
    int32_t status = 0;
    ASSERT_TRUE(m.GetIsPointReachableResult(rows[2].id, &status, &reachable));
    EXPECT_EQ(reachable, 1);
    // The pillar's face is within the 440 stand-off of the threat: the nearest cover is the low wall behind it, and
    // its ends became the guard's cover box.
    const NavWaypoint* node = nullptr;
    const NavEdge* edge = nullptr;
    float score = -1.0f;
    ASSERT_TRUE(m.GetFindNearestCoverResult(rows[3].id, &status, &node, &edge, &score));
    EXPECT_EQ(edge, lowB) << Describe(edge);
    EXPECT_TRUE(node == lowB->waypointA || node == lowB->waypointB);
    EXPECT_GT(score, 0.0f);
    EXPECT_EQ(guard->m_pController->m_afCoverBox[0], lowB->start.x);
    EXPECT_EQ(guard->m_pController->m_afCoverBox[5], lowB->end.y);
    // Flanking from beside the pillar: the low wall behind it, as the tactical flank search finds.
    const NavEdge* flank = nullptr;
    const NavWaypoint* flankWaypoint = nullptr;
    ASSERT_TRUE(m.GetFindFlankResult(covered[2].id, &flank, &flankWaypoint));
    EXPECT_EQ(flank, lowB) << Describe(flank);
    Vec4 see = {};
    ASSERT_TRUE(m.GetFindLocationToSeeTargetResult(rows[4].id, &status, &see));
    EXPECT_TRUE(IsPointInTeamZones(far, Vec3FromVec4(see)));
    // A failed query leaves the caller's outs alone.
    Vec4 untouched = {1, 2, 3, 4};
    ASSERT_TRUE(m.GetFindWaterCoverResult(rows[5].id, &status, &untouched));
    EXPECT_EQ(status, Status_Aborted);
    EXPECT_EQ(untouched.y, 2.0f);
    // Flank searches never count as mesh users; the finished FindPath does, the failed one does not.
    EXPECT_EQ(m.CountNavMeshUsers(), 7);
}

}  // namespace

// The nearest-cover scan's tests, one case a row: each changes one input of the guard's query behind the pillar and
// names the edge it then answers with its score (none: the query aborts and leaves the caller's outs alone).
// A walker's path and reachability requests taken from actors: their feet and ground points lie a unit or two under
// the floor, or a little above it; either end stands on the floor it is over, so the goal is reached and the path's
// points lie on that floor.
TEST_F(ServiceQueries, AWalkersRequestFromAndToPointsJustOffTheFloorIsAnswered) {
    MakeMap();
    CActor* guard = Embodied("guard", At(100, 100));
    struct Case {
        float startAbove, goalAbove;  // heights above the floor (under it when negative)
    } cases[] = {{0.0f, 0.0f}, {-1.09f, -1.07f}, {0.0f, -2.0f}, {-1.5f, 0.0f}, {4.0f, -1.0f}, {-9.0f, 9.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start " << c.startAbove << ", goal " << c.goalAbove);
        int32_t path = services().RequestFindPath(Path(At(100, 100, c.startAbove), At(600, 700, c.goalAbove)), guard);
        int32_t reach =
            services().RequestIsPointReachable(P4(At(100, 100, c.startAbove)), P4(At(600, 700, c.goalAbove)), guard);
        ASSERT_TRUE(RunUntilFinished(path) && RunUntilFinished(reach));
        int32_t status = 0;
        std::vector<Vec4> points;
        ASSERT_TRUE(services().GetFindPathResult(path, &status, &points));
        EXPECT_EQ(status, Status_Complete);
        ASSERT_GE(points.size(), 2u);
        EXPECT_EQ(points.front().x, 600.0f);
        for (const Vec4& q : points) EXPECT_EQ(q.z, kFloor);
        uint8_t reachable = 0;
        ASSERT_TRUE(services().GetIsPointReachableResult(reach, &status, &reachable));
        EXPECT_EQ(reachable, 1);
        services().Release(path);
        services().Release(reach);
    }
}

TEST_F(ServiceQueries, TheNearestCoverScanRefusesEachFailingEdge) {
    MakeMap();
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    const NavWaypoint* lowBWest = WaypointAt(40, 440);
    ASSERT_TRUE(lowB && lowBWest);
    CActor* guard = Embodied("guard", At(310, 290));
    CActor* loner = Embodied("loner", At(310, 290));
    loner->m_pController->SetTeam(nullptr);
    CActor* watcher = Embodied("watcher", At(400, 700));
    watcher->m_pController->SetTeam(nullptr);
    CServiceManager& m = services();
    // The low wall's point: the guard's nearest (310 440) moved 20 towards its middle.
    const float fromGuard = std::hypot(330.0f - 310.0f, 440.0f - 290.0f);
    const float fromBeyond = std::hypot(400.0f - 330.0f, 440.0f - 20.0f);
    struct Row {
        const char* what;
        CActor* requester;
        Vec3 search, threat;
        uint8_t visibility;
        int32_t region;
        std::function<void()> before, after;
        const NavEdge* edge;  // wanted; null: aborted
        float score;
    };
    auto none = [] {};
    const std::vector<Row> rows = {
        {"the guard behind the pillar", guard, At(310, 290), At(400, 60), 0, -1, none, none, lowB, fromGuard},
        {"the threat 310 above the floor: 10 a unit of height", guard, At(310, 290), At(400, 60, 310), 0, -1, none,
         none, lowB, fromGuard + 3100.0f},
        {"with the corner tests against the threat", guard, At(310, 290), At(400, 60), 1, -1, none, none, lowB,
         fromGuard},
        {"searching from beyond the threat: the side penalty", guard, At(400, 20), At(400, 60), 0, -1, none, none,
         lowB, fromBeyond + 50000.0f},
        {"the threat within 440 of the low wall's ends", guard, At(310, 290), At(400, 330), 0, -1, none, none, nullptr,
         0.0f},
        {"a region override without edges", guard, At(310, 290), At(400, 60), 0, 77, none, none, nullptr, 0.0f},
        {"a requester without a team", loner, At(310, 290), At(400, 60), 0, -1, none, none, nullptr, 0.0f},
        {"a known target in room B, behind the wall", guard, At(310, 290), At(400, 60), 0, -1,
         [&] { guard->m_pController->m_pTargets->UpdateTarget(watcher, true, 0, nullptr, nullptr, nullptr, true); },
         [&] {
             guard->m_pController->m_pTargets->FreeEntries();
             guard->m_pController->m_pTargets->Init();
         },
         nullptr, 0.0f},
        {"a mate standing at the low wall", guard, At(310, 290), At(400, 60), 0, -1,
         [&] {
             watcher->m_pController->SetTeam(&teamManager);
             watcher->SetPosition(At(440, 440), true);
         },
         [&] {
             watcher->m_pController->SetTeam(nullptr);
             watcher->SetPosition(At(400, 700), true);
         },
         nullptr, 0.0f},
    };
    for (const Row& r : rows) {
        r.before();
        int32_t id = m.RequestFindNearestCover(P4(r.search), P4(r.threat), r.requester, r.visibility, r.region);
        ASSERT_GE(id, 0) << r.what;
        ASSERT_TRUE(RunUntilFinished(id)) << r.what;
        int32_t status = 0;
        const NavWaypoint* node = lowBWest;
        const NavEdge* edge = lowB;
        float score = -1.0f;
        ASSERT_TRUE(m.GetFindNearestCoverResult(id, &status, &node, &edge, &score)) << r.what;
        if (r.edge) {
            EXPECT_EQ(status, Status_Complete) << r.what;
            EXPECT_EQ(edge, r.edge) << r.what << ": " << Describe(edge);
            EXPECT_NEAR(score, r.score, 0.05f) << r.what;
            // The end nearer the search position is the one to walk to.
            EXPECT_EQ(node, lowBWest) << r.what;
        } else {
            EXPECT_EQ(status, Status_Aborted) << r.what;
            EXPECT_EQ(edge, lowB) << r.what;
            EXPECT_EQ(node, lowBWest) << r.what;
            EXPECT_EQ(score, -1.0f) << r.what;
        }
        m.Release(id);
        r.after();
    }
}

// The nearest-cover query runs on a worker while the main thread moves the actors: it answers the world as it stood
// when it was asked (its snapshot), whatever the actors did between the ask and the worker's run.
TEST_F(ServiceQueries, TheNearestCoverAnswersTheActorsAsTheyStoodWhenItWasAsked) {
    MakeMap();
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    ASSERT_TRUE(lowB);
    CActor* guard = Embodied("guard", At(310, 290));
    CActor* mate = Embodied("mate", At(400, 700));
    CActor* watcher = Embodied("watcher", At(400, 700));
    watcher->m_pController->SetTeam(nullptr);
    const float fromGuard = std::hypot(330.0f - 310.0f, 440.0f - 290.0f);
    auto stepInto = [&] { mate->SetPosition(At(440, 440), true); };
    auto stepAway = [&] { mate->SetPosition(At(400, 700), true); };
    auto track = [&] { guard->m_pController->m_pTargets->UpdateTarget(watcher, true, 0, nullptr, nullptr, nullptr, true); };
    auto untrack = [&] {
        guard->m_pController->m_pTargets->FreeEntries();
        guard->m_pController->m_pTargets->Init();
    };
    auto none = [] {};
    struct Row {
        const char* what;
        std::function<void()> beforeAsk, afterAsk, restore;
        const NavEdge* edge;  // wanted; null: aborted
    };
    const std::vector<Row> rows = {
        {"a mate at the low wall walks off after the ask", stepInto, stepAway, none, nullptr},
        {"a mate walks up to the low wall after the ask", none, stepInto, stepAway, lowB},
        {"a target behind the wall tracked after the ask", none, track, untrack, lowB},
        {"a target tracked when asked, lost after", track, untrack, none, nullptr},
        {"the asker steps off behind the wall after the ask", none, [&] { guard->SetPosition(At(300, 700), true); },
         [&] { guard->SetPosition(At(310, 290), true); }, lowB},
    };
    for (const Row& r : rows) {
        r.beforeAsk();
        int32_t id = services().RequestFindNearestCover(P4(At(310, 290)), P4(At(400, 60)), guard, 0, -1);
        ASSERT_GE(id, 0) << r.what;
        r.afterAsk();
        ASSERT_TRUE(RunUntilFinished(id)) << r.what;
        int32_t status = 0;
        const NavWaypoint* node = nullptr;
        const NavEdge* edge = nullptr;
        float score = -1.0f;
        ASSERT_TRUE(services().GetFindNearestCoverResult(id, &status, &node, &edge, &score)) << r.what;
        EXPECT_EQ(status, r.edge ? Status_Complete : Status_Aborted) << r.what;
        if (r.edge) {
            EXPECT_EQ(edge, r.edge) << r.what << ": " << Describe(edge);
            EXPECT_NEAR(score, fromGuard, 0.05f) << r.what << ": the point nearest where the asker stood";
        }
        services().Release(id);
        r.restore();
    }
}

namespace {

std::vector<Vec4> ServicePathPoints(const NavPath& p) {
    std::vector<Vec4> out;
    for (int i = 0; i < p.Count(); ++i) out.push_back(Vec4{p.At(i)->position.x, p.At(i)->position.y, p.At(i)->position.z, 0.0f});
    return out;
}

}  // namespace

// Every path is sought again on its start region's own mesh (which has the room's content as obstacles): the team's
// mesh alone answers while the region has no mesh of its own.
TEST_F(ServiceQueries, APathIsSoughtOnItsStartRegionsOwnMeshOnceItHasOne) {
    MakeMap();
    CActor* guard = Embodied("g", At(100, 100));
    CNavMesh* own = new CNavMesh;  // the manager's entry keeps it
    BuildRegion(*own, 1);
    CNavMesh* other = new CNavMesh;
    BuildRegion(*other, 5);
    QenAI::NavMeshManager& manager = QenAI::GetNavMeshManager();
    struct Release {
        ~Release() { QenAI::GetNavMeshManager().EndPlay(); }
    } release;
    const Vec3 from = At(300, 200), to = At(500, 200);  // round the pillar
    const NavPathRequest inside = {from, to, 0, 0};
    NavPath teamPath, ownPath, otherPath;
    ASSERT_TRUE(mesh.FindPath(inside, teamPath));
    ASSERT_TRUE(own->FindPath(inside, ownPath));
    own->PushPathAwayFromWalls(ownPath);
    ASSERT_TRUE(other->FindPath(inside, otherPath));
    other->PushPathAwayFromWalls(otherPath);
    const auto differ = [](const std::vector<Vec4>& x, const std::vector<Vec4>& y) {
        if (x.size() != y.size()) return true;
        for (size_t i = 0; i < x.size(); ++i)
            if (std::fabs(x[i].x - y[i].x) > 0.01f || std::fabs(x[i].y - y[i].y) > 0.01f) return true;
        return false;
    };
    ASSERT_TRUE(differ(ServicePathPoints(ownPath), ServicePathPoints(teamPath))) << "room A's own path is kept off the walls";
    ASSERT_TRUE(differ(ServicePathPoints(otherPath), ServicePathPoints(teamPath))) << "room B's mesh answers otherwise";
    struct Case {
        const char* what;
        CNavMesh* regionMesh;  // room 1's own mesh, null none
        int32_t status;
        std::vector<Vec4> path;
    };
    const Case cases[] = {
        {"no mesh of its own yet: the team's path", nullptr, Status_Complete, ServicePathPoints(teamPath)},
        {"its own mesh: the path on it", own, Status_Complete, ServicePathPoints(ownPath)},
        {"another mesh as its own: the path on that one, not the team's", other, Status_Complete,
         ServicePathPoints(otherPath)},
    };
    QenAI::NavMeshEntry* entry = manager.AddEntry(RegionOf(1));
    ASSERT_NE(entry, nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        entry->current = k.regionMesh;
        int32_t id = services().RequestFindPath(Path(from, to), guard);
        ASSERT_GE(id, 0);
        ASSERT_TRUE(RunUntilFinished(id));
        int32_t status = -1;
        std::vector<Vec4> path;
        services().GetFindPathResult(id, &status, &path);
        services().Release(id);
        EXPECT_EQ(status, k.status);
        if (k.status != Status_Complete) continue;
        ASSERT_EQ(path.size(), k.path.size());
        for (size_t i = 0; i < path.size(); ++i) {
            EXPECT_NEAR(path[i].x, k.path[i].x, 0.01f) << i;
            EXPECT_NEAR(path[i].y, k.path[i].y, 0.01f) << i;
        }
    }
    entry->current = own;  // the manager frees the region's current mesh
    delete other;
}
