// The path following and the movement executors on the tactical queries' fixture map, with the real path,
// reachability and see-target queries on their workers. A small walker stands in for the character: while the
// pawn's animation is a walking one it moves the pawn along its move direction on the floor, so every route is
// the one the steering gives; each step is checked against the mesh's walls.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/path_follow.h"
#include "ai/target_list.h"
#include "ai/tactics/service_manager.h"
#include "ai/team_event_queue.h"
#include "app/core/console_handler.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "game/dynamic_objects.h"
#include "tests/ai/tactics/tactical_map_fixture.h"
#include "world/map_records.h"

namespace {

constexpr float kMtStepSeconds = 0.1f;
constexpr float kMtWalkSpeed = 150.0f;  // units a second
constexpr float kMtBodyWidth = 70.0f;
constexpr float kMtPushedApart = 95.0f;

bool MtWalking(int32_t a) {
    return a == AN_Walk2 || a == AN_Strafe || a == AN_StrafeWalk || a == AN_SneakStrafe || a == AN_SWATStrafe ||
           a == AN_Run;
}

class MovementTasks : public TacticalQueries {
protected:
    void SetUp() override {
        TacticalQueries::SetUp();
        savedHooks = g_AIPathHooks;
        savedServiceHooks = g_AIServiceHooks;
        savedFrameTime = AIFrameTime;
        AIFrameTime = kMtStepSeconds;
        FillAIPathHooks();
        g_AIServiceHooks.release = [](int32_t id) { GetAIServiceManager().Release(id); };
        g_AIServiceHooks.countPending = [](const CActor* a) { return GetAIServiceManager().CountPending(a); };
        // The fixture's regions stand for region meshes of their own.
        g_AIServiceHooks.regionHasMesh = [](int region) { return region >= 0; };
        GetAIServiceManager().Reset();
        ResetMoveTaskCounters();
        MakeMap();
        // The team's zone (rooms A and B) as its patrol rectangles, as the team's Init gathers them in the game.
        for (uint32_t r = 1; r <= 5; ++r) teamManager.m_aPatrolRects.push_back(map->FindIndexByUid(kUidRect, r));
        // The fixture's rectangles keep their floor in `top`; the actors' ground point reads `base` as the game's
        // maps store it (the mesh is built by now).
        for (int i = 0; i < map->GetRectCount(); ++i)
            if (ZWRect* r = map->GetRect(i)) std::swap(r->top, r->base);
    }
    void TearDown() override {
        GetAIServiceManager().WaitAndFreeAll();
        GetAIServiceManager().Reset();
        for (CActor* a : pawns)
            if (a->m_pController) a->m_pController->SetCharacter(nullptr);
        g_AIPathHooks = savedHooks;
        g_AIServiceHooks = savedServiceHooks;
        AIFrameTime = savedFrameTime;
        TacticalQueries::TearDown();
    }

    CActor* Walker(const char* name, const Vec3& at) {
        CActor* a = Soldier(name, at);
        bodies.push_back(std::make_unique<CharacterController>());
        a->m_pController->SetCharacter(bodies.back().get());
        a->m_vFacing = MakeVec3(1, 0, 0);
        a->m_eAnimation = AN_Stand;
        pawns.push_back(a);
        return a;
    }

    static AITask Task(int32_t kind, const Vec3& at, float value = kAITaskNoTimeLimit, CActor* target = nullptr,
                       int32_t animation = kAITaskKeepAnimation) {
        AITask t = {};
        const Vec4 p = {at.x, at.y, at.z, 0.0f};
        MakeAITask(&t, 0, kind, &p, value, nullptr, target, 0, false, 10, animation, nullptr);
        return t;
    }

    // The services' step, then a wait for the pawn's queries to finish (as the next frames would).
    void Services(const CActor* a) {
        GetAIServiceManager().Update();
        for (int i = 0; i < 3000 && GetAIServiceManager().CountPending(a) > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            GetAIServiceManager().Update();
        }
    }

    // One step of the walker: along the move direction on the floor, when the animation walks. False when the
    // step crossed a wall edge of the mesh.
    bool Step(CActor& a) {
        if (!MtWalking(a.m_eAnimation)) return true;
        if (!pinned.empty()) {  // held where it stands this step (a leaf or body it does not see)
            const bool held = pinned.front();
            pinned.erase(pinned.begin());
            if (held) return true;
        }
        const Vec3 d = a.m_vMoveDirection;
        const float l = std::hypot(d.x, d.y);
        if (l <= 0.0f) return true;
        const Vec3 from = a.GetPosition();
        Vec3 to = MakeVec3(from.x + d.x / l * kMtWalkSpeed * kMtStepSeconds, from.y + d.y / l * kMtWalkSpeed * kMtStepSeconds,
                           kFloor);
        if (bodiesTouch) to = SlideAlongBodies(a, from, to);
        a.m_vFacing = MakeVec3(d.x / l, d.y / l, 0.0f);
        a.SetPosition(to, false);
        walked.push_back(to);
        return mesh.IsSegmentClear(nullptr, MakeVec3(from.x, from.y, kFloor - 10.0f), MakeVec3(to.x, to.y, kFloor - 10.0f));
    }

    // With bodiesTouch the other pawns are upright bodies a body width across, as the characters' capsules: a step
    // into one keeps only its part along his surface, so two walkers meeting dead on stall against each other.
    // With standingPushed a standing one gives way instead, as the characters' touch pushes him: a walker closer than
    // 95 moves at a quarter of his pace and pushes him on, held 95 ahead, so the walk never stalls.
    Vec3 SlideAlongBodies(const CActor& a, const Vec3& from, Vec3 to) const {
        for (CActor* o : pawns) {
            if (o == &a) continue;
            const Vec3 at = o->GetPosition();
            if (standingPushed && !MtWalking(o->m_eAnimation)) {
                if (std::hypot(to.x - at.x, to.y - at.y) >= kMtPushedApart) continue;
                to = MakeVec3(from.x + 0.25f * (to.x - from.x), from.y + 0.25f * (to.y - from.y), to.z);
                const float l = std::max(std::hypot(at.x - to.x, at.y - to.y), 0.01f);
                o->SetPosition(MakeVec3(to.x + (at.x - to.x) / l * kMtPushedApart,
                                        to.y + (at.y - to.y) / l * kMtPushedApart, at.z),
                               false);
                continue;
            }
            if (std::hypot(to.x - at.x, to.y - at.y) >= kMtBodyWidth) continue;
            const float nl = std::hypot(from.x - at.x, from.y - at.y);
            if (nl <= 0.0f) return from;
            const float nx = (from.x - at.x) / nl, ny = (from.y - at.y) / nl;
            const float into = (to.x - from.x) * nx + (to.y - from.y) * ny;
            if (into < 0.0f) to = MakeVec3(to.x - nx * into, to.y - ny * into, to.z);
            if (std::hypot(to.x - at.x, to.y - at.y) < std::min(nl, kMtBodyWidth) - 0.5f) return from;
        }
        return to;
    }

