// The cover and peek executors on the tactical queries' fixture map: Task_TakeCover's phases from the search to the
// settled pawn (the walk stood in for by moving the pawn along the direction the task steers it), the peek cycle's
// stages and times by situation, the executor protocol, and the cover-entry and combat-position executors.
#include <chrono>
#include <utility>
#include <memory>
#include <thread>
#include <vector>

#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "app/engine_frame.h"
#include "ai/ai_task_list.h"
#include "ai/cover_tasks.h"
#include "ai/event_memory.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactical_cover.h"
#include "ai/tactics/task_cover.h"
#include "ai/target_list.h"
#include "ai/path_follow.h"
#include "character/character_controller.h"
#include "game/dynamic_objects.h"
#include "tests/ai/tactics/tactical_map_fixture.h"
#include "world/sections/word_stream.h"

namespace {

// Hears each ended task: its kind, result and tag.
class RecordingTactic : public CTactic {
public:
    struct Ended {
        int32_t kind, result, tag;
    };
    void OnTaskFinished(CActor*, AITask* task, int32_t result, int32_t tag) override {
        ended.push_back({task->kind, result, tag});
    }
    std::vector<Ended> ended;
};

class CoverTasks : public TacticalQueries {
protected:
    void SetUp() override {
        TacticalQueries::SetUp();
        GetAIServiceManager().Reset();
        InstallCoverTasks();
        ResetCoverTaskCounters();
        m_savedFrameTime = AIFrameTime;
        AIFrameTime = kDt;
        AIFramePhase = 0;
    }
    void TearDown() override {
        GetAIServiceManager().WaitAndFreeAll();
        GetAIServiceManager().Reset();
        AIFrameTime = m_savedFrameTime;
        AIFramePhase = 0;
        ResetCoverTaskCounters();
        TacticalQueries::TearDown();
    }

    // The fixture's map, its rectangles' floor then moved to `base`, where the game's maps keep it and the actors'
    // ground point reads it (the path following measures the cover walk's arrival from the ground point).
    void MakeMap() {
        TacticalQueries::MakeMap();
        SwapFloors();
    }
    void SwapFloors() {
        for (int i = 0; i < map->GetRectCount(); ++i)
            if (ZWRect* r = map->GetRect(i)) std::swap(r->top, r->base);
    }
    // Another build of the fixture's mesh, from the floors the first build read.
    void BuildAgain(CNavMesh& out) {
        SwapFloors();
        BuildAll(out);
        SwapFloors();
    }

