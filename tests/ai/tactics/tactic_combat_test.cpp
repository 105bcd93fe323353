// The combat tactic on the fixture map of the tactical queries: two soldiers of the patrolling team, the player as
// their target (and, for the assignment, a second hostile).
#include <gtest/gtest.h>

#include <algorithm>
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
#include "ai/event_memory.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactic_combat.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/target_list.h"
#include "ai/team_event_queue.h"
#include "character/character_controller.h"
#include "tests/ai/sight_fixtures.h"
#include "tests/ai/tactics/tactical_map_fixture.h"

namespace {

std::vector<std::string>* g_combatLines = nullptr;

class CombatTactic : public TacticalQueries {
protected:
    void SetUp() override {
        TacticalQueries::SetUp();
        GetAIServiceManager().Reset();
        savedFrameTime = AIFrameTime, savedTime = AITime, savedPhase = AIFramePhase;
        AIFrameTime = 1.0f / 30.0f;
        AIFramePhase = 1;
    }
    void TearDown() override {
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        GetAIServiceManager().WaitAndFreeAll();
        GetAIServiceManager().Reset();
        AIFrameTime = savedFrameTime, AITime = savedTime, AIFramePhase = savedPhase;
        TacticalQueries::TearDown();
    }
    // A soldier of the team, with a character (the tactic counts embodied members).
    CActor* Member(const char* name, const Vec3& at, const Vec3& facing = MakeVec3(0, 1, 0)) {
        CActor* a = Soldier(name, at);
        bodies.push_back(std::make_unique<CharacterController>());
        a->m_pController->SetCharacter(bodies.back().get());
        a->m_pController->m_iCharacterIndex = int32_t(bodies.size()) - 1;
        a->SetFacing(facing, true, true);
        a->GetGroundPoint();
        EXPECT_GE(teamManager.AddMember(a), 0);
        return a;
    }
    CActor* Player(const Vec3& at) {
        CActor* p = GetActorManager()->CreateActor(ActorType_Player, "Marra");
        p->SetPosition(at, true);
        p->GetGroundPoint();
        return p;
    }
    // The member's entry of the target, seen `ago` seconds ago at its position.
    static ActorSlotEntry* Knows(CActor* m, CActor* target, float ago) {
        const Vec3 at = target->GetPosition();
        m->m_pController->m_pTargets->UpdateTarget(target, true, 0, &at, nullptr, nullptr, false);
        ActorSlotEntry* e = m->m_pController->m_pTargets->Find(target);
        e->timeSinceSeen = ago;
        e->seenPosition = e->aimPoint = Vec4FromVec3(at);
        return e;
    }
    // The team's zone (rooms A and B) as its patrol rectangles, as the team's Init gathers them in the game.
    void ZoneRects() {
        for (uint32_t r = 1; r <= 5; ++r) teamManager.m_aPatrolRects.push_back(map->FindIndexByUid(kUidRect, r));
    }
    // On the zone's map, "first" and "second" in a new combat tactic, both of whom saw her 40 s ago, with the
    // tactic's wait for an unseen target 30.5 s.
    CTacticCombat* TwoWhoLostHer(CActor*& player, CActor*& a, CActor*& b) {
        MakeMap();
        ZoneRects();
        player = Player(At(400, 100));
        a = Member("first", At(200, 600));
        b = Member("second", At(600, 600));
        for (CActor* m : {a, b}) Knows(m, player, 40.0f);
        CTacticCombat* t = NewCombat();
        t->AddMember(a);
        t->AddMember(b);
        t->searchDelay = 30.5f;
        return t;
    }
    CTacticCombat* NewCombat() {
        auto* t = static_cast<CTacticCombat*>(CTacticManager::CreateTactic(Tactic_Combat, &teamManager));
        teamManager.m_pTactic = t;
        return t;
    }
    static const AITask* TaskOf(const CActor* m, int32_t kind) {
        CAIController* c = m->m_pController;
        const int i = c->FindTaskIndex(kind);
        return i >= 0 ? c->GetTaskSlot(i) : nullptr;
    }
    // Tactic updates over `seconds` of AI time, the services stepped between them.
    void Run(CTactic* t, float seconds) {
        for (float s = 0.0f; s < seconds; s += AIFrameTime) {
            AITime += AIFrameTime;
            AIFramePhase = (AIFramePhase + 1) % 8;
            GetAIServiceManager().Update();
            t->Update();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    std::vector<std::unique_ptr<CharacterController>> bodies;
    float savedFrameTime = 0.0f, savedTime = 0.0f;
    int32_t savedPhase = 0;
};

// Who gets which target: the player first (she outranks everyone), each target to the member with the best claim
// (its own recent sighting, nearer better), pass after pass until every member has one.
TEST_F(CombatTactic, TargetsAreDealtToTheMembersByRankAndClaim) {
    MakeMap();
    struct Case {
        const char* what;
        int members;
        // Per member: where it stands; per member and target: seconds since it saw it (< 0 unknown).
        Vec3 at[3];
        float seen[3][2];
        int targets;
        int want[3];  // the target index each member ends with
    };
    const Case cases[] = {
        {"three members, one target: all three over three passes", 3, {At(100, 600), At(300, 600), At(600, 600)},
         {{0.2f, -1}, {3.0f, -1}, {6.0f, -1}}, 1, {0, 0, 0}},
        {"two targets: the player to the member who saw her last second, nearer", 2, {At(100, 600), At(600, 600)},
         {{5.0f, 0.2f}, {0.2f, 0.2f}}, 2, {1, 0, -1}},
        {"two targets: of two fresh claims the nearer member wins the player", 2, {At(100, 700), At(400, 600)},
         {{0.5f, 0.5f}, {0.5f, 0.5f}}, 2, {1, 0, -1}},
        {"a stale sighting is no claim: the first member takes the player", 2, {At(100, 600), At(600, 600)},
         {{2.0f, 2.0f}, {4.0f, 4.0f}}, 2, {0, 1, -1}},
    };
    for (const Case& c : cases) {
        GetActorManager()->Reset();
        teamManager.m_iMemberCount = 0;
        bodies.clear();
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        CActor* targets[2] = {Player(At(400, 100)), nullptr};
        targets[1] = GetActorManager()->CreateActor(ActorType_Engineer, "Raider");
        targets[1]->SetPosition(At(700, 100), true);
        CTacticCombat* t = NewCombat();
        ASSERT_NE(t, nullptr);
        CActor* m[3] = {};
        // Facing away from the targets: no member stands in another's line of fire.
        const char* names[3] = {"first", "second", "third"};
        for (int i = 0; i < c.members; ++i) m[i] = Member(names[i], c.at[i], MakeVec3(0, 1, 0));
        for (int i = 0; i < c.members; ++i) {
            for (int j = 0; j < c.targets; ++j)
                if (c.seen[i][j] >= 0.0f) Knows(m[i], targets[j], c.seen[i][j]);
            for (int j = 0; j < c.targets; ++j)
                if (c.seen[0][j] < 0.0f && i == 0) Knows(m[0], targets[j], 9.0f);  // the leader knows every target
        }
        for (int i = 0; i < c.members; ++i) t->AddMember(m[i]);
        t->AssignTargets();
        EXPECT_FLOAT_EQ(t->assignTimer, 2.0f) << c.what;
        for (int i = 0; i < c.members; ++i) {
            const ActorSlotEntry* e = m[i]->m_pController->m_pTargets->GetCurrent();
            const CActor* want = c.want[i] >= 0 ? targets[c.want[i]] : nullptr;
            EXPECT_EQ(e ? e->actor : nullptr, want) << c.what << ", member " << i;
        }
        EXPECT_EQ(t->regionCount, 1) << c.what << ": both targets stand in room A";
    }
}

// The engagement of a member without a cover order, by what it knows of its target.
TEST_F(CombatTactic, AMemberWithoutCoverOrdersAimsMovesOrHoldsAndNeverWalksToANullGoal) {
    MakeMap();
    struct Case {
        const char* what;
        Vec3 member, target;
        float unseen;       // seconds since the entry was refreshed
        bool zoneInfo;      // the team's tactical info (the firing-position search) is there
        int32_t wantTag;    // 62: holds and aims; -1: aims, or moves to the firing position it found
    };
    const Case cases[] = {
        {"behind the pillar, target long unseen, no firing position: holds and aims", At(400, 330), At(400, 60), 8.0f,
         false, 62},
        {"behind the pillar, target unseen 3 s: no move while the sighting is fresh", At(400, 330), At(400, 60), 3.0f,
         false, 62},
        {"target in the corridor behind the pillar, long unseen, the search there: aims or takes the position found",
         At(100, 300), At(880, 60), 8.0f, true, -1},
    };
    for (const Case& c : cases) {
        GetActorManager()->Reset();
        teamManager.m_iMemberCount = 0;
        bodies.clear();
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        TeamNavMeshBuffers* saved = teamManager.m_pNavMeshBuffers;
        TeamNavMeshBuffers noInfo = {saved->mesh, 1, saved->waypointCount, nullptr};
        if (!c.zoneInfo) teamManager.m_pNavMeshBuffers = &noInfo;
        CActor* player = Player(c.target);
        CActor* m = Member("s", c.member, MakeVec3(0, -1, 0));
        CTacticCombat* t = NewCombat();
        t->AddMember(m);
        t->ordered[0] = 0;
        Knows(m, player, c.unseen);
        AIFramePhase = m->m_pController->m_iCharacterIndex % 8;
        t->EngageMember(0);
        teamManager.m_pNavMeshBuffers = saved;
        const AITask* aim = TaskOf(m, Task_StandAim);
        const AITask* move = TaskOf(m, Task_MoveTo);
        const CTacticCombat::MemberOrder& rec = t->memberOrders[0];
        if (c.wantTag == 62 || !move) {
            EXPECT_EQ(move, nullptr) << c.what << ": moves to (" << (move ? move->targetPosition.x : 0) << ", "
                                     << (move ? move->targetPosition.y : 0) << ")";
            ASSERT_NE(aim, nullptr) << c.what;
            EXPECT_EQ(aim->tag, 62);
            EXPECT_EQ(aim->tactic, t);
            EXPECT_EQ(aim->targetActor, player);
        } else {
            EXPECT_EQ(move->tag, 66) << c.what;
            ASSERT_TRUE(rec.hasFiringPosition) << c.what;
            EXPECT_FLOAT_EQ(move->targetPosition.x, rec.firingPosition.x) << c.what;
            EXPECT_FLOAT_EQ(move->targetPosition.y, rec.firingPosition.y) << c.what;
        }
        if (!c.zoneInfo) {
            EXPECT_FALSE(rec.hasFiringPosition) << c.what;
        }
    }
}

// A member is engaged only on the AI frame of his character's slot (the index modulo 8, never for a negative one),
// and a target in view counts as seen only once his reaction time has run down.
TEST_F(CombatTactic, AMemberIsEngagedOnHisOwnAIFrameAndSeesHerAfterHisReactionTime) {
    MakeMap();
    ZoneRects();
    struct Case {
        int32_t index, phase;
        bool engaged;
    };
    const Case cases[] = {{3, 3, true}, {3, 4, false}, {11, 3, true}, {0, 0, true}, {-1, 7, false}, {-5, 3, false}};
    for (const Case& c : cases) {
        GetActorManager()->Reset();
        teamManager.m_iMemberCount = 0;
        bodies.clear();
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        CActor* m = Member("s", At(400, 500));
        CTacticCombat* t = NewCombat();
        t->AddMember(m);
        t->ordered[0] = 0;
        m->m_pController->m_iCharacterIndex = c.index;
        AIFramePhase = c.phase;
        m->SetAnimation(AN_Strafe);
        const uint32_t before = CTacticCombat::s_engage.engaged;
        // No target: an engaged member stands.
        t->EngageMember(0);
        EXPECT_EQ(m->m_eAnimation, c.engaged ? AN_Stand : AN_Strafe) << "index " << c.index << ", phase " << c.phase;
        EXPECT_EQ(CTacticCombat::s_engage.engaged - before, c.engaged ? 1u : 0u) << "index " << c.index;
    }

    // The reaction: in view with 0.05 s to run at 1/30 s a frame, she counts as seen at the third engagement; out of
    // view the reaction time is drawn again and the last sighting kept.
    GetActorManager()->Reset();
    teamManager.m_iMemberCount = 0;
    bodies.clear();
    CTacticManager::ReleaseAll();
    teamManager.m_pTactic = nullptr;
    for (int r = 0; r < map->GetRegionCount(); ++r) map->GetRegion(r)->state = 1;  // streamed in
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    CAIController* pc = CreateController(ObjectType_PlayerController);
    pc->SetPawn(player);
    player->m_pController = pc;
    CharacterController playerBody;
    pc->SetCharacter(&playerBody);
    player->SetPosition(At(400, 750), true);
    player->GetGroundPoint();
    CActor* m = Member("s", At(400, 500));
    m->m_pController->m_eAlertStatus = AlertStatus_Alert;
    CTacticCombat* t = NewCombat();
    t->AddMember(m);
    t->ordered[0] = 0;
    Knows(m, player, 0.0f);
    TrackInLineOfSightCache({m, player});
    ASSERT_EQ(GetRaycastCache().TrackedCount(), 2);
    const auto engage = [&](bool inView) {
        AITime += AIFrameTime;
        AIFramePhase = m->m_pController->m_iCharacterIndex % 8;
        GetRaycastCache().Store(0, 1, inView ? 2 : 0, AITime, inView);
        t->EngageMember(0);
    };
    GetRaycastCache().Store(0, 1, 2, AITime, true);
    ASSERT_TRUE(CanSeeActor(m, player, nullptr, true, false));
    CTacticCombat::MemberOrder& rec = t->memberOrders[0];
    rec.reactionTimer = CTacticCombat::s_fReactionTime;
    engage(true);
    EXPECT_LT(rec.lastSeenTime, AITime - 1.0f) << "seen in her first frame in view";
    EXPECT_NEAR(rec.reactionTimer, CTacticCombat::s_fReactionTime - AIFrameTime, 1e-5f);
    engage(true);
    EXPECT_LT(rec.lastSeenTime, AITime - 1.0f) << "seen before the reaction ran down";
    engage(true);
    EXPECT_FLOAT_EQ(rec.lastSeenTime, AITime) << "the reaction has run down";
    const float seenAt = AITime;
    engage(false);
    EXPECT_FLOAT_EQ(rec.reactionTimer, CTacticCombat::s_fReactionTime);
    EXPECT_FLOAT_EQ(rec.lastSeenTime, seenAt);
    GetRaycastCache().Init();
    pc->SetCharacter(nullptr);
}

// The team's combat tactic (the faction's choice after a gunshot, checked on the demo act by the team managers'
// tests): the first stage sends both into cover and fire at the player, the stages move on by the tactic's policy,
// and the player moving on makes the team reassign.
TEST_F(CombatTactic, ItsStagesRunAndThePlayerMovingOnMakesTheTeamReassign) {
    MakeMap();
    ZoneRects();
    CActor* player = Player(At(400, 100));
    CActor* first = Member("first", At(200, 600), MakeVec3(0, -1, 0));
    CActor* second = Member("second", At(600, 600), MakeVec3(0, -1, 0));
    for (CActor* m : {first, second}) Knows(m, player, 0.0f);
    SetTeamTactic(teamManager, Tactic_Combat);
    ASSERT_EQ(TacticKindOf(teamManager.m_pTactic), Tactic_Combat);
    auto* t = static_cast<CTacticCombat*>(teamManager.m_pTactic);
    teamManager.Update();  // hands the members over
    ASSERT_EQ(t->GetMemberCount(), 2);
    EXPECT_EQ(t->stage, 10);

    // Stage 10: cover and fire at the player for both, then the hold.
    Run(t, AIFrameTime);
    EXPECT_EQ(t->stage, 19);
    EXPECT_STREQ(t->GetName(1), "TacticStage: 19\n");
    for (CActor* m : {first, second}) {
        const AITask* cover = TaskOf(m, Task_TakeCover);
        const AITask* fire = TaskOf(m, Task_Fire);
        ASSERT_TRUE(cover && fire) << m->m_szName;
        EXPECT_EQ(cover->tag, 10);
        EXPECT_EQ(cover->order, 50);
        EXPECT_EQ(fire->tag, 80);
        EXPECT_EQ(fire->targetActor, player);
        EXPECT_FLOAT_EQ(cover->targetPosition.x, 400.0f);
    }
    // Held while the player is in sight; unseen for long enough after the hold, the team flanks.
    Run(t, 9.0f);
    EXPECT_EQ(t->stage, 19) << "the player was seen a moment ago";
    for (CActor* m : {first, second}) m->m_pController->m_pTargets->Find(player)->timeSinceSeen = 6.0f;
    Run(t, 0.5f);
    EXPECT_TRUE(t->stage == 21 || t->stage == 22 || t->stage == 29) << t->stage;
    for (int i = 0; i < 600 && t->stage != 29; ++i) Run(t, AIFrameTime);
    EXPECT_EQ(t->stage, 29) << "both flank queries answered";
    EXPECT_EQ(t->flankQuery, -1);
    // Neither side of the player (she stands against room A's wall) has a flank cover: nobody moves.
    EXPECT_FALSE(t->flankCoverA && t->flankCoverB);
    for (CActor* m : {first, second}) EXPECT_EQ(TaskOf(m, Task_MoveToWithCover), nullptr) << m->m_szName;
    Run(t, 11.0f);
    EXPECT_EQ(t->stage, 31) << "the flank held long enough: the advance's cover and peek";

    // The player runs into the corridor, out of their sight: a sighting there reassigns at once.
    player->SetPosition(At(880, 200), true);
    t->assignTimer = 1.0f;
    for (CActor* m : {first, second}) Knows(m, player, 0.0f)->inDark = 0;
    TeamEvent known = {first, TeamEvent_EnemyPosKnown, 0, player, player, 0, 0, 0, player->GetPosition()};
    t->OnTeamEvent(known);
    EXPECT_FLOAT_EQ(t->assignTimer, 2.0f);
    ASSERT_EQ(t->regionCount, 1);
    EXPECT_FLOAT_EQ(t->regionPoints[0].x, 880.0f);
    EXPECT_EQ(t->targetRegions[0], player->m_iRegion);
}

// The holding reading of the flank: a member whose flank cover is taken peeks out at the target from it.
TEST_F(CombatTactic, TheFlankCoverTakenIsHeldByPeekingOut) {
    MakeMap();
    CActor* player = Player(At(400, 100));
    CActor* m = Member("first", At(200, 600));
    Knows(m, player, 0.0f);
    CTacticCombat* t = NewCombat();
    t->AddMember(m);
    struct Case {
        int32_t tag, kind, result, wantKind, wantTag;
    } cases[] = {
        {21, Task_TakeCover, TaskResult_Succeeded, Task_PeekFire, 21},
        {21, Task_TakeCover, TaskResult_Failed, Task_TakeCover, 21},
        {20, Task_MoveToWithCover, TaskResult_Succeeded, Task_TakeCover, 21},
        {62, Task_StandAim, TaskResult_Succeeded, Task_StandAim, 16},
    };
    for (const Case& c : cases) {
        m->m_pController->RemoveAllTasks();
        AITask done = {};
        MakeAITask(&done, c.tag, c.kind, &t->regionPoints[0], 0.0f, nullptr, player, 0, false, 10, kAITaskKeepAnimation, t);
        t->OnTaskFinished(m, &done, c.result, c.tag);
        const AITask* given = TaskOf(m, c.wantKind);
        ASSERT_NE(given, nullptr) << c.tag << " " << c.result;
        EXPECT_EQ(given->tag, c.wantTag) << c.tag << " " << c.result;
    }
    // A failed flank move plans the flank again.
    t->stage = 29;
    AITask move = {};
    MakeAITask(&move, 20, Task_MoveToWithCover, nullptr, 0.0f, nullptr, nullptr, 0, false, 50, kAITaskKeepAnimation, t);
    t->OnTaskFinished(m, &move, TaskResult_Failed, 20);
    EXPECT_EQ(t->stage, 20);
}

// The cover cycle's reactions: a peek's end after 5 s of cover time weighs a new position, a peek cut short (the
// cover flanked) sends the member to take cover again, the walk to a new cover ends in its entry, and the entry
// settled in a cover state peeks out.
TEST_F(CombatTactic, TheCoverCycleGoesFromPeekToEvaluationToANewCoverAndItsEntry) {
    MakeMap();
    CActor* player = Player(At(400, 100));
    CActor* m = Member("first", At(200, 600));
    Knows(m, player, 0.0f);
    CTacticCombat* t = NewCombat();
    t->AddMember(m);
    CAIController* c = m->m_pController;
    struct Case {
        const char* what;
        int32_t tag, kind, result;
        float coverTime;
        int32_t characterState;  // 59: a cover idle
        int32_t wantKind, wantTag;
    } cases[] = {
        {"a peek done after 5 s in cover", 10, Task_PeekFire, TaskResult_Succeeded, 6.0f, 59, Task_EvaluateCombat, 14},
        {"a peek done early", 10, Task_PeekFire, TaskResult_Succeeded, 1.0f, 59, Task_PeekFire, 10},
        {"a peek cut short: the cover is flanked", 10, Task_PeekFire, TaskResult_Aborted, 1.0f, 59, Task_TakeCover, 11},
        {"the walk to the new cover", 12, Task_MoveToCover, TaskResult_Succeeded, 0.0f, 0, Task_EnterCover, 13},
        {"the entry, in a cover state", 13, Task_EnterCover, TaskResult_Succeeded, 0.0f, 59, Task_PeekFire, 10},
        {"the entry, out of one", 13, Task_EnterCover, TaskResult_Succeeded, 0.0f, 0, Task_TakeCover, 13},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c->RemoveAllTasks();
        c->m_ePeekDirection = PeekDirection_Left;
        c->m_fCoverTime = k.coverTime;
        c->m_pCharacter->currentState = k.characterState;
        t->ordered[0] = 1;
        AITask done = {};
        MakeAITask(&done, k.tag, k.kind, &t->memberPoints[0], 0.0f, nullptr, player, 0, false, 50, kAITaskKeepAnimation,
                   t);
        t->OnTaskFinished(m, &done, k.result, k.tag);
        const AITask* given = TaskOf(m, k.wantKind);
        ASSERT_NE(given, nullptr);
        EXPECT_EQ(given->tag, k.wantTag);
        EXPECT_EQ(given->targetActor, player);
    }
    c->m_pCharacter->currentState = 0;
}

// The advance's peek stage: a member holding cover with a peek side peeks out only while that cover shields him from
// every living target where it was seen; with her on his side of the low wall he gets no peek.
TEST_F(CombatTactic, TheAdvancesPeeksComeOnlyFromACoverThatShieldsFromTheTarget) {
    MakeMap();
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    ASSERT_NE(lowB, nullptr);
    CActor* player = Player(At(400, 100));
    CActor* m = Member("first", At(440, 480));
    CTacticCombat* t = NewCombat();
    t->AddMember(m);
    CAIController* c = m->m_pController;
    const struct {
        const char* what;
        Vec3 her;
        bool peeks;
    } rows[] = {{"she stands beyond the wall", At(400, 100), true}, {"she stands on his side", At(600, 700), false}};
    for (const auto& r : rows) {
        player->SetPosition(r.her, true);
        c->m_pTargets->Clear();
        Knows(m, player, 0.0f);
        c->RemoveAllTasks();
        {
            ScopedLock lock(c->m_Lock);
            c->m_pCover = c->m_pCoverEdge = const_cast<NavEdge*>(lowB);
            c->m_bInCover = 1;
        }
        c->m_pCharacter->currentState = 59;  // a cover idle
        c->m_ePeekDirection = PeekDirection_Left;
        t->stage = 31;
        t->stageCount = 0;
        Run(t, AIFrameTime);
        const AITask* peek = TaskOf(m, Task_PeekFire);
        EXPECT_EQ(peek != nullptr && peek->tag == 31, r.peeks) << r.what;
    }
    c->m_pCharacter->currentState = 0;
}

// The hold plan: a team with no zone rectangles starts no manoeuvre, however long its target stays unseen (with its
// zone the same team flanks: the stages test above). Its stage-10 orders are aimed at each member's ground point, and
// the task list, as for every order naming a target actor, moves them to the target's position.
TEST_F(CombatTactic, ATeamWithNoZoneHoldsItsGroundAndNeverManoeuvres) {
    MakeMap();
    CActor* player = Player(At(400, 100));
    CActor* a = Member("first", At(200, 600));
    CActor* b = Member("second", At(600, 600));
    for (CActor* m : {a, b}) Knows(m, player, 0.0f);
    CTacticCombat* t = NewCombat();
    t->AddMember(a);
    t->AddMember(b);
    Run(t, AIFrameTime);
    ASSERT_EQ(t->stage, 19);
    EXPECT_EQ(t->plan, CTacticCombat::kPlanHold);
    for (CActor* m : {a, b}) {
        const AITask* cover = TaskOf(m, Task_TakeCover);
        ASSERT_NE(cover, nullptr) << m->m_szName;
        EXPECT_EQ(cover->targetActor, player) << m->m_szName;
        EXPECT_FLOAT_EQ(cover->targetPosition.x, 400.0f) << m->m_szName;
    }
    Run(t, 9.0f);
    for (CActor* m : {a, b}) m->m_pController->m_pTargets->Find(player)->timeSinceSeen = 6.0f;
    Run(t, 2.0f);
    EXPECT_EQ(t->stage, 19) << "holding: no flank";
    EXPECT_EQ(t->flankQuery, -1);
}

// The plan words: half the team down falls back (the retreat), a team with no zone holds its own ground.
TEST_F(CombatTactic, HalfTheTeamDownFallsBack) {
    MakeMap();
    CActor* player = Player(At(400, 100));
    CActor* a = Member("first", At(200, 600));
    CActor* b = Member("second", At(600, 600));
    for (CActor* m : {a, b}) Knows(m, player, 0.0f);
    CTacticCombat* t = NewCombat();
    t->AddMember(a);
    t->AddMember(b);
    Run(t, AIFrameTime);
    ASSERT_EQ(t->stage, 19);
    b->m_fHealth = 0.0f;
    Run(t, AIFrameTime);
    EXPECT_EQ(t->plan, CTacticCombat::kPlanFallBack);
    EXPECT_TRUE(t->stage == 50 || t->stage == 59) << t->stage;
    Run(t, AIFrameTime);
    EXPECT_EQ(t->stage, 59);
    const AITask* cover = TaskOf(a, Task_TakeCover);
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->tag, 50);

    // The fall-back's take-cover settled: the living member fights from the cover (a peek-and-fire whose end is the
    // take-cover cycle's, tag 10) while the retreat step, counted against the living, finds her too far to run from;
    // out of a cover state he gets no peek.
    struct Row {
        int32_t characterState;  // 59: a cover idle
        int32_t tag;
        bool peeks;
    } rows[] = {{59, 50, true}, {0, 50, false}, {59, 51, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "tag " << r.tag << " state " << r.characterState);
        a->m_pController->RemoveAllTasks();
        a->m_pController->m_pCharacter->currentState = r.characterState;
        t->stageCount = 0;
        AITask done = {};
        MakeAITask(&done, r.tag, Task_TakeCover, &t->memberPoints[0], 0.0f, nullptr, player, 0, false, 50,
                   kAITaskKeepAnimation, t);
        t->OnTaskFinished(a, &done, TaskResult_Succeeded, r.tag);
        const AITask* peek = TaskOf(a, Task_PeekFire);
        EXPECT_EQ(peek != nullptr, r.peeks);
        if (peek) {
            EXPECT_EQ(peek->tag, 10);
        }
        if (r.tag == 50) {
            EXPECT_EQ(t->stageCount, 1);
        }
        EXPECT_EQ(t->stage, 59);
    }
    a->m_pController->m_pCharacter->currentState = 0;
}

// The team events that point a member: one seen or heard on the side a member in cover peeks to asks his look there
// (his peek's executor turns his head to it), and under fire his estimate of the shooter becomes where he last heard
// him fire, not where the bullet passed him.
TEST_F(CombatTactic, TeamEventsTurnACoveredMembersLookAndPutTheShooterWhereHeWasHeardFiring) {
    MakeMap();
    CActor* player = Player(At(400, 100));
    CActor* m = Member("first", At(440, 480));
    Knows(m, player, 0.0f);
    CTacticCombat* t = NewCombat();
    t->AddMember(m);
    CAIController* c = m->m_pController;
    const NavEdge* lowB = EdgeAt(840, 440, 40, 440);
    ASSERT_NE(lowB, nullptr);
    {
        ScopedLock lock(c->m_Lock);
        c->m_pCover = c->m_pCoverEdge = const_cast<NavEdge*>(lowB);
        c->m_bInCover = 1;
    }
    c->m_pCharacter->currentState = 59;  // a cover idle
    c->m_ePeekDirection = PeekDirection_Left;
    struct Seen {
        const char* what;
        int32_t kind;
        Vec3 at;
        bool looks;
    } seen[] = {
        {"heard on his peek side", TeamEvent_HeardSomethingQuiet, At(700, 300, 160), true},
        {"seen on his peek side", TeamEvent_SeenSomething, At(700, 300, 160), true},
        {"heard on the other side", TeamEvent_HeardSomething, At(150, 300, 160), false},
    };
    for (const Seen& k : seen) {
        SCOPED_TRACE(k.what);
        c->m_CoverWork.lookRequested = 0;
        c->m_CoverWork.lookPoint = {};
        TeamEvent e = {};
        e.sender = m;
        e.kind = k.kind;
        e.position = k.at;
        t->OnTeamEvent(e);
        EXPECT_EQ(c->m_CoverWork.lookRequested, k.looks ? 1 : 0);
        EXPECT_EQ(c->m_CoverWork.lookPoint.x, k.looks ? k.at.x : 0.0f);
    }
    c->m_pCharacter->currentState = 0;

    const Vec3 shot = At(380, 90, 150);
    struct Fire {
        const char* what;
        int32_t description;
        CActor* instigator;
        Vec3 want;
    } fires[] = {
        {"her gunshot heard", EventDesc_GunShot, player, shot},
        {"a gunshot of someone else", EventDesc_GunShot, m, player->GetPosition()},
        {"nothing heard of her", EventDesc_None, nullptr, player->GetPosition()},
    };
    for (const Fire& f : fires) {
        SCOPED_TRACE(f.what);
        c->m_pEvents->Clear();
        if (f.description != EventDesc_None) {
            AIEvent heard = {};
            MakeAIEvent(&heard, Event_HearThreatening, f.description, &shot, nullptr, 5000.0f, f.instigator,
                        f.instigator);
            c->m_pEvents->Push(heard);
        }
        for (int32_t kind : {TeamEvent_UnderFire, TeamEvent_BeenHit}) {
            c->m_pTargets->Find(player)->seenPosition = Vec4{};
            TeamEvent e = {};
            e.sender = m;
            e.kind = kind;
            e.subject = e.instigator = player;
            e.position = m->GetPosition();  // where her bullet passed him
            t->OnTeamEvent(e);
            const Vec4 at = c->m_pTargets->Find(player)->seenPosition;
            EXPECT_FLOAT_EQ(at.x, f.want.x) << kind;
            EXPECT_FLOAT_EQ(at.y, f.want.y) << kind;
        }
    }
    c->m_pEvents->Clear();
}

// The tactic's spoken lines. Targets unseen past the search delay: the member nearest her last known place is sent to
// investigate it, and the leader orders it aloud to his team of two; a second order waits out the cool-down.
// Busy with cover is an embodied member's: a bodiless member's take-cover, counted as started when it was added
// before his other tasks, never runs, and with his mate in cover it made the whole team busy, so the unseen target's
// investigation never came.
TEST_F(CombatTactic, ABodilessMembersTakeCoverDoesNotHoldTheInvestigationBack) {
    CActor *player, *a, *b;
    CTacticCombat* t = TwoWhoLostHer(player, a, b);
    a->m_pController->m_bInCover = 1;
    CAIController* bc = b->m_pController;
    AITask cover = {};
    const Vec4 at = Vec4FromVec3(player->GetPosition());
    MakeAITask(&cover, 10, Task_TakeCover, &at, 0.0f, nullptr, player, 0, false, 10, kAITaskKeepAnimation, t);
    bc->AddTask(cover, false);
    const int i = bc->FindTaskIndex(Task_TakeCover);
    ASSERT_GE(i, 0);
    bc->m_pTasks->m_aTasks[i].started = 1;
    bc->SetCharacter(nullptr);
    Run(t, 1.0f);
    int investigators = 0;
    for (CActor* m : {a, b}) investigators += TaskOf(m, Task_SWATInvestigate) ? 1 : 0;
    EXPECT_EQ(investigators, 1);
}

TEST_F(CombatTactic, TheLeaderSaysTheInvestigationHeOrdersAndAMemberItsReload) {
    std::vector<std::string> lines;
    struct Heard {  // the speech hook for this test only
        decltype(g_ActorDamageHooks.speak) saved = g_ActorDamageHooks.speak;
        explicit Heard(std::vector<std::string>* to) {
            g_combatLines = to;
            g_ActorDamageHooks.speak = [](const CActor& a, const char* cue, int) {
                g_combatLines->push_back(std::string(a.m_szName) + ":" + cue);
            };
        }
        ~Heard() { g_ActorDamageHooks.speak = saved, g_combatLines = nullptr; }
    } heard(&lines);
    CActor *player, *a, *b;
    CTacticCombat* t = TwoWhoLostHer(player, a, b);
    Run(t, 1.0f);
    int investigators = 0;
    for (CActor* m : {a, b}) investigators += TaskOf(m, Task_SWATInvestigate) ? 1 : 0;
    EXPECT_EQ(investigators, 1);
    ASSERT_GE(t->LeaderSlot(), 0);
    const std::string said = std::string(t->m_apMembers[t->LeaderSlot()]->m_szName) + ":Order Investigate";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), said), 1) << testing::PrintToString(lines);

    // An empty magazine while aiming: the reload is given and said to the two mates in the room, once a reload and
    // not every update while it is held.
    CActor* third = Member("third", At(400, 600));
    t->AddMember(third);
    CAIController* c = a->m_pController;
    struct Row {
        const char* what;
        bool reloadTakenEachUpdate;
        bool heard;
    } rows[] = {{"the reload held", false, false}, {"a new reload each update", true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        lines.clear();
        c->RemoveAllTasks();
        AITask reload = {};
        MakeAITask(&reload, 90, Task_Reload, nullptr, 0.0f, nullptr, nullptr, 0, false, 5, kAITaskKeepAnimation, t);
        c->AddTask(reload, false);
        for (int k = 0; k < 60; ++k) {
            if (r.reloadTakenEachUpdate) c->RemoveTasksOfKind(Task_Reload);
            if (!c->HasTaskKind(Task_StandAim)) {
                AITask aim = {};
                const Vec4 at = Vec4FromVec3(player->GetPosition());
                MakeAITask(&aim, 62, Task_StandAim, &at, kAITaskNoTimeLimit, nullptr, player, 0, true, 25,
                           kAITaskKeepAnimation, t);
                c->AddTask(aim, false);
            }
            c->m_iAmmo = 0;
            a->m_bNpcCombatFlag = 1;
            Run(t, AIFrameTime);
        }
        const auto n = std::count(lines.begin(), lines.end(), std::string("first:CombatTeamReload"));
        EXPECT_EQ(n > 0, r.heard) << testing::PrintToString(lines);
    }
}

}  // namespace