    // Runs the task's executor (state 0 once, then 1) with the services and the walker until it ends or the steps
    // run out; the final call (state 2) follows an end. The result, InProgress when the steps ran out.
    int32_t Run(CActor& a, AITask& task, int steps, std::vector<int32_t>* animations = nullptr,
                const std::function<bool()>& until = nullptr) {
        CAIController& c = *a.m_pController;
        walked.clear();
        wallCrossings = 0;
        task.state = 0;
        int32_t r = c.ExecuteTask(task);
        task.state = 1;
        for (int i = 0; i < steps && r == TaskResult_InProgress && !(until && until()); ++i) {
            GameClock.store(GameClock.load() + uint32_t(kMtStepSeconds * 100.0f));
            AITime += kMtStepSeconds;
            Services(&a);
            r = c.ExecuteTask(task);
            if (animations && (animations->empty() || animations->back() != a.m_eAnimation))
                animations->push_back(a.m_eAnimation);
            if (!Step(a)) ++wallCrossings;
        }
        if (r != TaskResult_InProgress) {
            task.state = 2;
            c.ExecuteTask(task);
        }
        return r;
    }

    AIPathHooks savedHooks = {};
    AIServiceHooks savedServiceHooks = {};
    float savedFrameTime = 0.0f;
    std::vector<std::unique_ptr<CharacterController>> bodies;
    std::vector<CActor*> pawns;
    std::vector<Vec3> walked;
    std::vector<bool> pinned;  // per walking step: true holds the walker in place
    bool bodiesTouch = false;
    bool standingPushed = false;
    int wallCrossings = 0;
};

float MtFlat(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }
float MtDist3(const Vec3& a, const Vec3& b) { return Vec3Length(Vec3Sub(a, b)); }

TEST_F(MovementTasks, AMoveWalksItsPathAroundTheWallsAndEndsWithinFiftyOrFailsWithoutAPathOrAGoal) {
    struct Case {
        const char* what;
        Vec3 from, to;
        int32_t result;
        float minX;  // the route reaches at least this x (the corridor's 800 for room B)
    };
    const Case cases[] = {
        {"along room A", At(100, 100), At(700, 100), TaskResult_Succeeded, 0.0f},
        {"round the pillar", At(300, 200), At(520, 200), TaskResult_Succeeded, 0.0f},
        {"into room B by the corridor", At(100, 100), At(400, 650), TaskResult_Succeeded, 800.0f},
        {"to a point off every room", At(100, 100), At(2000, 2000), TaskResult_Failed, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CActor* a = Walker("Mover", k.from);
        AITask t = Task(Task_MoveTo, k.to, kAITaskNoTimeLimit, nullptr, AN_Walk2);
        EXPECT_EQ(Run(*a, t, 600), k.result);
        EXPECT_EQ(wallCrossings, 0);
        if (k.result == TaskResult_Succeeded) {
            EXPECT_LT(MtFlat(a->GetFootPosition(), k.to), 50.0f);
            EXPECT_EQ(a->m_eAnimation, AN_Stand);  // the stance once arrived
            float maxX = 0.0f;
            for (const Vec3& p : walked) maxX = std::max(maxX, p.x);
            EXPECT_GE(maxX, k.minX);
        } else {
            EXPECT_TRUE(walked.empty());  // never a step without a path
        }
        EXPECT_EQ(a->m_pController->m_aiServices[0], -1);  // the path query let go
    }
    // A move with no goal holds: no query, no step, no turn towards the origin.
    CActor* a = Walker("Holder", At(600, 300));
    a->m_vMoveDirection = MakeVec3(0, 1, 0);
    AITask none = {};
    MakeAITask(&none, 66, Task_MoveTo, nullptr, kAITaskNoTimeLimit, nullptr, nullptr, 0, false, 50, AN_Strafe, nullptr);
    const uint32_t requested = GetAIServiceManager().Counters().requested;
    EXPECT_EQ(Run(*a, none, 50), TaskResult_Failed);
    EXPECT_EQ(GetAIServiceManager().Counters().requested, requested);
    EXPECT_TRUE(walked.empty());
    EXPECT_EQ(a->m_vMoveDirection.y, 1.0f);
    EXPECT_EQ(a->m_eAnimation, AN_Stand);
    const MoveTaskCounters& m = GetMoveTaskCounters();
    EXPECT_EQ(m.ended[TaskResult_Succeeded], 3u);
    EXPECT_EQ(m.ended[TaskResult_Failed], 2u);
}

TEST_F(MovementTasks, AWalkHeldInPlaceForThreeSecondsFailsAndEachStretchOfHeadwayRestartsTheWait) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, bool>> spans;  // walking steps of 0.1 s: count, held
        int32_t result;
        float minSeconds, maxSeconds;  // when the walk ends
    };
    const Case cases[] = {
        {"held from the start", {{200, true}}, TaskResult_Failed, 3.0f, 3.3f},
        {"held 2.5 s, then free", {{25, true}}, TaskResult_Succeeded, 2.5f, 20.0f},
        {"held 2.5 s, one step, held 2.5 s, then free", {{25, true}, {1, false}, {25, true}}, TaskResult_Succeeded,
         5.0f, 20.0f},
        {"held 2.5 s, one step, held for good", {{25, true}, {1, false}, {200, true}}, TaskResult_Failed, 5.6f, 5.9f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CActor* a = Walker("Pinned", At(100, 100));
        pinned.clear();
        for (const auto& [count, held] : k.spans) pinned.insert(pinned.end(), size_t(count), held);
        AITask t = Task(Task_MoveTo, At(700, 100), kAITaskNoTimeLimit, nullptr, AN_Walk2);
        const uint32_t start = GameClock.load();
        EXPECT_EQ(Run(*a, t, 600), k.result);
        const float seconds = float(GameClock.load() - start) / 100.0f;
        EXPECT_GE(seconds, k.minSeconds);
        EXPECT_LE(seconds, k.maxSeconds);
        if (k.result == TaskResult_Succeeded) {
            EXPECT_LT(MtFlat(a->GetFootPosition(), At(700, 100)), 50.0f);
        }
        EXPECT_EQ(a->m_pController->m_aiServices[0], -1);
    }
    pinned.clear();
}

TEST_F(MovementTasks, WalkersMeetingDeadOnGetPastEachOtherAndGoRoundOneStandingUnlessHeStandsByTheGoal) {
    struct Case {
        const char* what;
        Vec3 fromA, toA, fromB, toB;  // B without a goal stands where he is
        bool bWalks;
        int32_t resultA;
        uint32_t stepsAside, waits;
        int aside;  // the walker who steps aside (0 A, 1 B), the other keeping to his line; -1 unchecked
        bool pushed = false;  // B standing is pushed along by A's touch (A keeps headway), not slid along
        bool third = false;   // a third standing at thirdAt
        Vec3 thirdAt = {};
    };
    const Case cases[] = {
        {"head-on in the corridor", At(860, 100), At(860, 700), At(860, 700), At(860, 100), true,
         TaskResult_Succeeded, 1u, 1u, 0},
        {"head-on across room B", At(700, 600), At(100, 600), At(100, 600), At(700, 600), true,
         TaskResult_Succeeded, 1u, 1u, 0},
        {"crossing in room B", At(200, 600), At(600, 600), At(400, 430), At(400, 720), true, TaskResult_Succeeded,
         1u, 0u, -1},  // they graze past; A, arrived first, stands in B's way and B goes round him
        {"one standing in room B", At(100, 600), At(700, 600), At(400, 600), {}, false, TaskResult_Succeeded, 1u,
         0u, 0},
        {"one standing on the goal", At(100, 600), At(560, 600), At(560, 600), {}, false, TaskResult_Failed, 0u, 0u,
         -1},
        // Pressed on for 1 s he is gone round, not pushed the rest of the way to the goal; the walk past him grazes
        // him and pushes him on again, and so he is gone round three times, the walk's rounds.
        {"one standing pushed in room B", At(100, 600), At(700, 600), At(400, 600), {}, false, TaskResult_Succeeded,
         3u, 0u, -1, true},
        // The side away from him (+y here) is taken by a third standing there: A goes round by the other side, once,
        // never into the third.
        {"one standing with another beside him", At(100, 600), At(700, 600), At(400, 600), {}, false,
         TaskResult_Succeeded, 1u, 0u, 0, false, true, At(400, 690)},
    };
    bodiesTouch = true;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        standingPushed = k.pushed;
        for (CActor* old : pawns) old->SetPosition(At(-5000, -5000), true);  // the earlier cases' walkers out of the way
        ResetMoveTaskCounters();
        CActor* a = Walker("WalkerA", k.fromA);
        CActor* b = Walker("WalkerB", k.fromB);
        CActor* third = k.third ? Walker("Beside", k.thirdAt) : nullptr;
        float nearestThird = 1e9f;
        AITask ta = Task(Task_MoveTo, k.toA, kAITaskNoTimeLimit, nullptr, AN_Walk2);
        AITask tb = Task(Task_MoveTo, k.toB, kAITaskNoTimeLimit, nullptr, AN_Walk2);
        struct Walk {
            CActor* pawn;
            AITask* task;
            int32_t result;
        };
        Walk walks[] = {{a, &ta, TaskResult_InProgress}, {b, &tb, k.bWalks ? TaskResult_InProgress : TaskResult_Failed}};
        for (Walk& w : walks)
            if (w.result == TaskResult_InProgress) w.task->state = 0, w.result = w.pawn->m_pController->ExecuteTask(*w.task), w.task->state = 1;
        float widest[2] = {0.0f, 0.0f};  // how far each strays from the line of his walk
        int wallSteps = 0;
        for (int i = 0; i < 400 && (walks[0].result == TaskResult_InProgress || walks[1].result == TaskResult_InProgress); ++i) {
            GameClock.store(GameClock.load() + uint32_t(kMtStepSeconds * 100.0f));
            AITime += kMtStepSeconds;
            for (int j = 0; j < 2; ++j) {
                Walk& w = walks[j];
                if (w.result != TaskResult_InProgress) continue;
                Services(w.pawn);
                w.result = w.pawn->m_pController->ExecuteTask(*w.task);
                if (w.result != TaskResult_InProgress) w.task->state = 2, w.pawn->m_pController->ExecuteTask(*w.task);
            }
            for (int j = 0; j < 2; ++j) {
                if (!Step(*walks[j].pawn)) ++wallSteps;
                const Vec3 from = j == 0 ? k.fromA : k.fromB, to = j == 0 ? k.toA : k.toB;
                widest[j] = std::max(widest[j], DistanceToSegment(walks[j].pawn->GetPosition(), from, to));
            }
            if (third) nearestThird = std::min(nearestThird, MtFlat(a->GetPosition(), third->GetPosition()));
        }
        EXPECT_EQ(walks[0].result, k.resultA);
        EXPECT_EQ(wallSteps, 0);
        if (k.bWalks) {
            EXPECT_EQ(walks[1].result, TaskResult_Succeeded);
            EXPECT_LT(MtFlat(b->GetFootPosition(), k.toB), 50.0f);
        }
        if (k.resultA == TaskResult_Succeeded) {
            EXPECT_LT(MtFlat(a->GetFootPosition(), k.toA), 50.0f);
        }
        // Pushed some 40 before the press counts and a little as A passes him; pushed all the way, some 400.
        if (k.pushed) { EXPECT_LT(MtFlat(b->GetFootPosition(), k.fromB), 200.0f); }
        if (third) { EXPECT_GT(nearestThird, 100.0f) << "A went round by the third's side"; }
        const MoveTaskCounters& m = GetMoveTaskCounters();
        EXPECT_EQ(m.stepsAside, k.stepsAside);
        EXPECT_EQ(m.waitsForWalker, k.waits);
        if (k.aside >= 0) {
            // He stepped aside (in the corridor the narrower step, less its arrival reach); the other kept near his
            // line. Met walking, the lower id steps aside.
            if (k.bWalks) { EXPECT_LT(a->m_iId, b->m_iId); }
            EXPECT_GE(widest[k.aside], 40.0f);
            EXPECT_LT(widest[1 - k.aside], 30.0f);
        }
    }
    bodiesTouch = standingPushed = false;
}