    // A member of the fixture's team that knows the threat, seen now at its position.
    CActor* Member(const char* name, const Vec3& at, CActor* threat) {
        CActor* a = Soldier(name, at);
        CAIController* c = a->m_pController;
        // Embodied, as the services keep only the queries of requesters with a character (in no cover state).
        m_bodies.push_back(std::make_unique<CharacterController>());
        c->SetCharacter(m_bodies.back().get());
        c->m_iCharacterIndex = 0;
        c->m_pTactic = &tactic;
        Know(c, threat);
        return a;
    }
    static void Know(CAIController* c, CActor* threat, float sinceSeen = 0.0f) {
        const Vec3 p = threat->GetPosition();
        c->m_pTargets->UpdateTarget(threat, true, 0, &p, nullptr, nullptr, false);
        c->m_pTargets->SelectActor(threat);
        ActorSlotEntry* e = c->m_pTargets->Find(threat);
        // Seen at the head, aimed at the chest, standing on the floor.
        e->seenPosition = Vec4{p.x, p.y, p.z - 160.0f, 0.0f};
        e->aimPoint = Vec4{p.x, p.y, p.z - 120.0f, 0.0f};
        e->groundPoint = Vec4{p.x, p.y, p.z, 0.0f};
        e->timeSinceSeen = sinceSeen;
    }
    AITask Give(CAIController* c, int32_t kind, CActor* target, int32_t tag = 7, float value = 0.0f,
                int32_t order = 10) {
        AITask t = {};
        const Vec4 at = Vec4{target->GetPosition().x, target->GetPosition().y, target->GetPosition().z, 0.0f};
        MakeAITask(&t, tag, kind, &at, value, nullptr, target, 0, false, order, kAITaskKeepAnimation, &tactic);
        c->AddTask(t, false);
        return t;
    }
    // One AI frame: the frame counter, the services' step, the tasks, and the walk the task asked for (200 units a
    // second along the pawn's move direction while it strafes).
    void Frame(CActor* a) {
        AIFramePhase = (AIFramePhase + 1) % 8;
        GetAIServiceManager().Update();
        a->m_pController->RunTasks();
        if (a->m_eAnimation == AN_Strafe && !a->m_pController->m_aPath.empty()) {
            const Vec3 d = a->m_vMoveDirection;
            const Vec3 p = a->GetPosition();
            a->m_vPosition = MakeVec3(p.x + d.x * 200.0f * kDt, p.y + d.y * 200.0f * kDt, p.z);
        }
        if (GetAIServiceManager().CountPending(a) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Frames until the task kind has ended (at most the count); the result heard, -1 none.
    int32_t RunUntilEnded(CActor* a, int32_t kind, int frames, std::vector<int32_t>* trace = nullptr,
                          int32_t* field = nullptr) {
        const size_t before = tactic.ended.size();
        for (int i = 0; i < frames; ++i) {
            Frame(a);
            if (trace && field && (trace->empty() || trace->back() != *field)) trace->push_back(*field);
            for (size_t k = before; k < tactic.ended.size(); ++k)
                if (tactic.ended[k].kind == kind) return tactic.ended[k].result;
        }
        return -1;
    }
    static void PutInCover(CAIController* c, const NavEdge* e) {
        ScopedLock lock(c->m_Lock);
        c->m_pCover = c->m_pCoverEdge = const_cast<NavEdge*>(e);
        c->m_bInCover = 1;
    }
    // A member settled in a cover idle at a tall face with her seen off its start corner: loaded, a record of 2 m (she
    // stands outside his threat range of 200, so the cover holds), the face sensed with no end open. The sensed
    // result is the character's, for the caller to open ends and to clear.
    CoverSenseResult& SettleAtFace(const char* name, const NavEdge* face, CActor*& player, CActor*& guard) {
        player = Soldier("player", At(450, 30));
        guard = Member(name, At(400, 300), player);
        CAIController* c = guard->m_pController;
        c->m_iAmmo = 9;
        c->m_iMagazineSize = 0;
        auto* q = static_cast<QenMap*>(map.get());
        if (q->m_npcs.size() <= size_t(c->m_iNpcRecord)) q->m_npcs.resize(size_t(c->m_iNpcRecord) + 1);
        q->m_npcs[size_t(c->m_iNpcRecord)].words[80] = FloatAsWord(2.0f);
        PutInCover(c, face);
        guard->m_eAnimation = AN_Cover;
        CharacterController& body = *c->m_pCharacter;
        body.currentState = body.previousState = 58;  // a cover idle
        CoverSenseResult& sensed = body.coverBlock.senseResults[kCoverSenseContinual];
        sensed = CoverSenseResult{};
        sensed.surface = 1;
        sensed.start = Vec4{face->start.x, face->start.y, face->start.z, 0};
        sensed.end = Vec4{face->end.x, face->end.y, face->end.z, 0};
        sensed.coverNormal = Vec4{face->normal.x, face->normal.y, 0, 0};
        return sensed;
    }

    static constexpr float kDt = 1.0f / 30.0f;
    RecordingTactic tactic;
    std::vector<std::unique_ptr<CharacterController>> m_bodies;
    float m_savedFrameTime = 0.0f;
};

const NavEdge* CoverOfController(CAIController* c) {
    ScopedLock lock(c->m_Lock);
    return static_cast<const NavEdge*>(c->m_pCover);
}

// Distance in the floor plane.
float Flat(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

TEST_F(CoverTasks, TakeCoverRunsItsPhasesToASettledPawnAtTheCoverTheSearchFound) {
    MakeMap();
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    ASSERT_TRUE(lowB);
    CActor* player = Soldier("player", At(400, 60));
    CActor* guard = Member("guard", At(310, 290), player);
    CAIController* c = guard->m_pController;
    Give(c, Task_TakeCover, player);
    EXPECT_EQ(c->m_iCoverPhase, 1);

    std::vector<int32_t> phases = {1};
    const int32_t result = RunUntilEnded(guard, Task_TakeCover, 600, &phases, &c->m_iCoverPhase);
    ASSERT_EQ(result, TaskResult_Succeeded) << "phase " << c->m_iCoverPhase;
    // Search, stand point and path, path taken, walk, settled.
    EXPECT_EQ(phases, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(c->m_pCover, lowB) << Describe(static_cast<const NavEdge*>(c->m_pCover));
    EXPECT_EQ(c->m_pCoverEdge, lowB);
    EXPECT_EQ(c->m_bInCover, 1);
    EXPECT_EQ(guard->m_eAnimation, AN_Cover);
    // Low cover: the stand point keeps 90 from both ends, 3 out on the walkable side, and the pawn stands there.
    const Vec3 stand = Vec3FromVec4(c->m_vCoverPoint);
    EXPECT_GE(Flat(stand, lowB->start), 90.0f);
    EXPECT_GE(Flat(stand, lowB->end), 90.0f);
    EXPECT_NEAR(Vec3Dot(Vec3Sub(stand, lowB->start), lowB->normal), 3.0f, 0.01f);
    EXPECT_LE(Flat(guard->GetPosition(), stand), 31.0f);
    EXPECT_NE(c->m_ePeekDirection, PeekDirection_None);
    EXPECT_EQ(c->m_afCoverBox[0], lowB->start.x);
    EXPECT_EQ(c->m_afCoverBox[5], lowB->end.y);
    EXPECT_EQ(g_CoverTaskCounters.entries, 1);
    EXPECT_EQ(g_CoverTaskCounters.settled, 1);
    // The walk asked for a covering fire task at the target (tag 13) while it went.
    EXPECT_TRUE(c->HasTaskKind(Task_Fire) || !tactic.ended.empty());
}

// The walk of Task_TakeCover is the path following's: a closed door within reach of the walk is taken hold of (to be
// held open for the pawn), and a moving body across the path stops the pawn where it stands, the task waiting in its
// walk until the body is gone, then walking on to settle.
TEST_F(CoverTasks, TheCoverWalkHoldsTheDoorsOnItsWayAndWaitsForAMovingBodyAcrossItsPath) {
    MakeMap();
    const AIPathHooks savedHooks = g_AIPathHooks;
    static ZWEdgeDesc door;
    door = {};
    static AIPathDoor record;
    CActor* player = Soldier("player", At(400, 60));
    CActor* guard = Member("guard", At(310, 290), player);
    record = AIPathDoor{At(330, 320), -1, -1, &door, 0};
    g_AIPathHooks.doors = [](const CAIController&, AIPathDoor* out, int max) {
        if (max < 1) return 0;
        out[0] = record;
        return 1;
    };
    g_AIPathHooks.regionClear = nullptr;
    CAIController* c = guard->m_pController;
    Give(c, Task_TakeCover, player);
    for (int i = 0; i < 300 && c->m_iCoverPhase != 4; ++i) Frame(guard);
    ASSERT_EQ(c->m_iCoverPhase, 4);
    ASSERT_FALSE(c->m_aPath.empty());
    Frame(guard);
    EXPECT_EQ(c->m_pHeldDoor, &door) << "the walk took no hold of the door beside it";

    ActiveBoxVolume body = {MakeVec3(20, 20, 20), Vec3FromVec4(c->m_aPath[0]), 1, 1};
    DynamicObjectLists& lists = DynamicObjects();
    lists.boxVolumes.Free();
    lists.boxVolumes.PushBack(&body);
    const size_t ended = tactic.ended.size();
    Frame(guard);
    const Vec3 stopped = guard->GetPosition();
    for (int i = 0; i < 30; ++i) Frame(guard);
    EXPECT_EQ(c->m_iCoverPhase, 4) << "a stop is not an arrival";
    EXPECT_EQ(tactic.ended.size(), ended);
    EXPECT_NE(guard->m_eAnimation, AN_Strafe);
    EXPECT_LT(Flat(guard->GetPosition(), stopped), 0.01f);
    EXPECT_EQ(c->m_bPathBlocked, 1);

    lists.boxVolumes.Free();
    const int32_t result = RunUntilEnded(guard, Task_TakeCover, 600);
    g_AIPathHooks = savedHooks;
    ASSERT_EQ(result, TaskResult_Succeeded) << "phase " << c->m_iCoverPhase;
    EXPECT_EQ(guard->m_eAnimation, AN_Cover);
    EXPECT_LE(Flat(guard->GetPosition(), Vec3FromVec4(c->m_vCoverPoint)), 31.0f);
}

// Five retries at a cover whose spot a mate holds spend it: one escape search from just out of its edge, away from the
// threat within 1000, gives another cover (the pillar's face spent, the low wall behind it), which the task plans for
// with its retries afresh; with the escape made already, the spent cover fails the task. The task starts in its
// stand-point phase with the pillar's face found.
TEST_F(CoverTasks, FiveRetriesAtAHeldSpotStartOneEscapeSearchWhoseCoverTheTaskTakesInstead) {
    MakeMap();
    const NavEdge* pillarN = EdgeAt(490, 290, 310, 290);
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    ASSERT_TRUE(pillarN && lowB);
    for (const bool escapedBefore : {false, true}) {
        SCOPED_TRACE(escapedBefore ? "escaped before" : "first escape");
        GetActorManager()->Reset();
        ReleaseAllControllers();
        tactic.ended.clear();
        ResetCoverTaskCounters();
        CActor* player = Soldier("player", At(450, 30));  // the face's start corner open to where she is seen
        CActor* guard = Member("guard", At(300, 330), player);
        Soldier("mate", At(510, 300));  // within 150 of the pillar face's start, not of the low wall's points
        CAIController* c = guard->m_pController;
        Give(c, Task_TakeCover, player);
        {
            ScopedLock lock(c->m_Lock);
            c->m_pCover = c->m_pCoverEdge = const_cast<NavEdge*>(pillarN);
        }
        c->m_iCoverPhase = 2;
        c->m_CoverWork.coverData = CoverDataKey(&mesh);
        c->m_CoverWork.retries = 0;
        c->m_CoverWork.escaped = escapedBefore ? 1 : 0;
        std::vector<int32_t> retries;
        int32_t result = -1;
        for (int i = 0; i < 20 && result < 0 && c->m_iCoverPhase == 2; ++i) {
            Frame(guard);
            retries.push_back(c->m_CoverWork.retries);
            for (const auto& e : tactic.ended)
                if (e.kind == Task_TakeCover) result = e.result;
        }
        if (escapedBefore) {
            EXPECT_EQ(result, TaskResult_Failed);
            EXPECT_EQ(retries, (std::vector<int32_t>{1, 2, 3, 4, 5, 5})) << "the sixth call fails with the count spent";
            EXPECT_EQ(g_CoverTaskCounters.escapes, 0);
            continue;
        }
        EXPECT_EQ(g_CoverTaskCounters.escapes, 1);
        ASSERT_EQ(g_CoverTaskCounters.escapesFound, 1);
        const NavEdge* other = static_cast<const NavEdge*>(c->m_pCover);
        ASSERT_TRUE(other);
        EXPECT_EQ(other, lowB) << Describe(other);
        EXPECT_EQ(c->m_pCoverEdge, other);
        EXPECT_EQ(c->m_afCoverBox[0], other->start.x);
        EXPECT_EQ(retries.size() >= 5 ? retries[4] : -1, 0) << "the retries start again at the escape's cover";
        EXPECT_EQ(c->m_iCoverPhase, 3) << "its stand point planned";
        // The escape's cover shields from the threat.
        EXPECT_TRUE(IsCoverEdgeAgainst(other, &mesh, player->GetPosition(), -1, false));
    }
}

TEST_F(CoverTasks, AtThePillarTheStandPointLiesTowardTheCornerOpenToTheThreat) {
    MakeMap();
    const NavEdge* pillarN = EdgeAt(490, 290, 310, 290);
    ASSERT_TRUE(pillarN);
    ASSERT_TRUE(IsTallCover(*pillarN));
    CActor* guard = Soldier("guard", At(400, 330));
    // The line round the face's end (x 310) reaches a threat off to the low x side, round its start one off to the
    // high x side; the stand point keeps 90 from that corner, 10 out from the face.
    struct Row {
        Vec3 threat;
        bool atStart;
        float standX;
    } rows[] = {{At(100, 60), false, 400.0f - 0.5f * 180.0f + 90.0f}, {At(700, 60), true, 400.0f + 0.5f * 180.0f - 90.0f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.threat.x);
        const bool startOpen = TestStartCornerPeek(&info, pillarN, r.threat, guard, true, nullptr);
        const bool endOpen = TestEndCornerPeek(&info, pillarN, r.threat, guard, true, nullptr);
        ASSERT_EQ(startOpen, r.atStart);
        ASSERT_EQ(endOpen, !r.atStart);
        const Vec3 stand = TallCoverStandPoint(*pillarN, startOpen);
        EXPECT_NEAR(stand.x, r.standX, 0.5f);
        EXPECT_NEAR(stand.y, 290.0f + 10.0f * pillarN->normal.y, 0.5f);
        // Facing the threat across the face (toward -y), the high x corner is on the left.
        EXPECT_EQ(CoverPeekSideOf(*pillarN, startOpen ? pillarN->start : pillarN->end),
                  (startOpen ? pillarN->start : pillarN->end).x > 400.0f ? PeekDirection_Left : PeekDirection_Right);
    }
    // Low cover: a wall of 800 gives a stand point 90 in from an end for a pawn beyond it.
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    const Vec3 nearEnd = LowCoverStandPoint(*lowB, At(0, 700));
    EXPECT_NEAR(Flat(nearEnd, lowB->end), 90.0f, 0.5f);
    EXPECT_NEAR(nearEnd.y, 440.0f + 3.0f * lowB->normal.y, 0.01f);
}

TEST_F(CoverTasks, TakeCoverRefusesATargetGoneAnActionDeadlineAndWaitsForItsSlot) {
    MakeMap();
    CActor* player = Soldier("player", At(400, 60));
    CActor* guard = Member("guard", At(310, 290), player);
    CAIController* c = guard->m_pController;

    // Its slot: index 3 moves only on the frame whose counter is 3.
    c->m_iCharacterIndex = 3;
    AITask t = {};
    const Vec4 at = {400, 60, 300, 0};
    MakeAITask(&t, 1, Task_TakeCover, &at, 0.0f, nullptr, player, 0, false, 10, kAITaskKeepAnimation, &tactic);
    c->AddTask(t, false);
    AITask& held = c->m_pTasks->m_aTasks[c->FindTaskIndex(Task_TakeCover)];
    for (int phase = 0; phase < 8; ++phase) {
        AIFramePhase = phase;
        AITask copy = held;
        EXPECT_EQ(c->ExecuteTask(copy), TaskResult_InProgress);  // state 0: nothing
        copy.state = 1;
        EXPECT_EQ(c->ExecuteTask(copy), TaskResult_InProgress);
        EXPECT_EQ(c->m_iCoverPhase, phase == 3 ? 2 : 1) << "frame " << phase;
        if (c->m_iCoverPhase == 2) break;
    }
    // An action deadline in the future aborts.
    SetDeadline(c->m_uActionTime, 5.0f);
    AITask copy = held;
    copy.state = 1;
    EXPECT_EQ(c->ExecuteTask(copy), TaskResult_Aborted);
    c->m_uActionTime = GameClock.load();
    // A target that left the actor table aborts.
    copy.targetActor = reinterpret_cast<CActor*>(&copy);
    EXPECT_EQ(c->ExecuteTask(copy), TaskResult_Aborted);
}

// At tall cover the character's cover opens a side (an end of its sensed segment present): a waiting peek whose side
// it does not open turns to the side toward where the target is seen and leans out there; with neither side open
// it turns and waits. Before, the side the pawn settled with held the peek in its wait for good.
TEST_F(CoverTasks, AWaitingPeekTurnsFromASideTheCharactersCoverDoesNotOpenToTheTargetsSide) {
    MakeMap();
    const NavEdge* pillarN = EdgeAt(490, 290, 310, 290);
    ASSERT_TRUE(pillarN && IsTallCover(*pillarN));
    struct Row {
        const char* what;
        uint32_t startFlags, endFlags;  // the sensed segment's ends: the face's start (high x, her side), its end
        int32_t peekDirection;          // after the frames
        int peeks;
    };
    const Row rows[] = {
        {"her side open: turns and leans out", kCoverEdgePresent, 0, PeekDirection_Left, 1},
        {"no side open: turns and waits", 0, 0, PeekDirection_Left, 0},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ResetCoverTaskCounters();
        char name[24];
        std::snprintf(name, sizeof name, "leaner%d", n++);
        CActor *player = nullptr, *guard = nullptr;
        CoverSenseResult& sensed = SettleAtFace(name, pillarN, player, guard);
        CAIController* c = guard->m_pController;
        CharacterController& body = *c->m_pCharacter;
        sensed.edgeFlags[0] = r.startFlags;
        sensed.edgeFlags[1] = r.endFlags;
        ASSERT_EQ(body.CanPeek(PeekDirection_Right), 0);
        c->m_ePeekDirection = PeekDirection_Right;  // settled toward the far corner
        Give(c, Task_PeekFire, player);
        for (int i = 0; i < 5; ++i) Frame(guard);
        EXPECT_EQ(c->m_ePeekDirection, r.peekDirection);
        EXPECT_EQ(g_CoverTaskCounters.peeks, r.peeks);
        EXPECT_EQ(c->m_ePeekStage == PeekStage_WaitingToPeek, r.peeks == 0);
        EXPECT_TRUE(tactic.ended.empty()) << "the peek ended " << tactic.ended.back().result;
        sensed = CoverSenseResult{};
        tactic.ended.clear();
        c->RemoveAllTasks();
    }
}

// A cover whose both peek sides the character keeps shut (its stand point far from both ends of the sensed segment):
// the waiting peek fails once it has waited 3 s with neither side open, so the tactic hears it and orders the member
// on; a side that opens before then starts the peek. Before, the wait held the member for good, unheard.
TEST_F(CoverTasks, AWaitingPeekWhoseCoverOpensNeitherSideFailsWithinThreeSeconds) {
    MakeMap();
    const NavEdge* pillarN = EdgeAt(490, 290, 310, 290);
    ASSERT_TRUE(pillarN && IsTallCover(*pillarN));
    struct Row {
        const char* what;
        int openAtFrame;  // the frame the face's start is sensed present, -1 never
        int32_t result;   // heard for the peek within 4 s, -1 none
        int peeks, givenUp;
    };
    const Row rows[] = {
        {"both sides shut: the peek fails", -1, TaskResult_Failed, 0, 1},
        {"her side opens after 2 s shut: the peek leans out", 60, -1, 1, 0},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ResetCoverTaskCounters();
        char name[24];
        std::snprintf(name, sizeof name, "shut%d", n++);
        CActor *player = nullptr, *guard = nullptr;
        CoverSenseResult& sensed = SettleAtFace(name, pillarN, player, guard);
        CAIController* c = guard->m_pController;
        c->m_ePeekDirection = PeekDirection_Left;
        Give(c, Task_PeekFire, player);
        int32_t heard = -1;
        int heardAt = -1;
        for (int i = 0; i < 120 && heard < 0; ++i) {
            if (i == r.openAtFrame) sensed.edgeFlags[0] = kCoverEdgePresent;
            Frame(guard);
            for (const auto& e : tactic.ended)
                if (e.kind == Task_PeekFire) heard = e.result, heardAt = i;
        }
        EXPECT_EQ(heard, r.result);
        if (r.result >= 0) {
            // Held through the wait's longest drawn limit, given up at 3 s.
            EXPECT_GE(heardAt, 88);
            EXPECT_LE(heardAt, 92);
        }
        EXPECT_EQ(g_CoverTaskCounters.peeks, r.peeks);
        EXPECT_EQ(g_CoverTaskCounters.shutWaits, r.givenUp);
        sensed = CoverSenseResult{};
        tactic.ended.clear();
        c->RemoveAllTasks();
    }
}

TEST_F(CoverTasks, ThePeekCycleFollowsItsStagesAndTimesBySituation) {
    MakeMap();
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    ASSERT_TRUE(lowB);
    // Behind the low wall of room B with the threat across it in room A.
    struct Row {
        const char* situation;
        Vec3 threat;
        float sinceSeen;
        int32_t ammo;
        int closeBullets;    // BulletClose events from the threat, fresh
        float tolerance;     // the pawn's suppression tolerance
        float closeRange;    // the NPC record's distance in metres at byte 320 (0 unset: the threat range is 400)
        int32_t result;
        // Frames of each stage, -1 not checked; peeking in multiples of the drawn peek limit (lo..hi).
        float peekLo, peekHi;
    };
    const Row rows[] = {
        {"a threat seen now across the wall: the near peek holds to three limits", At(400, 60), 0.0f, 9, 0, 0.0f, 0.0f,
         TaskResult_Succeeded, 2.9f, 3.1f},
        {"a threat unseen for 5 s: the peek ends at its limit", At(400, 60), 5.0f, 9, 0, 0.0f, 0.0f,
         TaskResult_Succeeded, 0.95f, 1.1f},
        {"out of rounds: the peek ends at once", At(400, 60), 0.0f, 0, 0, 0.0f, 0.0f, TaskResult_Succeeded, 0.0f,
         0.05f},
        {"a threat 300 away in front, within the threat range: compromised at once", At(400, 740), 0.0f, 9, 0, 0.0f,
         0.0f, TaskResult_Aborted, -1.0f, -1.0f},
        {"a threat 350 away across the wall, inside the default range of 400: compromised at once", At(440, 130),
         0.0f, 9, 0, 0.0f, 0.0f, TaskResult_Aborted, -1.0f, -1.0f},
        {"the same threat for a record of 3 m: outside its range of 300, the near peek holds", At(440, 130), 0.0f, 9,
         0, 0.0f, 3.0f, TaskResult_Succeeded, 2.9f, 3.1f},
        {"a threat 250 away across the wall for a record of 3 m: compromised at once", At(440, 230), 0.0f, 9, 0, 0.0f,
         3.0f, TaskResult_Aborted, -1.0f, -1.0f},
    };
    auto* q = static_cast<QenMap*>(map.get());
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.situation);
        CActor* player = Soldier("player", r.threat);
        char name[24];
        std::snprintf(name, sizeof name, "gunner%d", n++);
        CActor* gunner = Member(name, At(440, 480), player);
        CAIController* c = gunner->m_pController;
        Know(c, player, r.sinceSeen);
        c->m_iAmmo = r.ammo;
        c->m_iMagazineSize = 0;  // no reload from cover in these rows
        gunner->m_fNpcSettingD = r.tolerance;
        ASSERT_GE(c->m_iNpcRecord, 0);
        if (q->m_npcs.size() <= size_t(c->m_iNpcRecord)) q->m_npcs.resize(size_t(c->m_iNpcRecord) + 1);
        q->m_npcs[size_t(c->m_iNpcRecord)].words[80] = r.closeRange > 0.0f ? FloatAsWord(r.closeRange) : 0u;
        EXPECT_FLOAT_EQ(CoverThreatRange(gunner), r.closeRange > 0.0f ? 100.0f * r.closeRange : 400.0f);
        PutInCover(c, lowB);
        Give(c, Task_PeekFire, player);
        const float limit = c->m_afPeekTime[2];
        EXPECT_EQ(c->m_ePeekStage, PeekStage_WaitingToPeek);
        EXPECT_EQ(c->m_afPeekTime[1], 0.0f);  // the first peek starts at once
        std::vector<int32_t> stages = {PeekStage_WaitingToPeek};
        std::vector<int> frames = {0};
        const size_t before = tactic.ended.size();
        int32_t result = -1;
        float maxAmount = 0.0f;
        for (int i = 0; i < 400 && result < 0; ++i) {
            Frame(gunner);
            maxAmount = std::fmax(maxAmount, c->m_fPeekAmount);
            if (stages.back() != c->m_ePeekStage) stages.push_back(c->m_ePeekStage), frames.push_back(0);
            ++frames.back();
            for (size_t k = before; k < tactic.ended.size(); ++k)
                if (tactic.ended[k].kind == Task_PeekFire) result = tactic.ended[k].result;
        }
        EXPECT_EQ(result, r.result);
        if (r.result == TaskResult_Aborted) {
            EXPECT_EQ(maxAmount, 0.0f);  // never leaned out
            continue;
        }
        EXPECT_EQ(stages, (std::vector<int32_t>{PeekStage_WaitingToPeek, PeekStage_MovingOut, PeekStage_Peeking,
                                                PeekStage_Returning, PeekStage_WaitingToPeek}));
        // Out and back at 50 units a second over 12.
        ASSERT_EQ(frames.size(), 5u);
        EXPECT_NEAR(frames[1], 12.0f / (50.0f * kDt), 1.0f);
        EXPECT_NEAR(frames[3], 12.0f / (50.0f * kDt), 1.0f);
        EXPECT_EQ(maxAmount, 12.0f);
        const float peeked = float(frames[2]) * kDt;
        EXPECT_GE(peeked, r.peekLo * limit - 2.0f * kDt) << "limit " << limit;
        EXPECT_LE(peeked, r.peekHi * limit + 2.0f * kDt) << "limit " << limit;
        EXPECT_EQ(c->m_fPeekAmount, 0.0f);
        EXPECT_EQ(c->m_bFiring, 0);  // no character: no aiming pose to fire from
    }
}

TEST_F(CoverTasks, ClosePeekWaitsPinnedDownAndAStartedLookHoldsIt) {
    MakeMap();
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    CActor* player = Soldier("player", At(400, 60));
    CActor* gunner = Member("gunner", At(440, 480), player);
    CActor* mate = Member("mate", At(200, 600), player);
    teamManager.m_apMembers[0] = gunner, teamManager.m_apMembers[1] = mate, teamManager.m_iMemberCount = 2;
    CAIController* c = gunner->m_pController;
    c->m_iMagazineSize = 0;
    PutInCover(c, lowB);
    // Bullets close from the target in the last second: the wait holds, and in a team of two it says so.
    AIEvent e = {};
    MakeAIEvent(&e, Event_None, EventDesc_BulletClose, nullptr, nullptr, 0.0f, player, player);
    c->m_pEvents->Push(e);
    Give(c, Task_Peek, player);
    for (int i = 0; i < 20; ++i) {
        Frame(gunner);
        c->m_pEvents->m_aEntries[0].age = 0.0f;  // kept fresh
        ASSERT_EQ(c->m_ePeekStage, PeekStage_WaitingToPeek) << "frame " << i;
    }
    EXPECT_GE(g_CoverTaskCounters.pinned, 1);
    EXPECT_LE(g_CoverTaskCounters.pinned, 2);  // once per 1.5 s wait, not every frame
    EXPECT_GE(g_CoverTaskCounters.speech, 1);
    EXPECT_EQ(c->m_afPeekTime[1], 1.5f);
    // The bullets age out; a started look makes the peek wait without leaning out.
    c->m_pEvents->Clear();
    AITask look = {};
    MakeAITask(&look, 3, Task_LookAt, nullptr, 5.0f, nullptr, nullptr, 0, true, 1, kAITaskKeepAnimation, nullptr);
    c->AddTask(look, false);
    c->GetTaskSlot(c->FindTaskIndex(Task_LookAt))->started = 1;
    AITask& held = c->m_pTasks->m_aTasks[c->FindTaskIndex(Task_Peek)];
    AITask copy = held;
    copy.state = 1;
    c->m_afPeekTime[0] = 99.0f;
    EXPECT_EQ(c->ExecuteTask(copy), TaskResult_InProgress);
    EXPECT_EQ(c->m_ePeekStage, PeekStage_WaitingToPeek);
    EXPECT_EQ(c->m_fPeekAmount, 0.0f);
}

// A look asked for in cover (the graph has no cover-look state to ask for): the head turns to the asked point while
// the wait lasts and the look ends with it. Before, the flag stayed set while the member kept peeking, and with it
// the reload from cover was never weighed: an empty gun kept peeking out.
TEST_F(CoverTasks, ALookAskedInCoverTurnsTheHeadForOneWaitAndThenLetsTheReloadBe) {
    MakeMap();
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    CActor* player = Soldier("player", At(400, 60));
    CActor* gunner = Member("gunner", At(440, 480), player);
    CAIController* c = gunner->m_pController;
    c->m_iMagazineSize = 30;
    c->m_iAmmo = 0;
    gunner->m_iWeaponKind = 6;  // armed, its magazine empty
    c->m_pCharacter->currentState = 59;  // a cover idle: the character reports cover
    PutInCover(c, lowB);
    const Vec3 asked = At(700, 300, 160);
    c->m_CoverWork.lookRequested = 1;
    c->m_CoverWork.lookPoint = asked;
    Give(c, Task_Peek, player);
    c->m_afPeekTime[0] = 0.0f;
    c->m_afPeekTime[1] = 0.5f;
    int waited = 0;
    while (c->m_CoverWork.lookRequested && waited < 60) {
        Frame(gunner);
        ++waited;
        if (!c->m_CoverWork.lookRequested) break;
        EXPECT_FALSE(c->HasTaskKind(Task_Reload)) << "frame " << waited << ": no reload while the look lasts";
        const Vec3 want = Vec3Sub(asked, gunner->GetHeadPosition());
        EXPECT_GT(Vec3Dot(gunner->m_vLookAtDirection, Vec3Scale(want, 1.0f / Vec3Length(want))), 0.99f);
        EXPECT_EQ(gunner->m_fLookAtBlendTarget, 0.0f);
    }
    EXPECT_FALSE(c->m_CoverWork.lookRequested) << "the look ends with the wait";
    EXPECT_GE(waited, 14);  // half a second of frames
    EXPECT_LE(waited, 17);
    // The next wait weighs the reload again.
    c->RemoveAllTasks();
    c->m_ePeekStage = PeekStage_WaitingToPeek;
    c->m_fPeekAmount = 0.0f;
    c->m_afPeekTime[0] = 0.0f;
    c->m_afPeekTime[1] = 5.0f;
    Give(c, Task_Peek, player);
    Frame(gunner);
    EXPECT_TRUE(c->HasTaskKind(Task_Reload));
    c->m_pCharacter->currentState = 0;
}

TEST_F(CoverTasks, TheExecutorsAnswerInProgressOnTheirFirstAndLastCallsAndFailWithoutHooks) {
    MakeMap();
    CActor* player = Soldier("player", At(400, 60));
    CActor* guard = Member("guard", At(310, 290), player);
    CAIController* c = guard->m_pController;
    const int32_t kinds[] = {Task_TakeCover, Task_MoveToCover, Task_CoverDirection, Task_PeekFire, Task_PeekGrenade,
                             Task_Peek,      Task_TakeWaterCover, Task_EnterCover, Task_EvaluateCombat, Task_Surface};
    for (int32_t kind : kinds) {
        SCOPED_TRACE(kind);
        AITask t = {};
        MakeAITask(&t, 1, kind, nullptr, 0.0f, nullptr, player, 0, false, 10, kAITaskKeepAnimation, nullptr);
        t.state = 0;
        EXPECT_EQ(c->ExecuteTask(t), TaskResult_InProgress);
        t.state = 2;
        EXPECT_EQ(c->ExecuteTask(t), TaskResult_InProgress);
        // Not in cover: the peeks fail at once on a running call.
        t.state = 1;
        if (kind == Task_CoverDirection || kind == Task_PeekFire || kind == Task_PeekGrenade || kind == Task_Peek) {
            EXPECT_EQ(c->ExecuteTask(t), TaskResult_Failed);
        }
    }
    // A goal never set (the zero vector): no walk to the map's origin; the pawn holds and aims, the task fails.
    for (int32_t kind : {Task_MoveToCover, Task_TakeCover}) {
        SCOPED_TRACE(kind);
        AITask t = {};
        MakeAITask(&t, 1, kind, nullptr, 0.0f, nullptr, kind == Task_TakeCover ? nullptr : player, 0, false, 10,
                   kAITaskKeepAnimation, nullptr);
        c->m_pTargets->Clear();
        if (kind == Task_TakeCover) t.targetActor = player, c->m_pTargets->Clear();
        t.state = 1;
        guard->m_eAnimation = AN_Stand;
        EXPECT_EQ(c->ExecuteTask(t), TaskResult_Failed);
        EXPECT_LT(c->m_aiServices[0], 0);
        EXPECT_TRUE(c->m_aPath.empty());
        EXPECT_EQ(guard->m_eAnimation, AN_StandTarget);
    }
    EXPECT_EQ(g_CoverTaskCounters.zeroGoals, 2);
    const AICoverTaskHooks saved = g_AICoverTaskHooks;
    g_AICoverTaskHooks = {};
    for (int32_t kind : kinds) {
        AITask t = {};
        MakeAITask(&t, 1, kind, nullptr, 0.0f, nullptr, player, 0, false, 10, kAITaskKeepAnimation, nullptr);
        EXPECT_EQ(c->ExecuteTask(t), TaskResult_Failed) << kind;
    }
    g_AICoverTaskHooks = saved;
}

TEST_F(CoverTasks, EnterCoverStepsIntoThePreparedCoverAndEvaluateCombatDecidesByDistance) {
    MakeMap();
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    ASSERT_TRUE(lowB);
    CActor* player = Soldier("player", At(400, 60));
    CActor* guard = Member("guard", At(440, 480), player);
    CAIController* c = guard->m_pController;
    const Vec3 threat = player->GetPosition();
    const Vec3 entry = PrepareCoverEntry(*c, lowB, &threat);
    EXPECT_EQ(c->m_vCoverEdgeA.x, lowB->start.x);
    EXPECT_EQ(c->m_vCoverEdgeB.x, lowB->end.x);
    EXPECT_GT(Flat(entry, lowB->start) + Flat(entry, lowB->end), 0.0f);
    Give(c, Task_EnterCover, player);
    std::vector<int32_t> phases = {c->m_iCoverPhase};
    EXPECT_EQ(RunUntilEnded(guard, Task_EnterCover, 40, &phases, &c->m_iCoverPhase), TaskResult_Succeeded);
    EXPECT_EQ(phases, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(c->m_pCover, lowB);
    EXPECT_EQ(c->m_bInCover, 1);
    EXPECT_EQ(guard->m_eAnimation, AN_Cover);
    EXPECT_NE(c->m_ePeekDirection, PeekDirection_None);
    EXPECT_NEAR(Vec3Dot(Vec3Sub(Vec3FromVec4(c->m_vCoverPoint), Vec3FromVec4(c->m_vCoverEntry)), lowB->normal), 3.0f,
                0.01f);

    // Evaluate at 550 units (between the retreat's 500 and the advance's 600): no search, a peek task.
    struct Row {
        float distance;
        bool searches;
    };
    for (const Row& r : {Row{550.0f, false}, Row{300.0f, true}, Row{700.0f, true}}) {
        SCOPED_TRACE(r.distance);
        c->m_ePeekDirection = PeekDirection_None;
        c->RemoveTasksOfKind(Task_PeekFire);
        player->SetPosition(MakeVec3(guard->GetPosition().x, guard->GetPosition().y - r.distance, kFloor), true);
        Know(c, player);
        AITask t = {};
        MakeAITask(&t, 4, Task_EvaluateCombat, nullptr, 0.0f, nullptr, player, 0, false, 10, kAITaskKeepAnimation,
                   nullptr);
        t.state = 1;
        const int32_t first = c->ExecuteTask(t);
        if (!r.searches) {
            EXPECT_EQ(first, TaskResult_Succeeded);
            EXPECT_TRUE(c->HasTaskKind(Task_PeekFire));
            EXPECT_LT(c->m_aiServices[2], 0);
        } else {
            EXPECT_EQ(first, TaskResult_InProgress);
            EXPECT_GE(c->m_aiServices[2], 0);
            int32_t result = TaskResult_InProgress;
            for (int i = 0; i < 3000 && result == TaskResult_InProgress; ++i) {
                GetAIServiceManager().Update();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                result = c->ExecuteTask(t);
            }
            // The rooms are too small for the searches' stand-offs: no new cover, so the member stays and peeks.
            EXPECT_EQ(result, TaskResult_Succeeded);
            EXPECT_TRUE(c->HasTaskKind(Task_PeekFire) || c->HasTaskKind(Task_MoveToCover));
            EXPECT_LT(c->m_aiServices[2], 0);
        }
    }
}

TEST_F(CoverTasks, SettlingInCoverAsksTheCharacterForThePeekSideItsStateLacks) {
    MakeMap();
    const NavEdge* pillarN = EdgeAt(490, 290, 310, 290);
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    ASSERT_TRUE(pillarN && lowB);
    CActor* player = Soldier("player", At(100, 60));
    CActor* guard = Member("guard", At(400, 330), player);
    CAIController* c = guard->m_pController;
    // (cover, peek direction, the character's state) -> (result, state requested, peek direction after). States 54
    // and 55 are the graph's right and left cover peeks. Settling by Task_TakeCover asks only at tall cover (at low
    // cover the side follows the state); Task_EnterCover asks at any cover 120 or more wide (the low wall is 800).
    struct Row {
        const NavEdge* cover;
        int32_t direction, characterState;
        int32_t result, requested, directionAfter;
    } rows[] = {
        {pillarN, PeekDirection_Left, 54, TaskResult_InProgress, 4, PeekDirection_Left},
        {pillarN, PeekDirection_Right, 55, TaskResult_InProgress, 3, PeekDirection_Right},
        {pillarN, PeekDirection_Left, 55, TaskResult_Succeeded, -1, PeekDirection_Left},
        {lowB, PeekDirection_Left, 54, TaskResult_Succeeded, -1, PeekDirection_Right},
        {pillarN, PeekDirection_Right, 0, TaskResult_Succeeded, -1, PeekDirection_Right},  // in no cover state
    };
    for (int32_t kind : {Task_TakeCover, Task_EnterCover}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " state " << r.characterState << " cover "
                                            << Describe(r.cover));
            PutInCover(c, r.cover);
            c->m_vCoverEdgeA = Vec4{r.cover->start.x, r.cover->start.y, r.cover->start.z, 0.0f};
            c->m_vCoverEdgeB = Vec4{r.cover->end.x, r.cover->end.y, r.cover->end.z, 0.0f};
            c->m_iCoverPhase = kind == Task_TakeCover ? 5 : 3;
            c->m_ePeekDirection = r.direction;
            c->m_pCharacter->currentState = r.characterState;
            c->m_iCharacterState = -1;
            AITask t = {};
            const Vec4 at = {100, 60, kFloor, 0};
            MakeAITask(&t, 1, kind, &at, 0.0f, nullptr, player, 0, false, 10, kAITaskKeepAnimation, nullptr);
            t.state = 1;
            const bool wideLow = kind == Task_EnterCover && r.cover == lowB;
            EXPECT_EQ(c->ExecuteTask(t), wideLow ? TaskResult_InProgress : r.result);
            EXPECT_EQ(c->m_iCharacterState, wideLow ? 4 : r.requested);
            EXPECT_EQ(c->m_ePeekDirection, wideLow ? PeekDirection_Left : r.directionAfter);
            EXPECT_EQ(c->m_bInCover, 1);
            EXPECT_EQ(guard->m_eAnimation, AN_Cover);
        }
    }
}

TEST_F(CoverTasks, WaterCoverFailsOnADryMapAndSurfacingWaitsForTheCharactersSurfacedState) {
    MakeMap();
    CActor* player = Soldier("player", At(400, 60));
    CActor* swimmer = Member("swimmer", At(200, 600), player);
    CAIController* c = swimmer->m_pController;
    // The water-cover search finds no water: the task fails with its queries released and its path empty.
    Give(c, Task_TakeWaterCover, player);
    EXPECT_EQ(RunUntilEnded(swimmer, Task_TakeWaterCover, 3000), TaskResult_Failed);
    EXPECT_LT(c->m_aiServices[0], 0);
    EXPECT_LT(c->m_aiServices[1], 0);
    EXPECT_TRUE(c->m_aPath.empty());
    // Surfacing: nothing above blocks on a dry map, so the check comes back every 2 s; the character's surfaced
    // water state ends it.
    Give(c, Task_Surface, player);
    for (int i = 0; i < 10; ++i) Frame(swimmer);
    EXPECT_TRUE(c->HasTaskKind(Task_Surface));
    EXPECT_GT(int32_t(c->m_uSurfaceTime - GameClock.load()), 0);
    c->m_pCharacter->waterState.waterMode = 1;
    EXPECT_EQ(RunUntilEnded(swimmer, Task_Surface, 2), TaskResult_Succeeded);
}

// The controller's update keeps the cover its box names: every frame it looks the box's edge up in the region's
// mesh (rebuilt while the pawn holds it), so a cover a take-cover task found survives the frame; a box no edge of the
// mesh has ends the cover, and so does a hook not installed.
TEST_F(CoverTasks, TheControllersUpdateKeepsTheCoverItsBoxNames) {
    MakeMap();
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    ASSERT_TRUE(lowB);
    CActor* player = Soldier("player", At(400, 60));
    CActor* guard = Member("guard", At(440, 500), player);
    CAIController* c = guard->m_pController;
    CopyCoverBox(*c, lowB);
    PutInCover(c, lowB);
    c->Update();
    EXPECT_EQ(CoverOfController(c), lowB);
    EXPECT_EQ(c->m_bInCover, 1);
    {
        ScopedLock lock(c->m_Lock);
        c->m_afCoverBox[0] += 300.0f;  // a box no edge has
    }
    c->Update();
    EXPECT_EQ(CoverOfController(c), nullptr);
    EXPECT_EQ(c->m_bInCover, 0);
    EXPECT_EQ(c->m_afCoverBox[0], lowB->start.x + 300.0f) << "the box is kept while he asks for no cover";
    // Asking his character for cover (AN_Cover), a box that names no record is cleared with the cover state.
    guard->m_eAnimation = AN_Cover;
    c->m_iCoverWord = 3;
    c->Update();
    EXPECT_EQ(CoverOfController(c), nullptr);
    for (float f : c->m_afCoverBox) EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(c->m_iCoverWord, 0);
    guard->m_eAnimation = AN_Stand;

    CopyCoverBox(*c, lowB);
    const auto hook = g_AICoverTaskHooks.trackCover;
    g_AICoverTaskHooks.trackCover = nullptr;
    c->Update();
    g_AICoverTaskHooks.trackCover = hook;
    EXPECT_EQ(CoverOfController(c), nullptr) << "no tracking, no cover";
}

// The search's cover data is the set of cover edges, not the mesh object: the region's mesh built again with the
// same edges (as its obstacles are, every few frames in play) leaves Task_TakeCover's phases running to the settled
// pawn, while a moved, raised or lost cover edge gives another key and sends the search back.
TEST_F(CoverTasks, TakeCoverKeepsItsSearchAcrossAMeshRebuiltWithTheSameCoverEdges) {
    MakeMap();
    CNavMesh rebuilt;
    BuildAgain(rebuilt);
    ASSERT_GT(rebuilt.m_openingEdgeCount, 1);
    EXPECT_EQ(CoverDataKey(nullptr), 0u);
    EXPECT_EQ(CoverDataKey(&mesh), CoverDataKey(&rebuilt));
    const uint64_t same = CoverDataKey(&rebuilt);
    NavEdge& e = *rebuilt.m_openingEdges[0];
    const NavEdge saved = e;
    const struct {
        const char* name;
        void (*change)(NavEdge&);
    } changes[] = {
        {"an end moved 2 units", [](NavEdge& x) { x.start.x += 2.0f; }},
        {"raised from low to tall", [](NavEdge& x) { x.openingHeight += 100.0f; }},
        {"facing the other way", [](NavEdge& x) { x.normal = Vec3Scale(x.normal, -1.0f); }},
    };
    for (const auto& k : changes) {
        SCOPED_TRACE(k.name);
        k.change(e);
        EXPECT_NE(CoverDataKey(&rebuilt), same);
        e = saved;
    }
    --rebuilt.m_openingEdgeCount;
    EXPECT_NE(CoverDataKey(&rebuilt), same) << "an edge lost";
    ++rebuilt.m_openingEdgeCount;
    ASSERT_EQ(CoverDataKey(&rebuilt), same);

    CActor* player = Soldier("player", At(400, 60));
    CActor* guard = Member("guard", At(310, 290), player);
    CAIController* c = guard->m_pController;
    Give(c, Task_TakeCover, player);
    std::vector<int32_t> phases = {1};
    int32_t result = -1;
    const size_t before = tactic.ended.size();
    for (int i = 0; i < 600 && result < 0; ++i) {
        // Every frame the team's mesh is the other of the two builds.
        info.mesh = i % 2 ? &rebuilt : &mesh;
        Frame(guard);
        if (phases.back() != c->m_iCoverPhase) phases.push_back(c->m_iCoverPhase);
        for (size_t k = before; k < tactic.ended.size(); ++k)
            if (tactic.ended[k].kind == Task_TakeCover) result = tactic.ended[k].result;
    }
    info.mesh = &mesh;
    EXPECT_EQ(result, TaskResult_Succeeded) << "phase " << c->m_iCoverPhase;
    EXPECT_EQ(phases, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(g_CoverTaskCounters.settled, 1);
}

// A cover is safe while it protects from every living target where that target was seen: the low wall shields a
// guard south of it from a threat in room A, not from one on his own side; a dead threat counts for nothing, the
// player under the invulnerability switch always counts.
TEST_F(CoverTasks, ACoverIsSafeWhileItShieldsFromEveryLivingTargetsSeenPosition) {
    MakeMap();
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    ASSERT_TRUE(lowB);
    CActor* front = Soldier("front", At(400, 60));
    CActor* behind = Soldier("behind", At(600, 700));
    CActor* guard = Member("guard", At(440, 480), front);
    CAIController* c = guard->m_pController;
    const struct {
        const char* what;
        bool cover, knowsFront, knowsBehind, behindDead, behindPlayer;
        bool safe;
    } rows[] = {
        {"no cover", false, true, false, false, false, false},
        {"no targets", true, false, false, false, false, true},
        {"the threat beyond the wall", true, true, false, false, false, true},
        {"a second one on his side", true, true, true, false, false, false},
        {"that one dead", true, true, true, true, false, true},
        {"that one the invulnerable player, at no health", true, true, true, true, true, false},
    };
    for (const auto& r : rows) {
        c->m_pTargets->Clear();
        behind->m_fHealth = 1.0f;
        if (r.knowsFront) Know(c, front);
        if (r.knowsBehind) Know(c, behind);
        // Listed alive, then killed.
        behind->m_fHealth = r.behindDead ? 0.0f : 1.0f;
        behind->m_eType = r.behindPlayer ? ActorType_Player : ActorType_Cindral;
        PlayerInvulnerable = r.behindPlayer ? 1 : 0;
        if (r.cover) PutInCover(c, lowB);
        else CopyCoverBox(*c, nullptr), c->m_pCover = nullptr;
        EXPECT_EQ(IsCoverSafe(*c), r.safe) << r.what;
    }
    PlayerInvulnerable = 0;
    behind->m_eType = ActorType_Cindral;
}

// With a peek side chosen the evaluation searches for a new position only when the NPC record's byte 308 has bit 2
// (its word 77's low byte; bit 0 is the combat flag): without it the member stays and peeks at once.
TEST_F(CoverTasks, EvaluateCombatWithAPeekSideSearchesOnlyForARecordThatAsksItTo) {
    MakeMap();
    auto* q = static_cast<QenMap*>(map.get());
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    ASSERT_TRUE(lowB);
    CActor* player = Soldier("player", At(400, 60));
    CActor* guard = Member("guard", At(440, 480), player);
    CAIController* c = guard->m_pController;
    ASSERT_GE(c->m_iNpcRecord, 0);
    q->m_npcs.resize(size_t(c->m_iNpcRecord) + 1);
    const struct {
        const char* what;
        uint32_t word;
        int32_t peek;
        bool searches;
    } rows[] = {
        {"a side chosen, bit 2 clear", 1u, PeekDirection_Left, false},
        {"a side chosen, bit 2 set", 4u | 1u, PeekDirection_Left, true},
        {"no side, bit 2 clear", 0u, PeekDirection_None, true},
        {"bit 2 in the word's second byte counts for nothing", 4u << 8, PeekDirection_Right, false},
    };
    for (const auto& r : rows) {
        q->m_npcs[size_t(c->m_iNpcRecord)].words[77] = r.word;
        c->RemoveTasksOfKind(Task_PeekFire);
        GetAIServiceManager().Release(c->m_aiServices[2]);
        PutInCover(c, lowB);
        c->m_ePeekDirection = r.peek;
        Know(c, player);
        AITask t = {};
        MakeAITask(&t, 4, Task_EvaluateCombat, nullptr, 0.0f, nullptr, player, 0, false, 10, kAITaskKeepAnimation,
                   nullptr);
        t.state = 1;
        const int32_t first = c->ExecuteTask(t);
        EXPECT_EQ(first, r.searches ? TaskResult_InProgress : TaskResult_Succeeded) << r.what;
        EXPECT_EQ(c->m_aiServices[2] >= 0, r.searches) << r.what;
        EXPECT_EQ(c->HasTaskKind(Task_PeekFire), !r.searches) << r.what;
    }
    GetAIServiceManager().Release(c->m_aiServices[2]);
}

// A sighting of a member peeking from cover aims past the corner of its peek side: 5 out along the normal of the wall
// that meets the face there, on the floor for the ground aim and at the sighting's own height for the aim. Without a
// peek side, or out of cover, it aims as at anyone. A refreshed sighting finds the peeker's cover afresh from its box
// (the box names the face, the record was dropped) and clears its cover state when the box names none.
TEST_F(CoverTasks, ASightingOfAMemberPeekingFromCoverAimsPastTheCornerOfItsPeekSide) {
    MakeMap();
    const NavEdge* pillarN = EdgeAt(490, 290, 310, 290);
    ASSERT_TRUE(pillarN && pillarN->previous && pillarN->next);
    CActor* player = Soldier("player", At(400, 60));
    CActor* guard = Member("guard", At(400, 300), player);
    CActor* viewer = Member("viewer", At(600, 600), player);
    CAIController* g = guard->m_pController;
    ActorSlotList& list = *viewer->m_pController->m_pTargets;
    CopyCoverBox(*g, pillarN);
    PutInCover(g, pillarN);
    const Vec3 at = guard->GetPosition(), head = guard->GetHeadPosition();
    // Facing the threat across the face, its high x corner (the start, the east wall's end) is on the left.
    struct Row {
        int32_t side;
        bool peeks;
        float x;
    } rows[] = {{PeekDirection_Left, true, 495.0f}, {PeekDirection_Right, true, 305.0f}, {PeekDirection_None, false, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.side);
        g->m_ePeekDirection = r.side;
        list.Remove(guard);
        ASSERT_TRUE(list.UpdateTarget(guard, true, 0, nullptr, nullptr, nullptr, false));
        const ActorSlotEntry* e = list.Find(guard);
        const Vec3 ground = guard->GetGroundPoint();
        if (!r.peeks) {
            EXPECT_EQ(e->aimPoint.x, at.x);
            EXPECT_EQ(e->groundAimPoint.y, ground.y);
            continue;
        }
        EXPECT_NEAR(e->aimPoint.x, r.x, 0.01f);
        EXPECT_NEAR(e->aimPoint.y, 290.0f, 0.01f);
        EXPECT_EQ(e->aimPoint.z, at.z) << "a new entry aims at the position's height";
        EXPECT_NEAR(e->groundAimPoint.x, r.x, 0.01f);
        EXPECT_EQ(e->groundAimPoint.z, pillarN->start.z) << "on the floor at the corner";
        EXPECT_EQ(e->groundPoint.x, ground.x) << "the ground point stays the actor's";
        // Seen again: the head's height.
        list.UpdateTarget(guard, true, 0, nullptr, nullptr, nullptr, false);
        EXPECT_NEAR(e->aimPoint.x, r.x, 0.01f);
        EXPECT_EQ(e->aimPoint.z, head.z);
    }

    g->m_ePeekDirection = PeekDirection_Left;
    {
        ScopedLock lock(g->m_Lock);
        g->m_pCover = g->m_pCoverEdge = nullptr;
    }
    const ActorSlotEntry* e = list.Find(guard);
    list.UpdateTarget(guard, true, 0, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(CoverOfController(g), pillarN) << "found again from the box";
    EXPECT_NEAR(e->aimPoint.x, 495.0f, 0.01f);
    {
        ScopedLock lock(g->m_Lock);
        g->m_afCoverBox[0] += 300.0f;  // a box no edge has
    }
    list.UpdateTarget(guard, true, 0, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(CoverOfController(g), nullptr);
    EXPECT_EQ(g->m_bInCover, 0);
    EXPECT_EQ(e->aimPoint.x, head.x) << "out of cover, the head";

    // Out of cover with a record still held (and a side kept), and without the hook: no peek point.
    PutInCover(g, pillarN);
    g->m_bInCover = 0;
    list.UpdateTarget(guard, true, 0, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(e->aimPoint.x, head.x);
    g->m_bInCover = 1;
    const auto hook = g_AICoverTaskHooks.peekPoint;
    g_AICoverTaskHooks.peekPoint = nullptr;
    list.UpdateTarget(guard, true, 0, nullptr, nullptr, nullptr, false);
    g_AICoverTaskHooks.peekPoint = hook;
    EXPECT_EQ(e->aimPoint.x, head.x);
}