TEST_F(MovementTasks, TheSteeringLooksAheadAlongThePathAndArrivalRadiiFollowTheMove) {
    CActor* a = Walker("Steer", At(100, 100));
    CAIController& c = *a->m_pController;
    Vec3 out;
    // One point: straight at it.
    c.m_aPath = {Vec4{300, 100, kFloor, 0}};
    EXPECT_FALSE(c.GetSteerPoint(out));
    EXPECT_EQ(out.x, 300.0f);
    EXPECT_TRUE(c.FollowPath(AN_Walk2));
    EXPECT_GT(a->m_vMoveDirection.x, 0.99f);
    EXPECT_EQ(a->m_eAnimation, AN_Walk2);
    // A corner 100 ahead: the steering point lies 50 past it towards the goal, not at the corner.
    c.m_aPath = {Vec4{200, 400, kFloor, 0}, Vec4{200, 100, kFloor, 0}, Vec4{100, 100, kFloor, 0}};
    ASSERT_TRUE(c.GetSteerPoint(out));
    const Vec3 expect = DirectionTo(a->GetFootPosition(), At(200, 150));
    EXPECT_NEAR(out.x, expect.x, 0.02f);
    EXPECT_NEAR(out.y, expect.y, 0.02f);
    // A cover walk steers no further than a corner it has not reached: at the corner, not past it.
    ASSERT_TRUE(c.GetSteerPoint(out, true));
    const Vec3 corner = DirectionTo(a->GetFootPosition(), At(200, 100));
    EXPECT_NEAR(out.x, corner.x, 0.02f);
    EXPECT_NEAR(out.y, corner.y, 0.02f);
    // Arrival: 50 units, 30 in a cover move (measured from the ground point).
    struct Radius {
        float gap;
        bool cover;
        bool onItsWay;
    };
    for (const Radius& r : {Radius{45, false, false}, Radius{55, false, true}, Radius{25, true, false},
                            Radius{35, true, true}}) {
        SCOPED_TRACE(testing::Message() << r.gap << (r.cover ? " in a cover move" : ""));
        c.RemoveAllTasks();
        if (r.cover) {
            AITask cover = Task(Task_TakeCover, At(0, 0));
            c.AddTask(cover, false);
            c.GetTaskSlot(c.FindTaskIndex(Task_TakeCover))->started = 1;
        }
        c.m_aPath = {Vec4{100 + r.gap, 100, kFloor, 0}};
        a->m_eAnimation = AN_Walk2;
        EXPECT_EQ(c.FollowPath(AN_Walk2), r.onItsWay);
        if (!r.onItsWay) {
            EXPECT_EQ(a->m_eAnimation, r.cover ? AN_Cover : AN_Stand);
        }
    }
    c.RemoveAllTasks();
    c.ClearPath();
    EXPECT_FALSE(c.FollowPath(AN_Walk2));
    EXPECT_FALSE(c.PathPassesNear(At(100, 100)));
    c.m_aPath = {Vec4{700, 100, kFloor, 0}, Vec4{100, 100, kFloor, 0}};
    EXPECT_TRUE(c.PathPassesNear(At(400, 450)));
    EXPECT_FALSE(c.PathPassesNear(At(400, 550)));
    EXPECT_EQ(c.CopyPathGoal().x, 700.0f);
}

// The physics side's moving boxes: a box within 100 of a segment at waist height stops the walk (said once per stop);
// one that is inactive, of kind 5, without extent, further aside or high above does not; a list held by another
// thread blocks nothing.
TEST_F(MovementTasks, AMovingBodyWithinReachOfThePathStopsTheWalkUnlessTheListIsBusy) {
    struct Case {
        const char* what;
        ActiveBoxVolume box;
        bool blocked;
    };
    const Vec3 cube = MakeVec3(30, 30, 30);
    const Case cases[] = {
        {"on the path", {cube, MakeVec3(200, 100, kFloor - 30), 1, 1}, true},
        {"beside it, within the margin", {cube, MakeVec3(200, 220, kFloor - 30), 1, 1}, true},
        {"past the margin", {cube, MakeVec3(200, 240, kFloor - 30), 1, 1}, false},
        {"kind 0", {cube, MakeVec3(200, 100, kFloor - 30), 0, 1}, true},
        {"at rest", {cube, MakeVec3(200, 100, kFloor - 30), 1, 0}, false},
        {"kind 5", {cube, MakeVec3(200, 100, kFloor - 30), 5, 1}, false},
        {"without extent", {MakeVec3(0.5f, 0.5f, 0.5f), MakeVec3(200, 100, kFloor - 100), 1, 1}, false},
        {"at head height (the segment is tested 100 above the floor)", {cube, MakeVec3(200, 100, kFloor - 200), 1, 1},
         true},
        {"high above", {cube, MakeVec3(200, 100, kFloor - 250), 1, 1}, false},
        {"on the floor under the segment", {cube, MakeVec3(200, 100, kFloor + 20), 1, 1}, true},
    };
    DynamicObjectLists& lists = DynamicObjects();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CActor* a = Walker("Blocked", At(100, 100));
        CAIController& c = *a->m_pController;
        ActiveBoxVolume box = k.box;
        lists.boxVolumes.Free();
        lists.boxVolumes.PushBack(&box);
        c.m_aPath = {Vec4{300, 100, kFloor, 0}, Vec4{100, 100, kFloor, 0}};
        a->m_eAnimation = AN_Walk2;
        const uint32_t stops = GetMoveTaskCounters().blockedStops;
        EXPECT_EQ(c.IsPathBlocked(), k.blocked);
        EXPECT_EQ(c.FollowPath(AN_Walk2), !k.blocked);
        EXPECT_EQ(c.FollowPath(AN_Walk2), !k.blocked);
        EXPECT_EQ(a->m_eAnimation, k.blocked ? AN_Stand : AN_Walk2);
        EXPECT_EQ(GetMoveTaskCounters().blockedStops, stops + (k.blocked ? 1u : 0u));
    }
    // The same box while a physics worker writes the list: not blocked, and no wait for it.
    CActor* a = Walker("Waiting", At(100, 100));
    CAIController& c = *a->m_pController;
    c.m_aPath = {Vec4{300, 100, kFloor, 0}, Vec4{100, 100, kFloor, 0}};
    ActiveBoxVolume box = cases[0].box;
    lists.boxVolumes.Free();
    lists.boxVolumes.PushBack(&box);
    std::atomic<int> phase{0};
    std::thread writer([&] {
        ScopedLock lock(DynamicObjectLock);
        phase.store(1);
        while (phase.load() != 2) std::this_thread::yield();
    });
    while (phase.load() != 1) std::this_thread::yield();
    EXPECT_FALSE(c.IsPathBlocked());
    phase.store(2);
    writer.join();
    EXPECT_TRUE(c.IsPathBlocked());
    // A walk given to the pawn ends where the body stops it.
    AITask t = Task(Task_MoveTo, At(300, 100), kAITaskNoTimeLimit, nullptr, AN_Walk2);
    EXPECT_EQ(Run(*a, t, 100), TaskResult_Failed);
    EXPECT_LT(a->GetPosition().x, 101.0f);
    lists.boxVolumes.Free();
}

// Heights against a walker's head (170 over the segment's lower end): a sign hanging flat with its underside 197 over
// his floor passes over him, though its box widened by the margin reaches the raised segment, also on a walk to a
// point 50 over the floor (a marker's middle), and so does one hanging edgewise 172 up beside his way; under his head,
// at chest height or on the floor a body stops him; measured from a raised path's own floor, a body on the floor
// under it is not in his way, one at his chest up there is.
TEST_F(MovementTasks, ABodyOverAWalkersHeadLeavesHisPathFreeButNotOneUnderIt) {
    struct Case {
        const char* what;
        float startFloor, goalFloor;  // heights of the two path points (up is -z)
        Vec3 half, centre;
        bool blocked;
    };
    const Vec3 sign = MakeVec3(40, 25, 2), cube = MakeVec3(30, 30, 30);
    constexpr float kRaised = kFloor - 300.0f;
    const Case cases[] = {
        {"a sign overhead, its underside 197 up", kFloor, kFloor, sign, MakeVec3(200, 130, kFloor - 199), false},
        {"the same sign 165 up, under his head", kFloor, kFloor, sign, MakeVec3(200, 130, kFloor - 167), true},
        {"a sign hanging edgewise 172 up, 90 beside the way", kFloor, kFloor, MakeVec3(40, 4, 25),
         MakeVec3(200, 190, kFloor - 197), false},
        {"at chest height", kFloor, kFloor, cube, MakeVec3(200, 100, kFloor - 130), true},
        {"on the floor", kFloor, kFloor, cube, MakeVec3(200, 100, kFloor - 30), true},
        {"on the floor under a raised segment", kRaised, kRaised, cube, MakeVec3(200, 100, kFloor - 30), false},
        {"at chest height over the raised segment", kRaised, kRaised, cube, MakeVec3(200, 100, kRaised - 130), true},
        {"the sign over a walk to a marker's middle", kFloor, kFloor - 50, sign, MakeVec3(200, 130, kFloor - 199),
         false},
        {"the sign 165 up over a walk to a marker's middle", kFloor, kFloor - 50, sign, MakeVec3(200, 130, kFloor - 167),
         true},
    };
    DynamicObjectLists& lists = DynamicObjects();
    CActor* a = Walker("Headroom", At(100, 100));
    CAIController& c = *a->m_pController;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ActiveBoxVolume box = {k.half, k.centre, 1, 1};
        lists.boxVolumes.Free();
        lists.boxVolumes.PushBack(&box);
        c.m_aPath = {Vec4{300, 100, k.goalFloor, 0}, Vec4{100, 100, k.startFloor, 0}};
        EXPECT_EQ(c.IsPathBlocked(), k.blocked);
    }
    lists.boxVolumes.Free();
}

// Out of cover: the record stays while a cover task holds it (a started Task_TakeCover, any Task_MoveToCover or
// Task_EnterCover), the in-cover flag and the peek time go in every case.
TEST_F(MovementTasks, LeavingCoverKeepsTheRecordOnlyWhileACoverTaskHoldsIt) {
    CActor* a = Walker("Coverer", At(100, 100));
    CAIController& c = *a->m_pController;
    struct Case {
        const char* what;
        int32_t kind;  // -1 none
        bool started;
        bool kept;
    };
    int record = 0;
    for (const Case& k : {Case{"no cover task", -1, false, false}, Case{"a started take-cover", Task_TakeCover, true, true},
                          Case{"a waiting take-cover", Task_TakeCover, false, false},
                          Case{"a waiting move-to-cover", Task_MoveToCover, false, true},
                          Case{"a waiting cover entry", Task_EnterCover, false, true}}) {
        SCOPED_TRACE(k.what);
        c.RemoveAllTasks();
        if (k.kind >= 0) {
            AITask t = Task(k.kind, At(200, 200));
            c.AddTask(t, false);
            c.GetTaskSlot(c.FindTaskIndex(k.kind) >= 0 ? c.FindTaskIndex(k.kind) : 0)->started = k.started ? 1 : 0;
        }
        c.m_pCover = c.m_pCoverEdge = &record;
        c.m_iCoverWord = 3;
        c.m_afCoverBox[0] = 5.0f;
        c.m_bInCover = 1;
        c.m_fCoverTime = 2.0f;
        c.LeaveCover();
        EXPECT_EQ(c.m_bInCover, 0);
        EXPECT_EQ(c.m_fCoverTime, 0.0f);
        EXPECT_EQ(c.m_pCover != nullptr, k.kept);
        EXPECT_EQ(c.m_pCoverEdge != nullptr, k.kept);
        EXPECT_EQ(c.m_iCoverWord, k.kept ? 3 : 0);
        EXPECT_EQ(c.m_afCoverBox[0], k.kept ? 5.0f : 0.0f);
    }
    c.RemoveAllTasks();
    c.m_pCover = c.m_pCoverEdge = nullptr;
}

TEST_F(MovementTasks, EdgeProbesTellEnclosedPointsAndPushPointsOffTheWalls) {
    CActor* a = Walker("Prober", At(100, 100));
    const CAIController& c = *a->m_pController;
    EXPECT_FALSE(c.IsOutsideEdges(-1, At(200, 300)));  // in room A
    EXPECT_TRUE(c.IsOutsideEdges(-1, At(400, 200)));   // inside the pillar
    EXPECT_TRUE(c.IsOutsideEdges(-1, At(2000, 200)));  // off the map
    // The mesh's edges keep 40 from the walls: a point on one passes that probe whatever the edge's normal; a point
    // between it and the wall is outside.
    EXPECT_FALSE(c.IsOutsideEdges(-1, At(40, 200)));
    EXPECT_TRUE(c.IsOutsideEdges(-1, At(20, 200)));
    // Out of the pillar's footprint (x 310..490) past its nearest side by 30, and 2 beyond.
    const Vec3 pushed = c.PushAwayFromEdges(-1, At(440, 200), 30.0f);
    EXPECT_FALSE(c.IsOutsideEdges(-1, pushed));
    EXPECT_NEAR(pushed.x, 522.0f, 0.01f);
    EXPECT_EQ(pushed.y, 200.0f);
    // Nowhere to go: the point unchanged.
    const Vec3 nowhere = At(3000, 3000);
    const Vec3 same = c.PushAwayFromEdges(-1, nowhere, 30.0f);
    EXPECT_EQ(same.x, nowhere.x);
    EXPECT_EQ(same.y, nowhere.y);
}

TEST_F(MovementTasks, TheFiveInvestigationsWalkTheirWayAndEndByTheirRules) {
    struct Case {
        const char* what;
        int32_t kind;
        Vec3 from, event;
        int32_t result;
        std::vector<int32_t> animations;  // in the order they came, the walking ones
        bool sneaksNear;
        int32_t finalKind;
    };
    const Case cases[] = {
        {"investigate", Task_Investigate, At(100, 100), At(700, 100), TaskResult_Succeeded, {AN_Walk2}, false,
         Task_Investigate},
        {"run to investigate", Task_RunToInvestigate, At(100, 100), At(700, 100), TaskResult_Succeeded,
         {AN_Strafe, AN_SneakStrafe}, true, Task_RunToInvestigate},
        {"cautiously", Task_CautiouslyInvestigate, At(100, 100), At(700, 100), TaskResult_Succeeded,
         {AN_SWATStrafe, AN_SneakStrafe}, true, Task_CautiouslyInvestigate},
        {"SWAT", Task_SWATInvestigate, At(100, 100), At(700, 100), TaskResult_Succeeded,
         {AN_SWATStrafe, AN_SneakStrafe}, true, Task_SWATInvestigate},
        {"ranged", Task_RangedInvestigate, At(100, 100), At(700, 100), -1, {AN_SWATStrafe}, false,
         Task_RangedInvestigate},
        {"an unreachable point", Task_Investigate, At(100, 100), At(400, 200), -1, {}, false, Task_RangedInvestigate},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CActor* a = Walker("Investigator", k.from);
        CAIController& c = *a->m_pController;
        c.m_iInvestigatePhase = 1;
        AITask t = Task(k.kind, k.event, 1.0f);
        std::vector<int32_t> seen;
        const int32_t r = Run(*a, t, 500, &seen);
        std::vector<int32_t> walks;
        for (int32_t an : seen)
            if (MtWalking(an)) walks.push_back(an);
        EXPECT_EQ(wallCrossings, 0);
        EXPECT_EQ(t.kind, k.finalKind);
        if (k.result >= 0) {
            EXPECT_EQ(r, k.result);
            EXPECT_EQ(walks, k.animations);
            EXPECT_LT(MtFlat(a->GetPosition(), k.event), 100.0f);
            // The end at the point: a suspicious wait, the team no longer investigating.
            EXPECT_TRUE(c.HasTaskKind(Task_WaitSuspicious));
            EXPECT_EQ(teamManager.m_bInvestigating, 0);
            if (k.sneaksNear) {
                // The sneak begins within 500 of the point.
                size_t first = 0;
                while (first < walked.size() && MtFlat(walked[first], k.event) >= 500.0f + 20.0f) ++first;
                EXPECT_LT(first, walked.size());
            }
        } else if (k.kind == Task_RangedInvestigate) {
            // The ranged one walks to a place that sees the point (its investigate point) and never sneaks; it ends
            // there, by the arrival rule: within 150 of the point it succeeded, else it failed.
            EXPECT_LT(MtFlat(a->GetPosition(), Vec3FromVec4(c.m_vInvestigatePoint)), 60.0f);
            EXPECT_EQ(r, MtFlat(a->GetPosition(), k.event) < 150.0f ? TaskResult_Succeeded : TaskResult_Failed);
            EXPECT_FALSE(walked.empty());
            for (int32_t an : walks) EXPECT_NE(an, AN_SneakStrafe);
        } else {
            // The reachability query turned it into a ranged investigation (the runner keeps the new kind).
            EXPECT_TRUE(walks.empty() || walks.front() == AN_SWATStrafe);
        }
        c.RemoveAllTasks();
    }
    // A character left idle while its stick has driven it for a while fails the walk; one that walks, or swims,
    // goes on to the point.
    struct Stuck {
        int32_t state, mode, result;
    };
    for (const Stuck& k : {Stuck{0, 1, TaskResult_Failed}, Stuck{0, 2, TaskResult_Succeeded},
                           Stuck{30, 1, TaskResult_Succeeded}}) {
        SCOPED_TRACE(testing::Message() << "state " << k.state << ", mode " << k.mode);
        CActor* w = Walker("Stuck", At(100, 100));
        CharacterController& h = *bodies.back();
        w->m_pController->m_iInvestigatePhase = 1;
        AITask t = Task(Task_Investigate, At(700, 100), 1.0f);
        h.currentState = k.state;
        h.movement.mode = k.mode;
        EXPECT_EQ(Run(*w, t, 500), k.result);
        if (k.result == TaskResult_Failed) {
            EXPECT_GT(MtFlat(w->GetPosition(), At(700, 100)), 400.0f);
        }
        w->m_pController->RemoveAllTasks();
    }
    // A target seen within half a second aborts it.
    CActor* b = Walker("Seer", At(100, 100));
    CActor* seen = Walker("Seen", At(300, 100));
    b->m_pController->m_pTargets->UpdateTarget(seen, true, 2, nullptr, nullptr, nullptr, true);
    b->m_pController->m_iInvestigatePhase = 1;
    AITask t = Task(Task_Investigate, At(700, 100), 1.0f);
    EXPECT_EQ(Run(*b, t, 5), TaskResult_Aborted);
}

TEST_F(MovementTasks, FlightExecutionTalkAndDoorsDoWhatTheirTasksSay) {
    // Flight: from a threat 100 behind, to a point at least 500 from it on the mesh, strafing.
    {
        CActor* a = Walker("Runner", At(200, 300));
        AITask t = Task(Task_RunFrom, At(100, 300));
        a->m_pController->m_iRunFromPhase = 1;
        std::vector<int32_t> seen;
        EXPECT_EQ(Run(*a, t, 400, &seen), TaskResult_Succeeded);
        const Vec3 flee = Vec3FromVec4(a->m_pController->m_vRunFromPoint);
        EXPECT_GE(MtDist3(flee, At(100, 300)), 500.0f);
        EXPECT_FALSE(a->m_pController->IsOutsideEdges(-1, flee));
        EXPECT_LT(MtFlat(a->GetPosition(), flee), 60.0f);
        EXPECT_EQ(wallCrossings, 0);
        EXPECT_NE(std::find(seen.begin(), seen.end(), AN_Strafe), seen.end());
    }
    // Execution: up to the target, a fire task within 600, an aim within 300, done once it is dead.
    {
        CActor* a = Walker("Executor", At(100, 100));
        CActor* victim = Walker("Victim", At(700, 100));
        CAIController& c = *a->m_pController;
        c.m_iExecutePhase = 1;
        AITask t = Task(Task_Execute, victim->GetPosition(), kAITaskNoTimeLimit, victim, AN_Walk2);
        EXPECT_EQ(Run(*a, t, 300, nullptr, [&] { return c.m_iExecutePhase == 2; }), TaskResult_InProgress);
        EXPECT_TRUE(c.HasTaskKind(Task_Fire));
        EXPECT_EQ(c.ExecuteTask(t), TaskResult_InProgress);
        EXPECT_TRUE(c.HasTaskKind(Task_StandAim));
        EXPECT_LT(MtFlat(a->GetPosition(), victim->GetPosition()), 300.0f);
        victim->TakeDamage(1.0f, kDamageKill);
        EXPECT_EQ(c.ExecuteTask(t), TaskResult_InProgress);  // phase 3 next
        EXPECT_EQ(c.ExecuteTask(t), TaskResult_Succeeded);
        c.RemoveAllTasks();
    }
    // Talk: without a listener it fails after the stand reset; a listener behind is turned to first.
    {
        CActor* a = Walker("Talker", At(100, 100));
        CActor* listener = Walker("Listener", At(0, 100));
        a->m_eAnimation = AN_Walk2;
        AITask none = Task(Task_Talk, At(0, 0), 2.0f);
        none.state = 1;
        EXPECT_EQ(a->m_pController->ExecuteTask(none), TaskResult_Failed);
        EXPECT_EQ(a->m_eAnimation, AN_Stand);
        AITask talk = Task(Task_Talk, At(0, 0), 2.0f, listener);
        talk.state = 1;
        EXPECT_EQ(a->m_pController->ExecuteTask(talk), TaskResult_InProgress);
        EXPECT_TRUE(a->m_pController->HasTaskKind(Task_TurnTowards));
        a->m_vFacing = MakeVec3(-1, 0, 0);
        EXPECT_EQ(a->m_pController->ExecuteTask(talk), TaskResult_InProgress);
        EXPECT_EQ(a->m_eAnimation, AN_Talk);
    }
    // Doors: a closed, usable door within 300 is taken hold of; it is let go beyond 300; a locked one never.
    {
        static ZWEdgeDesc doors[2];
        doors[0] = {};
        doors[1] = {};
        doors[1].flags = 0x8u;  // locked
        static AIPathDoor records[2];
        records[0] = AIPathDoor{At(300, 100), -1, -1, &doors[0], 0};
        records[1] = AIPathDoor{At(100, 300), -1, -1, &doors[1], 1};
        g_AIPathHooks.doors = [](const CAIController&, AIPathDoor* out, int max) {
            const int n = std::min(max, 2);
            for (int i = 0; i < n; ++i) out[i] = records[i];
            return n;
        };
        g_AIPathHooks.regionClear = [](int) { return true; };
        CActor* a = Walker("Doorman", At(100, 120));
        CAIController& c = *a->m_pController;
        c.UpdateDoors();
        EXPECT_EQ(c.m_pHeldDoor, &doors[0]);
        a->SetPosition(At(350, 100), false);
        c.UpdateDoors();
        EXPECT_EQ(c.m_pHeldDoor, &doors[0]);  // held while within 300
        a->SetPosition(At(650, 100), false);
        c.UpdateDoors();
        EXPECT_EQ(c.m_pHeldDoor, nullptr);
        a->SetPosition(At(100, 380), false);
        c.UpdateDoors();
        EXPECT_EQ(c.m_pHeldDoor, nullptr);  // the locked one is never taken
    }
}

}  // namespace

namespace {

TEST_F(MovementTasks, TheConsoleOrderGivesAWalkAndRefusesAPointThatIsNotANumber) {
    ASSERT_EQ(RegisterMoveOrderCommand(), 1);
    KSLConsoleHandler* command = FindConsoleHandler("qenta.ai_goto");
    ASSERT_TRUE(command);
    CActor* a = Walker("Ordered", At(100, 100));
    char good[64], bad[64];
    std::snprintf(good, sizeof good, "%d 700 100 300", int(a->m_iId));
    std::snprintf(bad, sizeof bad, "%d nan 100 300", int(a->m_iId));
    command->Execute(bad);
    command->Execute("not a number");
    RunConsoleMoveOrders();
    EXPECT_FALSE(a->m_pController->HasTaskKind(Task_MoveTo));
    command->Execute(good);
    RunConsoleMoveOrders();
    const int i = a->m_pController->FindTaskIndex(Task_MoveTo);
    ASSERT_GE(i, 0);
    EXPECT_EQ(a->m_pController->GetTaskSlot(i)->targetPosition.x, 700.0f);
    EXPECT_EQ(GetMoveTaskCounters().consoleOrders, 1u);
}

}  // namespace

namespace {

// The console's investigation order: each mode gives its own investigation of the point, with a look about of 2 s;
// a mode outside 0..4 or a point that is not a number gives nothing.
TEST_F(MovementTasks, TheConsoleInvestigationGivesTheModesTaskAndRefusesOthers) {
    ASSERT_EQ(RegisterMoveOrderCommand(), 1);
    KSLConsoleHandler* command = FindConsoleHandler("qenta.ai_investigate");
    ASSERT_TRUE(command);
    const struct Case {
        const char* args;  // after the id
        int32_t kind;      // -1 none
    } cases[] = {
        {"0 700 100 300", Task_Investigate},
        {"1 700 100 300", Task_RunToInvestigate},
        {"2 700 100 300", Task_CautiouslyInvestigate},
        {"3 700 100 300", Task_RangedInvestigate},
        {"4 700 100 300 0", Task_SWATInvestigate},
        {"5 700 100 300", -1},
        {"-1 700 100 300", -1},
        {"0 700 inf 300", -1},
        {"0 700 100", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CActor* a = Walker("Ordered", At(100, 100));
        char line[64];
        std::snprintf(line, sizeof line, "%d %s", int(a->m_iId), c.args);
        command->Execute(line);
        RunConsoleMoveOrders();
        for (int32_t k = Task_Investigate; k <= Task_SWATInvestigate; ++k)
            EXPECT_EQ(a->m_pController->HasTaskKind(k), k == c.kind) << k;
        if (c.kind < 0) continue;
        const AITask* t = a->m_pController->GetTaskSlot(a->m_pController->FindTaskIndex(c.kind));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->targetPosition.x, 700.0f);
        EXPECT_EQ(t->targetPosition.z, 300.0f);
        EXPECT_EQ(t->value, 2.0f);
    }
}

}  // namespace

namespace {

// A tactic of any kind, for what the controller does by its tactic's kind.
class KindTactic : public CTactic {
public:
    explicit KindTactic(int32_t k) : kind(k) {}
    int32_t GetKind() const override { return kind; }
    int32_t kind;
};

}  // namespace

// A dead body noticed: the controller remembers it and walks cautiously to 100 short of it on the way back to
// itself (300 from a burning one), unless its tactic fights or it investigates already (then it forgets the body);
// a living actor, or a controller without a tactic, changes nothing. The team hears a member's sight of a dead friend
// and has the reporter and every member within 2000 of the body react to it.
TEST_F(MovementTasks, ADeadBodyIsWalkedToCautiouslyUnlessTheTacticFightsAndTheTeamSendsTheMembersNearIt) {
    KindTactic patrol(Tactic_Patrol), combat(Tactic_Combat);
    CActor* body = Walker("body", At(200, 20));
    CActor* guard = Walker("guard", At(200, 350));
    CAIController& c = *guard->m_pController;
    const struct {
        const char* what;
        CTactic* tactic;
        bool dead, burning, investigating;
        float expected;  // the task's distance from the body, -1 for no task
        bool remembered;
    } rows[] = {
        {"a patrol", &patrol, true, false, false, 100.0f, true},
        {"a patrol, the body burning", &patrol, true, true, false, 300.0f, true},
        {"the body alive", &patrol, false, false, false, -1.0f, false},
        {"no tactic", nullptr, true, false, false, -1.0f, false},
        {"a combat tactic", &combat, true, false, false, -1.0f, false},
        {"investigating already", &patrol, true, false, true, -1.0f, false},
    };
    for (const auto& r : rows) {
        c.RemoveAllTasks();
        c.m_pNoticedBody = nullptr;
        c.m_pTactic = r.tactic;
        body->m_fHealth = r.dead ? 0.0f : 1.0f;
        body->m_aStatusEffects[1].m_iState = r.burning ? 1 : 0;
        if (r.investigating) {
            AITask t = Task(Task_Investigate, At(100, 100));
            c.AddTask(t, false);
            c.GetTaskSlot(c.FindTaskIndex(Task_Investigate))->started = 1;
        }
        c.ReactToDeadActor(body);
        const int i = c.FindTaskIndex(Task_CautiouslyInvestigate);
        EXPECT_EQ(c.m_pNoticedBody == body, r.remembered) << r.what;
        if (r.expected < 0.0f) {
            EXPECT_LT(i, 0) << r.what;
            continue;
        }
        ASSERT_GE(i, 0) << r.what;
        const AITask* t = c.GetTaskSlot(i);
        EXPECT_EQ(t->tag, 20) << r.what;
        EXPECT_EQ(t->order, 5) << r.what;
        EXPECT_NEAR(MtFlat(Vec3FromVec4(t->targetPosition), body->GetPosition()), r.expected, 1.0f) << r.what;
        EXPECT_NEAR(t->targetPosition.x, 200.0f, 1.0f) << r.what << ": on the way to the pawn";
    }
    body->m_aStatusEffects[1].m_iState = 0;

    // The team: a mate 2500 away stays, the reporter and a mate near the body go.
    CActor* near = Walker("near", At(300, 60));
    CActor* far = Walker("far", At(2700, 100));
    CActor* members[] = {guard, near, far};
    teamManager.m_iMemberCount = 0;
    for (CActor* m : members) {
        m->m_pController->RemoveAllTasks();
        m->m_pController->m_pNoticedBody = nullptr;
        m->m_pController->m_pTactic = &patrol;
        teamManager.m_apMembers[teamManager.m_iMemberCount++] = m;
    }
    CTactic* savedTactic = teamManager.m_pTactic;
    teamManager.m_pTactic = &patrol;
    body->m_fHealth = 0.0f;
    TeamEvent e = {};
    e.kind = TeamEvent_SeenSomething;
    e.sender = guard;
    e.subject = body;
    e.position = body->GetPosition();
    teamManager.OnTeamEvent(e);
    EXPECT_TRUE(guard->m_pController->HasTaskKind(Task_CautiouslyInvestigate));
    EXPECT_TRUE(near->m_pController->HasTaskKind(Task_CautiouslyInvestigate));
    EXPECT_FALSE(far->m_pController->HasTaskKind(Task_CautiouslyInvestigate));
    teamManager.m_pTactic = savedTactic;
    teamManager.m_iMemberCount = 0;
    for (CActor* m : members) m->m_pController->m_pTactic = nullptr;
}
